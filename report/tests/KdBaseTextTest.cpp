// Text output of the report canvas: justification, tabs in text, tab stops
// with boxes and shading, truncation, macros and the memo entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DateUtils.h"
#include "KdBase.h"
#include "KdKDTF.h"
#include "ReadableCodes.h"
#include "RecordingCanvas.h"

namespace {

using kdtest::K;
using kdtest::RunReport;
using kdtest::TRecordedCall;
using kdtest::TRecordingCanvas;

// The text primitives logged, one per line, e.g. "PrintLeftInch(1.5):b".
std::string Texts(const TRecordingCanvas& Canvas) {
  std::string Result;
  for (const TRecordedCall& Call : Canvas.Calls)
    if (Call.Name.starts_with("Print") && Call.Name.ends_with("Inch")) Result += TRecordingCanvas::FormatCall(Call);
  return Result;
}

// The lines that reached the canvas, one per line: "x1,y1-x2,y2 wN".
std::string Lines(const TRecordingCanvas& Canvas) {
  std::string Result;
  const TRecordedCall* From = nullptr;
  for (const TRecordedCall& Call : Canvas.Calls) {
    if (Call.Name == "MoveTo") From = &Call;
    if (Call.Name != "LineTo" || From == nullptr) continue;
    char Buffer[96];
    std::snprintf(Buffer, sizeof Buffer, "%g,%g-%g,%g w%d\n", From->Args[0], From->Args[1], Call.Args[0], Call.Args[1],
                  Call.Pen.Width);
    Result += Buffer;
  }
  return Result;
}

std::string Num(double Value) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "%g", Value);
  return Buffer;
}

// A canvas that also notes the brush in use whenever a tab is shaded.
class TShadeCanvas : public TRecordingCanvas {
 public:
  std::vector<TColor> ShadeColors;
  void TabRectangle(double X1, double Y1, double X2, double Y2) override {
    ShadeColors.push_back(GetCanvas()->GetBrush()->GetColor());
    TRecordingCanvas::TabRectangle(X1, Y1, X2, Y2);
  }
};

// Tabs at 1 and 3 inches with the cursor at 0.5. The first Print puts A at the cursor and B at tab
// 1. ResetTabs restarts the walk, so the leading tab of the second Print sends A to 1 and B to 3.
// C has no tab left to move to, so it lands wherever the cursor stood after B.
TEST(KdBaseText, PrintMovesThroughTabStops) {
  TRecordingCanvas Canvas;
  double AfterB = 0;
  RunReport(Canvas, [&] {
    Canvas.SetTab(1, pjLeft, 0, 0, 0, 0);
    Canvas.SetTab(3, pjLeft, 0, 0, 0, 0);
    Canvas.SetXPos(0.5);
    Canvas.Print(u"A\tB");  // text before the first tab character stays at the cursor
    Canvas.ResetTabs();
    Canvas.Print(u"\tA\tB");
    AfterB = Canvas.GetXPos();
    Canvas.Print(u"C");  // the walk has left its tab once B is printed
  });
  EXPECT_EQ(Texts(Canvas),
            "PrintLeftInch(0.5):A\nPrintLeftInch(1):B\nPrintLeftInch(1):A\nPrintLeftInch(3):B\n"
            "PrintLeftInch(" +
                Num(AfterB) + "):C\n");
}

// With no tab stops set, a tab character does not move the cursor, so B follows A directly: 2 plus
// the width of A.
TEST(KdBaseText, PrintWithoutTabStopsContinuesAtTheCursor) {
  TRecordingCanvas Canvas;
  double AfterA = 0;
  RunReport(Canvas, [&] {
    Canvas.SetXPos(2);
    AfterA = 2 + Canvas.TextWidth(u"A");
    Canvas.Print(u"A\tB");
  });
  EXPECT_EQ(Texts(Canvas), "PrintLeftInch(2):A\nPrintLeftInch(" + Num(AfterA) + "):B\n");
}

