// Exhibo, the launcher of the example collection.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <exception>
#include <memory>

#include "LauncherWindow.h"
#include "Launching.h"
#include "Pictures.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The name, not the display name: Qt would append a display name to every
  // window caption, and the main window's caption is shorter than the title.
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));

  try {
    QApplication::setWindowIcon(QIcon(ProductIcon()));
    TProcessStarter starter;
    TDesktopUrlOpener urlOpener;
    TLauncherWindow form1(starter, urlOpener, QCoreApplication::applicationDirPath());
    // A desktop smaller than the window gets it in a scroll area.
    QWidget* shown = FitToDesktop(form1, QGuiApplication::primaryScreen()->availableGeometry());
    const std::unique_ptr<QScrollArea> area(shown == &form1 ? nullptr : static_cast<QScrollArea*>(shown));
    shown->show();
    const int status = application.exec();
    if (area) area->takeWidget();  // the window is not the area's to delete
    return status;
  } catch (const std::exception& error) {
    // Only a damaged build gets here (a picture missing from the program).
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), QString::fromUtf8(error.what()));
    return 1;
  }
}
