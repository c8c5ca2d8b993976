#pragma once
// KDTF, the engine's inline formatting codes, and the RTF reader that produces
// them.
//
// A code group starts with KDTFGroupStart followed by the letter of its first
// code; KDTFCodeSeparator starts the next code of the same group and
// KDTFGroupEnd closes the group (a group without an end runs to the end of the
// text). A code is one letter followed by its parameter, everything up to the
// next separator or group end, with KDTFIgnored characters left out. Letters
// are case-sensitive; unknown letters are ignored.
//
// Numbers inside codes (indents in inches, sizes in points) are written and
// read with the locale's decimal separator (FormatSettings()); colours are
// signed 32-bit decimal integers. A parameter that does not convert raises the
// platform's EConvertError naming the offending text; codes applied before it
// stay applied.
//
// Positions are 1-based indices into the text, as the callers count them; a
// position of 0 is taken as 1.
//
// The codes a report writes most (the full list is TKDTFChangeKind below):
// "B1"/"B0" bold on/off, "I1"/"I0" italic, "U1"/"U0" underline, "K1"/"K0"
// strikeout, "N" + a face name, "Z" + a size in points, "C" + a colour as a
// decimal TColor, "r" the plain style, "R" Arial 12 plain. Any text the
// canvas prints or measures may carry them:
//   u"\x01" u"B1\x02Z14" u"\x04" u"Bold 14 pt " u"\x01" u"B0" u"\x04" u"back to regular"
// (the groups are closed so that the letters after them are not read as a
// parameter).
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "KdDefine.h"

class TBaseReport;

inline constexpr char16_t KDTFGroupStart = u'\x01';
inline constexpr char16_t KDTFCodeSeparator = u'\x02';
inline constexpr char16_t KDTFIgnored = u'\x03';
inline constexpr char16_t KDTFGroupEnd = u'\x04';

// --- Reading ------------------------------------------------------------------

// Reads the next code at or after Pos. Pos is left on the separator or group
// end that ended the parameter, so the next call goes on with the next code of
// the same group. Without a further code, Code := u' ' and nothing else
// changes.
void NextKDTFCode(std::u16string_view Text, int& Pos, char16_t& Code, String& Param);

// Plain := the run of plain text after Pos; Codes := the complete code groups
// that stand before that run (each with its group end, when it has one). Pos
// moves past both.
void NextKDTFSegment(std::u16string_view Text, int& Pos, String& Plain, String& Codes);

// Number of characters outside code groups.
int KDTFPlainLength(std::u16string_view Text);
int KDTFPlainLength(const char16_t* Buffer, int Count);

// The justification a printed line asks for: Default, unless its codes say
// otherwise. An "R" code means pjLeft; the first "J" code decides and ends the
// scan.
TPrintJustify KDTFJustify(std::u16string_view Text, TPrintJustify Default);

// --- Table rows ---------------------------------------------------------------

// A table row is one line of text whose cells, separated by TABs, are printed
// each at its own place and with its own justification. The code "T" at the
// start of the row says where: its parameter is "H" for a header row (a row a
// word processor repeats at the top of every page of the table, which tagging
// reads), then one entry per cell, separated by ";": a justification letter
// ("L", "C" or "R") and the cell's left and right text edges in inches from
// the left of the print area, separated by ":" (numbers as in every other
// code). Example: "HL0:1.4;R1.6:3". Cells beyond the entries go on in the
// last one; "T" is no format and changes neither a font nor a format state.
inline constexpr char16_t KDTFRowCode = u'T';
inline constexpr int KDTFMaxCells = 256;

struct TKDTFCell {
  double Left = 0.0;  // inches
  double Right = 0.0;
  TPrintJustify Justify = pjLeft;
};

struct TKDTFRow {
  bool Header = false;
  std::vector<TKDTFCell> Cells;
};

// The parameter of Row's "T" code; at most KDTFMaxCells cells are written.
String KDTFRowParam(const TKDTFRow& Row);

// Reads the first "T" code of Text into Row. False when there is none, or
// when its parameter is not one as written by KDTFRowParam (no cell, more
// than KDTFMaxCells, a letter or number that does not read, an edge beyond
// 1000 inches either way); a right edge left of its left edge is taken as
// the left edge. Linear in the length of Text; raises nothing.
bool TryFindKDTFRow(std::u16string_view Text, TKDTFRow& Row);

