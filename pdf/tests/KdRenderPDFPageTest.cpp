// Page content: the operators each drawing and text operation writes, and
// the graphics-state trackers that keep unchanged state from being repeated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "KdRenderPDFTestSupport.h"
#include "detail/PdfOut.h"

using kdpdftest::CheckWithReaders;
using kdpdftest::TPdfHarness;

namespace {

// A harness inside an open document on its first page, with a solid black
// pen one point wide and a solid white brush.
class PdfPage : public ::testing::Test {
 protected:
  PdfPage() {
    H.Render.BeginDocument();
    H.Render.BeginPage();
    H.Render.snPenWidth = 1.0 / 72.0;
    Mark();
  }
  // What the page received since the last call.
  std::string Since() {
    const std::string& All = H.PageContent();
    std::string Part = All.substr(FMark);
    FMark = All.size();
    return Part;
  }
  void Mark() { FMark = H.PageContent().size(); }
  // Finishes the document and checks it with the readers.
  std::string Finish() {
    H.Render.EndPage();
    H.Render.EndDocument();
    return CheckWithReaders(
        std::string(reinterpret_cast<const char*>(H.Output.Memory()), static_cast<std::size_t>(H.Output.GetSize())));
  }

  TPdfHarness H;
  std::size_t FMark = 0;
};

TEST_F(PdfPage, FirstRectangleWritesItsStateAndASecondOnlyItsPath) {
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_EQ(Since(), "[] 0 d\r\n0 0 0 RG\r\n1 1 1 rg\r\n1.0000 w \r\n72.0000 720.0000 72.0000 -72.0000 re b\r\n");
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_EQ(Since(), "72.0000 720.0000 72.0000 -72.0000 re b\r\n");
  Finish();
}

TEST_F(PdfPage, ColoursAreWrittenAgainAfterText) {
  H.Render.Rectangle(1, 1, 2, 2);
  H.SetFont(u"Arial", 10, {}, clRed);
  H.Render.LeftText(u"red", 1, 3);
  EXPECT_NE(Since().find("BT\r\n1 0 0 rg\r\n/F1 10.00 Tf\r\n72.0000 576.0000 Td\r\n(red)Tj\r\nET\r\n"),
            std::string::npos);
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_EQ(Since(), "0 0 0 RG\r\n1 1 1 rg\r\n72.0000 720.0000 72.0000 -72.0000 re b\r\n");
  // The same colour again is not repeated inside the next text.
  H.Render.LeftText(u"again", 1, 4);
  EXPECT_NE(Since().find("BT\r\n1 0 0 rg\r\n"), std::string::npos);
  H.Render.LeftText(u"again", 1, 5);
  EXPECT_EQ(Since().find(" rg"), std::string::npos);
  Finish();
}

TEST_F(PdfPage, ClearPenAndBrushDrawNothingAndFillRectOnlyFills) {
  H.State.Pen->SetStyle(psClear);
  H.State.Brush->SetStyle(bsClear);
  H.Render.Rectangle(1, 1, 2, 2);
  H.Render.Ellipse(1, 1, 2, 2);
  H.Render.Polygon({{1, 1}, {2, 2}, {1, 2}});
  H.Render.LineTo(3, 3);
  EXPECT_EQ(Since(), "");
  H.State.Pen->SetStyle(psSolid);
  H.State.Brush->SetStyle(bsSolid);
  H.State.Brush->SetColor(clBlue);
  H.Render.FillRect(Rect(72, 72, 144, 108));
  EXPECT_EQ(Since(), "[] 0 d\r\n0 0 0 RG\r\n0 0 1 rg\r\n1.0000 w \r\n72.0000 720.0000 72.0000 -36.0000 re f\r\n");
  EXPECT_EQ(H.State.Pen->GetStyle(), psSolid);
  Finish();
}

TEST_F(PdfPage, DashesFollowThePenStyle) {
  const std::pair<TPenStyle, std::string> Cases[] = {
      {psDash, "[13 6] 0 d"},       {psDot, "[2] 0 d"},
      {psDashDot, "[8 4 1 4] 0 d"}, {psDashDotDot, "[10 3 2 2 2 3] 0 d"},
      {psSolid, "[] 0 d"},          {psInsideFrame, "[] 0 d"},
  };
  for (const auto& [Style, Line] : Cases) {
    H.State.Pen->SetStyle(Style);
    H.Render.Rectangle(1, 1, 2, 2);
    EXPECT_EQ(Since().substr(0, Line.size() + 2), Line + "\r\n");
  }
  Finish();
}

TEST_F(PdfPage, HatchedBrushesUsePatternsAndSolidSwitchesBack) {
  H.State.Brush->SetStyle(bsCross);
  H.State.Brush->SetColor(clRed);
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_NE(Since().find("/Pattern cs\r\n/P1 scn\r\n"), std::string::npos);
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_EQ(Since().find("scn"), std::string::npos);
  H.State.Brush->SetStyle(bsSolid);
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_EQ(Since(), "/DeviceRGB cs\r\n0 0 0 RG\r\n1 0 0 rg\r\n72.0000 720.0000 72.0000 -72.0000 re b\r\n");
  H.State.Brush->SetStyle(bsCross);
  H.State.Brush->SetColor(clBlue);
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_NE(Since().find("/P2 scn"), std::string::npos);
  const auto& Patterns = kdpdftest::TRenderPDFPeer::Document(H.Render).Patterns();
  ASSERT_EQ(Patterns.Count(), 2);
  EXPECT_EQ(Patterns.Items()[0].Key, "bsCross000000FF");
  EXPECT_EQ(Patterns.Items()[0].Object->FPatternStream,
            "q\r\n1 0 0 RG\r\n1 i\r\n0 0 8 8 re\r\nW n\r\n1 J 0 j 0.5 w 10 M []0 d\r\n"
            "0 4 m\r\n8 4 l\r\n4 0 m\r\n4 8 l\r\nS Q");
  Finish();
}

TEST_F(PdfPage, RotatedTextHasAMatrixAndNoUnderline) {
  H.SetFont(u"Arial", 10, {fsUnderline});
  H.State.FontData.Rotation = 90;
  H.Render.FontChanged(nullptr);
  H.Render.LeftText(u"up", 1, 5);
  EXPECT_EQ(Since(),
            "BT\r\n0 0 0 rg\r\n/F1 10.00 Tf\r\n72.0000 432.0000 Td\r\n"
            "0.0000 1.0000 -1.0000 0.0000 72.0000 432.0000 Tm\r\n(up)Tj\r\nET\r\n");
  Finish();
}

TEST_F(PdfPage, UnderlineAndStrikeoutAreLinesInTheTextColour) {
  H.SetFont(u"Arial", 10, {fsUnderline, fsStrikeOut}, clGreen);
  H.Render.LeftText(u"lined", 1, 5);
  const std::string Out = Since();
  // Underline: pen (10 + 1) * 0.0014 inches = 1.1088 points, 1.5 pen widths below the baseline.
  EXPECT_NE(Out.find("0 0.502 0 RG\r\n"), std::string::npos) << Out;
  EXPECT_NE(Out.find("1.1088 w \r\n72.0000 430.3368 m\r\n"), std::string::npos) << Out;
  // Strikeout: (10 + 1) * 0.0006 inches, 0.22 of the size above the baseline.
  EXPECT_NE(Out.find("0.4752 w \r\n72.0000 434.2000 m\r\n"), std::string::npos) << Out;
  EXPECT_DOUBLE_EQ(H.Render.snPenWidth, 1.0 / 72.0);
  Finish();
}

TEST_F(PdfPage, SuperscriptAndSubscriptAreSmallerAndShifted) {
  H.State.LineHeight = 0.25f;
  H.SetFont(u"Arial", 10);
  H.State.FontData.Superscript = true;
  H.Render.LeftText(u"2", 1, 2);
  EXPECT_NE(Since().find("/F1 6.20 Tf\r\n72.0000 657.0000 Td\r\n"), std::string::npos);
  H.State.FontData.Superscript = false;
  H.State.FontData.Subscript = true;
  H.Render.LeftText(u"2", 1, 2);
  EXPECT_NE(Since().find("/F1 6.20 Tf\r\n72.0000 639.0000 Td\r\n"), std::string::npos);
  Finish();
}

TEST_F(PdfPage, CentredAndRightTextEndWhereTheyShould) {
  H.SetFont(u"Courier New", 12);
  // Courier: 0.6 em per character, 7.2 points at 12 points.
  H.Render.CenterText(u"abcd", 2, 1);
  EXPECT_NE(Since().find("129.6000 720.0000 Td"), std::string::npos);
  H.Render.RightText(u"abcd", 2, 1);
  EXPECT_NE(Since().find("115.2000 720.0000 Td"), std::string::npos);
  Finish();
}

TEST_F(PdfPage, JustifiedTextSpreadsTheGaps) {
  H.SetFont(u"Courier New", 12);
  // "a b  c" is 6 characters (0.6 inch); 1.2 inches leave 0.6 inch for 3 gaps
  // of 0.1 inch more than a blank each.
  H.Render.PrintSpaces(u"a b  c", 1, 1, 1.2);
  const std::string Out = Since();
  EXPECT_NE(Out.find("72.0000 720.0000 Td\r\n(a)Tj"), std::string::npos) << Out;
  // Each further word is set right-aligned with the blanks before it, every
  // blank 0.3 inch wide (a blank and a third of the space left):
  // " b" ends at 1.1 + 0.1 + 0.3 inches.
  EXPECT_NE(Out.find("93.6000 720.0000 Td\r\n( b)Tj"), std::string::npos) << Out;
  // The last word ends at X + Width.
  EXPECT_NE(Out.find("136.8000 720.0000 Td\r\n(  c)Tj"), std::string::npos) << Out;
  // A single word is spread letter by letter.
  H.Render.PrintSpaces(u"xyz", 1, 2, 1.0);
  const std::string Word = Since();
  EXPECT_NE(Word.find("(x)Tj"), std::string::npos);
  EXPECT_NE(Word.find("129.6000 648.0000 Td\r\n( z)Tj"), std::string::npos) << Word;
  EXPECT_NE(Finish().find('a'), std::string::npos);
}

TEST_F(PdfPage, ClippedTextClipsWhateverThePenAndBrush) {
  H.State.Pen->SetStyle(psClear);
  H.State.Brush->SetStyle(bsClear);
  H.Render.TextRect(Rect(72, 72, 144, 90), 1, 1.2, u"clipped text");
  const std::string Out = Since();
  EXPECT_EQ(Out.substr(0, 48), " q \r\n72.0000 720.0000 72.0000 -18.0000 re W n \r\n") << Out;
  EXPECT_NE(Out.find("(clipped text)Tj\r\nET\r\n Q \r\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(H.Render.snPenWidth, 1.0 / 72.0);
  // " Q " dropped the state set inside: the next drawing writes it again.
  H.State.Pen->SetStyle(psSolid);
  H.Render.Rectangle(1, 1, 2, 2);
  EXPECT_EQ(Since().substr(0, 8), "[] 0 d\r\n");
  Finish();
}

TEST_F(PdfPage, PolylineBreaksAfterEveryFourthPoint) {
  std::vector<TFloatPoint> Points;
  Points.reserve(9);
  for (int I = 0; I < 9; ++I) Points.push_back({1.0 + I / 10.0, 1.0});
  H.Render.MoveTo(1, 1);
  Since();
  H.Render.Polyline(Points);
  const std::string Out = Since();
  EXPECT_EQ(Out,
            "72.0000 720.0000 l 79.2000 720.0000 l 86.4000 720.0000 l 93.6000 720.0000 l \r\n"
            "100.8000 720.0000 l 108.0000 720.0000 l 115.2000 720.0000 l 122.4000 720.0000 l \r\n"
            "129.6000 720.0000 l S\r\n");
  Finish();
}

TEST_F(PdfPage, PolygonOutlineIsClosed) {
  H.State.Brush->SetStyle(bsClear);
  H.Render.MoveTo(1, 1);
  H.Render.Polygon({{1, 1}, {2, 1}, {2, 2}});
  const std::string Outline = Since();
  EXPECT_EQ(Outline.substr(Outline.size() - 23), "144.0000 648.0000 l s\r\n");
  H.State.Brush->SetStyle(bsSolid);
  H.Render.MoveTo(1, 1);
  H.Render.Polygon({{1, 1}, {2, 1}, {2, 2}});
  const std::string Filled = Since();
  EXPECT_EQ(Filled.substr(Filled.size() - 23), "144.0000 648.0000 l b\r\n");
  Finish();
}

// The arc points of a content stream, parsed back (points).
std::vector<std::pair<double, double>> PathPoints(const std::string& Out) {
  std::vector<std::pair<double, double>> Points;
  std::istringstream In(Out);
  std::vector<double> Numbers;
  std::string Token;
  while (In >> Token) {
    if (Token == "m" || Token == "c") {
      for (std::size_t I = 0; I + 1 < Numbers.size(); I += 2) Points.push_back({Numbers[I], Numbers[I + 1]});
      Numbers.clear();
    } else if (std::isdigit(static_cast<unsigned char>(Token[0])) || Token[0] == '-') {
      Numbers.push_back(std::stod(Token));
    } else {
      Numbers.clear();
    }
  }
  return Points;
}

TEST_F(PdfPage, QuarterAndThreeQuarterArcs) {
  // Box (1,1)-(3,3): centre (2,2) inches = (144, 648) points, radius 72.
  H.Render.Arc(1, 1, 3, 3, 3, 2, 2, 1);  // rightmost to topmost: a quarter
  std::string Out = Since();
  EXPECT_NE(Out.find("% arc code\r\n"), std::string::npos);
  auto Points = PathPoints(Out);
  ASSERT_EQ(Points.size(), 4u);                  // one segment
  EXPECT_NEAR(Points.front().first, 144, 1e-3);  // drawn from the top back to the right
  EXPECT_NEAR(Points.front().second, 720, 1e-3);
  EXPECT_NEAR(Points.back().first, 216, 1e-3);
  EXPECT_NEAR(Points.back().second, 648, 1e-3);
  EXPECT_EQ(Out.substr(Out.size() - 3), "S\r\n");

  H.Render.Arc(1, 1, 3, 3, 2, 1, 3, 2);  // topmost to rightmost: three quarters
  Out = Since();
  Points = PathPoints(Out);
  ASSERT_EQ(Points.size(), 10u);  // three segments
  EXPECT_NEAR(Points.front().first, 144, 1e-3);
  EXPECT_NEAR(Points.front().second, 720, 1e-3);
  EXPECT_NEAR(Points[3].first, 72, 1e-3);    // through the leftmost point
  EXPECT_NEAR(Points[6].second, 576, 1e-3);  // and the bottom
  EXPECT_NEAR(Points.back().first, 216, 1e-3);
  for (const auto& [X, Y] : {Points[0], Points[3], Points[6], Points[9]})
    EXPECT_NEAR(std::hypot(X - 144, Y - 648), 72, 1e-3);
  Finish();
}

TEST_F(PdfPage, ArcWithEqualStartAndEndIsAWholeEllipse) {
  H.Render.Arc(1, 1, 3, 3, 3, 2, 3, 2);
  const auto Points = PathPoints(Since());
  ASSERT_EQ(Points.size(), 13u);  // four segments
  EXPECT_NEAR(Points.front().first, Points.back().first, 1e-3);
  EXPECT_NEAR(Points.front().second, Points.back().second, 1e-3);
  EXPECT_NEAR(Points[6].first, 72, 1e-3);  // half way round: the leftmost point
  Finish();
}

TEST_F(PdfPage, ArcsFollowTheBoxHeight) {
  // A box 4 inches wide and 2 high: the half ellipse from the right to the
  // left end passes through the top at 1 inch above the centre.
  H.Render.Arc(0, 0, 4, 2, 4, 1, 0, 1);
  const auto Points = PathPoints(Since());
  ASSERT_EQ(Points.size(), 7u);
  EXPECT_NEAR(Points[3].first, 144, 1e-3);
  EXPECT_NEAR(Points[3].second, 792, 1e-3);
  for (const auto& P : Points) EXPECT_LE(P.second, 792 + 1e-3);
  // A pie closes to the centre; a chord with a clear brush closes and strokes.
  H.Render.Pie(1, 1, 3, 3, 3, 2, 2, 1);
  EXPECT_NE(Since().find("144.0000 648.0000 l b\r\n"), std::string::npos);
  H.State.Brush->SetStyle(bsClear);
  H.Render.Chord(1, 1, 3, 3, 3, 2, 2, 1);
  const std::string Chord = Since();
  EXPECT_EQ(Chord.substr(Chord.size() - 3), "s\r\n");
  Finish();
}

TEST_F(PdfPage, EllipsesAndRoundRectanglesRespectTheFrameMode) {
  H.Render.snFrameMode = fmSplit;
  H.Render.Ellipse(1, 1, 3, 2);
  auto Points = PathPoints(Since());
  ASSERT_EQ(Points.size(), 13u);
  EXPECT_NEAR(Points[0].first, 144, 1e-3);
  EXPECT_NEAR(Points[0].second, 720, 1e-3);
  EXPECT_NEAR(Points[3].first, 216, 1e-3);
  H.Render.snFrameMode = fmInside;
  H.Render.Ellipse(1, 1, 3, 2);
  Points = PathPoints(Since());
  EXPECT_NEAR(Points[3].first, 215.5, 1e-3);  // half the pen width inside
  H.Render.RoundRect(1, 1, 3, 2, 0.5, 0.5);
  const std::string Round = Since();
  EXPECT_EQ(std::count(Round.begin(), Round.end(), 'c'), 4);
  EXPECT_EQ(Round.substr(Round.size() - 3), "b\r\n");
  Finish();
}

TEST_F(PdfPage, HostileNumbersNeverReachTheFileAsNanOrExponents) {
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  H.Render.snPenWidth = Nan;
  H.Render.Rectangle(Nan, Inf, -Inf, 1e38);
  H.Render.Arc(Nan, 0, 1, Inf, 0, 0, 1, 1);
  H.Render.Ellipse(1e-9, 1e38, -1e38, 0);
  H.SetFont(u"Arial", 1e38);
  H.Render.LeftText(u"x", Nan, Inf);
  Finish();
}

TEST_F(PdfPage, HostileCharactersStayInsideTheirStrings) {
  const String Text = {u'a', 0, u'b', 0xD800, u'c', 0xFFFF, u')', u'd', u'\\', u'(', u'\r', u'\n'};
  for (const char16_t* Face : {u"Arial", u"Arial Unicode MS"}) {
    H.SetFont(Face, 12);
    H.Render.LeftText(Text, 1, 1);
    H.Render.CenterText(Text, 4, 2);
  }
  const std::string Out = Since();
  // The code page's characters stay in the simple font's strings; the lone
  // surrogate and U+FFFF go to composite fonts, as CIDs.
  const std::string Simple = std::string("(a") + '\0' + "b)Tj\r\n/F2 12.00 Tf\r\n<0001>Tj\r\n/F1 12.00 Tf\r\n(c)Tj";
  EXPECT_NE(Out.find(Simple), std::string::npos) << Out;
  EXPECT_NE(Out.find("Tf\r\n(\\)d\\\\\\(\r\n)Tj"), std::string::npos) << Out;
  EXPECT_NE(Out.find("<000100020003000400050006000700080009000A000B000C>Tj"), std::string::npos) << Out;
  EXPECT_NE(Finish().find('a'), std::string::npos);
}

TEST(PdfPageOperators, StringsAreEscapedWhereverTheCharacterStands) {
  // Long text is escaped many characters at a time: each character that
  // needs more than a copy, at every place of a text longer than two blocks.
  struct TCase {
    char16_t Char;
    const char* Out;
  };
  const TCase Cases[] = {{u'(', "\\("},       {u')', "\\)"},       {u'\\', "\\\\"},
                         {u'\u00E9', "\xE9"}, {u'\u20AC', "\x80"}, {u'\u4E2D', "?"},
                         {u'\u8000', "?"},    {u'\x7F', "\x7F"},   {u'\x01', "\x01"}};
  for (const TCase& C : Cases) {
    for (std::size_t At = 0; At < 20; ++At) {
      String Text(20, u'a');
      Text[At] = C.Char;
      const std::string Want = std::string(At, 'a') + C.Out + std::string(19 - At, 'a');
      EXPECT_EQ(kdpdf::EscapeText(Text), Want) << At;
    }
  }
}

TEST(PdfPageOperators, NumbersColoursAndStrings) {
  using namespace kdpdf::detail;
  std::string Out;
  OpMoveTo(Out, 1.23456, -0.00001);
  OpLineTo(Out, 2.5, 3);
  OpTextMatrix(Out, 1, 0, 0, 1, 0.00005, -0.00005);
  EXPECT_EQ(Out, "1.2346 0.0000 m\r\n2.5000 3.0000 l 1.0000 0.0000 0.0000 1.0000 0.0001 -0.0001 Tm\r\n");
  EXPECT_EQ(kdpdf::GetKDPDFColor(RGB(128, 255, 0)), "0.502 1 0");
  EXPECT_EQ(kdpdf::GetKDPDFColor(clWindowText), "0 0 0");
  EXPECT_EQ(kdpdf::EscapeText(u"a(b)c\\d\u00E9\u4E2D"), "a\\(b\\)c\\\\d\xE9?");
  EXPECT_EQ(kdpdf::HexName(u"Ab,\u4E2D"), "#41#62#2C#4E2D");
  EXPECT_EQ(NameOf(u"My Font#1/x\u00E9"), "My#20Font#231#2Fx#E9");
  // Names are escaped when they are made; operators write them as they are.
  using kdpdf::TPdfName;
  EXPECT_EQ(TPdfName::FromText(u"My Font#1/x\u00E9").Escaped(), "My#20Font#231#2Fx#E9");
  EXPECT_EQ(TPdfName::FromHex(u"Ab,\u4E2D").Escaped(), "#41#62#2C#4E2D");
  EXPECT_EQ(TPdfName::FromBytes("F1").Escaped(), "F1");
  Out.clear();
  OpFont(Out, TPdfName::FromBytes("A B(C)"), 9);
  OpDrawXObject(Out, TPdfName::FromBytes("G1 Do"));
  OpSetPattern(Out, TPdfName::FromBytes("P\x80"));
  EXPECT_EQ(Out, "/A#20B#28C#29 9.00 Tf\r\n/G1#20Do Do\r\n/P#80 scn\r\n");
  EXPECT_DOUBLE_EQ(kdpdf::PointAngle(0, 0, 1, 0), 360);
  EXPECT_DOUBLE_EQ(kdpdf::PointAngle(0, 0, 0, -1), 90);
  EXPECT_DOUBLE_EQ(kdpdf::PointAngle(0, 0, -1, 0), 180);
  EXPECT_DOUBLE_EQ(kdpdf::PointAngle(0, 0, 0, 1), 270);
  EXPECT_NEAR(kdpdf::PointAngle(0, 0, 1, -1), 45, 1e-12);
}

}  // namespace
