// A memo buffer flowing across pages of the snapshot writer, with the page
// loop of the sample program: every word reaches the stream once, in order,
// and no line is set below the section bottom.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "KdFiler.h"
#include "KdFilerDump.h"
#include "KdMemo.h"

namespace {

using kdtest::TSnpPage;
using kdtest::TSnpRecord;

// The text of a record without its code groups.
String PlainText(const String& Text) {
  String Result;
  bool Inside = false;
  for (char16_t C : Text) {
    if (C == u'\x01') Inside = true;
    if (!Inside) Result += C;
    if (C == u'\x04') Inside = false;
  }
  return Result;
}

class MemoFlow : public testing::TestWithParam<bool> {};

TEST_P(MemoFlow, PageLoopPrintsEveryWordOnceAndInsideTheSection) {
  // Numbered words of mixed lengths in paragraphs, about 1 MB; coded text
  // changes size and weight now and then.
  const bool Coded = GetParam();
  const std::u16string_view Codes[] = {u"\x01Z16\x04",
                                       u"\x01Z9\x02"
                                       u"B1\x04",
                                       u"\x01R\x04"};
  std::mt19937 Random(3);
  std::vector<String> Words;
  String Text;
  for (int I = 0; Text.size() < (Coded ? 300'000u : 1'000'000u); ++I) {
    String Word = u"w";
    Word += IntToStr(I);
    Word.append(Random() % 9, u'x');
    if (Random() % 500 == 0) Word += String(300, u'y');  // wider than the line
    Words.push_back(Word);
    if (Coded && Random() % 10 == 0) Text += Codes[Random() % std::size(Codes)];
    Text += Word;
    Text += Random() % 60 == 0 ? u"\r\n" : (Random() % 30 == 0 ? u"\n\n" : u" ");
  }

  TMemoryStream Stream;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
  TMemoBuf Memo;
  Memo.SetText(Text);
  double SectionBottom = 0.0;
  double Descent = 0.0;
  int Pages = 1;
  Writer.SetOnPrint(TNotifyEvent([&](TObject*) {
    Writer.SetMarginTop(1.0);
    Writer.SetMarginBottom(1.0);
    SectionBottom = Writer.GetSectionBottom();
    Descent = Writer.GetDescentHeight();
    Memo.SetBaseReport(&Writer);
    Memo.SetPrintStart(1.0);
    Memo.SetPrintEnd(7.5);
    Memo.SetJustify(pjBlock);
    while (!Memo.Empty()) {
      Memo.PrintHeight(Writer.GetSectionBottom() - Writer.GetLineTop(), false);
      if (!Memo.Empty()) {
        Writer.NewPage();
        ++Pages;
      }
    }
  }));
  Writer.Execute();

  const kdtest::TSnpReport Report = kdtest::ParseSnp(Stream);
  ASSERT_EQ(static_cast<int>(Report.Pages.size()), Pages);
  EXPECT_GT(Pages, Coded ? 50 : 200);
  std::vector<String> Printed;
  for (const TSnpPage& Page : Report.Pages) {
    int Lines = 0;
    for (const TSnpRecord& Record : Page.Records) {
      if (Record.Code != rcLeftText && Record.Code != rcPrintSpaces) continue;
      ++Lines;
      // The baseline of a coded line lies at least its own descent above.
      EXPECT_LE(Record.Nums[0] + (Coded ? 0.0 : Descent), SectionBottom + 1e-4) << "page " << Page.PageNo;
      String Word;
      for (char16_t C : PlainText(Record.Texts.at(0)) + u" ") {
        if (C != u' ') {
          Word += C;
        } else if (!Word.empty()) {
          Printed.push_back(Word);
          Word.clear();
        }
      }
    }
    EXPECT_GT(Lines, 0) << "page " << Page.PageNo;
  }
  // A word broken over lines is joined back: its pieces follow each other.
  std::vector<String> Joined;
  for (const String& Piece : Printed) {
    if (!Joined.empty() && Joined.size() <= Words.size() && Joined.back() != Words[Joined.size() - 1])
      Joined.back() += Piece;
    else
      Joined.push_back(Piece);
  }
  ASSERT_EQ(Joined.size(), Words.size());
  for (std::size_t I = 0; I < Words.size(); ++I) ASSERT_EQ(Joined[I], Words[I]) << "word " << I;
}

INSTANTIATE_TEST_SUITE_P(PlainAndCoded, MemoFlow, testing::Bool());

// The cursor advance past a memo line is measured only when something reads
// the cursor before the next line places it anew. Whatever reads it gets the
// position that printing the line by itself gives: the tab walk inside a
// line, and the caller after a last line left without a line end.
TEST(MemoCursor, ReadersSeeTheAdvanceOfTheLineBefore) {
  TMemoryStream Stream;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
  double AfterMemo = 0.0;
  double AfterLine = 0.0;
  Writer.SetOnPrint(TNotifyEvent([&](TObject*) {
    Writer.SetFont(u"Arial", 10);
    TMemoBuf Memo;
    Memo.SetBaseReport(&Writer);
    Memo.SetPrintStart(1.0);
    Memo.SetPrintEnd(6.0);
    Memo.SetNoNewLine(true);
    Memo.SetText(u"Wide words\tafter a tab\r\nthe last line");
    Memo.PrintLines(2, false);
    // A font change afterwards does not change how wide that line was.
    Writer.SetFont(u"Arial", 30);
    AfterMemo = Writer.GetXPos();
    Writer.SetFont(u"Arial", 10);
    Writer.NewLine();
    Writer.PrintJustify(u"Wide words\tafter a tab", 1.0, pjLeft, 0.0, 5.0);
    Writer.NewLine();
    Writer.PrintLeft(u"the last line", 1.0);
    Writer.SetFont(u"Arial", 30);
    AfterLine = Writer.GetXPos();
  }));
  Writer.Execute();
  EXPECT_GT(AfterLine, 1.5);
  EXPECT_EQ(AfterMemo, AfterLine);
  const kdtest::TSnpReport Report = kdtest::ParseSnp(Stream);
  ASSERT_EQ(Report.Pages.size(), 1u);
  std::vector<double> PieceX;
  for (const TSnpRecord& Record : Report.Pages[0].Records)
    if (Record.Code == rcLeftText && Record.Texts.at(0) == u"after a tab") PieceX.push_back(Record.Nums.back());
  ASSERT_EQ(PieceX.size(), 2u);
  EXPECT_EQ(PieceX[0], PieceX[1]);
}

}  // namespace
