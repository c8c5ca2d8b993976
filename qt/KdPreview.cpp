/*
 * Shows a report snapshot page by page and wraps it in a dialog with navigation, zoom, find,
 * print, PDF save and live recording. OpenSnapshot makes one pass with a renderer that draws
 * nothing, keeping each page's paper size and stream position. PageImage later replays one page
 * from that position into an image held in a most-recent-first cache bounded in bytes, and
 * paintEvent scales those images to the current resolution. RunReport records a writer on a worker
 * thread into a temporary file and posts page counts and the first page image to the dialog's
 * thread. ReportFinished then opens the finished file through OpenSnapshot.
 */
#include "KdPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "KdConverter.h"
#include "KdDevice.h"
#include "KdFiler.h"
#include "KdPrintPDF.h"
#include "KdPrinter.h"
#include "KdRenderPDF.h"

namespace {

// Relayout and paintEvent both step by this gap, so the widget's fixed size and the drawn
// positions agree.
constexpr int PageGap = 12;  // pixels between pages and around them
// Resolution at 100 %: a 72-point inch becomes 96 pixels, so 150 % gives 144 pixels per inch.
constexpr double ScreenDpi = 96.0;

// Both helpers pass UTF-16 code units through unchanged, with the length given explicitly rather
// than by a terminator.
String ToKd(const QString& Text) { return String(reinterpret_cast<const char16_t*>(Text.utf16()), Text.size()); }
QString ToQt(const String& Text) { return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size())); }

}  // namespace

// --- The page view --------------------------------------------------------------------

TKDPreviewWidget::TKDPreviewWidget(QWidget* Parent) : QWidget(Parent) { setBackgroundRole(QPalette::Dark); }

TKDPreviewWidget::~TKDPreviewWidget() = default;

void TKDPreviewWidget::OpenSnapshot(const QString& FileName) {
  // Nothing is replaced until the counting pass returns, so a file that fails to open or read
  // leaves the snapshot already shown in place.
  auto Stream = std::make_unique<TFileStream>(ToKd(FileName), fmOpenRead);
  // The page list: one pass that draws nothing.
  std::vector<TPage> Pages;
  TKDRenderQt Counter;
  Counter.SetDestination(rdPreview);
  // Returning no painter means nothing is drawn. A page begun without a TKDConverter gets position
  // 0.
  Counter.SetOnBeginPage([&Pages, &Counter](int PageNo, double Width, double Height) -> QPainter* {
    const auto* Conv = dynamic_cast<const TKDConverter*>(Counter.Converter);
    Pages.push_back(TPage{PageNo, Width, Height, Conv ? Conv->GetCurrPagePos() : 0});
    return nullptr;
  });
  Counter.Render(Stream.get());
  // The cache holds images of the previous snapshot or of the live first page, so it must be
  // emptied along with its byte count.
  FStream = std::move(Stream);
  FFileName = FileName;
  FPages = std::move(Pages);
  FCache.clear();
  FCacheBytes = 0;
  FHighlight = QRectF();
  // Page 1 is current when there are pages; 0 marks an empty report.
  FCurrent = FPages.empty() ? 0 : 1;
  Relayout();
  emit pageChanged(FCurrent, PageCount());
}

void TKDPreviewWidget::SetRecordedPages(int Count, double PaperWidth, double PaperHeight) {
  // Once a snapshot is open, its real page list wins over counts posted by a recording.
  if (FStream) return;
  // Growing keeps the existing entries and gives the new ones the latest paper size and position
  // 0. A negative Count is treated as zero.
  FPages.resize(static_cast<std::size_t>(std::max(0, Count)), TPage{0, PaperWidth, PaperHeight});
  for (std::size_t I = 0; I < FPages.size(); ++I) FPages[I].PageNo = static_cast<int>(I + 1);
  if (FCurrent == 0 && Count > 0) FCurrent = 1;
  Relayout();
  emit pageChanged(FCurrent, PageCount());
}

