// snpdump FILE: lists a report snapshot (SNP) stream record by record, for
// people debugging their reports and for golden tests. The usage text below
// is the tool's documentation; --help prints it.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "Classes.h"
#include "KdConverter.h"
#include "KdRender.h"
#include "KdVersion.h"
#include "SysUtils.h"

namespace {

constexpr std::string_view UsageText =
    "usage: snpdump FILE\n"
    "       snpdump --help | --version\n"
    "\n"
    "Lists the report snapshot FILE one record a line: its byte position, its\n"
    "code, the handler that replays it and its operands (positions and sizes in\n"
    "inches, texts quoted with their markers expanded, colours in hexadecimal).\n"
    "Every page is listed in stream order, whatever the header says about the\n"
    "page range. On a damaged file the records read so far are listed, the\n"
    "record that failed is shown with \" ...\" after its operands, and the error,\n"
    "naming the byte offset and the cause, goes to standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  the whole file was listed\n"
    "  1  the file is damaged\n"
    "  2  wrong command line, or the file cannot be read\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fwrite(UsageText.data(), 1, UsageText.size(), stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("snpdump (Kalendo) " KALENDO_VERSION);
    return 0;
  }
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs("usage: snpdump FILE (--help for more)\n", stderr);
    return 2;
  }
  TMemoryStream Stream;
  try {
    Stream.LoadFromFile(Utf8ToString(argv[1]));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "snpdump: %s\n", E.what());
    return 2;
  }
  TKDRender Render;  // draws nothing: the dump wants the records, not output
  TKDConverter Converter(Stream, Render);
  Converter.SetOnTrace(
      [](std::int64_t Position, std::uint8_t Code, std::string_view Handler, std::string_view Operands) {
        std::printf("%8lld %3u %.*s%.*s\n", static_cast<long long>(Position), Code, static_cast<int>(Handler.size()),
                    Handler.data(), static_cast<int>(Operands.size()), Operands.data());
      });
  try {
    Converter.ReadReportHeader();
    while (!Converter.AtEnd()) Converter.ReadPage();
    // A file that ends before the pages its header counts is damaged, as the
    // converter finds when it reads the missing page: the same error as
    // snp2pdf's.
    if (Converter.GetPageNo() < Converter.GetPageCount()) Converter.ReadPage();
  } catch (const std::exception& E) {
    Converter.FlushTrace();
    std::fflush(stdout);
    std::fprintf(stderr, "snpdump: %s: %s\n", argv[1], E.what());
    return 1;
  }
  return 0;
}
