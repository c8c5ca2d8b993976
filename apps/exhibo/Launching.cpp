#include "Launching.h"

#include <QDesktopServices>
#include <QProcess>

void TProcessStarter::Start(const QString& program, const QString& workingDirectory) {
  // The program is executed directly, so a launcher folder with spaces or shell
  // characters in its path is one file name and never a command line.
  QProcess::startDetached(program, {}, workingDirectory);
}

void TDesktopUrlOpener::Open(const QUrl& url) { QDesktopServices::openUrl(url); }
