#pragma once
// The two standard fonts that are not text fonts, Symbol and ZapfDingbats,
// draw through their own built-in encodings: a WinAnsiEncoding on them makes
// readers look their glyphs up by Latin names they do not have, and poppler
// then draws nothing. Their font objects carry no /Encoding, and their text
// is written as those fonts' own codes.
#include <string>
#include <string_view>

class TKDPDFFont;

namespace kdpdf::detail {

// A standard Symbol or ZapfDingbats font (not an embedded TrueType face
// that happens to have one of these names).
bool HasBuiltInEncoding(const TKDPDFFont& Font);

// The code of character C in Symbol (Dingbats false) or ZapfDingbats: the
// byte of C from U+0020 to U+00FF and of the private-use U+F020..U+F0FF (a
// symbol font's text as Windows and word processors hand it over, "a" being
// alpha in Symbol), else the font's glyph for the Unicode character (Greek
// letters, arithmetic, arrows, U+2022 as the bullet, the dingbats block),
// else a character of Windows-1252 as its byte; 0 when the font has none.
unsigned char SymbolFontCode(char32_t C, bool Dingbats);

// Text meant for Symbol (Dingbats false) or ZapfDingbats as the Unicode
// characters those fonts' glyphs stand for ("a" as alpha, the bullet as
// U+2022), for archival files, which draw it with an embedded face.
std::u16string SymbolTextAsUnicode(std::u16string_view Text, bool Dingbats);

// "<codes>Tj" + CR LF for Text in Font, a character the font lacks drawn as
// a space.
void ShowSymbolText(std::string& Out, const TKDPDFFont& Font, std::u16string_view Text);

}  // namespace kdpdf::detail
