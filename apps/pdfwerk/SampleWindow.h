#pragma once
// The main window of Pdfwerk: five buttons that each build one sample
// document and write it as a PDF file into the current directory, an Exit
// button, the memo whose lines samples 2 and 5 print, the long text of
// sample 3 and the picture of samples 4 and 5.
//
// The window description (places, sizes, captions, tab order) is in SampleWindow.ui,
// its font comes from WindowLook.h; the memos' and the picture's contents
// come from SampleContent.h.
//
// A sample button runs its snapshot writer into a memory stream and does with
// it what the "Sample buttons" choice says: save it as the sample's file and
// ask the desktop to open that file (the default), show it in a preview
// window, print it through the engine's printing, or save it where the user
// chooses and open it. An error on the way is shown through the error
// display, naming the file's full path, and the window stays usable; no
// stream outlives the click. A file that is saved but that the desktop cannot
// open is a notice with its full path and a way to open its folder.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "KdFiler.h"
#include "KdRenderPDF.h"
#include "QtMemoControl.h"

class QComboBox;
class TKdPrinterDevice;
class TFileOpener;

namespace Ui {
class TSampleWindow;
}

class TSampleWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows an error message to the user.
  using TErrorDisplay = std::function<void(const QString& message)>;

  // `opener` opens the written files and must outlive the window, which
  // reports the opener's failures while it exists.
  explicit TSampleWindow(TFileOpener& opener, QWidget* parent = nullptr);
  ~TSampleWindow() override;

  // Shows a notice and offers to open `folder`.
  using TNoticeDisplay = std::function<void(const QString& message, const QString& folder)>;
  // Asks where to save; gets the proposed full path, returns "" for cancel.
  using TSaveAsChooser = std::function<QString(const QString& proposal)>;

  // Replace the message boxes and the file dialog (tests cannot click them).
  void SetErrorDisplay(TErrorDisplay display) { FErrorDisplay = std::move(display); }
  void SetNoticeDisplay(TNoticeDisplay display) { FNoticeDisplay = std::move(display); }
  void SetSaveAsChooser(TSaveAsChooser chooser) { FSaveAsChooser = std::move(chooser); }
  // Printing goes to this device instead of the process-wide one; not owned.
  void SetPrinter(TKdPrinterDevice* device) { FPrinter = device; }

  // The components, owned by the window.
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter1;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter2;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter3;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter4;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter5;
  const std::unique_ptr<TZvRenderPDF> ZvRenderPDF1;

 private:
  void AllToPdfClick();
  void HelloWorldClick();
  void MemoToPdfClick();
  void ExitClick();
  void BitmapToPdfClick();
  void MultiplePagesClick();
  void ZvSNPWriter1Print(TObject* Sender);
  void ZvSNPWriter2Print(TObject* Sender);
  void ZvSNPWriter3Print(TObject* Sender);
  void ZvSNPWriter4Print(TObject* Sender);
  void ZvSNPWriter5Print(TObject* Sender);

  void OpenFailed(const QString& fileName, const QString& reason);
  void ShowNotice(const QString& message, const QString& folder);
  // Records Writer into a snapshot in memory.
  std::unique_ptr<TMemoryStream> Record(TZvSNPWriter& Writer);
  void Preview(TZvSNPWriter& Writer, const QString& title);
  void Print(TZvSNPWriter& Writer);
  void SetUpWriter(TZvSNPWriter& Writer, int Number);
  void LoadContents();
  // Writes Writer's document to FileName and opens it; errors go to the display.
  void RunSample(TZvSNPWriter& Writer, const String& FileName);

  std::unique_ptr<Ui::TSampleWindow> FUi;
  TFileOpener& FOpener;
  TErrorDisplay FErrorDisplay;
  TNoticeDisplay FNoticeDisplay;
  TSaveAsChooser FSaveAsChooser;
  TKdPrinterDevice* FPrinter = nullptr;
  QComboBox* FAction;                 // owned by the window: what a sample button does
  std::unique_ptr<TBitmap> FPicture;  // picture's bitmap, printed by samples 4 and 5
  std::unique_ptr<TPlainTextMemoControl> FMemo1;
  std::unique_ptr<TPlainTextMemoControl> FMemo2;
};
