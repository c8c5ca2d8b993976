// Font resolution and metrics against the installed Liberation faces, whose
// widths equal those of the Windows faces they stand in for.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "FontServices.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "detail/FreeTypeFace.h"
#include "detail/StandardFaces.h"

namespace {

// A context at `dpi` with a font of `points` selected.
struct TFontContext {
  TDeviceContext Dc;
  TFontContext(const String& name, int points, int dpi, bool bold = false, bool italic = false) : Dc(dpi, dpi) {
    TLogFont lf;
    lf.FaceName = name;
    lf.Height = -ScaleFontUnits(points, dpi, 72);
    lf.Weight = bold ? FW_BOLD : FW_NORMAL;
    lf.Italic = italic;
    Dc.SelectFont(CreateFontIndirect(lf));
  }
};

TEST(FontServices, WindowsNamesResolveToMetricAliases) {
  struct TCase {
    const char16_t* Name;
    bool Bold;
    bool Italic;
    const char16_t* Family;
    const char16_t* Style;
    TFontMatchKind Kind;
  };
  const TCase cases[] = {
      {u"Arial", false, false, u"Liberation Sans", u"Regular", mkAlias},
      {u"Arial", true, true, u"Liberation Sans", u"Bold Italic", mkAlias},
      {u"Times New Roman", false, false, u"Liberation Serif", u"Regular", mkAlias},
      {u"Courier New", true, false, u"Liberation Mono", u"Bold", mkAlias},
      {u"liberation sans", false, false, u"Liberation Sans", u"Regular", mkExact},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Name));
    TFontRequest request{c.Name, c.Bold ? FW_BOLD : FW_NORMAL, c.Italic};
    const TFontMatch match = FindFontFace(request);
    ASSERT_NE(match.Face, nullptr);
    EXPECT_EQ(match.Face->FamilyName(), c.Family);
    EXPECT_EQ(match.Face->StyleName(), c.Style);
    EXPECT_EQ(match.Kind, c.Kind);
    EXPECT_FALSE(match.SimulatedBold);
    EXPECT_FALSE(match.SimulatedItalic);
    EXPECT_TRUE(match.Face->Metrics().Scalable);
  }
}

TEST(FontServices, UnknownFaceFallsBackToASubstitute) {
  TFontContext f(u"No Such Face Kd", 12, 600);
  const TFontMatch& match = f.Dc.GetFont()->Match();
  ASSERT_NE(match.Face, nullptr);
  EXPECT_EQ(match.Kind, mkSubstitute);
  EXPECT_TRUE(match.Face->Valid());
  EXPECT_GT(GetTextExtentPoint32(&f.Dc, u"Hello").cx, 0);
  EXPECT_TRUE(EnumFontFamilyCharSets(u"No Such Face Kd").empty());

  // Asked for as fixed pitch, the stand-in is monospaced.
  const TFontMatch mono =
      FindFontFace(TFontRequest{u"No Such Face Kd", FW_NORMAL, false, DEFAULT_CHARSET, FIXED_PITCH});
  ASSERT_NE(mono.Face, nullptr);
  EXPECT_EQ(mono.Kind, mkSubstitute);
  EXPECT_TRUE(mono.Face->Metrics().FixedPitch);
}

TEST(FontServices, HelloWorldExtentIsTheSumOfScaledAdvances) {
  // Arial 12 pt at 600 dpi: an em of 100 pixels. Advances of the Arial
  // metrics in 1/2048 em, each rounded to whole pixels as GDI sums them.
  TFontContext f(u"Arial", 12, 600);
  const std::pair<char16_t, int> advances[] = {{u'H', 1479}, {u'e', 1139}, {u'l', 455}, {u'o', 1139},
                                               {u' ', 569},  {u'W', 1933}, {u'r', 682}, {u'd', 1139}};
  const TFontFace& face = *f.Dc.GetFont()->Match().Face;
  int expected = 0;
  for (char16_t c : std::u16string_view(u"Hello World")) {
    const auto it = std::find_if(std::begin(advances), std::end(advances), [c](auto& a) { return a.first == c; });
    ASSERT_NE(it, std::end(advances));
    EXPECT_EQ(face.AdvanceWidth(c), it->second) << static_cast<char>(c);
    expected += ScaleFontUnits(it->second, 100, 2048);
  }
  EXPECT_EQ(expected, 517);
  const TSize extent = GetTextExtentPoint32(&f.Dc, u"Hello World");
  EXPECT_EQ(extent.cx, expected);
  TTextMetric tm;
  ASSERT_TRUE(GetTextMetrics(&f.Dc, tm));
  EXPECT_EQ(extent.cy, tm.tmHeight);
}