TEST(KdBaseText, CellsJustifyInsideTheirMargins) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetTab(1, pjCenter, 2, 10, 0, 0);
    Canvas.SetTab(-1, pjRight, 2, 10, 0, 0);
    Canvas.SetTab(-1, pjBlock, 2, 10, 0, 0);
    Canvas.Print(u"\tc\tr\tb");
    Canvas.SetTabJustify(tjLeft);  // overrides the tabs' own justification
    Canvas.ResetTabs();
    Canvas.Print(u"\tl");
  });
  EXPECT_EQ(Texts(Canvas),
            "PrintCenterInch(2):c\nPrintRightInch(4.9):r\nPrintBlockInch(5.1,1.8):b\nPrintLeftInch(1.1):l\n");
}

// Wide is grown one m at a time until it is wider than half an inch but still under an inch. With
// fixed stops every 0.5 from position 1, it then ends between 1.5 and 2, so the text after its tab
// goes to the stop at 2.
TEST(KdBaseText, PrintLeftUsesFixedStopsFromItsPosition) {
  TRecordingCanvas Canvas;
  String Wide = u"m";
  RunReport(Canvas, [&] {
    while (Canvas.TextWidth(Wide) <= 0.5) Wide += u'm';
    ASSERT_LT(Canvas.TextWidth(Wide), 1.0);
    Canvas.PrintLeft(u"a\tb", 1);
    Canvas.PrintLeft(Wide + u"\tb", 1);
    // The empty piece before the leading tab produces no call; only the trailing one appears, as
    // PrintLeftInch(2) with no text.
    Canvas.PrintLeft(u"\tb\t", 1);  // an empty remainder is printed too
    Canvas.SetFixedTabWidth(0);
    Canvas.PrintLeft(u"\tz", 1);  // no stops to move to
  });
  EXPECT_EQ(Texts(Canvas), "PrintLeftInch(1):a\nPrintLeftInch(1.5):b\nPrintLeftInch(1):" + StringToUtf8(Wide) +
                               "\nPrintLeftInch(2):b\nPrintLeftInch(1.5):b\nPrintLeftInch(2)\n"
                               "PrintLeftInch(1):z\n");
}

// In centimetres, 2.54 is one inch and 10.16 is four. PrintCharJustify right-justifies the part
// before the dot to 4 and starts the rest at 4. With no dot, the whole of 125 is right-justified.
// The header centres between the section edges 1 and 7, at 4, and the footer aligns right at 7.
TEST(KdBaseText, JustifyWrappersConvertUserUnits) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetUnits(unCM);
    Canvas.PrintCenter(u"c", 2.54);
    Canvas.PrintRight(u"r", 5.08);
    Canvas.PrintBlock(u"b", 2.54, 7.62);
    Canvas.PrintXY(2.54, 5.08, u"xy");
    EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 5.08);
    Canvas.PrintCharJustify(u"12.50", u'.', 10.16);
    Canvas.PrintCharJustify(u"125", u'.', 10.16);
    Canvas.SetUnits(unInch);
    Canvas.SetSectionLeft(1);
    Canvas.SetSectionRight(7);
    Canvas.PrintHeader(u"h", pjCenter);
    Canvas.PrintFooter(u"f", pjRight);
  });
  EXPECT_EQ(Texts(Canvas),
            "PrintCenterInch(1):c\nPrintRightInch(2):r\nPrintBlockInch(1,3):b\nPrintLeftInch(1):xy\n"
            "PrintRightInch(4):12\nPrintLeftInch(4):.50\nPrintRightInch(4):125\n"
            "PrintCenterInch(4):h\nPrintRightInch(7):f\n");
}

