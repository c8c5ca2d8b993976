// snp2pdf: converts a report snapshot (SNP) file into a PDF file.
//
//   snp2pdf [--pages SELECTION] [--stream] [--compress[=LEVEL]] IN.snp OUT.pdf
//
// SELECTION is a page selection such as "1,3-5", "even" or "4-". --stream
// writes the PDF while reading (streaming mode) instead of at the end.
// --compress compresses the streams with the built-in Flate compressor at
// LEVEL, 1 (fastest) to 12 (smallest), 6 when not given.
// Exit status: 0 done, 1 the conversion failed (the reason on standard
// error), 2 wrong arguments.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KdRenderPDF.h"

namespace {

int Usage() {
  std::fputs("usage: snp2pdf [--pages SELECTION] [--stream] [--compress[=LEVEL]] IN.snp OUT.pdf\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Files;
  std::string Pages;
  bool Stream = false;
  int Level = 0;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--pages" && I + 1 < argc) {
      Pages = argv[++I];
    } else if (Arg == "--stream") {
      Stream = true;
    } else if (Arg == "--compress") {
      Level = kdpdf::DefaultFlateLevel;
    } else if (Arg.rfind("--compress=", 0) == 0) {
      const std::string Value = Arg.substr(std::strlen("--compress="));
      const char* End = Value.data() + Value.size();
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
  try {
    TFileStream Input(Utf8ToString(Files[0]), fmOpenRead);
    TZvRenderPDF Render;
    Render.SetSelection(Utf8ToString(Pages));
    Render.SetBufferDocument(!Stream);
    if (Level > 0) Render.SetFlateCompression(Level);
    Render.PrintRender(&Input, Utf8ToString(Files[1]));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "snp2pdf: %s\n", E.what());
    return 1;
  }
  return 0;
}
