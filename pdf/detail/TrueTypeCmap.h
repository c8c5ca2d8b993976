#pragma once
// Reading the character map of a TrueType font file, so that two-byte text
// can name its glyphs: a CIDToGIDMap from UTF-16 code units to glyph indices.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kdpdf::detail {

// The glyph index of every BMP code point (65536 entries, 0 where the font
// has no glyph), from the Unicode subtable (platform 3 encoding 10 or 1, or
// platform 0) of face FaceIndex of a font file or collection. Returns false,
// leaving Glyphs empty, when the data is not a font with such a table.
// Every offset and count is checked against the data: damaged files give
// false or zeros, never a read outside it.
bool ReadGlyphMap(std::string_view FontFile, int FaceIndex, std::vector<std::uint16_t>& Glyphs);

}  // namespace kdpdf::detail
