// Exhibo, the launcher of the example collection.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "Launching.h"
#include "Pictures.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The name, not the display name: Qt would append a display name to every
  // window caption, and the main window's caption is shorter than the title.
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));

  try {
    QApplication::setWindowIcon(QIcon(ProductIcon()));
    TProcessStarter starter;
    TDesktopUrlOpener urlOpener;
    TForm1 form1(starter, urlOpener, QCoreApplication::applicationDirPath());
    form1.show();
    return application.exec();
  } catch (const std::exception& error) {
    // Only a damaged build gets here (a picture missing from the program).
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), QString::fromUtf8(error.what()));
    return 1;
  }
}
