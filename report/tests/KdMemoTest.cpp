// The memo buffer: loading, items, editing, searching, word wrapping and
// printing onto a recording canvas.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KdKDTF.h"
#include "KdMemo.h"
#include "MemoControls.h"
#include "ReadableCodes.h"
#include "RecordingCanvas.h"
#include "support/TestSupport.h"

namespace {

using kdtest::K;
using kdtest::Readable;
using kdtest::RunReport;
using kdtest::TRecordedCall;
using kdtest::TRecordingCanvas;

String Plain(const TMemoBuf& Memo) { return String(Memo.GetBuffer(), Memo.GetBuffer() + Memo.GetSize()); }

// Text without its code groups.
String PlainOf(const String& Text) {
  String Result;
  bool Inside = false;
  for (const char16_t C : Text) {
    if (C == KDTFGroupStart)
      Inside = true;
    else if (C == KDTFGroupEnd)
      Inside = false;
    else if (!Inside)
      Result += C;
  }
  return Result;
}

std::string Items(const TMemoBuf& Memo) {
  std::string R;
  for (const TKDTFItem& Item : Memo.GetKDTFList())
    R += std::to_string(Item.Pos) + ":" + StringToUtf8(Readable(Item.Data)) + " ";
  return R;
}

// Width of Text in dots as the wrapping measures a line from its start.
int LineDots(TBaseReport& Canvas, const String& Text) {
  if (Text.find(KDTFGroupStart) != String::npos) return KDTFDeviceWidth(Canvas, Text);
  Canvas.SelectKDFont();
  const int W = TabbedTextWidth(Canvas, Text, 0);
  Canvas.SelectCanvasFont();
  return W;
}

// Sets the print area to start at 1 inch and be Dots device dots wide.
void SetWidthDots(TMemoBuf& Memo, TBaseReport& Canvas, int Dots) {
  Memo.SetPrintStart(1.0);
  const int Start = Canvas.XU2D(1.0);
  double End = 1.0 + (Dots - 1) / double(Canvas.GetXDPI());
  for (int Step = 0; Step < 4 && Canvas.XU2D(End) - Start + 1 != Dots; ++Step)
    End += (Dots - (Canvas.XU2D(End) - Start + 1)) / double(Canvas.GetXDPI());
  ASSERT_EQ(Canvas.XU2D(End) - Start + 1, Dots);
  Memo.SetPrintEnd(End);
}

struct TLine {
  std::string Text;
  bool Eol;
};

std::vector<TLine> AllLines(TMemoBuf& Memo) {
  std::vector<TLine> R;
  bool Eol = false;
  while (!Memo.Empty()) {
    const String Line = Memo.GetNextLine(Eol);
    R.push_back({StringToUtf8(Readable(Line)), Eol});
  }
  return R;
}

std::string Join(const std::vector<TLine>& Lines) {
  std::string R;
  for (const TLine& L : Lines) R += L.Text + (L.Eol ? "$" : "") + "/";
  return R;
}

// --- Loading and items --------------------------------------------------------------

TEST(MemoBuf, LoadingTakesCodesOutOfTheText) {
  TMemoBuf Memo;
  Memo.SetText(K(u"[B1]bold[B0] plain"));
  EXPECT_EQ(Plain(Memo), u"bold plain");
  EXPECT_EQ(Items(Memo), "0:[B1] 4:[B0] ");
  // Groups at the end attach to the end; adjacent groups share one item.
  Memo.SetText(K(u"x[I1][U1]"));
  EXPECT_EQ(Items(Memo), "1:[I1][U1] ");
  Memo.SetProcessKDTF(false);
  Memo.SetText(K(u"[B1]x"));
  EXPECT_EQ(Plain(Memo), K(u"[B1]x"));
  EXPECT_FALSE(Memo.HasKDTF());
  Memo.SetText(u"");
  EXPECT_EQ(Memo.GetSize(), 0);
  EXPECT_TRUE(Memo.Empty());
}

TEST(MemoBuf, StreamsFilesAndControls) {
  kdtest::TempDir Dir;
  TMemoBuf Memo;
  Memo.SetText(u"h\u00e9llo \U0001F600");
  TMemoryStream Saved;
  Memo.SaveToStream(Saved);
  EXPECT_EQ(Saved.GetSize(), 2 * 9);  // a byte-order mark and the text
  const String File = Utf8ToString((Dir / "memo.txt").string());
  Saved.SaveToFile(File);

  TMemoBuf Loaded;
  Loaded.LoadFromFile(File);
  EXPECT_EQ(Plain(Loaded), Plain(Memo));
  Loaded.LoadFromStream(Saved, 1);  // a memory stream reads from its start
  EXPECT_EQ(Plain(Loaded), u"h");

  // A stream shorter than asked for fails and leaves the text alone.
  TFileStream Short(File, fmOpenRead);
  EXPECT_THROW(Loaded.LoadFromStream(Short, 100), EReadError);
  EXPECT_EQ(Plain(Loaded), u"h");
  EXPECT_THROW(Loaded.LoadFromFile(Utf8ToString((Dir / "missing").string())), EFOpenError);

  struct TFakeEdit : TRichEditControl {
    String GetText() const override { return u"a\r\nb"; }
    int GetLineCount() const override { return 2; }
    String GetLine(int Index) const override { return Index == 0 ? u"a" : u"b"; }
    void StreamOutRTF(TStream& Stream) const override {
      const std::string Rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b B\\b0 \\'e9}";
      Stream.WriteBuffer(Rtf.data(), static_cast<std::int64_t>(Rtf.size()));
    }
  } Edit;
  Memo.SetMemo(Edit);
  EXPECT_EQ(Plain(Memo), u"a\r\nb");
  Memo.SetRichEdit(Edit);
  EXPECT_EQ(Plain(Memo), u"B\u00e9");
  EXPECT_TRUE(Memo.HasKDTF());
}

// What SaveToStream wrote, LoadFromFile reads back whatever the text starts
// with, and files written before the byte-order mark still read.
TEST(MemoBuf, SavedTextReadsBackWhateverItsFirstCharacter) {
  kdtest::TempDir Dir;
  const String File = Utf8ToString((Dir / "memo.txt").string());
  for (const std::u16string_view Text : {u"\u00c4rger \u00fcber \u00d6l", u"\u05e9\u05dc\u05d5\u05dd", u"\u4f60\u597d",
                                         u"\U0001F600!", u"plain", u"\u00a0x", u"\ufeffmark"}) {
    SCOPED_TRACE(StringToUtf8(String(Text)));
    TMemoBuf Memo;
    Memo.SetText(String(Text));
    TMemoryStream Saved;
    Memo.SaveToStream(Saved);
    Saved.SaveToFile(File);
    TMemoBuf Loaded;
    Loaded.LoadFromFile(File);
    EXPECT_EQ(Plain(Loaded), Text);
    Loaded.LoadFromStream(Saved, 0);
    EXPECT_EQ(Plain(Loaded), Text);
  }
  // Written before: UTF-16LE from an ASCII character on, no mark.
  kdtest::WriteFileBytes(Dir / "old.txt", std::string("O\0l\0d\0 \0\xc4\0", 10));
  TMemoBuf Old;
  Old.LoadFromFile(Utf8ToString((Dir / "old.txt").string()));
  EXPECT_EQ(Plain(Old), u"Old \u00c4");
}

TEST(MemoBuf, TextFilesAreDecodedByTheirEncoding) {
  using namespace std::string_view_literals;
  const String Grin = u"\U0001F600";
  const std::vector<std::pair<std::string_view, String>> Cases = {
      {""sv, u""},
      {"\xEF\xBB\xBF"sv, u""},  // a byte-order mark alone
      {"\xFF\xFE"sv, u""},
      {"\xFE\xFF"sv, u""},
      {"caf\xC3\xA9 \xCE\xB1\xD0\xB6\xE4\xBD\xA0\xF0\x9F\x98\x80"sv, u"caf\u00e9 \u03b1\u0436\u4f60" + Grin},
      {"abcdefghijklmnop\xCE\xB1qrstuvwxyz"sv, u"abcdefghijklmnop\u03b1qrstuvwxyz"},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9"sv,
       u"caf\u00e9"},
      {"\xEF\xBB\xBF"
       "a\xFF"
       "b\xC3"sv,
       u"a\ufffdb\ufffd"},  // a mark says UTF-8 whatever follows
      // Almost UTF-8: one bad byte, an overlong form, a surrogate, a cut
      // sequence: Windows-1252.
      {"caf\xC3\xA9 \xE9t\xE9"sv, u"caf\u00c3\u00a9 \u00e9t\u00e9"},
      {"\xC0\xAF"sv, u"\u00c0\u00af"},
      {"\xED\xA0\x80"sv, u"\u00ed\u00a0\u20ac"},
      {"ab\xE2\x82"sv, u"ab\u00e2\u201a"},
      {"\x80 \x93x\x94"sv, u"\u20ac \u201cx\u201d"},
      {"\xFF\xFE"
       "a\0\xE9\0\x3D\xD8\x00\xDE"sv,
       u"a\u00e9" + Grin},
      {"\xFE\xFF\0a\0\xE9\xD8\x3D\xDE\x00"sv, u"a\u00e9" + Grin},
      {"\xFF\xFE"
       "a\0b"sv,
       u"a\ufffd"},  // odd length
      {"\xFF\xFE\x3D\xD8"
       "a\0\x00\xDE"sv,
       u"\ufffda\ufffd"},
      {"h\0\xE9\0"sv, u"h\u00e9"},  // as SaveToStream writes
  };
  for (const auto& [Bytes, Expected] : Cases)
    EXPECT_EQ(DecodeTextFile(Bytes), Expected) << testing::PrintToString(std::string(Bytes));

