#pragma once
// Installed fonts: finding the file behind a face name and reading its metrics.
//
// A request (face name, weight, italic, character set, pitch) is resolved
// through fontconfig; Windows face names such as "Arial", "Times New Roman" and
// "Courier New" reach their metric-compatible Liberation faces through
// fontconfig's aliases. fontconfig's answers for those three are kept in the
// user's cache between runs (detail/FontAnswerCache.h), so that a report that
// uses only them does not load fontconfig while its setup is unchanged. Each
// font file is read with FreeType once; its
// metrics, and the advance and bearings of each character when first asked
// for, are read in font units and kept, immutable, for the life of the
// process. The metrics of the Liberation faces and the widths of their
// Windows-1252 characters are kept in the source tree, keyed by the face's
// identity (detail/StandardFaces.h): a file that is one of those is read from
// there instead, with FreeType loaded only for what lies beyond. Scaling to
// pixels is arithmetic on those values, rounded to the nearest pixel.
//
// Thread safety: every function may be called from any thread. The caches are
// guarded by a mutex; a face, once returned, is immutable and read without a
// lock.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"

// Character-set bytes as the platform numbers them.
constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t SYMBOL_CHARSET = 2;
constexpr std::uint8_t MAC_CHARSET = 77;
constexpr std::uint8_t SHIFTJIS_CHARSET = 128;
constexpr std::uint8_t HANGEUL_CHARSET = 129;
constexpr std::uint8_t JOHAB_CHARSET = 130;
constexpr std::uint8_t GB2312_CHARSET = 134;
constexpr std::uint8_t CHINESEBIG5_CHARSET = 136;
constexpr std::uint8_t GREEK_CHARSET = 161;
constexpr std::uint8_t TURKISH_CHARSET = 162;
constexpr std::uint8_t VIETNAMESE_CHARSET = 163;
constexpr std::uint8_t HEBREW_CHARSET = 177;
constexpr std::uint8_t ARABIC_CHARSET = 178;
constexpr std::uint8_t BALTIC_CHARSET = 186;
constexpr std::uint8_t RUSSIAN_CHARSET = 204;
constexpr std::uint8_t THAI_CHARSET = 222;
constexpr std::uint8_t EASTEUROPE_CHARSET = 238;
constexpr std::uint8_t OEM_CHARSET = 255;

// Pitch request bits of a logical font's pitch-and-family byte.
constexpr std::uint8_t DEFAULT_PITCH = 0;
constexpr std::uint8_t FIXED_PITCH = 1;
constexpr std::uint8_t VARIABLE_PITCH = 2;

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// Metrics of one face in font units (1/UnitsPerEm of the em), as the face's
// own tables give them. Ascent and descent are the Windows metrics
// (OS/2 usWinAscent/usWinDescent, both positive), because line heights must
// agree with what the platform's text metrics report.
struct TFaceMetrics {
  int UnitsPerEm = 1000;
  int WinAscent = 0;
  int WinDescent = 0;                          // positive: distance below the baseline
  int InternalLeading = 0;                     // WinAscent + WinDescent - UnitsPerEm, at least 0
  int ExternalLeading = 0;                     // extra line gap the face asks for (hhea), at least 0
  int TypoAscender = 0;                        // OS/2 sTypoAscender
  int TypoDescender = 0;                       // OS/2 sTypoDescender, negative below the baseline
  int TypoLineGap = 0;                         // OS/2 sTypoLineGap
  int MacAscent = 0;                           // hhea ascender
  int MacDescent = 0;                          // hhea descender, negative
  int MacLineGap = 0;                          // hhea lineGap
  int AvgCharWidth = 0;                        // OS/2 xAvgCharWidth
  int MaxAdvance = 0;                          // hhea advanceWidthMax
  int CapHeight = 0;                           // OS/2 sCapHeight, or the height of "H" when absent
  int XHeight = 0;                             // OS/2 sxHeight, or the height of "x" when absent
  int Weight = FW_NORMAL;                      // OS/2 usWeightClass
  bool Italic = false;                         // the face is an italic or oblique design
  bool FixedPitch = false;                     // post isFixedPitch or every advance equal
  bool Scalable = false;                       // the face has outlines (TrueType or CFF)
  bool TrueType = false;                       // TrueType outlines (glyf), as opposed to CFF
  std::array<std::uint8_t, 10> Panose{};       // OS/2 PANOSE classification
  std::uint16_t FsType = 0;                    // OS/2 embedding licence bits
  std::uint16_t FsSelection = 0;               // OS/2 fsSelection
  double ItalicAngle = 0;                      // post italicAngle, degrees, negative leans right
  int XMin = 0, YMin = 0, XMax = 0, YMax = 0;  // head bounding box
  int UnderlinePosition = 0;                   // post, negative below the baseline
  int UnderlineThickness = 0;
  int StrikeoutPosition = 0;         // OS/2 yStrikeoutPosition
  int StrikeoutSize = 0;             // OS/2 yStrikeoutSize
  std::uint16_t FirstChar = 0;       // lowest mapped code point (BMP)
  std::uint16_t LastChar = 0;        // highest mapped code point (BMP)
  std::uint32_t CodePageRange1 = 0;  // OS/2 ulCodePageRange1
  int LowestRecPPEM = 0;             // head lowestRecPPEM

