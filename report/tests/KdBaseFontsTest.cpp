// Fonts, line metrics, lines and columns of the report canvas.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "KdBase.h"
#include "RecordingCanvas.h"

namespace {

using kdtest::RunReport;
using kdtest::TRecordingCanvas;

// A size of 0 leaves the current font as it is; a valid SetFont then drops bold, colour, rotation,
// width and superscript back to plain.
TEST(KdBaseFonts, SetFontSelectsAPlainFont) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    const TSaveFont Before = Canvas.GetBaseFont();
    Canvas.SetFont(u"Courier New", 0);
    EXPECT_EQ(Canvas.GetFontName(), Before.Name);
    EXPECT_EQ(Canvas.GetFontSize(), Before.Size);

    Canvas.SetBold(true);
    Canvas.SetFontColor(clRed);
    Canvas.SetFontRotation(45);
    Canvas.SetFontWidth(0.1);
    Canvas.SetSuperscript(true);
    Canvas.SetFont(u"Courier New", 12);
    const TSaveFont& Font = Canvas.GetBaseFont();
    EXPECT_EQ(Font.Name, u"Courier New");
    // 12 points is 1/6 inch, which is 100 pixels at 600 dpi.
    EXPECT_DOUBLE_EQ(Font.Size, 12.0);  // 100 pixels at 600 dpi
    EXPECT_DOUBLE_EQ(Font.Height, 1.0 / 6.0);
    EXPECT_FALSE(Font.Bold);
    EXPECT_EQ(Font.Color, clBlack);
    EXPECT_EQ(Font.Rotation, 0);
    EXPECT_EQ(Font.Width, 0.0);
    EXPECT_FALSE(Font.Superscript);
  });
}

// The report starts with Arial at about 10 points; changes made through the canvas font setters
// must show in the base font and in the device canvas font.
TEST(KdBaseFonts, CanvasFontChangesReachBaseFont) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    // The report font survives hooking the device's canvas font.
    EXPECT_EQ(Canvas.GetFontName(), u"Arial");
    EXPECT_NEAR(Canvas.GetFontSize(), 10.0, 0.1);
    Canvas.SetItalic(true);
    Canvas.SetFontName(u"Times New Roman");
    Canvas.SetFontColor(clBlue);
    Canvas.SetFontSize(18);
    const TSaveFont& Font = Canvas.GetBaseFont();
    EXPECT_TRUE(Font.Italic);
    EXPECT_FALSE(Font.Bold);
    EXPECT_EQ(Font.Name, u"Times New Roman");
    EXPECT_EQ(Font.Color, clBlue);
    EXPECT_DOUBLE_EQ(Font.Size, 18.0);
    EXPECT_EQ(Canvas.GetCanvas()->GetFont()->GetName(), u"Times New Roman");
    // In point units the font height is the point size, and setting the height sets the size.
    Canvas.SetUnits(unPoint);
    EXPECT_DOUBLE_EQ(Canvas.GetFontHeight(), 18.0);
    Canvas.SetFontHeight(9.0);
    EXPECT_DOUBLE_EQ(Canvas.GetFontSize(), 9.0);
  });
}

// These attributes are set without RunReport, so they work before a report runs.
TEST(KdBaseFonts, BaseFontOnlyAttributes) {
  TRecordingCanvas Canvas;
  struct {
    int Written;
    int Stored;
  } const Rotations[] = {{450, 90}, {-30, -30}, {-725, -5}, {360, 0}};
  for (const auto& Case : Rotations) {
    Canvas.SetFontRotation(Case.Written);
    EXPECT_EQ(Canvas.GetFontRotation(), Case.Stored) << Case.Written;
  }
  // Subscript and superscript exclude each other; the last one set wins.
  Canvas.SetSubscript(true);
  Canvas.SetSuperscript(true);
  EXPECT_TRUE(Canvas.GetSuperscript());
  EXPECT_FALSE(Canvas.GetSubscript());
  // A width of 0.1 set under millimetre units reads back as 0.1/25.4, about 0.0039.
  Canvas.SetUnits(unMM);
  Canvas.SetFontWidth(0.1);
  EXPECT_DOUBLE_EQ(Canvas.GetFontWidth(), 0.1 / 25.4);
}

