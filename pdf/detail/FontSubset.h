#pragma once
// Font subsetting through HarfBuzz's subsetter: a TrueType font program cut
// down to the glyphs a document shows, renumbered from 0 in the order of the
// original glyph ids, without the layout tables and hinting that a PDF reader
// never uses.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kdpdf::detail {

struct TFontSubset {
  std::string Program;  // the subset font file
  // The new glyph id of each glyph asked for, in the order asked; the
  // missing glyph 0 is always kept as 0.
  std::vector<std::uint16_t> NewGlyphs;
};

// Subsets FontFile (face FaceIndex of it) to Glyphs and to the glyphs that
// the characters Unicodes map to, whose cmap entries are kept (a simple
// TrueType font finds its glyphs through them). False, with Out untouched,
// when HarfBuzz cannot read the font or make the subset: the caller then
// embeds the whole font. Raises ELibraryMissing when HarfBuzz's subsetting
// library (loaded on the first call) is not installed. The missing glyph 0
// is kept blank unless KeepMissingOutline: only a document that shows it
// needs its outline.
bool TrySubsetFont(std::string_view FontFile, int FaceIndex, const std::vector<std::uint32_t>& Glyphs,
                   const std::vector<char32_t>& Unicodes, TFontSubset& Out, bool KeepMissingOutline = false);

// The six upper-case letters that name a subset ("ABCDEF+Name"), derived
// from Seed only, so that the same subset gets the same tag in every run.
std::string SubsetTag(std::string_view Seed);

}  // namespace kdpdf::detail
