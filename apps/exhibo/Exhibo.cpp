// Exhibo, the launcher of the example collection.

#include <QApplication>

#include "Launching.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The name, not the display name: Qt would append a display name to every
  // window caption, and the main window's caption is shorter than the title.
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));

  TProcessStarter starter;
  TDesktopUrlOpener urlOpener;
  TForm1 form1(starter, urlOpener, QCoreApplication::applicationDirPath());
  form1.show();
  return application.exec();
}
