// Boxes, lines and shading: pens of three widths, solid and hatched brushes,
// and a shaded tab cell behind text.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

// SetPen's width: 0 or more is device pixels, -1 ... -10000 hundredths of an
// inch, below -10000 ten-thousandths of an inch above 10000.
constexpr int OnePixel = 1;
constexpr int TwoHundredthsInch = -2;
constexpr int HalfPoint = -(10000 + 69);  // 0.0069 inch, half a point

}  // namespace

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "boxes_shading.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetOnPrint([&Report](TObject*) {
      Report.SetFont(u"Arial", 11);

      // Rules of three widths.
      Report.SetPen(clBlack, psSolid, OnePixel, pmCopy);
      Report.MoveTo(1.0, 1.0);
      Report.LineTo(7.5, 1.0);
      Report.SetPen(clBlack, psSolid, HalfPoint, pmCopy);
      Report.MoveTo(1.0, 1.2);
      Report.LineTo(7.5, 1.2);
      Report.SetPen(clNavy, psSolid, TwoHundredthsInch, pmCopy);
      Report.MoveTo(1.0, 1.4);
      Report.LineTo(7.5, 1.4);

      // A box filled with a light shade of a colour: ShadeToColor(colour, percent).
      Report.SetPen(clBlack, psSolid, TwoHundredthsInch, pmCopy);
      Report.SetBrush(ShadeToColor(clNavy, 15), bsSolid, nullptr);
      Report.Rectangle(1.0, 1.8, 4.0, 3.3);
      Report.PrintXY(1.2, 2.2, u"Solid brush, 15 % navy");
      // A rounded box with a hatched brush and a dashed one-pixel pen.
      Report.SetPen(clRed, psDash, OnePixel, pmCopy);
      Report.SetBrush(clRed, bsDiagCross, nullptr);
      Report.RoundRect(4.5, 1.8, 7.5, 3.3, 0.4, 0.4);
      // No fill: a clear brush draws the outline alone.
      Report.SetPen(clBlack, psSolid, TwoHundredthsInch, pmCopy);
      Report.SetBrush(clWhite, bsClear, nullptr);
      Report.Ellipse(1.0, 3.7, 4.0, 5.2);
      Report.PrintXY(1.9, 4.5, u"Clear brush");

      // Shading behind text: a tab cell with a shade (percent of TabColor).
      Report.SetTabColor(clNavy);
      Report.SetTab(4.5, pjCenter, 3.0, 10, kBoxLineAll, 25);
      Report.GotoXY(4.5, 4.5);
      Report.PrintTab(u"Shaded tab cell, 25 %");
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
