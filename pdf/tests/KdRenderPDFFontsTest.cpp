// Fonts: PDF names, the kinds of font objects, widths, embedding, composite
// fonts with their ToUnicode maps, resource names and text measuring.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "KdRenderPDFTestSupport.h"

using kdpdftest::CheckWithReaders;
using kdpdftest::ObjectText;
using kdpdftest::TPdfHarness;

namespace {

// Collects the text from each "/Type /Font" up to the next "endobj", so assertions search only
// font objects. The key also matches "/Type /FontDescriptor", so descriptors are collected too. If
// no "endobj" follows, the length becomes npos minus Pos and substr takes the rest of the file.
std::string FontDictionaries(const std::string& Pdf) {
  std::string All;
  // Restarting the search at Pos + 1 finds each object once and never stalls on the same match.
  for (std::size_t Pos = Pdf.find("/Type /Font"); Pos != std::string::npos; Pos = Pdf.find("/Type /Font", Pos + 1))
    All += Pdf.substr(Pos, Pdf.find("endobj", Pos) - Pos);
  return All;
}

TEST(PdfFonts, PlatformFontsMapToPdfFontNames) {
  const struct {
    String Name;
    TFontStyles Style;
    // Passed to SetEmbedBaseFonts. With it on, Arial and Courier New become TrueType fonts named
    // after the face, while MS Sans Serif still falls back to Type1 Helvetica.
    bool EmbedBase;
    std::string PdfName;
    std::string Subtype;
  } Cases[] = {
      {u"Arial", {fsBold}, false, "Helvetica-Bold", "Type1"},
      {u"arial", {fsBold, fsItalic, fsUnderline}, false, "Helvetica-BoldOblique", "Type1"},
      {u"Courier New", {fsItalic}, false, "Courier-Oblique", "Type1"},
      {u"Times New Roman", {fsBold, fsItalic}, false, "Times-BoldItalic", "Type1"},
      {u"TimesRoman", {}, false, "Times-Roman", "Type1"},
      // Not installed here: fontconfig would substitute an unrelated family,
      // so the text is set in Helvetica, which every reader has.
      {u"MS Sans Serif", {}, false, "Helvetica", "Type1"},
      {u"Tahoma", {fsBold}, false, "Helvetica-Bold", "Type1"},
      {u"DejaVu Sans", {fsBold}, false, "DejaVuSans,Bold", "TrueType"},
      {u"Liberation Serif", {fsItalic}, false, "LiberationSerif,Italic", "TrueType"},
      {u"Arial", {fsBold}, true, "Arial,Bold", "TrueType"},
      {u"Courier New", {}, true, "CourierNew", "TrueType"},
      {u"MS Sans Serif", {}, true, "Helvetica", "Type1"},
      {u"Symbol", {}, false, "Symbol", "Type1"},
  };
  // Each case gets its own harness, so font numbering and objects start afresh.
  for (const auto& C : Cases) {
    SCOPED_TRACE(StringToUtf8(C.Name));
    TPdfHarness H;
    H.Render.SetEmbedBaseFonts(C.EmbedBase);
    const std::string Pdf = H.Run(1, [&](int) {
      H.SetFont(C.Name, 12, C.Style);
      H.Render.LeftText(u"Text", 1, 1);
    });
    const std::string Fonts = FontDictionaries(Pdf);
    // The trailing "\r\n" makes the match exact, so "Helvetica" cannot match inside
    // "Helvetica-Bold".
    EXPECT_NE(Fonts.find("/BaseFont /" + C.PdfName + "\r\n"), std::string::npos) << Fonts;
    EXPECT_NE(Fonts.find("/Subtype /" + C.Subtype + "\r\n"), std::string::npos) << Fonts;
    // No case sets SetEmbedFonts, so turning on base-font embedding alone must not write a font
    // file.
    EXPECT_EQ(Pdf.find("/FontFile2"), std::string::npos);
    // TrueType fonts carry a descriptor and a Widths array covering codes 32 to 255.
    if (C.Subtype == "TrueType") {
      EXPECT_NE(Pdf.find("/Type /FontDescriptor"), std::string::npos);
      EXPECT_NE(Fonts.find("/FirstChar 32\r\n/LastChar 255\r\n/Widths ["), std::string::npos);
    }
    // Symbol shows "Text" as the Greek letters at those codes.
    EXPECT_NE(CheckWithReaders(Pdf).find(C.PdfName == "Symbol" ? "\u03A4\u03B5\u03BE\u03C4" : "Text"),
              std::string::npos);
  }
}

// Symbol and ZapfDingbats have no Latin glyphs for WinAnsiEncoding to name:
// they keep their built-in encodings, and their text is written in their
// own codes, from the private-use codes of a symbol font, from Unicode
// symbols, and as raw bytes for the characters up to U+00FF.
TEST(PdfFonts, SymbolAndDingbatsKeepTheirBuiltInEncodings) {
  TPdfHarness H;
  std::string Content;
  const std::string Pdf = H.Run(1, [&](int) {
    H.SetFont(u"Symbol", 12);
    H.Render.LeftText(u"\uF0B7 \u2022 a\u03B1\u00B7\u2264\u4E00", 1, 1);
    H.SetFont(u"ZapfDingbats", 12);
    H.Render.LeftText(u"\u2713\u2022\u25CF\u2605\u2460\u27BE\u2705", 1, 2);
    H.SetFont(u"Arial", 12);
    H.Render.LeftText(u"\u2022", 1, 3);
    Content = H.PageContent();
  });
  // Each symbol-font line is written as one hex string of single-byte codes in that font's own
  // encoding.
  EXPECT_NE(Content.find("<B720B7206161B7A320>Tj"), std::string::npos) << Content;
  EXPECT_NE(Content.find("<336C6C48ACFE20>Tj"), std::string::npos) << Content;
  EXPECT_NE(Content.find("(\x95)Tj"), std::string::npos) << Content;  // a text font keeps WinAnsiEncoding
  const std::string Fonts = FontDictionaries(Pdf);
  // Each dictionary is cut at its first ">>". Any /Encoding inside it would override the font's
  // built-in encoding.
  for (const char* Name : {"/BaseFont /Symbol\r\n", "/BaseFont /ZapfDingbats\r\n"}) {
    const std::size_t At = Fonts.find(Name);
    ASSERT_NE(At, std::string::npos) << Name;
    const std::string Dictionary = Fonts.substr(At, Fonts.find(">>", At) - At);
    EXPECT_EQ(Dictionary.find("/Encoding"), std::string::npos) << Dictionary;
  }
  // Arial maps to Helvetica and is the only one of the three fonts given WinAnsiEncoding.
  EXPECT_NE(Fonts.find("/BaseFont /Helvetica\r\n/Encoding /WinAnsiEncoding"), std::string::npos) << Fonts;
  // Readers map the built-in codes back to the characters.
  const std::string Text = CheckWithReaders(Pdf);
  // Input and expected text correspond character by character. For example, "a" and U+03B1 both
  // read back as α, and U+00B7 reads back as a bullet. This is because raw bytes up to U+00FF take
  // the Symbol font's meaning.
  for (const char* Shown : {"\u2022 \u2022 \u03B1\u03B1\u2022\u2264", "\u2713\u25CF\u25CF\u2605\u2460"})
    EXPECT_NE(Text.find(Shown), std::string::npos) << Shown << "\n" << Text;
}

TEST(PdfFonts, TrueTypeWidthsFollowTheCodePage) {
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) {
    H.SetFont(u"DejaVu Sans", 12);
    H.Render.LeftText(u"\u20AC 100", 1, 1);
  });
  // Liberation/DejaVu widths in 1/1000 em: the blank of DejaVu Sans is 318
  // (font units 651 of 2048, measured at 500 pixels and doubled).
  const std::string Font = ObjectText(Pdf, 7);
  std::smatch M;
  // The first entry is the width of code 32, the blank, since FirstChar is 32.
  ASSERT_TRUE(std::regex_search(Font, M, std::regex(R"(/Widths \[(\d+) )")));
  const int Blank = std::stoi(M[1]);
  EXPECT_NEAR(Blank, 318, 2);
  // Code 0x80 is the euro sign in Windows-1252: it has a real width.
  std::vector<int> Widths;
  // Adding 9 skips the nine characters of "/Widths [".
  const std::string List = Font.substr(Font.find("/Widths [") + 9);
  std::istringstream In(List.substr(0, List.find(']')));
  for (int W; In >> W;) Widths.push_back(W);
  // The list has 255 - 32 + 1 = 224 entries.
  ASSERT_EQ(Widths.size(), 224u);
  // Code 0x80 sits at index 0x80 - 32 = 96.
  EXPECT_GT(Widths[0x80 - 32], 400);
  // Codes without a glyph fall back to the blank's width.
  EXPECT_NE(ObjectText(Pdf, 8).find("/MissingWidth " + std::to_string(Blank) + "\r\n"), std::string::npos);
  const std::string Text = CheckWithReaders(Pdf);
  EXPECT_NE(Text.find("\xE2\x82\xAC 100"), std::string::npos);
}

