#pragma once
// ToUnicode CMaps of composite fonts: which characters the two-byte codes of
// a font's strings stand for, so that readers extract and search the text.
#include <string>
#include <vector>

namespace kdpdf::detail {

// The CMap program for codes 0 .. CodePoints.size() - 1, code i standing for
// CodePoints[i]; entries 0 are left out (code 0 is the missing glyph). A
// character beyond U+FFFF maps to its UTF-16 surrogate pair, a surrogate
// code point (never a character) to U+FFFD.
std::string BuildToUnicodeCMap(const std::vector<char32_t>& CodePoints);

}  // namespace kdpdf::detail
