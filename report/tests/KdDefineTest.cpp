/*
 * Checks the shared definitions the report engine is built on. It pins enum sizes and ordinals,
 * tests colour shading and half-even rounding, and covers tab-list copying and format-state chains
 * that share their Prev links. It also covers character-counted string editing, UTF-16 stream
 * output and upper-casing. Finally it tests the replaceable translation hook, the fixed component
 * version and the stored paper-size table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "KdDefine.h"
#include "KdMBCS.h"

// Ordinals travel as single bytes in the snapshot stream.
static_assert(sizeof(TPrintJustify) == 1 && sizeof(TMacroID) == 1 && sizeof(TOrientation) == 1);
// These ordinals are fixed because stored streams carry them as raw bytes; renumbering an enum
// would misread existing data.
static_assert(tjNone == 4 && poDefault == 2 && dupHorizontal == 2 && rdFile == 2 && smTempFile == 3);
static_assert(midPortName == 15 && midUser01 == 16 && midUser20 == 35);
static_assert(fmOutside == 2 && faBottom == 2 && amAppearance == 1 && dsDC == 2 && unUser == 4);

// Each channel moves towards 255 by (100 - Percent)% with integer truncation. For black at 10%,
// 255 * 90 / 100 = 229.5 gives 229, and 0% gives white.
TEST(ShadeToColor, MixesTowardsWhiteWithTruncation) {
  struct Case {
    TColor Color;
    std::uint8_t Percent;
    TColor Expected;
  };
  const Case cases[] = {
      {clBlack, 10, RGB(229, 229, 229)},
      {clBlack, 0, clWhite},
      {RGB(10, 100, 200), 250, RGB(10, 100, 200)},  // clamped to 100: unchanged
      {RGB(10, 100, 200), 100, RGB(10, 100, 200)},
      {RGB(100, 0, 255), 50, RGB(177, 127, 255)},  // 177.5 and 127.5 truncate
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShadeToColor(c.Color, c.Percent), c.Expected) << std::hex << c.Color << " " << int(c.Percent);
}

TEST(ShadeToColor, ConvertsSystemColoursFirst) {
  const TColor rgb = ColorToRGB(clBtnShadow);
  // Lighten by 40% because shade 60 leaves 100 - 60 towards white, applied after the system colour
  // is turned into RGB.
  const auto lighten = [](int c) { return c + (255 - c) * 40 / 100; };
  EXPECT_EQ(ShadeToColor(clBtnShadow, 60),
            RGB(lighten(GetRValue(rgb)), lighten(GetGValue(rgb)), lighten(GetBValue(rgb))));
}

// Exact halves go to the even neighbour, so 2147483646.5 gives 2147483646. NaN gives 0, and values
// beyond the int range or infinite clamp to its limits.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbourAndExtremesAreClamped) {
  struct Case {
    double Value;
    int Expected;
  };
  const Case cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4999, 2},
      {2.5001, 3},
      {-2.5001, -3},
      {-0.25, 0},
      {-3.75, -4},
      {-7.0, -7},
      {2147483646.5, 2147483646},
      {-2147483646.5, -2147483646},
      {4960.63, 4961},
      {2175.6, 2176},
      {0.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, std::numeric_limits<int>::max()},
      {-1e300, std::numeric_limits<int>::min()},
      {INFINITY, std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.Value), c.Expected) << c.Value;
}

// Assign replaces existing entries and copies every field, RefCount included, into new objects.
// Later edits to the copy leave the source alone.
TEST(TTabList, AssignMakesIndependentCopiesInOrder) {
  TTabList source;
  source.Add().Pos = 1.0;
  TTab& second = source.Add();
  second.Pos = 2.5;
  second.Width = 1.25;
  second.Shade = 20;
  second.RefCount = 3;

  TTabList copy;
  copy.Add().Pos = 9.0;  // replaced, not kept
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0).Pos, 1.0);
  EXPECT_EQ(copy.Items(1).Width, 1.25);
  EXPECT_EQ(copy.Items(1).Shade, 20);
  EXPECT_EQ(copy.Items(1).RefCount, 3);
  EXPECT_NE(&copy.Items(1), &source.Items(1));

  copy.Items(1).Width = 7.0;
  EXPECT_EQ(source.Items(1).Width, 1.25);

  copy.Assign(copy);  // self-assignment keeps the content
  EXPECT_EQ(copy.Count(), 2);
}

// Find reports a bad index as null, while Items and Delete raise Exception.
TEST(TTabList, BadIndexRaisesOrFindsNothing) {
  TTabList tabs;
  tabs.Add();
  EXPECT_EQ(tabs.Find(1), nullptr);
  EXPECT_EQ(tabs.Find(-1), nullptr);
  EXPECT_THROW(tabs.Items(1), Exception);
  EXPECT_THROW(tabs.Delete(-1), Exception);
  tabs.Delete(0);
  EXPECT_EQ(tabs.Count(), 0);
}

// Assign copies the Prev pointer itself, so both states share one chain. After the source is
// reset, the copy still reaches Outer.
TEST(TFormatState, AssignSharesPrevAndEitherStateMayGoFirst) {
  auto outer = std::make_shared<TFormatState>();
  outer->Name = u"Outer";
  auto state = std::make_unique<TFormatState>();
  state->Name = u"Inner";
  state->Size = 14;
  state->Style.Bold = true;
  state->Para.LeftIndent = 0.5;
  state->Prev = outer;
  outer.reset();  // the chain is held only through the states now

  auto copy = std::make_unique<TFormatState>();
  copy->Assign(*state);
  EXPECT_EQ(copy->Name, u"Inner");
  EXPECT_EQ(copy->Size, 14);
  EXPECT_TRUE(copy->Style.Bold);
  EXPECT_EQ(copy->Para.LeftIndent, 0.5);
  ASSERT_EQ(copy->Prev, state->Prev);

  state.reset();  // must leave the shared chain alone
  EXPECT_EQ(copy->Prev->Name, u"Outer");
  copy.reset();  // the last holder frees it (AddressSanitizer reports a double free or leak)
}

TEST(TFormatState, AssigningTheEnclosingStatePopsTheStack) {
  TFormatState state;
  state.Name = u"Inner";
  state.Prev = std::make_shared<TFormatState>();
  state.Prev->Name = u"Middle";
  state.Prev->Prev = std::make_shared<TFormatState>();
  state.Prev->Prev->Name = u"Outer";
  // The source is freed by this very assignment: it was held only by state.Prev.
  state.Assign(*state.Prev);
  EXPECT_EQ(state.Name, u"Middle");
  ASSERT_NE(state.Prev, nullptr);
  EXPECT_EQ(state.Prev->Name, u"Outer");
  state.Assign(*state.Prev);
  EXPECT_EQ(state.Name, u"Outer");
  EXPECT_EQ(state.Prev, nullptr);
}

// A million linked states are released when top is reset; the chain has to be unwound iteratively.
TEST(TFormatState, DeepChainIsFreedWithoutRecursion) {
  auto top = std::make_unique<TFormatState>();
  for (int i = 0; i < 1'000'000; ++i) {
    auto next = std::make_shared<TFormatState>();
    next->Prev = std::move(top->Prev);
    top->Prev = std::move(next);
  }
  top.reset();
  SUCCEED();  // a recursive release overflows the stack here
}

// Indexes are 1-based and 0 acts like 1. An index past the end, or a count of 0, copies nothing
// and deletes nothing. A surrogate pair, a base letter with its combining mark, and a lone
// surrogate each count as one character.
TEST(MBCS, CopyAndDeleteCountCharactersNotCodeUnits) {
  const String pair = u"\U0001F600";   // one character, two code units
  const String accented = u"e\u0301";  // e + combining acute: one character
  const String high(1, char16_t{0xD800});
  const String low(1, char16_t{0xDC00});
  struct Case {
    String S;
    int Index;
    int Count;
    String Copy;
    String AfterDelete;
  };
  const Case cases[] = {
      {u"abc", 5, 2, u"", u"abc"},
      {u"abc", 2, 10, u"bc", u"a"},
      {u"abc", 4, 1, u"", u"abc"},
      {u"abc", 1, 0, u"", u"abc"},
      {u"abc", 0, 2, u"ab", u"c"},
      {u"", 1, 1, u"", u""},
      {u"a" + pair + u"b", 2, 1, pair, u"ab"},
      {u"a" + pair + u"b", 3, 1, u"b", u"a" + pair},
      {pair + pair + pair, 2, 2, pair + pair, pair},
      {accented + u"x", 2, 1, u"x", accented},
      {u"x" + accented + u"y", 2, 1, accented, u"xy"},
      {high + u"a", 2, 1, u"a", high},  // lone surrogates count as characters
      {u"a" + low, 2, 5, low, u"a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MBCSCopy(c.S, c.Index, c.Count), c.Copy) << StringToUtf8(c.S) << " " << c.Index << " " << c.Count;
    String s = c.S;
    MBCSDelete(s, c.Index, c.Count);
    EXPECT_EQ(s, c.AfterDelete) << StringToUtf8(c.S) << " " << c.Index << " " << c.Count;
  }
}

// The string has four UTF-16 code units, so eight bytes means nothing else is written. An empty
// string adds no bytes.
TEST(WriteUnicodeText, WritesLittleEndianCodeUnitsOnly) {
  TMemoryStream stream;
  WriteUnicodeText(stream, u"A\u20AC\U0001F600");
  const std::uint8_t expected[] = {0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE};
  ASSERT_EQ(stream.GetSize(), 8);
  EXPECT_EQ(std::memcmp(stream.Memory(), expected, sizeof expected), 0);
  WriteUnicodeText(stream, u"");
  EXPECT_EQ(stream.GetSize(), 8);
}

TEST(EngineUpperCase, UsesUnicodeCaseMapping) {
  EXPECT_EQ(EngineUpperCase(u"laser \u00e4\u0161 hp"), u"LASER \u00c4\u0160 HP");
}

// SetTranslateText returns the previous hook so it can be put back at the end; other texts pass
// through unchanged.
TEST(TranslateText, ReplacedHookReachesEngineErrors) {
  EXPECT_EQ(TranslateText(SNotPrinting), String(SNotPrinting));
  const TTranslateTextHook previous = SetTranslateText(
      [](const String& text) { return text == SNotPrinting ? String(u"Kalendo druckt nicht.") : text; });
  try {
    RaiseEngineError(TranslateText(SNotPrinting));
    ADD_FAILURE() << "no exception";
  } catch (const EKalendo& e) {
    EXPECT_EQ(e.Message(), u"Kalendo druckt nicht.");
  }
  EXPECT_EQ(TranslateText(SAlreadyPrinting), String(SAlreadyPrinting));
  SetTranslateText(previous);
  EXPECT_EQ(TranslateText(SNotPrinting), String(SNotPrinting));
}

// SetVersion is ignored. The component is not deleted here; the owner holds it, counted as one
// component.
TEST(TKdComponent, VersionIsConstantAndOwnerFreesIt) {
  TComponent owner;
  auto* component = new TKDBaseComponent(&owner);
  EXPECT_EQ(component->GetVersion(), u"9.0.0 (VCL2011)");
  component->SetVersion(u"1.0");
  EXPECT_EQ(component->GetVersion(), u"9.0.0 (VCL2011)");
  EXPECT_EQ(owner.ComponentCount(), 1);
}

// Entries are found by their PaperSize value; 0 and 999 are absent. Sizes are stored in inches, so
// times 25.4 gives millimetres.
TEST(PaperSizeNames, TableKeepsItsStoredSizes) {
  ASSERT_EQ(PaperSizeNames.size(), 43u);
  EXPECT_EQ(PaperSizeNames.front().PaperSize, -1);
  EXPECT_EQ(PaperSizeNames.back().PaperSize, 41);
  const TPaperSizeName* a4 = FindPaperSizeName(9);
  ASSERT_NE(a4, nullptr);
  EXPECT_DOUBLE_EQ(a4->PaperWidth * 25.4, 210.0);
  EXPECT_EQ(FindPaperSizeName(38)->PaperWidth, 3.626);
  EXPECT_EQ(FindPaperSizeName(39)->PaperHeight, 12.0);
  EXPECT_EQ(FindPaperSizeName(29)->Name, u"C3 Envelope,  324- by 458-millimeters");
  EXPECT_EQ(FindPaperSizeName(999), nullptr);
  EXPECT_EQ(FindPaperSizeName(0), nullptr);
}