TEST(PdfFonts, DescriptorsAreInGlyphSpaceUnitsAndDegrees) {
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) {
    H.SetFont(u"DejaVu Sans", 12, {fsItalic});
    H.Render.LeftText(u"slanted", 1, 1);
  });
  const std::string Descriptor = ObjectText(Pdf, 8);
  // A missing key records a failure but returns 0, so the remaining checks still run.
  auto Value = [&](const std::string& Key) {
    std::smatch M;
    EXPECT_TRUE(std::regex_search(Descriptor, M, std::regex(Key + R"( (-?\d+)\r\n)"))) << Key;
    return M.empty() ? 0 : std::stoi(M[1]);
  };
  // DejaVu Sans Oblique: Windows ascent 1901 and descent 483 of 2048 units,
  // italic angle -11 degrees.
  EXPECT_NEAR(Value("/Ascent"), 928, 2);
  EXPECT_NEAR(Value("/Descent"), -236, 2);
  EXPECT_EQ(Value("/ItalicAngle"), -11);
  // In the PDF font flags, 32 is Nonsymbolic and 64 is Italic.
  EXPECT_EQ(Value("/Flags"), 32 + 64);
  CheckWithReaders(Pdf);
}

TEST(PdfFonts, FontObjectsAreSharedAndNamedInOrderOfFirstUse) {
  TPdfHarness H;
  // Page 1 uses Times, Arial and Arial; page 2 uses Times, Courier New and Arial. Size, underline
  // and strike-out change no font object, so three faces give exactly F1 to F3.
  const std::string Pdf = H.Run(2, [&](int Page) {
    H.SetFont(u"Times New Roman", 10);
    H.Render.LeftText(u"a", 1, 1);
    H.SetFont(Page == 1 ? u"Arial" : u"Courier New", 20, {fsUnderline, fsStrikeOut});
    H.Render.LeftText(u"b", 1, 2);
    H.SetFont(u"Arial", 8);
    H.Render.LeftText(u"c", 1, 3);
  });
  const std::string Fonts = FontDictionaries(Pdf);
  EXPECT_NE(Fonts.find("/Name /F1\r\n/BaseFont /Times-Roman"), std::string::npos);
  EXPECT_NE(Fonts.find("/Name /F2\r\n/BaseFont /Helvetica\r\n"), std::string::npos);
  EXPECT_NE(Fonts.find("/Name /F3\r\n/BaseFont /Courier\r\n"), std::string::npos);
  EXPECT_EQ(Fonts.find("/Name /F4"), std::string::npos);
  // Every page lists every font of the document.
  EXPECT_NE(ObjectText(Pdf, 4).find("/F1 9 0 R \r\n/F2 10 0 R \r\n/F3 11 0 R \r\n"), std::string::npos);
  CheckWithReaders(Pdf);
}