  kdtest::TempDir Dir;
  const auto Path = Dir / "utf8.txt";
  kdtest::WriteFileBytes(Path,
                         "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\r\n\x01"
                         "B1\x04"
                         "b");
  TMemoBuf Memo;
  Memo.LoadFromFile(Utf8ToString(Path.string()));
  EXPECT_EQ(Plain(Memo), u"\u03ba\u03cc\u03c3\u03bc\u03b5\r\nb");
  EXPECT_TRUE(Memo.HasKDTF());
  TMemoryStream Stream;
  Stream.WriteBuffer(
      "\xEF\xBB\xBF"
      "x",
      4);
  Memo.LoadTextFromStream(Stream);  // a memory stream from its start
  EXPECT_EQ(Plain(Memo), u"x");
}

TEST(MemoBuf, RtfFilesOfEitherWidth) {
  kdtest::TempDir Dir;
  const std::string Rtf = "{\\rtf1 caf\\'e9\\par x}";
  std::string Wide = "\xFF\xFE";
  for (char C : Rtf) Wide += std::string{C, '\0'};
  struct TCase {
    const char* Name;
    std::string Bytes;
  } Cases[] = {{"narrow", Rtf}, {"wide-bom", Wide}, {"wide", Wide.substr(2)}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Path = Dir / Case.Name;
    kdtest::WriteFileBytes(Path, Case.Bytes);
    TMemoBuf Memo;
    Memo.RTFLoadFromFile(Utf8ToString(Path.string()));
    EXPECT_EQ(Plain(Memo), u"caf\u00e9\r\nx");
  }
  TMemoBuf Memo;
  Memo.SetRTFText(u"{\\rtf1 \\b b}");
  EXPECT_EQ(Plain(Memo), u"b");
  Memo.SetText(u"after rtf");  // the next load is plain again
  EXPECT_EQ(Plain(Memo), u"after rtf");
}

// --- Editing ------------------------------------------------------------------------

