// The preview dialog offscreen, on reports recorded here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "FakeSpooler.h"
#include "KdFiler.h"
#include "KdPreview.h"
#include "KdPrinter.h"

namespace {

// A report of Pages pages, "Page n" on each and "needle" on the last. From
// page SlowFrom on, each page takes a millisecond, so that a report can be
// cancelled while it runs.
void Record(TZvSNPWriter& Writer, int Pages, int SlowFrom = 0) {
  // The whole report is made in the writer's OnPrint handler, which captures Writer by reference,
  // so the writer must outlive the report run. Pages after the first are begun with NewPage, so
  // Pages pages come out; "needle" is printed only on the last page.
  Writer.SetOnPrint([&Writer, Pages, SlowFrom](TObject*) {
    Writer.SetFont(u"Arial", 12);
    for (int Page = 1; Page <= Pages; ++Page) {
      if (Page > 1) Writer.NewPage();
      // Pages below SlowFrom are recorded at full speed. From SlowFrom on, each page sleeps a
      // millisecond, so with 10000 pages and SlowFrom 20 the run lasts nearly ten seconds, long
      // enough to be cancelled while it runs.
      if (SlowFrom > 0 && Page >= SlowFrom) QThread::msleep(1);
      Writer.PrintXY(1.0, 1.0, u"Page " + IntToStr(Page));
      if (Page == Pages) Writer.PrintXY(1.0, 5.0, u"the needle is here");
    }
  });
}

// Records a Pages-page report into report.snp inside Dir and returns its path. The file lives as
// long as Dir does.
QString WriteSnapshot(const QTemporaryDir& Dir, int Pages) {
  const QString Name = Dir.filePath("report.snp");
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smFile);
  // The QString's UTF-16 code units are handed to String directly, with no conversion.
  Writer.SetFileName(String(reinterpret_cast<const char16_t*>(Name.utf16()), Name.size()));
  Record(Writer, Pages);
  Writer.Execute();
  return Name;
}

// Counts pixels whose grey value is below 128. It is used as a rough measure of how much was
// drawn.
int Ink(const QImage& Image) {
  int Count = 0;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X) Count += qGray(Image.pixel(X, Y)) < 128;
  return Count;
}

}  // namespace

TEST(Preview, LeafsZoomsFindsAndSaves) {
  QTemporaryDir Dir;
  TKDPreviewDialog Dialog;
  Dialog.OpenSnapshot(WriteSnapshot(Dir, 3));
  TKDPreviewWidget& View = *Dialog.Preview();
  ASSERT_EQ(View.PageCount(), 3);
  EXPECT_EQ(View.CurrentPage(), 1);
  View.SetZoom(TKDPreviewWidget::zmPercent, 100);
  EXPECT_GT(Ink(View.PageImage(1)), 50);  // text is drawn

  // Page numbers outside the report are held to its first and last page: 99 goes to page 3, and 0
  // goes to page 1.
  View.GoToPage(99);
  EXPECT_EQ(View.CurrentPage(), 3);
  View.GoToPage(0);
  EXPECT_EQ(View.CurrentPage(), 1);

  View.SetZoom(TKDPreviewWidget::zmPercent, 50);
  const QSize Half = View.PageImage(1).size();
  View.SetZoom(TKDPreviewWidget::zmPercent, 200);
  const QSize Double = View.PageImage(1).size();
  // Zooming from 50 % to 200 % should make the page picture four times as wide.
  EXPECT_EQ(Half.width() * 4, Double.width());
  View.SetZoom(TKDPreviewWidget::zmPercent, 1000);
  // The test expects a 1000 % request to give 384 dpi, that is four times 96.
  EXPECT_DOUBLE_EQ(View.Resolution(), 96.0 * 4);

  EXPECT_TRUE(View.FindText("NEEDLE"));
  EXPECT_EQ(View.CurrentPage(), 3);
  EXPECT_FALSE(View.Highlight().isEmpty());
  // The needle is printed at Y = 5 inches, which is 360 points. The highlight top is expected near
  // 348, one 12-point font size higher, give or take 6 points.
  EXPECT_NEAR(View.Highlight().top(), 5.0 * 72 - 12, 6.0);
  EXPECT_FALSE(View.FindText("haystack"));

  const QString Pdf = Dir.filePath("saved.pdf");
  // Only the "%PDF-" header of the saved file is checked below.
  View.SaveAsPdf(Pdf);
  QFile File(Pdf);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  EXPECT_TRUE(File.read(5) == "%PDF-");
}

