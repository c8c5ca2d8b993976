// Text and RTF written by real programs (tests/data/memo, see make-fixtures
// there), printed through the memo buffer: every word of the source comes
// back in order from the memo's text, every character of which the
// snapshot's text records hold, and, through memo2pdf, from the PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "KdConverter.h"
#include "KdFiler.h"
#include "KdMemo.h"
#include "KdRenderPDFTestSupport.h"

using kdpdftest::CheckWithReaders;

namespace {

std::filesystem::path Fixture(const std::string& Name) { return kdtest::TestDataDir() / "memo" / Name; }

std::vector<std::string> SplitWords(const std::string& Text) {
  std::vector<std::string> Words;
  std::istringstream In(Text);
  for (std::string Word; In >> Word;) Words.push_back(Word);
  return Words;
}

// UTF-8 words of a text, split at spaces, tabs and line ends.
std::vector<std::string> SplitWords(const String& Text) {
  String Spaced = Text;
  std::replace_if(
      Spaced.begin(), Spaced.end(), [](char16_t C) { return C == u'\t' || C == 0x00A0; }, u' ');
  return SplitWords(StringToUtf8(Spaced));
}

// The words of the Markdown source without its markup: emphasis marks, the
// backslash of a hard break, table bars and rules, heading marks.
std::vector<std::string> SourceWords() {
  std::vector<std::string> Words;
  for (std::string Word : SplitWords(kdtest::ReadFileBytes(Fixture("sample.md")))) {
    std::erase_if(Word, [](char C) { return C == '*' || C == '\\' || C == '|'; });
    if (Word.empty() || Word.find_first_not_of("#-") == std::string::npos) continue;
    Words.push_back(Word);
  }
  return Words;
}

// Expected in order within Actual, other words allowed between (list
// bullets and numbers, the separators of the plain text's table).
void ExpectInOrder(const std::vector<std::string>& Expected, const std::vector<std::string>& Actual) {
  auto At = Actual.begin();
  for (const std::string& Word : Expected) {
    const auto Found = std::find(At, Actual.end(), Word);
    ASSERT_NE(Found, Actual.end()) << "\"" << Word << "\" missing after \""
                                   << (At == Actual.begin() ? std::string() : *(At - 1)) << "\"";
    At = Found + 1;
  }
}

bool IsVisible(char16_t C) { return C != u' ' && C != u'\t' && C != u'\r' && C != u'\n' && C != 0x00A0; }

struct TFixture {
  const char* Name;
  bool Rtf;
};
constexpr TFixture kFixtures[] = {{"pandoc.rtf", true}, {"libreoffice.rtf", true}, {"sample.txt", false}};

void Load(TMemoBuf& Memo, const TFixture& File) {
  const String Path = Utf8ToString(Fixture(File.Name).string());
  if (File.Rtf)
    Memo.RTFLoadFromFile(Path);
  else
    Memo.LoadFromFile(Path);
}

// Collects the characters of every text record the converter replays, but
// whitespace: a line's pieces split at format changes and tab stops.
class TTextCollector : public TKDRender {
 public:
  String Text;
  void LeftText(const String& S, double, double) override { Add(S); }
  void CenterText(const String& S, double, double) override { Add(S); }
  void RightText(const String& S, double, double) override { Add(S); }
  void PrintSpaces(const String& S, double, double, double) override { Add(S); }

 private:
  void Add(const String& S) { std::copy_if(S.begin(), S.end(), std::back_inserter(Text), IsVisible); }
};

class MemoFixture : public testing::TestWithParam<TFixture> {};

TEST_P(MemoFixture, EveryWordReachesTheMemoAndTheSnapshotInOrder) {
  TMemoBuf Memo;
  Load(Memo, GetParam());
  const String Text(Memo.GetBuffer(), Memo.GetBuffer() + Memo.GetSize());
  ExpectInOrder(SourceWords(), SplitWords(Text));
  EXPECT_EQ(Text.find(u'?'), String::npos);
  EXPECT_EQ(Text.find(u'\xFFFD'), String::npos);

  TMemoryStream Snapshot;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Snapshot);
  Writer.SetOnPrint(TNotifyEvent([&](TObject*) {
    Memo.SetBaseReport(&Writer);
    Memo.SetPrintStart(1.0);
    Memo.SetPrintEnd(3.5);  // narrow, so that lines wrap
    while (!Memo.Empty()) {
      Memo.PrintHeight(Writer.GetSectionBottom() - Writer.GetLineTop(), false);
      if (!Memo.Empty()) Writer.NewPage();
    }
  }));
  Writer.Execute();
  TTextCollector Collector;
  Snapshot.SetPosition(0);
  Collector.Render(&Snapshot);
  String Visible;
  std::copy_if(Text.begin(), Text.end(), std::back_inserter(Visible), IsVisible);
  EXPECT_EQ(Collector.Text, Visible);
}

