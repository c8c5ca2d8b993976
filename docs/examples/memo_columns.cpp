// A memo flowing across two columns and on over several pages.
//
// The memo buffer wraps its text between PrintStart and PrintEnd (shifted
// into the current column) and moves down line by line; at the bottom of a
// column it goes on at the top of the next one. At the bottom of the last
// column the canvas calls OnEndOfSection, and only that handler starts a new
// page: without it the memo would go on below the page, where nothing shows.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdKDTF.h"
#include "KdMemo.h"
#include "KdRenderPDF.h"

namespace {

// A KDTF code group: KDTFGroupStart, codes separated by KDTFCodeSeparator,
// KDTFGroupEnd. "B1" bold on, "B0" off, "I1" italic, "Z14" 14 points.
String Codes(const String& Letters) { return String(1, KDTFGroupStart) + Letters + String(1, KDTFGroupEnd); }

String MemoText() {
  const String Sep(1, KDTFCodeSeparator);
  String Text;
  for (int Chapter = 1; Chapter <= 8; ++Chapter) {
    Text += Codes(u"B1" + Sep + u"Z13") + u"Chapter " + IntToStr(Chapter) + Codes(u"B0" + Sep + u"Z10") + u"\r\n";
    for (int Para = 1; Para <= 4; ++Para) {
      Text += u"The memo buffer breaks this paragraph into lines that fit the column. Words are never split, ";
      Text += Codes(u"I1") + u"inline codes" + Codes(u"I0") + u" change the font in mid-line, ";
      Text += u"and a line that would cross the bottom of a column continues at the top of the next one. ";
      Text += u"Paragraph " + IntToStr(Para) + u" of chapter " + IntToStr(Chapter) + u" ends here.\r\n";
    }
  }
  return Text;
}

}  // namespace

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "memo_columns.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetMarginLeft(0.75);
    Report.SetMarginRight(0.75);
    Report.SetMarginTop(0.75);
    Report.SetMarginBottom(0.75);
    TMemoBuf Memo;
    bool MemoDone = false;

    Report.SetOnPrintHeader([&Report](TObject*) {
      Report.SetFont(u"Arial", 10);
      Report.PrintHeader(u"Page " + IntToStr(Report.GetCurrentPage()), pjRight);
      // The section top moves below the header and a blank line, so that
      // every column starts there; the next page resets the section.
      Report.NewLine();
      Report.SetTopOfPage();
      Report.Home();
    });
    // Called when the cursor reaches the section bottom in the last column.
    Report.SetOnEndOfSection([&Report, &MemoDone](TObject*) {
      if (!MemoDone) Report.NewPage();
    });
    Report.SetOnPrint([&](TObject*) {
      Report.SetFont(u"Arial", 10);
      Report.SetColumns(2, 0.3);  // two columns, 0.3 inch apart
      Memo.SetText(MemoText());
      Memo.SetBaseReport(&Report);
      Memo.SetPrintStart(Report.GetColumnStart());  // in column 1; the memo shifts it
      Memo.SetPrintEnd(Report.GetColumnEnd());
      while (!Memo.Empty()) Memo.PrintLines(1, false);
      MemoDone = true;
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
