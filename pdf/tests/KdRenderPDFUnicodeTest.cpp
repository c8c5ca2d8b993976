// Text beyond Windows-1252: composite fonts of the same face and of stand-in
// faces, characters beyond U+FFFF, lone surrogates, subset font programs,
// and what the readers make of all of it.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "Character.h"
#include "KdFont.h"
#include "KdRenderPDFTestSupport.h"
#include "detail/CidFont.h"

using kdpdftest::CheckWithReaders;
using kdpdftest::ObjectText;
using kdpdftest::TPdfHarness;

namespace {

// A line each of Greek, Cyrillic, Chinese, Japanese, emoji and accented
// Latin, with a word of plain Latin in each.
const std::vector<String> ScriptLines = {
    u"Greek: \u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5",
    u"Cyrillic: \u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440",
    u"Chinese: \u4F60\u597D\uFF0C\u4E16\u754C",
    u"Japanese: \u3053\u3093\u306B\u3061\u306F\u3001\u4E16\u754C\u30AB\u30BF\u30AB\u30CA",
    u"Emoji: \U0001F600 \U0001F44D \u2192 \u2603",
    u"Latin: \u0151\u0142\u0107 \u00E9\u00E8\u00FC\u00DF \u0153\u20AC",
};

std::string SaveTemp(const kdtest::TempDir& Dir, const std::string& Name, const std::string& Pdf) {
  const std::string Path = (Dir / Name).string();
  kdtest::WriteFileBytes(Path, Pdf);
  return Path;
}

// Every "/FontFile2 n 0 R" target's /Length1.
std::vector<long> FontProgramSizes(const std::string& Pdf) {
  std::vector<long> Sizes;
  const std::regex Ref(R"(/FontFile2 (\d+) 0 R)");
  for (auto It = std::sregex_iterator(Pdf.begin(), Pdf.end(), Ref); It != std::sregex_iterator(); ++It) {
    // Appended piece by piece: GCC 12 sees an overlap in "\n" + str + "..." that is not there.
    std::string Head = "\n";
    Head += (*It)[1].str();
    Head += " 0 obj";
    const std::size_t At = Pdf.find(Head);
    std::smatch M;
    const std::string Dict = Pdf.substr(At, 200);
    if (std::regex_search(Dict, M, std::regex(R"(/Length1 (\d+))"))) Sizes.push_back(std::stol(M[1]));
  }
  return Sizes;
}

// Runs once with the whole document buffered and once streamed, so both writing paths must give
// small subset fonts and readable text.
TEST(PdfUnicode, EveryScriptComesOutAsSubsetFontsThatReadersAccept) {
  for (bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered);
    TPdfHarness H;
    H.Render.SetBufferDocument(Buffered);
    const std::string Pdf = H.Run(1, [&](int) {
      H.SetFont(u"Arial", 14);
      for (std::size_t I = 0; I < ScriptLines.size(); ++I)
        H.Render.LeftText(ScriptLines[I], 1, 1 + 0.4 * static_cast<double>(I));
    });
    // Uncompressed, the whole page stays small: subsets, not font files.
    EXPECT_LE(Pdf.size(), 120u * 1024u);
    // Records each mode's byte count in the test report, so the sizes of the two paths can be
    // compared between runs.
    RecordProperty(Buffered ? "BufferedBytes" : "StreamingBytes", static_cast<int>(Pdf.size()));
    const std::string Text = CheckWithReaders(Pdf);
    for (const String& Line : ScriptLines) EXPECT_NE(Text.find(StringToUtf8(Line)), std::string::npos) << Text;
    // None of the script lines contains '?', so any '?' in the extracted text is a character a
    // reader could not map back to Unicode.
    EXPECT_EQ(Text.find('?'), std::string::npos) << Text;

    kdtest::TempDir Dir;
    // pdffonts prints one row per font, with the columns name, type, encoding, embedded, subset
    // and Unicode map. The checks below match rows against that layout.
    const auto Fonts = kdtest::RunCommand({"pdffonts", SaveTemp(Dir, "u.pdf", Pdf)});
    ASSERT_EQ(Fonts.ExitCode, 0) << Fonts.Err;
    // Helvetica for the code page's characters; every embedded font a subset
    // with a six-letter tag.
    EXPECT_TRUE(std::regex_search(Fonts.Out, std::regex(R"(Helvetica\s+Type 1\s+WinAnsi\s+no)"))) << Fonts.Out;
    // Each CID TrueType row must carry a six-capital subset tag, use Identity-H, and answer yes to
    // embedded, subset and Unicode map.
    int Embedded = 0;
    std::istringstream Lines(Fonts.Out);
    for (std::string Line; std::getline(Lines, Line);) {
      if (Line.find("CID TrueType") == std::string::npos) continue;
      ++Embedded;
      EXPECT_TRUE(
          std::regex_search(Line, std::regex(R"(^[A-Z]{6}\+\S+\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)")))
          << Line;
    }
    // Liberation Sans (Helvetica's face) for Greek, Cyrillic and "őłć", and
    // stand-ins for CJK, the arrow and the emoji.
    EXPECT_GE(Embedded, 3) << Fonts.Out;
    // The trailing space requires the tagged name to end right after "LiberationSans", so a
    // differently named variant does not count.
    EXPECT_NE(Fonts.Out.find("+LiberationSans "), std::string::npos) << Fonts.Out;
  }
}