  bool operator==(const TFaceMetrics&) const = default;
};

// Horizontal metrics of one character in font units: the advance, and the
// left and right edges of its outline (equal for a blank glyph).
struct TGlyphMetrics {
  int Advance = 0;
  int XMin = 0;
  int XMax = 0;

  bool operator==(const TGlyphMetrics&) const = default;
};

namespace kdfont {
struct TFreeTypeLibrary;  // detail/FreeTypeFace.h
struct TFaceAccess;
}  // namespace kdfont

// One face of one font file: its names, metrics and character widths, read
// once. A file that cannot be read yields a face whose Valid() is false, with
// zero metrics and zero widths. A recorded standard face is built from the
// record without FreeType; FreeType opens the file only when something beyond the
// record is asked for. The widths of characters beyond the first 256 are read
// from the file as they are first asked for, from any thread.
class TFontFace {
 public:
  TFontFace(std::string filePath, int faceIndex);
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  const std::string& FilePath() const { return FFilePath; }
  int FaceIndex() const { return FFaceIndex; }
  bool Valid() const { return FValid; }
  const String& FamilyName() const { return FFamilyName; }
  const String& StyleName() const { return FStyleName; }
  // "Family Style" as the face's name table gives it, or family and style.
  const String& FullName() const { return FFullName; }
  bool IsBold() const { return FMetrics.Weight >= 600; }
  const TFaceMetrics& Metrics() const { return FMetrics; }

  bool HasGlyph(char32_t codePoint) const;
  // The glyph a code point maps to; 0, the missing glyph, when it has none.
  std::uint32_t GlyphIndex(char32_t codePoint) const;
  // Metrics of a code point; a character the face lacks gets the face's
  // missing-glyph (glyph 0) metrics, as the platform draws its default glyph.
  TGlyphMetrics GlyphMetrics(char32_t codePoint) const {
    return codePoint < FLatin.size() ? FLatin[codePoint] : SearchGlyph(codePoint);
  }
  int AdvanceWidth(char32_t codePoint) const { return GlyphMetrics(codePoint).Advance; }
  // The advance of a glyph by its number, as shaped text names its glyphs;
  // the missing glyph's for a number the face does not have.
  int GlyphAdvance(std::uint32_t glyph) const;
  // Whether the face's missing glyph has an outline, so that a character
  // drawn with it shows as a box rather than as nothing.
  bool HasMissingOutline() const { return FMissing.XMax > FMissing.XMin; }

  // The character sets the face covers (from OS/2 ulCodePageRange1), lowest
  // code-page bit first; a face without that information counts as ANSI.
  std::vector<std::uint8_t> CharSets() const;

  // The whole font file as stored on disk; empty when it cannot be read.
  std::vector<std::uint8_t> FileData() const;