void TKDPreviewWidget::SetFirstPageImage(const QImage& Image, double Dpi) {
  // Without a stream, PageImage returns this entry at any resolution, and paintEvent scales it
  // into the page box.
  if (FStream || Image.isNull()) return;
  FCache.push_front(TCached{1, Dpi, Image});
  FCacheBytes += static_cast<std::size_t>(Image.sizeInBytes());
  update();
}

double TKDPreviewWidget::Resolution() const {
  // In percent mode the zoom alone decides. In the fit modes, the view's width minus the gaps (at
  // least 50 pixels) is divided by the current page's width in inches: (840 − 24) / 8.5 = 96. Fit
  // page takes the smaller of that and the height ratio, (700 − 24) / 11 ≈ 61.5.
  if (FZoomMode == zmPercent || FPages.empty() || FCurrent == 0) return ScreenDpi * FPercent / 100.0;
  const TPage& Page = FPages[static_cast<std::size_t>(FCurrent - 1)];
  // Once the scroll area has taken the widget, its parent is the viewport. Measuring the widget
  // itself would read back the size that setFixedSize gave it.
  const QWidget* View = parentWidget() ? parentWidget() : this;
  const double Width = std::max(50, View->width() - 2 * PageGap) / Page.Width;
  if (FZoomMode == zmFitWidth) return Width;
  return std::min(Width, std::max(50, View->height() - 2 * PageGap) / Page.Height);
}

// Index is 1-based and must be in range. Sizes round up: 8.5 inches at 61.5 dpi is 522.75 pixels,
// which becomes 523.
QSize TKDPreviewWidget::PageSize(int Index) const {
  const TPage& Page = FPages[static_cast<std::size_t>(Index - 1)];
  const double Dpi = Resolution();
  return QSize(static_cast<int>(std::ceil(Page.Width * Dpi)), static_cast<int>(std::ceil(Page.Height * Dpi)));
}

// Continuous mode stacks every page, each followed by a gap, at the widest page's width. Single
// mode sizes the widget to the current page. The added 2 × PageGap frames the whole, so the bottom
// margin in continuous mode is two gaps.
void TKDPreviewWidget::Relayout() {
  QSize Size(0, 0);
  if (FContinuous) {
    for (int I = 1; I <= PageCount(); ++I) {
      const QSize P = PageSize(I);
      Size.setWidth(std::max(Size.width(), P.width()));
      Size.setHeight(Size.height() + P.height() + PageGap);
    }
  } else if (FCurrent > 0) {
    Size = PageSize(FCurrent);
  }
  setFixedSize(Size + QSize(2 * PageGap, 2 * PageGap));
  update();
}

void TKDPreviewWidget::GoToPage(int Index) {
  if (FPages.empty()) return;
  // Out-of-range numbers are clamped. Previous on page 1 stays on page 1 but still emits
  // pageChanged, which resets the page box.
  FCurrent = std::clamp(Index, 1, PageCount());
  Relayout();
  emit pageChanged(FCurrent, PageCount());
}

void TKDPreviewWidget::SetZoom(TZoomMode Mode, int Percent) {
  FZoomMode = Mode;
  // The percent is stored even in the fit modes, where Resolution ignores it.
  FPercent = std::clamp(Percent, 25, 400);
  Relayout();
}

void TKDPreviewWidget::SetContinuous(bool Value) {
  FContinuous = Value;
  Relayout();
}