// A and Ab are measured on the running canvas so the widths passed in match its font exactly.
TEST(KdBaseText, TruncateTextShortensToTheWidth) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    const double A = Canvas.TextWidth(u"a");
    const double Ab = Canvas.TextWidth(u"ab");
    const String Marker = u"\u00FD$KDCM11 and more";
    EXPECT_EQ(Canvas.TruncateText(Marker, 0), Marker);
    EXPECT_EQ(Canvas.TruncateText(u"abc", A / 2), u"");
    EXPECT_EQ(Canvas.TruncateText(u"abc", 100), u"abc");
    EXPECT_EQ(Canvas.TruncateText(u"abcdef", Ab), u"ab");
    // Code groups at the end go as a whole, and a surrogate pair stays whole.
    EXPECT_EQ(Canvas.TruncateText(K(u"abc[B1]d"), Ab), u"ab");
    EXPECT_EQ(Canvas.TruncateText(u"a\U0001F600", A), u"a");
    EXPECT_EQ(Canvas.TruncateText(K(u"[B1]abc"), 0), u"");
  });
}

// The canvas margin is set before the report runs, so it is the start for a -1 tab when no tab is
// current yet.
TEST(KdBaseText, SetTabBuildsRowsOfCells) {
  TRecordingCanvas Canvas;
  Canvas.SetMarginLeft(0.75);
  RunReport(Canvas, [&] {
    Canvas.SetTab(-1, pjLeft, 0, 0, 0, 0);  // no current tab: the left margin
    EXPECT_DOUBLE_EQ(Canvas.GetTab(1)->Pos, 0.75);
    Canvas.ClearTabs();
    // The arguments used here are position, justification, width, margin in hundredths, sides and
    // shade. The second tab follows on at 1 + 2 = 3, with width 1 and margin 0.05. Its inner span
    // is therefore 3.05..3.95, 0.9 wide, and the sides value 15 sets all four sides.
    Canvas.SetTab(1, pjLeft, 2, 5, 15, 0);
    Canvas.SetTab(-1, pjLeft, 1, 5, 15, 0);
    const TTab* Second = Canvas.GetTab(2);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Canvas.GetTab(0), Second);
    EXPECT_DOUBLE_EQ(Second->Pos, 3.0);
    EXPECT_DOUBLE_EQ(Second->Width, 1.0);
    EXPECT_DOUBLE_EQ(Second->Margin, 0.05);
    EXPECT_TRUE(Second->Left && Second->Right && Second->Top && Second->Bottom);
    EXPECT_DOUBLE_EQ(Canvas.TabStart(2), 3.05);
    EXPECT_DOUBLE_EQ(Canvas.TabEnd(2), 3.95);
    EXPECT_DOUBLE_EQ(Canvas.TabWidth(2), 0.9);
    EXPECT_EQ(Canvas.GetTab(3), nullptr);
    EXPECT_EQ(Canvas.GetTab(-1), nullptr);
    EXPECT_EQ(Canvas.TabWidth(3), 0.0);

    // Margins are hundredths of an inch whatever the units.
    Canvas.SetUnits(unMM);
    // The third tab starts where the second ended and is 25.4 mm (one inch) wide. Its margin of 10
    // is taken as 0.1 inch, so TabWidth reports (1 - 0.2) inch in millimetres.
    Canvas.SetTab(-1, pjLeft, 25.4, 10, 0, 0);
    EXPECT_DOUBLE_EQ(Canvas.GetTab(3)->Margin, 0.1);
    EXPECT_DOUBLE_EQ(Canvas.TabWidth(3), 0.8 * 25.4);
  });
}

