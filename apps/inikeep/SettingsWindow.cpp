/*
 * Shows and keeps Inikeep's settings: the constructor builds the window from its description, sets
 * its look and the default error and close handlers, then reads the settings file. ReadSettings
 * first probes the file with stat and open, so that a file that exists but cannot be read leaves a
 * message in FReadError, and then fills the controls through TIniFile, noting in FUnset which
 * edits show only the placeholder. showEvent reports FReadError once the window is visible.
 * closeEvent runs WriteSettings, turns any failure into a message and lets FCloseDecision choose
 * between closing unsaved and staying open.
 */
#include "SettingsWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include <cerrno>
#include <exception>
#include <system_error>

#include "Colors.h"
#include "IniFiles.h"
#include "InikeepConfig.h"
#include "WindowLook.h"
#include "ui_SettingsWindow.h"

namespace {

// Sections and keys of the settings file; other programs may read the file,
// so these stay fixed whatever the controls are called.
constexpr char16_t kRadioGroupSection[] = u"RadioGroup1";
constexpr char16_t kItemIndexKey[] = u"ItemIndex";
// Index i here matches Edits()[i] and FUnset[i], so all three must keep the same length of five.
constexpr std::array<const char16_t*, 5> kEditSections = {u"Edit1", u"Edit2", u"Edit3", u"Edit4", u"Edit5"};
constexpr char16_t kTextKey[] = u"Text";
constexpr char16_t kCheckBoxSection[] = u"CheckBox1";
constexpr char16_t kCheckedKey[] = u"Checked";
// Shown in an edit whose section has no Text key; WriteSettings compares against it to leave such
// edits out of the file.
constexpr char16_t kNoSettings[] = u"No settings found";

QString ToQString(const String& text) { return QString::fromStdU16String(text); }
String FromQString(const QString& text) { return text.toStdU16String(); }

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

}  // namespace

TSettingsWindow::TSettingsWindow(String settingsPath, QWidget* parent)
    : QWidget(parent), FUi(std::make_unique<Ui::TSettingsWindow>()), FSettingsPath(std::move(settingsPath)) {
  // Must come first: every FUi member used below is created here.
  FUi->setupUi(this);
  setFont(WindowFont());
  // Its size in the window description is its text's own size: it follows the text.
  WidenToText(*FUi->hintLabel);
  // The platform leaves 4 pixels between the box and the caption, two fewer
  // than Qt's style: the caption was sized for that.
  FUi->savedCheck->setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; }"));
  // The caption is the description's title followed by the publisher address.
  setWindowTitle(windowTitle() + ToQString(kPublisherWebAddress));
  QPalette face = palette();
  face.setColor(QPalette::Window, ToQColor(clBtnFace));
  setPalette(face);
  // Centres the window's current size in the screen's available area; the tests allow one pixel of
  // rounding.
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
  connect(FUi->exitButton, &QPushButton::clicked, this, &QWidget::close);
  LetEnterClickButtons(*this);
  FErrorDisplay = [this](const QString& message) {
    QMessageBox::critical(this, QCoreApplication::applicationName(), message);
  };
  // Returns true only when the destructive button was clicked; any other way of leaving the box
  // keeps the window open.
  FCloseDecision = [this](const QString& message) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    message + QStringLiteral("\n\nThe settings cannot be saved."), QMessageBox::NoButton, this);
    QPushButton* discard = box.addButton(tr("Close without saving"), QMessageBox::DestructiveRole);
    box.setDefaultButton(box.addButton(tr("Keep the window open"), QMessageBox::RejectRole));
    box.exec();
    return box.clickedButton() == discard;
  };
  // Last, so every control exists; a read problem is only stored in FReadError here, because the
  // window is not yet visible to carry a message box.
  ReadSettings();
}

TSettingsWindow::~TSettingsWindow() = default;

String TSettingsWindow::DefaultSettingsPath() {
  return FromQString(QCoreApplication::applicationDirPath()) + u"/" + kSettingsFileName;
}

std::array<QLineEdit*, 5> TSettingsWindow::Edits() const {
  return {FUi->savedText1, FUi->savedText2, FUi->savedText3, FUi->savedText4, FUi->savedText5};
}

std::array<QRadioButton*, 3> TSettingsWindow::Items() const {
  return {FUi->savedOption1, FUi->savedOption2, FUi->savedOption3};
}

