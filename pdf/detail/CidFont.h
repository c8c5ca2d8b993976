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
    char32_t CodePoint = 0;
    std::uint32_t Glyph = 0;  // in the face's own numbering
  };
  // The CID of C, shown with Glyph of the face; 0 (the missing glyph) once
  // all 65535 codes of the font are taken.
  std::uint16_t Cid(char32_t C, std::uint32_t Glyph);
  // Indexed by CID; entry 0 stands for the missing glyph.
  const std::vector<TEntry>& Entries() const { return FEntries; }

 private:
  std::unordered_map<char32_t, std::uint16_t> FCids;
  std::vector<TEntry> FEntries{TEntry{}};
};

// The resource name of the font that Text's first character is shown with
// when Text is written in Font: Font's own, or for a character beyond what
// Font can show that of the composite font of the face that draws it.
const TPdfName& FirstTextFontName(TDocument& Document, TKDPDFFont& Font, std::u16string_view Text);

// Shows Text at the current text position, written in Font at Size points,
// whose name the last "Tf" set (FirstTextFontName): a simple font shows the
// characters of its code page as a literal string; every other character,
// and all text of a composite font, goes as CIDs of the composite font of
// the face that draws it (DrawingFace), with a "Tf" wherever the font
// changes. Marks what each font shows, for its widths, ToUnicode map and
// subset.
void ShowText(std::string& Out, TDocument& Document, TKDPDFFont& Font, std::u16string_view Text, double Size);

// Cuts the embedded program of a simple TrueType font down to the codes it
// showed and names it as a subset, when the renderer subsets fonts; once,
// when the font is first written.
void PrepareSimpleFontProgram(TKDPDFFontTrueType& Font);

}  // namespace kdpdf::detail
