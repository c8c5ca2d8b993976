#pragma once
// The main window of Inikeep: five edits, a check box and a radio group whose
// state is kept in a settings file between runs.
//
// The window description (places, sizes, texts, tab order) is in SettingsWindow.ui,
// its font comes from WindowLook.h. The radio group's items sit where the
// platform's radio group arranges them for a 185 x 105 group in Tahoma 8 pt
// (text height 13): left 8, width 175, height 29, tops 14, 43, 72; the group
// draws its frame as that platform does (RadioGroup.h).
//
// The settings are read when the window is created and written when it
// closes. Settings that exist but cannot be read (a folder in the file's
// place, a file without read permission) are reported when the window is
// shown, not silently replaced by defaults. A write that fails is put to the
// user with the cause the system gave: the window stays open, unless the
// user chooses to close without saving, so nothing typed is lost unnoticed.
// The "No settings found" placeholder of an edit with no stored text is not
// a setting: it is not written back while it is unchanged.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "SysUtils.h"

class QCloseEvent;
class QShowEvent;
class QLineEdit;
class QRadioButton;

namespace Ui {
class TSettingsWindow;
}

class TSettingsWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows an error message to the user.
  using TErrorDisplay = std::function<void(const QString& message)>;

  // `settingsPath` is the settings file; the program passes DefaultSettingsPath().
  explicit TSettingsWindow(String settingsPath, QWidget* parent = nullptr);
  ~TSettingsWindow() override;

  // MySettings.ini in the program's own folder. Needs the application object.
  static String DefaultSettingsPath();

  // Asks whether to close without saving after a failed write; true closes.
  using TCloseDecision = std::function<bool(const QString& message)>;

  // Replace the message boxes (tests cannot click them).
  void SetErrorDisplay(TErrorDisplay display) { FErrorDisplay = std::move(display); }
  void SetCloseDecision(TCloseDecision decision) { FCloseDecision = std::move(decision); }
  const String& GetSettingsPath() const { return FSettingsPath; }

  // The radio group's selected item, -1 when none is selected.
  int GetItemIndex() const;
  // Values beyond the items select the nearest end (-1: none), as the
  // platform's radio group does.
  void SetItemIndex(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ReadSettings();
  void WriteSettings();
  void ShowException(const QString& message);
  std::array<QLineEdit*, 5> Edits() const;
  std::array<QRadioButton*, 3> Items() const;

  std::unique_ptr<Ui::TSettingsWindow> FUi;
  String FSettingsPath;
  TErrorDisplay FErrorDisplay;
  TCloseDecision FCloseDecision;
  QString FReadError;            // told when the window is first shown
  std::array<bool, 5> FUnset{};  // the edit shows the placeholder, no stored text
};