TEST(MemoBuf, DeletingPinsTheFormatThatFollows) {
  TMemoBuf Memo;
  Memo.SetText(K(u"[B1]bold[B0] plain"));
  Memo.Delete(0, 4);
  EXPECT_EQ(Plain(Memo), u" plain");
  EXPECT_EQ(Items(Memo), "0:[R] ");  // the full, not bold, format of old position 4
  Memo.Delete(3, 100);
  EXPECT_EQ(Plain(Memo), u" pl");
  Memo.Delete(-1, 2);
  Memo.Delete(3, 1);
  EXPECT_EQ(Plain(Memo), u" pl");
}

TEST(MemoBuf, InsertingTextAndBuffers) {
  TMemoBuf Memo;
  Memo.SetText(K(u"ab[B1]cd"));
  Memo.Insert(1, u"XY");
  EXPECT_EQ(Plain(Memo), u"aXYbcd");
  EXPECT_EQ(Items(Memo), "4:[B1] ");
  Memo.Insert(99, u"!");
  EXPECT_EQ(Plain(Memo), u"aXYbcd!");

  TMemoBuf Other;
  Other.SetText(K(u"[I1]it"));
  Memo.InsertMemoBuf(0, Other);
  EXPECT_EQ(Plain(Memo), u"itaXYbcd!");
  // Other's items, then the format that was in force at the insertion point.
  EXPECT_EQ(Items(Memo), "0:[I1] 2:[R] 6:[B1] ");
  Memo.AppendMemoBuf(Memo);
  EXPECT_EQ(Plain(Memo), u"itaXYbcd!itaXYbcd!");

  // An empty buffer takes a buffer of codes alone (found by fuzzing).
  TMemoBuf Empty;
  TMemoBuf CodesOnly;
  CodesOnly.SetText(K(u"[B1]"));
  Empty.AppendMemoBuf(CodesOnly);
  EXPECT_EQ(Items(Empty), "0:[B1|R] ");
  Empty.InsertMemoBuf(0, Empty);
  EXPECT_EQ(Empty.GetSize(), 0);
  EXPECT_EQ(Empty.GetKDTFList().size(), 1u);

  // Many small appends grow the block geometrically, in BufferInc steps.
  TMemoBuf Big;
  for (int I = 0; I < 100000; ++I) Big.Append(u"ab");
  EXPECT_EQ(Big.GetSize(), 200000);
  EXPECT_EQ(Big.GetMaxSize() % Big.GetBufferInc(), 0);
}

TEST(MemoBuf, MaxSizeAndSize) {
  TMemoBuf Memo;
  Memo.SetText(u"hello world");
  Memo.SetPos(8);
  Memo.SetMaxSize(5);
  EXPECT_EQ(Memo.GetMaxSize(), 256);
  EXPECT_EQ(Plain(Memo), u"hello");
  EXPECT_EQ(Memo.GetPos(), 5);
  Memo.SetSize(7);
  EXPECT_EQ(Plain(Memo), String(u"hello\0\0", 7));
  Memo.SetSize(300);
  EXPECT_EQ(Memo.GetMaxSize(), 512);
}

// --- Searching ----------------------------------------------------------------------

