// Codes applied to the canvas font, and measuring coded and tabbed text.
#include <gtest/gtest.h>

#include <functional>

#include "KdBase.h"
#include "KdDevice.h"
#include "KdKDTF.h"
#include "ReadableCodes.h"
#include "RecordingCanvas.h"

namespace {

using kdtest::K;
using kdtest::RunReport;
using kdtest::TRecordingCanvas;

// Width of Text in the canvas font, device dots.
int Dots(TBaseReport& Canvas, const String& Text) {
  // The width is measured in the KD font and the canvas font is selected again afterwards, so
  // callers see the canvas font unchanged.
  Canvas.SelectKDFont();
  const int W = Canvas.GetTextExtent(Text).cx;
  Canvas.SelectCanvasFont();
  return W;
}

TEST(KDTFCanvas, CodesChangeTheBaseFontAndLinks) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    ApplyKDTFToFont(Canvas, K(u"[B1|I1]"));
    EXPECT_TRUE(Canvas.GetBold());
    EXPECT_TRUE(Canvas.GetItalic());
    ApplyKDTFToFont(Canvas, K(u"[NCourier New|Z20|Apage2]"));
    EXPECT_EQ(Canvas.GetFontName(), u"Courier New");
    EXPECT_NEAR(Canvas.GetFontSize(), 20.0, 0.1);  // as realised on the device
    EXPECT_EQ(Canvas.GetHyperLink(), u"page2");
    int Pos = 1;
    String Plain;
    // Reading starts at position 1 and returns only the first plain run, "plain", after applying
    // [R|A]. R resets the name to Arial and bold to off, and an empty A clears the link. The later
    // [B1] is left unapplied, so bold stays off.
    ApplyNextKDTFSegment(Canvas, K(u"[R|A]plain[B1]bold"), Pos, Plain);
    EXPECT_EQ(Plain, u"plain");
    EXPECT_EQ(Canvas.GetFontName(), u"Arial");
    EXPECT_FALSE(Canvas.GetBold());
    EXPECT_EQ(Canvas.GetHyperLink(), u"");
    // A bad number keeps what came before it.
    EXPECT_THROW(ApplyKDTFToFont(Canvas, K(u"[U1|Zbig]")), EConvertError);
    EXPECT_TRUE(Canvas.GetUnderline());
  });
}

TEST(KDTFCanvas, TabbedWidthMovesToMultiplesOfTheFixedTab) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    // The fixed tab width in inches times XDPI must give 300 dots, which is half an inch at 600
    // dpi.
    const int T = RoundHalfEven(Canvas.GetFixedTabWidth() * Canvas.GetXDPI());
    ASSERT_EQ(T, 300);
    Canvas.SelectKDFont();
    const int X = Canvas.GetTextExtent(u"x").cx;
    const int Abc = Canvas.GetTextExtent(u"abc").cx;
    EXPECT_EQ(TabbedTextWidth(Canvas, u"\tx", 0), T + X);
    // A W on a stop, or within the reach before it, moves on to the next.
    const int Reach = RoundHalfEven(KDTFTabReach * Canvas.GetXDPI());
    ASSERT_GT(Reach, 0);
    // A start on the stop at 2T, or up to Reach dots before it, moves on to 3T. One dot earlier
    // than that, at 2T - Reach - 1, the tab stops at 2T.
    EXPECT_EQ(TabbedTextWidth(Canvas, u"\tx", 2 * T), 3 * T + X);
    EXPECT_EQ(TabbedTextWidth(Canvas, u"\tx", 2 * T + 1), 3 * T + X);
    EXPECT_EQ(TabbedTextWidth(Canvas, u"\tx", 2 * T - Reach), 3 * T + X);
    EXPECT_EQ(TabbedTextWidth(Canvas, u"\tx", 2 * T - Reach - 1), 2 * T + X);
    // "abc" ends before T, so the first tab moves to T and the second to 2T.
    EXPECT_EQ(TabbedTextWidth(Canvas, u"abc\t\tx", 0), 2 * T + X);
    EXPECT_EQ(TabbedTextWidth(Canvas, u"abc", 10), 10 + Abc);
    EXPECT_EQ(TabbedTextWidth(Canvas, u"", 10), 10);
    Canvas.SetFixedTabWidth(0);
    // With a zero tab width a tab adds no width, leaving only "abc" plus "x".
    EXPECT_EQ(TabbedTextWidth(Canvas, u"abc\tx", 0), Abc + X);
    Canvas.SelectCanvasFont();
  });
}

