#include "Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <exception>
#include <system_error>

#include "Colors.h"
#include "IniFiles.h"
#include "InikeepConfig.h"
#include "WindowLook.h"
#include "ui_Unit1.h"

namespace {

// Sections and keys of the settings file; other programs may read the file,
// so these stay fixed whatever the controls are called.
constexpr char16_t kRadioGroupSection[] = u"RadioGroup1";
constexpr char16_t kItemIndexKey[] = u"ItemIndex";
constexpr std::array<const char16_t*, 5> kEditSections = {u"Edit1", u"Edit2", u"Edit3", u"Edit4", u"Edit5"};
constexpr char16_t kTextKey[] = u"Text";
constexpr char16_t kCheckBoxSection[] = u"CheckBox1";
constexpr char16_t kCheckedKey[] = u"Checked";
constexpr char16_t kNoSettings[] = u"No settings found";

QString ToQString(const String& text) { return QString::fromStdU16String(text); }
String FromQString(const QString& text) { return text.toStdU16String(); }

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

}  // namespace

TForm1::TForm1(String settingsPath, QWidget* parent)
    : QWidget(parent), FUi(std::make_unique<Ui::TForm1>()), FSettingsPath(std::move(settingsPath)) {
  FUi->setupUi(this);
  setFont(WindowFont());
  // Its size in the window description is its text's own size: it follows the text.
  WidenToText(*FUi->Label1);
  // The platform leaves 4 pixels between the box and the caption, two fewer
  // than Qt's style: the caption was sized for that.
  FUi->CheckBox1->setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; }"));
  setWindowTitle(windowTitle() + ToQString(kPublisherWebAddress));
  QPalette face = palette();
  face.setColor(QPalette::Window, ToQColor(clBtnFace));
  setPalette(face);
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
  connect(FUi->Button1, &QPushButton::clicked, this, &QWidget::close);
  LetEnterClickButtons(*this);
  FErrorDisplay = [this](const QString& message) {
    QMessageBox::critical(this, QCoreApplication::applicationName(), message);
  };
  ReadSettings();
}

TForm1::~TForm1() = default;

String TForm1::DefaultSettingsPath() {
  return FromQString(QCoreApplication::applicationDirPath()) + u"/" + kSettingsFileName;
}

std::array<QLineEdit*, 5> TForm1::Edits() const { return {FUi->Edit1, FUi->Edit2, FUi->Edit3, FUi->Edit4, FUi->Edit5}; }

std::array<QRadioButton*, 3> TForm1::Items() const {
  return {FUi->RadioGroup1Item0, FUi->RadioGroup1Item1, FUi->RadioGroup1Item2};
}

int TForm1::GetItemIndex() const {
  const auto items = Items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

void TForm1::SetItemIndex(int index) {
  const auto items = Items();
  const int last = static_cast<int>(items.size()) - 1;
  index = index < -1 ? -1 : (index > last ? last : index);
  if (index >= 0) {
    items[static_cast<std::size_t>(index)]->setChecked(true);
    return;
  }
  // Exclusive buttons refuse to be cleared one by one.
  for (QRadioButton* item : items) {
    item->setAutoExclusive(false);
    item->setChecked(false);
    item->setAutoExclusive(true);
  }
}

void TForm1::ReadSettings() {
  const TIniFile ini(FSettingsPath);
  SetItemIndex(ini.ReadInteger(kRadioGroupSection, kItemIndexKey, 0));
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i)
    edits[i]->setText(ToQString(ini.ReadString(kEditSections[i], kTextKey, kNoSettings)));
  FUi->CheckBox1->setChecked(ini.ReadBool(kCheckBoxSection, kCheckedKey, false));
}

void TForm1::WriteSettings() {
  TIniFile ini(FSettingsPath);
  ini.WriteInteger(kRadioGroupSection, kItemIndexKey, GetItemIndex());
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i)
    ini.WriteString(kEditSections[i], kTextKey, FromQString(edits[i]->text()));
  ini.WriteBool(kCheckBoxSection, kCheckedKey, FUi->CheckBox1->isChecked());
}

void TForm1::ShowException(const QString& message) { FErrorDisplay(message); }

void TForm1::closeEvent(QCloseEvent* event) {
  // No exception may leave a Qt event handler; a failed write keeps the window.
  try {
    WriteSettings();
    event->accept();
  } catch (const EIniFileException& e) {
    event->ignore();
    // The cause the system gave, so that the user can do something about it.
    QString message = ToQString(e.Message());
    if (e.SystemError() != 0)
      message += QStringLiteral(": ") + QString::fromStdString(std::generic_category().message(e.SystemError()));
    ShowException(message);
  } catch (const Exception& e) {
    event->ignore();
    ShowException(ToQString(e.Message()));
  } catch (const std::exception& e) {
    event->ignore();
    ShowException(QString::fromUtf8(e.what()));
  }
}