TEST(FontServices, BoldIsMeasuredWithTheBoldFace) {
  TFontContext regular(u"Arial", 12, 600);
  TFontContext bold(u"Arial", 12, 600, true);
  EXPECT_GT(GetTextExtentPoint32(&bold.Dc, u"Hello World").cx, GetTextExtentPoint32(&regular.Dc, u"Hello World").cx);
  TTextMetric tm;
  ASSERT_TRUE(GetTextMetrics(&bold.Dc, tm));
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
}

TEST(FontServices, LiberationSansMetricsAtAnEmOf600Pixels) {
  TDeviceContext dc(600, 600);
  TLogFont lf;
  lf.FaceName = u"Liberation Sans";
  lf.Height = -600;
  dc.SelectFont(CreateFontIndirect(lf));
  TTextMetric tm;
  ASSERT_TRUE(GetTextMetrics(&dc, tm));
  // usWinAscent 1854 and usWinDescent 434 of 2048 units.
  EXPECT_EQ(tm.tmAscent, 543);
  EXPECT_EQ(tm.tmDescent, 127);
  EXPECT_EQ(tm.tmHeight, 670);
  EXPECT_EQ(tm.tmInternalLeading, 70);
  EXPECT_EQ(tm.tmExternalLeading, 20);                  // hhea lineGap 67
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // set: variable pitch
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
  EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);

  TOutlineTextMetric otm;
  ASSERT_TRUE(GetOutlineTextMetrics(&dc, otm));
  EXPECT_EQ(otm.otmEMSquare, 2048u);
  EXPECT_EQ(otm.otmPanoseNumber[0], 2);  // Latin text
  EXPECT_NE(otm.otmPanoseNumber[3], 9);  // not monospaced
  EXPECT_EQ(otm.otmItalicAngle, 0);
  EXPECT_EQ(otm.otmfsType & 1, 0u);
  EXPECT_LT(otm.otmrcFontBox.Left, 0);
  EXPECT_GT(otm.otmrcFontBox.Top, tm.tmAscent / 2);
  EXPECT_LT(otm.otmrcFontBox.Bottom, 0);
  EXPECT_EQ(otm.otmpFamilyName, u"Liberation Sans");

  // A positive height is the cell: em plus internal leading.
  lf.Height = 670;
  dc.SelectFont(CreateFontIndirect(lf));
  ASSERT_TRUE(GetTextMetrics(&dc, tm));
  EXPECT_EQ(tm.tmHeight, 670);
  EXPECT_EQ(tm.tmInternalLeading, 70);
}

TEST(FontServices, ARequestedAverageWidthScalesHorizontally) {
  TFontContext natural(u"Arial", 12, 600);
  TTextMetric tm;
  ASSERT_TRUE(GetTextMetrics(&natural.Dc, tm));
  TLogFont wide = natural.Dc.GetFont()->LogFont();
  wide.Width = tm.tmAveCharWidth * 2;
  TDeviceContext dc(600, 600);
  dc.SelectFont(CreateFontIndirect(wide));
  const int single = GetTextExtentPoint32(&natural.Dc, u"Hello World").cx;
  const int doubled = GetTextExtentPoint32(&dc, u"Hello World").cx;
  EXPECT_NEAR(doubled, 2 * single, 11 * 2);  // each character rounds on its own
  TTextMetric wideTm;
  ASSERT_TRUE(GetTextMetrics(&dc, wideTm));
  EXPECT_EQ(wideTm.tmHeight, tm.tmHeight);
  EXPECT_NEAR(wideTm.tmAveCharWidth, wide.Width, 1);
}

TEST(FontServices, ItalicFaceReportsItsAngle) {
  TFontContext f(u"Times New Roman", 12, 600, false, true);
  TOutlineTextMetric otm;
  ASSERT_TRUE(GetOutlineTextMetrics(&f.Dc, otm));
  EXPECT_LT(otm.otmItalicAngle, -50);  // tenths of a degree
  EXPECT_EQ(otm.otmTextMetrics.tmItalic, 1);
}

