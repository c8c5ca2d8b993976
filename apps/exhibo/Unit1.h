#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "Catalog.h"
#include "Controls.h"

class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class TForm2;
class TProgramStarter;
class TUrlOpener;

// The title the application carries on the desktop.
extern const char* const kApplicationTitle;

// The launcher's main window: a fixed 1246 × 724 window with the catalog grid
// of 52 buttons that start the example programs, a "Source" button beside
// each, order-link icons that the "Links" check box shows and hides, the
// Order/About/Exit buttons and a status bar with two web links. It owns the
// About dialog. A program that cannot be started (not installed) and an
// address no browser opens are told to the user in a message box.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `baseDir` is the launcher's own folder, below which "Demos/" holds the
  // example programs. `starter` and `urlOpener` must outlive the window.
  TForm1(TProgramStarter& starter, TUrlOpener& urlOpener, const QString& baseDir, QWidget* parent = nullptr);
  ~TForm1() override;

  // Replaces the message box that tells what could not be started or opened
  // (tests cannot click one).
  void SetMessageDisplay(std::function<void(const QString& message)> display) { FMessageDisplay = std::move(display); }

  // Replaces the way the About dialog is shown modally (by default its exec()),
  // so that tests can observe the call without running a nested event loop.
  void SetModalRunner(std::function<void(QDialog&)> runner);

  TImageButton* CatalogButton(int entry) const { return FCatalogButtons[static_cast<std::size_t>(entry)]; }
  TImageButton* SourceButton(int entry) const { return FSourceButtons[static_cast<std::size_t>(entry)]; }
  const TImageList& Images() const { return ImageList1; }

  QFrame* Panel1;           // white banner area
  TImage* Image1;           // banner
  QCheckBox* CheckBox1;     // "Links"
  TImageButton* Button105;  // "Order"
  TImageButton* Button106;  // "About"
  TImageButton* Button107;  // "Exit"
  TStatusBar* StatusBar1;
  QLabel* LinkLabel1;  // "Order now"
  QLabel* LinkLabel2;  // "Visit us"
  TForm2* Form2;       // the About dialog

 private:
  void FormCreate();
  void CatalogButtonClick(const TCatalogEntry& entry);
  void SourceButtonClick();
  void OrderImageClick(const char* orderPage);
  void CheckBox1Click();
  void LinkLabel1LinkClick(const QString& link);
  void Button105Click();
  void Button106Click();
  void Button107Click();
  void StatusBar1DrawPanel(QPainter& painter, int index, const QRect& rect);

  TProgramStarter& FStarter;
  TUrlOpener& FUrlOpener;
  QString FBaseDir;
  std::function<void(QDialog&)> FModalRunner;
  std::function<void(const QString& message)> FMessageDisplay;
  TImageList ImageList1;
  std::array<TImageButton*, kCatalog.size()> FCatalogButtons{};
  std::array<TImageButton*, kCatalog.size()> FSourceButtons{};
};
