// The canvas with a printer: the process-wide device is made once per
// process, so these tests have an executable of their own whose fake spooler
// is in place before anything makes the device.
#include <gtest/gtest.h>

#include <memory>

#include "FakeSpooler.h"
#include "KdPrinter.h"
#include "RecordingCanvas.h"

namespace {

using kdtest::TRecordingCanvas;

TFakeSpooler& Spooler() {
  static const std::shared_ptr<TFakeSpooler> Installed = [] {
    TFakePrinter Laser;
    Laser.Name = u"Laser";
    auto Fake = std::make_shared<TFakeSpooler>(std::vector<TFakePrinter>{Laser});
    SetPrintingServices(Fake);
    return Fake;
  }();
  return *Installed;
}

TEST(KdBasePrinter, PrintDialogAppliesItsChoiceOnlyWhenAccepted) {
  Spooler();
  ASSERT_NE(GlobalPrinterDevice(), nullptr);
  ASSERT_FALSE(GlobalPrinterDevice()->InvalidPrinter());
  TRecordingCanvas Canvas;
  Canvas.SetFirstPage(3);
  Canvas.SetLastPage(7);
  Canvas.SetCopies(2);

  // Cancelled: the range and the copies stay as they were.
  Spooler().SetDialogScript([](TPrintDlg& Dialog) {
    Dialog.DevMode->Get()->dmCopies = 9;
    return false;
  });
  EXPECT_FALSE(Canvas.ShowPrintDialog());
  EXPECT_EQ(Canvas.GetFirstPage(), 3);
  EXPECT_EQ(Canvas.GetLastPage(), 7);
  EXPECT_EQ(Canvas.GetCopies(), 2);

  // Accepted with page numbers: they and the copies are taken.
  Spooler().SetDialogScript([](TPrintDlg& Dialog) {
    Dialog.Flags |= PD_PAGENUMS;
    Dialog.FromPage = 2;
    Dialog.ToPage = 4;
    Dialog.DevMode->Get()->dmCopies = 5;
    return true;
  });
  EXPECT_TRUE(Canvas.ShowPrintDialog());
  EXPECT_EQ(Canvas.GetFirstPage(), 2);
  EXPECT_EQ(Canvas.GetLastPage(), 4);
  EXPECT_EQ(Canvas.GetCopies(), 5);
}

// A report recorded with a printer measures on the printer's information
// context, which is not printing: its canvas is there while the report runs
// and only then.
TEST(KdBasePrinter, CanvasOfAUsablePrinterIsActiveWhileTheReportRuns) {
  Spooler();
  TRecordingCanvas Canvas;
  EXPECT_THROW(Canvas.GetCanvas(), EKalendo);
  TCanvas* Inside = nullptr;
  int Width = 0;
  kdtest::RunReport(Canvas, [&] {
    Inside = Canvas.GetCanvas();
    Width = Canvas.GetTextExtent(u"Width").cx;
  });
  EXPECT_EQ(Inside, GlobalPrinterDevice()->GetCanvas());
  EXPECT_GT(Width, 0);
  EXPECT_FALSE(GlobalPrinterDevice()->GetPrinting());
  EXPECT_THROW(Canvas.GetCanvas(), EKalendo);
}

}  // namespace
