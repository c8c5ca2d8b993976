// Page selection of a finished snapshot: the report is recorded once into an
// SNP file, and any pages of it are rendered later, here pages 2 and 4 to 5
// of a six-page report. The tool snp2pdf does the same from the command line:
//   snp2pdf --pages 2,4-5 report.snp selection.pdf
#include <cstdio>
#include <string>

#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const std::string Out = argc > 1 ? argv[1] : "page_selection.pdf";
  const String SnapshotFile = Utf8ToString(Out + ".snp");
  try {
    TZvSNPWriter Report;
    Report.SetStreamMode(smFile);  // the snapshot is kept as a file
    Report.SetFileName(SnapshotFile);
    Report.SetOnPrint([&Report](TObject*) {
      Report.SetFont(u"Arial", 28);
      for (int Page = 1; Page <= 6; ++Page) {
        if (Page > 1) Report.NewPage();
        Report.PrintXY(1.0, 1.5, u"Chapter " + IntToStr(Page));
        Report.SetFont(u"Arial", 12);
        Report.PrintXY(1.0, 2.0, u"This is page " + IntToStr(Page) + u" of the recorded report.");
        Report.SetFont(u"Arial", 28);
      }
    });
    Report.Execute();

    // A selection: page numbers and ranges separated by commas; "4-" runs to
    // the end, "odd" and "even" take every other page.
    TFileStream Snapshot(SnapshotFile, fmOpenRead);
    TZvRenderPDF Pdf;
    Pdf.SetSelection(u"2,4-5");
    Pdf.PrintRender(&Snapshot, Utf8ToString(Out));
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
