// RTF to KDTF conversion, including input that is not well-formed RTF.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <vector>

#include "KdKDTF.h"

namespace {

// Output is shown with '[' for a group start, '|' between codes and ']' for a
// group end.
String Convert(std::u16string_view Rtf, int Count = -1) {
  TMemoryStream Stream;
  RTFToKDTF(Rtf.data(), Count < 0 ? static_cast<int>(Rtf.size()) : Count, Stream);
  EXPECT_EQ(Stream.GetSize() % 2, 0);
  String Out(static_cast<std::size_t>(Stream.GetSize() / 2), u'\0');
  for (std::size_t I = 0; I < Out.size(); ++I)
    Out[I] = static_cast<char16_t>(Stream.Memory()[2 * I] | (Stream.Memory()[2 * I + 1] << 8));
  for (char16_t& C : Out) {
    if (C == KDTFGroupStart) C = u'[';
    if (C == KDTFCodeSeparator) C = u'|';
    if (C == KDTFGroupEnd) C = u']';
  }
  return Out;
}

String Repeat(std::u16string_view Piece, int Times) {
  String S;
  S.reserve(Piece.size() * Times);
  for (int I = 0; I < Times; ++I) S += Piece;
  return S;
}

String Cat(std::initializer_list<std::u16string_view> Pieces) {
  String S;
  for (const std::u16string_view Piece : Pieces) S += Piece;
  return S;
}

using Cases = std::vector<std::tuple<String, String>>;

void ExpectConversions(const Cases& Table) {
  for (const auto& [Rtf, Expected] : Table) EXPECT_EQ(Convert(Rtf), Expected) << StringToUtf8(Rtf);
}

TEST(RTFToKDTF, FontTableSelectsFontsAndCodesFollowChanges) {
  EXPECT_EQ(Convert(uR"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Courier New;}}\f1\b bold\b0  x\par})"),
            u"[R|NCourier New|B1]bold[B0] x\r\n");
}

TEST(RTFToKDTF, FormattingWords) {
  ExpectConversions({
      {uR"({\colortbl;\red255\green0\blue0;\red0\green0\blue300;}\cf1 r\cf2 b\cf9 k)", u"[R|C255]r[C16711680]b[R]k"},
      {uR"(\i\ul\strike\sub x\ulnone\super y\nosupersub z)", u"[R|I1|U1|K1|S1]x[U0|S0|P1]y[P0]z"},
      {uR"(\fs21 a\fs24 b)", u"[R|Z10.5]a[R]b"},
      {uR"(\qc\fi-720\li1440\ri360 a\pard b\qr c\qj d\ql e)", u"[R|F-0.5|L1|G0.25|JC]a[R]b[JR]c[JB]d[R]e"},
      {uR"(\b\i\ul\strike x\plain y)", u"[R|B1|I1|U1|K1]x[R]y"},  // a full reset is shorter
      {uR"({\fonttbl{\f0 Times;}{\f1 Symbol;}}\f1\b\fs30 a\plain b\f1\b\pntext c)", u"[R|NSymbol|Z15|B1]a[R|NTimes]bc"},
      {uR"(\deff1{\fonttbl{\f0 Times;}{\f1 Symbol;}}x)", u"[R|NSymbol]x"},
      {uR"(\b0 x\b1 y\b z)", u"[R]x[B1]yz"},
  });
}

TEST(RTFToKDTF, SymbolsEscapesAndDestinations) {
  ExpectConversions({
      {uR"(caf\'e9 \'E9)", u"[R]caf\u00e9 \u00e9"},
      {uR"(\'80 a\'80)", u"[R]\u20ac a\u20ac"},  // the Windows code page
      {uR"(a{\*\generator Foo;}b{\info{\title T}{\author A}}c)", u"[R]abc"},
      {uR"(a{\header H}{\pict 0102}b)", u"[R]ab"},
      {uR"(\u8364?)", u"[R]\u20ac"},
      {uR"(a\v hidden\v0 b{\v c}d)", u"[R]abd"},
      {uR"(x\tab y\par\bullet\endash\emdash\lquote\rquote\ldblquote\rdblquote)",
       u"[R]x\ty\r\n\u2022\u2013\u2014\u2018\u2019\u201C\u201D"},
      {uR"(\\a\{b\}c {\b \\d})", u"[R]\\a{b}c [B1]\\d"},
      {uR"(a\ }b\  {c)", u"[R]a}b{c"},  // spaces between the backslash and the escaped character
      {uR"(a\ \}b)", u"[R]a\\b"},
      {u"a\r\nb\tc", u"[R]abc"},         // raw control characters are not text
      {uR"(a\'01\'04b\'1f)", u"[R]ab"},  // escapes cannot smuggle codes in
  });
}

TEST(RTFToKDTF, BrokenInputConverts) {
  ExpectConversions({
      {u"", u""},
      {u"plain text", u"[R]plain text"},
      {uR"(}}x{\rtf1 y)", u"[R]xy"},
      {uR"({\b x}}}{\i y})", u"[R|B1]x[R|I1]y"},
      {uR"(a\')", u"[R]a"},
      {uR"(a\'4)", u"[R]a"},
      {uR"(a\'4x)", u"[R]ax"},
      {uR"(a\'ZZ)", u"[R]aZZ"},
      {uR"(a\)", u"[R]a"},
      {uR"(\f999\cf999 x)", u"[R]x"},
      {uR"(\fs999999999999 x)", u"[R|Z1073741823.5]x"},
      {uR"(\cf-2147483649\fi-99999999999 x)", u"[R|F-1491308.08888889]x"},
      {uR"(\u-99999999 xy)", u"[R]\u1f01y"},  // wrapped to 16 bits
      {uR"(\plain\pntext x)", u"[R]x"},       // no font table: the name stays
      {uR"({\fonttbl{\f1 A;}})", u""},
      {Cat({u"\\", Repeat(u"b", 10000), u" x\\b", Repeat(u"1", 10000), u" y"}), u"[R]x[B1]y"},
  });
}

TEST(RTFToKDTF, UnicodeEscapesSkipTheirFallback) {
  ExpectConversions({
      {uR"(caf\u233?, na\u239?ve)", u"[R]caf\u00e9, na\u00efve"},
      {uR"(\u-3913?)", u"[R]\uf0b7"},
      {uR"(\u233\'e9x)", u"[R]\u00e9x"},  // a byte escape is one fallback character
      {uR"(\u65536?x)", u"[R]x"},
      {uR"(\u x)", u"[R]x"},  // no number: not a character
      {uR"(\uc0\u233 x)", u"[R]\u00e9x"},
      {uR"(\uc2\u20320\'c4\'e3!)", u"[R]\u4f60!"},
      {uR"(\uc9\u233 ab\par c)", u"[R]\u00e9\r\nc"},  // the skip ends at a control word
      {uR"({\uc9\u233 ab}c)", u"[R]\u00e9c"},         // and at the group's end
      {uR"({\uc3 x}\u233 abc)", u"[R]x\u00e9bc"},     // \uc is kept per group
      {uR"(\uc-5\u233 x)", u"[R]\u00e9x"},
      {uR"(\u1?\u4?\u-65535?\u2\'01x\u10?)", u"[R]x"},  // no control character, so no code, gets in
  });
}

TEST(RTFToKDTF, SurrogatePairsCombineAndLoneHalvesBecomeReplacements) {
  const String Grin = u"\U0001F600";
  ExpectConversions({
      {uR"(\u-10179?\u-8704? ok)", u"[R]" + Grin + u" ok"},
      {uR"(\u55357?\u56832?)", u"[R]" + Grin},
      {uR"(\u55357?x)", u"[R]\ufffdx"},
      {uR"(\u56832?x)", u"[R]\ufffdx"},
      {uR"(x\u55357?)", u"[R]x\ufffd"},
      {uR"(\u55357?\u55357?\u56832?)", u"[R]\ufffd" + Grin},
      {uR"(\u55357?{\b\u56832?})", u"[R]\ufffd[B1]\ufffd"},  // never half a pair on each side of a code
      {u"a\xd83d\xde00"
       u"b\xde00"
       u"c\xd83d",
       u"[R]a" + Grin + u"b\ufffdc\ufffd"},
  });
}

TEST(RTFToKDTF, LineBreaksTabsAndTableCells) {
  ExpectConversions({
      {uR"(a\line b)", u"[R]a\r\nb"},
      // The lines after a break go on without the first-line indent.
      {uR"(\fi-360\li720 a\line b\par c)", u"[R|F-0.25|L0.5]a\r\n[F0]b\r\n[F-0.25]c"},
      {uR"(A\cell B\cell\row C\cell\cell D\cell\row)", u"[R]A\tB\r\nC\t\tD\r\n"},  // rows without a definition
      {uR"(a\tab b)", u"[R]a\tb"},
  });
}

TEST(RTFToKDTF, CharactersAndBinaryDataOfWordProcessors) {
  ExpectConversions({
      {uR"(Preis:\~100\~\u8364\'80)", u"[R]Preis:\u00A0100\u00A0\u20AC"},
      {uR"(a\~b\-c\_d)", u"[R]a\u00A0bc\u2011d"},
      {uR"(a\emspace b\enspace c\qmspace d)", u"[R]a\u2003b\u2002c\u2005d"},
      {uR"(\zwj\zwnj\ltrmark\rtlmark x)", u"[R]\u200D\u200C\u200E\u200Fx"},
      {u"a\\\nb\\\r\nc", u"[R]a\r\nb\r\nc"},  // a backslash before a line end
      // Binary data is passed over whatever it holds, braces and backslashes included.
      {uR"(a{\*\blip\bin5 }{\\x}b)", u"[R]ab"},
      {uR"(a\bin3 {\}b)", u"[R]ab"},
      {uR"(a\bin0 b\bin-4 c)", u"[R]abc"},
      {uR"(a\bin2147483647 bc)", u"[R]a"},
      {uR"(a\bin99999999999999999999 bc)", u"[R]a"},
      {String(u"a\\bin3 \0\0\0b", 11), u"[R]ab"},  // character 0 in binary data ends nothing
  });
}

TEST(RTFToKDTF, PageBreaks) {
  ExpectConversions({
      {uR"(a\page b)", u"[R]a\fb"},
      {uR"(a\par\page\par b)", u"[R]a\r\n\f\r\nb"},
      {uR"(\page a\page)", u"[R]a\f"},  // none before the first text
      {uR"(a\sect\sectd b)", u"[R]a\r\n\fb"},
      {uR"(a\sect\sectd\sbkpage b)", u"[R]a\r\n\fb"},
      {uR"(a\sect\sectd\sbknone b\sect\sbkcol c)", u"[R]a\r\nb\r\nc"},
      {uR"(a\sect)", u"[R]a\r\n"},  // none after the last text
      {uR"(\pard\pagebb a\par\pard\pagebb b\par)", u"[R]a\r\n\fb\r\n"},
      {uR"(a\'0c\u12?b)", u"[R]ab"},  // only \page and its kin make one
  });
}

TEST(RTFToKDTF, TableRowsCarryTheirCellsPlaces) {
  ExpectConversions({
      // As LibreOffice writes a header row, each cell with its own justification.
      {uR"(\trowd\trhdr\cellx1440\cellx4320\pard\intbl\ql Item\cell\pard\intbl\qr Price\cell\row\pard after)",
       u"[THL0:1;R1:3][R]Item[JR]\tPrice\r\n[R]after"},
      // As pandoc writes it: each cell's paragraph ends in the cell.
      {uR"({\trowd \trgaph144\cellx2880\cellx5760\trkeep\intbl {{{\pard\intbl \ql A\par}\cell})"
       uR"({{\pard\intbl \qc B\par}\cell}}\intbl\row})",
       u"[TL0.1:1.9;C2.1:3.9][R]A[JC]\tB[R]\r\n"},
      // Paragraphs, lines, tabs and nested cells inside a cell stay in it.
      {uR"(\trowd\cellx1440\pard\intbl a\par b\line c\tab d\nestcell e\cell\row)", u"[TL0:1][R]a b c d e\r\n"},
      // Empty cells; a row that ends with empty cells; more cells than places.
      {uR"(\trowd\cellx1440\cellx2880\cellx4320\intbl\cell b\cell\cell\row\intbl x\cell y\cell z\cell w\cell\row)",
       u"[TL0:1;L1:2;L2:3][R]\tb\r\n[TL0:1;L1:2;L2:3]x\ty\tz\tw\r\n"},
      // Places beyond 22 inches are cut there, and a cell never ends left of its start.
      {uR"(\trowd\trleft-99999999\cellx99999999\cellx-5\intbl a\cell b\cell\row)", u"[TL-22:22;L22:22][R]a\tb\r\n"},
      // A row with no text has no code; the next row keeps the definition.
      {uR"(\trowd\cellx1440\intbl\cell\row\intbl a\cell\row)", u"[R]\r\n[TL0:1]a\r\n"},
  });
  // At most KDTFMaxCells places are kept.
  const String Row = Convert(u"\\trowd" + Repeat(u"\\cellx1440", 1000) + u"\\intbl x\\cell\\row");
  EXPECT_EQ(std::count(Row.begin(), Row.end(), u';'), KDTFMaxCells - 1);
}

TEST(RTFToKDTF, ByteEscapesFollowTheCodePage) {
  const String Fonts =
      uR"({\fonttbl{\f0 Arial;}{\f1\fcharset161 Arial Greek;}{\f2\fcharset128 MS Mincho;})"
      uR"({\f3\fcharset134 SimSun;}{\f4\fcharset136 MingLiU;}{\f5\fcharset129 Batang;}})";
  ExpectConversions({
      {uR"(\ansi\ansicpg1251 \'cf\'f0\'e8)", u"[R]\u041f\u0440\u0438"},
      {uR"(\ansicpg1250\'8a)", u"[R]\u0160"},
      {uR"(\mac \'8e)", u"[R]\u00e9"},
      {uR"(\ansicpg99999 \'e9\ansicpg-5 \'80)", u"[R]\u00e9\u20ac"},  // unknown: Windows-1252
      {Fonts + uR"(\f1 \'e1\'e2)", u"[R|NArial Greek]\u03b1\u03b2"},
      {Fonts + uR"(\f2 \'82\'a0\'83A)", u"[R|NMS Mincho]\u3042\u30a2"},  // a second byte may come raw
      {Fonts + uR"(\f3 \'c4\'e3)", u"[R|NSimSun]\u4f60"},
      {Fonts + uR"(\f4 \'a4\'a4)", u"[R|NMingLiU]\u4e2d"},
      {Fonts + uR"(\f5 \'b0\'a1)", u"[R|NBatang]\uac00"},
      {Fonts + uR"(\f2 {\'82}x)", u"[R|NMS Mincho]\ufffdx"},  // a lead byte last in its group
      {Fonts + uR"(\f2 \'82\par)", u"[R|NMS Mincho]\ufffd\r\n"},
      {Fonts + uR"(\f2 \'82\'01x)", u"[R|NMS Mincho]\ufffdx"},
      {Fonts + uR"(\f2 \'82)", u"[R|NMS Mincho]\ufffd"},
      {Fonts + uR"({\f1 \'e1}\'e1)", u"[R|NArial Greek]\u03b1[R]\u00e1"},  // the code page is the group's
      // Hebrew and Arabic, by the document's code page or the font's character set.
      {uR"(\ansi\ansicpg1255 \'f9\'ec\'e5\'ed)", u"[R]\u05e9\u05dc\u05d5\u05dd"},
      {uR"(\ansi\ansicpg1256 \'d3\'e1\'c7\'e3)", u"[R]\u0633\u0644\u0627\u0645"},
      {uR"({\fonttbl{\f0\fcharset177 David;}{\f1\fcharset178 Arabic;}}\f0 \'f9\f1 \'d3)",
       u"[R|NDavid]\u05e9[NArabic]\u0633"},
  });
}

TEST(RTFToKDTF, CharacterZeroOrCountEndsTheInput) {
  const String Rtf(u"ab\0cd", 5);
  EXPECT_EQ(Convert(Rtf), u"[R]ab");
  EXPECT_EQ(Convert(u"abcd", 3), u"[R]abc");
  EXPECT_EQ(Convert(u"a\\'e9", 3), u"[R]a");  // an escape cut by Count
  TMemoryStream Stream;
  RTFToKDTF(nullptr, 10, Stream);
  EXPECT_EQ(Stream.GetSize(), 0);
}

TEST(RTFToKDTF, FontNamesAreCut) {
  const String Long = Repeat(u"N", 200);
  EXPECT_EQ(Convert(u"{\\fonttbl{\\f0 " + Long + u";}}x"), u"[R|N" + Repeat(u"N", RTFMaxFontName) + u"]x");
}

TEST(RTFToKDTF, DeepNestingAndLongInputStayLinear) {
  // A million open groups, each changing the format, and never closed.
  EXPECT_EQ(Convert(Repeat(u"{", 1000000) + u"x"), u"[R]x");
  const String Deep = Repeat(u"{\\b", 300000) + u" x" + Repeat(u"}", 300000) + u"y";
  EXPECT_EQ(Convert(Deep), u"[R|B1]x[R]y");
  EXPECT_EQ(Convert(Cat({u"{", Repeat(u"{\\*\\x", 100000), u"x"})), u"");
  // Rows in every one of 100,000 groups, a million cells in one row.
  EXPECT_EQ(Convert(Repeat(u"{\\trowd\\cellx1440\\intbl", 100000) + u" x\\cell\\row" + Repeat(u"}", 100000)),
            u"[TL0:1][R]x\r\n");
  const String Cells = Convert(u"\\trowd\\cellx1440\\intbl x" + Repeat(u"\\cell", 1000000) + u"\\row");
  EXPECT_EQ(Cells, u"[TL0:1][R]x\r\n");

  const String Pars = Convert(Repeat(u"\\par ", 1000000));
  EXPECT_EQ(Pars.size(), 2000003u);

  String Colors = u"{\\colortbl;" + Repeat(u"\\red1;", 100000) + u"}\\cf100000 x";
  EXPECT_EQ(Convert(Colors), u"[R|C1]x");
}

}  // namespace
