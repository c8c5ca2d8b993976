#pragma once

#include <QString>
#include <QUrl>

// The launcher's two ways out of the process: starting an example program and
// opening a web address. Both are fire-and-forget; a failure is silent, because
// the launcher has nothing useful to tell the user beyond what the desktop shows.

class TProgramStarter {
 public:
  virtual ~TProgramStarter() = default;
  // Starts `program` (an absolute path) directly, without arguments and without
  // a shell, with `workingDirectory` as its current directory.
  virtual void Start(const QString& program, const QString& workingDirectory) = 0;
};

// Starts programs as detached processes.
class TProcessStarter final : public TProgramStarter {
 public:
  void Start(const QString& program, const QString& workingDirectory) override;
};

class TUrlOpener {
 public:
  virtual ~TUrlOpener() = default;
  // Hands `url` to the desktop's web browser.
  virtual void Open(const QUrl& url) = 0;
};

// Opens addresses through the desktop (xdg-open on Linux).
class TDesktopUrlOpener final : public TUrlOpener {
 public:
  void Open(const QUrl& url) override;
};
