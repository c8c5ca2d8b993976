#pragma once
// The preview: a widget that shows the pages of a report snapshot as its PDF
// shows them (drawn by TKDRenderQt), and a dialog around it with the page
// navigation, zoom, find, print and save.
//
// Pages are drawn when they come into view and kept in a cache bounded in
// bytes (CacheBytes), so a report of any length previews in bounded memory:
// the widget itself keeps per page only its number and paper size.
//
// A report can be previewed while it is recorded (RunReport): the writer runs
// on a second thread into a temporary snapshot file, its pages are counted
// as they complete, the first page is drawn as soon as it is complete and
// Cancel aborts the report; the file is removed when the preview closes.
#include <QDialog>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#include "KdRenderQt.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TFileStream;
class TKdPrinterDevice;
class TZvSNPWriter;

class TKDPreviewWidget : public QWidget {
  Q_OBJECT

 public:
  enum TZoomMode : std::uint8_t { zmFitPage, zmFitWidth, zmPercent };
  static constexpr std::size_t CacheBytes = 64u << 20;

  explicit TKDPreviewWidget(QWidget* Parent = nullptr);
  ~TKDPreviewWidget() override;

  // Shows the snapshot in FileName; raises the converter's errors for a
  // damaged one (nothing is shown then).
  void OpenSnapshot(const QString& FileName);
  const QString& SnapshotFile() const { return FFileName; }
  int PageCount() const { return static_cast<int>(FPages.size()); }
  // 1-based index into the report's pages; 0 when none is shown.
  int CurrentPage() const { return FCurrent; }
  void GoToPage(int Index);
  void SetZoom(TZoomMode Mode, int Percent = 100);  // Percent 25 ... 400
  // Pixels per inch at which pages are drawn now.
  double Resolution() const;
  void SetContinuous(bool Value);
  // Lays the pages out again for the size of the view around the widget.
  void FitToView() { Relayout(); }
  bool Continuous() const { return FContinuous; }
  // Looks for Text (case-insensitive) from the current page on, wrapping
  // around; goes to the page and marks the text. False when no page has it.
  bool FindText(const QString& Text);
  const QRectF& Highlight() const { return FHighlight; }
  // The PDF of the snapshot, through the engine's PDF renderer.
  void SaveAsPdf(const QString& FileName);
  // Prints Selection ("" for all) through the engine's printing, on Device
  // (null: the process-wide printer device) with its copies and sides.
  void Print(const QString& Selection, TKdPrinterDevice* Device = nullptr);
  // The drawn page Index (1-based) at the current resolution, from the cache.
  QImage PageImage(int Index);

  // Room for the page images (a report still recording).
  void SetRecordedPages(int Count, double PaperWidth, double PaperHeight);
  void SetFirstPageImage(const QImage& Image, double Dpi);

 signals:
  void pageChanged(int Index, int Count);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  struct TPage {
    int PageNo = 0;
    double Width = 8.5, Height = 11.0;  // inches
    std::int64_t Position = 0;          // of the page header in the snapshot
  };
  struct TCached {
    int Index;
    double Dpi;
    QImage Image;
  };
  QSize PageSize(int Index) const;
  void Relayout();
  void RenderPageText(int Index, std::vector<TKDRenderQt::TTextPiece>& Pieces);
  // Replays page Index (1-based) onto Render, reading from its header on:
  // a page of a long report costs no walk from the first page.
  void ReplayPage(int Index, TKDRenderQt& Render);

  QString FFileName;
  std::unique_ptr<TFileStream> FStream;
  std::vector<TPage> FPages;
  int FCurrent = 0;
  TZoomMode FZoomMode = zmFitPage;
  int FPercent = 100;
  bool FContinuous = false;
  QRectF FHighlight;  // points on the current page; empty for none
  int FHighlightPage = 0;
  std::list<TCached> FCache;  // most recent first
  std::size_t FCacheBytes = 0;
};

class TKDPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TKDPreviewDialog(QWidget* Parent = nullptr);
  ~TKDPreviewDialog() override;

  TKDPreviewWidget* Preview() const { return FPreview; }
  void OpenSnapshot(const QString& FileName);
  // Records Writer into a temporary snapshot on a second thread, showing its
  // progress and first page; the writer must outlive the dialog's run.
  void RunReport(TZvSNPWriter& Writer);
  // Asks for the printer, pages, copies and sides on the device (null: the
  // process-wide one) and prints; false when cancelled or nothing can print.
  bool PrintWithOptions(TKdPrinterDevice* Device = nullptr);
  // Replaces how the print options are asked for (tests cannot click them):
  // gets the dialog, returns whether it was accepted.
  void SetOptionsRunner(std::function<bool(QDialog&)> Runner) { FOptionsRunner = std::move(Runner); }

  // Cancels a report being recorded and waits for its thread.
  void CancelReport();
  bool Recording() const { return FRecording; }
  // The snapshot being recorded or shown; empty once a cancelled or failed
  // report's file is removed.
  const QString& TemporaryFile() const { return FTempFile; }
  // The failure of the last report ("" when it succeeded or was cancelled).
  const QString& ReportError() const { return FReportError; }

 private:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void UpdatePage(int Index, int Count);
  void SaveAs();
  void ReportFinished(const QString& Error);

  TKDPreviewWidget* FPreview;
  QScrollArea* FScroll;
  QSpinBox* FPageBox;
  QLabel* FPageLabel;
  QComboBox* FZoomBox;
  QLineEdit* FFindEdit;
  QProgressBar* FProgress;
  QPushButton* FCancel;
  std::thread FWorker;
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FRecording{false};
  QString FTempFile;
  QString FReportError;
  std::function<bool(QDialog&)> FOptionsRunner;
};