TEST(FontServices, CourierNewIsFixedPitchWithEqualWidths) {
  TFontContext f(u"Courier New", 12, 600);
  TTextMetric tm;
  ASSERT_TRUE(GetTextMetrics(&f.Dc, tm));
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  TABC abc[256];
  ASSERT_TRUE(GetCharABCWidths(&f.Dc, 32, 126, abc));
  const int width = abc[0].abcA + static_cast<int>(abc[0].abcB) + abc[0].abcC;
  EXPECT_EQ(width, 60);  // 1229/2048 of 100 pixels
  for (int i = 0; i <= 126 - 32; ++i)
    EXPECT_EQ(abc[i].abcA + static_cast<int>(abc[i].abcB) + abc[i].abcC, width) << i + 32;
  TOutlineTextMetric otm;
  ASSERT_TRUE(GetOutlineTextMetrics(&f.Dc, otm));
  EXPECT_EQ(otm.otmPanoseNumber[3], 9);
}

TEST(FontServices, AbcWidthsSumToTheAdvance) {
  TFontContext f(u"Arial", 12, 600);
  TABC abc[3];
  ASSERT_TRUE(GetCharABCWidths(&f.Dc, U'W', U'Y', abc));
  EXPECT_EQ(abc[0].abcA + static_cast<int>(abc[0].abcB) + abc[0].abcC, 94);  // W: 1933/2048 of 100
  EXPECT_GT(abc[0].abcB, 80u);
  EXPECT_FALSE(GetCharABCWidths(&f.Dc, U'Y', U'W', abc));
  EXPECT_FALSE(GetCharABCWidths(nullptr, U'W', U'Y', abc));
}

TEST(FontServices, FontDataIsTheWholeFile) {
  TFontContext f(u"Arial", 12, 600);
  const std::vector<std::uint8_t> data = GetFontData(&f.Dc);
  const std::string file = kdtest::ReadFileBytes(f.Dc.GetFont()->Match().Face->FilePath());
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(std::string(data.begin(), data.end()), file);
  EXPECT_TRUE(GetFontData(nullptr).empty());
}

TEST(FontServices, CharSetsOfAFace) {
  const std::vector<std::uint8_t> sets = EnumFontFamilyCharSets(u"Arial");
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), ANSI_CHARSET);
  EXPECT_NE(std::find(sets.begin(), sets.end(), RUSSIAN_CHARSET), sets.end());
  EXPECT_NE(std::find(sets.begin(), sets.end(), GREEK_CHARSET), sets.end());
}

TEST(FontServices, UnreadableFontFilesGiveZeroMetrics) {
  kdtest::TempDir dir;
  kdtest::WriteFileBytes(dir / "junk.ttf", std::string(1000, 'x'));
  kdtest::WriteFileBytes(dir / "empty.ttf", std::string());
  // A real font cut off after its table directory and first tables.
  const std::string arial = kdtest::ReadFileBytes(FindFontFace(TFontRequest{u"Arial"}).Face->FilePath());
  kdtest::WriteFileBytes(dir / "cut.ttf", arial.substr(0, 2000));
  for (const std::string& path : {(dir / "junk.ttf").string(), (dir / "empty.ttf").string(), (dir / "cut.ttf").string(),
                                  (dir / "missing.ttf").string(), dir.Path().string()}) {
    SCOPED_TRACE(path);
    const TFontFacePtr face = LoadFontFace(path);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->Valid());
    EXPECT_EQ(face->AdvanceWidth(U'A'), 0);
    EXPECT_EQ(face->Metrics().WinAscent, 0);
    EXPECT_TRUE(face->CharSets().empty());
  }
  EXPECT_TRUE(LoadFontFace((dir / "missing.ttf").string())->FileData().empty());
  EXPECT_EQ(LoadFontFace((dir / "junk.ttf").string()), LoadFontFace((dir / "junk.ttf").string()));
}