QImage TKDPreviewWidget::PageImage(int Index) {
  const double Dpi = Resolution();
  // While a report records, the first page is there at the size it was
  // drawn; the view scales it.
  for (auto It = FCache.begin(); It != FCache.end(); ++It)
    if (It->Index == Index && (!FStream || std::abs(It->Dpi - Dpi) < 1e-9)) {
      // splice moves the hit to the front without copying the image, so eviction from the back
      // drops the page drawn least recently.
      FCache.splice(FCache.begin(), FCache, It);
      return FCache.front().Image;
    }
  // Without a stream there is nothing to replay, so a page still being recorded returns a null
  // image and paintEvent fills it white.
  if (!FStream || Index < 1 || Index > PageCount()) return QImage();
  QImage Image(PageSize(Index), QImage::Format_RGB32);
  Image.fill(Qt::white);
  QPainter Painter(&Image);
  // Snapshot coordinates are points. At 96 dpi, a 612-point width maps to 816 pixels.
  Painter.scale(Dpi / 72.0, Dpi / 72.0);
  TKDRenderQt Render;
  Render.SetDestination(rdPreview);
  Render.SetOnBeginPage([&Painter](int, double, double) { return &Painter; });
  ReplayPage(Index, Render);
  Painter.end();
  FCache.push_front(TCached{Index, Dpi, Image});
  FCacheBytes += static_cast<std::size_t>(Image.sizeInBytes());
  // Evicts from the back while the total exceeds CacheBytes, but always keeps the page just drawn,
  // even if it alone is larger.
  while (FCacheBytes > CacheBytes && FCache.size() > 1) {
    FCacheBytes -= static_cast<std::size_t>(FCache.back().Image.sizeInBytes());
    FCache.pop_back();
  }
  return Image;
}

void TKDPreviewWidget::paintEvent(QPaintEvent* Event) {
  QPainter Painter(this);
  Painter.fillRect(rect(), palette().dark());
  if (FPages.empty()) return;
  const auto Draw = [&](int Index, QPoint At) {
    const QSize Size = PageSize(Index);
    const QRect Box(At, Size);
    // Only pages inside the exposed rectangle are drawn, so a long continuous report replays just
    // the visible pages.
    if (!Box.intersects(Event->rect())) return;
    const QImage Image = PageImage(Index);
    if (Image.isNull())
      Painter.fillRect(Box, Qt::white);
    else
      Painter.drawImage(Box, Image);
    if (Index == FHighlightPage && !FHighlight.isEmpty()) {
      // The mark is kept in points on its page. It is scaled by Resolution()/72 and offset by the
      // page's corner.
      const double Scale = Resolution() / 72.0;
      const QRectF Mark(At.x() + FHighlight.x() * Scale, At.y() + FHighlight.y() * Scale, FHighlight.width() * Scale,
                        FHighlight.height() * Scale);
      Painter.fillRect(Mark, QColor(255, 200, 0, 110));
    }
  };
  if (!FContinuous) {
    Draw(FCurrent, QPoint(PageGap, PageGap));
    return;
  }
  int Y = PageGap;
  for (int I = 1; I <= PageCount(); ++I) {
    Draw(I, QPoint(PageGap, Y));
    // Must advance by the same height and gap that Relayout adds for each page.
    Y += PageSize(I).height() + PageGap;
  }
}

void TKDPreviewWidget::resizeEvent(QResizeEvent* Event) { QWidget::resizeEvent(Event); }

void TKDPreviewWidget::RenderPageText(int Index, std::vector<TKDRenderQt::TTextPiece>& Pieces) {
  TKDRenderQt Render;
  Render.SetDestination(rdPreview);
  Render.SetCollectText(true);
  // The pieces are copied when the page ends, because the renderer's BeginPage clears its list.
  Render.SetOnEndPage([&](int) { Pieces = Render.PageText(); });
  ReplayPage(Index, Render);
}

void TKDPreviewWidget::ReplayPage(int Index, TKDRenderQt& Render) {
  TKDConverter Conv(*FStream, Render);
  // The renderer's view of the replay, as a rendering run sets it.
  struct TBind {
    TKDRenderQt& Render;
    ~TBind() { Render.Converter = nullptr; }
  } Bind{Render};
  Render.Converter = &Conv;
  Conv.ReadReportHeader();
  // The page's saved position is applied after the header is read, so the page read starts there
  // whatever the header read left.
  FStream->SetPosition(FPages[static_cast<std::size_t>(Index - 1)].Position);
  Render.BeginDocument();
  // EndDocument runs on failure too, restoring the painter of a page that broke off midway, and
  // the error still propagates.
  try {
    Conv.ReadPage();
  } catch (...) {
    Render.EndDocument();
    throw;
  }
  Render.EndDocument();
}