TEST(PdfUnicode, NoCoveredCharacterIsDrawnWithTheMissingGlyph) {
  TPdfHarness H;
  std::set<char32_t> Missing;
  std::size_t Shown = 0;
  const std::vector<const char16_t*> Faces = {u"Arial", u"Times New Roman", u"Courier New", u"DejaVu Serif"};
  auto Baseline = [&](std::size_t Face, std::size_t Line) {
    return 1 + 0.3 * static_cast<double>(Face * (ScriptLines.size() + 1) + Line);
  };
  std::vector<std::vector<double>> LabelEnd(Faces.size(), std::vector<double>(ScriptLines.size()));
  const std::string Pdf = H.Run(1, [&](int) {
    for (std::size_t Face = 0; Face < Faces.size(); ++Face) {
      H.SetFont(Faces[Face], 12);
      for (std::size_t I = 0; I < ScriptLines.size(); ++I) {
        H.Render.LeftText(ScriptLines[I], 1, Baseline(Face, I));
        // The label is the text up to and including its first space, for example "Greek: ". The
        // line's script characters start at 1 plus the label's width in the current font.
        const String Label = ScriptLines[I].substr(0, ScriptLines[I].find(u' ') + 1);
        LabelEnd[Face][I] = 1 + kdpdftest::TRenderPDFPeer::CurrentFont(H.Render)->GetTextWidth(Label, 12);
      }
    }
    // Runs inside Draw, while the document is still open, and reads every composite font's CID
    // table. Entry 0 is skipped; each later entry counts as shown, and one with glyph 0 records
    // its code point.
    for (const auto& Entry : kdpdftest::TRenderPDFPeer::Document(H.Render).Fonts().Fonts().Items()) {
      if (!Entry.Object->IsComposite()) continue;
      const auto& Font = static_cast<const TKDPDFFontComposite&>(*Entry.Object);
      const auto& Cids = Font.FCids->Entries();
      for (std::size_t Cid = 1; Cid < Cids.size(); ++Cid) {
        ++Shown;
        if (Cids[Cid].Glyph == 0) Missing.insert(Cids[Cid].CodePoint);
      }
    }
  });
  // At least 41 composite-font characters across the four faces, so the glyph check below covers
  // real text.
  EXPECT_GT(Shown, 40u);
  // A character shown with glyph 0 must be one that no installed face has.
  for (char32_t C : Missing) {
    char Query[32];
    // fc-list lists the families whose charset holds the hexadecimal code point. Empty output
    // means no installed face covers the character, which is the only case where glyph 0 is
    // allowed.
    std::snprintf(Query, sizeof Query, ":charset=%x", static_cast<unsigned>(C));
    EXPECT_EQ(kdtest::RunCommand({"fc-list", Query, "family"}).Out, "") << std::hex << static_cast<unsigned>(C);
  }
  // The rendered page shows ink on every line.
  kdtest::TempDir Dir;
  const std::string File = SaveTemp(Dir, "g.pdf", Pdf);
  // With no output root, pdftoppm writes the single-page grey image (PGM) to standard output.
  const auto Raster = kdtest::RunCommand({"pdftoppm", "-r", "36", "-gray", File});
  ASSERT_EQ(Raster.ExitCode, 0) << Raster.Err;
  const std::string& Pgm = Raster.Out;
  // A Letter page of 8.5 by 11 inches at 36 dpi: 8.5 * 36 = 306 columns and 11 * 36 = 396 rows.
  const std::size_t Width = 306, Height = 396;
  ASSERT_GE(Pgm.size(), Width * Height);
  // The pixels are the last Width * Height bytes; everything before them is the PGM header.
  const std::size_t Pixels = Pgm.size() - Width * Height;
  for (std::size_t Face = 0; Face < Faces.size(); ++Face) {
    for (std::size_t I = 0; I < ScriptLines.size(); ++I) {
      // The band of the line's characters after its label.
      const auto Bottom = static_cast<std::size_t>(Baseline(Face, I) * 36) + 2;
      std::size_t Dark = 0;
      for (std::size_t Y = Bottom - 10; Y < Bottom; ++Y)
        for (auto X = static_cast<std::size_t>(LabelEnd[Face][I] * 36) + 1; X < Width; ++X)
          if (static_cast<unsigned char>(Pgm[Pixels + Y * Width + X]) < 160) ++Dark;
      EXPECT_GT(Dark, 10u) << StringToUtf8(Faces[Face]) << ", line " << I;
    }
  }
}

