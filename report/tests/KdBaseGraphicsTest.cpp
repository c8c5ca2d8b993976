// Graphics state of the report canvas: pens, brushes, graphic sizes,
// hyperlinks and the line buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KdBase.h"
#include "RecordingCanvas.h"

namespace {

using kdtest::RunReport;
using kdtest::TRecordingCanvas;

// The drawing calls logged, one per line, without the lifecycle steps.
std::string Drawn(const TRecordingCanvas& Canvas) {
  std::string Result;
  for (const kdtest::TRecordedCall& Call : Canvas.Calls) {
    // Only the four lifecycle names are dropped, so the expected strings list just the drawing
    // calls. Any other name, such as an entry a test pushes itself, still shows up.
    if (Call.Name == "Start" || Call.Name == "BeginPage" || Call.Name == "EndPage" || Call.Name == "Finish") continue;
    Result += TRecordingCanvas::FormatCall(Call);
  }
  return Result;
}

TEST(KdBasePens, WidthForms) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    ASSERT_EQ(Canvas.GetXDPI(), 600);
    // All rows assume the 600 dpi device. A negative width down to -10000 is hundredths of an
    // inch: -1 gives 0.01 × 600 = 6. Below -10000, the amount past 10000 is read as
    // ten-thousandths: -20000 leaves 10000, which is 1 inch or 600 pixels. -10030 leaves 30, so
    // 0.003 × 600 = 1.8, which rounds to 2. -10001 gives 0.06, which rounds to 0 and is then
    // raised to 1.
    struct {
      int Width;
      int Pixels;
    } const Cases[] = {
        {3, 3},                        // pixels
        {0, 0},                        // zero stays zero
        {-1, 6},                       // hundredths of an inch
        {-10000, 60000}, {-10001, 1},  // 0.0001 inch rounds to 0 and becomes 1 pixel
        {-20000, 600},                 // ten-thousandths beyond -10000
        {-10030, 2},
    };
    for (const auto& Case : Cases) EXPECT_EQ(Canvas.PenWidthPixels(Case.Width), Case.Pixels) << Case.Width;

    // SetPen stores the converted pixel width in the live pen, so -1 shows up as 6.
    Canvas.SetPen(clRed, psDash, -1, pmXor);
    const TLogPen& Pen = Canvas.GetCanvas()->GetPen()->GetLogPen();
    EXPECT_EQ(Pen.Color, clRed);
    EXPECT_EQ(Pen.Style, psDash);
    EXPECT_EQ(Pen.Mode, pmXor);
    EXPECT_EQ(Pen.Width, 6);
    Canvas.SetPen(clBlack, psSolid, -20000, pmCopy);
    EXPECT_EQ(Canvas.GetCanvas()->GetPen()->GetWidth(), 600);

    // The X scale applies to pen widths: at 50 percent, 6 pixels become 3.
    Canvas.SetScaleX(50.0);
    EXPECT_EQ(Canvas.PenWidthPixels(-1), 3);

    // CreatePen reads -20000 as hundredths, not as the ten-thousandths form: 200 inches × 600 ×
    // 0.5 = 60000.
    const std::unique_ptr<TPen> Created = Canvas.CreatePen(clBlue, psDot, -20000, pmCopy);
    EXPECT_EQ(Created->GetWidth(), 60000);  // always hundredths, here at half scale
    EXPECT_EQ(Created->GetColor(), clBlue);
    EXPECT_EQ(Created->GetStyle(), psDot);
  });
  Canvas.SetScaleX(100.0);
  // The call comes after RunReport has returned and the scale is back to 100, so 200 × 600 =
  // 120000.
  EXPECT_EQ(Canvas.CreatePen(clBlue, psDot, -20000, pmCopy)->GetWidth(), 120000);
}

TEST(KdBaseBrushes, PatternStaysUntilReplaced) {
  TRecordingCanvas Canvas;
  TBitmap Pattern(8, 8);
  RunReport(Canvas, [&] {
    // A null bitmap in the second call leaves the pattern set by the first one in place, while
    // colour and style still change.
    Canvas.SetBrush(clRed, bsSolid, &Pattern);
    Canvas.SetBrush(clBlue, bsCross, nullptr);
    const TBrush* Brush = Canvas.GetCanvas()->GetBrush();
    EXPECT_EQ(Brush->GetColor(), clBlue);
    EXPECT_EQ(Brush->GetStyle(), bsCross);
    EXPECT_EQ(Brush->GetBitmap(), &Pattern);
  });
  // CreateBrush is static and starts from nothing, so a null bitmap stays null.
  const std::unique_ptr<TBrush> Created = TBaseReport::CreateBrush(clGreen, bsHorizontal, nullptr);
  EXPECT_EQ(Created->GetColor(), clGreen);
  EXPECT_EQ(Created->GetBitmap(), nullptr);
}