 private:
  struct TGlyphTable;
  friend struct kdfont::TFaceAccess;

  // `freeType` gives FreeType when the file must first be read; `recorded`
  // lets the source tree's record stand in for a file it identifies.
  TFontFace(std::string filePath, int faceIndex, const kdfont::TFreeTypeLibrary* (*freeType)(), bool recorded);
  void Load(const kdfont::TFreeTypeLibrary* (*freeType)(), bool recorded);
  TGlyphMetrics SearchGlyph(char32_t codePoint) const;
  // The metrics of the glyph a code point maps to; null when the face has no
  // glyph for it or cannot read it.
  const TGlyphMetrics* MappedGlyph(char32_t codePoint) const;
  const TGlyphMetrics* Glyph(std::uint32_t glyph) const;

  std::string FFilePath;
  int FFaceIndex;
  bool FValid = false;
  String FFamilyName;
  String FStyleName;
  String FFullName;
  TFaceMetrics FMetrics;
  TGlyphMetrics FMissing;
  // The face's file, character map and glyph metrics, read as first asked
  // for; null for a face that could not be read.
  std::unique_ptr<TGlyphTable> FTable;
  // GlyphMetrics of the codes below 256, looked up once: text measuring
  // asks for them per character.
  std::array<TGlyphMetrics, 256> FLatin{};
};

using TFontFacePtr = std::shared_ptr<const TFontFace>;

// How a request was satisfied.
enum TFontMatchKind : std::uint8_t {
  mkExact,       // the installed family has the requested name
  mkAlias,       // a metric-compatible family configured as its stand-in (Arial -> Liberation Sans)
  mkSubstitute,  // an unrelated family chosen because the name is not installed
  mkMissing,     // no font at all could be found
};

struct TFontRequest {
  String FaceName;
  int Weight = FW_NORMAL;  // 700 and above asks for bold
  bool Italic = false;
  std::uint8_t CharSet = DEFAULT_CHARSET;
  std::uint8_t Pitch = DEFAULT_PITCH;  // DEFAULT_PITCH, FIXED_PITCH or VARIABLE_PITCH
};

struct TFontMatch {
  TFontFacePtr Face;  // null only for mkMissing
  TFontMatchKind Kind = mkMissing;
  bool SimulatedBold = false;    // bold asked, the face found is not bold
  bool SimulatedItalic = false;  // italic asked, the face found is upright
};

// Resolves a request to an installed face; cached per distinct request. An
// empty name, or an unknown name asked for with FIXED_PITCH, gets fontconfig's
// "sans-serif" or "monospace" face as a substitute.
TFontMatch FindFontFace(const TFontRequest& request);

// The face at `filePath` (face `faceIndex` of a collection), loaded once per
// path and index. Never null; an unreadable file gives an invalid face.
TFontFacePtr LoadFontFace(const std::string& filePath, int faceIndex = 0);

// The character sets in which `faceName` is installed, as the platform's
// font enumeration reports its variants; empty when no installed family has
// that name or alias.
std::vector<std::uint8_t> EnumFontCharSets(const String& faceName);

// Characters that text in a face draws with that face whatever it holds:
// those of Windows-1252, which a simple PDF font shows by their code.
bool IsAnsiDrawn(char32_t codePoint);

// The face that draws `codePoint` in text set in `primary`: primary for the
// characters of Windows-1252 and those it has a glyph for; otherwise the
// first installed face, in fontconfig's order of preference for primary's
// family, weight and slant, whose charset and cmap cover the character and
// whose TrueType outlines may be embedded; when no face covers it, primary
// again for its missing glyph, or the first face of that order whose missing
// glyph has an outline when primary's is blank. Measuring and drawing both ask here, so that the
// widths laid out are those of the glyphs drawn. Cached per face and
// character; the answer never changes within a process.
TFontFacePtr DrawingFace(const TFontFacePtr& primary, char32_t codePoint);

// Font units to pixels at an em of `emPixels`, rounded to the nearest pixel
// (halves away from zero).
int ScaleFontUnits(int units, int emPixels, int unitsPerEm);