TEST(PdfUnicode, CharactersBeyondTheBmpAreOneGlyphMappedToTheirPair) {
  TPdfHarness H;
  double Pair = 0, Single = 0, Lone = 0, Replacement = 0;
  const std::string Pdf = H.Run(1, [&](int) {
    H.SetFont(u"Arial", 20);
    H.Render.LeftText(u"a\U0001F600b", 1, 1);
    // A lone surrogate is drawn, measured and extracted as U+FFFD.
    H.Render.LeftText(u"x\xD800y\xDC00z", 1, 2);
    TKDPDFFont* F = kdpdftest::TRenderPDFPeer::CurrentFont(H.Render);
    // The emoji's width must match half the width of two emoji, and Pair must exceed 0.1, so the
    // pair is measured as one nonzero glyph each time.
    Pair = F->GetTextWidth(u"\U0001F600", 20);
    Single = F->GetTextWidth(u"\U0001F600\U0001F600", 20) / 2;
    Lone = F->GetTextWidth(u"\xD800", 20);
    Replacement = F->GetTextWidth(u"\uFFFD", 20);
  });
  EXPECT_GT(Pair, 0.1);
  EXPECT_DOUBLE_EQ(Pair, Single);
  EXPECT_DOUBLE_EQ(Lone, Replacement);
  // The shown code for U+1F600 is its UTF-16 pair D83D DE00. Neither lone surrogate may appear as
  // a code of its own, since each becomes U+FFFD.
  EXPECT_NE(Pdf.find("<D83DDE00>"), std::string::npos);
  EXPECT_EQ(Pdf.find("<D800>"), std::string::npos);
  EXPECT_EQ(Pdf.find("<DC00>"), std::string::npos);
  const std::string Text = CheckWithReaders(Pdf);
  // The literal is split so that the escape \x80 does not take "b" as another hex digit. F0 9F 98
  // 80 is U+1F600 in UTF-8; EF BF BD is U+FFFD.
  EXPECT_NE(Text.find("a\xF0\x9F\x98\x80"
                      "b"),
            std::string::npos)
      << Text;
  EXPECT_NE(Text.find("x\xEF\xBF\xBDy\xEF\xBF\xBDz"), std::string::npos) << Text;
}

TEST(PdfUnicode, ACharacterNoFaceHasIsTheMissingGlyphButExtractsAsItself) {
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) {
    H.SetFont(u"Arial", 20);
    H.Render.LeftText(u"[\U0010FFFD]", 1, 1);
  });
  // A precondition: if any installed face covered U+10FFFD, the missing glyph would not be
  // exercised.
  ASSERT_EQ(kdtest::RunCommand({"fc-list", ":charset=10fffd"}).Out, "");
  // DBFF DFFD is U+10FFFD in UTF-16. The code stays the character itself, so extraction gives its
  // UTF-8 F4 8F BF BD.
  EXPECT_NE(Pdf.find("<DBFFDFFD>"), std::string::npos);
  EXPECT_NE(CheckWithReaders(Pdf).find("[\xF4\x8F\xBF\xBD]"), std::string::npos);
}