TEST(KdBaseGraphicSize, OtherSideAtTheGraphicsAspectRatio) {
  TBitmap Bitmap(200, 100);
  // The missing side keeps the bitmap's 200:100 ratio: width 2 gives height 1, and height 3 gives
  // width 6.
  EXPECT_DOUBLE_EQ(TBaseReport::CalcGraphicHeight(2.0, &Bitmap), 1.0);
  EXPECT_DOUBLE_EQ(TBaseReport::CalcGraphicWidth(3.0, &Bitmap), 6.0);
  TBitmap Empty;
  // A default-constructed bitmap makes the calculation throw rather than return a value.
  EXPECT_THROW(TBaseReport::CalcGraphicHeight(2.0, &Empty), EInvalidGraphicOperation);
}

TEST(KdBaseLinks, MakeLinkAndLinkNotifications) {
  EXPECT_EQ(TBaseReport::MakeLink(u"here", u"page2"),
            u"\x01"
            u"Apage2\x04here\x01"
            u"A\x04");
  // Links work outside a run. StartLink logs a Hyperlink entry with the target, and EndLink logs
  // one with no target and clears GetHyperLink.
  TRecordingCanvas Canvas;
  Canvas.StartLink(u"https://example.org/");
  EXPECT_EQ(Canvas.GetHyperLink(), u"https://example.org/");
  Canvas.EndLink();
  EXPECT_EQ(Canvas.GetHyperLink(), u"");
  EXPECT_EQ(Canvas.Log(), "Hyperlink():https://example.org/\nHyperlink()\n");
}

TEST(KdBaseLineBuffer, MergesCollinearSegmentsOfOnePen) {
  struct {
    const char* Name;
    std::function<void(TRecordingCanvas&)> Draw;
    const char* Expected;  // what reaches the canvas, flush included
  } const Cases[] = {
      {"overlapping horizontals merge",
       [](TRecordingCanvas& C) {
         C.MoveTo(1, 1);
         C.LineTo(3, 1);
         C.MoveTo(2, 1);
         C.LineTo(4, 1);
       },
       "MoveTo(1,1)\nLineTo(4,1)\n"},
      {"different colours stay apart",
       [](TRecordingCanvas& C) {
         C.MoveTo(1, 1);
         C.LineTo(3, 1);
         // Changing the pen puts the second segment in its own entry, so both are flushed in the
         // order they were added.
         C.SetPen(clRed, psSolid, 1, pmCopy);
         C.MoveTo(2, 1);
         C.LineTo(4, 1);
       },
       "MoveTo(1,1)\nLineTo(3,1)\nMoveTo(2,1)\nLineTo(4,1)\n"},
      {"a slanted line is drawn at once",
       [](TRecordingCanvas& C) {
         // A line that is neither horizontal nor vertical skips the buffer, so it reaches the log
         // before the rectangle.
         C.MoveTo(1, 1);
         C.LineTo(2, 2);
         C.Rectangle(5, 5, 6, 6);
       },
       "MoveTo(1,1)\nLineTo(2,2)\nRectangle(5,5,6,6)\n"},
      {"a segment inside another adds nothing",
       [](TRecordingCanvas& C) {
         C.MoveTo(1, 1);
         C.LineTo(5, 1);
         // The segment runs right to left; it is compared by span, and 2..4 lies within 1..5.
         C.MoveTo(4, 1);
         C.LineTo(2, 1);
       },
       "MoveTo(1,1)\nLineTo(5,1)\n"},
      {"a covering segment replaces the covered one",
       [](TRecordingCanvas& C) {
         // The later span 1..4 contains 2..3, so only 1..4 is drawn.
         C.MoveTo(2, 1);
         C.LineTo(3, 1);
         C.MoveTo(1, 1);
         C.LineTo(4, 1);
       },
       "MoveTo(1,1)\nLineTo(4,1)\n"},
      {"touching ends within the tolerance join",
       [](TRecordingCanvas& C) {
         C.MoveTo(1, 1);
         C.LineTo(2, 1);
         // The offsets of 0.00005 are inside the tolerance, so these count as one line. The result
         // spans 1..3 at the later y value.
         C.MoveTo(2.00005, 1.00005);
         C.LineTo(3, 1.00005);
       },
       "MoveTo(1,1.00005)\nLineTo(3,1.00005)\n"},
      {"verticals first, then horizontals",
       [](TRecordingCanvas& C) {
         C.MoveTo(1, 1);
         C.LineTo(3, 1);
         // LineTo continues from the last point, so 3,1→3,2 and 3,2→3,4 merge into one vertical.
         // The flush draws verticals before horizontals.
         C.LineTo(3, 2);
         C.LineTo(3, 4);
       },
       "MoveTo(3,1)\nLineTo(3,4)\nMoveTo(1,1)\nLineTo(3,1)\n"},
      {"the origin is added and taken off again",
       [](TRecordingCanvas& C) {
         // Under origin 1, the span 0..1 is kept as absolute 1..2; under origin 2, the span -1..1
         // becomes 1..3. The merged 1..3 is flushed relative to origin 2, which gives -1..1.
         C.SetOriginX(1);
         C.MoveTo(0, 1);
         C.LineTo(1, 1);
         C.SetOriginX(2);
         C.MoveTo(-1, 1);
         C.LineTo(1, 1);
       },
       "MoveTo(-1,1)\nLineTo(1,1)\n"},
      {"NoBufferLine draws directly",
       [](TRecordingCanvas& C) {
         // The line is drawn straight away. Buffering is turned back on before the page ends, and
         // the flush then has nothing to add.
         C.SetNoBufferLine(true);
         C.MoveTo(1, 1);
         C.LineTo(3, 1);
         C.SetNoBufferLine(false);
       },
       "MoveTo(1,1)\nLineTo(3,1)\n"},
  };
  for (const auto& Case : Cases) {
    // A fresh canvas for each row keeps earlier rows' buffers and logs out of it.
    TRecordingCanvas Canvas;
    RunReport(Canvas, [&] { Case.Draw(Canvas); });
    EXPECT_EQ(Drawn(Canvas), Case.Expected) << Case.Name;
  }
}