// Shade 150 is clamped to 100. The first tab has shade 0 and takes the canvas's 20, the other two
// carry 50, and all are tinted towards red.
TEST(KdBaseText, TabShadesCells) {
  TShadeCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetTabShade(150);
    EXPECT_EQ(Canvas.GetTabShade(), 100);
    Canvas.SetTabShade(20);
    Canvas.SetTabColor(clRed);
    Canvas.SetTab(1, pjLeft, 1, 0, 0, 0);    // takes the canvas's shade
    Canvas.SetTab(-1, pjLeft, 1, 0, 0, 50);  // has its own
    Canvas.SetTab(-1, pjLeft, 1, 0, 0, 50);
    Canvas.SetBrush(clBlue, bsCross, nullptr);
    Canvas.SetPen(clGreen, psDot, 3, pmXor);
    // With -32768 in every argument, each cell's own shade and sides are used. The shade colours
    // recorded show 20 then 50. The third call, with shade 0, draws no rectangle at all.
    Canvas.Tab(-32768, -32768, -32768, -32768, -32768);
    Canvas.Tab(-32768, -32768, -32768, -32768, -32768);
    Canvas.Tab(-32768, -32768, -32768, -32768, 0);  // suppressed
    EXPECT_EQ(Canvas.GetCanvas()->GetBrush()->GetColor(), clBlue);
    EXPECT_EQ(Canvas.GetCanvas()->GetBrush()->GetStyle(), bsCross);
    EXPECT_EQ(Canvas.GetCanvas()->GetPen()->GetLogPen(), (TLogPen{psDot, pmXor, 3, clGreen}));
  });
  EXPECT_EQ(Canvas.ShadeColors, (std::vector<TColor>{ShadeToColor(clRed, 20), ShadeToColor(clRed, 50)}));
  // The second rectangle spans the second cell, 2..3. The first was drawn with a clear pen in mask
  // mode, so it has no outline. The pen and brush set before the calls are back in place
  // afterwards.
  const auto Rects = Canvas.CallsNamed("TabRectangle");
  ASSERT_EQ(Rects.size(), 2u);
  EXPECT_DOUBLE_EQ(Rects[1].Args[0], 2.0);
  EXPECT_DOUBLE_EQ(Rects[1].Args[2], 3.0);
  EXPECT_EQ(Rects[0].Pen.Style, psClear);
  EXPECT_EQ(Rects[0].Pen.Mode, pmMask);
  EXPECT_TRUE(Canvas.CallsNamed("LineTo").empty());  // no box lines were asked for
}

// Two rows of three boxed cells, each an inch wide from 1 to 4. The buffered box lines come out as
// four verticals from the top of the first row to the bottom of the second, and three horizontals
// spanning 1..4.
TEST(KdBaseText, BoxLinesOfATableMergeIntoOneLinePerBorder) {
  TRecordingCanvas Canvas;
  double Top = 0, Middle = 0, Bottom = 0;
  RunReport(Canvas, [&] {
    Canvas.SetPen(clBlack, psSolid, 1, pmCopy);
    Canvas.SetTab(1, pjLeft, 1, 0, 15, 0);
    Canvas.SetTab(-1, pjLeft, 1, 0, 15, 0);
    Canvas.SetTab(-1, pjLeft, 1, 0, 15, 0);
    Top = Canvas.GetLineTop();
    Canvas.Print(u"\ta\tb\tc");
    Canvas.NewLine();
    Middle = Canvas.GetLineTop();
    Canvas.Print(u"\td\te\tf");
    Bottom = Canvas.GetLineBottom();
  });
  // The second row must start exactly one line height below the first, or the middle horizontal
  // would not be shared.
  ASSERT_NEAR(Middle, Canvas.GetLineHeight() + Top, 1e-9);
  std::vector<std::string> Expected;
  for (const char* X : {"1", "2", "3", "4"})
    Expected.push_back(std::string(X) + "," + Num(Top) + "-" + X + "," + Num(Bottom) + " w1");
  for (double Y : {Top, Middle, Bottom}) Expected.push_back("1," + Num(Y) + "-4," + Num(Y) + " w1");
  std::vector<std::string> Drawn;
  std::string All = Lines(Canvas);
  // The drawn lines are split on newlines and both lists are sorted, so only the set of lines is
  // compared, not the order of drawing.
  for (std::size_t End; (End = All.find('\n')) != std::string::npos; All.erase(0, End + 1))
    Drawn.push_back(All.substr(0, End));
  std::sort(Drawn.begin(), Drawn.end());
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Drawn, Expected);
}