TEST(KdBaseFonts, ScriptFontsAreRealisedSmaller) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetFont(u"Arial", 12);
    Canvas.ResetLineHeight();
    const double Ascent = Canvas.GetAscentHeight();
    const double Descent = Canvas.GetDescentHeight();
    Canvas.SetSubscript(true);
    Canvas.SetSuperscript(true);
    const HFONT Handle = Canvas.GetFontHandle();
    ASSERT_TRUE(Handle);
    // 100 pixels / 1.667 is about 60; the negative LOGFONT height asks for character height rather
    // than cell height.
    EXPECT_EQ(Handle->LogFont().Height, -60);  // 100 pixels / 1.667
    Canvas.ResetLineHeight();
    // Half of the metrics of a font 1/1.667 of the size.
    EXPECT_NEAR(Canvas.GetAscentHeight(), Ascent / 1.667 / 2.0, 0.002);
    EXPECT_NEAR(Canvas.GetDescentHeight(), Descent / 1.667 / 2.0, 0.002);
  });
}

// Switching between regular and bold 20 times adds just one cache entry, because each realised
// font is found again by its attributes.
TEST(KdBaseFonts, AlternatingFontsShareTwoCacheEntries) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetFont(u"Arial", 10);
    const HFONT Regular = Canvas.GetFontHandle();
    const int Before = Canvas.FontCacheCount();
    Canvas.SetBold(true);
    const HFONT Bold = Canvas.GetFontHandle();
    EXPECT_NE(Regular, Bold);
    for (int I = 0; I < 20; ++I) {
      Canvas.SetBold(I % 2 == 0);
      Canvas.ResetLineHeight();
      EXPECT_EQ(Canvas.GetFontHandle(), I % 2 == 0 ? Bold : Regular);
    }
    EXPECT_EQ(Canvas.FontCacheCount(), Before + 1);
    Canvas.SetFontColor(clRed);  // colour is not part of a realised font
    EXPECT_EQ(Canvas.GetFontHandle(), Regular);
    EXPECT_EQ(Canvas.FontCacheCount(), Before + 1);
  });
  // Finish releases every cached font and clears the base font's handle.
  EXPECT_EQ(Canvas.FontCacheCount(), 0);  // freed at Finish
  EXPECT_FALSE(Canvas.GetBaseFont().Handle);
}

// PopFont on an empty stack and SaveFont to slot 11 both fail; slot 2 is accepted.
TEST(KdBaseFonts, FontStackAndSlots) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetFont(u"Arial", 10);
    EXPECT_FALSE(Canvas.PopFont());
    EXPECT_TRUE(Canvas.PushFont());
    EXPECT_TRUE(Canvas.SaveFont(2));
    EXPECT_FALSE(Canvas.SaveFont(11));
    Canvas.SetFont(u"Courier New", 20);
    Canvas.SetUnderline(true);
    Canvas.SetFontRotation(90);
    EXPECT_TRUE(Canvas.PopFont());
    EXPECT_EQ(Canvas.GetFontName(), u"Arial");
    // 10 points is 83.33 pixels, realised as 83, which reads back as 9.96 points, hence the 0.05
    // tolerance.
    EXPECT_NEAR(Canvas.GetFontSize(), 10.0, 0.05);  // 83 pixels at 600 dpi
    EXPECT_FALSE(Canvas.GetUnderline());
    EXPECT_EQ(Canvas.GetFontRotation(), 0);
    EXPECT_FALSE(Canvas.PopFont());

    Canvas.SetFont(u"Courier New", 20);
    EXPECT_TRUE(Canvas.RestoreFont(2));
    EXPECT_EQ(Canvas.GetFontName(), u"Arial");
    // RestoreFont(0) fails while RestoreFont(7) succeeds, so slot numbers are checked on restore
    // as on save.
    EXPECT_TRUE(Canvas.RestoreFont(7));  // slots start with the initial font, exactly
    EXPECT_EQ(Canvas.GetFontSize(), 10.0);
    EXPECT_EQ(Canvas.GetBaseFont().Height, 10.0 / 72.0);
    EXPECT_FALSE(Canvas.RestoreFont(0));

    // A saved font comes back at its own size under any vertical scale.
    Canvas.SetScaleY(50.0);
    Canvas.SetFont(u"Arial", 12);
    const double Height = Canvas.GetBaseFont().Height;
    EXPECT_DOUBLE_EQ(Height, 1.0 / 12.0);
    EXPECT_TRUE(Canvas.PushFont());
    Canvas.SetFont(u"Arial", 20);
    EXPECT_TRUE(Canvas.PopFont());
    EXPECT_DOUBLE_EQ(Canvas.GetBaseFont().Height, Height);
  });
}