TEST(FontServices, BitmapFontHasMetricsButNoOutlines) {
  kdtest::TempDir dir;
  kdtest::WriteFileBytes(dir / "kd.bdf",
                         "STARTFONT 2.1\nFONT -kd-test-medium-r-normal--8-80-75-75-c-60-iso10646-1\nSIZE 8 75 75\n"
                         "FONTBOUNDINGBOX 6 8 0 -2\nSTARTPROPERTIES 4\nFONT_ASCENT 6\nFONT_DESCENT 2\n"
                         "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 1\n"
                         "STARTCHAR A\nENCODING 65\nSWIDTH 750 0\nDWIDTH 6 0\nBBX 5 6 0 0\nBITMAP\n"
                         "20\n50\n88\nF8\n88\n88\nENDCHAR\nENDFONT\n");
  const TFontFacePtr face = LoadFontFace((dir / "kd.bdf").string());
  ASSERT_TRUE(face->Valid());
  EXPECT_FALSE(face->Metrics().Scalable);
  EXPECT_FALSE(face->Metrics().TrueType);
  EXPECT_EQ(face->Metrics().UnitsPerEm, 8);  // pixels of its only size
  EXPECT_EQ(face->AdvanceWidth(U'A'), 6);
  EXPECT_EQ(face->Metrics().WinAscent + face->Metrics().WinDescent, 8);
}

TEST(FontServices, ACollectionFaceIsExtractedAsAStandaloneFont) {
  // A one-face collection made from Liberation Sans: the collection header,
  // then the font with its table offsets moved by the header's 16 bytes.
  const TFontMatch arial = FindFontFace(TFontRequest{u"Arial"});
  std::string font = kdtest::ReadFileBytes(arial.Face->FilePath());
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(font[at])) << 24) | (std::uint32_t(std::uint8_t(font[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(font[at + 2])) << 8) | std::uint8_t(font[at + 3]);
  };
  const std::size_t tables = (std::uint8_t(font[4]) << 8) | std::uint8_t(font[5]);
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t at = 12 + i * 16 + 8;
    const std::uint32_t moved = be32(at) + 16;
    for (int k = 0; k < 4; ++k) font[at + k] = static_cast<char>(moved >> (24 - 8 * k));
  }
  kdtest::TempDir dir;
  kdtest::WriteFileBytes(dir / "one.ttc", std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16) + font);
  const TFontFacePtr collection = LoadFontFace((dir / "one.ttc").string());
  ASSERT_TRUE(collection->Valid());
  const std::vector<std::uint8_t> data = collection->FileData();
  ASSERT_GT(data.size(), 12u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 4), std::string("\0\1\0\0", 4));
  kdtest::WriteFileBytes(dir / "extracted.ttf", std::string(data.begin(), data.end()));
  const TFontFacePtr extracted = LoadFontFace((dir / "extracted.ttf").string());
  ASSERT_TRUE(extracted->Valid());
  EXPECT_EQ(extracted->AdvanceWidth(U'W'), 1933);
  EXPECT_EQ(extracted->Metrics().WinAscent, 1854);

  // A damaged collection gives no data rather than a broken font.
  std::string damaged = kdtest::ReadFileBytes(dir / "one.ttc");
  damaged[12] = '\x7F';  // the face's directory beyond the end
  kdtest::WriteFileBytes(dir / "damaged.ttc", damaged);
  EXPECT_TRUE(LoadFontFace((dir / "damaged.ttc").string())->FileData().empty());
}

TEST(FontServices, CharactersOutsideTheFaceTakeTheMissingGlyph) {
  const TFontMatch match = FindFontFace(TFontRequest{u"Arial"});
  ASSERT_NE(match.Face, nullptr);
  EXPECT_FALSE(match.Face->HasGlyph(0x10FFFF));
  EXPECT_EQ(match.Face->AdvanceWidth(0x10FFFF), match.Face->GlyphMetrics(0xE000F).Advance);
  EXPECT_GT(match.Face->AdvanceWidth(0x10FFFF), 0);
}

