// Shaped and right-to-left text in the PDF: glyphs of the shaper placed by its
// advances and offsets, read back in logical order by poppler, clusters in
// marked content, visible missing glyphs and invisible format characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>

#include "Character.h"
#include "KdRenderPDFTestSupport.h"

using kdpdftest::CheckWithReaders;
using kdpdftest::TPdfHarness;

namespace {

// Pixels darker than mid-grey in a rendering of Pdf's first page at Dpi.
int InkPixels(const std::string& Pdf, int Dpi) {
  kdtest::TempDir Dir;
  const std::string File = (Dir / "ink.pdf").string();
  kdtest::WriteFileBytes(File, Pdf);
  const auto Raster =
      kdtest::RunCommand({"pdftoppm", "-r", std::to_string(Dpi), "-gray", "-singlefile", File, (Dir / "ink").string()});
  EXPECT_EQ(Raster.ExitCode, 0) << Raster.Err;
  // A binary PGM: "P5", width, height, maximum, one blank, then a byte per pixel.
  const std::string Image = kdtest::ReadFileBytes(Dir / "ink.pgm");
  std::istringstream Header(Image);
  std::string Magic;
  int Width = 0, Height = 0, Maximum = 0;
  Header >> Magic >> Width >> Height >> Maximum;
  EXPECT_EQ(Magic, "P5");
  const std::size_t Pixels = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
  EXPECT_GE(Image.size(), Pixels);
  int Ink = 0;
  for (std::size_t I = Image.size() - std::min(Pixels, Image.size()); I < Image.size(); ++I)
    if (static_cast<unsigned char>(Image[I]) < 128) ++Ink;
  return Ink;
}

std::string PdfOf(const String& FaceName, const std::vector<String>& Lines) {
  TPdfHarness H;
  return H.Run(1, [&](int) {
    H.SetFont(FaceName, 14);
    for (std::size_t I = 0; I < Lines.size(); ++I) H.Render.LeftText(Lines[I], 1, 1 + 0.4 * static_cast<double>(I));
  });
}

// Each line is one script without punctuation, so that poppler's own
// reordering, which treats punctuation as left to right, leaves it whole.
TEST(PdfShapedText, EveryScriptReadsBackInLogicalOrder) {
  const std::vector<String> Lines = {
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0644\u0644\u0627\u062E\u062A\u0628"
      u"\u0627\u0631",
      u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",
      u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0915\u094D\u0937\u0924\u094D\u0930"
      u"\u093F\u092F",
      u"\u0B95\u0BA3\u0BCD\u0B95\u0BC6\u0BB4\u0BC1\u0BA4\u0BCD\u0BA4\u0BC1",
      u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E0A\u0E32\u0E27\u0E42\u0E25\u0E01",
      u"\uC548\uB155\uD558\uC138\uC694 \uC138\uACC4",
      u"Latin e\u0301t\u00E9 x\u0303\u0302",
  };
  const std::string Pdf = PdfOf(u"Arial", Lines);
  const std::string Text = CheckWithReaders(Pdf);
  // poppler marks the right-to-left stretches it put back in order.
  const std::string Plain = std::regex_replace(Text, std::regex("\xE2\x80[\xAA-\xAE]"), "");
  for (const String& Line : Lines) EXPECT_NE(Plain.find(StringToUtf8(Line)), std::string::npos) << Plain;
  // The lam-alef ligature and the Devanagari conjuncts are clusters with
  // their text in marked content; every marked span is closed.
  EXPECT_NE(Pdf.find("/Span<</ActualText <FEFF"), std::string::npos);
  const auto Count = [&](const std::string& Needle) {
    std::size_t N = 0;
    for (std::size_t At = Pdf.find(Needle); At != std::string::npos; At = Pdf.find(Needle, At + 1)) ++N;
    return N;
  };
  EXPECT_EQ(Count("BDC\r\n"), Count("EMC\r\n"));
  // Marks are raised or lowered with the text rise, which is put back.
  EXPECT_NE(Pdf.find(" Ts\r\n"), std::string::npos);
  EXPECT_EQ(Pdf.rfind(" Ts\r\n"), Pdf.rfind("0 Ts\r\n") + 1);
}

TEST(PdfShapedText, MissingGlyphIsAVisibleBoxThatExtractsAsItself) {
  // Liberation Serif's own missing glyph is blank; the box of another face
  // stands in, and the subset keeps its outline.
  for (const String& Face : {String(u"Times New Roman"), String(u"Arial")}) {
    SCOPED_TRACE(StringToUtf8(Face));
    const std::string Pdf = PdfOf(Face, {u"\U0010FFFD"});
    EXPECT_GT(InkPixels(Pdf, 72), 5);
    const std::string Text = CheckWithReaders(Pdf);
    EXPECT_NE(Text.find("\xF4\x8F\xBF\xBD"), std::string::npos) << Text;
  }
}

TEST(PdfShapedText, FormatCharactersDrawNothing) {
  const std::string Invisible = PdfOf(u"Arial", {u"\u200D\u200C\u200E\u200F\u202A\u202E\u2066\u2069\uFE0F\uFEFF"});
  EXPECT_EQ(InkPixels(Invisible, 72), 0);
  // Between letters they leave them where they would be without them.
  const std::string With = PdfOf(u"Arial", {u"a\u200Db\uFEFFc\u2069d"});
  const std::string Without = PdfOf(u"Arial", {u"abcd"});
  EXPECT_EQ(InkPixels(With, 150), InkPixels(Without, 150));
  const std::string Text = CheckWithReaders(With);
  const std::string Plain =
      std::regex_replace(Text, std::regex("\xE2\x80[\x8B-\x8F\xAA-\xAE]|\xE2\x81[\xA6-\xA9]|\xEF\xBB\xBF"), "");
  EXPECT_NE(Plain.find("abcd"), std::string::npos) << Text;
}

// A memo of right-to-left paragraphs: lines wrapped on the logical text stay
// within the margins (Letter, one inch each side: 72 to 540 pt), start at the
// right margin, and read back in order.
TEST(PdfShapedText, RightToLeftMemoParagraphsStartAtTheRightMargin) {
  kdtest::TempDir Dir;
  const std::string Sentence =
      "\xD9\x87\xD8\xB0\xD9\x87 \xD9\x81\xD9\x82\xD8\xB1\xD8\xA9 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 "
      "\xD9\x84\xD9\x84\xD8\xA7\xD8\xAE\xD8\xAA\xD8\xA8\xD8\xA7\xD8\xB1 ";
  std::string Memo;
  for (int I = 0; I < 12; ++I) Memo += Sentence;
  Memo += "\n\n";
  for (int I = 0; I < 12; ++I) Memo += Sentence;
  const std::string In = (Dir / "rtl.txt").string();
  const std::string Out = (Dir / "rtl.pdf").string();
  kdtest::WriteFileBytes(In, Memo);
  const auto Run = kdtest::RunCommand({KD_MEMO2PDF, "--font", "Arial", "--size", "12", In, Out});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  const auto Boxes = kdtest::RunCommand({"pdftotext", "-bbox", Out, "-"});
  ASSERT_EQ(Boxes.ExitCode, 0);
  const std::regex Word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)")re");
  double Left = 1e9, Right = 0;
  int Words = 0;
  for (auto It = std::sregex_iterator(Boxes.Out.begin(), Boxes.Out.end(), Word); It != std::sregex_iterator(); ++It) {
    Left = std::min(Left, std::stod((*It)[1]));
    Right = std::max(Right, std::stod((*It)[2]));
    ++Words;
  }
  EXPECT_EQ(Words, 2 * 12 * 4);
  EXPECT_GE(Left, 72.0 - 0.01);
  EXPECT_NEAR(Right, 540.0, 0.01);
  const auto Text = kdtest::RunCommand({"pdftotext", Out, "-"});
  const std::string Plain = std::regex_replace(Text.Out, std::regex("\xE2\x80[\xAA-\xAE]|\n"), " ");
  EXPECT_NE(std::regex_replace(Plain, std::regex(" +"), " ").find(Sentence + Sentence + Sentence), std::string::npos)
      << Text.Out;
}

}  // namespace
