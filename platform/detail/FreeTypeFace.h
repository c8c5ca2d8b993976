#pragma once
// How a face is read with FreeType: its description (the metrics after every
// fallback and derived value, its names, glyph count and kind of character
// map, the missing glyph) and the metrics of its glyphs. The font services
// read faces so, and the maintainer's tool StandardFaces reads the standard
// faces so when it records them, so the two can never read differently.
//
// FreeType is called through a table of its functions: the font services
// load the library when a face must first be read from its file (a standard
// face is built from the source tree's record without it), the tool and the tests
// fill the table with the functions they link. FreeType's FT_IS_* macros test
// fields of the face and need no entry.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FontServices.h"
#include "SharedLibrary.h"

namespace kdfont {

// The FreeType functions the font services call.
#define KD_FREETYPE_FUNCTIONS(X) \
  X(FT_Init_FreeType)            \
  X(FT_Done_FreeType)            \
  X(FT_New_Face)                 \
  X(FT_Done_Face)                \
  X(FT_Select_Size)              \
  X(FT_Select_Charmap)           \
  X(FT_Get_Char_Index)           \
  X(FT_Get_First_Char)           \
  X(FT_Get_Next_Char)            \
  X(FT_Load_Glyph)               \
  X(FT_Load_Sfnt_Table)          \
  X(FT_Get_Sfnt_Table)           \
  X(FT_Get_Sfnt_Name_Count)      \
  X(FT_Get_Sfnt_Name)
KD_FUNCTION_TABLE(TFreeTypeLibrary, KD_FREETYPE_FUNCTIONS);

// Gives the FreeType to read a face with when one is first needed; null when
// there is none, and then the face reads as an unreadable file.
using TFreeTypeSource = const TFreeTypeLibrary* (*)();

// The shared object FreeTypeLibrary() loads.
constexpr const char* FreeTypeSoName = "libfreetype.so.6";

// Loads `soname` and binds every function of the table. Null when it cannot,
// with `error` set to "FreeType library <soname> not found: <the loader's
// reason>" or "FreeType library <soname> lacks <function>".
std::unique_ptr<const TFreeTypeLibrary> LoadFreeTypeLibrary(const char* soname, std::string& error);

// libfreetype.so.6, loaded on the first call from any thread and kept for the
// life of the process. Raises ELibraryMissing, naming it, when it cannot be
// loaded: a face that is not built from the record cannot be read without it.
const TFreeTypeLibrary* FreeTypeLibrary();

// A face as the font services read it, outside their cache, through the
// FreeType `freeType` gives, and built from the source tree's record only when
// `recorded` (and the record holds): the record can so be checked against
// the file, and a face read without FreeType.
struct TFaceAccess {
  static std::unique_ptr<const TFontFace> Read(const std::string& filePath, int faceIndex, TFreeTypeSource freeType,
                                               bool recorded);
};

// A face's character map, code point -> glyph, sorted by code point.
using TCharacterMap = std::vector<std::pair<char32_t, std::uint32_t>>;

// What reading a face gives besides its glyphs.
struct TFaceDescription {
  TFaceMetrics Metrics;
  std::string FamilyName;   // UTF-8, as FreeType gives it
  std::string StyleName;    // UTF-8, as FreeType gives it
  std::u16string FullName;  // the name table's full name; empty when it has none
  std::uint32_t GlyphCount = 0;
  bool Symbol = false;    // the character map is the face's symbol map
  TGlyphMetrics Missing;  // glyph 0; zero when it cannot be read
};

// An outline face is read in its font units, unhinted and untransformed; a
// bitmap face in the 26.6 pixels of its first strike, shifted to pixels.
constexpr FT_Int32 OutlineLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM;
constexpr FT_Int32 GlyphLoadFlags(bool scalable) { return scalable ? OutlineLoadFlags : FT_LOAD_DEFAULT; }
constexpr int GlyphShift(bool scalable) { return scalable ? 0 : 6; }

// The metrics of `glyph` loaded with `flags`, FreeType's units shifted right
// by `shift`; false, with `out` untouched, when FreeType cannot load it.
inline bool ReadGlyphMetrics(const TFreeTypeLibrary& ft, FT_Face face, FT_UInt glyph, FT_Int32 flags, int shift,
                             TGlyphMetrics& out) {
  if (ft.FT_Load_Glyph(face, glyph, flags) != 0) return false;
  const FT_Glyph_Metrics& gm = face->glyph->metrics;
  out.Advance = static_cast<int>(gm.horiAdvance >> shift);
  out.XMin = static_cast<int>(gm.horiBearingX >> shift);
  out.XMax = static_cast<int>((gm.horiBearingX + gm.width) >> shift);
  return true;
}

// Makes a face just opened ready to be read: the first strike of a bitmap
// face, and its character map, Unicode or else the face's symbol map
// (`symbol` then). False for a bitmap face without a strike.
inline bool PrepareFace(const TFreeTypeLibrary& ft, FT_Face face, bool& symbol) {
  if (!FT_IS_SCALABLE(face) && (face->num_fixed_sizes < 1 || ft.FT_Select_Size(face, 0) != 0)) return false;
  symbol = false;
  if (ft.FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    symbol = ft.FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0;
  return true;
}

// A prepared face's character map: Unicode, or the symbol map of a symbol
// face, whose codes U+F020..U+F0FF are also reachable as U+0020..U+00FF as on
// the platform.
inline TCharacterMap ReadCharacterMap(const TFreeTypeLibrary& ft, FT_Face face, bool symbol) {
  TCharacterMap codes;
  if (!face->charmap) return codes;
  FT_UInt glyph = 0;
  FT_ULong code = ft.FT_Get_First_Char(face, &glyph);
  while (glyph != 0) {
    codes.emplace_back(static_cast<char32_t>(code), glyph);
    if (symbol && code >= 0xF020 && code <= 0xF0FF) codes.emplace_back(static_cast<char32_t>(code - 0xF000), glyph);
    code = ft.FT_Get_Next_Char(face, code, &glyph);
  }
  // FreeType walks a character map in code order; only a symbol face's
  // second range arrives out of order.
  if (!std::is_sorted(codes.begin(), codes.end())) std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              codes.end());
  return codes;
}

// A name-table entry as text: Windows Unicode entries (UTF-16BE) preferred,
// US English first; Macintosh Roman entries taken as ASCII.
inline std::u16string SfntName(const TFreeTypeLibrary& ft, FT_Face face, FT_UShort nameId) {
  int bestRank = 0;
  std::u16string best;
  const FT_UInt count = ft.FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (ft.FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != nameId) continue;
    if (name.platform_id == TT_PLATFORM_MICROSOFT &&
        (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_SYMBOL_CS)) {
      std::u16string text;
      for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
        text.push_back(static_cast<char16_t>((name.string[k] << 8) | name.string[k + 1]));
      const int rank = name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 3 : 2;
      if (rank > bestRank) {
        bestRank = rank;
        best = std::move(text);
      }
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN && bestRank < 1) {
      std::u16string text;
      for (FT_UInt k = 0; k < name.string_len; ++k) text.push_back(static_cast<char16_t>(name.string[k] & 0x7F));
      bestRank = 1;
      best = std::move(text);
    }
  }
  return best;
}