bool TKDPreviewWidget::FindText(const QString& Text) {
  if (!FStream || Text.isEmpty() || FPages.empty()) return false;
  // When the last hit is on the current page, the search resumes on the next page, so pressing
  // Enter again moves on. Only the first matching piece of a page is found.
  const int Start = FHighlightPage == FCurrent && !FHighlight.isEmpty() ? FCurrent + 1 : FCurrent;
  for (int Step = 0; Step < PageCount(); ++Step) {
    // Wraps around: with 5 pages and Start 4, the steps visit 4, 5, 1, 2, 3. Start is 6 after a
    // hit on page 5, and (5 + 0) % 5 + 1 turns it into page 1.
    const int Index = (Start - 1 + Step) % PageCount() + 1;
    std::vector<TKDRenderQt::TTextPiece> Pieces;
    RenderPageText(Index, Pieces);
    for (const TKDRenderQt::TTextPiece& Piece : Pieces) {
      // A match must lie within one text piece, so a phrase split across pieces is not found.
      if (!ToQt(Piece.Text).contains(Text, Qt::CaseInsensitive)) continue;
      FHighlight = Piece.Box;
      FHighlightPage = Index;
      GoToPage(Index);
      return true;
    }
  }
  // A failed search clears the mark and repaints, so no stale highlight stays on screen.
  FHighlight = QRectF();
  update();
  return false;
}

void TKDPreviewWidget::SaveAsPdf(const QString& FileName) {
  // Saving and printing replay the stream through the engine's own renderers, not the preview's
  // images.
  if (!FStream) throw EKalendo(u"No report is shown to save");
  TZvRenderPDF Pdf;
  Pdf.PrintRender(FStream.get(), ToKd(FileName));
}

void TKDPreviewWidget::Print(const QString& Selection, TKdPrinterDevice* Device) {
  if (!FStream) throw EKalendo(u"No report is shown to print");
  TZvRenderPrinter Printer;
  Printer.SetPrinter(Device);
  Printer.SetSelection(ToKd(Selection));
  Printer.PrintSnapshot(FStream.get());
}

// --- The dialog ----------------------------------------------------------------------

