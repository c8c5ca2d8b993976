#pragma once
// The main window of Pdfwerk: five buttons that each build one sample
// document and write it as a PDF file into the current directory, an Exit
// button, the memo whose lines samples 2 and 5 print, the long text of
// sample 3 and the picture of samples 4 and 5.
//
// The window description (places, sizes, captions, tab order) is in Unit1.ui,
// its font comes from WindowLook.h; the memos' and the picture's contents
// come from SampleContent.h.
//
// A sample button runs its snapshot writer into a memory stream, renders the
// stream to the sample's file and asks the desktop to open that file. An
// error on the way is shown through the error display, naming the file, and
// the window stays usable; no stream outlives the click. A file the desktop
// cannot open is shown there too, with the place where it was written.
#include <QWidget>
#include <functional>
#include <memory>

#include "KdFiler.h"
#include "KdRenderPDF.h"
#include "QtMemoControl.h"

class TFileOpener;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Shows an error message to the user.
  using TErrorDisplay = std::function<void(const QString& message)>;

  // `opener` opens the written files and must outlive the window, which
  // reports the opener's failures while it exists.
  explicit TForm1(TFileOpener& opener, QWidget* parent = nullptr);
  ~TForm1() override;

  // Replaces the message box that shows a failed sample (tests cannot click one).
  void SetErrorDisplay(TErrorDisplay display) { FErrorDisplay = std::move(display); }

  // The components, owned by the window.
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter1;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter2;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter3;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter4;
  const std::unique_ptr<TZvSNPWriter> ZvSNPWriter5;
  const std::unique_ptr<TZvRenderPDF> ZvRenderPDF1;

 private:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void ZvSNPWriter1Print(TObject* Sender);
  void ZvSNPWriter2Print(TObject* Sender);
  void ZvSNPWriter3Print(TObject* Sender);
  void ZvSNPWriter4Print(TObject* Sender);
  void ZvSNPWriter5Print(TObject* Sender);

  void OpenFailed(const QString& fileName, const QString& reason);
  void SetUpWriter(TZvSNPWriter& Writer, int Number);
  void LoadContents();
  // Writes Writer's document to FileName and opens it; errors go to the display.
  void RunSample(TZvSNPWriter& Writer, const String& FileName);

  std::unique_ptr<Ui::TForm1> FUi;
  TFileOpener& FOpener;
  TErrorDisplay FErrorDisplay;
  std::unique_ptr<TBitmap> FPicture;  // Image1's bitmap, printed by samples 4 and 5
  std::unique_ptr<TPlainTextMemoControl> FMemo1;
  std::unique_ptr<TPlainTextMemoControl> FMemo2;
};
