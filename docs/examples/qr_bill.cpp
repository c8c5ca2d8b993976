// An invoice with a Swiss QR-bill: the payment part and the receipt fill the
// bottom 105 mm of the A4 page, the invoice the rest.
#include <cstdio>

#include "GuideOutput.h"
#include "KdBarcode.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "qr_bill.pdf");
  try {
    TSwissQRBill Bill;
    Bill.Account = u"CH44 3199 9123 0008 8901 2";  // a QR-IBAN: the bill takes a QR reference
    Bill.Creditor = {u"Robert Schneider AG", u"Rue du Lac", u"1268", u"2501", u"Biel", u"CH"};
    Bill.Amount = 1949.75;
    Bill.Debtor = {u"Pia-Maria Rutschmann-Schnyder", u"Grosse Marktgasse", u"28", u"9400", u"Rorschach", u"CH"};
    Bill.Reference = u"21 00000 00003 13947 14300 09017";
    Bill.Message = u"Order of 15 June 2026";

    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetUnits(unMM);
    Report.SetNoPrinterPageWidth(210.0);
    Report.SetNoPrinterPageHeight(297.0);
    Report.SetOnPrint([&](TObject*) {
      Report.SetFont(u"Arial", 16);
      Report.SetBold(true);
      Report.PrintXY(20.0, 30.0, u"Invoice 2026-0615");
      Report.SetFont(u"Arial", 11);
      Report.SetBold(false);
      Report.PrintXY(20.0, 45.0, u"Garden furniture, delivered 15 June 2026");
      Report.PrintXY(150.0, 45.0, u"CHF 1 949.75");
      // Validates the record (IBAN, reference, lengths) before drawing anything.
      Report.PrintSwissQRBill(Bill);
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
