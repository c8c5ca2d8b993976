// snp2pdf: converts a report snapshot (SNP) file into a PDF file. The usage
// text below is the tool's documentation; --help prints it.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ArchiveOptions.h"
#include "FileUtils.h"
#include "KdConverter.h"
#include "KdPdfFlate.h"
#include "KdRenderPDF.h"
#include "KdVersion.h"

namespace {

// The %ARCHIVE% mark is replaced by kdtools::ArchiveUsage only when --help prints this text, so
// the archival options shared with the other tools are described in one place.
constexpr std::string_view UsageText =
    "usage: snp2pdf [--pages SELECTION] [--stream] [--compress[=LEVEL]] [--pdfa=LEVEL]\n"
    "               [--attach FILE[:RELATIONSHIP]]... [--facturx=FILE[:PROFILE]] IN.snp OUT.pdf\n"
    "       snp2pdf --help | --version\n"
    "\n"
    "Renders the report snapshot IN.snp as the PDF file OUT.pdf. OUT.pdf is\n"
    "written as OUT.pdf.part<number> and takes its name only when complete;\n"
    "a failed or interrupted run (SIGINT, SIGTERM) leaves no file behind.\n"
    "\n"
    "  --pages SELECTION  only these pages: numbers and ranges separated by\n"
    "                     commas (\"1,3-5\", \"4-\", \"-2\"), \"even\", \"odd\" or \"all\"\n"
    "  --stream           write the PDF while reading instead of at the end\n"
    "  --compress[=LEVEL] compress the streams with the built-in Flate compressor,\n"
    "                     LEVEL 1 (fastest) to 12 (smallest), 9 when not given\n"
    "%ARCHIVE%"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the PDF was written\n"
    "  1  the conversion failed: unreadable or damaged input (the message names\n"
    "     the byte offset and the cause), or the output could not be written\n"
    "  2  wrong command line\n"
    "  3  the selection takes no page of the report (no file is written)\n"
    "\n"
    "With SOURCE_DATE_EPOCH set, its time is the document's date, and the same\n"
    "snapshot gives the same bytes wherever and whenever it is converted.\n";

// Returns 2 so that callers can return its result straight from main as the status for a wrong
// command line.
int Usage() {
  std::fputs("usage: snp2pdf [OPTIONS] IN.snp OUT.pdf (--help for more)\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Files;
  std::string Pages;
  bool Stream = false;
  int Level = 0;
  kdtools::TArchiveOptions Archive;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--help") {
      std::string Text(UsageText);
      // 9 is the length of "%ARCHIVE%"; find must succeed, since UsageText carries the mark.
      Text.replace(Text.find("%ARCHIVE%"), 9, kdtools::ArchiveUsage);
      std::fwrite(Text.data(), 1, Text.size(), stdout);
      return 0;
    }
    if (Arg == "--version") {
      std::puts("snp2pdf (Kalendo) " KALENDO_VERSION);
      return 0;
    }
    std::string Error;
    if (Archive.Take(Arg, I, argc, argv, Error)) {
      if (!Error.empty()) {
        std::fprintf(stderr, "snp2pdf: %s\n", Error.c_str());
        return Usage();
      }
    } else if (Arg == "--pages" && I + 1 < argc) {
      Pages = argv[++I];
    } else if (Arg == "--stream") {
      Stream = true;
    } else if (Arg == "--compress") {
      // Level 0, the initial value, means no compression (see the check before
      // SetFlateCompression).
      Level = kdpdf::DefaultFlateLevel;
    } else if (Arg.starts_with("--compress=")) {
      const std::string Value = Arg.substr(std::strlen("--compress="));
      const char* End = Value.data() + Value.size();
      // The whole value must be digits of one number within the Flate range: "5x" leaves ptr
      // before End and "0" falls below MinFlateLevel, so both end in Usage().
      if (std::from_chars(Value.data(), End, Level).ptr != End || Level < kdpdf::MinFlateLevel ||
          Level > kdpdf::MaxFlateLevel)
        return Usage();
    } else if (!Arg.empty() && Arg[0] == '-') {
      return Usage();
    } else {
      Files.push_back(Arg);
    }
  }
  if (Files.size() != 2) return Usage();
  // Set up only after the arguments are accepted, before the input is opened or any output
  // created.
  RemovePartFilesOnSignal();
  try {
    TFileStream Input(Utf8ToString(Files[0]), fmOpenRead);
    TZvRenderPDF Render;
    Render.SetSelection(Utf8ToString(Pages));
    // The whole document is buffered by default; --stream writes pages while the snapshot is read.
    Render.SetBufferDocument(!Stream);
    if (Level > 0) Render.SetFlateCompression(Level);
    // Reads the attachment and Factur-X files now; their errors land in the std::exception handler
    // below with status 1.
    Archive.Apply(Render);
    Render.PrintRender(&Input, Utf8ToString(Files[1]));
  } catch (const EKDNoPageSelected& E) {
    std::fprintf(stderr, "snp2pdf: %s: %s\n", Files[0].c_str(), E.what());
    return 3;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "snp2pdf: %s: %s\n", Files[0].c_str(), E.what());
    return 1;
  }
  return 0;
}