TKDPreviewDialog::TKDPreviewDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(tr("Preview"));
  resize(900, 700);
  auto* Bar = new QToolBar(this);
  // Created without a parent; setWidget reparents it into the scroll area, which then owns it.
  FPreview = new TKDPreviewWidget;
  FScroll = new QScrollArea(this);
  FScroll->setWidget(FPreview);
  FScroll->setAlignment(Qt::AlignHCenter);
  FScroll->setBackgroundRole(QPalette::Dark);

  Bar->addAction(tr("First"), this, [this] { FPreview->GoToPage(1); })->setObjectName("firstPageAction");
  Bar->addAction(tr("Previous"), this, [this] { FPreview->GoToPage(FPreview->CurrentPage() - 1); })
      ->setObjectName("previousPageAction");
  FPageBox = new QSpinBox(this);
  FPageBox->setObjectName("pageBox");
  // Stays 0..0 until the first pageChanged reaches UpdatePage.
  FPageBox->setRange(0, 0);
  Bar->addWidget(FPageBox);
  FPageLabel = new QLabel(tr("of 0"), this);
  FPageLabel->setObjectName("pageLabel");
  Bar->addWidget(FPageLabel);
  Bar->addAction(tr("Next"), this, [this] { FPreview->GoToPage(FPreview->CurrentPage() + 1); })
      ->setObjectName("nextPageAction");
  Bar->addAction(tr("Last"), this, [this] { FPreview->GoToPage(FPreview->PageCount()); })
      ->setObjectName("lastPageAction");
  // Applied only when editing finishes, so typing a multi-digit number does not jump from page to
  // page.
  connect(FPageBox, &QSpinBox::editingFinished, this, [this] { FPreview->GoToPage(FPageBox->value()); });

  FZoomBox = new QComboBox(this);
  FZoomBox->setObjectName("zoomBox");
  // Item data encodes the choice: 0 is fit page, −1 is fit width, and a positive value is a
  // percentage. It is decoded below, with at least 25 passed as the percent.
  FZoomBox->addItem(tr("Fit page"), 0);
  FZoomBox->addItem(tr("Fit width"), -1);
  for (int Percent : {25, 50, 75, 100, 125, 150, 200, 300, 400})
    FZoomBox->addItem(QString("%1 %").arg(Percent), Percent);
  connect(FZoomBox, &QComboBox::currentIndexChanged, this, [this](int I) {
    const int Value = FZoomBox->itemData(I).toInt();
    FPreview->SetZoom(Value == 0  ? TKDPreviewWidget::zmFitPage
                      : Value < 0 ? TKDPreviewWidget::zmFitWidth
                                  : TKDPreviewWidget::zmPercent,
                      std::max(25, Value));
  });
  Bar->addWidget(FZoomBox);
  QAction* Continuous = Bar->addAction(tr("Continuous"));
  Continuous->setObjectName("continuousAction");
  Continuous->setCheckable(true);
  connect(Continuous, &QAction::toggled, FPreview, &TKDPreviewWidget::SetContinuous);

  FFindEdit = new QLineEdit(this);
  FFindEdit->setObjectName("findEdit");
  FFindEdit->setPlaceholderText(tr("Find"));
  FFindEdit->setMaximumWidth(160);
  Bar->addWidget(FFindEdit);
  connect(FFindEdit, &QLineEdit::returnPressed, this, [this] {
    if (!FPreview->FindText(FFindEdit->text()))
      QMessageBox::information(this, windowTitle(), tr("\"%1\" was not found.").arg(FFindEdit->text()));
  });
  Bar->addAction(tr("Save as PDF…"), this, &TKDPreviewDialog::SaveAs)->setObjectName("saveAction");
  // Failures to find or select a printer, or to print, become a warning. Cancelling the options
  // dialog returns false without a message.
  Bar->addAction(tr("Print…"), this,
                 [this] {
                   try {
                     PrintWithOptions();
                   } catch (const std::exception& E) {
                     QMessageBox::warning(this, windowTitle(),
                                          tr("Printing failed: %1").arg(QString::fromUtf8(E.what())));
                   }
                 })
      ->setObjectName("printAction");

  FProgress = new QProgressBar(this);
  FProgress->setObjectName("recordingProgress");
  // A 0..0 range shows a busy indicator until page numbers are posted.
  FProgress->setRange(0, 0);
  FProgress->setFormat(tr("%v pages recorded"));
  FProgress->hide();
  FCancel = new QPushButton(tr("Cancel"), this);
  FCancel->setObjectName("cancelButton");
  FCancel->hide();
  connect(FCancel, &QPushButton::clicked, this, &TKDPreviewDialog::CancelReport);

  auto* Status = new QHBoxLayout;
  Status->addWidget(FProgress, 1);
  Status->addWidget(FCancel);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(Bar);
  Layout->addWidget(FScroll, 1);
  Layout->addLayout(Status);
  connect(FPreview, &TKDPreviewWidget::pageChanged, this, &TKDPreviewDialog::UpdatePage);
  // Both fit zooms depend on the viewport's size, so each viewport resize lays the pages out
  // again.
  FScroll->viewport()->installEventFilter(this);
}

bool TKDPreviewDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FScroll->viewport() && Event->type() == QEvent::Resize) FPreview->FitToView();
  // The event is passed on, never consumed.
  return QDialog::eventFilter(Watched, Event);
}

void TKDPreviewDialog::SaveAs() {
  const QString Name =
      QFileDialog::getSaveFileName(this, tr("Save as PDF"), QDir::homePath() + "/report.pdf", tr("PDF files (*.pdf)"));
  // An empty name means the file dialog was cancelled.
  if (Name.isEmpty()) return;
  try {
    FPreview->SaveAsPdf(Name);
  } catch (const std::exception& E) {
    QMessageBox::warning(
        this, windowTitle(),
        tr("%1 could not be saved: %2").arg(QFileInfo(Name).absoluteFilePath(), QString::fromUtf8(E.what())));
  }
}