TEST(PdfFonts, EmbeddingWritesTheWholeFontFile) {
  for (bool Buffered : {true, false}) {
    TPdfHarness H;
    H.Render.SetBufferDocument(Buffered);
    H.Render.SetEmbedFonts(true);
    // With subsetting off, the stream must hold the whole face.
    H.Render.SetSubsetFonts(false);
    const std::string Pdf = H.Run(1, [&](int) {
      H.SetFont(u"DejaVu Sans", 12);
      H.Render.LeftText(u"Embedded", 1, 1);
      H.SetFont(u"Arial", 12);
      H.Render.LeftText(u"Standard", 1, 2);
    });
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Pdf, M, std::regex(R"(/FontFile2 (\d+) 0 R)")));
    const std::string File = ObjectText(Pdf, std::stoi(M[1]));
    // Length equal to Length1 shows the font stream is stored unfiltered.
    ASSERT_TRUE(std::regex_search(File, M, std::regex(R"(<< /Length (\d+) \r\n/Length1 (\d+) >>)")));
    EXPECT_EQ(M[1], M[2]);
    // More than 100000 bytes rules out a small subset.
    EXPECT_GT(std::stoi(M[1]), 100000);
    EXPECT_NE(CheckWithReaders(Pdf).find("Embedded"), std::string::npos);
    kdtest::TempDir Dir;
    kdtest::WriteFileBytes(Dir / "e.pdf", Pdf);
    // pdffonts must report DejaVu Sans as embedded and Helvetica as not embedded.
    const std::string Listing = kdtest::RunCommand({"pdffonts", (Dir / "e.pdf").string()}).Out;
    EXPECT_TRUE(std::regex_search(Listing, std::regex(R"(DejaVuSans\s+TrueType\s+WinAnsi\s+yes)"))) << Listing;
    EXPECT_TRUE(std::regex_search(Listing, std::regex(R"(Helvetica\s+Type 1\s+WinAnsi\s+no)"))) << Listing;
  }
}