TEST(MemoBuf, SearchAndReplaceAll) {
  struct TCase {
    std::u16string_view Text, Search, Replace;
    bool CaseMatters;
    std::u16string_view Expected;
  } Cases[] = {
      {u"a b a", u"", u"x", true, u"a b a"},   // an empty search changes nothing
      {u"aaa", u"a", u"aa", true, u"aaaaaa"},  // the replacement is not searched again
      {u"aaaa", u"aa", u"b", true, u"bb"},     // matches do not overlap
      {u"aaa", u"aa", u"b", true, u"ba"},
      {u"Stra\u00dfe STRASSE", u"stra", u"X", false, u"X\u00dfe XSSE"},
      {u"\u00e9t\u00c9", u"\u00c9", u"e", false, u"ete"},
      {u"abc", u"abcd", u"x", true, u"abc"},
      {u"xax", u"a", u"", true, u"xx"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(StringToUtf8(String(Case.Text)) + " / " + StringToUtf8(String(Case.Search)));
    TMemoBuf Memo;
    Memo.SetText(String(Case.Text));
    Memo.SetPos(2);
    Memo.ReplaceAll(String(Case.Search), String(Case.Replace), Case.CaseMatters);
    EXPECT_EQ(Plain(Memo), Case.Expected);
    EXPECT_EQ(Memo.GetPos(), std::min(2, Memo.GetSize()));
  }

  TMemoBuf Memo;
  Memo.SetText(u"one Two two");
  Memo.SetPos(3);
  EXPECT_TRUE(Memo.SearchFirst(u"two", false));
  EXPECT_EQ(Memo.GetPos(), 4);
  EXPECT_TRUE(Memo.SearchNext());
  EXPECT_EQ(Memo.GetPos(), 8);
  EXPECT_FALSE(Memo.SearchNext());
  EXPECT_EQ(Memo.GetPos(), 8);
  EXPECT_FALSE(Memo.SearchFirst(u"three", true));
  EXPECT_EQ(Memo.GetPos(), 8);
}

TEST(MemoBuf, ReplacementsTakeTheFormatOfTheirMatch) {
  TMemoBuf Memo;
  Memo.SetText(K(u"a [B1]bold[B0] b"));
  Memo.ReplaceAll(u"bold", u"BOLDER", true);
  EXPECT_EQ(Plain(Memo), u"a BOLDER b");
  EXPECT_EQ(Items(Memo), "2:[R|B1] 8:[R] ");
  Memo.ReplaceAll(u"BOLDER", u"", true);
  EXPECT_EQ(Plain(Memo), u"a  b");
  EXPECT_EQ(Items(Memo), "2:[R] ");
}

TEST(MemoBuf, SavedCopy) {
  TMemoBuf Memo;
  Memo.SetText(K(u"[B1]saved"));
  Memo.SaveBuffer();
  Memo.SetText(u"other text that is longer");
  Memo.SetPos(3);
  Memo.RestoreBuffer();
  EXPECT_EQ(Plain(Memo), u"saved");
  EXPECT_EQ(Items(Memo), "0:[B1] ");
  EXPECT_EQ(Memo.GetPos(), 0);
  Memo.Append(u"!");
  Memo.RestoreBuffer();  // the copy is kept
  EXPECT_EQ(Plain(Memo), u"saved");
  Memo.FreeSaved();
  Memo.Append(u"!");
  Memo.RestoreBuffer();
  EXPECT_EQ(Plain(Memo), u"saved!");
}

// --- Words --------------------------------------------------------------------------

TEST(MemoBuf, Words) {
  struct TCase {
    std::u16string_view Text;
    bool KeepSpaces;
    std::vector<std::u16string_view> Words;
  } Cases[] = {
      {u"  indented text", false, {u"  indented", u" text"}},  // a paragraph keeps its indent
      {u"a\r\n\r\nb", false, {u"a", u"\r", u"\r", u"b"}},
      {u"a\nb\rc", false, {u"a", u"\r", u"b", u"\r", u"c"}},
      {u"a\tb\u000Bc\u0085e", false, {u"a", u"\tb", u"\u000Bc", u"\u0085e"}},
      // A page break is a line end; one right after a line end goes with it.
      {u"a\fb \r\n\fc\f\r\nd", false, {u"a", u"\r", u"b", u"\r", u"c", u"\r", u"\r", u"d"}},
      {u"\t\tx", false, {u"\t", u"\tx"}},
      {u"x \u3000y", false, {u"x", u" \u3000y"}},
      {u"   ", true, {}},  // separators at the end belong to no word
      {u"a   ", true, {u"a"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(StringToUtf8(String(Case.Text)));
    TMemoBuf Memo;
    Memo.SetText(String(Case.Text));
    Memo.SetKeepSpaces(Case.KeepSpaces);
    for (std::u16string_view Word : Case.Words) EXPECT_EQ(Memo.GetWord(), Word);
    EXPECT_EQ(Memo.GetWord(), u"");
    EXPECT_TRUE(Memo.Empty());
  }
}

// --- Wrapping -----------------------------------------------------------------------

TEST(MemoBuf, WrapsAtWordsAndLineEnds) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    SetWidthDots(Memo, Canvas, LineDots(Canvas, u"one two"));
    Memo.SetText(u"one two three");
    EXPECT_EQ(Join(AllLines(Memo)), "one two/three$/");
    Memo.SetText(u"one two three");
    Memo.SetKeepSpaces(true);
    EXPECT_EQ(Join(AllLines(Memo)), "one two/ three$/");
    Memo.SetKeepSpaces(false);
    Memo.SetText(u"  one two");
    EXPECT_EQ(Join(AllLines(Memo)), "  one/two$/");
    Memo.SetText(u"a\r\n\r\nb");
    EXPECT_EQ(Join(AllLines(Memo)), "a$/$/b$/");
    Memo.SetText(u"a\nb   \r\nc");
    EXPECT_EQ(Join(AllLines(Memo)), "a$/b$/c$/");
    // No-break spaces hold their words together.
    SetWidthDots(Memo, Canvas, LineDots(Canvas, u"one Preis: 100"));
    Memo.SetText(u"one Preis:\u00A0100\u00A0\u20AC two");
    EXPECT_EQ(Join(AllLines(Memo)), "one/Preis:\u00A0100\u00A0\u20AC/two$/");
    Memo.SetText(u"one 1\u202F000\u2007000");
    EXPECT_EQ(Join(AllLines(Memo)), "one/1\u202F000\u2007000$/");
  });
}

TEST(MemoBuf, BreaksOverWideWordsBetweenCharacters) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    SetWidthDots(Memo, Canvas, LineDots(Canvas, u"nnnn"));
    Memo.SetText(u"nnnnnnnnnn\r\nx");
    EXPECT_EQ(Join(AllLines(Memo)), "nnnn/nnnn/nn$/x$/");
    // Never inside a surrogate pair or before a combining mark.
    SetWidthDots(Memo, Canvas, LineDots(Canvas, u"ab"));
    Memo.SetText(u"a\U0001F600e\u0301\u0302b");
    for (const TLine& Line : AllLines(Memo)) {
      const String L = Utf8ToString(Line.Text);
      EXPECT_FALSE(L.empty());
      EXPECT_FALSE(L.front() >= 0xDC00 && L.front() <= 0xDFFF);
      EXPECT_NE(L.front(), u'\u0301');
      EXPECT_NE(L.front(), u'\u0302');
    }
    // A character wider than the line goes alone on its line, and the line
    // end after it belongs to that line.
    SetWidthDots(Memo, Canvas, 2);
    Memo.SetText(u"WW W\r\nx");
    EXPECT_EQ(Join(AllLines(Memo)), "W/W/W$/x$/");
    // A print area of no width still moves on, one character a line.
    Memo.SetPrintEnd(0.5);
    Memo.SetText(u"ab");
    EXPECT_EQ(Join(AllLines(Memo)), "a/b$/");
  });
}

