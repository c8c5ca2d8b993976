#include "WindowLook.h"

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <QtEndian>

namespace {

const QString kFamily = QStringLiteral("Tahoma");

// The set-up's Tahoma as the windows need it. Its bitmap strikes (8 to 16
// pixels) carry line metrics two pixels shorter than Tahoma's on the original
// desktop (ascent 9 and line spacing 10 at 8 points: lines touch), and it asks
// for its typographic metrics, shorter as well, where that desktop uses the
// Windows ascent and descent. The copy hides the strikes (renamed tags, in the
// same sort order) and drops the request: 11 + 2 pixels at 8 points and
// 9 + 2 at 7 points, as there; the letters are drawn from the outlines. Data
// of another layout is left as it is.
QByteArray WithWindowsLineMetrics(QByteArray data) {
  constexpr int kDirectory = 12, kEntrySize = 16, kFsSelection = 62;
  constexpr quint16 kUseTypoMetrics = 0x80;
  if (data.size() < kDirectory) return data;
  const int tables = qFromBigEndian<quint16>(data.constData() + 4);
  if (data.size() < kDirectory + tables * kEntrySize) return data;
  for (int i = 0; i < tables; ++i) {
    char* entry = data.data() + kDirectory + i * kEntrySize;
    const QByteArray tag(entry, 4);
    if (tag == "EBLC" || tag == "EBDT") entry[3] = '_';
    const quint32 offset = qFromBigEndian<quint32>(entry + 8);
    if (tag == "OS/2" && offset + kFsSelection + 2 <= static_cast<quint32>(data.size())) {
      char* selection = data.data() + offset + kFsSelection;
      qToBigEndian<quint16>(qFromBigEndian<quint16>(selection) & ~kUseTypoMetrics, selection);
    }
  }
  return data;
}

void InstallFaces() {
  if (QFontDatabase::families().contains(kFamily)) return;
  // Regular and bold: bold text would otherwise be emboldened from the
  // regular face, which is wider than Tahoma Bold.
  for (const char* name : {KD_TAHOMA_REGULAR, KD_TAHOMA_BOLD}) {
    QFile file(QString::fromUtf8(name));
    if (file.open(QIODevice::ReadOnly))
      QFontDatabase::addApplicationFontFromData(WithWindowsLineMetrics(file.readAll()));
  }
}

}  // namespace

QFont WindowFont(int pixelHeight) {
  static const bool installed = (InstallFaces(), true);
  static_cast<void>(installed);
  QFont font(kFamily);
  font.setPixelSize(pixelHeight);
  return font;
}

void WidenToText(QLabel& label) {
  const int needed = label.sizeHint().width();
  if (needed > label.width()) label.resize(needed, label.height());
}

bool HasWindowFontFace() { return QFontInfo(WindowFont()).family() == kFamily; }

void LetEnterClickButtons(QWidget& window) {
  // An auto-default button clicks on Enter and, while it has the focus, is
  // drawn as the default button, as a focused button is on that desktop.
  for (QPushButton* button : window.findChildren<QPushButton*>()) button->setAutoDefault(true);
}
