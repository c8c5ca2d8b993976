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
class TAboutDialog;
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
class TLauncherWindow : public QWidget {
  Q_OBJECT

 public:
  // `baseDir` is the launcher's own folder, below which "Demos/" holds the
  // example programs. `starter` and `urlOpener` must outlive the window.
  TLauncherWindow(TProgramStarter& starter, TUrlOpener& urlOpener, const QString& baseDir, QWidget* parent = nullptr);
  ~TLauncherWindow() override;

  // Replaces the message box that tells what could not be started or opened
  // (tests cannot click one).
  void SetMessageDisplay(std::function<void(const QString& message)> display) { FMessageDisplay = std::move(display); }

  // Replaces the way the About dialog is shown modally (by default its exec()),
  // so that tests can observe the call without running a nested event loop.
  void SetModalRunner(std::function<void(QDialog&)> runner);

  TImageButton* CatalogButton(int entry) const { return FCatalogButtons[static_cast<std::size_t>(entry)]; }
  TImageButton* SourceButton(int entry) const { return FSourceButtons[static_cast<std::size_t>(entry)]; }
  const TImageList& Images() const { return FImages; }

  QFrame* BannerPanel;        // white banner area
  TImage* Banner;             // banner
  QCheckBox* LinksCheck;      // "Links"
  TImageButton* OrderButton;  // "Order"
  TImageButton* AboutButton;  // "About"
  TImageButton* ExitButton;   // "Exit"
  TStatusBar* StatusBar;
  QLabel* OrderLink;          // "Order now"
  QLabel* VisitLink;          // "Visit us"
  TAboutDialog* AboutDialog;  // the About dialog

 private:
  void FormCreate();
  void CatalogButtonClick(const TCatalogEntry& entry);
  void SourceButtonClick();
  void OrderImageClick(const char* orderPage);
  void LinksClick();
  void LinkClick(const QString& link);
  void OrderClick();
  void AboutClick();
  void ExitClick();
  void DrawStatusPanel(QPainter& painter, int index, const QRect& rect);

  TProgramStarter& FStarter;
  TUrlOpener& FUrlOpener;
  QString FBaseDir;
  std::function<void(QDialog&)> FModalRunner;
  std::function<void(const QString& message)> FMessageDisplay;
  TImageList FImages;
  std::array<TImageButton*, kCatalog.size()> FCatalogButtons{};
  std::array<TImageButton*, kCatalog.size()> FSourceButtons{};
};