// Every line is as long as fits: measured from its start it fits (or holds a
// single character) and with the next word added it would not. Checks the
// incremental measuring against measuring each line whole, for plain,
// tabbed and coded text.
TEST(MemoBuf, LinesAreTheLongestThatFit) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    std::mt19937 Random(7);
    const std::u16string_view Pieces[] = {u"lorem",           u"ipsum",    u"W", u"ii",
                                          u"dolor\tsit",      u"amet,",    u"x", u"consectetur",
                                          u"\u00e9l\u00e8ve", u"MMMMMMMM", u"\t"};
    const std::u16string_view Codes[] = {u"[B1]", u"[B0]", u"[Z20]", u"[Z8|I1]", u"[R]", u"[NCourier New]"};
    for (int Round = 0; Round < 12; ++Round) {
      SCOPED_TRACE(Round);
      const bool Coded = Round % 2 == 1;
      String Text;
      for (int I = 0; I < 300; ++I) {
        if (Coded && Random() % 4 == 0) Text += K(Codes[Random() % std::size(Codes)]);
        Text += Pieces[Random() % std::size(Pieces)];
        Text += Random() % 17 == 0 ? u"\r\n" : u" ";
      }
      TMemoBuf Memo;
      Memo.SetBaseReport(&Canvas);
      Memo.SetKeepSpaces(Round % 4 >= 2);
      SetWidthDots(Memo, Canvas, 400 + 150 * Round);
      Memo.SetText(Text);
      // Coded lines get at least an inch.
      const int Avail = std::max(400 + 150 * Round, Coded ? Canvas.GetXDPI() : 0);
      bool Eol = false;
      int Lines = 0;
      while (!Memo.Empty()) {
        const String Line = Memo.GetNextLine(Eol);
        ++Lines;
        const int W = LineDots(Canvas, Line);
        if (KDTFPlainLength(Line) > 1) {
          EXPECT_LE(W, Avail) << StringToUtf8(Readable(Line));
        }
        if (Eol || Memo.Empty()) continue;
        // The word that went to the next line, with its separators.
        Memo.SaveState();
        Memo.SetKeepSpaces(true);
        const String Word = Memo.GetWord();
        Memo.SetKeepSpaces(Round % 4 >= 2);
        Memo.RestoreState();
        if (Word == u"\r") continue;
        String Candidate = Line;
        const int At = Memo.GetPos();
        for (int I = 0; I < static_cast<int>(Word.size()); ++I) {
          for (const TKDTFItem& Item : Memo.GetKDTFList())
            if (Item.Pos == At + I && I > 0) Candidate += Item.Data;
          Candidate += Word[static_cast<std::size_t>(I)];
        }
        EXPECT_GT(LineDots(Canvas, Candidate), Avail) << StringToUtf8(Readable(Candidate));
      }
      EXPECT_GT(Lines, 3);
    }
  });
}

// Counts the characters measured, to show that wrapping measures every
// character a bounded number of times however the text is made.
class TCountingCanvas : public TRecordingCanvas {
 public:
  std::int64_t Measured = 0;
  // Without the advance table every text is measured here.
  const std::array<int, 256>* GetTextAdvances() override { return nullptr; }
  TSize GetTextExtent(const String& Value) override {
    Measured += static_cast<std::int64_t>(Value.size());
    return TRecordingCanvas::GetTextExtent(Value);
  }
};

TEST(MemoBuf, WrappingMeasuresEachCharacterABoundedNumberOfTimes) {
  struct TCase {
    const char* Name;
    String Text;
    bool KeepSpaces;
    int MinLines = 100;
  } Cases[] = {
      {"one long word", String(100000, u'x'), false},
      {"only spaces kept", u"a" + String(100000, u' ') + u"b", true},
      {"words",
       [] {
         String T;
         for (int I = 0; I < 10000; ++I) T += u"word\tand ";
         return T;
       }(),
       false},
      {"coded words",
       [] {
         String T;
         for (int I = 0; I < 5000; ++I) T += K(u"[B1]bold[B0] plain ");
         return T;
       }(),
       false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCountingCanvas Canvas;
    RunReport(Canvas, [&] {
      TMemoBuf Memo;
      Memo.SetBaseReport(&Canvas);
      Memo.SetPrintStart(1);
      Memo.SetPrintEnd(2.5);
      Memo.SetKeepSpaces(Case.KeepSpaces);
      Memo.SetText(Case.Text);
      Canvas.Measured = 0;
      EXPECT_GE(Memo.MemoLinesLeft(), Case.MinLines);
      EXPECT_LT(Canvas.Measured, 8 * static_cast<std::int64_t>(Case.Text.size()));
    });
  }
}

// A canvas that measures every text through GetTextExtent.
class TExtentOnlyCanvas : public TRecordingCanvas {
 public:
  const std::array<int, 256>* GetTextAdvances() override { return nullptr; }
};

// Plain words are measured from the advance table while they are scanned;
// everything else goes the general way. Both give the same lines for text
// that mixes the two, at widths that make every kind of word end a line.
TEST(MemoBuf, QuickAndGeneralMeasuringGiveTheSameLines) {
  const std::u16string_view Pieces[] = {
      u"lorem", u"ipsum\u00a0dolor", u"\u00e9t\u00e9", u"tab\tbed", u"\tlead", u"\x0bvt", u"nel\u0085x", u"\u2003em",
      u"\U0001F600", u"\u0416\u0416", u"MMMMMMMMMM", u"a",
      // Long runs, read many characters at a time, with what stops such a run inside.
      u"abcdefg\u0085hijklmn\u0085opqrstu", u"\u0151\u0151\u0151\u0151\u0151\u0151\u0151\u0151\u0151",
      u"Lorem ipsum dolor sit amet, consectetur adipiscing elit"};
  std::mt19937 Random(11);
  String Text;
  for (int I = 0; I < 600; ++I) {
    Text += Pieces[Random() % std::size(Pieces)];
    // Spaces before a line end too: a line end takes them however wide.
    Text += Random() % 23 == 0 ? String(Random() % 40, u' ') + u"\r\n" : String(Random() % 5 + 1, u' ');
  }
  for (const bool KeepSpaces : {false, true}) {
    for (const int Dots : {30, 300, 700, 2000}) {
      SCOPED_TRACE(std::to_string(Dots) + (KeepSpaces ? " kept" : ""));
      std::string Lines[2];
      TRecordingCanvas Quick;
      TExtentOnlyCanvas General;
      TRecordingCanvas* Canvases[] = {&Quick, &General};
      for (int C = 0; C < 2; ++C) {
        RunReport(*Canvases[C], [&] {
          TMemoBuf Memo;
          Memo.SetBaseReport(Canvases[C]);
          Memo.SetKeepSpaces(KeepSpaces);
          SetWidthDots(Memo, *Canvases[C], Dots);
          Memo.SetText(Text);
          Lines[C] = Join(AllLines(Memo));
        });
      }
      EXPECT_GT(Lines[0].size(), Text.size() / 2);
      EXPECT_EQ(Lines[0], Lines[1]);
    }
  }
}

// --- Printing -----------------------------------------------------------------------

TEST(MemoBuf, ErrorsComeBeforeAnythingIsReadOrPrinted) {
  TMemoBuf Memo;
  Memo.SetText(u"some text");
  bool Eol = false;
  for (const std::function<void()>& Call : std::vector<std::function<void()>>{
           [&] { Memo.GetNextLine(Eol); }, [&] { Memo.MemoLinesLeft(); }, [&] { Memo.PrintLines(0, false); },
           [&] { Memo.PrintHeight(5, false); }, [&] { Memo.MemoHeightLeft(); }}) {
    try {
      Call();
      ADD_FAILURE() << "no error";
    } catch (const EKalendo& E) {
      EXPECT_EQ(E.Message(), u"TMemoBuf.BaseReport not assigned.");
    }
  }
  EXPECT_EQ(Memo.PrintLines(-1, false), 0.0);
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(2);
    Memo.SetPrintEnd(2);
    const std::size_t Before = Canvas.Calls.size();
    const double Y = Canvas.GetYPos();
    for (const std::function<void()>& Call :
         std::vector<std::function<void()>>{[&] { Memo.PrintLines(0, false); }, [&] { Memo.PrintHeight(5, false); }}) {
      try {
        Call();
        ADD_FAILURE() << "no error";
      } catch (const EKalendo& E) {
        EXPECT_EQ(E.Message(), u"TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart");
      }
    }
    EXPECT_EQ(Canvas.Calls.size(), Before);
    EXPECT_EQ(Canvas.GetYPos(), Y);
    EXPECT_EQ(Memo.GetPos(), 0);
  });
}

