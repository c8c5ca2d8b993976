// Compression: every stream of the PDF written through the built-in Flate
// compressor.
//
// SetFlateCompression(level) turns it on: 1 is fastest, 12 smallest, 6 the
// default. An OnCompress hook, when one is set, is used instead, for a filter
// of the application's own.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "compression.pdf");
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
    Output.Apply(Pdf);
    Pdf.SetFlateCompression(9);
    Pdf.PrintRender(&Snapshot, Output.FileName);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
