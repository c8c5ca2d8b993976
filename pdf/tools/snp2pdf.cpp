// snp2pdf: converts a report snapshot (SNP) file into a PDF file.
//
//   snp2pdf [--pages SELECTION] [--stream] IN.snp OUT.pdf
//
// SELECTION is a page selection such as "1,3-5", "even" or "4-". --stream
// writes the PDF while reading (streaming mode) instead of at the end.
// Exit status: 0 done, 1 the conversion failed (the reason on standard
// error), 2 wrong arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "KdRenderPDF.h"

namespace {

int Usage() {
  std::fputs("usage: snp2pdf [--pages SELECTION] [--stream] IN.snp OUT.pdf\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Files;
  std::string Pages;
  bool Stream = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--pages" && I + 1 < argc) {
      Pages = argv[++I];
    } else if (Arg == "--stream") {
      Stream = true;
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
    Render.PrintRender(&Input, Utf8ToString(Files[1]));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "snp2pdf: %s\n", E.what());
    return 1;
  }
  return 0;
}
