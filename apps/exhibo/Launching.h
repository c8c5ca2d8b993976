#pragma once

#include <QRect>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QObject;
class QWidget;

// The launcher's two ways out of the process: starting an example program and
// opening a web address. Both are fire-and-forget, but neither fails in
// silence: what could not be started or opened is reported through
// OnFailure, at once or later from the event loop, so that the window can
// tell the user instead of doing nothing.

// `what` is the program or address as given; `reason` says why in words.
using TLaunchFailure = std::function<void(const QString& what, const QString& reason)>;

class TProgramStarter {
 public:
  virtual ~TProgramStarter() = default;
  // Starts `program` (an absolute path) directly, without arguments and without
  // a shell, with `workingDirectory` as its current directory.
  virtual void Start(const QString& program, const QString& workingDirectory) = 0;

  TLaunchFailure OnFailure;

 protected:
  void Fail(const QString& what, const QString& reason) const {
    if (OnFailure) OnFailure(what, reason);
  }
};

// Starts programs as detached processes; a program that is not there (not
// installed) or cannot be run is reported.
class TProcessStarter final : public TProgramStarter {
 public:
  void Start(const QString& program, const QString& workingDirectory) override;
};

class TUrlOpener {
 public:
  virtual ~TUrlOpener() = default;
  // Hands `url` to the desktop's web browser.
  virtual void Open(const QUrl& url) = 0;

  TLaunchFailure OnFailure;

 protected:
  void Fail(const QString& what, const QString& reason) const {
    if (OnFailure) OnFailure(what, reason);
  }
};

// Opens addresses through the desktop's opener (xdg-open), which says by its
// exit code when no browser took the address. An opener still running when
// this object goes is ended, which leaves the browser open.
class TDesktopUrlOpener final : public TUrlOpener {
 public:
  explicit TDesktopUrlOpener(QString program = QStringLiteral("xdg-open"));
  ~TDesktopUrlOpener() override;
  void Open(const QUrl& url) override;

 private:
  QString FProgram;
  std::unique_ptr<QObject> FRunning;  // parent of the opener processes still running
};

// The top-level widget that shows `window` on a desktop whose free area is
// `available`: the window itself when it fits, otherwise a scroll area of
// the desktop's size holding it at its own size, so that every control can
// still be reached. The scroll area, when made, is the caller's.
QWidget* FitToDesktop(QWidget& window, const QRect& available);
