#pragma once
// Pdfwerk's one way out of the process: handing a written file to the
// desktop's default viewer. Fire-and-forget, as the desktop shell's "open"
// is: a missing viewer fails silently.
#include <QString>

class TFileOpener {
 public:
  virtual ~TFileOpener() = default;
  // `fileName` as the program wrote it, relative to the current directory.
  virtual void Open(const QString& fileName) = 0;
};

// Opens files through the desktop (xdg-open on Linux).
class TDesktopFileOpener final : public TFileOpener {
 public:
  void Open(const QString& fileName) override;
};
