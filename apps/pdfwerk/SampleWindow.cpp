/*
 * Builds the main window from its form, fills the memos and picture, and wires five snapshot
 * writers to their buttons and print handlers. Every click goes through RunSample. Depending on
 * the action choice, it records the writer into memory for a preview or a print. Otherwise it
 * writes the PDF through ZvRenderPDF1 and passes the path to the opener. Failures to open come
 * back through OnFailure as notices. The destructor clears that callback, so none arrives after
 * the window is gone.
 */
#include "SampleWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "Colors.h"
#include "KdPreview.h"
#include "KdPrintPDF.h"
#include "Opening.h"
#include "PdfwerkConfig.h"
#include "SampleContent.h"
#include "Samples.h"
#include "WindowLook.h"
#include "ui_SampleWindow.h"

namespace {

QString ToQString(const String& text) { return QString::fromStdU16String(text); }

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The picture as a transparent picture control shows it: the colour of the
// bottom-left pixel is see-through.
QPixmap TransparentPixmap(const TBitmap& bitmap) {
  // The bitmap stores 4 bytes per pixel as blue, green, red, alpha, which is ARGB32's byte order
  // on a little-endian machine, so rows copy unchanged.
  QImage image(bitmap.GetWidth(), bitmap.GetHeight(), QImage::Format_ARGB32);
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    std::copy_n(bitmap.ScanLine(y), 4 * bitmap.GetWidth(), image.scanLine(y));
  // For the sample picture the bottom-left pixel is background white. Every pure white pixel
  // becomes transparent, while the sheet's 253 grey stays.
  const QRgb key = image.pixel(0, image.height() - 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (row[x] == key) row[x] = qRgba(0, 0, 0, 0);
  }
  return QPixmap::fromImage(image);
}

// Casting to a reference throws std::bad_cast instead of giving null when Sender is no
// TBaseReport.
TBaseReport& Canvas(TObject* Sender) { return dynamic_cast<TBaseReport&>(*Sender); }

// What a sample button does, in the order of the choice's entries.
enum TSampleAction : std::uint8_t { saSaveAndOpen, saPreview, saPrint, saSaveAs };

// size() counts UTF-16 code units, so surrogate pairs are copied whole.
String ToKd(const QString& text) { return String(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }

}  // namespace

TSampleWindow::TSampleWindow(TFileOpener& opener, QWidget* parent)
    : QWidget(parent),
      ZvSNPWriter1(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter2(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter3(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter4(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter5(std::make_unique<TZvSNPWriter>()),
      ZvRenderPDF1(std::make_unique<TZvRenderPDF>()),
      FUi(std::make_unique<Ui::TSampleWindow>()),
      FOpener(opener) {
  // This must come first, because windowTitle() and size() below read the form's values.
  FUi->setupUi(this);
  setFont(WindowFont());
  setWindowTitle(windowTitle() + ToQString(kPublisherWebAddress));
  QPalette face = palette();
  face.setColor(QPalette::Window, ToQColor(clBtnFace));
  setPalette(face);
  // Centres the form's size in the available area of the window's screen.
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
  // Fills FMemo1, FMemo2 and FPicture, which the print handlers dereference without checks.
  LoadContents();

  // Number is 1-based and picks kSamples[Number - 1]. Writer N therefore gets the entry its click
  // handler also uses.
  SetUpWriter(*ZvSNPWriter1, 1);
  SetUpWriter(*ZvSNPWriter2, 2);
  SetUpWriter(*ZvSNPWriter3, 3);
  SetUpWriter(*ZvSNPWriter4, 4);
  SetUpWriter(*ZvSNPWriter5, 5);
  ZvSNPWriter1->SetOnPrint(TNotifyEvent::Of<&TSampleWindow::ZvSNPWriter1Print>(this));
  ZvSNPWriter2->SetOnPrint(TNotifyEvent::Of<&TSampleWindow::ZvSNPWriter2Print>(this));
  ZvSNPWriter3->SetOnPrint(TNotifyEvent::Of<&TSampleWindow::ZvSNPWriter3Print>(this));
  ZvSNPWriter4->SetOnPrint(TNotifyEvent::Of<&TSampleWindow::ZvSNPWriter4Print>(this));
  ZvSNPWriter5->SetOnPrint(TNotifyEvent::Of<&TSampleWindow::ZvSNPWriter5Print>(this));
  ZvRenderPDF1->SetName(u"ZvRenderPDF1");
  SetUpSampleRenderer(*ZvRenderPDF1);

  connect(FUi->allToPdfButton, &QPushButton::clicked, this, &TSampleWindow::AllToPdfClick);
  connect(FUi->helloWorldButton, &QPushButton::clicked, this, &TSampleWindow::HelloWorldClick);
  connect(FUi->memoToPdfButton, &QPushButton::clicked, this, &TSampleWindow::MemoToPdfClick);
  connect(FUi->exitButton, &QPushButton::clicked, this, &TSampleWindow::ExitClick);
  connect(FUi->bitmapToPdfButton, &QPushButton::clicked, this, &TSampleWindow::BitmapToPdfClick);
  connect(FUi->multiplePagesButton, &QPushButton::clicked, this, &TSampleWindow::MultiplePagesClick);
  // Below the samples, beside Exit, where the window has room: the
  // window's own controls keep their places and sizes.
  auto* actionLabel = new QLabel(tr("Sample buttons:"), this);
  actionLabel->setGeometry(64, 441, 80, 17);
  // The entries are added in the order of TSampleAction, so currentIndex maps onto it directly.
  FAction = new QComboBox(this);
  FAction->setObjectName("sampleAction");
  FAction->addItems({tr("Save and open"), tr("Preview"), tr("Print"), tr("Save as…")});
  FAction->setGeometry(146, 437, 130, 25);
  actionLabel->setBuddy(FAction);

  // These are the defaults; the setters replace them without touching the code that calls them.
  FErrorDisplay = [this](const QString& message) {
    QMessageBox::critical(this, QCoreApplication::applicationName(), message);
  };
  FNoticeDisplay = [this](const QString& message, const QString& folder) { ShowNotice(message, folder); };
  FSaveAsChooser = [this](const QString& proposal) {
    return QFileDialog::getSaveFileName(this, tr("Save the sample as"), proposal, tr("PDF files (*.pdf)"));
  };
  // The opener outlives the window and a process may finish later. The destructor therefore resets
  // this.
  FOpener.OnFailure = [this](const QString& fileName, const QString& reason) { OpenFailed(fileName, reason); };
  LetEnterClickButtons(*this);
}

// Fail checks OnFailure, so a late process end reaches nothing instead of a destroyed window.
TSampleWindow::~TSampleWindow() { FOpener.OnFailure = nullptr; }

void TSampleWindow::OpenFailed(const QString& fileName, const QString& reason) {
  // The file is fine, so this is no error; say where it is, since nothing
  // shows it.
  const QFileInfo file(fileName);
  // For "a.pdf" with current directory /tmp/w this shows "a.pdf is saved as /tmp/w/a.pdf. It
  // cannot be opened here: …" and offers /tmp/w.
  FNoticeDisplay(
      QStringLiteral("%1 is saved as %2. It cannot be opened here: %3.").arg(fileName, file.absoluteFilePath(), reason),
      file.absolutePath());
}

void TSampleWindow::ShowNotice(const QString& message, const QString& folder) {
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), message, QMessageBox::Ok, this);
  QPushButton* open = box.addButton(tr("Open folder"), QMessageBox::ActionRole);
  // exec blocks until a button is pressed; only then is clickedButton meaningful.
  box.exec();
  if (box.clickedButton() == open && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
    FErrorDisplay(tr("The folder %1 cannot be opened: no file manager is set up.").arg(folder));
}

std::unique_ptr<TMemoryStream> TSampleWindow::Record(TZvSNPWriter& Writer) {
  // TLend resets the writer's stream on every exit, including an exception from Execute. lend is
  // declared after data, so it is destroyed first and the writer never holds a pointer to a freed
  // stream.
  struct TLend {
    TZvSNPWriter& Writer;
    ~TLend() { Writer.SetStream(nullptr); }
  };
  auto data = std::make_unique<TMemoryStream>();
  Writer.SetStream(data.get());
  const TLend lend{Writer};
  Writer.Execute();
  return data;
}

void TSampleWindow::Preview(TZvSNPWriter& Writer, const QString& title) {
  const std::unique_ptr<TMemoryStream> data = Record(Writer);
  // WA_DeleteOnClose deletes the dialog and its child snapshot file together when the preview
  // closes. Failure paths before show delete the dialog themselves.
  auto* dialog = new TKDPreviewDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(tr("Preview: %1").arg(title));
  // The snapshot lives as long as the preview that shows it.
  auto* snapshot = new QTemporaryFile(QDir::tempPath() + "/pdfwerk-XXXXXX.snp", dialog);
  if (!snapshot->open()) {
    delete dialog;
    throw EKalendo(u"Cannot create a temporary file in " + ToKd(QDir::tempPath()));
  }
  snapshot->write(reinterpret_cast<const char*>(data->Memory()), static_cast<qint64>(data->GetSize()));
  // OpenSnapshot reads the file by name, so the written bytes must reach the file first.
  snapshot->flush();
  try {
    dialog->OpenSnapshot(snapshot->fileName());
  } catch (...) {
    delete dialog;
    throw;
  }
  dialog->show();
}

void TSampleWindow::Print(TZvSNPWriter& Writer) {
  const std::unique_ptr<TMemoryStream> data = Record(Writer);
  TZvRenderPrinter printer;
  printer.SetPrinter(FPrinter);
  // The printer reads straight from the memory snapshot; no file is written.
  printer.PrintSnapshot(data.get());
}

void TSampleWindow::SetUpWriter(TZvSNPWriter& Writer, int Number) {
  const TSampleDef& sample = kSamples[static_cast<std::size_t>(Number - 1)];
  Writer.SetName(sample.WriterName);
  SetUpSampleWriter(Writer, sample.Title);
}

void TSampleWindow::LoadContents() {
  QStringList memo1;
  for (const char16_t* line : kMemo1Lines) memo1 << QString::fromUtf16(line);
  // One entry per line joined by \n becomes one block per entry. Memo2's empty separator lines
  // stay as empty blocks, so the memo controls return these lines unchanged.
  FUi->memoLines->setPlainText(memo1.join(QLatin1Char('\n')));
  QStringList memo2;
  for (const String& line : Memo2Lines()) memo2 << ToQString(line);
  FUi->longText->setPlainText(memo2.join(QLatin1Char('\n')));
  FMemo1 = std::make_unique<TPlainTextMemoControl>(*FUi->memoLines);
  FMemo2 = std::make_unique<TPlainTextMemoControl>(*FUi->longText);
  FPicture = MakeSamplePicture();
  FUi->picture->setPixmap(TransparentPixmap(*FPicture));
}

void TSampleWindow::RunSample(TZvSNPWriter& Writer, const String& FileName) {
  // No exception may leave a Qt event handler: a failed sample is reported
  // and the window carries on.
  QString target = ToQString(FileName);
  // Stays empty on success; only the catch handlers fill it before the message below.
  QString failure;
  try {
    switch (FAction->currentIndex()) {
      case saPreview:
        Preview(Writer, target);
        return;
      case saPrint:
        // Renamed so that a failed print is reported as, for example, "Printing a.pdf: message"
        // instead of a path.
        target = tr("Printing %1").arg(target);
        Print(Writer);
        return;
      case saSaveAs:
        target = FSaveAsChooser(QFileInfo(target).absoluteFilePath());
        // An empty result means the user cancelled, so nothing is written.
        if (target.isEmpty()) return;
        break;
      default:
        break;
    }
    // Save and open writes the sample's relative name into the current directory; Save as writes
    // the chosen absolute path. Open is reached only after the write succeeded.
    WriteSample(Writer, *ZvRenderPDF1, ToKd(target));
    FOpener.Open(target);
    return;
  } catch (const EAbort&) {
    // Caught before the general handlers, so an aborted report shows no message.
    return;  // an aborted report ends silently
  } catch (const Exception& e) {
    failure = ToQString(e.Message());
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
  }
  const bool printing = FAction->currentIndex() == saPrint;
  // Other actions name the absolute path: "a.pdf" in /tmp/w gives "/tmp/w/a.pdf: message".
  FErrorDisplay((printing ? target : QFileInfo(target).absoluteFilePath()) + QStringLiteral(": ") + failure);
}

// Each button pairs writer N with kSamples[N - 1].FileName, the entry SetUpWriter gave that
// writer.
void TSampleWindow::AllToPdfClick() { RunSample(*ZvSNPWriter1, kSamples[0].FileName); }
void TSampleWindow::HelloWorldClick() { RunSample(*ZvSNPWriter2, kSamples[1].FileName); }
void TSampleWindow::MemoToPdfClick() { RunSample(*ZvSNPWriter3, kSamples[2].FileName); }
void TSampleWindow::ExitClick() { close(); }
void TSampleWindow::BitmapToPdfClick() { RunSample(*ZvSNPWriter4, kSamples[3].FileName); }
void TSampleWindow::MultiplePagesClick() { RunSample(*ZvSNPWriter5, kSamples[4].FileName); }

// The writer calls these from Execute with itself as Sender. Each passes the window's contents to
// its sample's print function.
void TSampleWindow::ZvSNPWriter1Print(TObject* Sender) { PrintAllToPdf(Canvas(Sender), *FMemo1, *FPicture); }
void TSampleWindow::ZvSNPWriter2Print(TObject* Sender) { PrintHelloWorld(Canvas(Sender)); }
void TSampleWindow::ZvSNPWriter3Print(TObject* Sender) { PrintMemoToPdf(Canvas(Sender), *FMemo1); }
void TSampleWindow::ZvSNPWriter4Print(TObject* Sender) { PrintBitmapToPdf(Canvas(Sender), *FPicture); }
void TSampleWindow::ZvSNPWriter5Print(TObject* Sender) { PrintMultiplePages(Canvas(Sender), *FMemo2); }
