// An e-invoice: a one-page invoice written as PDF/A-3b with its UN/CEFACT
// CII XML attached as a Factur-X / ZUGFeRD invoice (profile EN 16931).
// The engine does not compose the XML; it checks that it is well-formed CII
// and embeds it with the metadata the Factur-X rules ask for.
//
//   facturx_invoice INVOICE.xml OUT.pdf
#include <cstdio>
#include <string>

#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

// One row of the invoice table, with its five cells in the order the tab columns print them, as
// text literals.
struct TLine {
  const char16_t* Text;
  const char16_t* Quantity;
  const char16_t* Price;
  const char16_t* Vat;
  const char16_t* Amount;
};

// The totals printed further down are written out by hand and are not computed from these rows:
// 179.00 + 85.00 gives the net total of 264.00.
constexpr TLine Lines[] = {
    {u"Coffee beans, 1 kg", u"10", u"17.90", u"5.5 %", u"179.00"},
    {u"Espresso machine service", u"1", u"85.00", u"20 %", u"85.00"},
};

// Reads the whole file into a string sized from the stream's length, so an empty file yields an
// empty string; SetFacturX receives these bytes as they are.
std::string ReadFile(const String& Name) {
  TFileStream File(Name, fmOpenRead);
  std::string Bytes(static_cast<std::size_t>(File.GetSize()), '\0');
  File.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return Bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // The XML path and the output path are both required; a wrong argument count exits with 2, a
  // caught Exception with 1.
  if (argc != 3) {
    std::fputs("usage: facturx_invoice INVOICE.xml OUT.pdf\n", stderr);
    return 2;
  }
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetTitle(u"Invoice INV-2026-0042");
    Report.SetOnPrint([&Report](TObject*) {
      Report.SetFont(u"Arial", 18);
      Report.SetBold(true);
      Report.PrintXY(1.0, 1.2, u"Torréfaction Lumière SARL");
      Report.SetBold(false);
      Report.SetFont(u"Arial", 10);
      Report.PrintXY(1.0, 1.45, u"12 rue de la Charité, 69002 Lyon · VAT FR32123456789");
      Report.PrintXY(1.0, 2.1, u"Café des Arts");
      Report.PrintXY(1.0, 2.3, u"3 place du Marché, 75004 Paris");
      Report.SetBold(true);
      Report.PrintXY(5.0, 2.1, u"Invoice INV-2026-0042");
      Report.SetBold(false);
      Report.PrintXY(5.0, 2.3, u"18 December 2026, due 17 January 2027");

      Report.GotoXY(1.0, 3.0);
      // The five column widths add up to 6.5 inches, starting at 1.0 inch; the header row is boxed
      // on all sides with a 15 % shade.
      Report.SetTab(1.0, pjLeft, 2.6, 5, kBoxLineAll, 15);
      Report.SetTab(-1, pjRight, 0.8, 5, kBoxLineAll, 15);
      Report.SetTab(-1, pjRight, 1.0, 5, kBoxLineAll, 15);
      Report.SetTab(-1, pjRight, 0.8, 5, kBoxLineAll, 15);
      Report.SetTab(-1, pjRight, 1.3, 5, kBoxLineAll, 15);
      Report.SetBold(true);
      Report.Println(u"\tItem\tQuantity\tPrice\tVAT\tAmount (EUR)");
      Report.SetBold(false);
      // Tabs are cleared and set again so that the item rows get only vertical lines and no shade,
      // unlike the header.
      Report.ClearTabs();
      Report.SetTab(1.0, pjLeft, 2.6, 5, kBoxLineLeft | kBoxLineRight, 0);
      Report.SetTab(-1, pjRight, 0.8, 5, kBoxLineLeft | kBoxLineRight, 0);
      Report.SetTab(-1, pjRight, 1.0, 5, kBoxLineLeft | kBoxLineRight, 0);
      Report.SetTab(-1, pjRight, 0.8, 5, kBoxLineLeft | kBoxLineRight, 0);
      Report.SetTab(-1, pjRight, 1.3, 5, kBoxLineLeft | kBoxLineRight, 0);
      for (const TLine& Line : Lines) {
        for (const char16_t* Cell : {Line.Text, Line.Quantity, Line.Price, Line.Vat, Line.Amount})
          Report.PrintTab(Cell);
        Report.NewLine();
      }
      Report.FinishTabBox(2);
      Report.NewLine();
      Report.ClearTabs();
      // Totals use two columns with no box lines and no shade, a label and a right-aligned amount.
      Report.SetTab(4.4, pjLeft, 1.8, 5, 0, 0);
      Report.SetTab(-1, pjRight, 1.3, 5, 0, 0);
      Report.Println(u"\tNet total\t264.00");
      // 5.5 % of 179.00 is 9.845, printed rounded as 9.85; with 17.00 of VAT on 85.00, 264.00 +
      // 9.85 + 17.00 = 290.85.
      Report.Println(u"\tVAT 5.5 % of 179.00\t9.85");
      Report.Println(u"\tVAT 20 % of 85.00\t17.00");
      Report.SetBold(true);
      Report.Println(u"\tTotal due\t290.85");
      Report.SetBold(false);
      Report.PrintXY(1.0, 6.0, u"Please transfer to IBAN FR76 3000 6000 0112 3456 7890 189.");
    });
    Report.Execute();

    TZvRenderPDF Pdf;
    Pdf.GetDocInfo()->SetTitle(u"Invoice INV-2026-0042");
    Pdf.GetDocInfo()->SetAuthor(u"Torréfaction Lumière SARL");
    // PDF/A-3b holds the attached XML; the invoice goes in with the metadata
    // and the relationship its profile asks for.
    Pdf.SetConformance(pcPDFA3b);
    // With no argument this uses the default level, which compression.cpp gives as 6.
    Pdf.SetFlateCompression();
    Pdf.SetFacturX(ReadFile(Utf8ToString(argv[1])), fxEN16931, DefaultPDFClock());
    Pdf.PrintRender(&Snapshot, Utf8ToString(argv[2]));
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
