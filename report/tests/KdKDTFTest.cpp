// Reading, applying and writing inline formatting codes.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "KdKDTF.h"
#include "ReadableCodes.h"

namespace {

using kdtest::K;
using kdtest::Readable;

// One code as NextKDTFCode reports it: its letter, its parameter, and the position the reader
// stopped at.
struct TCodeRead {
  char16_t Code;
  String Param;
  int Pos;
};

// Collects every code up to and including the terminating ' ' record, which the reader reports
// once it passes the text end; for that record the parameter is stored empty, so tests do not
// depend on what the reader left in it.
std::vector<TCodeRead> ReadAllCodes(std::u16string_view Text) {
  std::vector<TCodeRead> Out;
  int Pos = 0;
  String Param;
  char16_t Code = u'?';
  // Positions run up to one past the text size. For "x[B1|I~1]y" (10 characters) the reads stop at
  // 5, 9 and 11, and the read at 11 ends the loop.
  while (Pos <= static_cast<int>(Text.size())) {
    NextKDTFCode(Text, Pos, Code, Param);
    Out.push_back({Code, Code == u' ' ? String() : Param, Pos});
  }
  return Out;
}

// Restores the process-wide decimal separator a test changed.
class DecimalSeparatorScope {
 public:
  // Changes the shared FormatSettings separator for the scope's lifetime; the destructor puts the
  // saved value back, also when a fatal assertion returns early, so later tests see the usual
  // separator.
  explicit DecimalSeparatorScope(char16_t Separator) : FSaved(FormatSettings().DecimalSeparator) {
    FormatSettings().DecimalSeparator = Separator;
  }
  ~DecimalSeparatorScope() { FormatSettings().DecimalSeparator = FSaved; }

