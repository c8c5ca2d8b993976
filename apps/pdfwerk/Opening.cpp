#include "Opening.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void TDesktopFileOpener::Open(const QString& fileName) {
  // The viewer runs with a working directory of its own, so it gets the full path.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
}