// AssignFont takes the name, size and style of a platform font and clears subscript.
TEST(KdBaseFonts, AssignFontTakesAPlatformFont) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetSubscript(true);
    const std::unique_ptr<TFont> Font = TBaseReport::CreateFont(u"Courier New", 24);
    Font->SetStyle({fsBold, fsStrikeOut});
    Canvas.AssignFont(Font.get());
    EXPECT_EQ(Canvas.GetFontName(), u"Courier New");
    EXPECT_DOUBLE_EQ(Canvas.GetFontSize(), 24.0);
    EXPECT_TRUE(Canvas.GetBold());
    EXPECT_TRUE(Canvas.GetStrikeout());
    EXPECT_FALSE(Canvas.GetItalic());
    EXPECT_FALSE(Canvas.GetSubscript());
  });
}

// An explicit character set is kept as given for Arial.
TEST(KdBaseFonts, CharsetResolution) {
  EXPECT_EQ(TBaseReport::ResolveCharset(SYMBOL_CHARSET, u"Arial"), SYMBOL_CHARSET);
  EXPECT_EQ(TBaseReport::ResolveCharset(RUSSIAN_CHARSET, u"Arial"), RUSSIAN_CHARSET);
  EXPECT_EQ(TBaseReport::DefaultCharset(), DEFAULT_CHARSET);  // Windows-1252
}

// 12-point Arial gives a line height of 0.2 inch, 1.2 times its 1/6-inch font height; at 8 lines
// per inch it is 0.125, and a count of 0 is ignored.
TEST(KdBaseLines, LineHeightByMethod) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetFont(u"Arial", 12);
    Canvas.ResetLineHeight();
    EXPECT_NEAR(Canvas.GetLineHeight(), 0.2, 1e-12);
    Canvas.SetLineHeightMethod(lhmLinesPerInch);
    Canvas.SetLinesPerInch(8);
    EXPECT_DOUBLE_EQ(Canvas.GetLineHeight(), 0.125);
    Canvas.SetLinesPerInch(0);
    EXPECT_EQ(Canvas.GetLinesPerInch(), 8);

    // Setting the height by hand switches the method to lhmUser, after which a larger font no
    // longer changes it.
    Canvas.SetLineHeight(0.3);
    EXPECT_EQ(Canvas.GetLineHeightMethod(), lhmUser);
    Canvas.SetFont(u"Arial", 30);
    Canvas.ResetLineHeight();
    EXPECT_DOUBLE_EQ(Canvas.GetLineHeight(), 0.3);
  });
}

