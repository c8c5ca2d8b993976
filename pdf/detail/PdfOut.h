#pragma once
// Byte writers of the PDF renderer: numbers, lines, escaped strings and names,
// and one function per content-stream operator. Everything appends to a
// std::string; numbers go through the platform's locale-independent formatter.
#include <cstdint>
#include <string>
#include <string_view>

#include "KdRenderPDF.h"
#include "SysUtils.h"

namespace kdpdf::detail {

using kdpdf::TPdfName;

inline constexpr std::string_view CRLF = "\r\n";

inline void Int(std::string& Out, std::int64_t Value) { Out += std::to_string(Value); }
// "%.4f": coordinates, widths and matrix entries.
inline void Num(std::string& Out, double Value) { AppendFixed(Out, Value, 4); }
inline void Line(std::string& Out, std::string_view Text) {
  Out += Text;
  Out += CRLF;
}
// A name's characters (after the "/") + CR LF.
inline void Line(std::string& Out, const TPdfName& Name) { Line(Out, Name.Escaped()); }

// "<Key> <n>" + CR LF.
inline void KeyInt(std::string& Out, std::string_view Key, std::int64_t Value) {
  Out += Key;
  Out += ' ';
  Int(Out, Value);
  Out += CRLF;
}
// "<Key> <n> 0 R" + CR LF.
inline void KeyRef(std::string& Out, std::string_view Key, int Id) {
  Out += Key;
  Out += ' ';
  Int(Out, Id);
  Out += " 0 R";
  Out += CRLF;
}

// Every byte as two upper-case hexadecimal digits.
void AppendHex(std::string& Out, std::string_view Bytes);

// "n 0 obj" + CR LF.
inline void BeginObj(std::string& Out, int Id) {
  Int(Out, Id);
  Out += " 0 obj";
  Out += CRLF;
}
// "endobj" and the empty line every object ends with.
inline void EndObj(std::string& Out) { Out += "endobj\r\n\r\n"; }

// The body of a literal string "(...)": Windows-1252 bytes, "\" before "(",
// ")" and "\". The one place where PDF strings are escaped.
void AppendEscaped(std::string& Out, std::u16string_view Text);
// A name token's characters after the "/": bytes outside "!".."~" and the
// delimiters are written as "#xx". TPdfName's factories escape with it.
void AppendName(std::string& Out, std::string_view Name);
// The text as a name (Windows-1252, "?" for what it lacks), escaped.
std::string NameOf(std::u16string_view Text);
// "/" and the name's escaped characters.
inline void AppendName(std::string& Out, const TPdfName& Name) {
  Out += '/';
  Out += Name.Escaped();
}

// --- Content-stream operators (coordinates already in points) ---------------
void OpMoveTo(std::string& Out, double X, double Y);  // "x y m"
void OpLineTo(std::string& Out, double X, double Y);  // "x y l " (no line end)
void OpCurveTo(std::string& Out, double X1, double Y1, double X2, double Y2, double X3, double Y3);  // "... c"
void OpRectangle(std::string& Out, double X, double Y, double W, double H);  // "x y w h re " (no line end)
void OpClip(std::string& Out);                                               // "W n "
void OpFillStroke(std::string& Out);                                         // "b"
void OpFill(std::string& Out);                                               // "f"
void OpStroke(std::string& Out);                                             // "S"
void OpCloseStroke(std::string& Out);                                        // "s"
void OpDash(std::string& Out, std::string_view Pattern);                     // "<pattern> 0 d"
void OpStrokeColor(std::string& Out, std::int32_t Color);                    // "r g b RG"
void OpFillColor(std::string& Out, std::int32_t Color);                      // "r g b rg"
void OpLineWidth(std::string& Out, double Width);                            // "w w " + CR LF
void OpPatternColorSpace(std::string& Out);                                  // "/Pattern cs"
void OpDeviceRGBColorSpace(std::string& Out);                                // "/DeviceRGB cs"
void OpSetPattern(std::string& Out, const TPdfName& Name);                   // "/name scn"
void OpBeginText(std::string& Out);                                          // "BT"
void OpEndText(std::string& Out);                                            // "ET"
void OpFont(std::string& Out, const TPdfName& Name, double Size);            // "/F1 12.00 Tf"
void OpTextPosition(std::string& Out, double X, double Y);                   // "x y Td"
void OpTextMatrix(std::string& Out, double A, double B, double C, double D, double E, double F);  // "... Tm"
void OpShowText(std::string& Out, std::u16string_view Text);                                      // "(text)Tj"
void OpSave(std::string& Out);                                                                    // "q"
void OpRestore(std::string& Out);                                                                 // "Q"
void OpConcat(std::string& Out, double A, double D, double E, double F);                          // "a 0 0 d e f cm"
void OpDrawXObject(std::string& Out, const TPdfName& Name);                                       // "/name Do"
void OpSaveClip(std::string& Out);                                                                // " q "
void OpRestoreClip(std::string& Out);                                                             // " Q "

}  // namespace kdpdf::detail
