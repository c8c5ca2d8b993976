// A shipping label, 4 x 6 inches: the addresses, a GS1-128 code with the
// parcel's serial shipping container code (SSCC) and a GS1 Data Matrix with
// the same data and more.
#include <cstdio>

#include "GuideOutput.h"
#include "KdBarcode.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "shipping_label.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetNoPrinterPageWidth(4.0);
    Report.SetNoPrinterPageHeight(6.0);
    Report.SetOnPrint([&](TObject*) {
      Report.SetFont(u"Arial", 9);
      Report.PrintXY(0.25, 0.4, u"From: Kalendo Logistics, Hafenstrasse 12, 8000 Zürich");
      Report.SetFont(u"Arial", 14);
      Report.SetBold(true);
      Report.PrintXY(0.25, 0.85, u"To: Müller & Söhne GmbH");
      Report.SetBold(false);
      Report.SetFont(u"Arial", 11);
      Report.PrintXY(0.25, 1.1, u"Lindenstrasse 5, 10969 Berlin, Germany");

      // GS1 element strings carry their application identifiers in parentheses.
      const String Sscc = u"(00)340123450000000000";
      TBarcodeOptions Linear;
      Linear.ModuleWidth = 0.01;  // narrower than the usual 0.495 mm, to fit 4 inches
      Linear.BarHeight = 1.0;
      Report.SetFont(u"Arial", 10);  // the text under the bars
      const TSizeD Size = Report.BarcodeExtent(bkGS1_128, Sscc, Linear);
      Report.PrintBarcode((4.0 - Size.Width) / 2.0, 1.5, bkGS1_128, Sscc, Linear);
      Report.PrintXY(0.25, 1.5 + Size.Height + 0.25, u"SSCC 3 4012345 000000000 0");

      TBarcodeOptions Matrix;
      Matrix.GS1 = true;
      Matrix.ModuleWidth = 0.03;
      Report.PrintBarcode(0.25, 3.4, bkDataMatrix, u"(00)340123450000000000(401)4012345KAL0615(3300)000250", Matrix);
      Report.PrintXY(2.0, 3.8, u"Weight 2.5 kg");
      Report.PrintXY(2.0, 4.05, u"Consignment 4012345KAL0615");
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