// Every word comes back, in every script the fixtures hold, and no "?"
// stands where the source had none.
TEST_P(MemoFixture, Memo2PdfPrintsEveryWordInOrder) {
  kdtest::TempDir Dir;
  const std::string Out = (Dir / "out.pdf").string();
  const auto Run = kdtest::RunCommand({KD_MEMO2PDF, Fixture(GetParam().Name).string(), Out});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  CheckWithReaders(kdtest::ReadFileBytes(Out));
  const std::vector<std::string> Printed =
      SplitWords(kdtest::RunCommand({"pdftotext", "-raw", "-enc", "UTF-8", Out, "-"}).Out);

  const std::vector<std::string> Expected = SourceWords();
  ExpectInOrder(Expected, Printed);
  const auto Questions = [](const std::vector<std::string>& Words) {
    return std::count_if(Words.begin(), Words.end(),
                         [](const std::string& W) { return W.find('?') != std::string::npos; });
  };
  EXPECT_EQ(Questions(Printed), Questions(Expected));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MemoFixture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<TFixture>& Info) {
                           std::string Name = Info.param.Name;
                           std::replace(Name.begin(), Name.end(), '.', '_');
                           return Name;
                         });

// A word as pdftotext -bbox gives it: its box in points from the top left
// of its page.
struct TBoxWord {
  int Page;
  double XMin, YMin, XMax, YMax;
  std::string Text;
};

std::vector<TBoxWord> BoxWords(const std::string& Pdf) {
  const std::string Xml = kdtest::RunCommand({"pdftotext", "-bbox", "-enc", "UTF-8", Pdf, "-"}).Out;
  std::vector<TBoxWord> Words;
  int Page = 0;
  const std::regex Word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::istringstream In(Xml);
  for (std::string Line; std::getline(In, Line);) {
    if (Line.find("<page ") != std::string::npos) ++Page;
    std::smatch M;
    if (std::regex_search(Line, M, Word))
      Words.push_back({Page, std::stod(M[1]), std::stod(M[2]), std::stod(M[3]), std::stod(M[4]), M[5]});
  }
  return Words;
}

