/*
 * Runs the SNP converter end to end. TSNPStreamBuilder builds the streams, which are fed either to
 * a TRecordingRender or to a TKDConverter. TRecordingRender's RenderPage walks the report, and its
 * log of calls, page list and state are compared with expected text. TKDConverter is driven
 * directly through ReadReportHeader, GotoPage and ReadPage. The tests cover page selections and
 * ranges, older header forms, each record kind, text macros and variables, and damaged input,
 * where every failure must name the byte and cause in the damaged-report message and still end a
 * document that was begun.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "KdConverter.h"
#include "KdConverterStreams.h"
#include "RecordingRender.h"
#include "support/TestSupport.h"

namespace {

// Renders Builder's stream with R and returns R's log.
std::vector<std::string> Replay(const TSNPStreamBuilder& Builder, TRecordingRender& R, int PageNo = 0) {
  // The stream lives only in this call, so it is detached again before return and R keeps no
  // pointer to it once it is freed.
  auto Stream = Builder.Stream();
  R.SetSNPStream(Stream.get());
  // PageNo 0 renders the selection or page range; any other number renders that single page.
  R.RenderPage(PageNo);
  R.SetSNPStream(nullptr);
  return R.Log;
}

// A one-page stream whose page holds the records Body writes.
template <typename F>
TSNPStreamBuilder OnePage(F Body, int PageCount = 1) {
  // The header's page count defaults to 1 but may be set apart from the one page written, as the
  // page-selection tests need.
  TSNPStreamBuilder B;
  B.Header(PageCount);
  B.BeginPage();
  Body(B);
  B.EndPage();
  return B;
}

// The message of the exception Render raises on Builder's stream, "" when none.
std::string FailureOf(const TSNPStreamBuilder& Builder, int PageNo = 0, const String& Selection = u"") {
  TRecordingRender R;
  R.SetSelection(Selection);
  // Any Exception is turned into its message. A render that completes returns the empty string,
  // which the tests use as success.
  try {
    Replay(Builder, R, PageNo);
  } catch (const Exception& E) {
    return StringToUtf8(E.Message());
  }
  return "";
}

// The message of a damaged stream: where and why.
std::string Damaged(std::size_t At, const std::string& Cause) {
  // At is where the converter places the damage, usually the start of the record or field that
  // fails to read.
  return "damaged report file at byte " + std::to_string(At) + ": " + Cause;
}
const std::string DamagedPrefix = "damaged report file at byte ";

TEST(KdConverterPages, SelectionsRenderTheirPagesInOrder) {
  const struct {
    const char16_t* Selection;
    std::vector<int> Pages;
  } Cases[] = {
      {u"2,4-5", {2, 4, 5}},       {u"even", {2, 4, 6}},       {u"3-", {3, 4, 5, 6}}, {u"-2", {1, 2}},
      {u" 6 , odd", {1, 3, 5, 6}}, {u"a", {1, 2, 3, 4, 5, 6}}, {u"5,,2", {2, 5}},
  };
  // The cases show the rules: "3-" runs to the last page and "-2" from the first. Spaces are
  // trimmed, an empty item is ignored, and "a" takes every page. Pages always come out ascending
  // and once each, so " 6 , odd" renders 6 last and "5,,2" renders 2 first.
  for (const auto& C : Cases) {
    TRecordingRender R;
    R.SetSelection(C.Selection);
    Replay(SixPages(), R);
    EXPECT_EQ(R.Pages, C.Pages) << StringToUtf8(C.Selection);
    // Each page shows its own records.
    std::vector<std::string> Expected;
    // Each page's label is "Page N", so a page drawn from the wrong place in the chain would show
    // the wrong number here.
    for (const int P : C.Pages) Expected.push_back("LeftText \"Page " + std::to_string(P) + "\" 1,2");
    EXPECT_EQ(R.Lines("LeftText"), Expected) << StringToUtf8(C.Selection);
  }
}

TEST(KdConverterPages, SelectionItemThatIsNoNumberIsAConversionError) {
  TRecordingRender R;
  R.SetSelection(u"2,x");
  auto Stream = SixPages().Stream();
  R.SetSNPStream(Stream.get());
  // A non-numeric item throws EConvertError rather than a damage error, but only after the
  // document has begun, so EndDocument is still logged.
  EXPECT_THROW(R.RenderPage(0), EConvertError);
  EXPECT_EQ(R.Log.back(), "EndDocument");
}

TEST(KdConverterPages, FirstAndLastPageOfTheRenderer) {
  const struct {
    int First, Last;
    std::vector<int> Pages;
    int LastAfter;
  } Cases[] = {
      {4, 0, {1, 2, 3, 4, 5}, 0}, {3, 9999, {1, 2, 3, 4, 5}, 9999}, {2, 20, {2, 3, 4, 5}, 5}, {2, 3, {2, 3}, 3},
      {0, 2, {1, 2}, 2},          {1, 5, {1, 2, 3, 4, 5}, 5},
  };
  TSNPStreamBuilder Five;
  Five.Header(5);
  for (int I = 0; I < 5; ++I) Five.TextPage();
  // A Last of 0 or 9999 takes every page whatever First is and is left unchanged. Any other Last
  // is clamped to the five pages (20 becomes 5), and a First of 0 counts as 1.
  for (const auto& C : Cases) {
    TRecordingRender R;
    R.SetFirstPage(C.First);
    R.SetLastPage(C.Last);
    Replay(Five, R);
    EXPECT_EQ(R.Pages, C.Pages) << C.First << "-" << C.Last;
    EXPECT_EQ(R.GetLastPage(), C.LastAfter) << C.First << "-" << C.Last;
  }
}

TEST(KdConverterPages, SinglePageThroughTheChainAndMissingPages) {
  for (const int Page : {1, 4, 6}) {
    TRecordingRender R;
    Replay(SixPages(), R, Page);
    EXPECT_EQ(R.Pages, std::vector<int>{Page}) << Page;
    // The header's bin is selected before the document begins, and whichever page is asked for is
    // reached by following the page links.
    EXPECT_EQ(R.Log.front(), "SelectBinNumber 265");
    EXPECT_EQ(R.Log[1], "BeginDocument");
    EXPECT_EQ(R.Log.back(), "EndDocument");
  }
}

TEST(KdConverterPages, SelectionsThatTakeNoPageAreErrors) {
  // Each form: the renderer's Selection, its FirstPage ... LastPage range, a single page.
  const struct {
    const char16_t* Selection;
    int First, Last, PageNo;
    std::string Message;
  } Cases[] = {
      {u"R", 1, 9999, 0, "no page of the report is in the selection \"R\": the report has 6 pages"},
      {u"7-", 1, 9999, 0, "no page of the report is in the selection \"7-\": the report has 6 pages"},
      {u"8,9", 1, 9999, 0, "no page of the report is in the selection \"8,9\": the report has 6 pages"},
      {u"", 7, 9, 0, "no page of the report is in the range 7 to 9: the report has 6 pages"},
      {u"", 4, 3, 0, "no page of the report is in the range 4 to 3: the report has 6 pages"},
      {u"", 1, 9999, 7, "page 7 is not in the report: the report has 6 pages"},
      {u"", 1, 9999, -1, "page -1 is not in the report: the report has 6 pages"},
  };
  // Every form that selects nothing raises EKDNoPageSelected naming the report's six pages. This
  // covers an inverted range such as 4 to 3 and a page number of -1; the document is still ended
  // with no page drawn.
  for (const auto& C : Cases) {
    TRecordingRender R;
    R.SetSelection(C.Selection);
    R.SetFirstPage(C.First);
    R.SetLastPage(C.Last);
    auto Stream = SixPages().Stream();
    R.SetSNPStream(Stream.get());
    std::string Message;
    try {
      R.RenderPage(C.PageNo);
    } catch (const EKDNoPageSelected& E) {
      Message = StringToUtf8(E.Message());
    }
    EXPECT_EQ(Message, C.Message);
    EXPECT_TRUE(R.Pages.empty()) << C.Message;
    EXPECT_EQ(R.Log.back(), "EndDocument") << C.Message;
  }
}

TEST(KdConverterPages, GotoPageWalksBothWays) {
  auto Stream = SixPages().Stream();
  TRecordingRender R;
  TKDConverter C(*Stream, R);
  C.ReadReportHeader();
  // Moving to 5 and then back to 2 follows both the forward and the backward links. Asking for 99
  // stops at the last page, 6, instead of failing, and reading that page leaves the converter at
  // the end of the stream.
  C.GotoPage(5);
  EXPECT_EQ(C.GetPageNo(), 5);
  EXPECT_EQ(C.GetPosition(), C.GetCurrPagePos());
  C.GotoPage(2);
  EXPECT_EQ(C.GetPageNo(), 2);
  C.GotoPage(99);
  EXPECT_EQ(C.GetPageNo(), 6);
  C.ReadPage();
  EXPECT_TRUE(C.AtEnd());
}

TEST(KdConverterPages, PageInRangeWithoutSelectionUsesTheHeaderRange) {
  TSNPStreamBuilder B;
  B.Header(6, 2, 4);
  B.TextPage();
  auto Stream = B.Stream();
  TRecordingRender R;
  TKDConverter C(*Stream, R);
  C.ReadReportHeader();
  // Without a selection, PageInRange uses the header's range of 2 to 4 even though the stream
  // holds a single page.
  EXPECT_FALSE(C.PageInRange(1));
  EXPECT_TRUE(C.PageInRange(2));
  EXPECT_TRUE(C.PageInRange(4));
  EXPECT_FALSE(C.PageInRange(5));
}

// A stream being written: page count 0 in the header, the last page not yet
// ended and its forward link 0. The complete pages are the ones rendered.
TEST(KdConverterPages, UnfinishedStreamRendersItsCompletePages) {
  TSNPStreamBuilder B;
  // A page count of 0 makes the converter follow the chain instead of trusting the count.
  B.Header(0);
  B.TextPage();
  B.TextPage();
  B.BeginPage();
  B.Text(rcLeftText, 1, u"half", 1);
  // Rendering everything and rendering with "A" both stop before the third page, which has no end
  // record.
  for (const char16_t* Selection : {u"", u"A"}) {
    TRecordingRender R;
    R.SetSelection(Selection);
    Replay(B, R);
    EXPECT_EQ(R.Pages, (std::vector<int>{1, 2})) << StringToUtf8(Selection);
  }
}

TEST(KdConverterVersions, OlderHeaderFormsAreRead) {
  const struct {
    int Version;
    std::uint8_t Code;
  } Cases[] = {
      {SNPVersionQ, rcHeaderQ}, {SNPVersionY, rcHeaderY}, {1999, rcHeaderZ}, {2017, rcHeaderZ}, {5129, rcHeaderZ}};
  // The Q and Y header forms, plus Z headers with older version numbers, must all still reach
  // pages 2 and 3 through the chain.
  for (const auto& C : Cases) {
    TSNPStreamBuilder B(C.Version, C.Code);
    B.Header(3, 1, 3);
    for (int I = 0; I < 3; ++I) B.TextPage();
    TRecordingRender R;
    R.SetSelection(u"2-3");
    Replay(B, R);
    EXPECT_EQ(R.Pages, (std::vector<int>{2, 3})) << C.Version;
    EXPECT_EQ(R.Lines("LeftText").size(), 2u) << C.Version;
    // Versions from 2000 carry the bin, and the paper size on every page.
    EXPECT_EQ(R.Lines("SelectBinNumber").size(), C.Version >= SNPVersionDeviceFields ? 1u : 0u);
  }
}

TEST(KdConverterVersions, HeaderFieldsOfTheCurrentVersion) {
  TSNPStreamBuilder B;
  // The 200-character title must be read whole, and the fields after it must still line up.
  B.Header(1, 1, 9999, std::u16string(200, u't'));
  B.TextPage();
  auto Stream = B.Stream();
  TRecordingRender R;
  TKDConverter C(*Stream, R);
  C.ReadReportHeader();
  EXPECT_EQ(C.GetFileVer(), 5130);
  EXPECT_EQ(C.GetTitle().size(), 200u);
  EXPECT_EQ(C.GetPageCount(), 1);
  EXPECT_EQ(C.GetPageNo(), 1);
  EXPECT_FLOAT_EQ(C.ReportHeader.TopWaste, 0.2);
  EXPECT_EQ(C.ReportHeader.Bin, 265);
  EXPECT_EQ(C.ReportHeader.OutputName, u"Out");
  C.ReadPage();
  // The page's own field overrides the header's bin of 265 once the page is read.
  EXPECT_EQ(C.ReportHeader.Bin, 512);
  EXPECT_DOUBLE_EQ(R.snPaperHeight, 11.0);
}

TEST(KdConverterRecords, LineReplaysWithAClearBrushAndMoveAloneDrawsNothing) {
  auto B = OnePage([](TSNPStreamBuilder& B) {
    B.W.WriteByte(rcBrushStyle);
    B.W.WriteByte(bsCross);
    B.W.WriteByte(rcMoveTo);
    B.W.WritePoint(1, 2);
    B.W.WriteByte(rcLineTo);
    B.W.WritePoint(3, 2);
    B.W.WriteByte(rcLineTo);
    B.W.WritePoint(3, 4);
  });
  TRecordingRender R;
  R.LogState = true;
  Replay(B, R);
  // LogState adds a line for each brush change. Each LineTo is drawn with the brush set to style 1
  // and then restored to the cross style 6. The second segment logs its own MoveTo from the
  // previous end point, 3,2.
  const std::vector<std::string> Expected = {
      "BrushChanged style=6", "BrushChanged style=1", "MoveTo 1,2",
      "LineTo 3,2 brush=1",   "BrushChanged style=6", "BrushChanged style=1",
      "MoveTo 3,2",           "LineTo 3,4 brush=1",   "BrushChanged style=6",
  };
  // Skips SelectBinNumber, BeginDocument and BeginPage at the front, and EndPage and EndDocument
  // at the back.
  std::vector<std::string> Got(R.Log.begin() + 3, R.Log.end() - 2);
  EXPECT_EQ(Got, Expected);
}

TEST(KdConverterRecords, PolygonMovesToItsFirstPointEvenWhenDrawingIsNotAllowed) {
  for (const bool Allowed : {true, false}) {
    // A stored count of N means N+1 points, so 1 gives two points and -1 gives none. A polygon
    // with no points logs nothing at all, not even a move.
    auto B = OnePage([Allowed](TSNPStreamBuilder& B) {
      if (!Allowed) B.W.WriteByte(rcAllowPreviewOnly);
      for (const std::uint8_t Code : {rcPolygon, rcPolyline}) {
        B.W.WriteByte(Code);
        B.W.WriteInt16(1);
        B.W.WritePoint(1, 2);
        B.W.WritePoint(3, 4);
      }
      B.W.WriteByte(rcPolygon);
      B.W.WriteInt16(-1);  // no points at all
    });
    TRecordingRender R;
    Replay(B, R);
    std::vector<std::string> Expected = {"MoveTo 1,2", "Polygon 1,2 3,4", "MoveTo 1,2", "Polyline 1,2 3,4"};
    // After rcAllowPreviewOnly this renderer draws neither shape, but each still moves to its
    // first point.
    if (!Allowed) Expected = {"MoveTo 1,2", "MoveTo 1,2"};
    EXPECT_EQ(std::vector<std::string>(R.Log.begin() + 3, R.Log.end() - 2), Expected) << Allowed;
  }
}

TEST(KdConverterRecords, EveryRecordReplays) {
  TRecordingRender R;
  // The renderer is set to read 2 bytes from data streams, so the four-byte block logs as "da".
  R.ReadFromDataStream = 2;
  Replay(EveryRecord(), R);
  const std::vector<std::string> Expected = {
      "SelectBinNumber 265",
      "BeginDocument",
      "BeginPage 1",
      "BKColorChanged 16777215",
      "SetHyperlinkText \"https://example.org\"",
      "LeftText \"Sum 123 of 1\" 0.5,1",
  };
  ASSERT_GE(R.Log.size(), Expected.size());
  // The centre text, the lines in between and the state-only records are left out of this check;
  // the tail starts at the right text.
  EXPECT_EQ(std::vector<std::string>(R.Log.begin(), R.Log.begin() + 6), Expected);
  const std::vector<std::string> Tail = {
      "RightText \"right\" 8,1.4",
      "PrintSpaces \"a b c\" 0.5,1.6,3",
      "MoveTo 1,1",
      "LineTo 2,1 brush=1",
      "Rectangle 1,2,3,4",
      "Rectangle 1,2,3,4",
      "Ellipse 1,2,3,4",
      "RoundRect 1,2,3,4,0.1,0.2",
      "Arc 1,2,3,4,5,6,7,8",
      "Chord 1,2,3,4,5,6,7,8",
      "Pie 1,2,3,4,5,6,7,8",
      "FillRect 72,72,144,144",
      "FrameRect 72,72,144,144",
      "DrawFocusRect 72,72,144,144",
      "FloodFill 1,1 255 1",
      "MoveTo 1,1",
      "Polygon 1,1 2,2 3,1",
      "MoveTo 1,1",
      "Polyline 1,1 2,2 3,1",
      "PrintBitmap 1,1,1,1 2x1",
      "PrintBitmapRect 1,1,2,2 2x1",
      "Draw 3,3 2x1",
      "BrushCopy 0,0,72,72 2x1 0,0,144,72 16777215",
      "TextRect 72,72,144,144 1,1.5 \"clipped\"",
      "PrintData \"raw\"",
      "PrintDataStream 4 \"da\"",
      "PrintImageRect 1,1,2,2 JPG 2@0",
      "SelectBin Tray 2",
      "EndPage",
      "EndDocument",
  };
  const auto At = std::find(R.Log.begin(), R.Log.end(), Tail.front());
  ASSERT_NE(At, R.Log.end());
  EXPECT_EQ(std::vector<std::string>(At, R.Log.end()), Tail);
  EXPECT_EQ(R.snFrameMode, fmSplit);
  EXPECT_TRUE(R.FTransparentBitmaps);
  EXPECT_EQ(R.snPenWidth, 0.01f);
}

TEST(KdConverterRecords, StateRecordsReachTheConverterState) {
  TRecordingRender R;
  auto Stream = EveryRecord().Stream();
  TKDConverter C(*Stream, R);
  // The renderer is given the converter so it can read the converter's font state while rendering,
  // as the run tests rely on.
  R.Converter = &C;
  C.ReadReportHeader();
  C.ReadPage();
  EXPECT_EQ(C.Brush->GetColor(), 0x00FF00);
  EXPECT_EQ(C.Font->GetName(), u"Arial");
  EXPECT_EQ(C.Font->GetColor(), 0x0000FF);
  // A font height of 10/72 inch gives a size of 10 points.
  EXPECT_EQ(C.Font->GetSize(), 10);
  EXPECT_FLOAT_EQ(C.FontData.Height, 10.0 / 72);
  EXPECT_DOUBLE_EQ(C.FontData.Width, 4.5);
  EXPECT_FLOAT_EQ(C.LineHeight, 0.15f);
  EXPECT_EQ(C.ReportHeader.Orientation, poLandScape);
  EXPECT_EQ(C.Hyperlink, u"https://example.org");
  // The lookup of "again" finds the variable declared as Again, so names are matched without
  // regard to case.
  EXPECT_EQ(C.VariableValue(u"again"), u"123");
}

TEST(KdConverterRecords, RawDataBlockIsSkippedWhereDrawingIsNotAllowed) {
  auto B = OnePage([](TSNPStreamBuilder& B) {
    // The data block holds end-of-page codes, so skipping it by its length, not by reading
    // records, is what lets "after" still render.
    B.W.WriteByte(rcAllowPreviewOnly);
    B.W.WriteByte(rcPrintDataStream);
    B.W.WriteInt32(5);
    B.W.WriteBytes(std::vector<std::uint8_t>{rcEndPage, rcEndPage, 1, 2, 3});
    B.W.WriteByte(rcAllowAll);
    B.Text(rcLeftText, 1, u"after", 2);
  });
  TRecordingRender R;
  Replay(B, R);
  EXPECT_TRUE(R.Lines("PrintDataStream").empty());
  EXPECT_EQ(R.Lines("LeftText"), std::vector<std::string>{"LeftText \"after\" 2,1"});
}

TEST(KdConverterRecords, OldWholeFontBrushAndPenRecords) {
  // Version 2017 uses the whole font, pen and brush records instead of one record per property.
  TSNPStreamBuilder B(2017);
  B.Header(1);
  B.BeginPage();
  auto& W = B.W;
  W.WriteByte(rcFont);
  W.WriteText(u"Courier New");
  W.WriteColor(0x123456);
  W.WriteByte(fpFixed);
  W.WriteFloat32(0.25);
  for (const int Flag : {1, 0, 1, 0}) W.WriteByte(static_cast<std::uint8_t>(Flag));
  W.WriteInt16(90);
  W.WriteByte(rcPen);
  W.WriteColor(0xFF);
  W.WriteByte(pmXor);
  W.WriteByte(psDot);
  W.WriteFloat32(30000);
  W.WriteByte(rcBrush);
  W.WriteColor(0xAA);
  W.WriteByte(bsVertical);
  // A brush flag of 1 is followed by a graphic kind, size and bytes, which become the brush's
  // 2-pixel-wide bitmap.
  W.WriteByte(1);
  W.WriteByte(SNPGraphicBitmap);
  W.WriteInt32(static_cast<std::int32_t>(TinyBmp().size()));
  W.WriteBytes(TinyBmp());
  B.EndPage();
  auto Stream = B.Stream();
  TRecordingRender R;
  TKDConverter C(*Stream, R);
  C.ReadReportHeader();
  C.ReadPage();
  EXPECT_EQ(C.Font->GetName(), u"Courier New");
  EXPECT_EQ(C.Font->GetSize(), 18);  // 72 dpi x 0.25 inches
  EXPECT_EQ(C.Font->GetStyle(), (TFontStyles{fsBold, fsStrikeOut}));
  EXPECT_EQ(C.Font->GetCharSet(), 1);
  EXPECT_EQ(C.FontData.Rotation, 90);
  EXPECT_EQ(C.Pen->GetWidth(), 3);
  EXPECT_EQ(C.Pen->GetMode(), pmXor);
  EXPECT_EQ(C.Brush->GetStyle(), bsVertical);
  ASSERT_NE(C.Brush->GetBitmap(), nullptr);
  EXPECT_EQ(C.Brush->GetBitmap()->GetWidth(), 2);
}

TEST(KdConverterMarkers, MacrosAndVariablesExpand) {
  // The clock is fixed so the date and time macros give 03/05/24 and 14:07; the clock is reset to
  // the real time at the end.
  SetNowFunction([] { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0); });
  const struct {
    const char16_t* Text;
    const char* Expected;
  } Cases[] = {
      {u"Page \u00FD$KDCM11 of \u00FD$KDCM10", "Page 2 of 3"},
      {u"[\u00FD$KDCV\u00FCnever\u00FB]", "[]"},
      {u"[\u00FD$KDCV\u00FCTOTAL\u00FB]", "[9 on \u00FD$KDCV\u00FCtotal\u00FB]"},  // values are not rescanned
      {u"[\u00FD$KDCV\u00FCtotal", "[9 on \u00FD$KDCV\u00FCtotal\u00FB"},
      {u"[\u00FD$KDCVx]", "[]"},
      {u"\u00FD$KDCV\u00FCpage\u00FB", "p2"},  // macros inside a value
      {u"\u00FD$KDCM02 \u00FD$KDCM07", "03/05/24 14:07"},
      {u"\u00FD$KDCM08-\u00FD$KDCM09 \u00FD$KDCM13", "1-9999 Render"},
      {u"\u00FD$KDCM16|\u00FD$KDCM17|\u00FD$KDCM35|\u00FD$KDCM99|\u00FD$KDCM12", "first|second|||"},
  };
  for (const auto& C : Cases) {
    // The variables are declared on the second page.
    TSNPStreamBuilder S;
    S.Header(3);
    S.TextPage();
    S.BeginPage();
    // Declared on page 2, the page selected, so the variables are in force where the text is
    // drawn.
    S.Inline(u"total", u"9 on \u00FD$KDCV\u00FCtotal\u00FB");
    S.Inline(u"page", u"p\u00FD$KDCM11");
    S.Text(rcLeftText, 1, C.Text, 1);
    S.EndPage();
    S.TextPage();
    TRecordingRender R;
    R.GetMacroData()->SetText(u"first\nsecond");
    R.SetSelection(u"2");
    Replay(S, R);
    EXPECT_EQ(R.Lines("LeftText"), std::vector<std::string>{"LeftText \"" + std::string(C.Expected) + "\" 1,1"})
        << StringToUtf8(C.Text);
  }
  SetNowFunction(nullptr);
}

// A number in a text's codes that does not read is damage like any other: the
// error names the byte where the record holding it starts, and the cause.
TEST(KdConverterMarkers, MacroWithoutTwoDigitsIsDamageAtItsRecord) {
  // The three forms are a non-digit second character, a single digit, and no digits at all; each
  // must give ESNPDamaged with the prefix and this cause.
  for (const char16_t* Text : {u"\u00FD$KDCM1x", u"\u00FD$KDCM5", u"\u00FD$KDCM$A"}) {
    auto B = OnePage([Text](TSNPStreamBuilder& B) { B.Text(rcLeftText, 1, Text, 1); });
    TRecordingRender R;
    auto Stream = B.Stream();
    R.SetSNPStream(Stream.get());
    try {
      R.RenderPage(0);
      ADD_FAILURE() << "no error for " << StringToUtf8(Text);
    } catch (const ESNPDamaged& E) {
      const std::string Message = E.what();
      EXPECT_EQ(Message.rfind("damaged report file at byte ", 0), 0u) << Message;
      EXPECT_NE(Message.find(": a number in the record's text codes does not read ('"), std::string::npos) << Message;
    }
  }
}

TEST(KdConverterVariables, ValueRecordForms) {
  // Each case declares v, then prints it between angle brackets, so an empty value shows as "<>".
  const auto Value = [](auto Declare) {
    auto B = OnePage([&](TSNPStreamBuilder& B) {
      Declare(B);
      B.Text(rcLeftText, 1, u"<\u00FD$KDCV\u00FCv\u00FB>", 1);
    });
    TRecordingRender R;
    Replay(B, R);
    return R.Lines("LeftText").at(0);
  };
  // A pending slot never filled, pointing at nothing and at an earlier value.
  EXPECT_EQ(Value([](TSNPStreamBuilder& B) {
              B.W.WriteByte(rcVariableData);
              B.W.WriteText(u"v");
              B.W.WriteByte(SNPVarSlotPayload);
              B.W.WriteByte(SNPVarPendingSlot);
              B.W.WriteZeros(SNPVarSlotPayload);
            }),
            "LeftText \"<>\" 1,1");
  EXPECT_EQ(Value([](TSNPStreamBuilder& B) {
              // The value record of the one-character name w starts 1 code byte, 1 length byte and
              // 2 text bytes past the record.
              const auto Earlier = static_cast<std::int32_t>(B.Size() + 1 + 1 + 2);
              B.Inline(u"w", u"old");
              B.W.WriteByte(rcVariableData);
              B.W.WriteText(u"v");
              B.W.WriteByte(SNPVarSlotPayload);
              B.W.WriteByte(SNPVarPendingSlot);
              // The first four bytes of a pending slot's payload are taken as the position of a
              // value to use; with zeros there, the value is empty.
              B.W.WriteInt32(Earlier);
              B.W.WriteZeros(SNPVarSlotPayload - 4);
            }),
            "LeftText \"<old>\" 1,1");
  // A re-declaration whose position is stored negated.
  EXPECT_EQ(Value([](TSNPStreamBuilder& B) {
              const auto Earlier = static_cast<std::int32_t>(B.Size() + 1 + 1 + 2);
              B.Inline(u"w", u"neg");
              B.Reference(u"v", -Earlier);
            }),
            "LeftText \"<neg>\" 1,1");
  // A length beyond the payload takes what the payload holds.
  EXPECT_EQ(Value([](TSNPStreamBuilder& B) {
              B.W.WriteByte(rcVariableData);
              B.W.WriteText(u"v");
              // The payload holds 2 bytes but claims 64 characters, so only the single character
              // it holds is used.
              B.W.WriteByte(2);
              B.W.WriteByte(64);
              B.W.WriteChars(u"x");
            }),
            "LeftText \"<x>\" 1,1");
}

TEST(KdConverterHostile, BadReferencesNameTheirRecordAndCause) {
  // Two variable records, w and v, w's value a reference patched to point at
  // v's; Other and Here are the positions of their value records.
  std::size_t Here = 0, Other = 0;
  const auto WithReference = [&Here, &Other](std::int32_t (*Target)(std::size_t Here, std::size_t Other)) {
    return OnePage([&Here, &Other, Target](TSNPStreamBuilder& B) {
      // Other is w's value record. w's reference starts as 0 and is then patched at Other+2, past
      // its size and marker bytes, to point at v's value record, Here.
      Other = B.Size() + 1 + 1 + 2;
      B.Reference(u"w", 0);
      Here = B.Size() + 1 + 1 + 2;
      B.Reference(u"v", Target(Here, Other));
      B.PatchInt32(Other + 2, static_cast<std::int32_t>(Here));
    });
  };
  const struct {
    const char* Name;
    std::int32_t (*Target)(std::size_t Here, std::size_t Other);
    std::string (*Message)(std::size_t Here, std::size_t Other);
  } Cases[] = {
      {"itself", [](std::size_t Here, std::size_t) { return static_cast<std::int32_t>(Here); },
       [](std::size_t Here, std::size_t) { return Damaged(Here, "variable reference loops back to itself"); }},
      {"cycle", [](std::size_t, std::size_t Other) { return static_cast<std::int32_t>(Other); },
       [](std::size_t Here, std::size_t Other) {
         return Damaged(Here, "variable references loop back to byte " + std::to_string(Other));
       }},
      {"negated cycle", [](std::size_t, std::size_t Other) { return -static_cast<std::int32_t>(Other); },
       [](std::size_t Here, std::size_t Other) {
         return Damaged(Here, "variable references loop back to byte " + std::to_string(Other));
       }},
      {"beyond", [](std::size_t, std::size_t) { return std::int32_t{1} << 30; },
       [](std::size_t Here, std::size_t) {
         return Damaged(Here, "a variable reference to byte 1073741824, beyond the end of the file");
       }},
      {"most negative", [](std::size_t, std::size_t) { return INT32_MIN; },
       [](std::size_t Here, std::size_t) {
         return Damaged(Here, "a variable reference to byte 2147483648, beyond the end of the file");
       }},
  };
  for (const auto& C : Cases) {
    const TSNPStreamBuilder B = WithReference(C.Target);
    EXPECT_EQ(FailureOf(B), C.Message(Here, Other)) << C.Name;
  }

  // Graphic references must point back to an earlier Size field.
  std::size_t KindPos = 0;
  const auto Graphic = [&KindPos](std::int32_t (*Target)(std::size_t KindPos)) {
    return OnePage([&KindPos, Target](TSNPStreamBuilder& B) {
      B.W.WriteByte(rcDraw);
      // KindPos is the kind byte. A valid target would be an earlier graphic's size field, and
      // there is none before this one, so each case must fail at KindPos.
      KindPos = B.Size();
      B.W.WriteByte(SNPGraphicBitmap | SNPGraphicReference);
      B.W.WriteInt32(Target(KindPos));
      B.W.WritePoint(0, 0);
    });
  };
  const struct {
    const char* Name;
    std::int32_t (*Target)(std::size_t KindPos);
  } GraphicCases[] = {
      {"itself", [](std::size_t K) { return static_cast<std::int32_t>(K); }},
      {"later", [](std::size_t K) { return static_cast<std::int32_t>(K + 1); }},
      {"negative", [](std::size_t) { return -5; }},
      {"beyond", [](std::size_t) { return INT32_MAX; }},
  };
  for (const auto& C : GraphicCases) {
    const TSNPStreamBuilder B = Graphic(C.Target);
    EXPECT_EQ(FailureOf(B), Damaged(KindPos, "a graphic reference to byte " + std::to_string(C.Target(KindPos)) +
                                                 ", which is not an earlier graphic's size"))
        << C.Name;
  }
}

TEST(KdConverterHostile, PageChainLoopsAndStrayLinks) {
  using TStarts = std::vector<std::size_t>;
  const struct {
    const char* Name;
    // Page is an index into PageStarts, so 1 is the second page.
    std::size_t Page;     // whose link is changed
    std::size_t Field;    // 1 = PrevPagePos, 5 = NextPagePos
    int TargetPage;       // the page header it points to, or -1 for Target itself
    std::int32_t Target;  // absolute position when TargetPage < 0
    const char16_t* Selection;
    int PageNo;
    std::string (*Message)(const TStarts& S);
  } Cases[] = {
      {"forward to itself", 1, 5, 1, 0, u"4", 0,
       [](const TStarts& S) {
         return Damaged(S[1], "the link to the next page (byte " + std::to_string(S[1]) + ") does not lead forward");
       }},
      {"A-B-A", 2, 5, 1, 0, u"5", 0,
       [](const TStarts& S) {
         return Damaged(S[2], "the link to the next page (byte " + std::to_string(S[1]) + ") does not lead forward");
       }},
      {"backward to a later page", 4, 1, 5, 0, u"", 2,
       [](const TStarts& S) {
         return Damaged(S[4], "the link to the previous page (byte " + std::to_string(S[5]) + ") does not lead back");
       }},
      // The length byte of the page's text.
      {"into a record", 1, 5, -1, 0, u"6", 0,
       [](const TStarts& S) { return Damaged(S[1] + 29, "a page header (code 80) was expected here, code 6 stands"); }},
      {"beyond the end", 0, 5, -1, 1 << 30, u"3", 0,
       [](const TStarts& S) {
         return Damaged(S[0], "the link to the next page (byte 1073741824) leads beyond the end of the file");
       }},
  };
  for (const auto& C : Cases) {
    TSNPStreamBuilder B = SixPages();
    const std::size_t Start = B.PageStarts()[C.Page];
    // With no target page and no position, the link points at Start+29. In the current layout that
    // is the 24-byte page header (1+4+4+4+4+4+1+2), then the text code and its 4-byte Y, landing
    // on the length byte of "Page 2", which is 6.
    const std::int32_t Target = C.TargetPage >= 0 ? static_cast<std::int32_t>(B.PageStarts()[C.TargetPage])
                                : C.Target != 0   ? C.Target
                                                  : static_cast<std::int32_t>(Start + 29);
    B.PatchInt32(Start + C.Field, Target);
    const std::string Expected = C.Message(B.PageStarts());
    // The backward-link case cannot be hit by rendering forward, so it walks from page 6 back to
    // page 2 and checks that ESNPDamaged arrives as an EReadError.
    if (C.PageNo != 0) {
      // Walk backwards from the last page.
      auto Stream = B.Stream();
      TRecordingRender R;
      TKDConverter Conv(*Stream, R);
      Conv.ReadReportHeader();
      Conv.GotoPage(6);
      EXPECT_THROW(
          {
            try {
              Conv.GotoPage(C.PageNo);
            } catch (const ESNPDamaged& E) {
              EXPECT_EQ(StringToUtf8(E.Message()), Expected);
              throw;
            }
          },
          EReadError)
          << C.Name;
      continue;
    }
    EXPECT_EQ(FailureOf(B, 0, C.Selection), Expected) << C.Name;
  }
}

TEST(KdConverterHostile, CountsLargerThanWhatRemains) {
  const struct {
    const char* Name;
    void (*Body)(TSNPStreamBuilder&);
    std::size_t Offset;  // from the record's start
    const char* Cause;
  } Cases[] = {
      {"polygon of 32767 points with three present",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcPolygon);
         B.W.WriteInt16(32767);
         for (int I = 0; I < 3; ++I) B.W.WritePoint(I, I);
       },
       0, "a polygon of 32768 points where 25 bytes remain"},
      {"polygon of -2",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcPolyline);
         B.W.WriteInt16(-2);
       },
       0, "a polyline of -1 points"},
      {"data block",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcPrintDataStream);
         B.W.WriteInt32(0x7FFFFFF0);
       },
       0, "a data block of 2147483632 bytes where 1 remain"},
      {"negative data block",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcPrintDataStream);
         B.W.WriteInt32(-1);
       },
       0, "a data block of -1 bytes where 1 remain"},
      {"image",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcPrintImageRect);
         B.W.WriteInt32(0x7FFFFFF0);
       },
       5, "an image of 2147483632 bytes where 1 remain"},
      {"graphic",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcDraw);
         B.W.WriteByte(SNPGraphicBitmap);
         B.W.WriteInt32(0x7FFFFFF0);
       },
       6, "a graphic of 2147483632 bytes where 1 remain"},
      {"skipped graphic",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcDraw);
         B.W.WriteByte(SNPGraphicOther);
         B.W.WriteInt32(0x7FFFFFF0);
       },
       6, "a graphic of 2147483632 bytes where 1 remain"},
      {"largest text",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcPrintData);
         B.W.WriteByte(0xFF);
         B.W.WriteByte(0xFF);
         // The two 0xFF length bytes read as 16383 characters; 7 bytes remain, six of "abc" and
         // the end-of-page byte. The failure is placed at offset 3, where the text would start.
         B.W.WriteChars(u"abc");
       },
       3, "a text of 16383 characters where 7 bytes remain"},
      {"variable payload",
       [](TSNPStreamBuilder& B) {
         B.W.WriteByte(rcVariableData);
         B.W.WriteText(u"v");
         // The offset of 6 covers the code, the name's length byte, its 2 bytes, and the size and
         // count bytes.
         B.W.WriteByte(128);
         B.W.WriteByte(1);
       },
       6, "a variable value of 128 bytes where 1 remain"},
  };
  for (const auto& C : Cases) {
    TSNPStreamBuilder B;
    B.Header(1);
    B.BeginPage();
    const std::size_t Start = B.Size();
    C.Body(B);
    B.EndPage();
    EXPECT_EQ(FailureOf(B), Damaged(Start + C.Offset, C.Cause)) << C.Name;
  }
}

TEST(KdConverterHostile, HugeFontSizesAreHeldToWhatFontsCanTake) {
  // 1610612736 points are 2^31 pixels at 96 dpi: a platform font height
  // that cannot be negated.
  auto B = OnePage([](TSNPStreamBuilder& B) {
    B.W.WriteByte(rcFontHeight);
    B.W.WriteFloat32(1610612736.0 / 72);
    B.W.WriteFloat32(0);
    B.Text(rcCenterText, 1, u"\u0001Z1610612736\u0004big", 1);
    B.W.WriteByte(rcFont);
    B.W.WriteText(u"Arial");
    B.W.WriteColor(0);
    B.W.WriteByte(0);
    B.W.WriteByte(1);
    B.W.WriteFloat32(1610612736.0 / 72);
    B.W.WriteZeros(6);
  });
  auto Stream = B.Stream();
  TRecordingRender R;
  TKDConverter C(*Stream, R);
  R.Converter = &C;
  C.ReadReportHeader();
  C.ReadPage();
  // Both the height record and the whole font record are held to a size of 32767, and the centred
  // text with its own oversized size code still draws its single run.
  EXPECT_EQ(C.Font->GetSize(), 32767);
  EXPECT_EQ(R.Lines("LeftText").size(), 1u);
}

TEST(KdConverterHostile, UnknownCodesAndHeaderCodes) {
  std::size_t At = 0;
  const auto PageWithCode = [&At](std::uint8_t Code) {
    return OnePage([&At, Code](TSNPStreamBuilder& B) {
      At = B.Size();
      B.W.WriteByte(Code);
    });
  };
  // Header codes inside a page are unknown codes there.
  for (const std::uint8_t Code : {0, 39, 44, 64, 75, 80, 81, 89, 90, 200}) {
    const TSNPStreamBuilder B = PageWithCode(Code);
    EXPECT_EQ(FailureOf(B), Damaged(At, "Unexpected code [" + std::to_string(Code) + "] found in report file."));
  }
  TSNPStreamBuilder Bad(SNPVersionWritten, 7);
  Bad.Header(1);
  TRecordingRender R;
  auto Stream = Bad.Stream();
  R.SetSNPStream(Stream.get());
  EXPECT_THROW(
      {
        try {
          R.RenderPage(0);
        } catch (const EKalendo& E) {
          EXPECT_EQ(StringToUtf8(E.Message()), Damaged(0, "Unexpected header code [7] found in report file."));
          throw;
        }
      },
      EKalendo);
  // No BeginDocument, so no EndDocument either.
  EXPECT_TRUE(R.Log.empty());
  // A page that does not start with a page header.
  TSNPStreamBuilder NoPage;
  NoPage.Header(1);
  const std::size_t HeaderEnd = NoPage.Size();
  NoPage.Code(rcLeftText);
  // The report header is followed directly by a left text (code 24) where the first page header
  // should be.
  EXPECT_EQ(FailureOf(NoPage), Damaged(HeaderEnd, "a page header (code 80) was expected here, code 24 stands"));
  // An empty file is damaged; a report without pages is the empty document;
  // one whose header promises more pages than it holds is damaged.
  EXPECT_EQ(FailureOf(TSNPStreamBuilder()), Damaged(0, "the file is empty"));
  TSNPStreamBuilder Empty;
  Empty.Header(0);
  // A header with a page count of 0 and no pages renders without error as an empty document that
  // still begins and ends.
  EXPECT_EQ(FailureOf(Empty), "");
  TRecordingRender NoPages;
  Replay(Empty, NoPages);
  EXPECT_TRUE(NoPages.Pages.empty());
  EXPECT_EQ(NoPages.Log.back(), "EndDocument");
  TSNPStreamBuilder Short;
  Short.Header(3);
  Short.TextPage();
  // The header promises 3 pages, but the file ends right after the first one.
  EXPECT_EQ(FailureOf(Short), Damaged(Short.Size(), "the file ends at byte " + std::to_string(Short.Size()) +
                                                        ", where the page header should begin"));
  TSNPStreamBuilder Open;
  Open.Header(1);
  Open.BeginPage();
  Open.Text(rcLeftText, 1, u"no end", 1);
  EXPECT_EQ(FailureOf(Open), Damaged(Open.Size(), "the file ends inside page 1, before its end-of-page record"));
}

TEST(KdConverterHostile, EveryPrefixFailsCleanlyAndEndsTheDocument) {
  const TSNPStreamBuilder B = EveryRecord();
  // Every cut before the full length must fail with a placed cause. Length 0 gives "the file is
  // empty" at byte 0.
  for (std::size_t Length = 0; Length < B.Size(); ++Length) {
    TRecordingRender R;
    auto Stream = B.Stream(Length);
    R.SetSNPStream(Stream.get());
    std::string Message;
    try {
      R.RenderPage(0);
    } catch (const Exception& E) {
      Message = StringToUtf8(E.Message());
    }
    // Where and why, the place within what there is.
    ASSERT_EQ(Message.rfind(DamagedPrefix, 0), 0u) << Length << ": " << Message;
    std::size_t CauseAt = 0;
    const unsigned long Offset = std::stoul(Message.substr(DamagedPrefix.size()), &CauseAt);
    // The damage may be placed at most at the cut, never past the bytes that exist. The +2 allows
    // for ": " plus at least one character of cause.
    EXPECT_LE(Offset, Length) << Message;
    EXPECT_GT(Message.size(), DamagedPrefix.size() + CauseAt + 2) << Message;
    // A log holding only the bin selection means the document never began; once it has begun, it
    // must end.
    if (!R.Log.empty() && R.Log.back() != "SelectBinNumber 265") {
      ASSERT_EQ(R.Log.back(), "EndDocument") << Length;
    }
  }
}

TEST(KdConverterGraphics, KindsWithoutAClassAreSkippedAndBitmapRecordsNeedBitmaps) {
  std::size_t Start = 0;
  const auto Graphic = [&Start](std::uint8_t Kind, const std::vector<std::uint8_t>& Data) {
    return OnePage([&Start, Kind, Data](TSNPStreamBuilder& B) {
      Start = B.Size();
      B.W.WriteByte(rcPrintBitmapRect);
      B.W.WriteByte(Kind);
      B.W.WriteInt32(static_cast<std::int32_t>(Data.size()));
      B.W.WriteBytes(Data);
      B.W.WritePoint(1, 1);
      B.W.WritePoint(2, 2);
      B.Text(rcLeftText, 1, u"next", 1);
    });
  };
  // These kinds have no class behind them, so the record is skipped by its size and the following
  // text still draws.
  for (const std::uint8_t Kind : {0, 4, 5, 127}) {
    TRecordingRender R;
    Replay(Graphic(Kind, TinyBmp()), R);
    EXPECT_TRUE(R.Lines("PrintBitmapRect").empty()) << int{Kind};
    EXPECT_EQ(R.Lines("LeftText").size(), 1u) << int{Kind};
  }
  TIcon Icon;
  Icon.SetSize(2, 2);
  TMemoryStream IconBytes;
  Icon.SaveToStream(IconBytes);
  const std::vector<std::uint8_t> Ico(IconBytes.Memory(), IconBytes.Memory() + IconBytes.GetSize());
  const TSNPStreamBuilder IconForBitmap = Graphic(SNPGraphicIcon, Ico);
  // An icon under a record that draws bitmaps fails at the record's start.
  EXPECT_EQ(FailureOf(IconForBitmap), Damaged(Start, "a record that draws a bitmap holds another kind of graphic"));
  // Data that is not an image of its kind: the graphic's own error, placed.
  const TSNPStreamBuilder BitmapAsIcon = Graphic(SNPGraphicIcon, TinyBmp());
  // Bitmap bytes declared as an icon fail with the icon reader's own error, placed at Start+6
  // where the graphic's data begins.
  EXPECT_EQ(FailureOf(BitmapAsIcon),
            Damaged(Start + 6, "a graphic that cannot be read (Icon image is not valid: not an icon file (offset 0))"));
}

TEST(KdConverterKDTF, BlockOfOneWordPrintsAtXWithoutSpacing) {
  auto B = OnePage([](TSNPStreamBuilder& B) {
    B.W.WriteByte(rcPrintSpaces);
    B.W.WriteFloat32(2);
    B.W.WriteText(u"\u0001B1\u0004Word");
    B.W.WriteFloat32(1.5);
    B.W.WriteFloat32(5);
  });
  TRecordingRender R;
  Replay(B, R);
  // A block of one word is drawn as a plain left text at X, with no width to spread.
  EXPECT_EQ(R.Lines("LeftText"), std::vector<std::string>{"LeftText \"Word\" 1.5,2"});
  EXPECT_TRUE(R.Lines("RightText").empty());
}

TEST(KdConverterKDTF, BlockSpreadsTheGapsToTheWidth) {
  auto B = OnePage([](TSNPStreamBuilder& B) {
    B.W.WriteByte(rcPrintSpaces);
    B.W.WriteFloat32(2);
    B.W.WriteText(u"\u0001B0\u0004one two \u0001B1\u0004three four");
    B.W.WriteFloat32(1);
    B.W.WriteFloat32(6);
  });
  TRecordingRender R;
  Replay(B, R);
  // Runs start with a left-aligned word; further words (the trailing space of
  // the first run among them) end where the gaps put them, the last one at
  // X + Width.
  EXPECT_EQ(R.Lines("LeftText").size(), 2u);
  const auto Right = R.Lines("RightText");
  ASSERT_EQ(Right.size(), 3u);
  EXPECT_EQ(Right[2].substr(0, 17), "RightText \" four\"");
  EXPECT_NEAR(std::stod(Right[2].substr(18)), 7.0, 0.005);
}

TEST(KdConverterKDTF, RunsAdvanceAndMeasuringLeavesTheFontAsItWas) {
  // The codes of a text act within it: the centred text starts in the font
  // the first one started in, as the canvas measured it. Measuring it for
  // centring must not leave its last run's codes in force for its first run.
  auto B = OnePage([](TSNPStreamBuilder& B) {
    // The left text logs two runs, plain then bold. The centred text starts plain again, as its
    // codes act only within it. The right text repeats the left one's fonts.
    B.Text(rcLeftText, 1, u"\u0001B0\u0004ab\u0001B1\u0004cd", 1);
    B.Text(rcCenterText, 2, u"ab\u0001B0\u0004ab", 4);
    B.Text(rcRightText, 3, u"\u0001B0\u0004ab\u0001B1\u0004cd", 4);
  });
  auto Stream = B.Stream();
  std::vector<bool> BoldAtLeftText;
  struct TBoldRender : TRecordingRender {
    std::vector<bool>* Bold = nullptr;
    void LeftText(const String& Text, double X, double Y) override {
      Bold->push_back(Converter->Font->GetStyle().Contains(fsBold));
      TRecordingRender::LeftText(Text, X, Y);
    }
  } R;
  R.Bold = &BoldAtLeftText;
  R.SetSNPStream(Stream.get());
  R.RenderPage(0);
  const auto Lines = R.Lines("LeftText");
  ASSERT_EQ(Lines.size(), 6u);
  // The centred text's first run must be plain even though its width was measured through its last
  // run.
  EXPECT_EQ(BoldAtLeftText, (std::vector<bool>{false, true, false, false, false, true}));
  const auto XOf = [&Lines](int I) { return std::stod(Lines[I].substr(Lines[I].rfind(' ') + 1)); };
  EXPECT_DOUBLE_EQ(XOf(0), 1);
  // Plain is the width of "ab" in the plain font; runs of the same text must advance by it.
  const double Plain = XOf(1) - XOf(0);
  EXPECT_GT(Plain, 0.05);
  EXPECT_NEAR(XOf(5) - XOf(4), Plain, 1e-4);  // the log keeps 6 digits
  // Right-aligned, the whole text ends at 4; centred, its middle is there.
  EXPECT_GT(4 - XOf(4), Plain);
  EXPECT_NEAR(XOf(3) - XOf(2), Plain, 1e-4);
  EXPECT_NEAR(XOf(2), 4 - Plain, 1e-4);
}

}  // namespace
