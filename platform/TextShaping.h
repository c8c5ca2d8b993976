#pragma once
// One line of text as glyphs: the Unicode Bidirectional Algorithm through
// FriBidi and OpenType shaping through HarfBuzz, for the text that needs them
// (right-to-left and complex scripts, combining marks, format characters).
//
// Measuring and drawing both ask ShapeText, so that the width laid out is
// that of the glyphs drawn. Text that NeedsShaping declines keeps the
// character-by-character path: its layout and output stay as they were.
//
// Both libraries are loaded, not linked, when first needed; a text that needs
// one that cannot be loaded raises ETextShapingError naming it.
//
// Thread safety: every function may be called from any thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "FontServices.h"
#include "SysUtils.h"

class ETextShapingError : public Exception {
  using Exception::Exception;
};

// The paragraph direction of a line: from its first strong character (rules
// P2 and P3 of the algorithm, left to right when it has none), or as given.
enum TTextDirection : std::uint8_t {
  tdAuto,
  tdLeftToRight,
  tdRightToLeft,
};

// Format characters that take no width and draw nothing: joiners, bidi
// marks, embeddings and isolates, variation selectors, the byte order mark
// and the rest of Unicode's Default_Ignorable_Code_Point.
bool IsDefaultIgnorable(char32_t c);

// Whether a line needs the shaper: it holds a character of a right-to-left
// or complex script, a combining mark or a default-ignorable character.
// Cheap for text below U+0300, which never needs it.
bool NeedsShaping(std::u16string_view text);

// The direction of the first strong character outside isolates (rules P2
// and P3) before the first paragraph separator (CR, LF, U+2029); tdAuto
// when there is none.
TTextDirection FirstStrongDirection(std::u16string_view text);

// The resolved line: the paragraph's embedding level, the level of each code
// point (rule L1 applied to the line's end), and the code point indices in
// visual order, left to right.
struct TBidiLine {
  std::uint8_t ParagraphLevel = 0;
  std::vector<std::uint8_t> Levels;
  std::vector<std::uint32_t> Visual;
};

// Resolves `text` as one paragraph and one line.
TBidiLine ResolveBidiLine(std::u32string_view text, TTextDirection direction);

// One glyph in a run, positions in font units of the run's face.
struct TShapedGlyph {
  std::uint32_t Glyph = 0;  // in the face's own numbering; 0 the missing glyph
  int Advance = 0;
  int XOffset = 0;
  int YOffset = 0;  // upwards
  // The cluster the glyph belongs to, as UTF-16 offsets into the text.
  std::uint32_t TextStart = 0;
  std::uint32_t TextEnd = 0;
  // The character the glyph alone stands for; 0 when its cluster is not one
  // character drawn as one glyph (a ligature, a conjunct, a split vowel).
  char32_t Character = 0;
};

// Glyphs of one face and direction, left to right as drawn; they live in
// the TShapedText the run belongs to.
struct TShapedRun {
  TFontFacePtr Face;
  bool RightToLeft = false;
  std::span<const TShapedGlyph> Glyphs;
};

// A line as drawn: its runs left to right, their glyphs in one array (a line
// holds a run per word). Default-ignorable characters have no glyph; a
// character no installed face has gets its face's missing glyph.
struct TShapedText {
  TShapedText() = default;
  TShapedText(const TShapedText&) = delete;
  TShapedText& operator=(const TShapedText&) = delete;

  std::vector<TShapedRun> Runs;
  std::vector<TShapedGlyph> Glyphs;
};

// Shapes `text` set in `primary` (never null): characters it lacks go to the
// face DrawingFace names, combining marks and format characters stay with
// the face of the character they follow where it has them. The last results
// of each thread are kept, so measuring a text and then drawing it shapes it
// once.
std::shared_ptr<const TShapedText> ShapeText(const TFontFacePtr& primary, std::u16string_view text,
                                             TTextDirection direction = tdAuto);