TEST(PdfFonts, RestrictedLicenceForbidsEmbedding) {
  EXPECT_TRUE(kdpdf::IsEmbeddingAllowed(0x0000));   // installable
  EXPECT_TRUE(kdpdf::IsEmbeddingAllowed(0x0004));   // preview and print
  EXPECT_TRUE(kdpdf::IsEmbeddingAllowed(0x0008));   // editable
  EXPECT_FALSE(kdpdf::IsEmbeddingAllowed(0x0002));  // restricted licence
  // The restricted bit 0x0002 refuses embedding even when other bits are set.
  EXPECT_FALSE(kdpdf::IsEmbeddingAllowed(0x0302));
}

TEST(PdfFonts, CompositeFontsShowTwoByteCodesWithAToUnicodeMap) {
  for (bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered);
    TPdfHarness H;
    H.Render.SetBufferDocument(Buffered);
    const std::string Pdf = H.Run(1, [&](int) {
      H.SetFont(u"Arial Unicode MS", 14);
      H.Render.LeftText(u"Grüße (x) \u20AC \u4E2D", 1, 1);
    });
    const std::string Fonts = FontDictionaries(Pdf);
    // A subset: the six-letter tag before the name.
    EXPECT_TRUE(std::regex_search(Fonts, std::regex("/Subtype /Type0\r\n/Name /F1\r\n/BaseFont /[A-Z]{6}\\+"
                                                    "#41#72#69#61#6C#55#6E#69#63#6F#64#65#4D#53\r\n"
                                                    "/Encoding /Identity-H\r\n")))
        << Fonts;
    EXPECT_NE(Fonts.find("/Subtype /CIDFontType2"), std::string::npos);
    // Each character its own CID, in order of first use; the CJK character,
    // which the face lacks, comes from a stand-in face's font.
    EXPECT_NE(Pdf.find("<00010002000300040005000600070008000900060"
                       "00A0006>Tj\r\n/F2 14.00 Tf\r\n<0001>Tj"),
              std::string::npos);
    // Each CID maps back to its Unicode value in the ToUnicode map.
    EXPECT_NE(Pdf.find("<0001> <4E2D>"), std::string::npos);
    EXPECT_NE(Pdf.find("<000A> <20AC>"), std::string::npos);
    EXPECT_NE(Pdf.find("/W [\r\n1 [\r\n"), std::string::npos);
    EXPECT_NE(Pdf.find("/Ordering (Identity)"), std::string::npos);
    const std::string Text = CheckWithReaders(Pdf);
    EXPECT_NE(Text.find("Grüße (x) € 中"), std::string::npos) << Text;
  }
}

