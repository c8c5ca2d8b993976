// Bidirectional ordering against Unicode's own conformance file, and shaping
// against HarfBuzz's command-line shaper on the installed faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Character.h"
#include "FontServices.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "TextShaping.h"

namespace {

constexpr const char* BidiCharacterTestPath = "/usr/share/unicode/BidiCharacterTest.txt";

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Every line of the file: field 0 the code points, 1 the direction (0 left
// to right, 1 right to left, 2 from the text), 2 the paragraph level, 3 the
// levels ("x" for a character rule X9 removes), 4 the visual order of the
// characters that are not removed.
TEST(TextShaping, BidiCharacterTestConformance) {
  std::ifstream in(BidiCharacterTestPath);
  ASSERT_TRUE(in) << BidiCharacterTestPath << " (Debian package unicode-data) is missing";
  std::string line;
  int cases = 0;
  std::vector<std::string> failures;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Split(line, ';');
    if (fields.size() < 5) continue;
    std::u32string text;
    for (const std::string& hex : Split(fields[0], ' '))
      if (!hex.empty()) text += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    const int direction = std::stoi(fields[1]);
    const TBidiLine resolved = ResolveBidiLine(text, direction == 0   ? tdLeftToRight
                                                     : direction == 1 ? tdRightToLeft
                                                                      : tdAuto);
    ++cases;
    bool ok = resolved.ParagraphLevel == std::stoi(fields[2]);
    std::vector<bool> removed(text.size(), false);
    std::size_t i = 0;
    for (const std::string& level : Split(fields[3], ' ')) {
      if (level.empty()) continue;
      if (level == "x")
        removed[i] = true;
      else
        ok = ok && resolved.Levels[i] == std::stoi(level);
      ++i;
    }
    std::string visual;
    for (std::uint32_t index : resolved.Visual)
      if (!removed[index]) visual += (visual.empty() ? "" : " ") + std::to_string(index);
    std::string expected;
    for (const std::string& index : Split(fields[4], ' '))
      if (!index.empty()) expected += (expected.empty() ? "" : " ") + index;
    if (!ok || visual != expected) failures.push_back(line);
  }
  EXPECT_GT(cases, 90000);
  std::string listed;
  for (std::size_t f = 0; f < failures.size() && f < 20; ++f) listed += failures[f] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases << " lines fail, the first:\n" << listed;
}

// "[gid+advance|gid@x,y+advance|...]" as hb-shape writes it without names
// and clusters, for the glyphs ShapeText gave, left to right.
std::string HbShapeNotation(const TShapedText& shaped) {
  std::string out = "[";
  for (const TShapedRun& run : shaped.Runs)
    for (const TShapedGlyph& g : run.Glyphs) {
      if (out.size() > 1) out += '|';
      out += std::to_string(g.Glyph);
      if (g.XOffset != 0 || g.YOffset != 0) out += "@" + std::to_string(g.XOffset) + "," + std::to_string(g.YOffset);
      out += "+" + std::to_string(g.Advance);
    }
  return out + "]";
}

TFontFacePtr Arial() {
  const TFontMatch match = FindFontFace(TFontRequest{u"Arial"});
  EXPECT_NE(match.Face, nullptr);
  return match.Face;
}

// A line in each script the engine shapes, set in Arial: the fallback chain
// must find an installed face for it, and the glyphs, advances and offsets
// must be those HarfBuzz's own shaper gives for that face and text.
TEST(TextShaping, GlyphsAndAdvancesEqualHbShape) {
  const String lines[] = {
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060C "
      u"\u0644\u0644\u0627\u062E\u062A\u0628\u0627\u0631",
      u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",
      u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E "
      u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",
      u"\u0986\u09AE\u09BF \u09AC\u09BE\u0982\u09B2\u09BE\u09AF\u09BC \u0997\u09BE\u09A8",
      u"\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD \u0B89\u0BB2\u0B95\u0BAE\u0BCD",
      u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E0A\u0E32\u0E27\u0E42\u0E25\u0E01",
      u"\u0EAA\u0EB0\u0E9A\u0EB2\u0E8D\u0E94\u0EB5",
      u"\uC548\uB155\uD558\uC138\uC694 \uC138\uACC4",
  };
  const TFontFacePtr primary = Arial();
  ASSERT_NE(primary, nullptr);
  for (const String& line : lines) {
    SCOPED_TRACE(StringToUtf8(line));
    // Arial's stand-in has Hebrew itself; every other script is found in
    // a face of its own.
    const TFontFacePtr face = DrawingFace(primary, line[0]);
    EXPECT_TRUE(face->HasGlyph(line[0]));
    // A space keeps the primary face and a run of its own, so each word is
    // compared on its own.
    std::size_t glyphs = 0;
    for (std::size_t start = 0; start < line.size();) {
      std::size_t end = line.find(u' ', start);
      if (end == String::npos) end = line.size();
      const String word = line.substr(start, end - start);
      start = end + 1;
      const auto shaped = ShapeText(primary, word);
      for (const TShapedRun& run : shaped->Runs) {
        EXPECT_EQ(run.Face, face);
        glyphs += run.Glyphs.size();
      }
      const auto hb = kdtest::RunCommand({"hb-shape", "--no-glyph-names", "--no-clusters",
                                          "--face-index=" + std::to_string(face->FaceIndex()), face->FilePath(),
                                          StringToUtf8(word)});
      ASSERT_EQ(hb.ExitCode, 0) << hb.Err << " (hb-shape is in Debian's libharfbuzz-bin)";
      EXPECT_EQ(HbShapeNotation(*shaped) + "\n", hb.Out);
    }
    std::size_t lineGlyphs = 0;
    const auto shapedLine = ShapeText(primary, line);
    for (const TShapedRun& run : shapedLine->Runs) lineGlyphs += run.Glyphs.size();
    EXPECT_EQ(lineGlyphs, glyphs + static_cast<std::size_t>(std::count(line.begin(), line.end(), u' ')));
  }
}

TEST(TextShaping, NeedsShapingAndIgnorables) {
  struct TCase {
    const char16_t* Text;
    bool Needs;
  };
  const TCase cases[] = {
      {u"plain ASCII and Latin-1 \u00E9\u00DF", false},
      {u"Greek \u039A\u03B1 Cyrillic \u041F CJK \u4F60\uAC00", false},
      {u"e\u0301", true},
      {u"\u05D0", true},
      {u"\u0928", true},
      {u"a\u200Db", true},
      {u"\uFEFF", true},
      {u"\U0001F600", false},
      {u"\U000E0101", true},
  };
  for (const TCase& c : cases) EXPECT_EQ(NeedsShaping(c.Text), c.Needs) << StringToUtf8(c.Text);
  for (char32_t c :
       {0x200Du, 0x200Cu, 0x200Eu, 0x200Fu, 0x202Au, 0x202Eu, 0x2066u, 0x2069u, 0xFE0Fu, 0xFEFFu, 0x00ADu, 0xE0100u})
    EXPECT_TRUE(IsDefaultIgnorable(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {0x20u, 0x41u, 0x0301u, 0x200Au, 0x2070u, 0xFFFDu})
    EXPECT_FALSE(IsDefaultIgnorable(c)) << static_cast<std::uint32_t>(c);
}

TEST(TextShaping, FirstStrongDirection) {
  struct TCase {
    const char16_t* Text;
    TTextDirection Direction;
  };
  const TCase cases[] = {
      {u"abc \u05D0", tdLeftToRight},
      {u"123 \u05D0 abc", tdRightToLeft},
      {u"\u2067abc\u2069 \u0627", tdRightToLeft},  // an isolate's letters do not count
      {u"\u2066\u05D0\u2069 a", tdLeftToRight},
      {u"12 ( )", tdAuto},
      {u"", tdAuto},
  };
  for (const TCase& c : cases) EXPECT_EQ(FirstStrongDirection(c.Text), c.Direction) << StringToUtf8(c.Text);
}

// Width as the canvas measures it at 500 pixels to the em.
int Width(const String& text, const String& face = u"Arial") {
  TDeviceContext dc(72, 72);
  TLogFont lf;
  lf.FaceName = face;
  lf.Height = -500;
  dc.SelectFont(CreateFontIndirect(lf));
  return GetTextExtentPoint32(&dc, text).cx;
}

TEST(TextShaping, MeasuredAsDrawn) {
  // Format characters take no width; combining marks none beside their base.
  EXPECT_EQ(Width(u"a\u200Db\u200Cc\u200Fd\u202Ee\uFEFF\u2066f\u2069"), Width(u"abcdef"));
  EXPECT_EQ(Width(u"\uFEFF"), 0);
  EXPECT_EQ(Width(u"e\u0301x\u0303\u0302"), Width(u"ex"));
  // Arabic letters joined are not the width of the letters alone.
  const String joined = u"\u0628\u0628\u0628";
  int alone = 0;
  for (char16_t c : joined) alone += Width(String(1, c));
  EXPECT_NE(Width(joined), alone);
  // A line measures the sum of its words and spaces, as word wrapping sums them.
  const String words[] = {u"\u0645\u0631\u062D\u0628\u0627", u" ", u"\u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060C",
                          u" ", u"\u0928\u092E\u0938\u094D\u0924\u0947"};
  String line;
  int sum = 0;
  for (const String& word : words) {
    line += word;
    sum += Width(word);
  }
  EXPECT_EQ(Width(line), sum);
}

TEST(TextShaping, CharacterNoFaceHasIsDrawnAsABox) {
  // Liberation Serif's missing glyph is blank: another face's box stands in.
  const TFontFacePtr serif = FindFontFace(TFontRequest{u"Times New Roman"}).Face;
  ASSERT_NE(serif, nullptr);
  ASSERT_FALSE(serif->HasMissingOutline());
  const TFontFacePtr face = DrawingFace(serif, 0x10FFFD);
  EXPECT_TRUE(face->HasMissingOutline());
  EXPECT_FALSE(face->HasGlyph(0x10FFFD));
  const auto shaped = ShapeText(serif, u"\U0010FFFD");
  ASSERT_EQ(shaped->Runs.size(), 1u);
  ASSERT_EQ(shaped->Runs[0].Glyphs.size(), 1u);
  EXPECT_EQ(shaped->Runs[0].Glyphs[0].Glyph, 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(shaped->Runs[0].Glyphs[0].Character), 0x10FFFDu);
  EXPECT_GT(Width(u"\U0010FFFD", u"Times New Roman"), 0);
}

// Inputs built to break the algorithm or to cost more than linear time.
TEST(TextShaping, HostileLinesStayBoundedAndWhole) {
  const TFontFacePtr primary = Arial();
  ASSERT_NE(primary, nullptr);
  const auto glyphCount = [&](const String& text) {
    std::size_t n = 0;
    const auto shaped = ShapeText(primary, text);
    for (const TShapedRun& run : shaped->Runs) n += run.Glyphs.size();
    return n;
  };
  // 200 nested embeddings and isolates, more than the 125 levels allowed,
  // and isolates never closed: every letter is still drawn once.
  String nested;
  for (int i = 0; i < 200; ++i) nested += i % 2 == 0 ? u"\u202Bx" : u"\u2067\u05D0";
  EXPECT_EQ(glyphCount(nested), 200u);
  const TBidiLine deep = ResolveBidiLine(std::u32string(200, U'\u202B') + U"ab", tdAuto);
  // 125 for the embeddings, one more for the letters they embed.
  EXPECT_LE(*std::max_element(deep.Levels.begin(), deep.Levels.end()), 126);
  // A bidi control alone, a lone surrogate and U+0000.
  EXPECT_EQ(glyphCount(u"\u202E"), 0u);
  const String lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00), u'\u05D0', u'\0'};
  const auto shaped = ShapeText(primary, lone);
  std::size_t replaced = 0;
  for (const TShapedRun& run : shaped->Runs)
    for (const TShapedGlyph& g : run.Glyphs) replaced += g.Character == 0xFFFD;
  EXPECT_EQ(replaced, 2u);
  // 100,000 Arabic letters without a space, and 1,000 marks on one base.
  EXPECT_EQ(glyphCount(String(100000, u'\u0628')), 100000u);
  const String stacked = u"a" + String(1000, u'\u0301');
  const auto marks = ShapeText(primary, stacked);
  std::size_t n = 0;
  for (const TShapedRun& run : marks->Runs)
    for (const TShapedGlyph& g : run.Glyphs) {
      ++n;
      EXPECT_EQ(g.TextStart, 0u);
      EXPECT_EQ(g.TextEnd, 1001u);
    }
  // The first mark composes with its base (U+00E1).
  EXPECT_EQ(n, 1000u);
}

}  // namespace