 private:
  char16_t FSaved;
};

// Codes inside one group are split by '|', and each read stops on the character that ended its
// code.
TEST(KDTFCodes, ReadsCodesOfAGroupInOrder) {
  const String Text = K(u"x[B1|I~1]y");
  const auto Codes = ReadAllCodes(Text);
  ASSERT_EQ(Codes.size(), 3u);
  EXPECT_EQ(Codes[0].Code, u'B');
  EXPECT_EQ(Codes[0].Param, u"1");
  EXPECT_EQ(Codes[0].Pos, 5);  // on the separator
  EXPECT_EQ(Codes[1].Code, u'I');
  EXPECT_EQ(Codes[1].Param, u"1");  // the ignored character is left out
  EXPECT_EQ(Codes[1].Pos, 9);       // on the group end
  EXPECT_EQ(Codes[2].Code, u' ');
  EXPECT_EQ(Codes[2].Pos, 11);  // past the end
}

TEST(KDTFCodes, BrokenGroupsEndAtTheText) {
  // An unterminated group runs to the end; a lead character with nothing after
  // it reads as no code.
  auto Codes = ReadAllCodes(K(u"[NTimes New Roman"));
  ASSERT_EQ(Codes.size(), 1u);
  EXPECT_EQ(Codes[0].Code, u'N');
  EXPECT_EQ(Codes[0].Param, u"Times New Roman");
  EXPECT_EQ(Codes[0].Pos, 18);

  Codes = ReadAllCodes(K(u"ab["));
  ASSERT_EQ(Codes.size(), 1u);
  EXPECT_EQ(Codes[0].Code, u' ');

  // "[A]" reads as code A with an empty parameter, followed by the ' ' end record.
  Codes = ReadAllCodes(K(u"[A]"));
  ASSERT_EQ(Codes.size(), 2u);
  EXPECT_EQ(Codes[0].Code, u'A');
  EXPECT_EQ(Codes[0].Param, u"");
}

// Segments are read from position 1; each call returns the groups in front of a plain run,
// together with that run.
TEST(KDTFCodes, SegmentsPairCodeGroupsWithTheFollowingRun) {
  const String Text = K(u"[B1][I1]ab[Z9]cd[U1");
  int Pos = 1;
  String Plain, Codes;
  NextKDTFSegment(Text, Pos, Plain, Codes);
  EXPECT_EQ(Readable(Codes), u"[B1][I1]");
  EXPECT_EQ(Plain, u"ab");
  NextKDTFSegment(Text, Pos, Plain, Codes);
  EXPECT_EQ(Readable(Codes), u"[Z9]");
  EXPECT_EQ(Plain, u"cd");
  NextKDTFSegment(Text, Pos, Plain, Codes);
  EXPECT_EQ(Readable(Codes), u"[U1");
  EXPECT_EQ(Plain, u"");
  // An unterminated trailing group forms the last segment with empty plain text, and Pos then sits
  // one past the size.
  EXPECT_EQ(Pos, static_cast<int>(Text.size()) + 1);
}

// A stray group end counts as plain text ("]x" gives 2), and a start inside an open group does not
// nest ("a[N[x]b" gives 2). The pointer form yields 0 for a null pointer or a negative count.
TEST(KDTFCodes, PlainLengthCountsOutsideGroups) {
  const std::vector<std::tuple<String, int>> Cases = {
      {K(u"[B1|I1]x"), 1}, {u"", 0}, {K(u"ab[B1"), 2}, {K(u"]x"), 2}, {K(u"[R][r]"), 0}, {K(u"a[N[x]b"), 2},
  };
  for (const auto& [Text, Expected] : Cases) {
    EXPECT_EQ(KDTFPlainLength(Text), Expected) << StringToUtf8(Readable(Text));
    EXPECT_EQ(KDTFPlainLength(Text.data(), static_cast<int>(Text.size())), Expected);
  }
  const String Text = K(u"ab[B1]cd");
  EXPECT_EQ(KDTFPlainLength(Text.data(), 3), 2);  // only the first Count characters
  EXPECT_EQ(KDTFPlainLength(nullptr, 5), 0);
  EXPECT_EQ(KDTFPlainLength(Text.data(), -1), 0);
}

// Text without codes keeps Default, and R turns it to left. The first J code decides, and later J
// or R codes do not change it: "[JR][R]" stays right. A J whose letter gives no justification
// leaves the value it found, as "[JX]" and "[J]" show.
TEST(KDTFCodes, JustifyFollowsResetAndFirstJCode) {
  const std::vector<std::tuple<String, TPrintJustify, TPrintJustify>> Cases = {
      {K(u"[R|JC]x"), pjRight, pjCenter}, {K(u"[R]x"), pjRight, pjLeft},        {u"plain", pjBlock, pjBlock},
      {K(u"[JB][JR]"), pjLeft, pjBlock},  {K(u"[JX][JR]"), pjCenter, pjCenter}, {K(u"[J]"), pjRight, pjRight},
      {K(u"[JR][R]"), pjCenter, pjRight},
  };
  for (const auto& [Text, Default, Expected] : Cases)
    EXPECT_EQ(KDTFJustify(Text, Default), Expected) << StringToUtf8(Readable(Text));
}

// Codes change only the fields they name and are applied from left to right.
TEST(KDTFFont, CodesSetTheFont) {
  TSaveFont Font;
  ApplyKDTFToSaveFont(Font, K(u"[B1|I1]x"));
  EXPECT_TRUE(Font.Bold);
  EXPECT_TRUE(Font.Italic);

  // Z sets Size in points and Height in inches (14 gives 14/72). HF means fixed pitch, and of P1
  // and S1 the later one wins. The indent, J and Q codes do not stop the font codes.
  ApplyKDTFToSaveFont(Font, K(u"[NCourier|Z14|C255|U1|K1|HF|P1|S1|L2|F3|G4|JC|Q9]"));
  EXPECT_EQ(Font.Name, u"Courier");
  EXPECT_DOUBLE_EQ(Font.Size, 14.0);
  EXPECT_DOUBLE_EQ(Font.Height, 14.0 / 72.0);
  EXPECT_EQ(Font.Color, 255);
  EXPECT_TRUE(Font.Underline);
  EXPECT_TRUE(Font.Strikeout);
  EXPECT_EQ(Font.Pitch, fpFixed);
  EXPECT_TRUE(Font.Subscript);  // the later of the two wins
  EXPECT_FALSE(Font.Superscript);

  Font.Rotation = 90;
  Font.Width = 0.1;
  Font.Align = faTop;
  Font.CharSet = 238;
  // Lower-case r clears styles, colour, pitch, rotation, width, alignment and character set, but
  // keeps the face and size.
  ApplyKDTFToSaveFont(Font, K(u"[r]"));
  EXPECT_FALSE(Font.Bold || Font.Italic || Font.Underline || Font.Strikeout || Font.Subscript || Font.Superscript);
  EXPECT_EQ(Font.Color, clBlack);
  EXPECT_EQ(Font.Pitch, fpDefault);
  EXPECT_EQ(Font.Rotation, 0);
  EXPECT_EQ(Font.Width, 0.0);
  EXPECT_EQ(Font.Align, faBaseline);
  EXPECT_EQ(Font.CharSet, 1);
  EXPECT_EQ(Font.Name, u"Courier");  // a style reset keeps face and size

  // Upper-case R also restores Arial at 12 points; because it comes after B1, it clears the bold.
  ApplyKDTFToSaveFont(Font, K(u"[B1|R]"));
  EXPECT_EQ(Font.Name, u"Arial");
  EXPECT_DOUBLE_EQ(Font.Size, 12.0);
  EXPECT_DOUBLE_EQ(Font.Height, 12.0 / 72.0);
  EXPECT_FALSE(Font.Bold);
}

// Each A code passes its parameter to the handler; a bare A passes an empty string.
TEST(KDTFFont, LinkCodesGoToTheHandler) {
  TSaveFont Font;
  std::vector<String> Links;
  ApplyKDTFToSaveFont(Font, K(u"[Apage2]here[A]"), [&Links](const String& A) { Links.push_back(A); });
  EXPECT_EQ(Links, (std::vector<String>{u"page2", u""}));
}

// Prev is set to check that resets keep the caller's link to the outer state. F, L and G map to
// the first, left and right indents, and a negative colour is accepted.
TEST(KDTFState, CodesSetTheState) {
  TFormatState State = NewFormatState();
  auto Outer = std::make_shared<TFormatState>();
  State.Prev = Outer;
  ApplyKDTFToState(State, K(u"[NTimes|Z9.5|B1|I1|U1|K1|P1|C-5|HV|JR|F0.25|L1|G2]"));
  EXPECT_EQ(State.Name, u"Times");
  EXPECT_DOUBLE_EQ(State.Size, 9.5);
  EXPECT_TRUE(State.Style.Bold && State.Style.Italic && State.Style.Underline && State.Style.Strikeout);
  EXPECT_TRUE(State.Style.Superscript);
  EXPECT_EQ(State.Style.Color, -5);
  EXPECT_EQ(State.Style.Pitch, fpVariable);
  EXPECT_EQ(State.Para.Justify, pjRight);
  EXPECT_DOUBLE_EQ(State.Para.FirstIndent, 0.25);
  EXPECT_DOUBLE_EQ(State.Para.LeftIndent, 1.0);
  EXPECT_DOUBLE_EQ(State.Para.RightIndent, 2.0);

  ApplyKDTFToState(State, K(u"[r|H|J]"));  // empty H and J change nothing
  EXPECT_FALSE(State.Style.Bold || State.Style.Superscript);
  EXPECT_EQ(State.Style.Pitch, fpDefault);
  EXPECT_EQ(State.Name, u"Times");
  EXPECT_EQ(State.Para.Justify, pjRight);

  // A state equal to the defaults encodes as just "[R]".
  ApplyKDTFToState(State, K(u"[R]"));
  String Codes;
  FormatStateToKDTF(State, Codes);
  EXPECT_EQ(Readable(Codes), u"[R]");
  EXPECT_EQ(State.Prev, Outer);  // the caller's stacking survives a reset
}

// Each bad parameter must raise EConvertError with the parameter quoted in the message; "[L" gives
// an empty parameter, so the message must contain ''.
TEST(KDTFState, BadNumbersRaiseConversionErrorsNamingTheText) {
  const std::vector<String> Bad = {
      K(u"[C]"),      K(u"[C-]"),     K(u"[Cabc]"), K(u"[C-2147483649]"),
      K(u"[Z1.2.3]"), K(u"[Z1e999]"), K(u"[F-]"),   K(u"[G123456789012345678901234567890x]"),
      K(u"[L")};
  for (const String& Codes : Bad) {
    TFormatState State = NewFormatState();
    try {
      ApplyKDTFToState(State, Codes);
      ADD_FAILURE() << "no error for " << StringToUtf8(Readable(Codes));
    } catch (const EConvertError& E) {
      // Drops the group start and the code letter, then any group end: "[C-]" becomes "-",
      // expected in the message as '-'.
      String Param = Codes.substr(2);
      if (!Param.empty() && Param.back() == KDTFGroupEnd) Param.pop_back();
      EXPECT_NE(E.Message().find(u"'" + Param + u"'"), String::npos) << E.what();
    }
  }
  // Codes before the bad one stay applied.
  TFormatState State = NewFormatState();
  EXPECT_THROW(ApplyKDTFToState(State, K(u"[B1|Zx]")), EConvertError);
  EXPECT_TRUE(State.Style.Bold);
}

// The first AppendKDTFCode opens a group and later ones add '|'; the group is left open.
TEST(KDTFWrite, EncodesStatesAsCodes) {
  String S;
  AppendKDTFCode(S, u"B1");
  AppendKDTFCode(S, u"I0");
  EXPECT_EQ(Readable(S), u"[B1|I0");

  String Codes;
  FormatStateToKDTF(NewFormatState(), Codes);
  EXPECT_EQ(Readable(Codes), u"[R]");

  TFormatState State = NewFormatState();
  State.Name = u"Courier New";
  State.Style.Bold = true;
  FormatStateToKDTF(State, Codes);
  // FormatStateToKDTF writes R followed only by fields that differ from the defaults; "ARIAL" in
  // another case counts as the default face.
  EXPECT_EQ(Readable(Codes), u"[R|NCourier New|B1]");

  State = NewFormatState();
  State.Name = u"ARIAL";
  State.Style.Pitch = fpFixed;  // pitch is never written
  FormatStateToKDTF(State, Codes);
  EXPECT_EQ(Readable(Codes), u"[R]");
}

// Only fields that differ between From and To are written, in the order F, L, G, N, Z, B, I, U, K,
// S, C, J. A style turned off is written as 0 (B0), and colours are written in decimal (0xFF0000
// gives 16711680).
TEST(KDTFWrite, WritesChangesInFixedOrder) {
  TFormatState From = NewFormatState();
  From.Style.Bold = true;
  TFormatState To = NewFormatState();
  To.Para.FirstIndent = 0.5;
  To.Para.LeftIndent = 1;
  To.Para.RightIndent = 0.125;
  To.Name = u"Times";
  To.Size = 10.5;
  To.Style.Italic = To.Style.Underline = To.Style.Strikeout = To.Style.Subscript = true;
  To.Style.Color = 0xFF0000;
  To.Para.Justify = pjBlock;
  String S = u"lead", Result;
  // Changes are appended to S after a '|', and Result ends equal to S.
  AppendStateChanges(S, From, To, Result);
  EXPECT_EQ(Readable(Result), u"lead|F0.5|L1|G0.125|NTimes|Z10.5|B0|I1|U1|K1|S1|C16711680|JB");
  EXPECT_EQ(Result, S);
}

// Writing and reading both use the current decimal separator, so under a comma "10.5" no longer
// converts.
TEST(KDTFWrite, NumbersUseTheLocaleDecimalSeparatorBothWays) {
  const DecimalSeparatorScope Comma(u',');
  TFormatState State = NewFormatState();
  State.Size = 10.5;
  State.Para.LeftIndent = 0.25;
  String Codes;
  FormatStateToKDTF(State, Codes);
  EXPECT_EQ(Readable(Codes), u"[R|L0,25|Z10,5]");

  TFormatState Back = NewFormatState();
  ApplyKDTFToState(Back, Codes);
  EXPECT_DOUBLE_EQ(Back.Size, 10.5);
  EXPECT_DOUBLE_EQ(Back.Para.LeftIndent, 0.25);
  EXPECT_THROW(ApplyKDTFToState(Back, K(u"[Z10.5]")), EConvertError);
}

// Encoding, applying and encoding again must give identical text; the leading R wipes the italic
// set beforehand.
TEST(KDTFWrite, EncodedStatesReadBackUnchanged) {
  TFormatState State = NewFormatState();
  State.Name = u"Courier New";
  State.Size = 7.25;
  State.Style.Bold = State.Style.Superscript = true;
  State.Style.Color = -16777201;  // a system colour
  State.Para = {pjCenter, -0.5, 1.75, 0.3};
  String Codes;
  FormatStateToKDTF(State, Codes);
  TFormatState Back = NewFormatState();
  Back.Style.Italic = true;  // "R" clears what was there before
  ApplyKDTFToState(Back, Codes);
  String Again;
  FormatStateToKDTF(Back, Again);
  EXPECT_EQ(Again, Codes);
  EXPECT_FALSE(Back.Style.Italic);
}

TEST(KDTFCodes, ManyCodesReadInLinearTime) {
  String Text;
  for (int I = 0; I < 100000; ++I) Text += K(I % 2 ? u"[B1|I0]" : u"[B0|I1]x");
  TFormatState State = NewFormatState();
  ApplyKDTFToState(State, Text);
  EXPECT_TRUE(State.Style.Bold);
  EXPECT_EQ(KDTFPlainLength(Text), 50000);
  int Pos = 1, Segments = 0;
  String Plain, Codes;
  while (Pos <= static_cast<int>(Text.size())) {
    NextKDTFSegment(Text, Pos, Plain, Codes);
    ++Segments;
  }
  // 50000 segments each end at an 'x', and the final groups add one more.
  EXPECT_EQ(Segments, 50001);  // the trailing groups form a segment of their own
}

}  // namespace