// With unbuffered lines, FinishTabBox gives one top segment per cell, three in all, and nothing
// else. It draws no shade rectangle despite TabShade 30, and leaves no current tab.
TEST(KdBaseText, FinishTabBoxDrawsTopLinesOnly) {
  TRecordingCanvas Canvas;
  double Top = 0;
  RunReport(Canvas, [&] {
    Canvas.SetNoBufferLine(true);  // each cell's line as drawn
    Canvas.SetTabShade(30);
    Canvas.SetTab(1, pjLeft, 1, 0, 15, 0);
    Canvas.SetTab(-1, pjLeft, 1, 0, 15, 0);
    Canvas.SetTab(-1, pjLeft, 1, 0, 15, 0);
    Top = Canvas.GetLineTop();
    Canvas.FinishTabBox(2);
    EXPECT_EQ(Canvas.GetTab(0), nullptr);
  });
  const std::string T = Num(Top);
  EXPECT_EQ(Lines(Canvas), "1," + T + "-2," + T + " w2\n2," + T + "-3," + T + " w2\n3," + T + "-4," + T + " w2\n");
  EXPECT_TRUE(Canvas.CallsNamed("TabRectangle").empty());
}

// Line widths passed to Tab win over the tab's sides. The first Tab draws only the explicit left
// line at x = 1. The second, with -32768, falls back to tab 2's own left side at x = 2.
TEST(KdBaseText, ExplicitLineWidthsOverrideTheSides) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetNoBufferLine(true);
    Canvas.SetBoxLineColor(clRed);
    Canvas.SetPen(clBlue, psDot, 2, pmCopy);
    Canvas.SetTab(1, pjLeft, 1, 0, 0, 0);   // no sides of its own
    Canvas.SetTab(-1, pjLeft, 1, 0, 1, 0);  // a left side of its own
    Canvas.Tab(-1, 0, 0, 0, 0);             // a left line of 0.01 inch
    Canvas.Tab(-32768, 0, 0, 0, 0);
    EXPECT_EQ(Canvas.GetCanvas()->GetPen()->GetColor(), clBlue);  // the canvas pen is left alone
  });
  const auto Drawn = Canvas.CallsNamed("LineTo");
  ASSERT_EQ(Drawn.size(), 2u);
  // A width of its own: a new black pen of that width, whatever BoxLineColor says.
  EXPECT_EQ(Drawn[0].Pen, (TLogPen{psSolid, pmCopy, 6, clBlack}));
  EXPECT_DOUBLE_EQ(Drawn[0].Args[0], 1.0);
  // The tab's own side: the canvas pen in BoxLineColor.
  EXPECT_EQ(Drawn[1].Pen, (TLogPen{psDot, pmCopy, 2, clRed}));
  EXPECT_DOUBLE_EQ(Drawn[1].Args[0], 2.0);
}

// The first cell is 0.3 wide with 0.05 margins, leaving 0.2, so its text is cut to a prefix that
// fits. The zero-width tab at 3 does not truncate, and past the last tab the text prints whole.
TEST(KdBaseText, PrintTabTruncatesToTheCell) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetTab(1, pjLeft, 0.3, 5, 0, 0);
    Canvas.SetTab(3, pjLeft, 0, 0, 0, 0);
    Canvas.PrintTab(u"a very long text indeed");
    Canvas.PrintTab(u"whole at a plain stop");
    Canvas.PrintTab(u"and past the last tab");
    const auto Printed = Canvas.CallsNamed("PrintLeftInch");
    ASSERT_EQ(Printed.size(), 3u);
    EXPECT_LE(Canvas.TextWidth(Printed[0].Text), 0.2);
    EXPECT_TRUE(String(u"a very long text indeed").starts_with(Printed[0].Text));
    EXPECT_EQ(Printed[1].Text, u"whole at a plain stop");
    EXPECT_EQ(Printed[2].Text, u"and past the last tab");
  });
}

