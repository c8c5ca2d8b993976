#pragma once
// Pdfwerk's one way out of the process: handing a written file to the
// desktop's default viewer. A file the desktop cannot open is reported
// through OnFailure, so that the user learns where the file is instead of
// seeing nothing happen.
#include <QString>
#include <functional>
#include <memory>

class QObject;

class TFileOpener {
 public:
  // `fileName` as given to Open; `reason` says why the desktop cannot open it.
  using TFailure = std::function<void(const QString& fileName, const QString& reason)>;

  virtual ~TFileOpener() = default;
  // `fileName` as the program wrote it, relative to the current directory.
  virtual void Open(const QString& fileName) = 0;

  // Called at once or later from the event loop, once per failed Open.
  TFailure OnFailure;

 protected:
  void Fail(const QString& fileName, const QString& reason) const {
    if (OnFailure) OnFailure(fileName, reason);
  }
};

// Opens files with the desktop's opener (xdg-open) and reports when it fails.
// The opener may run as long as the viewer it starts, so it runs beside the
// program; one still running when this object goes is ended, which leaves
// the viewer open.
class TDesktopFileOpener final : public TFileOpener {
 public:
  // `program` gets the file's absolute path as its one argument and exits
  // with 0 when the file was opened (xdg-open's exit codes otherwise).
  explicit TDesktopFileOpener(QString program = QStringLiteral("xdg-open"));
  ~TDesktopFileOpener() override;

  void Open(const QString& fileName) override;

 private:
  QString FProgram;
  std::unique_ptr<QObject> FRunning;  // parent of the opener processes still running
};