// RTF with tables, no-break spaces, page breaks and Hebrew and Arabic
// paragraphs, as pandoc and LibreOffice write it (tables.md, tables.fodt):
// rows print on one line with each cell at its \cellx place and with its
// own justification, no-break spaces print, page breaks start pages.
TEST(Memo2Pdf, TablesPageBreaksAndSpacesOfWordProcessors) {
  struct TCell {
    const char* Word;
    char Justify;  // 'L': XMin at Edge, 'R': XMax at Edge, 'C': centred on Edge
    double Edge;   // points from the page's left edge (margin 72 + twips / 20)
  };
  const struct {
    const char* Name;
    int Pages;
    std::vector<std::vector<TCell>> Rows;
    std::vector<std::string> Words;  // in order
  } Cases[] = {
      // pandoc: \cellx2880, 5760, 8640 and \trgaph120; its header row takes
      // the columns' justification.
      {"pandoc-tables.rtf",
       2,
       {{{"Item", 'L', 78}, {"Quantity", 'R', 354}, {"Price", 'R', 498}},
        {{"Apples", 'L', 78}, {"12", 'R', 354}, {"3.50", 'R', 498}},
        {{"Pears", 'L', 78}, {"7", 'R', 354}, {"2.25", 'R', 498}}},
       {"Tables", "and",      "breaks", "Preis:", "100",    "\u20AC", "inklusive", "Versand.",
        "Item",   "Quantity", "Price",  "Apples", "12",     "3.50",   "Pears",     "7",
        "2.25",   "After",    "the",    "table.", "Second", "page",   "starts",    "here."}},
      // LibreOffice: \cellx4320, 6480, 8640, no gap, a centred cell.
      {"libreoffice-tables.rtf",
       3,
       {{{"Item", 'L', 72}, {"Quantity", 'R', 396}, {"Price", 'R', 504}},
        {{"Apples", 'L', 72}, {"12", 'R', 396}, {"3.50", 'R', 504}},
        {{"Pears", 'L', 72}, {"7", 'C', 342}, {"2.25", 'R', 504}}},
       {"Preis:",
        "100",
        "\u20AC",
        "netto,",
        "Seite",
        "1.",
        "Ein",
        "bedingter",
        "Trennstrich,",
        "ein",
        "gesch\u00FCtzter",
        "Binde\u2011strich,",
        "ein",
        "Geviert",
        "Abstand",
        "und",
        "ein",
        "Halbgeviert",
        "Abstand",
        "Item",
        "Quantity",
        "Price",
        "Apples",
        "12",
        "3.50",
        "Pears",
        "7",
        "2.25",
        "After",
        "the",
        "table.",
        "Second",
        "page",
        "starts",
        "here.",
        "Third",
        "page."}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    kdtest::TempDir Dir;
    const std::string Out = (Dir / "out.pdf").string();
    const auto Run = kdtest::RunCommand({KD_MEMO2PDF, Fixture(Case.Name).string(), Out});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    CheckWithReaders(kdtest::ReadFileBytes(Out));
    // In the order of the content (-bbox gives the words by columns).
    ExpectInOrder(Case.Words, SplitWords(kdtest::RunCommand({"pdftotext", "-raw", "-enc", "UTF-8", Out, "-"}).Out));
    const std::vector<TBoxWord> Words = BoxWords(Out);

    const auto Find = [&](const std::string& Text) {
      const auto It = std::find_if(Words.begin(), Words.end(), [&](const TBoxWord& W) { return W.Text == Text; });
      EXPECT_NE(It, Words.end()) << Text;
      return It == Words.end() ? TBoxWord{} : *It;
    };
    for (const std::vector<TCell>& Row : Case.Rows) {
      const TBoxWord First = Find(Row[0].Word);
      for (const TCell& Cell : Row) {
        SCOPED_TRACE(Cell.Word);
        const TBoxWord W = Find(Cell.Word);
        EXPECT_NEAR(W.YMin, First.YMin, 0.5);  // one line
        const double At = Cell.Justify == 'L' ? W.XMin : Cell.Justify == 'R' ? W.XMax : (W.XMin + W.XMax) / 2;
        EXPECT_NEAR(At, Cell.Edge, 1.0);
      }
    }
    // "Preis:\~100\~\u20AC": the no-break spaces print as spaces.
    const TBoxWord Preis = Find("Preis:"), Hundred = Find("100"), Euro = Find("\u20AC");
    EXPECT_NEAR(Hundred.YMin, Preis.YMin, 0.5);
    EXPECT_GT(Hundred.XMin - Preis.XMax, 2.0);
    EXPECT_GT(Euro.XMin - Hundred.XMax, 2.0);
    // The page breaks: a page for each, none after the last text.
    EXPECT_EQ(Find("Item").Page, 1);
    EXPECT_EQ(Find("Second").Page, 2);
    EXPECT_EQ(Words.back().Page, Case.Pages);
    EXPECT_NEAR(Find(Case.Pages == 3 ? "Third" : "Second").YMin, Find("Second").YMin, 0.5);  // no empty line first
  }
}

TEST(Memo2Pdf, OptionsErrorsAndNoPartialFile) {
  kdtest::TempDir Dir;
  const std::string Out = (Dir / "out.pdf").string();
  const std::string Text = Fixture("sample.txt").string();

  const auto Columns = kdtest::RunCommand(
      {KD_MEMO2PDF, "--font", "Times New Roman", "--size", "7.5", "--columns", "3", "--compress", Text, Out});
  ASSERT_EQ(Columns.ExitCode, 0) << Columns.Err;
  const std::string Pdf = kdtest::ReadFileBytes(Out);
  EXPECT_NE(Pdf.find("/FlateDecode"), std::string::npos);
  EXPECT_NE(Pdf.find("Times-Roman"), std::string::npos);
  CheckWithReaders(Pdf);

  EXPECT_EQ(kdtest::RunCommand({KD_MEMO2PDF, "--help"}).ExitCode, 0);
  EXPECT_NE(kdtest::RunCommand({KD_MEMO2PDF, "--version"}).Out.find("memo2pdf "), std::string::npos);
  for (const std::vector<std::string>& Args : {std::vector<std::string>{KD_MEMO2PDF, Text},
                                               {KD_MEMO2PDF, "--size", "0", Text, Out},
                                               {KD_MEMO2PDF, "--size", "nan", Text, Out},
                                               {KD_MEMO2PDF, "--columns", "21", Text, Out},
                                               {KD_MEMO2PDF, "--bogus", Text, Out}})
    EXPECT_EQ(kdtest::RunCommand(Args).ExitCode, 2) << Args[1];

  // A failed run names its cause, leaves an earlier output as it was and no
  // part file behind.
  const auto Missing = kdtest::RunCommand({KD_MEMO2PDF, (Dir / "none.txt").string(), Out});
  EXPECT_EQ(Missing.ExitCode, 1);
  EXPECT_NE(Missing.Err.find("none.txt"), std::string::npos);
  const auto NoFolder = kdtest::RunCommand({KD_MEMO2PDF, Text, (Dir / "no" / "out.pdf").string()});
  EXPECT_EQ(NoFolder.ExitCode, 1);
  // The document is complete but cannot take the name of a folder.
  std::filesystem::create_directory(Dir / "folder.pdf");
  const auto Late = kdtest::RunCommand({KD_MEMO2PDF, Text, (Dir / "folder.pdf").string()});
  EXPECT_EQ(Late.ExitCode, 1);
  EXPECT_NE(Late.Err.find("folder.pdf"), std::string::npos);
  EXPECT_EQ(kdtest::ReadFileBytes(Out), Pdf);
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    EXPECT_EQ(Entry.path().filename().string().find(".part"), std::string::npos) << Entry.path();
}

// A program that makes a report and writes a PDF maps the libraries it may
// need only when it needs them: FreeType for a character beyond what the
// build recorded of the standard faces, fontconfig for a face beyond the
// standard ones, HarfBuzz's subsetter for a composite font, libcups where a
// CUPS server could have printers, libdeflate for compressed streams, libjpeg
// for pictures. The loader's own trace says which libraries it mapped.
TEST(Memo2Pdf, MapsTheLibrariesItMayNeedOnlyWhenNeeded) {
  for (const char* socket : {"/run/cups/cups.sock", "/run/avahi-daemon/socket"})
    if (std::filesystem::exists(socket)) GTEST_SKIP() << socket << " exists: CUPS may have printers here";
  kdtest::TempDir Dir;
  kdtest::WriteFileBytes(Dir / "plain.txt", "Plain text in Arial, nothing beyond Windows-1252: 25 \xE2\x82\xAC.\n");
  kdtest::WriteFileBytes(Dir / "cyrillic.txt",
                         "Arial has its own Cyrillic: \xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C.\n");
  const std::string Out = (Dir / "out.pdf").string();
  auto Mapped = [&](const std::string& Source, const std::string& Server, const char* Flag) {
    std::vector<std::string> Argv = {"env",
                                     "-u",
                                     "KD_PRINTING",
                                     "-u",
                                     "CUPS_SERVER",
                                     "HOME=" + Dir.Path().string(),
                                     "CUPS_SERVERROOT=" + Dir.Path().string(),
                                     "IPP_PORT=1",
                                     "LD_DEBUG=files"};
    if (!Server.empty()) Argv.push_back("CUPS_SERVER=" + Server);
    Argv.push_back(KD_MEMO2PDF);
    if (Flag != nullptr) Argv.push_back(Flag);
    Argv.insert(Argv.end(), {Source, Out});
    const auto Run = kdtest::RunCommand(Argv);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("file=libc.so.6"), std::string::npos) << "no loader trace";
    return
        [Err = Run.Err](const char* Library) { return Err.find(std::string("file=") + Library) != std::string::npos; };
  };
  const auto Plain = Mapped((Dir / "plain.txt").string(), "", nullptr);
  for (const char* Library : {"libfreetype.so.6", "libfontconfig.so.1", "libharfbuzz-subset.so.0", "libcups.so.2",
                              "libdeflate.so.0", "libjpeg.so.62"})
    EXPECT_FALSE(Plain(Library)) << Library;

  // Cyrillic is beyond the record but in the face itself: FreeType reads its
  // character map, and no other face is looked for.
  const auto Cyrillic = Mapped((Dir / "cyrillic.txt").string(), "", nullptr);
  EXPECT_TRUE(Cyrillic("libfreetype.so.6"));
  EXPECT_FALSE(Cyrillic("libfontconfig.so.1"));

  // Greek, Cyrillic and CJK take other faces and composite fonts; a server
  // named in the environment is asked; the streams are compressed.
  const auto Scripts = Mapped(Fixture("sample.txt").string(), (Dir / "no-scheduler.sock").string(), "--compress");
  for (const char* Library :
       {"libfreetype.so.6", "libfontconfig.so.1", "libharfbuzz-subset.so.0", "libcups.so.2", "libdeflate.so.0"})
    EXPECT_TRUE(Scripts(Library)) << Library;
}
}  // namespace
