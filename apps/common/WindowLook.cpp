#include "WindowLook.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace {

const QString kFamily = QStringLiteral("Tahoma");

void InstallFaces() {
  if (QFontDatabase::families().contains(kFamily)) return;
  // Regular and bold: bold text would otherwise be emboldened from the
  // regular face, which is wider than Tahoma Bold.
  for (const char* file : {KD_TAHOMA_REGULAR, KD_TAHOMA_BOLD})
    QFontDatabase::addApplicationFont(QString::fromUtf8(file));
}

}  // namespace

QFont WindowFont(int pixelHeight) {
  static const bool installed = (InstallFaces(), true);
  static_cast<void>(installed);
  QFont font(kFamily);
  font.setPixelSize(pixelHeight);
  return font;
}

bool HasWindowFontFace() { return QFontInfo(WindowFont()).family() == kFamily; }

void LetEnterClickButtons(QWidget& window) {
  // An auto-default button clicks on Enter and, while it has the focus, is
  // drawn as the default button, as a focused button is on that desktop.
  for (QPushButton* button : window.findChildren<QPushButton*>()) button->setAutoDefault(true);
}
