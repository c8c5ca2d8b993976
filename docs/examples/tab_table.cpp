// A table made of tab stops: boxed cells, a shaded heading row, text
// justified inside each cell, and a bottom line closing the last row.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

struct TRow {
  const char16_t* Name;
  const char16_t* Quantity;
  const char16_t* Price;
};

constexpr TRow Rows[] = {
    {u"Tea, green, 100 g", u"12", u"4.20"},   {u"Coffee beans, 1 kg", u"3", u"17.90"},
    {u"Cocoa powder, 250 g", u"7", u"3.35"},  {u"Honey, 500 g", u"24", u"6.80"},
    {u"Oat biscuits, 400 g", u"40", u"2.15"}, {u"Sugar cubes, 1 kg", u"5", u"1.99"},
};

}  // namespace

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "tab_table.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetOnPrint([&Report](TObject*) {
      Report.SetFont(u"Arial", 11);
      Report.GotoXY(1.0, 1.0);

      // Heading row: every side boxed, shaded 20 %. Positions and widths are
      // user units (inches here); the margin, 5, is hundredths of an inch
      // whatever the units. A negative position puts the cell right after
      // the one before.
      Report.SetTab(1.0, pjLeft, 3.0, 5, kBoxLineAll, 20);
      Report.SetTab(-1, pjCenter, 1.0, 5, kBoxLineAll, 20);
      Report.SetTab(-1, pjRight, 1.5, 5, kBoxLineAll, 20);
      Report.SaveTabs(1);
      Report.ClearTabs();
      // Body rows: only the left and right sides, so rows run into each other.
      Report.SetTab(1.0, pjLeft, 3.0, 5, kBoxLineLeft | kBoxLineRight, 0);
      Report.SetTab(-1, pjCenter, 1.0, 5, kBoxLineLeft | kBoxLineRight, 0);
      Report.SetTab(-1, pjRight, 1.5, 5, kBoxLineLeft | kBoxLineRight, 0);
      Report.SaveTabs(2);

      Report.RestoreTabs(1);
      Report.SetBold(true);
      Report.Println(u"\tArticle\tQuantity\tPrice");  // each TAB moves to the next cell
      Report.SetBold(false);
      Report.RestoreTabs(2);
      for (const TRow& Row : Rows) {
        Report.PrintTab(Row.Name);  // PrintTab cuts a text to its cell
        Report.PrintTab(Row.Quantity);
        Report.PrintTab(Row.Price);
        Report.NewLine();
      }
      // On the line after the last row: a top line (2 pixels wide) under
      // every cell of the current tab list.
      Report.FinishTabBox(2);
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
