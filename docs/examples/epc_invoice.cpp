// An invoice with an EPC QR code ("GiroCode"): a banking app that scans it
// fills in a SEPA credit transfer.
#include <cstdio>

#include "GuideOutput.h"
#include "KdBarcode.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "epc_invoice.pdf");
  try {
    TEpcPayment Payment;
    Payment.BIC = u"COBADEFFXXX";  // optional
    Payment.Name = u"Kalendo Möbel GmbH";
    Payment.IBAN = u"DE89 3704 0044 0532 0130 00";  // checked
    Payment.Amount = 1234.50;
    Payment.Text = u"Invoice RE-2026-0042";  // or a Reference, not both

    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetOnPrint([&](TObject*) {
      Report.SetFont(u"Arial", 16);
      Report.SetBold(true);
      Report.PrintXY(1.0, 1.0, u"Invoice RE-2026-0042");
      Report.SetBold(false);
      Report.SetFont(u"Arial", 11);
      Report.PrintXY(1.0, 1.5, u"Oak table, delivered 15 June 2026");
      Report.PrintXY(6.0, 1.5, u"EUR 1 234.50");
      Report.PrintXY(1.0, 2.2, u"Pay by scanning the code with your banking app:");
      Report.PrintEpcQRCode(1.0, 2.4, Payment);
      Report.PrintXY(1.0, 4.0, u"IBAN DE89 3704 0044 0532 0130 00, BIC COBADEFFXXX");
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
