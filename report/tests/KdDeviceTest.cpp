#include <gtest/gtest.h>

#include "KdDevice.h"

TEST(TKDBaseDevice, PrinterlessDefaults) {
  TKDBaseDevice device;
  EXPECT_EQ(device.GetXDPI(), 96);
  EXPECT_EQ(device.GetYDPI(), 96);
  EXPECT_EQ(device.GetWaste(), TRect{});
  EXPECT_EQ(device.GetCopies(), 1);
  EXPECT_EQ(device.GetMaxCopies(), 1);
  EXPECT_EQ(device.GetOrientation(), poLandScape);
  EXPECT_EQ(device.GetPageWidth(), 816);
  EXPECT_EQ(device.GetPageHeight(), 1056);
  EXPECT_FALSE(device.GetPrinting());
  EXPECT_EQ(device.TextWidth(u"anything"), 0);
  EXPECT_EQ(device.GetBins(), nullptr);
  EXPECT_EQ(device.GetPrinters(), nullptr);
  EXPECT_THROW(device.GetCanvas(), EAbstractError);
}

TEST(TKDRenderDevice, PrintsAt600DpiAndReadsLandscapeUntilOrientationIsSet) {
  TKDRenderDevice device;
  EXPECT_TRUE(device.GetPrinting());
  EXPECT_EQ(device.GetXDPI(), 600);
  EXPECT_EQ(device.GetYDPI(), 600);
  ASSERT_NE(device.GetCanvas(), nullptr);
  EXPECT_EQ(device.GetCanvas()->GetFont()->GetPixelsPerInch(), 600);
  EXPECT_EQ(device.GetPageWidth(), 6600);
  EXPECT_EQ(device.GetPageHeight(), 5100);
  device.SetOrientation(poPortrait);
  EXPECT_EQ(device.GetPageWidth(), 5100);
  EXPECT_EQ(device.GetPageHeight(), 6600);
}

TEST(TKDRenderDevice, SetPaperSizeStoresPortraitPixels) {
  struct Case {
    int Size, Width, Height;
    int ExpectedWidth, ExpectedHeight;
  };
  const Case cases[] = {
      {9, 0, 0, 4961, 7016},        // A4 from the table
      {0, 2100, 2970, 4961, 7016},  // A4 as a custom size in tenths of a millimetre
      {9, 2100, 0, 4961, 7016},     // one zero dimension: the table decides
      {999, 0, 0, 5100, 6600},      // unknown: Letter
      {-1, 0, 0, 0, 0},
      {256, 0, 0, 0, 0},
      {38, 0, 0, 2176, 3900},  // stored 3.626 inches wide
      {39, 0, 0, 8925, 7200},  // stored 12 inches high
  };
  for (const Case& c : cases) {
    TKDRenderDevice device;
    device.SetOrientation(poPortrait);
    EXPECT_TRUE(device.SetPaperSize(c.Size, c.Width, c.Height));
    EXPECT_EQ(device.GetPageWidth(), c.ExpectedWidth) << c.Size << " " << c.Width << "x" << c.Height;
    EXPECT_EQ(device.GetPageHeight(), c.ExpectedHeight) << c.Size << " " << c.Width << "x" << c.Height;
  }
}

TEST(TKDRenderDevice, SelectBinAndPaperAcceptAnyName) {
  TKDRenderDevice device;
  EXPECT_TRUE(device.SelectBin(u"no such bin", true));
  EXPECT_TRUE(device.SelectPaper(u"", false));
}

TEST(TKDRenderDevice, HelloWorldInArialMatchesLiberationSansAdvances) {
  TKDRenderDevice device;
  TFont* font = device.GetCanvas()->GetFont();
  font->SetName(u"Arial");
  font->SetSize(12);  // an em of 100 pixels at 600 dpi
  // Advances of Liberation Sans (metric-compatible with Arial), 2048 units per
  // em: H e l l o space W o r l d.
  const int units = 1479 + 1139 + 455 + 455 + 1139 + 569 + 1933 + 1139 + 682 + 455 + 1139;
  EXPECT_NEAR(device.TextWidth(u"Hello World"), units * 100.0 / 2048.0, 1.0);
  EXPECT_EQ(device.TextWidth(u""), 0);
}

TEST(TKDRenderDevice, ForeignCanvasIsUsedAndOwnBitmapComesBack) {
  TKDRenderDevice device;
  TBitmap foreign(1, 1);
  TCanvas* canvas = foreign.Canvas();
  canvas->GetFont()->SetPixelsPerInch(600);
  canvas->GetFont()->SetName(u"Courier New");
  canvas->GetFont()->SetSize(12);
  device.SetCanvas(canvas);
  EXPECT_EQ(device.GetCanvas(), canvas);
  // Fixed pitch: "iii" is as wide as "WWW", 0.6 em each.
  EXPECT_EQ(device.TextWidth(u"iii"), device.TextWidth(u"WWW"));
  EXPECT_EQ(device.TextWidth(u"iii"), 180);

  device.SetCanvas(nullptr);
  ASSERT_NE(device.GetCanvas(), nullptr);
  EXPECT_NE(device.GetCanvas(), canvas);
  EXPECT_EQ(device.GetCanvas()->GetFont()->GetPixelsPerInch(), 600);
}
