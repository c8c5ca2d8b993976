// A product list with an EAN-13 code on every row, right-aligned with
// BarcodeExtent.
#include <cstdio>

#include "GuideOutput.h"
#include "KdBarcode.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "product_list.pdf");
  struct {
    const char16_t* Name;
    const char16_t* Price;
    const char16_t* Ean;  // with its check digit, which is checked
  } const Products[] = {
      {u"Coffee beans, 1 kg", u"17.90", u"4006381333931"},   {u"Green tea, 100 g", u"6.50", u"5901234123457"},
      {u"Dark chocolate, 100 g", u"2.95", u"4012345678901"}, {u"Oat biscuits, 250 g", u"3.40", u"9780201379624"},
      {u"Honey, 500 g", u"8.20", u"4000417025005"},
  };
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    // The handler runs inside Execute; everything it draws is recorded into Snapshot, not rendered
    // yet.
    Report.SetOnPrint([&](TObject*) {
      Report.SetFont(u"Arial", 16);
      Report.SetBold(true);
      Report.PrintXY(1.0, 1.0, u"Product list");
      Report.SetBold(false);
      Report.SetFont(u"Arial", 10);  // also the digits under the bars
      TBarcodeOptions Options;
      Options.BarHeight = 0.5;  // shorter than the usual 22.85 mm
      double Y = 1.4;
      for (const auto& P : Products) {
        // Measured with the same options and the current font, so the width can right-align the
        // code: its right edge falls at 7.5 inches, e.g. a width of 1.2 puts its left edge at 6.3.
        const TSizeD Size = Report.BarcodeExtent(bkEAN13, P.Ean, Options);
        Report.PrintBarcode(7.5 - Size.Width, Y, bkEAN13, P.Ean, Options);
        // Name and price sit 0.35 inch below the row's top, beside the barcode.
        Report.PrintXY(1.0, Y + 0.35, P.Name);
        Report.PrintXY(4.0, Y + 0.35, P.Price);
        // Rows advance by the barcode's measured height plus a 0.25-inch gap, starting from Y =
        // 1.4.
        Y += Size.Height + 0.25;
      }
    });
    Report.Execute();

    TZvRenderPDF Pdf;
    Output.Apply(Pdf);
    // Replays the snapshot recorded above into the output PDF.
    Pdf.PrintRender(&Snapshot, Output.FileName);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