TEST(MemoBuf, PrintLinesCounts) {
  struct TCase {
    int Lines;
    int Printed;
    int Advances;  // line heights the cursor moved
  } Cases[] = {{-1, 0, 0}, {0, 2, 2}, {1, 1, 1}, {4, 2, 4}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Lines);
    TRecordingCanvas Canvas;
    RunReport(Canvas, [&] {
      TMemoBuf Memo;
      Memo.SetBaseReport(&Canvas);
      SetWidthDots(Memo, Canvas, LineDots(Canvas, u"one two"));
      Memo.SetText(u"one two three");
      const double Y = Canvas.GetYPos();
      Canvas.PrintMemo(&Memo, Case.Lines, false);
      EXPECT_EQ(static_cast<int>(Canvas.CallsNamed("PrintLeftInch").size()), Case.Printed);
      EXPECT_NEAR(Canvas.GetYPos() - Y, Case.Advances * Canvas.GetLineHeight(), 1e-9);
    });
  }
}

TEST(MemoBuf, BlockJustifiesAllButTheLastLineOfAParagraph) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    SetWidthDots(Memo, Canvas, LineDots(Canvas, u"one two"));
    Memo.SetJustify(pjBlock);
    Memo.SetText(u"one two three\r\nfour");
    Memo.PrintLines(0, false);
    const auto Block = Canvas.CallsNamed("PrintBlockInch");
    const auto Left = Canvas.CallsNamed("PrintLeftInch");
    ASSERT_EQ(Block.size(), 1u);
    EXPECT_EQ(Block[0].Text, u"one two");
    ASSERT_EQ(Left.size(), 2u);
    EXPECT_EQ(Left[0].Text, u"three");
    EXPECT_EQ(Left[1].Text, u"four");
  });
}

TEST(MemoBuf, TabsInALineMoveToTheFixedTabStops) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(1);
    Memo.SetPrintEnd(7);
    Memo.SetText(u"a\tb c");
    Memo.PrintLines(0, false);
    const auto Left = Canvas.CallsNamed("PrintLeftInch");
    ASSERT_EQ(Left.size(), 2u);
    EXPECT_EQ(Left[0].Text, u"a");
    EXPECT_DOUBLE_EQ(Left[0].Args[0], 1.0);
    EXPECT_EQ(Left[1].Text, u"b c");
    EXPECT_DOUBLE_EQ(Left[1].Args[0], 1.5);

    // Text that ends on a stop (six characters of Courier 10 are half an
    // inch, measured a little short of it) is not glued to the text after
    // its TAB: the TAB goes on to the next stop.
    Canvas.Calls.clear();
    Canvas.SetFont(u"Courier New", 10);
    Memo.SetText(u"abcdef\tX\r\nabcde\tY");
    Memo.PrintLines(0, false);
    const auto Stops = Canvas.CallsNamed("PrintLeftInch");
    ASSERT_EQ(Stops.size(), 4u);
    EXPECT_EQ(Stops[1].Text, u"X");
    EXPECT_DOUBLE_EQ(Stops[1].Args[0], 2.0);
    EXPECT_EQ(Stops[3].Text, u"Y");
    EXPECT_DOUBLE_EQ(Stops[3].Args[0], 1.5);
  });
}