TEST(PdfUnicode, LayoutAndDrawingAgreeInWidth) {
  struct TCase {
    const char16_t* Face;
    const char16_t* Text;
  };
  for (const TCase& Case : {TCase{u"Arial", u"\u4F60\u597D\u4E16\u754C\u041F\u0440\u0438\u0432\u0435\u0442"},
                            TCase{u"Courier New", u"\u3053\u3093\u306B\u3061\u306F\u2192\u0151\u0142"},
                            TCase{u"DejaVu Sans", u"\u4E16\u754C\U0001F600\u03A9\u03B1"}}) {
    SCOPED_TRACE(StringToUtf8(Case.Face));
    TPdfHarness H;
    H.Render.SetEmbedFonts(true);
    double Measured = 0;
    const std::string Pdf = H.Run(1, [&](int) {
      H.SetFont(Case.Face, 24);
      H.Render.LeftText(Case.Text, 1, 2);
      // GetTextWidth returns inches; multiplying by 72 gives points, the unit of pdftotext's
      // boxes.
      Measured = kdpdftest::TRenderPDFPeer::CurrentFont(H.Render)->GetTextWidth(Case.Text, 24) * 72.0;
    });
    // The canvas's font manager measures the same.
    TFont Font;
    Font.SetName(Case.Face);
    // At 72 pixels per inch one pixel is one point, so the canvas width compares directly with
    // Measured.
    Font.SetPixelsPerInch(72);
    Font.SetSize(24);
    const double Canvas = FontManager().TextWidth(Font, Case.Text);
    EXPECT_NEAR(Canvas, Measured, Measured * 0.01);

    kdtest::TempDir Dir;
    const std::string Box = kdtest::RunCommand({"pdftotext", "-bbox", SaveTemp(Dir, "w.pdf", Pdf), "-"}).Out;
    const std::regex Word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)")re");
    // The union of all word boxes spans the drawn line. Min must sit near 72 pt because the text
    // starts at x = 1 inch.
    double Min = 1e9, Max = 0;
    for (auto It = std::sregex_iterator(Box.begin(), Box.end(), Word); It != std::sregex_iterator(); ++It) {
      Min = std::min(Min, std::stod((*It)[1]));
      Max = std::max(Max, std::stod((*It)[2]));
    }
    ASSERT_GT(Max, Min) << Box;
    EXPECT_NEAR(Min, 72.0, 0.5);
    EXPECT_NEAR(Max - Min, Measured, Measured * 0.01) << Box;
  }
}

TEST(PdfUnicode, SubsetFontsOffEmbedsWholeFilesWithoutTags) {
  for (bool Subset : {true, false}) {
    SCOPED_TRACE(Subset);
    TPdfHarness H;
    H.Render.SetSubsetFonts(Subset);
    H.Render.SetEmbedFonts(true);
    const std::string Pdf = H.Run(1, [&](int) {
      H.SetFont(u"DejaVu Sans", 12);
      H.Render.LeftText(u"Simple", 1, 1);
      H.SetFont(u"Arial", 12);
      H.Render.LeftText(u"\u4E16\u754C", 1, 2);
    });
    const std::vector<long> Sizes = FontProgramSizes(Pdf);
    // Exactly two font programs: the face for "Simple" and the face that holds the two CJK
    // characters drawn with Arial selected.
    ASSERT_EQ(Sizes.size(), 2u);
    // Whole font files exceed 100000 bytes; subsets of a few glyphs stay below that.
    for (long Size : Sizes) EXPECT_EQ(Size > 100000, !Subset) << Size;
    // The \r\n after the name requires the tag on exactly "DejaVuSans", not on a longer name that
    // starts the same way.
    EXPECT_EQ(std::regex_search(Pdf, std::regex(R"(/BaseFont /[A-Z]{6}\+DejaVuSans\r\n)")), Subset);
    EXPECT_EQ(std::regex_search(Pdf, std::regex(R"(/BaseFont /[A-Z]{6}\+DroidSansFallback)")), Subset);
    const std::string Text = CheckWithReaders(Pdf);
    EXPECT_NE(Text.find("Simple"), std::string::npos);
    EXPECT_NE(Text.find("\u4E16\u754C"), std::string::npos) << Text;
  }
}

TEST(PdfUnicode, TheSameTextGivesTheSameBytes) {
  auto Render = [](bool Buffered) {
    TPdfHarness H;
    H.Render.SetBufferDocument(Buffered);
    H.Render.SetEmbedFonts(true);
    // Page counts from 0, so page one uses Arial and page two DejaVu Serif. Two runs in the same
    // mode must match byte for byte, subset tags and font programs included.
    return H.Run(2, [&](int Page) {
      H.SetFont(Page == 0 ? u"Arial" : u"DejaVu Serif", 12);
      for (std::size_t I = 0; I < ScriptLines.size(); ++I)
        H.Render.LeftText(ScriptLines[I], 1, 1 + 0.3 * static_cast<double>(I));
    });
  };
  EXPECT_EQ(Render(true), Render(true));
  EXPECT_EQ(Render(false), Render(false));
}

}  // namespace
