// Fonts and text: faces, sizes and styles set on the canvas and with inline
// KDTF codes, colours, and text in any script the installed faces cover.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdKDTF.h"
#include "KdRenderPDF.h"

namespace {

// One KDTF code group: KDTFGroupStart, the codes (one letter and its
// parameter each) separated by KDTFCodeSeparator, KDTFGroupEnd.
String Codes(std::initializer_list<const char16_t*> List) {
  String Group(1, KDTFGroupStart);
  for (const char16_t* Code : List) {
    if (Group.size() > 1) Group += KDTFCodeSeparator;
    Group += Code;
  }
  return Group + KDTFGroupEnd;
}

}  // namespace

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "fonts_text.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    // Println goes on at the section's left edge: the left margin.
    Report.SetMarginLeft(1.0);
    Report.SetMarginTop(1.0);
    Report.SetOnPrint([&Report](TObject*) {
      // Faces by name (fontconfig finds a match: Liberation for these three).
      Report.SetFont(u"Arial", 14);
      Report.Println(u"Arial 14 points");
      Report.SetFont(u"Times New Roman", 14);
      Report.Println(u"Times New Roman 14 points");
      Report.SetFont(u"Courier New", 12);
      Report.Println(u"Courier New 12 points");
      Report.NewLine();

      // Styles as properties of the canvas font.
      Report.SetFont(u"Arial", 12);
      Report.SetBold(true);
      Report.Println(u"Bold through SetBold");
      Report.SetBold(false);
      Report.SetItalic(true);
      Report.Println(u"Italic through SetItalic");
      Report.SetItalic(false);
      Report.SetUnderline(true);
      Report.Println(u"Underlined through SetUnderline");
      Report.SetUnderline(false);
      Report.SetFontColor(clNavy);
      Report.Println(u"Navy through SetFontColor");
      Report.SetFontColor(clBlack);
      Report.NewLine();

      // The same inside one text, with KDTF codes: B bold, I italic, U
      // underline ("1" on, "0" off), N face name, Z size in points, C colour
      // (a decimal TColor), r back to the plain style.
      Report.Println(u"Codes: " + Codes({u"B1"}) + u"bold " + Codes({u"B0", u"I1"}) + u"italic " +
                     Codes({u"I0", u"U1"}) + u"underlined" + Codes({u"U0"}) + u", " +
                     Codes({u"NTimes New Roman", u"Z16"}) + u"Times 16 " + Codes({u"NArial", u"Z12", u"C255"}) +
                     u"red" + Codes({u"r"}) + u" and plain again.");
      Report.NewLine();

      // Text beyond ASCII: Windows-1252 text stays in the simple font; other
      // characters go through a composite font of the same face, and what
      // the face lacks comes from an installed face that has it.
      Report.Println(u"Crème brûlée à la française, smørrebrød, Müller & Søn: 25 €");
      Report.Println(u"“Quoted” – dashes — and the ellipsis …");
      Report.Println(u"Ελληνικά, Кириллица, Łódź, Őrség → 中文 日本語 😀");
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
