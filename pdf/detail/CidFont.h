#pragma once
// What the composite fonts of a document show, and how text reaches them.
//
// A composite font stands for one face. Every distinct character shown with
// it gets its own two-byte code (CID), in the order first shown: the content
// streams can be written before the font program is subset, and the
// ToUnicode map names each character exactly, also where several share the
// face's missing glyph. The CIDs reach the subset's renumbered glyphs through
// the font's CIDToGIDMap.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KdRenderPDF.h"

namespace kdpdf::detail {

class TDocument;

class TCidGlyphs {
 public:
  struct TEntry {
    char32_t CodePoint = 0;   // 0 for a shaped glyph that stands for no one character
    std::uint32_t Glyph = 0;  // in the face's own numbering
    bool Shaped = false;      // chosen by the shaper: its width is the glyph's own
  };
  // The CID of C, shown with Glyph of the face; 0 (the missing glyph) once
  // all 65535 codes of the font are taken.
  std::uint16_t Cid(char32_t C, std::uint32_t Glyph);
  // The CID of a glyph the shaper chose, standing for C alone, or for no one
  // character when C is 0 (its text then goes in marked content); 0 once
  // all codes are taken.
  std::uint16_t GlyphCid(std::uint32_t Glyph, char32_t C);
  // Indexed by CID; entry 0 stands for the missing glyph.
  const std::vector<TEntry>& Entries() const { return FEntries; }

 private:
  std::unordered_map<char32_t, std::uint16_t> FCids;
  std::unordered_map<std::uint64_t, std::uint16_t> FGlyphCids;
  std::vector<TEntry> FEntries{TEntry{}};
};

// The width of a shaped glyph in 1/1000 em, in the steps of the measuring
// font, as the font's widths give it.
int ShapedGlyphWidth(const TFontFace& Face, std::uint32_t Glyph);

// The resource name of the font that Text's first character is shown with
// when Text is written in Font: Font's own, or for a character beyond what
// Font can show that of the composite font of the face that draws it.
const TPdfName& FirstTextFontName(TDocument& Document, TKDPDFFont& Font, std::u16string_view Text);

// Shows Text at the current text position, written in Font at Size points,
// whose name the last "Tf" set (FirstTextFontName): a simple font shows the
// characters of its code page as a literal string; every other character,
// and all text of a composite font, goes as CIDs of the composite font of
// the face that draws it (DrawingFace), with a "Tf" wherever the font
// changes. Text the shaper must see (NeedsShaping) goes as its shaped
// glyphs in visual order, placed by the shaper's advances and offsets, with
// the text of every cluster that is not one character as one glyph in
// marked content (/ActualText). Marks what each font shows, for its widths,
// ToUnicode map and subset.
void ShowText(std::string& Out, TDocument& Document, TKDPDFFont& Font, std::u16string_view Text, double Size);

// Cuts the embedded program of a simple TrueType font down to the codes it
// showed and names it as a subset, when the renderer subsets fonts; once,
// when the font is first written.
void PrepareSimpleFontProgram(TKDPDFFontTrueType& Font);

}  // namespace kdpdf::detail