// A page break ends the printing after its line, whatever was asked for;
// the line before it is the last of its page, with no empty line after it.
TEST(MemoBuf, PageBreaksEndThePrinting) {
  for (const bool Coded : {false, true}) {
    SCOPED_TRACE(Coded);
    TRecordingCanvas Canvas;
    RunReport(Canvas, [&] {
      TMemoBuf Memo;
      Memo.SetBaseReport(&Canvas);
      Memo.SetPrintStart(1);
      Memo.SetPrintEnd(7);
      Memo.SetText(Coded ? K(u"[B1]one\r\n\ftwo\fthree\r\nfour") : String(u"one\r\n\ftwo\fthree\r\nfour"));
      std::vector<std::vector<String>> Pages;
      while (!Memo.Empty()) {
        Canvas.Calls.clear();
        Memo.PrintHeight(5.0, false);
        Pages.emplace_back();
        for (const TRecordedCall& Call : Canvas.CallsNamed("PrintLeftInch"))
          if (KDTFPlainLength(Call.Text) > 0) Pages.back().push_back(PlainOf(Call.Text));
        EXPECT_EQ(Memo.GetPageBreak(), !Memo.Empty());
      }
      const std::vector<std::vector<String>> Expected = {{u"one"}, {u"two"}, {u"three", u"four"}};
      EXPECT_EQ(Pages, Expected);
      // Counting lines reads over page breaks.
      Memo.Reset();
      EXPECT_EQ(Memo.MemoLinesLeft(), 4);
    });
  }
}

// A table row's cells print at their places with their own justification;
// the row is one line however wide, and a cell's codes reach the cells after
// it.
TEST(MemoBuf, TableRowsPrintEachCellInItsPlace) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(1);
    Memo.SetPrintEnd(7);
    Memo.SetText(
        K(u"[THL0.1:2.9;R3.1:3.9;C4.1:5.9]Item[B1]\tQuantity with a long name for its cell\tPrice\r\n"
          u"[TL0:1]a\tb\tc"));
    Memo.PrintLines(0, false);
    const auto Left = Canvas.CallsNamed("PrintLeftInch");
    const auto Right = Canvas.CallsNamed("PrintRightInch");
    const auto Center = Canvas.CallsNamed("PrintCenterInch");
    ASSERT_EQ(Left.size(), 4u);
    ASSERT_EQ(Right.size(), 1u);
    ASSERT_EQ(Center.size(), 1u);
    EXPECT_EQ(Readable(Left[0].Text), u"[R][THL0.1:2.9;R3.1:3.9;C4.1:5.9]Item[B1]");
    EXPECT_DOUBLE_EQ(Left[0].Args[0], 1.1);
    EXPECT_EQ(Readable(Right[0].Text), u"[R][THL0.1:2.9;R3.1:3.9;C4.1:5.9][B1]Quantity with a long name for its cell");
    EXPECT_DOUBLE_EQ(Right[0].Args[0], 4.9);
    EXPECT_EQ(Readable(Center[0].Text), u"[R][THL0.1:2.9;R3.1:3.9;C4.1:5.9][B1]Price");
    EXPECT_DOUBLE_EQ(Center[0].Args[0], 6.0);
    // Cells beyond the row's places go on in its last one, tabs and all.
    EXPECT_EQ(Readable(Left[1].Text), u"[R|B1][TL0:1]a");
    EXPECT_DOUBLE_EQ(Left[1].Args[0], 1.0);
    EXPECT_EQ(Left[2].Text, u"b");
    EXPECT_DOUBLE_EQ(Left[2].Args[0], 1.5);

    // A row wider than the print area is narrowed to it, and starts no
    // further left than it; the text after the table wraps in it again.
    Canvas.Calls.clear();
    Memo.SetPrintEnd(3);
    Memo.SetText(K(u"[TL-1:1;R1:3]a\tb\r\nplain words after the table wrap in the print area again"));
    Memo.PrintLines(0, false);
    const auto Narrow = Canvas.CallsNamed("PrintLeftInch");
    const auto NarrowRight = Canvas.CallsNamed("PrintRightInch");
    ASSERT_GE(Narrow.size(), 3u);
    ASSERT_EQ(NarrowRight.size(), 1u);
    EXPECT_DOUBLE_EQ(Narrow[0].Args[0], 1.0);
    EXPECT_DOUBLE_EQ(NarrowRight[0].Args[0], 3.0);
    const String After = PlainOf(Narrow[1].Text);
    EXPECT_EQ(After, String(u"plain words after the table wrap in the print area again").substr(0, After.size()));
    EXPECT_LT(After.size(), 30u);
  });
}

TEST(MemoBuf, CodedLinesStartWithTheirFullFormat) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(1);
    Memo.SetPrintEnd(7);
    Memo.SetText(K(u"[B1]bold[B0] plain[JC|L0.5] more"));
    EXPECT_EQ(Items(Memo), "0:[B1] 4:[B0] 10:[JC|L0.5] ");
    // The item at the line's start comes again after the full format, as
    // the format group cannot carry a link.
    bool Eol = false;
    EXPECT_EQ(StringToUtf8(Readable(Memo.GetNextLine(Eol))), "[R|B1][B1]bold[B0] plain[JC|L0.5] more");
    // From the middle the line starts with the format in force there.
    Memo.Reset();
    Memo.SetPos(5);
    EXPECT_EQ(StringToUtf8(Readable(Memo.GetNextLine(Eol))), "[R][B0]plain[JC|L0.5] more");
    Memo.SetPos(11);
    EXPECT_EQ(StringToUtf8(Readable(Memo.GetNextLine(Eol))), "[R|L0.5|JC][JC|L0.5]more");
    EXPECT_DOUBLE_EQ(Memo.GetLeftIndent(), 0.5);
    // Loading plain text resets the indents.
    Memo.SetText(u"plain");
    EXPECT_DOUBLE_EQ(Memo.GetLeftIndent(), 0.0);

    Memo.SetText(K(u"[JR]right aligned[L1] text"));
    Memo.PrintLines(0, false);
    const auto Right = Canvas.CallsNamed("PrintRightInch");
    ASSERT_EQ(Right.size(), 1u);
    EXPECT_EQ(Right[0].Text, K(u"[R|JR][JR]right aligned[L1] text"));
    EXPECT_DOUBLE_EQ(Right[0].Args[0], 7.0);
  });
}

