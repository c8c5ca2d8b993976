// The smallest complete use of the engine, as the README shows it: a report
// drawn in a print handler, recorded into memory and written as a PDF file.
#include <cstdio>

#include "KdFiler.h"
#include "KdRenderPDF.h"

int main(int argc, char** argv) {
  const String fileName = Utf8ToString(argc > 1 ? argv[1] : "hello.pdf");
  try {
    TMemoryStream snapshot;
    TZvSNPWriter writer;
    writer.SetStreamMode(smUser);
    writer.SetStream(&snapshot);
    writer.SetOnPrint([&writer](TObject*) {
      writer.SetFont(u"Arial", 20);
      writer.PrintXY(1.0, 1.5, u"Hello from the report engine");
      writer.Rectangle(1.0, 2.0, 4.0, 3.0);
      writer.NewPage();
      writer.PrintXY(1.0, 1.5, u"Second page");
    });
    writer.Execute();

    TZvRenderPDF pdf;
    pdf.PrintRender(&snapshot, fileName);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