// Reads the description of a face just opened, preparing it (PrepareFace);
// false when the face has no usable units. `codes` is given the character map
// when the description needed all of it, so that it is not walked again.
inline bool DescribeFace(const TFreeTypeLibrary& ft, FT_Face face, TFaceDescription& out,
                         std::optional<TCharacterMap>& codes) {
  TFaceMetrics m;
  m.Scalable = FT_IS_SCALABLE(face);
  FT_ULong glyfLength = 0;
  m.TrueType = FT_IS_SFNT(face) && ft.FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyfLength) == 0;
  bool symbol = false;
  if (!PrepareFace(ft, face, symbol)) return false;

  // Font units: the em of an outline face; a bitmap-only face works in the
  // pixels of its first strike.
  const int unitsPerEm = m.Scalable ? face->units_per_EM : std::max(1, static_cast<int>(face->size->metrics.y_ppem));
  if (unitsPerEm <= 0) return false;
  m.UnitsPerEm = unitsPerEm;
  const FT_Int32 loadFlags = GlyphLoadFlags(m.Scalable);
  const int shift = GlyphShift(m.Scalable);
  const std::uint32_t glyphCount = static_cast<std::uint32_t>(std::max<FT_Long>(0, face->num_glyphs));
  auto glyphMetrics = [&](std::uint32_t glyph, TGlyphMetrics& g) {
    return glyph < glyphCount && ReadGlyphMetrics(ft, face, glyph, loadFlags, shift, g);
  };
  auto allCodes = [&]() -> const TCharacterMap& {
    if (!codes) codes = ReadCharacterMap(ft, face, symbol);
    return *codes;
  };

  const auto* os2 = static_cast<const TT_OS2*>(ft.FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(ft.FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(ft.FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  const auto* head = static_cast<const TT_Header*>(ft.FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  if (os2 && os2->version == 0xFFFF) os2 = nullptr;

  if (m.Scalable) {
    m.MacAscent = hhea ? hhea->Ascender : face->ascender;
    m.MacDescent = hhea ? hhea->Descender : face->descender;
    m.MacLineGap = hhea ? hhea->Line_Gap : std::max(0, face->height - face->ascender + face->descender);
    m.MaxAdvance = hhea ? hhea->advance_Width_Max : face->max_advance_width;
  } else {
    const FT_Size_Metrics& sm = face->size->metrics;
    m.MacAscent = static_cast<int>((sm.ascender + 32) >> 6);
    m.MacDescent = static_cast<int>((sm.descender - 32) / 64);
    m.MacLineGap = std::max(0, static_cast<int>((sm.height + 32) >> 6) - m.MacAscent + m.MacDescent);
    m.MaxAdvance = static_cast<int>((sm.max_advance + 32) >> 6);
  }
  if (os2 && m.Scalable && os2->usWinAscent + os2->usWinDescent > 0) {
    m.WinAscent = os2->usWinAscent;
    m.WinDescent = os2->usWinDescent;
  } else {
    m.WinAscent = m.MacAscent;
    m.WinDescent = -m.MacDescent;
  }
  m.InternalLeading = std::max(0, m.WinAscent + m.WinDescent - unitsPerEm);
  // The platform grants the part of the hhea line gap that its own ascent and
  // descent do not already cover.
  m.ExternalLeading = std::max(0, m.MacLineGap - ((m.WinAscent + m.WinDescent) - (m.MacAscent - m.MacDescent)));
  if (os2) {
    m.TypoAscender = os2->sTypoAscender;
    m.TypoDescender = os2->sTypoDescender;
    m.TypoLineGap = os2->sTypoLineGap;
    m.AvgCharWidth = os2->xAvgCharWidth;
    m.Weight = os2->usWeightClass;
    std::copy(std::begin(os2->panose), std::end(os2->panose), m.Panose.begin());
    m.FsType = os2->fsType;
    m.FsSelection = os2->fsSelection;
    m.StrikeoutPosition = os2->yStrikeoutPosition;
    m.StrikeoutSize = os2->yStrikeoutSize;
    if (os2->version >= 1) m.CodePageRange1 = static_cast<std::uint32_t>(os2->ulCodePageRange1);
    if (os2->version >= 2) {
      m.CapHeight = os2->sCapHeight;
      m.XHeight = os2->sxHeight;
    }
  } else {
    m.TypoAscender = m.MacAscent;
    m.TypoDescender = m.MacDescent;
    m.TypoLineGap = m.MacLineGap;
    m.Weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
    m.StrikeoutPosition = unitsPerEm * 22 / 100;
    m.StrikeoutSize = std::max(1, unitsPerEm / 20);
  }
  if (m.Weight <= 0) m.Weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
  m.Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 || (m.FsSelection & 1) != 0;
  if (post) {
    m.ItalicAngle = static_cast<double>(post->italicAngle) / 65536.0;
    m.UnderlinePosition = post->underlinePosition;
    m.UnderlineThickness = post->underlineThickness;
  } else {
    m.UnderlinePosition = -unitsPerEm / 10;
    m.UnderlineThickness = std::max(1, unitsPerEm / 20);
  }
  m.FixedPitch = FT_IS_FIXED_WIDTH(face) || (post && post->isFixedPitch != 0);
  if (head) {
    m.XMin = head->xMin;
    m.YMin = head->yMin;
    m.XMax = head->xMax;
    m.YMax = head->yMax;
    m.LowestRecPPEM = head->Lowest_Rec_PPEM;
  } else if (m.Scalable) {
    m.XMin = static_cast<int>(face->bbox.xMin);
    m.YMin = static_cast<int>(face->bbox.yMin);
    m.XMax = static_cast<int>(face->bbox.xMax);
    m.YMax = static_cast<int>(face->bbox.yMax);
  } else {
    m.XMax = m.MaxAdvance;
    m.YMax = m.WinAscent;
    m.YMin = -m.WinDescent;
  }

  auto inkHeight = [&](char32_t c) {
    const FT_UInt glyph = ft.FT_Get_Char_Index(face, c);
    if (glyph == 0 || ft.FT_Load_Glyph(face, glyph, loadFlags) != 0) return 0;
    return static_cast<int>(face->glyph->metrics.horiBearingY >> shift);
  };
  if (m.CapHeight <= 0) m.CapHeight = inkHeight(U'H');
  if (m.XHeight <= 0) m.XHeight = inkHeight(U'x');
  if (m.AvgCharWidth <= 0) {
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const auto& [code, glyph] : allCodes()) {
      if (TGlyphMetrics g; glyphMetrics(glyph, g)) {
        sum += g.Advance;
        ++count;
      }
    }
    if (count > 0) m.AvgCharWidth = static_cast<int>(sum / count);
  }
  if (!m.FixedPitch) {
    // Some monospaced faces leave isFixedPitch clear; every printable
    // advance being equal makes them fixed pitch all the same.
    int advance = -1;
    bool unequal = false;
    for (const auto& [code, glyph] : allCodes()) {
      TGlyphMetrics g;
      if (!glyphMetrics(glyph, g) || code < 0x20 || g.Advance == 0) continue;
      if (advance < 0) advance = g.Advance;
      if (g.Advance != advance) {
        unequal = true;
        break;
      }
    }
    m.FixedPitch = !unequal && advance > 0;
  }
  if (os2 && os2->usFirstCharIndex <= os2->usLastCharIndex) {
    m.FirstChar = os2->usFirstCharIndex;
    m.LastChar = os2->usLastCharIndex;
  } else {
    bool any = false;
    char32_t last = 0;
    for (const auto& [code, glyph] : allCodes()) {
      if (TGlyphMetrics g; !glyphMetrics(glyph, g)) continue;
      if (!any) m.FirstChar = static_cast<std::uint16_t>(std::min<char32_t>(code, 0xFFFF));
      any = true;
      if (code <= 0xFFFF) last = code;
    }
    if (any) m.LastChar = static_cast<std::uint16_t>(last);
  }
  if (symbol && m.CodePageRange1 == 0) m.CodePageRange1 = 1u << 31;

  out.Metrics = m;
  out.FamilyName = face->family_name ? face->family_name : "";
  out.StyleName = face->style_name ? face->style_name : "";
  out.FullName = FT_IS_SFNT(face) ? SfntName(ft, face, TT_NAME_ID_FULL_NAME) : std::u16string();
  out.GlyphCount = glyphCount;
  out.Symbol = symbol;
  out.Missing = TGlyphMetrics{};
  glyphMetrics(0, out.Missing);
  return true;
}

}  // namespace kdfont
