/*
 * Maps text meant for the Symbol and ZapfDingbats standard fonts onto their one-byte codes, and
 * back again. SymbolFontCode does the mapping in order: characters 0x20..0xFF pass through as
 * their own code, then the range 0xF020..0xF0FF, then the sorted tables (through Lookup) or
 * DingbatsCode's range arithmetic, then the ANSI fallback. A result of 0 means no glyph.
 * ShowSymbolText writes the codes as a hex string for Tj. SymbolTextAsUnicode turns each code back
 * into one character through a reverse table built once, and unmapped characters become a space.
 */
#include "detail/SymbolFonts.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "Character.h"
#include "FontServices.h"
#include "KdRenderPDF.h"

namespace kdpdf::detail {

namespace {

struct TCodeEntry {
  char16_t Unicode;
  unsigned char Code;
};

// Symbol's glyphs beyond U+00FF by their Unicode characters (Adobe's
// symbol encoding), sorted for binary search.
constexpr TCodeEntry kSymbolCodes[] = {
    {0x0192, 0xA6}, {0x0391, 0x41}, {0x0392, 0x42}, {0x0393, 0x47}, {0x0394, 0x44}, {0x0395, 0x45}, {0x0396, 0x5A},
    {0x0397, 0x48}, {0x0398, 0x51}, {0x0399, 0x49}, {0x039A, 0x4B}, {0x039B, 0x4C}, {0x039C, 0x4D}, {0x039D, 0x4E},
    {0x039E, 0x58}, {0x039F, 0x4F}, {0x03A0, 0x50}, {0x03A1, 0x52}, {0x03A3, 0x53}, {0x03A4, 0x54}, {0x03A5, 0x55},
    {0x03A6, 0x46}, {0x03A7, 0x43}, {0x03A8, 0x59}, {0x03A9, 0x57}, {0x03B1, 0x61}, {0x03B2, 0x62}, {0x03B3, 0x67},
    {0x03B4, 0x64}, {0x03B5, 0x65}, {0x03B6, 0x7A}, {0x03B7, 0x68}, {0x03B8, 0x71}, {0x03B9, 0x69}, {0x03BA, 0x6B},
    {0x03BB, 0x6C}, {0x03BC, 0x6D}, {0x03BD, 0x6E}, {0x03BE, 0x78}, {0x03BF, 0x6F}, {0x03C0, 0x70}, {0x03C1, 0x72},
    {0x03C2, 0x56}, {0x03C3, 0x73}, {0x03C4, 0x74}, {0x03C5, 0x75}, {0x03C6, 0x66}, {0x03C7, 0x63}, {0x03C8, 0x79},
    {0x03C9, 0x77}, {0x03D1, 0x4A}, {0x03D2, 0xA1}, {0x03D5, 0x6A}, {0x03D6, 0x76}, {0x2022, 0xB7}, {0x2026, 0xBC},
    {0x2032, 0xA2}, {0x2033, 0xB2}, {0x2044, 0xA4}, {0x20AC, 0xA0}, {0x2111, 0xC1}, {0x2118, 0xC3}, {0x211C, 0xC2},
    {0x2122, 0xE4}, {0x2126, 0x57}, {0x2135, 0xC0}, {0x2190, 0xAC}, {0x2191, 0xAD}, {0x2192, 0xAE}, {0x2193, 0xAF},
    {0x2194, 0xAB}, {0x21B5, 0xBF}, {0x21D0, 0xDC}, {0x21D1, 0xDD}, {0x21D2, 0xDE}, {0x21D3, 0xDF}, {0x21D4, 0xDB},
    {0x2200, 0x22}, {0x2202, 0xB6}, {0x2203, 0x24}, {0x2205, 0xC6}, {0x2206, 0x44}, {0x2207, 0xD1}, {0x2208, 0xCE},
    {0x2209, 0xCF}, {0x220B, 0x27}, {0x220F, 0xD5}, {0x2211, 0xE5}, {0x2212, 0x2D}, {0x2215, 0xA4}, {0x2217, 0x2A},
    {0x221A, 0xD6}, {0x221D, 0xB5}, {0x221E, 0xA5}, {0x2220, 0xD0}, {0x2227, 0xD9}, {0x2228, 0xDA}, {0x2229, 0xC7},
    {0x222A, 0xC8}, {0x222B, 0xF2}, {0x2234, 0x5C}, {0x223C, 0x7E}, {0x2245, 0x40}, {0x2248, 0xBB}, {0x2260, 0xB9},
    {0x2261, 0xBA}, {0x2264, 0xA3}, {0x2265, 0xB3}, {0x2282, 0xCC}, {0x2283, 0xC9}, {0x2284, 0xCB}, {0x2286, 0xCD},
    {0x2287, 0xCA}, {0x2295, 0xC5}, {0x2297, 0xC4}, {0x22A5, 0x5E}, {0x22C5, 0xD7}, {0x2320, 0xF3}, {0x2321, 0xF5},
    {0x2329, 0xE1}, {0x232A, 0xF1}, {0x25CA, 0xE0}, {0x2660, 0xAA}, {0x2663, 0xA7}, {0x2665, 0xA9}, {0x2666, 0xA8},
    {0x27E8, 0xE1}, {0x27E9, 0xF1},
};

// ZapfDingbats' glyphs outside the runs of the dingbats block that
// DingbatsCode computes, sorted.
constexpr TCodeEntry kDingbatsCodes[] = {
    {0x2022, 0x6C}, {0x2192, 0xD5}, {0x2194, 0xD6}, {0x2195, 0xD7}, {0x25A0, 0x6E}, {0x25B2, 0x73},
    {0x25BC, 0x74}, {0x25C6, 0x75}, {0x25CF, 0x6C}, {0x25D7, 0x77}, {0x2605, 0x48}, {0x260E, 0x25},
    {0x261B, 0x2A}, {0x261E, 0x2B}, {0x2660, 0xAB}, {0x2663, 0xA8}, {0x2665, 0xAA}, {0x2666, 0xA9},
};

// Lookup relies on std::lower_bound, so both tables must be sorted by Unicode. This check runs at
// compile time, so an entry added out of order stops the build instead of making lookups miss.
constexpr bool kSorted = [] {
  const auto Less = [](const TCodeEntry& A, const TCodeEntry& B) { return A.Unicode < B.Unicode; };
  return std::is_sorted(std::begin(kSymbolCodes), std::end(kSymbolCodes), Less) &&
         std::is_sorted(std::begin(kDingbatsCodes), std::end(kDingbatsCodes), Less);
}();
static_assert(kSorted);

template <std::size_t N>
unsigned char Lookup(const TCodeEntry (&Table)[N], char32_t C) {
  const auto It = std::lower_bound(std::begin(Table), std::end(Table), C,
                                   [](const TCodeEntry& E, char32_t U) { return E.Unicode < U; });
  // The result is 0 for a character the table lacks. This is unambiguous because no entry has code
  // 0, so callers can treat 0 as "no glyph".
  return It != std::end(Table) && It->Unicode == C ? It->Code : 0;
}

// The dingbats block in ZapfDingbats' order: U+2701..U+275E at codes 0x21..
// 0x7E, U+2761..U+2794 at 0xA1..0xD4 with the circled digits U+2460..U+2469
// at 0xAC..0xB5, U+2798..U+27BE at 0xD8..0xFE. The characters the block
// lacked when the font was made (a star, a telephone, black shapes) are in
// kDingbatsCodes instead, and the codes where they stand are not computed.
unsigned char DingbatsCode(char32_t C) {
  // Table entries come first and win over the computed runs. For example, U+2192 gives 0xD5 from
  // the table.
  if (const unsigned char Code = Lookup(kDingbatsCodes, C)) return Code;
  if (C >= 0x2460 && C <= 0x2469) return static_cast<unsigned char>(C - 0x2460 + 0xAC);
  unsigned Code = 0;
  // The codes are offsets into the runs. U+2701 gives 0x21 and U+2798 gives 0xD8. U+2776 gives
  // 0x2776-0x2761+0xA1 = 0xB6, just past the circled digits at 0xAC..0xB5. Characters outside
  // every run leave Code at 0, which falls through and is returned as "no glyph".
  if (C >= 0x2701 && C <= 0x275E)
    Code = C - 0x2701 + 0x21;
  else if ((C >= 0x2761 && C <= 0x2767) || (C >= 0x2776 && C <= 0x2794))
    Code = C - 0x2761 + 0xA1;
  else if (C >= 0x2798 && C <= 0x27BE && C != 0x27B0)
    Code = C - 0x2798 + 0xD8;
  // Codes whose place another glyph took.
  constexpr std::array<unsigned, 9> kTaken = {0x25, 0x2A, 0x2B, 0x48, 0x6C, 0x6E, 0x73, 0x74, 0x75};
  // A computed code that a table entry already holds is refused, so the reverse mapping stays one
  // character per code. For example, U+2705 computes 0x25, which belongs to U+260E, so U+2705 gets
  // 0.
  if (Code == 0x77 || std::find(kTaken.begin(), kTaken.end(), Code) != kTaken.end()) return 0;
  return static_cast<unsigned char>(Code);
}

}  // namespace

// Only a Type1 font named exactly Symbol or ZapfDingbats qualifies. A TrueType face with the same
// name does not.
bool HasBuiltInEncoding(const TKDPDFFont& Font) {
  if (Font.FFontType != "Type1") return false;
  const std::string_view Name = Font.FPDFFontName.Escaped();
  return Name == "Symbol" || Name == "ZapfDingbats";
}

unsigned char SymbolFontCode(char32_t C, bool Dingbats) {
  // Because this check comes first, every character from 0x20 to 0xFF becomes its own byte, even
  // when the font's glyph at that code differs.
  if (C >= 0x20 && C <= 0xFF) return static_cast<unsigned char>(C);
  if (C >= 0xF020 && C <= 0xF0FF) return static_cast<unsigned char>(C - 0xF000);
  const unsigned char Code = Dingbats ? DingbatsCode(C) : Lookup(kSymbolCodes, C);
  if (Code != 0) return Code;
  // This is the last resort, used only for characters within the 16-bit range.
  if (C <= 0xFFFF && IsAnsiDrawn(C)) return WideCharToAnsi(static_cast<char16_t>(C));
  return 0;
}

std::u16string SymbolTextAsUnicode(std::u16string_view Text, bool Dingbats) {
  // The character of each code, the first of the table's that share one.
  static const auto Reverse = [] {
    std::array<std::array<char32_t, 256>, 2> Table{};
    for (unsigned Code = 0; Code < 256; ++Code) Table[0][Code] = Table[1][Code] = Code;
    // The table is walked in reverse, so for a shared code the earlier entry is written last and
    // wins. For example, code 0x57 (from both U+03A9 and U+2126) ends as U+03A9.
    for (auto It = std::rbegin(kSymbolCodes); It != std::rend(kSymbolCodes); ++It) Table[0][It->Code] = It->Unicode;
    // The characters are walked downwards, so the lowest character producing a code is the one
    // kept.
    for (char32_t C = 0x27BF; C >= 0x2460; --C)
      if (const unsigned char Code = DingbatsCode(C)) Table[1][Code] = C;
    // This pass runs after the computed runs and walks forward. A table entry therefore overrides
    // them, and among the table's own entries a later one wins: code 0x6C ends as U+25CF, not
    // U+2022.
    for (const TCodeEntry& Entry : kDingbatsCodes) Table[1][Entry.Code] = Entry.Unicode;
    return Table;
  }();
  std::u16string Out;
  Out.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size();) {
    const unsigned char Code = SymbolFontCode(NextCodePoint(Text, I), Dingbats);
    // A character with no glyph comes out as a space. ShowSymbolText writes code 0x20 for such a
    // character, so both paths show a space.
    const char32_t C = Code == 0 ? U' ' : Reverse[Dingbats ? 1 : 0][Code];
    if (C > 0xFFFF) {
      Out += static_cast<char16_t>(0xD7C0 + (C >> 10));
      Out += static_cast<char16_t>(0xDC00 | (C & 0x3FF));
    } else {
      Out += static_cast<char16_t>(C);
    }
  }
  return Out;
}

void ShowSymbolText(std::string& Out, const TKDPDFFont& Font, std::u16string_view Text) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  // Only the name is tested here; HasBuiltInEncoding is the one that also checks the font type.
  const bool Dingbats = Font.FPDFFontName.Escaped() == "ZapfDingbats";
  Out += '<';
  for (std::size_t I = 0; I < Text.size();) {
    unsigned Code = SymbolFontCode(NextCodePoint(Text, I), Dingbats);
    if (Code == 0) Code = 0x20;
    // Each code becomes two upper-case hex digits, so code 0xB7 is written as "B7".
    Out += Digits[Code >> 4];
    Out += Digits[Code & 0xF];
  }
  // The hex string is closed and shown with Tj. The line ends with CR LF, like every line of the
  // file.
  Out += ">Tj\r\n";
}

}  // namespace kdpdf::detail
