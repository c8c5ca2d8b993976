// Pdfwerk: builds five sample documents with the report engine and writes
// each as a PDF file into the current directory. It reads no arguments;
// QApplication takes only Qt's own options.
#include <QApplication>

#include "Opening.h"
#include "SampleWindow.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  TDesktopFileOpener opener;
  TSampleWindow form(opener);
  form.show();
  return application.exec();
}