TEST(MemoBuf, LaterColumnsShiftTheLines) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetColumns(2, 0.5);
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(1);
    Memo.SetPrintEnd(2);
    Memo.SetText(u"a");
    Memo.PrintLines(1, false);
    Canvas.NewColumn();
    Memo.SetText(u"b");
    Memo.PrintLines(1, false);
    const auto Left = Canvas.CallsNamed("PrintLeftInch");
    ASSERT_EQ(Left.size(), 2u);
    EXPECT_DOUBLE_EQ(Left[0].Args[0], 1.0);
    EXPECT_DOUBLE_EQ(Left[1].Args[0],
                     1.0 + Canvas.XU2I(Canvas.GetColumnStart()) - Canvas.XU2I(Canvas.GetSectionLeft()));
    EXPECT_GT(Left[1].Args[0], 1.0);
  });
}

TEST(MemoBuf, LookAheadsLeaveTheReadStateAlone) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    for (const bool Coded : {false, true}) {
      TMemoBuf Memo;
      Memo.SetBaseReport(&Canvas);
      SetWidthDots(Memo, Canvas, LineDots(Canvas, u"one two"));
      Memo.SetText(Coded ? K(u"[B1]one two three\r\nfour") : u"one two three\r\nfour");
      bool Eol = false;
      Memo.GetNextLine(Eol);
      const int Pos = Memo.GetPos();
      EXPECT_EQ(Memo.MemoLinesLeft(), 2);
      const double H = Memo.MemoHeightLeft();
      EXPECT_GT(H, 0.0);
      EXPECT_EQ(Memo.GetPos(), Pos);
      EXPECT_FALSE(Memo.GetNewParagraph());
      EXPECT_EQ(StringToUtf8(Readable(Memo.GetNextLine(Eol))), Coded ? "[R|B1][B1]three" : "three");
      EXPECT_TRUE(Eol);
      EXPECT_LT(Memo.ConstrainHeightLeft(H / 2), H);
    }
  });
}

TEST(MemoBuf, PrintHeightPrintsWhatFitsOrNothing) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    for (const bool Coded : {false, true}) {
      SCOPED_TRACE(Coded);
      Canvas.Calls.clear();
      TMemoBuf Memo;
      Memo.SetBaseReport(&Canvas);
      SetWidthDots(Memo, Canvas, Canvas.GetXDPI());
      String Text = Coded ? K(u"[Z12]") : String();
      for (int I = 0; I < 40; ++I) Text += u"word ";
      Memo.SetText(Text);
      const int Lines = Memo.MemoLinesLeft();
      ASSERT_GT(Lines, 3);
      const double Y = Canvas.GetYPos();
      const double LH = Coded ? 1.2 * 12 / 72 : Canvas.GetLineHeight();
      EXPECT_EQ(Memo.PrintHeight(LH * 0.9, false), 0.0);
      EXPECT_EQ(Memo.PrintHeight(-1, false), 0.0);
      EXPECT_EQ(Canvas.GetYPos(), Y);
      EXPECT_TRUE(Canvas.CallsNamed("PrintLeftInch").empty());
      Memo.PrintHeight(LH * 2.5, false);
      EXPECT_EQ(Canvas.CallsNamed("PrintLeftInch").size(), 2u);
      EXPECT_EQ(Memo.MemoLinesLeft(), Lines - 2);
      // The rest fits. Plain text fills the height with empty lines after
      // its end, so the cursor ends at the bottom of the height; coded text
      // stops at its end.
      const double Y2 = Canvas.GetYPos();
      Memo.PrintHeight(LH * (Lines + 5), false);
      EXPECT_EQ(static_cast<int>(Canvas.CallsNamed("PrintLeftInch").size()), Lines);
      EXPECT_NEAR(Canvas.GetYPos() - Y2, (Coded ? Lines - 2 : Lines + 5) * Canvas.GetLineHeight(), 1e-9);
      EXPECT_TRUE(Memo.Empty());
    }
  });
}

TEST(MemoBuf, PrintHeightOfPlainTextEndsAtTheBottomOfTheHeight) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(1);
    Memo.SetPrintEnd(7);
    Memo.SetText(u"one line");
    const double LH = Canvas.GetLineHeight();
    const double Y = Canvas.GetYPos();
    EXPECT_NEAR(Memo.PrintHeight(LH * 3.5, false), 3 * LH, 1e-9);
    EXPECT_EQ(Canvas.CallsNamed("PrintLeftInch").size(), 1u);
    // What is printed next lands where it would after three lines of text.
    EXPECT_NEAR(Canvas.GetYPos() - Y, 3 * LH, 1e-9);
    // A page loop that stops once the memo is empty ends.
    Memo.SetText(u"a b c");
    int Calls = 0;
    while (!Memo.Empty() && Calls < 10) {
      Memo.PrintHeight(LH * 2, false);
      ++Calls;
    }
    EXPECT_EQ(Calls, 1);
  });
}

TEST(MemoBuf, BlankLinesArePrintedWithTheirCodes) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    TMemoBuf Memo;
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(1);
    Memo.SetPrintEnd(7);
    Memo.SetText(u"a\r\n\r\nb");
    Memo.PrintLines(0, false);
    std::vector<String> Printed;
    for (const TRecordedCall& Call : Canvas.CallsNamed("PrintLeftInch")) Printed.push_back(Call.Text);
    EXPECT_EQ(Printed, (std::vector<String>{u"a", u"", u"b"}));

    // A line holding only codes applies them where it stands.
    Canvas.Calls.clear();
    Memo.SetText(K(u"a\r\n[B1]\r\nb"));
    Memo.PrintLines(0, false);
    Printed.clear();
    for (const TRecordedCall& Call : Canvas.CallsNamed("PrintLeftInch")) Printed.push_back(Call.Text);
    ASSERT_EQ(Printed.size(), 3u);
    EXPECT_EQ(StringToUtf8(Readable(Printed[1])), "[R|B1]");
  });
}

}  // namespace