TEST(FontServices, CharactersOutsideTheFaceAreDrawnAndMeasuredWithAStandIn) {
  const TFontFacePtr arial = FindFontFace(TFontRequest{u"Arial"}).Face;
  ASSERT_NE(arial, nullptr);
  // The code page's characters and those the face has stay with it, even
  // where it lacks a glyph; a character no face has as well.
  EXPECT_TRUE(IsAnsiDrawn(U'\u20AC'));
  EXPECT_TRUE(IsAnsiDrawn(U'\u00E9'));
  EXPECT_FALSE(IsAnsiDrawn(U'\u0151'));
  EXPECT_FALSE(IsAnsiDrawn(0x1F600));
  for (char32_t c : {char32_t{'A'}, char32_t{0x20AC}, char32_t{0x03A9}, char32_t{0x0416}, char32_t{0x10FFFD}})
    EXPECT_EQ(DrawingFace(arial, c), arial) << std::hex << static_cast<unsigned>(c);
  // Others come from an embeddable TrueType face that has them, always the same.
  for (char32_t c : {char32_t{0x4E2D}, char32_t{0x3042}, char32_t{0x1F600}, char32_t{0x2603}}) {
    const TFontFacePtr face = DrawingFace(arial, c);
    ASSERT_NE(face, arial) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(face->HasGlyph(c));
    EXPECT_TRUE(face->Metrics().TrueType);
    EXPECT_NE(face->GlyphIndex(c), 0u);
    EXPECT_EQ(DrawingFace(arial, c), face);
  }
  EXPECT_EQ(DrawingFace(nullptr, 0x4E2D), nullptr);
  // Measured with the stand-in at the same em; a surrogate pair is one
  // character and a lone surrogate is U+FFFD.
  TFontContext f(u"Arial", 12, 600);
  auto scaled = [&](char32_t c) {
    const TFontFacePtr face = DrawingFace(arial, c);
    return ScaleFontUnits(face->AdvanceWidth(c), 100, face->Metrics().UnitsPerEm);
  };
  EXPECT_EQ(GetTextExtentPoint32(&f.Dc, u"\U0001F600").cx, scaled(0x1F600));
  EXPECT_EQ(GetTextExtentPoint32(&f.Dc, u"\u4E2D\u4E2D").cx, 2 * scaled(0x4E2D));
  EXPECT_EQ(GetTextExtentPoint32(&f.Dc, u"\xDC00").cx, scaled(0xFFFD));
}

