// A header and a footer on every page; the footer says "Page n of N".
//
// The canvas calls OnPrintHeader when a page begins and OnPrintFooter when it
// ends. The total page count is not known while the report is recorded: the
// macro midTotalPages records a placeholder that the renderer fills in.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "header_footer.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetMarginLeft(1.0);  // inches: the default unit
    Report.SetMarginRight(1.0);
    Report.SetMarginTop(0.75);
    Report.SetMarginBottom(0.75);

    Report.SetOnPrintHeader([&Report](TObject*) {
      // The header lands on the first line of the section (the top margin).
      Report.SetFont(u"Arial", 14);
      Report.SetBold(true);
      Report.PrintHeader(u"Warehouse stock list", pjCenter);
      // The font set here stays the canvas font: the body goes on in it
      // unless the handler sets the body's font before it returns.
      Report.SetFont(u"Arial", 10);
      Report.SetBold(false);
      Report.NewLine();  // a blank line under the header; the body starts below it
      Report.NewLine();
    });
    Report.SetOnPrintFooter([&Report](TObject*) {
      // The footer lands on the last line of the section (its baseline sits
      // a descent above the bottom margin), where body lines may be too:
      // the body below stops two lines early to leave it room.
      Report.SetFont(u"Arial", 9);
      Report.SetItalic(true);
      Report.PrintFooter(u"Page " + Report.Macro(midCurrentPage) + u" of " + Report.Macro(midTotalPages), pjRight);
      Report.PrintFooter(u"Kalendo report engine", pjLeft);
      Report.SetItalic(false);
    });
    Report.SetOnPrint([&Report](TObject*) {
      for (int Item = 1; Item <= 150; ++Item) {
        // The canvas never starts a page by itself: the report does.
        if (Report.LinesLeft() <= 2) Report.NewPage();
        Report.Print(u"Article " + IntToStr(1000 + Item));
        Report.PrintRight(IntToStr(Item * 7 % 90 + 1) + u" pcs", 6.5);
        Report.NewLine();
      }
    });
    Report.Execute();

    TZvRenderPDF Pdf;
    Output.Apply(Pdf);
    Pdf.PrintRender(&Snapshot, Output.FileName);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