TKDPreviewDialog::~TKDPreviewDialog() {
  // The worker must be joined before the widgets it posts to go away; only then is its file
  // removed.
  CancelReport();
  if (!FTempFile.isEmpty()) QFile::remove(FTempFile);
}

bool TKDPreviewDialog::PrintWithOptions(TKdPrinterDevice* Device) {
  TKdPrinterDevice* Printer = Device ? Device : GlobalPrinterDevice();
  if (!Printer || Printer->InvalidPrinter()) throw EKalendo(u"No printer is available to print on");
  // The options dialog is local, so its widgets are read after it closes, before this method
  // returns.
  QDialog Options(this);
  Options.setWindowTitle(tr("Print"));
  auto* Form = new QFormLayout(&Options);
  auto* PrinterBox = new QComboBox(&Options);
  PrinterBox->setObjectName("printerBox");
  TStringList* Names = Printer->GetPrinters();
  // A null or empty list leaves the box empty; no printer is selected then, and the device is left
  // as it is.
  for (int I = 0; Names && I < Names->Count(); ++I) PrinterBox->addItem(ToQt(Names->GetString(I)));
  Form->addRow(tr("Printer:"), PrinterBox);
  auto* Pages = new QLineEdit(&Options);
  Pages->setObjectName("pagesEdit");
  Pages->setPlaceholderText(tr("all, or such as 1-3,5"));
  Form->addRow(tr("Pages:"), Pages);
  auto* Copies = new QSpinBox(&Options);
  Copies->setObjectName("copiesBox");
  Copies->setRange(1, std::max(1, Printer->GetMaxCopies()));
  Form->addRow(tr("Copies:"), Copies);
  auto* TwoSided = new QCheckBox(tr("Print on both sides"), &Options);
  TwoSided->setObjectName("twoSidedCheck");
  TwoSided->setEnabled(Printer->SupportDuplex());
  Form->addRow(QString(), TwoSided);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Options);
  connect(Buttons, &QDialogButtonBox::accepted, &Options, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, &Options, &QDialog::reject);
  Form->addRow(Buttons);
  // A runner set through SetOptionsRunner replaces exec, so tests can fill in and accept the form.
  const bool Accepted = FOptionsRunner ? FOptionsRunner(Options) : Options.exec() == QDialog::Accepted;
  if (!Accepted) return false;
  // A printer that cannot be chosen aborts before the copies and sides are changed.
  if (PrinterBox->count() > 0 && !Printer->SelectPrinter(ToKd(PrinterBox->currentText()), true))
    throw EKalendo(u"The printer " + ToKd(PrinterBox->currentText()) + u" cannot be chosen");
  Printer->SetCopies(Copies->value());
  Printer->SetDuplex(TwoSided->isChecked() ? dupVertical : dupSimplex);
  FPreview->Print(Pages->text().trimmed(), Printer);
  return true;
}

void TKDPreviewDialog::UpdatePage(int Index, int Count) {
  // With no pages the range is 0..0, so the box shows 0.
  FPageBox->setRange(Count > 0 ? 1 : 0, Count);
  FPageBox->setValue(Index);
  FPageLabel->setText(tr("of %1").arg(Count));
}

void TKDPreviewDialog::OpenSnapshot(const QString& FileName) { FPreview->OpenSnapshot(FileName); }

