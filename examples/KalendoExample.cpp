// A two-page report drawn in a print handler, recorded into a snapshot in
// memory and rendered as a PDF file: what a program outside the engine's
// source tree writes against the installed headers.
//
//   kalendo_example OUT.pdf
//
// Exit status: 0 written, 1 the report failed (the reason on standard error),
// 2 wrong arguments.
#include <kalendo/KdFiler.h>
#include <kalendo/KdRenderPDF.h>
#include <kalendo/KdVersion.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kalendo_example OUT.pdf\n", stderr);
    return 2;
  }
  try {
    TMemoryStream snapshot;
    TZvSNPWriter writer;
    writer.SetStreamMode(smUser);
    writer.SetStream(&snapshot);
    writer.SetOnPrint([&writer](TObject*) {
      writer.SetFont(u"Arial", 18);  // positions in inches from the page's top-left
      writer.PrintXY(1.0, 1.5, u"Kalendo " KALENDO_VERSION " outside its source tree");
      writer.SetFont(u"Arial", 11);
      writer.PrintXY(1.0, 2.0, u"Drawn through the installed package.");
      writer.Rectangle(1.0, 2.5, 5.0, 3.5);
      writer.NewPage();
      writer.PrintXY(1.0, 1.5, u"Second page");
    });
    writer.Execute();

    TZvRenderPDF pdf;
    pdf.PrintRender(&snapshot, Utf8ToString(argv[1]));
  } catch (const Exception& e) {
    std::fprintf(stderr, "kalendo_example: %s\n", e.what());
    return 1;
  }
  return 0;
}
