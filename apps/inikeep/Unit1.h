#pragma once
// The main window of Inikeep: five edits, a check box and a radio group whose
// state is kept in a settings file between runs.
//
// The window description (places, sizes, texts, tab order) is in Unit1.ui,
// its font comes from WindowLook.h. The radio group's items sit where the
// platform's radio group arranges them for a 185 x 105 group in Tahoma 8 pt
// (text height 13): left 8, width 175, height 29, tops 14, 43, 72; the group
// draws its frame as that platform does (RadioGroup.h).
//
// The settings are read when the window is created and written when it
// closes. A write that fails is shown through the error display, with the
// cause the system gave, and keeps the window open, so nothing typed is lost
// unnoticed.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "SysUtils.h"

class QCloseEvent;
class QLineEdit;
class QRadioButton;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Shows an error message to the user.
  using TErrorDisplay = std::function<void(const QString& message)>;

  // `settingsPath` is the settings file; the program passes DefaultSettingsPath().
  explicit TForm1(String settingsPath, QWidget* parent = nullptr);
  ~TForm1() override;

  // MySettings.ini in the program's own folder. Needs the application object.
  static String DefaultSettingsPath();

  // Replaces the message box that shows a failed write (tests cannot click one).
  void SetErrorDisplay(TErrorDisplay display) { FErrorDisplay = std::move(display); }
  const String& GetSettingsPath() const { return FSettingsPath; }

  // The radio group's selected item, -1 when none is selected.
  int GetItemIndex() const;
  // Values beyond the items select the nearest end (-1: none), as the
  // platform's radio group does.
  void SetItemIndex(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ReadSettings();
  void WriteSettings();
  void ShowException(const QString& message);
  std::array<QLineEdit*, 5> Edits() const;
  std::array<QRadioButton*, 3> Items() const;

  std::unique_ptr<Ui::TForm1> FUi;
  String FSettingsPath;
  TErrorDisplay FErrorDisplay;
};
