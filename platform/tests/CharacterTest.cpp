// Stepping over characters, upper-casing and character categories.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "Character.h"

namespace {

TEST(Character, CharNextStepsOverWholeCharacters) {
  struct TCase {
    const char16_t* Text;
    std::vector<std::size_t> Stops;  // CharNext from 0, repeatedly, to the end
  };
  const TCase cases[] = {
      {u"abc", {1, 2, 3}},
      {u"a\U0001F600b", {1, 3, 4}},       // surrogate pair
      {u"e\u0301\u0302x", {3, 4}},        // base with two combining marks
      {u"\U0001F600\u0301", {3}},         // pair followed by a mark
      {u"\U0001D400\U0001D401", {2, 4}},  // two pairs in a row
      {u"\u0301a", {1, 2}},               // a mark without a base stands alone
      {u"a\xD800", {1, 2}},               // lone high surrogate at the end
      {u"\xDC00\xD800x", {1, 2, 3}},      // reversed halves are not a pair
      {u"a\U000E0100", {3}},              // variation selector supplement (a mark) after a base
      {u"", {}},
  };
  for (const TCase& c : cases) {
    const String text = c.Text;
    SCOPED_TRACE(StringToUtf8(text));
    std::vector<std::size_t> stops;
    for (std::size_t i = 0; i < text.size();) {
      i = CharNext(text, i);
      stops.push_back(i);
    }
    EXPECT_EQ(stops, c.Stops);
  }
  EXPECT_EQ(CharNext(u"ab", 7), 2u);
}

TEST(Character, CodePointAtCombinesPairs) {
  const String text = u"x\U0001F600";
  EXPECT_EQ(CodePointAt(text, 1), U'\U0001F600');
  EXPECT_EQ(CodePointAt(text, 2), char32_t{0xDE00});
}

TEST(Character, FindUnitFindsWhatFindFinds) {
  // Every length around the blocks searched at once (8 and 32 units), the
  // units at every place or nowhere, and filler whose bytes both equal the
  // units' low bytes, so that comparing bytes instead of code units would
  // find them too early.
  for (std::size_t Size = 0; Size <= 72; ++Size) {
    for (std::size_t At = 0; At <= Size; ++At) {
      String Text(Size, u'\u0909');
      if (At < Size) Text[At] = u'\t';
      const std::size_t Other = (At * 7 + 3) % (Size + 1);
      String Both = Text;
      if (Other < Size && Other != At) Both[Other] = u'\u7B7B';
      for (const std::size_t From : {std::size_t{0}, At / 2, At, At + 1, Size + 3}) {
        SCOPED_TRACE(std::to_string(Size) + " " + std::to_string(At) + " " + std::to_string(From));
        EXPECT_EQ(FindUnit(Text, u'\t', From), std::u16string_view(Text).find(u'\t', From));
        EXPECT_EQ(FindUnitOf(Both, u'\t', u'\u7B7B', From), std::u16string_view(Both).find_first_of(u"\t\u7B7B", From));
      }
    }
  }
}

TEST(Character, UpperCasingIsUnicodeWhateverTheLocale) {
  const char* previous = std::setlocale(LC_ALL, "C");
  EXPECT_EQ(AnsiUpperCase(u"straße é"), u"STRAßE É");
  EXPECT_EQ(AnsiUpperCase(u"ΑΒΓ αβγ ёж ǆ"), u"ΑΒΓ ΑΒΓ ЁЖ Ǆ");
  EXPECT_EQ(AnsiUpperCase(u"\U00010428x"), u"\U00010400X");  // Deseret, outside the BMP
  EXPECT_EQ(AnsiLowerCase(u"ÉCOLE"), u"école");
  EXPECT_EQ(AnsiUpperCase(String{u'a', 0xD800, u'b'}), (String{u'A', 0xD800, u'B'}));
  if (previous) std::setlocale(LC_ALL, previous);
}

TEST(Character, Categories) {
  struct TCase {
    char32_t C;
    bool Letter, Digit, Space, Punct, Mark;
  };
  const TCase cases[] = {
      {U'a', true, false, false, false, false},
      {U'é', true, false, false, false, false},
      {U'中', true, false, false, false, false},
      {U'\U00010400', true, false, false, false, false},
      {U'7', false, true, false, false, false},
      {U'\u0663', false, true, false, false, false},  // Arabic-Indic 3
      {U' ', false, false, true, false, false},
      {U'\t', false, false, true, false, false},
      {U'\u00A0', false, false, true, false, false},
      {U'\u3000', false, false, true, false, false},
      {U'\u2028', false, false, true, false, false},
      {U'.', false, false, false, true, false},
      {U'\u00BF', false, false, false, true, false},
      {U'\u3001', false, false, false, true, false},
      {U'-', false, false, false, true, false},
      {U'$', false, false, false, false, false},
      {U'+', false, false, false, false, false},
      {U'\u0301', false, false, false, false, true},
      {U'\u20DD', false, false, false, false, true},
      {U'\u0903', false, false, false, false, true},  // Mc
      {U'\U0001F600', false, false, false, false, false},
      {U'\x1C', false, false, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.C));
    EXPECT_EQ(IsLetter(c.C), c.Letter);
    EXPECT_EQ(IsDigit(c.C), c.Digit);
    EXPECT_EQ(IsLetterOrDigit(c.C), c.Letter || c.Digit);
    EXPECT_EQ(IsWhiteSpace(c.C), c.Space);
    EXPECT_EQ(IsPunctuation(c.C), c.Punct);
    EXPECT_EQ(IsCombiningMark(c.C), c.Mark);
  }
  EXPECT_TRUE(IsUpper(U'É'));
  EXPECT_TRUE(IsLower(U'ß'));
  EXPECT_FALSE(IsUpper(U'1'));
}

}  // namespace