// --- What the codes ask for ----------------------------------------------------

// The face and size that a full reset ("R") and a new format state start from.
// The canvas's own starting font is its own affair.
inline constexpr std::u16string_view KDTFDefaultFontName = u"Arial";
inline constexpr double KDTFDefaultFontSize = 12.0;  // points

// The letters are read here: the format state, a saved font and the snapshot
// converter all apply the changes below, so that a text is measured on the
// canvas in the fonts it is drawn in after the replay. (KDTFJustify only looks
// for "R" and the first "J" and converts nothing, so a bad number elsewhere in
// a line cannot fail its justification.)
enum TKDTFChangeKind : std::uint8_t {
  kcLink,         // "A": Text is the address; the empty text ends the link
  kcBold,         // "B": On
  kcColor,        // "C": Color
  kcFirstIndent,  // "F": Number, inches
  kcRightIndent,  // "G": Number, inches
  kcPitch,        // "H": Pitch
  kcItalic,       // "I": On
  kcJustify,      // "J": Justify
  kcStrikeout,    // "K": On
  kcLeftIndent,   // "L": Number, inches
  kcName,         // "N": Text
  kcSuperscript,  // "P": On; turning it on turns subscript off
  kcReset,        // "R": the default font, size and style; the default paragraph
  kcResetStyle,   // "r": the default style
  kcSubscript,    // "S": On; turning it on turns superscript off
  kcUnderline,    // "U": On
  kcSize,         // "Z": Number, points
};

// One code, read. Only the fields its kind names are set; Text stays valid
// until the next code is read.
struct TKDTFChange {
  TKDTFChangeKind Kind = kcReset;
  bool On = false;
  TColor Color = clBlack;
  TFontPitch Pitch = fpDefault;
  TPrintJustify Justify = pjLeft;
  double Number = 0.0;
  std::u16string_view Text;
};

// Which codes a reader wants: a font has no paragraph, so the paragraph codes
// ("F", "G", "J", "L") are not even read for it and a bad indent in them
// cannot fail a font.
enum TKDTFScope : std::uint8_t { ksFont, ksFormat };

// Reads the code Letter with its parameter into Change. False for a letter
// that is unknown or outside Scope, and for "H" and "J" with a first letter
// they do not know. A number or colour that does not convert raises
// EConvertError naming the parameter.
bool TryReadKDTFChange(char16_t Letter, const String& Param, TKDTFScope Scope, TKDTFChange& Change);

// Calls Apply(Change) for every code of Codes in order. Time is linear in the
// length of Codes. When a parameter does not convert, the codes before it have
// been applied and EConvertError leaves.
template <typename F>
void ForEachKDTFChange(std::u16string_view Codes, TKDTFScope Scope, F&& Apply) {
  const int Len = static_cast<int>(Codes.size());
  int Pos = 0;
  char16_t Letter = u' ';
  String Param;
  TKDTFChange Change;
  while (Pos <= Len) {
    NextKDTFCode(Codes, Pos, Letter, Param);
    if (TryReadKDTFChange(Letter, Param, Scope, Change)) Apply(static_cast<const TKDTFChange&>(Change));
  }
}

// Applies Change to Font; link and paragraph changes leave a font alone.
void ApplyKDTFChange(TSaveFont& Font, const TKDTFChange& Change);

// Applies Change to State; a link leaves a state alone and a reset keeps the
// Prev link, which is the caller's stacking.
void ApplyKDTFChange(TFormatState& State, const TKDTFChange& Change);

// --- Format states ------------------------------------------------------------

// The default format: KDTFDefaultFontName at KDTFDefaultFontSize, no style,
// black, pitch default, left-justified, no indents, no enclosing state.
TFormatState NewFormatState();

// Applies Codes to State. "R" resets the format (Name, Size, Style, Para) to
// the default; the Prev link is the caller's stacking and stays as it is.
void ApplyKDTFToState(TFormatState& State, std::u16string_view Codes);

// S := U+0001 + Code when S is empty, else S + U+0002 + Code.
void AppendKDTFCode(String& S, std::u16string_view Code);

// Appends to S the codes that turn FromState into ToState (only fields that
// differ, names compared case-insensitively; Pitch is never written) and
// copies the outcome to Result.
void AppendStateChanges(String& S, const TFormatState& FromState, const TFormatState& ToState, String& Result);

