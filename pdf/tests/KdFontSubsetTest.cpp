// Font subsetting: the HarfBuzz wrapper on real font files and on damaged
// ones, and the subset tags.
#include <gtest/gtest.h>

#include <cctype>

#include "FontServices.h"
#include "TestSupport.h"
#include "detail/FontSubset.h"

namespace {

using kdpdf::detail::SubsetTag;
using kdpdf::detail::TFontSubset;
using kdpdf::detail::TrySubsetFont;

// Copies the face's whole font file into a std::string, the byte form that TrySubsetFont is given
// in these tests.
std::string FileOf(const TFontFacePtr& Face) {
  const std::vector<std::uint8_t> Bytes = Face->FileData();
  return {Bytes.begin(), Bytes.end()};
}

// Looks up an installed face by family name. A missing or invalid face is reported as a non-fatal
// failure naming the family, and the face is returned anyway, so later dereferences depend on the
// font being installed.
TFontFacePtr InstalledFace(const String& Name) {
  const TFontMatch Match = FindFontFace(TFontRequest{Name});
  EXPECT_TRUE(Match.Face && Match.Face->Valid()) << StringToUtf8(Name);
  return Match.Face;
}

TEST(FontSubset, GlyphsAreRenumberedInTheirOrderAndTheProgramShrinks) {
  const TFontFacePtr Face = InstalledFace(u"DejaVu Sans");
  const std::string File = FileOf(Face);
  // 'z', then 'A' twice, then glyph 0: this covers order, a duplicate and glyph 0 in one request.
  const std::vector<std::uint32_t> Glyphs = {Face->GlyphIndex(U'z'), Face->GlyphIndex(U'A'), Face->GlyphIndex(U'A'), 0};
  // 'z' must map to a real glyph, or the order check below would be comparing against glyph 0.
  ASSERT_NE(Glyphs[0], 0u);
  TFontSubset Subset;
  // Glyph ids only, with no characters, taken from face 0 of the file.
  ASSERT_TRUE(TrySubsetFont(File, 0, Glyphs, {}, Subset));
  // The subset must be under a twentieth of the file; a 700000-byte file allows at most 34999
  // bytes.
  EXPECT_LT(Subset.Program.size() * 20, File.size());
  // Glyph 0 stays 0; the others keep their order among themselves.
  ASSERT_EQ(Subset.NewGlyphs.size(), Glyphs.size());
  EXPECT_EQ(Subset.NewGlyphs[3], 0);
  // Both requests for 'A' get one new id.
  EXPECT_EQ(Subset.NewGlyphs[1], Subset.NewGlyphs[2]);
  EXPECT_GT(Subset.NewGlyphs[1], 0);
  // Whichever of 'z' and 'A' had the lower old id also has the lower new id.
  EXPECT_EQ(Glyphs[0] > Glyphs[1], Subset.NewGlyphs[0] > Subset.NewGlyphs[1]);

  // The same request gives the same bytes.
  TFontSubset Again;
  // A second identical request must give byte-identical output, so the subset is deterministic.
  ASSERT_TRUE(TrySubsetFont(File, 0, Glyphs, {}, Again));
  EXPECT_EQ(Again.Program, Subset.Program);
}

TEST(FontSubset, CharactersKeepTheirCmapEntries) {
  const TFontFacePtr Face = InstalledFace(u"DejaVu Sans");
  TFontSubset Subset;
  // Characters only, with no glyph ids: 'K' and e with acute.
  ASSERT_TRUE(TrySubsetFont(FileOf(Face), 0, {}, {U'K', U'\u00E9'}, Subset));
  // Read back as a font file of its own.
  kdtest::TempDir Dir;
  // The subset is written out and loaded through the ordinary face loader, so it must stand alone
  // as a font file.
  kdtest::WriteFileBytes(Dir / "s.ttf", Subset.Program);
  const TFontFacePtr Cut = LoadFontFace((Dir / "s.ttf").string());
  ASSERT_TRUE(Cut->Valid());
  EXPECT_TRUE(Cut->HasGlyph(U'K'));
  EXPECT_TRUE(Cut->HasGlyph(U'\u00E9'));
  // 'L' was not requested, so the cut font's character map lacks it.
  EXPECT_FALSE(Cut->HasGlyph(U'L'));
  // Metrics survive the cut: the advance of 'K' matches the full face.
  EXPECT_EQ(Cut->AdvanceWidth(U'K'), Face->AdvanceWidth(U'K'));
}

TEST(FontSubset, DamagedProgramsAreRefusedOrSubsetWithoutHarm) {
  const std::string File = FileOf(InstalledFace(u"DejaVu Sans"));
  TFontSubset Subset;
  // A sentinel value that shows refused calls leave the output as it was.
  Subset.Program = "untouched";
  // Empty data, bytes that are not a font, and a negative face index are each refused.
  EXPECT_FALSE(TrySubsetFont("", 0, {1, 2}, {}, Subset));
  EXPECT_FALSE(TrySubsetFont("not a font at all", 0, {1}, {}, Subset));
  EXPECT_FALSE(TrySubsetFont(File, -1, {1}, {}, Subset));
  EXPECT_EQ(Subset.Program, "untouched");
  // Cut and scrambled copies, glyph ids past the end: an answer, never a
  // read outside the data (the sanitizer builds check that).
  for (std::size_t Cut : {std::size_t{4}, std::size_t{12}, std::size_t{200}, File.size() / 3, File.size() - 1})
    TrySubsetFont(std::string_view(File).substr(0, Cut), 0, {3, 4}, {U'A'}, Subset);
  std::string Scrambled = File;
  // Every 97th byte from offset 0 is set to 0xFF. The results of these calls are ignored; only
  // reading within the data matters.
  for (std::size_t I = 0; I < Scrambled.size(); I += 97) Scrambled[I] = static_cast<char>(0xFF);
  TrySubsetFont(Scrambled, 0, {3, 4, 0xFFFFFF}, {U'A'}, Subset);
  // On the intact file, an id past the last glyph alone still succeeds and maps to glyph 0.
  EXPECT_TRUE(TrySubsetFont(File, 0, {0xFFFFFF}, {}, Subset));
  EXPECT_EQ(Subset.NewGlyphs, std::vector<std::uint16_t>{0});
}

TEST(FontSubset, TagsAreSixCapitalsDerivedFromTheSeedAlone) {
  // The seed contains control bytes; the tag depends on these bytes alone.
  const std::string Tag = SubsetTag("DejaVuSans\x01\x02");
  ASSERT_EQ(Tag.size(), 6u);
  for (char C : Tag) EXPECT_TRUE(C >= 'A' && C <= 'Z') << Tag;
  EXPECT_EQ(SubsetTag("DejaVuSans\x01\x02"), Tag);
  // Changing the final byte of the seed gives a different tag.
  EXPECT_NE(SubsetTag("DejaVuSans\x01\x03"), Tag);
  // An empty seed still yields six letters.
  EXPECT_EQ(SubsetTag("").size(), 6u);
}

}  // namespace