// With no tabs set, pushing, popping and saving all report failure. Slots run from 1 to 10, so 0
// and 11 are refused.
TEST(KdBaseText, TabStackAndSlotsHoldCopies) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    EXPECT_FALSE(Canvas.PushTabs());
    EXPECT_FALSE(Canvas.PopTabs());
    EXPECT_FALSE(Canvas.SaveTabs(1));
    Canvas.SetTab(1, pjLeft, 0, 0, 0, 0);
    Canvas.SetTab(2, pjLeft, 0, 0, 0, 0);
    EXPECT_TRUE(Canvas.PushTabs());
    EXPECT_TRUE(Canvas.SaveTabs(10));
    EXPECT_FALSE(Canvas.SaveTabs(11));
    EXPECT_FALSE(Canvas.SaveTabs(0));
    Canvas.GetTab(1)->Pos = 5;  // the copies do not follow
    Canvas.ClearTabs();
    Canvas.SetTab(7, pjLeft, 0, 0, 0, 0);
    // Pop brings back the pushed tabs at positions 1 and 2 with tab 1 current, in place of tab 7.
    // The pushed copy kept 1.0 although tab 1 was edited to 5 after the push.
    EXPECT_TRUE(Canvas.PopTabs());
    EXPECT_EQ(Canvas.GetTab(0), Canvas.GetTab(1));
    EXPECT_DOUBLE_EQ(Canvas.GetTab(1)->Pos, 1.0);
    EXPECT_DOUBLE_EQ(Canvas.GetTab(2)->Pos, 2.0);
    EXPECT_FALSE(Canvas.PopTabs());
    Canvas.ClearTabs();
    // Slot 9 was never saved. Slot 10 can be restored again and again, each time from its own
    // copy, so the edit to 9 is undone. ClearAllTabs empties the saved slots too.
    EXPECT_FALSE(Canvas.RestoreTabs(9));
    EXPECT_TRUE(Canvas.RestoreTabs(10));
    EXPECT_EQ(Canvas.GetTab(0), nullptr);
    Canvas.GetTab(2)->Pos = 9;
    EXPECT_TRUE(Canvas.RestoreTabs(10));
    EXPECT_DOUBLE_EQ(Canvas.GetTab(2)->Pos, 2.0);
    Canvas.ClearAllTabs();
    EXPECT_FALSE(Canvas.RestoreTabs(10));
  });
}

// The clock and the date and time separators are fixed so the computed strings are predictable.
// Both are restored at the end, because they are shared by every test.
TEST(KdBaseText, MacrosAreDeferredForFilesAndComputedOtherwise) {
  TFormatSettings& Settings = FormatSettings();
  const TFormatSettings Saved = Settings;
  Settings.DateSeparator = u'/';
  Settings.TimeSeparator = u':';
  Settings.TimeAMString = u"AM";
  Settings.TimePMString = u"PM";
  SetNowFunction([] { return EncodeDate(2026, 12, 5) + EncodeTime(14, 5, 9, 0); });
  TRecordingCanvas Canvas;
  TStringList Data;
  Data.Add(u"first");
  Data.Add(u"second");
  Canvas.SetMacroData(Data);
  Canvas.SetPageNumOffset(4);
  RunReport(Canvas, [&] {
    // For file output the page and date macros become marker strings to be filled in later. The
    // relative page is still computed: page 1 plus offset 4 gives 5.
    Canvas.FakeDestination = rdFile;
    EXPECT_EQ(Canvas.Macro(midCurrentPage), u"\u00FD$KDCM11");
    EXPECT_EQ(Canvas.Macro(midCurrDateShort), u"\u00FD$KDCM00");
    EXPECT_EQ(Canvas.Macro(midUser20), u"\u00FD$KDCM35");
    EXPECT_EQ(Canvas.Macro(midRelativePage), u"5");
    Canvas.FakeDestination = rdPrinter;
    // Only two user data lines exist, so midUser03 is empty. Ordinal 36 lies past midUser20 (35)
    // and also gives an empty string.
    const std::vector<std::pair<TMacroID, String>> Cases = {
        {midCurrDateUS, u"12/05/26"},     {midCurrDateInter, u"05/12/26"},
        {midCurrTime24, u"14:05"},        {midCurrTimeAMPM, u"02:05 PM"},
        {midCurrentPage, u"1"},           {midFirstPage, u"1"},
        {midLastPage, u"9999"},           {midUser01, u"first"},
        {midUser02, u"second"},           {midUser03, u""},
        {static_cast<TMacroID>(36), u""},
    };
    for (const auto& [Id, Expected] : Cases) EXPECT_EQ(Canvas.Macro(Id), Expected) << int(Id);
    EXPECT_EQ(Canvas.Macro(midCurrDateShort), DateToStr(Canvas.GetReportDateTime()));
  });
  SetNowFunction(nullptr);
  Settings = Saved;
}

