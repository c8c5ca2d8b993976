/*
 * Builds the Pdfwerk window and ties each sample button to its snapshot writer and the shared PDF
 * renderer. A click goes to RunSample, then to WriteSample. That executes the writer, whose
 * OnPrint member draws the sample on the executing canvas from the window's memo controls and
 * picture. The written file is handed to the opener; errors of the run go to FErrorDisplay, and
 * the opener's later failures come back through OnFailure to OpenFailed. The constructor loads the
 * contents before the handlers are set, since every handler dereferences FMemo1, FMemo2 or
 * FPicture.
 */
#include "Unit1.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <exception>

#include "Colors.h"
#include "Opening.h"
#include "PdfwerkConfig.h"
#include "SampleContent.h"
#include "Samples.h"
#include "WindowLook.h"
#include "ui_Unit1.h"

namespace {

// String holds UTF-16 units, so no conversion of encoding is needed.
QString ToQString(const String& text) { return QString::fromStdU16String(text); }

QColor ToQColor(TColor color) {
  // ColorToRGB turns a system colour such as clBtnFace into plain red, green and blue before the
  // parts are taken apart.
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The picture as a transparent picture control shows it: the colour of the
// bottom-left pixel is see-through.
QPixmap TransparentPixmap(const TBitmap& bitmap) {
  QImage image(bitmap.GetWidth(), bitmap.GetHeight(), QImage::Format_ARGB32);
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    std::copy_n(bitmap.ScanLine(y), 4 * bitmap.GetWidth(), image.scanLine(y));
  // Only pixels exactly equal to this value, alpha included, become fully transparent; other
  // pixels keep their colour and alpha.
  const QRgb key = image.pixel(0, image.height() - 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (row[x] == key) row[x] = qRgba(0, 0, 0, 0);
  }
  return QPixmap::fromImage(image);
}

// The reference form of dynamic_cast throws std::bad_cast if Sender is not a report.
TBaseReport& Canvas(TObject* Sender) { return dynamic_cast<TBaseReport&>(*Sender); }

}  // namespace

TForm1::TForm1(TFileOpener& opener, QWidget* parent)
    : QWidget(parent),
      ZvSNPWriter1(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter2(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter3(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter4(std::make_unique<TZvSNPWriter>()),
      ZvSNPWriter5(std::make_unique<TZvSNPWriter>()),
      ZvRenderPDF1(std::make_unique<TZvRenderPDF>()),
      FUi(std::make_unique<Ui::TForm1>()),
      FOpener(opener) {
  // Has to come first: LoadContents and the connects below use the widgets that setupUi creates.
  FUi->setupUi(this);
  setFont(WindowFont());
  // The address is appended to the caption that the window description sets.
  setWindowTitle(windowTitle() + ToQString(kPublisherWebAddress));
  QPalette face = palette();
  face.setColor(QPalette::Window, ToQColor(clBtnFace));
  setPalette(face);
  // Centres the window's own size within the usable area of its screen.
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
  LoadContents();

  // The numbers are 1-based: writer N takes the name and title of kSamples[N - 1].
  SetUpWriter(*ZvSNPWriter1, 1);
  SetUpWriter(*ZvSNPWriter2, 2);
  SetUpWriter(*ZvSNPWriter3, 3);
  SetUpWriter(*ZvSNPWriter4, 4);
  SetUpWriter(*ZvSNPWriter5, 5);
  ZvSNPWriter1->SetOnPrint(TNotifyEvent::Of<&TForm1::ZvSNPWriter1Print>(this));
  ZvSNPWriter2->SetOnPrint(TNotifyEvent::Of<&TForm1::ZvSNPWriter2Print>(this));
  ZvSNPWriter3->SetOnPrint(TNotifyEvent::Of<&TForm1::ZvSNPWriter3Print>(this));
  ZvSNPWriter4->SetOnPrint(TNotifyEvent::Of<&TForm1::ZvSNPWriter4Print>(this));
  ZvSNPWriter5->SetOnPrint(TNotifyEvent::Of<&TForm1::ZvSNPWriter5Print>(this));
  ZvRenderPDF1->SetName(u"ZvRenderPDF1");
  SetUpSampleRenderer(*ZvRenderPDF1);

  connect(FUi->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(FUi->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(FUi->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(FUi->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(FUi->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(FUi->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  // This message box is the default; SetErrorDisplay can replace it.
  FErrorDisplay = [this](const QString& message) {
    QMessageBox::critical(this, QCoreApplication::applicationName(), message);
  };
  // The opener outlives the window, so the destructor clears this callback before the captured
  // this becomes invalid.
  FOpener.OnFailure = [this](const QString& fileName, const QString& reason) { OpenFailed(fileName, reason); };
  LetEnterClickButtons(*this);
}

TForm1::~TForm1() { FOpener.OnFailure = nullptr; }

void TForm1::OpenFailed(const QString& fileName, const QString& reason) {
  // The file is fine; say where it is, since nothing shows it.
  FErrorDisplay(QStringLiteral("%1 is saved as %2 but cannot be opened: %3.")
                    .arg(fileName, QFileInfo(fileName).absoluteFilePath(), reason));
}

void TForm1::SetUpWriter(TZvSNPWriter& Writer, int Number) {
  // Number must be 1 to 5.
  const TSampleDef& sample = kSamples[static_cast<std::size_t>(Number - 1)];
  Writer.SetName(sample.WriterName);
  SetUpSampleWriter(Writer, sample.Title);
}

void TForm1::LoadContents() {
  QStringList memo1;
  for (const char16_t* line : kMemo1Lines) memo1 << QString::fromUtf16(line);
  // Joining with '\n' makes each entry of kMemo1Lines one line of the editor.
  FUi->Memo1->setPlainText(memo1.join(QLatin1Char('\n')));
  QStringList memo2;
  for (const String& line : Memo2Lines()) memo2 << ToQString(line);
  FUi->Memo2->setPlainText(memo2.join(QLatin1Char('\n')));
  // The memo controls are made over the editors after their text is set.
  FMemo1 = std::make_unique<TPlainTextMemoControl>(*FUi->Memo1);
  FMemo2 = std::make_unique<TPlainTextMemoControl>(*FUi->Memo2);
  FPicture = MakeSamplePicture();
  // The label shows a converted copy with a see-through background, while FPicture stays the
  // bitmap that the samples print.
  FUi->Image1->setPixmap(TransparentPixmap(*FPicture));
}

void TForm1::RunSample(TZvSNPWriter& Writer, const String& FileName) {
  // No exception may leave a Qt event handler: a failed sample is reported
  // and the window carries on.
  QString failure;
  try {
    WriteSample(Writer, *ZvRenderPDF1, FileName);
    // The file is handed to the opener only after WriteSample has returned without an exception.
    FOpener.Open(ToQString(FileName));
    return;
  } catch (const EAbort&) {
    // An aborted report shows no message and opens no file.
    return;  // an aborted report ends silently
  } catch (const Exception& e) {
    failure = ToQString(e.Message());
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
  }
  // Prefixing the file name tells the user which sample failed.
  FErrorDisplay(ToQString(FileName) + QStringLiteral(": ") + failure);
}

void TForm1::Button1Click() { RunSample(*ZvSNPWriter1, kSamples[0].FileName); }
void TForm1::Button2Click() { RunSample(*ZvSNPWriter2, kSamples[1].FileName); }
void TForm1::Button3Click() { RunSample(*ZvSNPWriter3, kSamples[2].FileName); }
// Button4 is Exit, so Button5 and Button6 drive writers 4 and 5.
void TForm1::Button4Click() { close(); }
void TForm1::Button5Click() { RunSample(*ZvSNPWriter4, kSamples[3].FileName); }
void TForm1::Button6Click() { RunSample(*ZvSNPWriter5, kSamples[4].FileName); }

// Writers 1 and 3 print the editable memo and writer 5 the long text, matching the sources that
// kSamples' adapters use.
void TForm1::ZvSNPWriter1Print(TObject* Sender) { PrintAllToPdf(Canvas(Sender), *FMemo1, *FPicture); }
void TForm1::ZvSNPWriter2Print(TObject* Sender) { PrintHelloWorld(Canvas(Sender)); }
void TForm1::ZvSNPWriter3Print(TObject* Sender) { PrintMemoToPdf(Canvas(Sender), *FMemo1); }
void TForm1::ZvSNPWriter4Print(TObject* Sender) { PrintBitmapToPdf(Canvas(Sender), *FPicture); }
void TForm1::ZvSNPWriter5Print(TObject* Sender) { PrintMultiplePages(Canvas(Sender), *FMemo2); }