TEST(KdBaseLines, LinePropertiesAroundTheBaseline) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetFont(u"Arial", 12);
    Canvas.SetLineTop(2.0);
    const double Ascent = Canvas.GetAscentHeight();
    const double Descent = Canvas.GetDescentHeight();
    EXPECT_NEAR(Canvas.GetLineTop(), 2.0, 1e-12);
    EXPECT_NEAR(Canvas.GetYPos(), 2.0 + 0.2 - Descent, 1e-12);
    EXPECT_NEAR(Canvas.GetLineBottom(), 2.2, 1e-12);
    EXPECT_NEAR(Canvas.GetLineMiddle(), 2.1, 1e-12);
    EXPECT_NEAR(Canvas.GetFontTop(), Canvas.GetYPos() - Ascent, 1e-12);
    Canvas.SetFontTop(3.0);
    EXPECT_NEAR(Canvas.GetYPos(), 3.0 + Ascent, 1e-12);
    Canvas.SetFontBaseline(4.0);
    EXPECT_NEAR(Canvas.GetFontBaseline(), 4.0, 1e-12);
    Canvas.SetLineMiddle(5.0);
    EXPECT_NEAR(Canvas.GetLineMiddle(), 5.0, 1e-12);

    // AdjustLine keeps the line top while the metrics change.
    Canvas.SetLineTop(2.0);
    // A 24-point font doubles the line height to 0.4 inch while AdjustLine keeps the top at 2.0.
    Canvas.SetFont(u"Arial", 24);
    Canvas.AdjustLine();
    EXPECT_NEAR(Canvas.GetLineTop(), 2.0, 1e-12);
    EXPECT_NEAR(Canvas.GetLineHeight(), 0.4, 1e-12);
  });
}

TEST(KdBaseLines, LinesLeftCountsTheCurrentLine) {
  TRecordingCanvas Canvas;
  Canvas.SetMarginTop(1.0);
  Canvas.SetMarginBottom(1.0);
  RunReport(Canvas, [&] {
    Canvas.SetLineHeightMethod(lhmLinesPerInch);
    Canvas.SetLinesPerInch(4);
    Canvas.SetFontBottom(10.0);
    EXPECT_EQ(Canvas.LinesLeft(), 1);
    Canvas.SetFontBottom(10.001);
    EXPECT_EQ(Canvas.LinesLeft(), 0);
    EXPECT_EQ(Canvas.ColumnLinesLeft(), 0);
    // From a bottom of 8.9 the current line and those ending at 9.15, 9.4, 9.65 and 9.9 fit: 5
    // lines.
    Canvas.SetFontBottom(8.9);
    EXPECT_EQ(Canvas.LinesLeft(), 5);
    Canvas.SetColumns(3, 0.25);
    Canvas.SetFontBottom(8.9);
    // Each further column holds 9 inches / 0.25 = 36 lines.
    EXPECT_EQ(Canvas.ColumnLinesLeft(), 5 + 2 * 36);  // two more columns of 9 inches
    // A line height of 0 would divide by zero, so the count is INT_MAX instead.
    Canvas.SetLineHeight(0.0);                        // no line fills the section: counts saturate
    EXPECT_EQ(Canvas.ColumnLinesLeft(), std::numeric_limits<int>::max());
  });
}

TEST(KdBaseLines, LineNumAndLineFeeds) {
  TRecordingCanvas Canvas;
  Canvas.SetMarginTop(1.0);
  Canvas.SetMarginLeft(0.5);
  RunReport(Canvas, [&] {
    Canvas.SetLineHeightMethod(lhmLinesPerInch);
    Canvas.SetLinesPerInch(4);
    const double Descent = Canvas.GetDescentHeight();
    Canvas.SetLineNum(3);
    EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 1.75 - Descent);
    Canvas.SetXPos(4.0);
    // NewLine moves to the next line and returns X to the left margin, 0.5.
    Canvas.NewLine();
    EXPECT_EQ(Canvas.GetLineNum(), 4);
    EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 0.5);
    EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 2.0 - Descent);

    Canvas.SetTopOfPage();  // the current line's bottom becomes the section top
    EXPECT_DOUBLE_EQ(Canvas.GetSectionTop(), 2.0);
    EXPECT_EQ(Canvas.GetLineNum(), 0);
    // Lf moves the line down one height: 2.0 + 0.25.
    Canvas.Lf();
    EXPECT_DOUBLE_EQ(Canvas.GetLineBottom(), 2.25);
  });
}