// Records each call in order and returns fixed answers, so the test can check which buffer method
// each canvas entry point reaches.
class TFakeMemo : public TBaseMemoBuf {
 public:
  std::vector<std::string> Calls;
  String GetNextLine(bool& Eol) override {
    Calls.push_back("GetNextLine");
    Eol = true;
    return u"line";
  }
  int MemoLinesLeft() override {
    Calls.push_back("MemoLinesLeft");
    return 7;
  }
  double PrintLines(int Lines, bool PrintTabs) override {
    Calls.push_back("PrintLines " + std::to_string(Lines) + (PrintTabs ? " tabs" : ""));
    return 0.0;
  }
};

// MemoLines also makes the canvas the buffer's report. A null buffer gives 0 without any call.
// Each entry point forwards exactly once, in call order.
TEST(KdBaseText, MemoEntryPointsBindTheBuffer) {
  TRecordingCanvas Canvas;
  TFakeMemo Memo;
  RunReport(Canvas, [&] {
    EXPECT_EQ(Canvas.MemoLines(&Memo), 7);
    EXPECT_EQ(Memo.GetBaseReport(), &Canvas);
    bool Eol = false;
    EXPECT_EQ(Canvas.GetMemoLine(&Memo, Eol), u"line");
    EXPECT_TRUE(Eol);
    Canvas.PrintMemo(&Memo, 3, true);
    EXPECT_EQ(Canvas.MemoLines(nullptr), 0);
  });
  EXPECT_EQ(Memo.Calls, (std::vector<std::string>{"MemoLinesLeft", "GetNextLine", "PrintLines 3 tabs"}));
}

// SetTab above is allowed outside a run. Each output call instead raises EKalendo with the
// not-printing message. The memo is never reached, so the check comes before forwarding.
TEST(KdBaseText, OutputNeedsARunningReport) {
  TRecordingCanvas Canvas;
  TFakeMemo Memo;
  Canvas.SetTab(1, pjLeft, 1, 0, 15, 0);
  const std::vector<std::pair<const char*, std::function<void()>>> Calls = {
      {"Print", [&] { Canvas.Print(u"x"); }},
      {"TextWidth", [&] { Canvas.TextWidth(u"x"); }},
      {"Tab", [&] { Canvas.Tab(0, 0, 0, 0, 0); }},
      {"FinishTabBox", [&] { Canvas.FinishTabBox(1); }},
      {"PrintMemo", [&] { Canvas.PrintMemo(&Memo, 1, false); }},
  };
  for (const auto& [Name, Call] : Calls) {
    try {
      Call();
      ADD_FAILURE() << Name;
    } catch (const EKalendo& E) {
      EXPECT_EQ(E.Message(), u"Invalid method call.  Kalendo is not printing.") << Name;
    }
  }
  EXPECT_TRUE(Memo.Calls.empty());
}

}  // namespace
