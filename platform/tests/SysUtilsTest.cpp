/*
 * Tests the string and number conversions: UTF-8 and Windows-1252 with U+FFFD or '?' for what
 * cannot be represented, and integer parsing in decimal, '$' and 0x forms. It also covers float
 * parsing by the current FormatSettings separator, Format against FormatInvariant, and the
 * byte-string appenders. Tests that change FormatSettings save and restore the separator, since
 * later tests read the same settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SysUtils.h"

namespace {

TEST(SysUtils, Utf8RoundTripAndInvalidInput) {
  const String text = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToString(StringToUtf8(text)), text);
  EXPECT_EQ(Utf8ToString("\xC3"), u"\uFFFD");            // truncated sequence
  EXPECT_EQ(Utf8ToString("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
  // The lone high surrogate becomes the three UTF-8 bytes of U+FFFD, and the following 'x' is
  // kept.
  EXPECT_EQ(StringToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(SysUtils, AnsiCodePageIsWindows1252) {
  // The literal is split because "\xE9a" would be read as one longer hex escape. The emoji is a
  // surrogate pair, yet it yields a single '?', just as the unmapped U+0142 does.
  EXPECT_EQ(StringToAnsi(u"\u20AC\u00E9a\u0142\U0001F600"), std::string("\x80\xE9"
                                                                        "a??"));
  EXPECT_EQ(AnsiToString("\x80\x93\xFF"), u"\u20AC\u201C\u00FF");
}

TEST(SysUtils, StrToIntForms) {
  struct Case {
    const char16_t* Text;
    bool Valid;
    int Value;
  };
  const Case cases[] = {
      {u"42", true, 42},         {u"-7", true, -7},
      {u"$1F", true, 31},        {u"0x10", true, 16},
      {u"0X10", true, 16},       {u"abc", false, 0},
      {u"", false, 0},           {u"12 ", false, 0},
      {u"2147483648", false, 0}, {u"-2147483648", true, std::numeric_limits<int>::min()},
      {u"$FFFFFFFF", true, -1},
  };
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(TryStrToInt(c.Text, value), c.Valid) << StringToUtf8(c.Text);
    if (c.Valid) {
      EXPECT_EQ(value, c.Value) << StringToUtf8(c.Text);
    }
  }
  try {
    StrToInt(u"x1");
    // FAIL is reached only if StrToInt returns instead of throwing.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x1' is not a valid integer value");
  }
}

TEST(SysUtils, StrToFloatUsesLocaleSeparator) {
  auto& settings = FormatSettings();
  const char16_t saved = settings.DecimalSeparator;
  settings.DecimalSeparator = u',';
  EXPECT_DOUBLE_EQ(StrToFloat(u"1,5"), 1.5);
  EXPECT_THROW(StrToFloat(u"1.5"), EConvertError);
  settings.DecimalSeparator = u'.';
  // Surrounding spaces are accepted here, unlike the trailing space that makes TryStrToInt reject
  // "12 ".
  EXPECT_DOUBLE_EQ(StrToFloat(u" 2.25 "), 2.25);
  // 1e999 overflows a double and is refused rather than returned as infinity.
  EXPECT_THROW(StrToFloat(u"1e999"), EConvertError);
  EXPECT_THROW(StrToFloat(u"1.2.3"), EConvertError);
  settings.DecimalSeparator = saved;
}

TEST(SysUtils, FormatInvariantNumbers) {
  struct Case {
    const char16_t* Format;
    TVarRec Value;
    const char16_t* Expected;
  };
  const Case cases[] = {
      {u"%.3g", 0.50196, u"0.502"},
      {u"%.3g", 1.0, u"1"},
      {u"%.3g", 0.0, u"0"},
      {u"%.4f", 1.0 / 3, u"0.3333"},
      {u"%.2f", 0.125, u"0.13"},
      {u"%.2f", -0.125, u"-0.13"},
      {u"%.2f", 2.675, u"2.68"},
      {u"%.0f", 2.5, u"3"},
      {u"%.0f", -0.4, u"0"},
      {u"%.4f", -0.00001, u"0.0000"},
      {u"%.4f", 1e20, u"2147483647.0000"},
      {u"%.4f", std::numeric_limits<double>::quiet_NaN(), u"0.0000"},
      {u"%.4f", -std::numeric_limits<double>::infinity(), u"-2147483647.0000"},
      {u"%.3g", 1e-7, u"0.0000001"},
      {u"%.3g", 12345.0, u"12300"},
      {u"%10.0d", std::int64_t{15}, u"        15"},
      {u"%.10d", std::int64_t{15}, u"0000000015"},
      {u"%d", std::int64_t{-3}, u"-3"},
      {u"%x", std::int64_t{255}, u"FF"},
      {u"[%-4s]", String(u"ab"), u"[ab  ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInvariant(c.Format, {c.Value}), c.Expected) << StringToUtf8(c.Format);
}

TEST(SysUtils, FormatFollowsLocaleAndRejectsMismatch) {
  auto& settings = FormatSettings();
  const char16_t saved = settings.DecimalSeparator;
  settings.DecimalSeparator = u',';
  EXPECT_EQ(Format(u"%.2f %s %d%%", {1.5, String(u"x"), std::int64_t{7}}), u"1,50 x 7%");
  EXPECT_EQ(FormatInvariant(u"%.2f", {1.5}), u"1.50");
  settings.DecimalSeparator = saved;
  // Large values under %g take an exponent with a capital E.
  EXPECT_EQ(Format(u"%g", {1.5e20}), u"1.5E20");
  // A float for %d, too few arguments and a lone '%' all throw.
  EXPECT_THROW(Format(u"%d", {1.5}), EConvertError);
  EXPECT_THROW(Format(u"%d %d", {std::int64_t{1}}), EConvertError);
  EXPECT_THROW(Format(u"%", {}), EConvertError);
}

TEST(SysUtils, AppendNumbersForByteFormats) {
  std::string out;
  AppendFixed(out, 612.0, 4);
  out += ' ';
  AppendGeneral(out, 0.2, 3);
  out += ' ';
  // Negative zero prints without a sign, as FormatInvariant does for values that round to zero.
  AppendFixed(out, -0.0, 2);
  EXPECT_EQ(out, "612.0000 0.2 0.00");
}

// AppendFixed takes a short cut for coordinates; it must write what the
// general formatter writes, also at and right beside the halves where the
// general path's rounding to 15 significant digits decides.
TEST(SysUtils, AppendFixedAgreesWithTheGeneralFormatter) {
  // Each of these sits at, or next to, a half in some decimal place, where rounding goes one way
  // or the other.
  const double Halves[] = {0.5, 2.5, 0.00005, 123.45675, 1.0000499999999, 999999.99999995, 54.00005, 710.16005};
  const double Others[] = {0.0,          -0.0,     1e-20, -1e-20, -0.00004,     9.99996,
                           -432.1234567, 999999.9, 1e6,   -1e6,   2147483648.0, 1e300};
  auto Check = [](double Value) {
    // Each value is checked with zero to eight decimals against FormatInvariantA using the same
    // "%.Nf".
    for (int Decimals = 0; Decimals <= 8; ++Decimals) {
      std::string Fast;
      AppendFixed(Fast, Value, Decimals);
      const std::string Format = "%." + std::to_string(Decimals) + "f";
      EXPECT_EQ(Fast, FormatInvariantA(Format, {Value})) << Value << " with " << Decimals << " decimals";
    }
  };
  for (double Half : Halves)
    for (double Value : {Half, -Half, std::nextafter(Half, 0.0), std::nextafter(Half, 2e6)}) Check(Value);
  for (double Value : Others) Check(Value);
}

}  // namespace