TEST(KDTFCanvas, CodedWidthMeasuresEachRunInItsFont) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    const int Plain = Dots(Canvas, u"ab");
    Canvas.SetBold(true);
    const int Bold = Dots(Canvas, u"cd");
    Canvas.SetBold(false);
    EXPECT_EQ(KDTFDeviceWidth(Canvas, K(u"ab[B1]cd[B0]")), Plain + Bold);
    EXPECT_FALSE(Canvas.GetBold());  // the canvas font is back
    // Text with no plain characters measures 1 dot rather than 0, and so does empty text.
    EXPECT_EQ(KDTFDeviceWidth(Canvas, K(u"[B1][R|Z30]")), 1);
    EXPECT_EQ(KDTFDeviceWidth(Canvas, u""), 1);
    // TextWidth returns inches, which is the sum of both runs' dots divided by 600.
    EXPECT_DOUBLE_EQ(Canvas.TextWidth(K(u"ab[B1]cd")), (Plain + Bold) / 600.0);

    // Measuring a link walks through it.
    Canvas.Calls.clear();
    KDTFDeviceWidth(Canvas, TBaseReport::MakeLink(u"here", u"page2"));
    // The link's start and end codes each reach the canvas as one Hyperlink call, so there are
    // two.
    EXPECT_EQ(Canvas.CallsNamed("Hyperlink").size(), 2u);

    const double Size = Canvas.GetFontSize();
    // The exception at Zx leaves the font size as it was before Z40, so the canvas font is
    // restored even on failure.
    EXPECT_THROW(KDTFDeviceWidth(Canvas, K(u"[Z40]a[Zx]b")), EConvertError);
    EXPECT_DOUBLE_EQ(Canvas.GetFontSize(), Size);
  });
}

TEST(KDTFCanvas, LineHeightIsTheTallestFont) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetUnits(unPoint);
    const double Height = Canvas.GetFontHeight();
    // With units in points, the line height is that of the tallest run, 24, not of the 8 point run
    // or the base font.
    EXPECT_NEAR(KDTFLineHeight(Canvas, K(u"a[Z24]b[Z8]c")), 24.0, 0.1);
    // Heights come back as realised on the device, hence the tolerance.
    EXPECT_NEAR(KDTFLineHeight(Canvas, u""), Height, 0.1);
    EXPECT_NEAR(Canvas.GetFontHeight(), Height, 0.1);
  });
}

TEST(KDTFCanvas, TextWidthInUserUnitsFollowsScale) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    const double W = Canvas.TextWidth(u"Hello");
    Canvas.SelectKDFont();
    EXPECT_DOUBLE_EQ(W, Canvas.GetLocalDevice()->TextWidth(u"Hello") / 600.0);
    Canvas.SelectCanvasFont();
    // Empty text measures one dot, which is 1/600 inch.
    EXPECT_DOUBLE_EQ(Canvas.TextWidth(u""), 1 / 600.0);
    Canvas.SetScaleX(200);
    // A horizontal scale of 200 doubles user-unit widths, and switching to millimetres multiplies
    // inches by 25.4.
    EXPECT_DOUBLE_EQ(Canvas.TextWidth(u"Hello"), 2 * W);
    Canvas.SetScaleX(100);
    Canvas.SetUnits(unMM);
    EXPECT_DOUBLE_EQ(Canvas.TextWidth(u"Hello"), 25.4 * W);
  });
}

}  // namespace
