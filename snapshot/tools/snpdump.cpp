// snpdump FILE: lists a report snapshot (SNP) stream record by record, for
// people debugging their reports and for golden tests.
//
// One line per record: its byte position, its code, the handler that replays
// it and its operands (positions and sizes in inches, texts quoted with their
// markers expanded, colours in hexadecimal). Every page is listed in stream
// order, whatever the header says about the page range. On a damaged stream
// the records read so far are listed, the record that failed is shown with
// " ..." after its operands, the error goes to standard error and the exit
// code is 1; a usage error or an unreadable file gives 2.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "Classes.h"
#include "KdConverter.h"
#include "KdRender.h"
#include "SysUtils.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: snpdump FILE\n", stderr);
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
  } catch (const std::exception& E) {
    Converter.FlushTrace();
    std::fflush(stdout);
    std::fprintf(stderr, "snpdump: %s: at byte %lld: %s\n", argv[1], static_cast<long long>(Converter.GetPosition()),
                 E.what());
    return 1;
  }
  return 0;
}
