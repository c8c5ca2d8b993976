// Rendering while recording: the writer is given the renderer, and every
// finished page is turned into PDF on a second thread while the next pages
// are laid out. Execute returns when the PDF is complete.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

constexpr int Pages = 200;

}  // namespace

int main(int argc, char** argv) {
  try {
    const TGuideOutput Output(argc, argv, "live.pdf");
    TZvRenderPDF Pdf;
    Output.Apply(Pdf);
    Pdf.SetOutputFileName(Output.FileName);

    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetRenderer(&Pdf);  // render each page as soon as it is finished
    Report.SetMarginLeft(1.0);
    Report.SetMarginTop(1.0);
    Report.SetOnPrintHeader([&Report](TObject*) {
      // The page number is known while recording; the total page count
      // ("Page n of N") would hold every page back until the end.
      Report.SetFont(u"Arial", 10);
      Report.PrintHeader(u"Delivery log, page " + IntToStr(Report.GetCurrentPage()), pjRight);
      Report.NewLine();  // the body starts on the line below
      Report.NewLine();
    });
    Report.SetOnPrint([&Report](TObject*) {
      for (int Page = 1; Page <= Pages; ++Page) {
        if (Page > 1) Report.NewPage();
        for (int Line = 1; Line <= 50; ++Line)
          Report.Println(u"Delivery " + IntToStr((Page - 1) * 50 + Line) + u" signed for at the gate.");
      }
    });
    Report.Execute();  // returns when live.pdf is written
  } catch (const Exception& E) {
    // A failure of the report or of the renderer; no PDF is left behind.
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
