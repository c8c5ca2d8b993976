#pragma once
// The command line the guide's examples share: [--pdfa=1b|2b|3b] [OUT.pdf].
// With --pdfa the example writes an archival PDF/A file of that level; the
// tests run every example once more that way and validate what it wrote.
#include <cstring>

#include "KdRenderPDF.h"

struct TGuideOutput {
  String FileName;
  TPDFConformance Level = pcNone;

  TGuideOutput(int argc, char** argv, const char* Default) : FileName(Utf8ToString(Default)) {
    for (int I = 1; I < argc; ++I) {
      if (std::strcmp(argv[I], "--pdfa=1b") == 0)
        Level = pcPDFA1b;
      else if (std::strcmp(argv[I], "--pdfa=2b") == 0)
        Level = pcPDFA2b;
      else if (std::strcmp(argv[I], "--pdfa=3b") == 0)
        Level = pcPDFA3b;
      else
        FileName = Utf8ToString(argv[I]);
    }
  }
  // Sets the renderer up for the level asked for.
  void Apply(TZvRenderPDF& Pdf) const { Pdf.SetConformance(Level); }
};