// The width the margins leave is 7.5 inches; columns of 2.0 with a 0.5 gap fit (7.5 + 0.5) / 2.5 =
// 3 times.
TEST(KdBaseColumns, ColumnWidthsAndCounts) {
  TRecordingCanvas Canvas;
  Canvas.SetMarginLeft(0.5);
  Canvas.SetMarginRight(0.5);  // a 7.5-inch section
  int NewColumns = 0;
  Canvas.SetOnNewColumn(TNotifyEvent([&](TObject*) { ++NewColumns; }));
  RunReport(Canvas, [&] {
    Canvas.SetColumnWidth(2.0, 0.5);
    EXPECT_EQ(Canvas.GetColumns(), 3);
    EXPECT_DOUBLE_EQ(Canvas.GetColumnWidth(), 2.0);
    // Column 2 starts one 2.5-inch pitch after the 0.5 margin.
    Canvas.SetColumnNum(2);
    EXPECT_DOUBLE_EQ(Canvas.GetColumnStart(), 3.0);  // 2.5-inch pitch
    EXPECT_DOUBLE_EQ(Canvas.GetColumnEnd(), 5.0);
    EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 3.0);

    // A column wider than the section leaves 0 columns, while width 0 means a single column.
    Canvas.SetColumnWidth(8.0, 0.0);
    EXPECT_EQ(Canvas.GetColumns(), 0);
    Canvas.SetColumnWidth(0.0, 0.0);
    EXPECT_EQ(Canvas.GetColumns(), 1);

    // Three columns with two gaps of 0.75 share (7.5 - 1.5) / 3 = 2.0 inches each.
    Canvas.SetColumns(3, 0.75);
    EXPECT_DOUBLE_EQ(Canvas.GetColumnWidth(), 2.0);
    Canvas.SetColumns(0, 0.0);
    EXPECT_EQ(Canvas.GetColumns(), 1);
    Canvas.ClearColumns();
    EXPECT_DOUBLE_EQ(Canvas.GetColumnWidth(), 7.5);
  });
  EXPECT_EQ(NewColumns, 5);
}

TEST(KdBaseColumns, SoftLineFlowsThroughColumnsToTheSectionEnd) {
  TRecordingCanvas Canvas;
  Canvas.SetMarginTop(1.0);
  // The section runs from 1.0 to 3.0 inches: 8 lines of 0.25 inch.
  Canvas.SetMarginBottom(8.0);  // a 2-inch section: 8 lines of 0.25 inch
  std::vector<std::string> Events;
  Canvas.SetOnNewColumn(TNotifyEvent([&](TObject*) { Events.push_back("column"); }));
  Canvas.SetOnEndOfSection(TNotifyEvent([&](TObject*) { Events.push_back("end"); }));
  RunReport(Canvas, [&] {
    Canvas.SetLineHeightMethod(lhmLinesPerInch);
    Canvas.SetLinesPerInch(4);
    Canvas.SetColumns(2, 0.5);
    Events.clear();
    Canvas.SetLineNum(8);
    EXPECT_EQ(Canvas.LinesLeft(), 1);
    Canvas.SoftLine();
    EXPECT_EQ(Canvas.GetColumnNum(), 2);
    EXPECT_EQ(Canvas.GetLineNum(), 1);
    EXPECT_NEAR(Canvas.GetLineBottom(), 1.25, 1e-12);
    EXPECT_EQ(Events, (std::vector<std::string>{"column"}));

    Canvas.SetLineNum(7);
    Canvas.SoftLine();
    EXPECT_EQ(Events, (std::vector<std::string>{"column", "end"}));  // line 8 touches the bottom
    Canvas.SoftLine();
    EXPECT_EQ(Canvas.GetColumnNum(), 2);
    EXPECT_GT(Canvas.GetLineBottom(), Canvas.GetSectionBottom());
    EXPECT_EQ(Events, (std::vector<std::string>{"column", "end", "end"}));
  });
}

// After the last column, NewColumn starts a new page and goes back to column 1.
TEST(KdBaseColumns, NewColumnStartsAPageAfterTheLastColumn) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetColumns(2, 0.0);
    Canvas.NewColumn();
    EXPECT_EQ(Canvas.GetColumnNum(), 2);
    EXPECT_EQ(Canvas.GetCurrentPage(), 1);
    Canvas.NewColumn();
    EXPECT_EQ(Canvas.GetCurrentPage(), 2);
    EXPECT_EQ(Canvas.GetColumnNum(), 1);
  });
}

}  // namespace