// Returns the first checked item, or -1 when none is checked.
int TSettingsWindow::GetItemIndex() const {
  const auto items = Items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

void TSettingsWindow::SetItemIndex(int index) {
  const auto items = Items();
  const int last = static_cast<int>(items.size()) - 1;
  // Clamps to -1..last: 7 becomes 2 and -9 becomes -1, so any out-of-range stored value still
  // selects an end.
  index = index < -1 ? -1 : (index > last ? last : index);
  if (index >= 0) {
    items[static_cast<std::size_t>(index)]->setChecked(true);
    return;
  }
  // Exclusive buttons refuse to be cleared one by one.
  for (QRadioButton* item : items) {
    // Auto-exclusivity is dropped for each button in turn so that setChecked(false) takes effect,
    // then restored.
    item->setAutoExclusive(false);
    item->setChecked(false);
    item->setAutoExclusive(true);
  }
}

void TSettingsWindow::ReadSettings() {
  // A file that is there but cannot be read would otherwise look like a
  // first run.
  const std::string path = StringToUtf8(FSettingsPath);
  struct stat info {};
  // A missing file fails stat and leaves FReadError empty, so a first run reports nothing.
  if (::stat(path.c_str(), &info) == 0) {
    // Opening a folder read-only succeeds on POSIX, so a folder must be caught here rather than by
    // open.
    int cause = S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (cause == 0) {
      // Opened only to learn whether reading is allowed, then closed at once.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        cause = errno;
      else
        ::close(fd);
    }
    // The cause text comes from the generic category, such as "Is a directory" for EISDIR.
    if (cause != 0)
      FReadError = QStringLiteral("The settings in %1 cannot be read: %2. The window shows the defaults.")
                       .arg(ToQString(FSettingsPath), QString::fromStdString(std::generic_category().message(cause)));
  }
  // Reading goes on even after an error, so the controls get their defaults.
  const TIniFile ini(FSettingsPath);
  // The default 0 selects the first item when the key is missing.
  SetItemIndex(ini.ReadInteger(kRadioGroupSection, kItemIndexKey, 0));
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // Decided from the file before setText; an empty stored Text counts as set.
    FUnset[i] = !ini.ValueExists(kEditSections[i], kTextKey);
    edits[i]->setText(ToQString(ini.ReadString(kEditSections[i], kTextKey, kNoSettings)));
  }
  FUi->savedCheck->setChecked(ini.ReadBool(kCheckBoxSection, kCheckedKey, false));
}

void TSettingsWindow::WriteSettings() {
  TIniFile ini(FSettingsPath);
  ini.WriteInteger(kRadioGroupSection, kItemIndexKey, GetItemIndex());
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // Only an edit that had no stored text and still shows the placeholder is skipped; one that
    // had a stored value is always written.
    if (FUnset[i] && edits[i]->text() == ToQString(kNoSettings)) continue;
    ini.WriteString(kEditSections[i], kTextKey, FromQString(edits[i]->text()));
  }
  ini.WriteBool(kCheckBoxSection, kCheckedKey, FUi->savedCheck->isChecked());
}

void TSettingsWindow::ShowException(const QString& message) { FErrorDisplay(message); }

void TSettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Cleared before the message is shown, so a later show event does not report it twice; the copy
  // keeps the text alive while FErrorDisplay runs.
  if (FReadError.isEmpty()) return;
  const QString message = FReadError;
  FReadError.clear();
  FErrorDisplay(message);
}

void TSettingsWindow::closeEvent(QCloseEvent* event) {
  // No exception may leave a Qt event handler; a failed write keeps the
  // window unless the user chooses to close without saving.
  QString message;
  try {
    WriteSettings();
    event->accept();
    // The window closes only when the whole write finished.
    return;
  } catch (const EIniFileException& e) {
    // The cause the system gave, so that the user can do something about it.
    message = ToQString(e.Message());
    // Zero means no system cause, and the message stands alone.
    if (e.SystemError() != 0)
      message += QStringLiteral(": ") + QString::fromStdString(std::generic_category().message(e.SystemError()));
  } catch (const Exception& e) {
    message = ToQString(e.Message());
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  }
  // Every caught failure ends here: true accepts the close without saving, false ignores it and
  // keeps the window and its texts.
  if (FCloseDecision(message))
    event->accept();
  else
    event->ignore();
}