TEST(PdfFonts, CompositeFontTextIsDrawn) {
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) {
    H.SetFont(u"Arial Unicode MS", 72);
    H.Render.LeftText(u"HHHH", 0.5, 2);
  });
  kdtest::TempDir Dir;
  kdtest::WriteFileBytes(Dir / "c.pdf", Pdf);
  // At 10 dpi, a letter page becomes an 85 x 110 grey PGM, whose pixels are the last 85 * 110
  // bytes of the output.
  const auto Raster = kdtest::RunCommand({"pdftoppm", "-r", "10", "-gray", (Dir / "c.pdf").string()});
  ASSERT_EQ(Raster.ExitCode, 0) << Raster.Err;
  const std::string& Pgm = Raster.Out;
  std::size_t Dark = 0;
  for (std::size_t I = Pgm.size() - 85 * 110; I < Pgm.size(); ++I)
    if (static_cast<unsigned char>(Pgm[I]) < 128) ++Dark;
  // Large 72-point text must darken more than 20 pixels below mid grey. An empty glyph rendering
  // would leave the page white.
  EXPECT_GT(Dark, 20u);
}

TEST(PdfFonts, ShiftJisCharsetMakesACompositeFont) {
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) {
    // The character set is set before SetFont, so the font created there already asks for
    // Shift-JIS and comes out as a composite subset.
    H.State.Font->SetCharSet(SHIFTJIS_CHARSET);
    H.SetFont(u"MS Gothic", 12, {fsBold});
    H.Render.LeftText(u"\u65E5\u672C", 1, 1);
  });
  EXPECT_TRUE(std::regex_search(Pdf, std::regex("/BaseFont /[A-Z]{6}\\+#4D#53#47#6F#74#68#69#63#2C#42#6F#6C#64")));
  EXPECT_NE(CheckWithReaders(Pdf).find("日本"), std::string::npos);
}

TEST(PdfFonts, HelveticaWidthsAgreeWithWhatReadersShow) {
  TPdfHarness H;
  const String Sample = u"The quick brown fox jumps over the lazy dog";
  double Measured = 0;
  const std::string Pdf = H.Run(1, [&](int) {
    H.SetFont(u"Arial", 24);
    H.Render.LeftText(Sample, 1, 2);
    // The width is multiplied by 72 and compared with pdftotext's point coordinates, so
    // GetTextWidth returns inches.
    Measured = kdpdftest::TRenderPDFPeer::CurrentFont(H.Render)->GetTextWidth(Sample, 24) * 72.0;
  });
  kdtest::TempDir Dir;
  kdtest::WriteFileBytes(Dir / "w.pdf", Pdf);
  const std::string Box = kdtest::RunCommand({"pdftotext", "-bbox", (Dir / "w.pdf").string(), "-"}).Out;
  std::regex Word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)")re");
  double Min = 1e9, Max = 0;
  // The span runs from the leftmost word start to the rightmost word end, covering the whole line.
  for (auto It = std::sregex_iterator(Box.begin(), Box.end(), Word); It != std::sregex_iterator(); ++It) {
    Min = std::min(Min, std::stod((*It)[1]));
    Max = std::max(Max, std::stod((*It)[2]));
  }
  ASSERT_GT(Max, Min);
  // The text starts at x = 1 inch, which is 72 points.
  EXPECT_NEAR(Min, 72.0, 0.5);
  EXPECT_NEAR(Max - Min, Measured, Measured * 0.01);
  // The same text measured directly with Liberation Sans, the face behind Arial.
  TDeviceContext DC(3000, 3000);
  TLogFont Log;
  // A height of -500 asks for a 500-pixel em. The extent in pixels times 2 gives thousandths of an
  // em; times 24 / 1000 gives points. For example, 250 pixels makes 500/1000 em, which is 12
  // points.
  Log.Height = -500;
  Log.FaceName = u"Liberation Sans";
  DC.SelectFont(CreateFontIndirect(Log));
  EXPECT_NEAR(GetTextExtentPoint32(&DC, Sample).cx * 2.0 / 1000.0 * 24.0, Measured, Measured * 0.001);
}

}  // namespace
