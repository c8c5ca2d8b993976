/*
 * Implements code-point reading, stepping over whole characters, simple case mapping, character
 * category tests and fast code-unit search over UTF-16 text. Category and case tests binary-search
 * the sorted tables included from CharacterTables.inc: InRanges searches inclusive TRange
 * intervals and Mapped searches TCaseMap pairs. MapText walks a string one code point at a time
 * through CodePointAt and writes each mapped character back in place. FindUnit and FindUnitOf
 * share FindEither, which compares eight units at once with SSE2 where it is built in and finishes
 * one unit at a time.
 */
#include "Character.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// An inclusive interval of code points; InRanges needs its table sorted by First with no two
// intervals overlapping.
struct TRange {
  char32_t First;
  char32_t Last;
};
// One case-mapping pair; Mapped needs its table sorted by From, with each From only once.
struct TCaseMap {
  char32_t From;
  char32_t To;
};

#include "CharacterTables.inc"

template <std::size_t N>
bool InRanges(const TRange (&ranges)[N], char32_t c) {
  const TRange* end = ranges + N;
  // upper_bound finds the first interval starting above c, so only the interval before it can hold
  // c. With {0x41,0x5A},{0x61,0x7A}: c = 0x62 gives the second interval, and 0x62 <= 0x7A; c =
  // 0x5B gives the first, and 0x5B > 0x5A, so false.
  const TRange* it = std::upper_bound(ranges, end, c, [](char32_t v, const TRange& r) { return v < r.First; });
  return it != ranges && c <= (it - 1)->Last;
}

template <std::size_t N>
char32_t Mapped(const TCaseMap (&map)[N], char32_t c) {
  const TCaseMap* end = map + N;
  // lower_bound finds the first pair with From >= c; a character without its own pair maps to
  // itself.
  const TCaseMap* it = std::lower_bound(map, end, c, [](const TCaseMap& m, char32_t v) { return m.From < v; });
  return it != end && it->From == c ? it->To : c;
}

// Rewrites every character of `text` through `map`; a character that maps
// into the other plane size keeps its original form so lengths never change.
String MapText(const String& text, char32_t (*map)(char32_t)) {
  String result = text;
  for (std::size_t i = 0; i < result.size();) {
    const char32_t c = CodePointAt(result, i);
    // Only a combined pair above U+FFFF takes two units; a lone surrogate takes one.
    const std::size_t units = c > 0xFFFF ? 2 : 1;
    const char32_t m = map(c);
    if (m != c && (m > 0xFFFF ? 2u : 1u) == units) {
      if (units == 1) {
        result[i] = static_cast<char16_t>(m);
      } else {
        // Example: m = 0x10428 gives 0x428 after subtracting 0x10000, so the high unit is 0xD801
        // and the low unit is 0xDC28.
        result[i] = HighSurrogateOf(m);
        result[i + 1] = LowSurrogateOf(m);
      }
    }
    i += units;
  }
  return result;
}

#if defined(__SSE2__)
// The units among the 8 at `at` equal to `a` (or to `b`, with Two), as a
// byte mask.
template <bool Two>
inline __m128i Hits(const char16_t* at, __m128i a, __m128i b) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  if constexpr (Two) return _mm_or_si128(_mm_cmpeq_epi16(chunk, a), _mm_cmpeq_epi16(chunk, b));
  return _mm_cmpeq_epi16(chunk, a);
}
#endif

// The first of `a` and `b` (with Two; else of `a`) at or after `from`. Most
// lines hold neither, so the scan takes 32 units a turn with one test.
template <bool Two>
std::size_t FindEither(std::u16string_view text, char16_t a, char16_t b, std::size_t from) {
  const char16_t* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
  const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
  // Four 8-unit compares are ORed, so a block of 32 units without a hit costs one movemask test. A
  // hit breaks out with i still at the block's start, and the 8-unit loop then finds the exact
  // unit.
  for (; i + 32 <= size; i += 32) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(Hits<Two>(data + i, wantA, wantB), Hits<Two>(data + i + 8, wantA, wantB)),
                     _mm_or_si128(Hits<Two>(data + i + 16, wantA, wantB), Hits<Two>(data + i + 24, wantA, wantB)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 8 <= size; i += 8)
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(Hits<Two>(data + i, wantA, wantB))); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(mask)) / 2;
#endif
  // Scans the last units that fill no 8-unit chunk, or the whole text without SSE2; a `from` at or
  // past the end skips every loop and yields npos.
  for (; i < size; ++i)
    if (data[i] == a || (Two && data[i] == b)) return i;
  return std::u16string_view::npos;
}

}  // namespace

std::size_t FindUnit(std::u16string_view text, char16_t unit, std::size_t from) {
  return FindEither<false>(text, unit, unit, from);
}

std::size_t FindUnitOf(std::u16string_view text, char16_t a, char16_t b, std::size_t from) {
  return FindEither<true>(text, a, b, from);
}

char32_t CodePointAt(const String& text, std::size_t index) {
  const char32_t c = text[index];
  // A high surrogate in the last unit, or one not followed by a low surrogate, comes back as it
  // is.
  if (index + 1 < text.size() && IsSurrogatePair(c, text[index + 1])) return CombineSurrogates(c, text[index + 1]);
  return c;
}

std::size_t CharNext(const String& text, std::size_t index) {
  if (index >= text.size()) return text.size();
  // Steps over the base character, then absorbs every combining mark after it. Example: "e",
  // U+0301, "x" from index 0 returns 2.
  index += CodePointAt(text, index) > 0xFFFF ? 2 : 1;
  while (index < text.size()) {
    const char32_t c = CodePointAt(text, index);
    if (!IsCombiningMark(c)) break;
    index += c > 0xFFFF ? 2 : 1;
  }
  return index;
}

char32_t UnicodeToUpper(char32_t c) { return Mapped(UpperMap, c); }
char32_t UnicodeToLower(char32_t c) { return Mapped(LowerMap, c); }
String AnsiUpperCase(const String& text) { return MapText(text, &UnicodeToUpper); }
String AnsiLowerCase(const String& text) { return MapText(text, &UnicodeToLower); }

bool IsLetter(char32_t c) { return InRanges(LetterRanges, c); }
bool IsDigit(char32_t c) { return InRanges(DigitRanges, c); }
bool IsLetterOrDigit(char32_t c) { return IsLetter(c) || IsDigit(c); }
bool IsPunctuation(char32_t c) { return InRanges(PunctuationRanges, c); }
bool IsCombiningMark(char32_t c) { return InRanges(MarkRanges, c); }
bool IsUpper(char32_t c) { return InRanges(UpperRanges, c); }
bool IsLower(char32_t c) { return InRanges(LowerRanges, c); }

bool IsWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // Also covers U+2000 to U+200A, the run of spaces that has no case of its own.
      return c >= 0x2000 && c <= 0x200A;
  }
}