// A spooler that takes whole documents, as CUPS does.
class TDocumentSpooler final : public TFakeSpooler {
 public:
  using TFakeSpooler::TFakeSpooler;
  // Records only the size of each document. Sizes.size() then tells how many jobs reached the
  // spooler.
  bool SendDocument(HDC, const char*, const std::uint8_t*, std::size_t size) override {
    Sizes.push_back(size);
    return true;
  }
  std::vector<std::size_t> Sizes;
};

TEST(Preview, PrintsTheChosenPagesAndCopiesAsOneJob) {
  QTemporaryDir Dir;
  TKDPreviewDialog Dialog;
  Dialog.OpenSnapshot(WriteSnapshot(Dir, 5));
  TFakePrinter Laser;
  Laser.Name = u"Laser";
  const auto Spooler = std::make_shared<TDocumentSpooler>(std::vector<TFakePrinter>{Laser});
  // Sets the fake spooler and keeps the previous printing services, which are put back after the
  // block.
  const auto Previous = SetPrintingServices(Spooler);
  {
    TKdPrinterDevice Device;
    Dialog.SetOptionsRunner([](QDialog& Options) {
      // Choosing pages "2-3" with 2 copies should give two StartPage calls and a single document,
      // as the checks below expect.
      Options.findChild<QLineEdit*>("pagesEdit")->setText("2-3");
      Options.findChild<QSpinBox*>("copiesBox")->setValue(2);
      return true;
    });
    EXPECT_TRUE(Dialog.PrintWithOptions(&Device));
    EXPECT_EQ(Device.GetCopies(), 2);
    // When the options dialog is refused, PrintWithOptions returns false and adds no document, so
    // Sizes still holds one entry.
    Dialog.SetOptionsRunner([](QDialog&) { return false; });
    EXPECT_FALSE(Dialog.PrintWithOptions(&Device));
  }
  SetPrintingServices(Previous);
  EXPECT_EQ(Spooler->CountCalls(u"StartPage"), 2);
  EXPECT_EQ(Spooler->Sizes.size(), 1u);
}

TEST(Preview, ShowsTheFirstPageWhileRecordingAndCancelLeavesNoFile) {
  TKDPreviewDialog Dialog;
  TZvSNPWriter Writer;
  Record(Writer, 10000, 20);
  Dialog.RunReport(Writer);
  const QString File = Dialog.TemporaryFile();
  // Waits up to 60 seconds for page 1 to appear while the report is still being recorded.
  QTRY_VERIFY_WITH_TIMEOUT(!Dialog.Preview()->PageImage(1).isNull(), 60000);
  EXPECT_GT(Ink(Dialog.Preview()->PageImage(1)), 50);
  EXPECT_TRUE(Dialog.Recording());
  Dialog.CancelReport();
  // Cancelling should remove the temporary snapshot file without reporting an error.
  QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(File), 10000);
  EXPECT_FALSE(Dialog.Recording());
  EXPECT_TRUE(Dialog.ReportError().isEmpty()) << Dialog.ReportError().toStdString();
  EXPECT_LT(Dialog.Preview()->PageCount(), 10000);
}

TEST(Preview, AFinishedReportIsShownWhole) {
  TKDPreviewDialog Dialog;
  TZvSNPWriter Writer;
  Record(Writer, 5);
  Dialog.RunReport(Writer);
  QTRY_VERIFY_WITH_TIMEOUT(!Dialog.Recording(), 60000);
  EXPECT_TRUE(Dialog.ReportError().isEmpty()) << Dialog.ReportError().toStdString();
  EXPECT_EQ(Dialog.Preview()->PageCount(), 5);
}

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
