/*
 * Writes the text of PDF syntax: colour operands, escaped string text, names in #-hex form, and
 * the content-stream operators that a page painter appends to its buffer. Each operator function
 * writes its operands through Num or AppendFixed, then a fixed operator suffix, so calls can be
 * chained into one string. Strings and names are escaped byte by byte after text is converted to
 * the single-byte code page, with an SSE2 fast path for runs of plain ASCII.
 */
#include "KdRenderPDF.h"

#include <array>
#include <cstdint>
#include <string>

#include "detail/PdfOut.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kdpdf {

namespace {

// A colour channel as the operators write it: the 256 texts made once, as
// every text a page draws sets its colour.
const std::string& ChannelText(std::uint8_t Value) {
  // Channel V maps to V/255 written with AppendGeneral, so 0 gives the text for 0 and 255 the text
  // for 1.
  static const std::array<std::string, 256> Texts = [] {
    std::array<std::string, 256> Made;
    for (std::size_t V = 0; V < Made.size(); ++V) AppendGeneral(Made[V], static_cast<double>(V) / 255.0, 3);
    return Made;
  }();
  return Texts[Value];
}

}  // namespace

std::string GetKDPDFColor(TColor Color) {
  // Negative colour values are treated as 0.
  if (Color < 0) Color = 0;
  std::string Out;
  Out += ChannelText(static_cast<std::uint8_t>(GetRValue(Color)));
  Out += ' ';
  Out += ChannelText(static_cast<std::uint8_t>(GetGValue(Color)));
  Out += ' ';
  Out += ChannelText(static_cast<std::uint8_t>(GetBValue(Color)));
  return Out;
}

std::string EscapeText(std::u16string_view Text) {
  std::string Out;
  detail::AppendEscaped(Out, Text);
  return Out;
}

std::string HexName(std::u16string_view Name) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Out;
  for (char16_t C : Name) {
    Out += '#';
    // Each character becomes '#' and two, three or four hex digits by size: 0x41 gives "#41",
    // 0x3A9 gives "#3A9" and 0x4E2D gives "#4E2D".
    if (C > 0xFF) {
      if (C > 0xFFF) Out += Digits[(C >> 12) & 0xF];
      Out += Digits[(C >> 8) & 0xF];
    }
    Out += Digits[(C >> 4) & 0xF];
    Out += Digits[C & 0xF];
  }
  return Out;
}

TPdfName TPdfName::FromBytes(std::string_view Bytes) {
  std::string Escaped;
  // Bytes are escaped once here, so FEscaped always holds name-ready text.
  detail::AppendName(Escaped, Bytes);
  return TPdfName(std::move(Escaped));
}

TPdfName TPdfName::FromText(std::u16string_view Text) { return TPdfName(detail::NameOf(Text)); }

TPdfName TPdfName::FromHex(std::u16string_view Text) { return TPdfName(HexName(Text)); }

// Only the prefix is escaped; FEscaped already is.
TPdfName TPdfName::Prefixed(std::string_view Prefix) const { return TPdfName(FromBytes(Prefix).FEscaped + FEscaped); }

namespace detail {

void AppendHex(std::string& Out, std::string_view Bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  for (const char C : Bytes) {
    const auto Byte = static_cast<unsigned char>(C);
    // Two uppercase digits per byte, high nibble first: byte 0x0A gives "0A".
    Out += Digits[Byte >> 4];
    Out += Digits[Byte & 0xF];
  }
}

void AppendEscaped(std::string& Out, std::u16string_view Text) {
  // Room for every character escaped, cut back afterwards: the text of a
  // whole page passes here, and growing per character costs more than this.
  const std::size_t Start = Out.size();
  // No character yields more than two bytes (backslash and byte), so 2 × size is always enough and
  // P never runs past the end.
  Out.resize(Start + 2 * Text.size());
  char* P = Out.data() + Start;
  const char16_t* In = Text.data();
  const char16_t* const End = In + Text.size();
  while (In != End) {
#if defined(__SSE2__)
    // Eight characters at a time while they are ASCII and need no backslash.
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Open = _mm_set1_epi16('(');
    const __m128i Close = _mm_set1_epi16(')');
    const __m128i Backslash = _mm_set1_epi16('\\');
    while (End - In >= 8) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In));
      // A 16-bit lane shifted right by 7 is zero exactly when the value is below 0x80.
      const __m128i Ascii = _mm_cmpeq_epi16(_mm_srli_epi16(V, 7), Zero);
      const __m128i Special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(V, Open), _mm_cmpeq_epi16(V, Close)),
                                           _mm_cmpeq_epi16(V, Backslash));
      // Any lane that is non-ASCII or a parenthesis or backslash ends the fast loop, leaving the
      // whole group of eight to the loop below.
      if (_mm_movemask_epi8(_mm_andnot_si128(Special, Ascii)) != 0xFFFF) break;
      // packus narrows the eight lanes to bytes, all below 0x80, and storel writes those eight
      // bytes.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(P), _mm_packus_epi16(V, V));
      P += 8;
      In += 8;
    }