// One complete group that sets State from scratch: U+0001 "R", the changes
// from the default state, U+0004.
void FormatStateToKDTF(const TFormatState& State, String& Codes);

// --- Fonts --------------------------------------------------------------------

// Applies Codes to Font. An "A" code is handed to OnLink with its address (the
// empty text ends a link); without a handler it is ignored. "F", "G", "J" and
// "L" concern paragraphs and leave a font alone.
void ApplyKDTFToSaveFont(TSaveFont& Font, std::u16string_view Codes,
                         const std::function<void(const String& Address)>& OnLink = nullptr);

// Applies Codes to the canvas base font; "A" codes start and end the canvas's
// hyperlink.
void ApplyKDTFToFont(TBaseReport& Report, std::u16string_view Codes);

// NextKDTFSegment, then ApplyKDTFToFont on the codes found; Plain receives the
// plain run.
void ApplyNextKDTFSegment(TBaseReport& Report, std::u16string_view Text, int& Pos, String& Plain);

// --- Measuring (device dots of the canvas's measuring device) -----------------

// A TAB moves on to the next tab stop that lies beyond the text before it by
// more than this, so that text ending on a stop, or just short of it, is
// never glued to the text after the TAB. Measured widths come out a little
// short of the drawn ones (every character's advance is rounded to the
// measuring device's dots, 0.0017 inch over "abcdef" in Courier 10), hence
// more than an exact comparison. Inches.
inline constexpr double KDTFTabReach = 0.02;

// Width of Text in the current canvas font, continuing a line that is already
// StartWidth dots wide; every TAB moves on to the next multiple of the canvas's
// fixed tab width (KDTFTabReach). A fixed tab width below one dot makes a TAB
// move nothing. Measures with the font realised on the canvas (SelectKDFont).
int TabbedTextWidth(TBaseReport& Report, std::u16string_view Text, int StartWidth);

// Width of coded text, run by run in the fonts its codes select; 1 when the
// text has no plain characters. The canvas font is restored afterwards, also
// when a code does not convert.
int KDTFDeviceWidth(TBaseReport& Report, std::u16string_view Text);

// Height of the tallest font of a coded line, report units. Its link codes
// leave the canvas's hyperlink alone.
double KDTFLineHeight(TBaseReport& Report, std::u16string_view Text);

// --- RTF ----------------------------------------------------------------------

// Converts RTF source (16-bit characters; Count of them, a character 0 ends the
// input early) into KDTF text, appended to Stream as UTF-16LE without a
// byte-order mark. Any input converts: unknown control words, unbalanced
// braces and broken escapes are passed over, control characters never reach
// the output (so RTF cannot inject codes), font names are cut to
// RTFMaxFontName characters, and time and memory stay linear in Count however
// deep the groups nest.
//
// Characters: "\uN" is a signed 16-bit code unit whose fallback (\ucN
// characters, 1 by default, kept per group; a control word or the group's
// end cuts it short) is skipped; its surrogate pairs combine and a lone half
// becomes U+FFFD. "\'hh" is a byte in the code page of the current font
// (\fcharset, \cpg) or else of the document (\ansicpg, \mac, \pc, \pca;
// Windows-1252 when unknown), double-byte code pages included; a lead byte
// with no second byte becomes U+FFFD. Raw characters are taken as they are.
// Breaks: \par and \row end a paragraph (CR LF); \line too, and the lines
// after it lose the first-line indent; \tab gives a TAB; \page a form feed
// (U+000C, the memo's page break), and so does \sect or \pagebb before the
// next text, unless the section asks for none (\sbknone, \sbkcol); no page
// break comes before the first text or after the last.
// Tables: a row is one paragraph whose cells are separated by TABs (the last
// cell of a row gives none), led by a "T" code (KDTFRowParam) made from the
// row's \cellx, \trleft, \trgaph and \trhdr and the justification of each
// cell's text; paragraph and line ends, tabs and nested tables inside a cell
// become spaces, so the cell's text stays in it.
// Characters: \~ U+00A0, \_ U+2011, \emspace, \enspace, \qmspace U+2003,
// U+2002, U+2005, \zwj, \zwnj, \ltrmark, \rtlmark U+200D, U+200C, U+200E,
// U+200F; \- (an optional hyphen) gives nothing. "\binN" passes over the N
// characters after it.
void RTFToKDTF(const char16_t* Text, int Count, TStream& Stream);

inline constexpr int RTFMaxFontName = 64;
