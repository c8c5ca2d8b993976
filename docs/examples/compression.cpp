// Compression: every stream of the PDF written through the built-in Flate
// compressor.
//
// SetFlateCompression(level) turns it on: 1 is fastest, 12 smallest, 6 the
// default. An OnCompress hook, when one is set, is used instead, for a filter
// of the application's own.
#include <cstdio>

#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const String FileName = Utf8ToString(argc > 1 ? argv[1] : "compression.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetMarginLeft(1.0);
    Report.SetMarginTop(1.0);
    Report.SetOnPrint([&Report](TObject*) {
      Report.SetFont(u"Courier New", 9);
      for (int Row = 1; Row <= 60; ++Row)
        Report.Println(u"Row " + IntToStr(Row) + u": the same words again and again compress well.");
    });
    Report.Execute();

    TZvRenderPDF Pdf;
    Pdf.SetFlateCompression(9);
    Pdf.PrintRender(&Snapshot, FileName);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
