/*
 * Builds the text of a ToUnicode CMap from a table indexed by two-byte character code. Each mapped
 * code becomes a bfchar line, from its four hex digits to its character in UTF-16 hex.
 */
#include <algorithm>

#include "Character.h"
#include "detail/PdfOut.h"
#include "detail/ToUnicode.h"

namespace kdpdf::detail {

namespace {

void Hex16(std::string& Out, unsigned Value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  // Writes the low 16 bits as four uppercase digits, most significant first, so 0x41 gives 0041.
  for (int Shift = 12; Shift >= 0; Shift -= 4) Out += Digits[(Value >> Shift) & 0xF];
}

void Utf16Hex(std::string& Out, char32_t C) {
  // Values past Unicode and lone surrogates have no UTF-16 form, so they become U+FFFD.
  if (C > 0x10FFFF || IsHighSurrogate(C) || IsLowSurrogate(C)) C = 0xFFFD;
  if (C > 0xFFFF) {
    Hex16(Out, HighSurrogateOf(C));
    Hex16(Out, LowSurrogateOf(C));
  } else {
    Hex16(Out, C);
  }
}

}  // namespace

std::string BuildToUnicodeCMap(const std::vector<char32_t>& CodePoints) {
  std::vector<unsigned> Codes;
  // Code 0 and zero entries are left out, and so are codes past 0xFFFF, which lie outside the
  // declared code space.
  for (std::size_t Code = 1; Code < CodePoints.size() && Code <= 0xFFFF; ++Code)
    if (CodePoints[Code] != 0) Codes.push_back(static_cast<unsigned>(Code));
  std::string Map;
  Line(Map, "/CIDInit /ProcSet findresource begin");
  Line(Map, "12 dict begin");
  Line(Map, "begincmap");
  Line(Map, "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def");
  Line(Map, "/CMapName /Adobe-Identity-UCS def");
  Line(Map, "/CMapType 2 def");
  Line(Map, "1 begincodespacerange");
  Line(Map, "<0000> <FFFF>");
  Line(Map, "endcodespacerange");
  // A block holds at most 100 entries.
  for (std::size_t Start = 0; Start < Codes.size(); Start += 100) {
    // With 250 codes the blocks hold 100, 100 and 50 entries; with no codes there is no block at
    // all.
    const std::size_t End = std::min(Codes.size(), Start + 100);
    Int(Map, static_cast<std::int64_t>(End - Start));
    Line(Map, " beginbfchar");
    for (std::size_t I = Start; I < End; ++I) {
      Map += '<';
      Hex16(Map, Codes[I]);
      Map += "> <";
      Utf16Hex(Map, CodePoints[Codes[I]]);
      Line(Map, ">");
    }
    Line(Map, "endbfchar");
  }
  Line(Map, "endcmap");
  Line(Map, "CMapName currentdict /CMap defineresource pop");
  Line(Map, "end");
  Line(Map, "end");
  return Map;
}

}  // namespace kdpdf::detail