TEST(FontServices, WidthsBeyondLatinAreReadOnFirstUseFromAnyThread) {
  // A fresh face asked from four threads at once, in two orders, gives every
  // character past the first 256 what FreeType gives for its glyph. Built from
  // the build's record, it opens its file when the first thread asks for a
  // character beyond the record.
  const TFontMatch match = FindFontFace(TFontRequest{u"Arial"});
  ASSERT_NE(match.Face, nullptr);
  struct TWant {
    char32_t Code;
    bool Has;
    TGlyphMetrics Metrics;
  };
  std::vector<TWant> want;
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, match.Face->FilePath().c_str(), match.Face->FaceIndex(), &face), 0);
  ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
  for (char32_t c = 0x100; c < 0x3000; ++c) {
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    TWant w{c, glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0, {}};
    if (w.Has) {
      const FT_Glyph_Metrics& gm = face->glyph->metrics;
      w.Metrics = {static_cast<int>(gm.horiAdvance), static_cast<int>(gm.horiBearingX),
                   static_cast<int>(gm.horiBearingX + gm.width)};
    }
    want.push_back(w);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  EXPECT_GT(std::count_if(want.begin(), want.end(), [](const TWant& w) { return w.Has; }), 500);

  const TFontFace fresh(match.Face->FilePath(), match.Face->FaceIndex());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < want.size(); ++k) {
        const TWant& w = want[t % 2 == 0 ? k : want.size() - 1 - k];
        const TGlyphMetrics g = fresh.GlyphMetrics(w.Code);
        if (fresh.HasGlyph(w.Code) != w.Has ||
            (w.Has && (g.Advance != w.Metrics.Advance || g.XMin != w.Metrics.XMin || g.XMax != w.Metrics.XMax)))
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(FontServices, ExtremeFontHeightsDoNotOverflow) {
  for (int height : {INT32_MIN, INT32_MAX, -1, 0}) {
    TDeviceContext dc(600, 600);
    TLogFont lf;
    lf.FaceName = u"Arial";
    lf.Height = height;
    dc.SelectFont(CreateFontIndirect(lf));
    const TSize extent = GetTextExtentPoint32(&dc, std::u16string(1000, u'W'));
    EXPECT_GE(extent.cx, 0) << height;
  }
}

TEST(FontServices, MeasuringFromSeveralThreadsAgrees) {
  // Faces that no other test here loads, so that both threads race to load
  // them into the cache.
  const char16_t* const names[] = {u"Liberation Serif", u"DejaVu Sans Mono", u"DejaVu Serif", u"Liberation Mono"};
  auto measure = [&](std::vector<int>& out) {
    for (int round = 0; round < 20; ++round)
      for (const char16_t* name : names) {
        TFontContext f(name, 10 + round % 3, 600, round % 2 == 1, round % 4 == 3);
        TTextMetric tm;
        out.push_back(GetTextMetrics(&f.Dc, tm) ? tm.tmHeight : -1);
        out.push_back(GetTextExtentPoint32(&f.Dc, u"The quick brown fox").cx);
      }
  };
  std::vector<int> a, b, single;
  std::thread t1(measure, std::ref(a));
  std::thread t2(measure, std::ref(b));
  t1.join();
  t2.join();
  measure(single);
  EXPECT_EQ(a, single);
  EXPECT_EQ(b, single);
  EXPECT_EQ(std::count(single.begin(), single.end(), -1), 0);
}

const kdfont::TFreeTypeLibrary* NoFreeType() { return nullptr; }

// The files fontconfig answers the standard faces with here, in four styles,
// whose identity the source tree records.
std::vector<std::pair<std::string, int>> RecordedStandardFaces() {
  std::vector<std::pair<std::string, int>> files;
  for (const char16_t* name : {u"Arial", u"Times New Roman", u"Courier New"})
    for (const int weight : {FW_NORMAL, FW_BOLD})
      for (const bool italic : {false, true}) {
        const TFontMatch match = FindFontFace(TFontRequest{name, weight, italic});
        kdfont::TFaceIdentity identity;
        if (match.Face && kdfont::ReadFaceIdentity(match.Face->FilePath(), match.Face->FaceIndex(), identity) &&
            kdfont::FindRecordedFace(identity, match.Face->FaceIndex()) != nullptr)
          files.emplace_back(match.Face->FilePath(), match.Face->FaceIndex());
      }
  return files;
}

// Every recorded face installed here, built from the record, is the face
// FreeType reads from its file now: the same description and, for characters
// within the recorded ranges and beyond them, the same glyphs and metrics.
// Built without any FreeType, it is the same within the ranges, and beyond
// them it has nothing but its missing glyph.
TEST(FontServices, RecordedFacesAreWhatFreeTypeReads) {
  ASSERT_GE(kdfont::RecordedFaces().size(), 12u) << "three families in four styles";
  const std::vector<std::pair<std::string, int>> files = RecordedStandardFaces();
  if (files.empty()) GTEST_SKIP() << "the standard faces here are not a release the source tree records";
  std::vector<char32_t> codes;
  for (char32_t c = 0; c < 0x2200; ++c) codes.push_back(c);
  for (char32_t c : {0x2C60, 0x3042, 0x4E2D, 0xD800, 0xE000, 0xF020, 0xFB01, 0xFFFD, 0xFFFF, 0x1F600, 0x10FFFF})
    codes.push_back(c);
  for (const auto& [path, index] : files) {
    SCOPED_TRACE(path + " " + std::to_string(index));
    const auto read = kdfont::TFaceAccess::Read(path, index, &kdfont::FreeTypeLibrary, false);
    const auto recorded = kdfont::TFaceAccess::Read(path, index, &kdfont::FreeTypeLibrary, true);
    const auto alone = kdfont::TFaceAccess::Read(path, index, &NoFreeType, true);
    ASSERT_TRUE(read->Valid());
    ASSERT_TRUE(alone->Valid()) << "not built from the record";
    for (const TFontFace* face : {recorded.get(), alone.get()}) {
      EXPECT_EQ(face->Metrics(), read->Metrics()) << kdfont::FaceMetricsInitializer(face->Metrics()) << "\n"
                                                  << kdfont::FaceMetricsInitializer(read->Metrics());
      EXPECT_EQ(face->FamilyName(), read->FamilyName());
      EXPECT_EQ(face->StyleName(), read->StyleName());
      EXPECT_EQ(face->FullName(), read->FullName());
    }
    const TGlyphMetrics missing = read->GlyphMetrics(0x10FFFF);
    EXPECT_GT(missing.Advance, 0);
    int beyond = 0;
    for (const char32_t c : codes) {
      SCOPED_TRACE("U+" + std::to_string(c));
      ASSERT_EQ(recorded->GlyphMetrics(c), read->GlyphMetrics(c));
      ASSERT_EQ(recorded->GlyphIndex(c), read->GlyphIndex(c));
      ASSERT_EQ(recorded->HasGlyph(c), read->HasGlyph(c));
      if (kdfont::InRecordedRanges(c)) {
        ASSERT_EQ(alone->GlyphMetrics(c), read->GlyphMetrics(c));
        ASSERT_EQ(alone->GlyphIndex(c), read->GlyphIndex(c));
      } else {
        beyond += read->HasGlyph(c);
        ASSERT_EQ(alone->GlyphMetrics(c), missing);
        ASSERT_FALSE(alone->HasGlyph(c));
      }
    }
    EXPECT_GT(beyond, 300) << "characters beyond the record: Greek, Cyrillic, ligatures";
  }
}

// FreeType is loaded by name when a face must first be read: a missing or
// foreign library is an error that says which and why, and without FreeType a
// face that is not recorded reads as an unreadable file, never a crash.
TEST(FontServices, WithoutFreeTypeAFaceReadsAsAnUnreadableFile) {
  std::string error;
  EXPECT_EQ(kdfont::LoadFreeTypeLibrary("libkd-no-such-freetype.so.6", error), nullptr);
  EXPECT_EQ(error.rfind("FreeType library libkd-no-such-freetype.so.6 not found: ", 0), 0u) << error;
  EXPECT_EQ(kdfont::LoadFreeTypeLibrary("libz.so.1", error), nullptr);
  EXPECT_EQ(error, "FreeType library libz.so.1 lacks FT_Init_FreeType");
  ASSERT_NE(kdfont::LoadFreeTypeLibrary(kdfont::FreeTypeSoName, error), nullptr) << error;

  const TFontFacePtr arial = FindFontFace(TFontRequest{u"Arial"}).Face;
  ASSERT_NE(arial, nullptr);
  const auto face = kdfont::TFaceAccess::Read(arial->FilePath(), arial->FaceIndex(), &NoFreeType, false);
  EXPECT_FALSE(face->Valid());
  EXPECT_EQ(face->Metrics().WinAscent, 0);
  EXPECT_EQ(face->AdvanceWidth(U'A'), 0);
  EXPECT_EQ(face->AdvanceWidth(0x4E2D), 0);
  EXPECT_FALSE(face->HasGlyph(U'A'));
  EXPECT_TRUE(face->CharSets().empty());
}

// A face is built from the record only when its file is the recorded one:
// a copy elsewhere is, the same file with one byte changed is not (read from
// the file instead, here without FreeType, so not at all), nor is a
// collection or a file too short to be a font.
TEST(FontServices, OnlyTheRecordedFileIsBuiltFromTheRecord) {
  const std::vector<std::pair<std::string, int>> files = RecordedStandardFaces();
  if (files.empty()) GTEST_SKIP() << "the standard faces here are not a release the source tree records";
  kdtest::TempDir dir;
  const std::string copy = (dir.Path() / "copy.ttf").string();
  std::filesystem::copy_file(files[0].first, copy);
  kdfont::TFaceIdentity identity;
  ASSERT_TRUE(kdfont::ReadFaceIdentity(copy, 0, identity));
  EXPECT_NE(kdfont::FindRecordedFace(identity, 0), nullptr);
  EXPECT_EQ(kdfont::FindRecordedFace(identity, 1), nullptr) << "another face index";
  EXPECT_TRUE(kdfont::TFaceAccess::Read(copy, 0, &NoFreeType, true)->Valid());

  std::string bytes = kdtest::ReadFileBytes(copy);
  bytes[bytes.size() / 2] ^= 0x01;
  kdtest::WriteFileBytes(copy, bytes);
  EXPECT_FALSE(kdfont::ReadFaceIdentity(copy, 0, identity)) << "a changed byte";
  EXPECT_FALSE(kdfont::TFaceAccess::Read(copy, 0, &NoFreeType, true)->Valid());
  EXPECT_TRUE(kdfont::TFaceAccess::Read(copy, 0, &kdfont::FreeTypeLibrary, true)->Valid()) << "still a font";

  for (const std::string& content :
       {std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\20"), std::string("\0\1\0\0"), std::string()}) {
    kdtest::WriteFileBytes(copy, content);
    EXPECT_FALSE(kdfont::ReadFaceIdentity(copy, 0, identity)) << content.size() << " bytes";
  }
  EXPECT_FALSE(kdfont::ReadFaceIdentity((dir.Path() / "absent.ttf").string(), 0, identity));
}

}  // namespace