#endif
    // The next eight, or what is left, one by one.
    const char16_t* const Stop = End - In > 8 ? In + 8 : End;
    for (; In != Stop; ++In) {
      const char16_t C = *In;
      // ASCII is itself in Windows-1252.
      const unsigned char B = C < 0x80 ? static_cast<unsigned char>(C) : WideCharToAnsi(C);
      // The escape test is on the converted byte, so a character that maps to a parenthesis or
      // backslash is escaped too.
      if (B == '(' || B == ')' || B == '\\') *P++ = '\\';
      *P++ = static_cast<char>(B);
    }
  }
  // The unused tail of the reserved room is cut off.
  Out.resize(static_cast<std::size_t>(P - Out.data()));
}

void AppendName(std::string& Out, std::string_view Name) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  static constexpr std::string_view Delimiters = "()<>[]{}/%#";
  for (char Ch : Name) {
    const auto B = static_cast<unsigned char>(Ch);
    // Bytes outside 0x21..0x7E and PDF delimiters become '#' and two hex digits: a space gives
    // "#20" and "/" gives "#2F".
    if (B < 0x21 || B > 0x7E || Delimiters.find(Ch) != std::string_view::npos) {
      Out += '#';
      Out += Digits[B >> 4];
      Out += Digits[B & 0xF];
    } else {
      Out += Ch;
    }
  }
}

std::string NameOf(std::u16string_view Text) {
  std::string Out;
  // Text is converted to the single-byte code page before escaping.
  AppendName(Out, StringToAnsi(Text));
  return Out;
}

void OpMoveTo(std::string& Out, double X, double Y) {
  Num(Out, X);
  Out += ' ';
  Num(Out, Y);
  Out += " m\r\n";
}

void OpLineTo(std::string& Out, double X, double Y) {
  Num(Out, X);
  Out += ' ';
  Num(Out, Y);
  // A line segment ends with a space, not a line break, so successive segments chain on one line.
  Out += " l ";
}

void OpCurveTo(std::string& Out, double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  for (double V : {X1, Y1, X2, Y2, X3, Y3}) {
    Num(Out, V);
    Out += ' ';
  }
  Out += "c\r\n";
}

void OpRectangle(std::string& Out, double X, double Y, double W, double H) {
  for (double V : {X, Y, W, H}) {
    Num(Out, V);
    Out += ' ';
  }
  Out += "re ";
}

// W sets the clip, and n ends the path without painting it.
void OpClip(std::string& Out) { Out += "W n \r\n"; }
void OpFillStroke(std::string& Out) { Out += "b\r\n"; }
void OpFill(std::string& Out) { Out += "f\r\n"; }
void OpStroke(std::string& Out) { Out += "S\r\n"; }
void OpCloseStroke(std::string& Out) { Out += "s\r\n"; }

void OpDash(std::string& Out, std::string_view Pattern) {
  Out += Pattern;
  Out += " 0 d\r\n";
}

void OpStrokeColor(std::string& Out, std::int32_t Color) {
  Out += GetKDPDFColor(Color);
  Out += " RG\r\n";
}

void OpFillColor(std::string& Out, std::int32_t Color) {
  Out += GetKDPDFColor(Color);
  Out += " rg\r\n";
}

void OpLineWidth(std::string& Out, double Width) {
  Num(Out, Width);
  Out += " w \r\n";
}

void OpPatternColorSpace(std::string& Out) { Out += "/Pattern cs\r\n"; }
void OpDeviceRGBColorSpace(std::string& Out) { Out += "/DeviceRGB cs\r\n"; }

void OpSetPattern(std::string& Out, const TPdfName& Name) {
  AppendName(Out, Name);
  Out += " scn\r\n";
}

void OpBeginText(std::string& Out) { Out += "BT\r\n"; }
void OpEndText(std::string& Out) { Out += "ET\r\n"; }

void OpFont(std::string& Out, const TPdfName& Name, double Size) {
  AppendName(Out, Name);
  Out += ' ';
  AppendFixed(Out, Size, 2);
  Out += " Tf\r\n";
}

void OpTextPosition(std::string& Out, double X, double Y) {
  Num(Out, X);
  Out += ' ';
  Num(Out, Y);
  Out += " Td\r\n";
}

void OpTextMatrix(std::string& Out, double A, double B, double C, double D, double E, double F) {
  for (double V : {A, B, C, D, E, F}) {
    Num(Out, V);
    Out += ' ';
  }
  Out += "Tm\r\n";
}

void OpShowText(std::string& Out, std::u16string_view Text) {
  Out += '(';
  AppendEscaped(Out, Text);
  Out += ")Tj\r\n";
}

void OpSave(std::string& Out) { Out += "q\r\n"; }
void OpRestore(std::string& Out) { Out += "Q\r\n"; }

void OpConcat(std::string& Out, double A, double D, double E, double F) {
  Num(Out, A);
  // The matrix has no rotation or skew parts: A and D scale, and E and F translate.
  Out += " 0 0 ";
  for (double V : {D, E, F}) {
    Num(Out, V);
    Out += ' ';
  }
  Out += "cm\r\n";
}

void OpDrawXObject(std::string& Out, const TPdfName& Name) {
  AppendName(Out, Name);
  Out += " Do\r\n";
}

// The spaces around q and Q keep them apart from operators written next to them without a break.
void OpSaveClip(std::string& Out) { Out += " q \r\n"; }
void OpRestoreClip(std::string& Out) { Out += " Q \r\n"; }

}  // namespace detail
}  // namespace kdpdf