TEST(KdBaseLineBuffer, FlushUsesEachLinesPenAndRestoresTheCanvasPen) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetPen(clRed, psDash, 4, pmCopy);
    Canvas.MoveTo(1, 1);
    Canvas.LineTo(1, 2);
    Canvas.SetPen(clBlue, psSolid, 2, pmXor);
    Canvas.MoveTo(1, 3);
    Canvas.LineTo(2, 3);
    // The vertical and the horizontal sit in separate lists until the page ends.
    EXPECT_EQ(Canvas.GetVLineList().size(), 1u);
    EXPECT_EQ(Canvas.GetHLineList().size(), 1u);
    // NewPage flushes and empties both lists.
    Canvas.NewPage();
    EXPECT_TRUE(Canvas.GetVLineList().empty());
    EXPECT_TRUE(Canvas.GetHLineList().empty());
    // After the flush the canvas pen is the last one the report set, not the pen of the last line
    // drawn.
    const TLogPen& Pen = Canvas.GetCanvas()->GetPen()->GetLogPen();
    EXPECT_EQ(Pen.Color, clBlue);
    EXPECT_EQ(Pen.Mode, pmXor);
    EXPECT_EQ(Pen.Width, 2);
    EXPECT_FALSE(Canvas.GetNoBufferLine());
  });
  const auto Lines = Canvas.CallsNamed("LineTo");
  ASSERT_EQ(Lines.size(), 2u);
  // The red vertical comes out first because verticals are flushed first, and it is drawn while
  // still on page 1. TLogPen fields are style, mode, width, colour.
  EXPECT_EQ(Lines[0].Pen, (TLogPen{psDash, pmCopy, 4, clRed}));
  EXPECT_EQ(Lines[0].Page, 1);
  EXPECT_EQ(Lines[1].Pen, (TLogPen{psSolid, pmXor, 2, clBlue}));
}

TEST(KdBaseLineBuffer, NothingIsBufferedOnAnInvalidPage) {
  TRecordingCanvas Canvas;
  Canvas.SetFirstPage(2);
  RunReport(Canvas, [&] {
    // With FirstPage 2, page 1 is invalid and its lines never enter the buffer; only the page 2
    // line is drawn.
    Canvas.MoveTo(1, 1);
    Canvas.LineTo(3, 1);
    EXPECT_TRUE(Canvas.GetHLineList().empty());
    Canvas.NewPage();
    Canvas.MoveTo(1, 2);
    Canvas.LineTo(3, 2);
  });
  EXPECT_EQ(Drawn(Canvas), "MoveTo(1,2)\nLineTo(3,2)\n");
}

}  // namespace