void TKDPreviewDialog::RunReport(TZvSNPWriter& Writer) {
  // The earlier worker must be joined first, because assigning to a joinable std::thread
  // terminates the program.
  CancelReport();
  QTemporaryFile Temp(QDir::tempPath() + "/kalendo-preview-XXXXXX.snp");
  // The file must outlive this QTemporaryFile, which is closed at once. The writer is given its
  // name, and the dialog removes it later.
  Temp.setAutoRemove(false);
  if (!Temp.open()) throw EKalendo(u"Cannot create a temporary snapshot file in " + ToKd(QDir::tempPath()));
  FTempFile = Temp.fileName();
  Temp.close();
  Writer.SetStreamMode(smFile);
  Writer.SetFileName(ToKd(FTempFile));
  FCancelled = false;
  FRecording = true;
  FReportError.clear();
  FProgress->setValue(0);
  FProgress->show();
  FCancel->show();
  // Writer is captured by reference, so it must live until ReportFinished or CancelReport joins
  // the thread.
  FWorker = std::thread([this, &Writer] {
    // Runs beside the report: counts its pages and draws the first one.
    TKDRenderQt Live;
    Live.SetDestination(rdPreview);
    const double Dpi = ScreenDpi;
    QImage First;
    QPainter Painter;
    Live.SetOnBeginPage([&](int PageNo, double Width, double Height) -> QPainter* {
      // Runs on the worker thread. A cancel request throws EAbort at the next page, ending the
      // writer's run. Widgets are only touched through the posted calls.
      if (FCancelled) throw EAbort(u"The report was cancelled");
      // Captures by copy, since the call runs later on the dialog's thread.
      QMetaObject::invokeMethod(this, [this, PageNo, Width, Height] {
        FProgress->setValue(PageNo);
        FPreview->SetRecordedPages(PageNo, Width, Height);
      });
      // Only page 1 is drawn, at 96 dpi: 8.5 × 11 inches gives 816 × 1056 pixels. Later pages are
      // only counted.
      if (PageNo != 1) return nullptr;
      First = QImage(static_cast<int>(std::ceil(Width * Dpi)), static_cast<int>(std::ceil(Height * Dpi)),
                     QImage::Format_RGB32);
      First.fill(Qt::white);
      Painter.begin(&First);
      Painter.scale(Dpi / 72.0, Dpi / 72.0);
      return &Painter;
    });
    Live.SetOnEndPage([&](int PageNo) {
      // isActive skips a page 1 whose painter was never begun.
      if (PageNo != 1 || !Painter.isActive()) return;
      Painter.end();
      // The painter has ended, so the copied image is complete when it is posted.
      QMetaObject::invokeMethod(this, [this, First, Dpi] { FPreview->SetFirstPageImage(First, Dpi); });
    });
    QString Error;
    try {
      Writer.SetRenderer(&Live);
      Writer.Execute();
    } catch (const std::exception& E) {
      if (!FCancelled) Error = QString::fromUtf8(E.what());
    }
    // The renderer is a local of this thread, so it is detached from the writer before it is
    // destroyed.
    Writer.SetRenderer(nullptr);
    // Posted last, so it is queued after every page update from this thread.
    QMetaObject::invokeMethod(this, [this, Error] { ReportFinished(Error); });
  });
}

void TKDPreviewDialog::CancelReport() {
  // Returns when no worker runs or it was already joined.
  if (!FWorker.joinable()) return;
  // The flag is read when the writer begins its next page, so the join may wait for the current
  // page to finish.
  FCancelled = true;
  FWorker.join();
  FRecording = false;
  FProgress->hide();
  FCancel->hide();
}

void TKDPreviewDialog::ReportFinished(const QString& Error) {
  // The thread posts this call as its last step, so this join waits at most for it to exit.
  if (FWorker.joinable()) FWorker.join();
  FRecording = false;
  FProgress->hide();
  FCancel->hide();
  FReportError = Error;
  // A cancelled or failed recording leaves a partial file, which is deleted. Clearing the name
  // keeps the destructor from removing it again.
  if (FCancelled || !Error.isEmpty()) {
    QFile::remove(FTempFile);
    FTempFile.clear();
    return;
  }
  try {
    // If the file cannot be read, the recorded page sizes and first page stay shown, and the error
    // goes to ReportError.
    FPreview->OpenSnapshot(FTempFile);
  } catch (const std::exception& E) {
    FReportError = QString::fromUtf8(E.what());
  }
}
