#pragma once
// Characters of UTF-16 text: stepping over whole characters, Unicode
// upper-casing and the character categories that word wrapping needs.
//
// All functions work on Unicode data independent of the process locale.
#include <cstddef>
#include <string_view>

#include "SysUtils.h"

// UTF-16 surrogates: the first and second code unit of a character beyond
// U+FFFF.
constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Whether the two code units make one character.
constexpr bool IsSurrogatePair(char32_t first, char32_t second) {
  return IsHighSurrogate(first) && IsLowSurrogate(second);
}
// The code point of a surrogate pair.
constexpr char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The surrogate pair of a code point beyond U+FFFF.
constexpr char16_t HighSurrogateOf(char32_t c) { return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)); }
constexpr char16_t LowSurrogateOf(char32_t c) { return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)); }

// The character that starts at text[i], and i moved past it: a surrogate
// pair is one character; a lone surrogate, which no font can draw and no
// reader can decode, is U+FFFD. `i` must be below text.size().
inline char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
  const char32_t c = text[i++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (IsHighSurrogate(c) && i < text.size() && IsLowSurrogate(text[i])) return CombineSurrogates(c, text[i++]);
  return 0xFFFD;
}

// The index of the first `unit` in `text` at or after `from`, or npos. As
// std::u16string_view::find, but many code units at a time: text measuring
// and printing look for tabs and code groups in every line.
std::size_t FindUnit(std::u16string_view text, char16_t unit, std::size_t from = 0);
// The same for the first of two units.
std::size_t FindUnitOf(std::u16string_view text, char16_t a, char16_t b, std::size_t from = 0);

// The code point at `index`: a valid surrogate pair is combined; a lone
// surrogate is returned as it is. `index` must be below text.size().
char32_t CodePointAt(const String& text, std::size_t index);

// The index just after the character that starts at `index`, as the
// platform's next-character function counts characters: a surrogate pair and a
// base character together with the combining marks that follow it are one
// character. Returns text.size() when `index` is at or beyond the end.
std::size_t CharNext(const String& text, std::size_t index);

// Upper- and lower-casing by the Unicode simple case mappings, character for
// character (lengths stay the same, so "ß" stays "ß"), whatever the process
// locale is.
String AnsiUpperCase(const String& text);
String AnsiLowerCase(const String& text);
char32_t UnicodeToUpper(char32_t c);
char32_t UnicodeToLower(char32_t c);

// Unicode character categories.
bool IsLetter(char32_t c);  // L*
bool IsDigit(char32_t c);   // Nd
bool IsLetterOrDigit(char32_t c);
bool IsWhiteSpace(char32_t c);     // White_Space: Zs, TAB, LF, VT, FF, CR, NEL, LS, PS
bool IsPunctuation(char32_t c);    // P*
bool IsCombiningMark(char32_t c);  // Mn, Mc, Me
bool IsUpper(char32_t c);          // Lu
bool IsLower(char32_t c);          // Ll
