#pragma once
// The benchmark workload: the page geometry and the deterministic text of the
// report that the peer programs in shared/bench/peers write with other PDF
// libraries. The generator is a copy of their workload.h (same word list,
// LCG, seed and paragraph rules), so that every program sets the same text;
// keep the two in step.
//
// Units: inches from the page's top-left corner, as the report canvas takes
// them (the peers' points divided by 72).
#include <cstddef>
#include <cstdint>
#include <string>

namespace kdbench {

constexpr double PageWidth = 8.5;
constexpr double PageHeight = 11.0;
constexpr double TextLeft = 0.75;
constexpr double TextRight = 8.0;
constexpr double TextTop = 1.0;
constexpr double TextBottom = 10.0;
constexpr double FontSize = 10.0;  // points, Arial (Helvetica)
constexpr int LinesPerInch = 6;    // a 12 pt line pitch
constexpr int LinesPerPage = 54;
constexpr double HeaderBaseline = 0.6;  // "Page n of N", at TextLeft
constexpr double RuleY = 0.75;          // from TextLeft to TextRight
constexpr double RuleWidthPoints = 0.5;
constexpr double RectLeft = 0.75, RectTop = 10.25, RectRight = 4.0, RectBottom = 10.75;
constexpr double EllipseLeft = 4.5, EllipseTop = 10.25, EllipseRight = 7.5, EllipseBottom = 10.75;
constexpr double ShapeWidthPoints = 1.0;

// An endless sequence of paragraphs: every chapter starts with a heading
// paragraph "Chapter k", followed by body paragraphs of sentences of 6 to 15
// words; a paragraph ends at the first sentence end at or after 700
// characters, a chapter after the paragraph that reaches 10,000.
class TTextGen {
 public:
  // Fills Out with the next paragraph (no line end); true for a heading.
  bool Next(std::string& Out) {
    Out.clear();
    if (FChapterChars == 0 || FChapterChars >= ChapterChars) {
      ++FChapter;
      FChapterChars = 1;
      Out = "Chapter " + std::to_string(FChapter);
      return true;
    }
    while (Out.size() < ParaChars) {
      const unsigned Words = 6 + Random() % 10;
      for (unsigned W = 0; W < Words; ++W) {
        if (!Out.empty()) Out += ' ';
        const char* Word = WordList[Random() % WordCount];
        const std::size_t Start = Out.size();
        Out += Word;
        if (W == 0) Out[Start] = static_cast<char>(Out[Start] - 'a' + 'A');
        if (W + 1 < Words && W > 1 && Random() % 8 == 0) Out += ',';
      }
      Out += '.';
    }
    FChapterChars += Out.size();
    return false;
  }

 private:
  static constexpr std::size_t ParaChars = 700;
  static constexpr std::size_t ChapterChars = 10000;
  static constexpr const char* WordList[] = {
      "lorem",      "ipsum",        "dolor",
      "sit",        "amet",         "consectetur",
      "adipiscing", "elit",         "sed",
      "do",         "eiusmod",      "tempor",
      "incididunt", "ut",           "labore",
      "et",         "dolore",       "magna",
      "aliqua",     "enim",         "ad",
      "minim",      "veniam",       "quis",
      "nostrud",    "exercitation", "ullamco",
      "laboris",    "nisi",         "aliquip",
      "ex",         "ea",           "commodo",
      "consequat",  "duis",         "aute",
      "irure",      "in",           "reprehenderit",
      "voluptate",  "velit",        "esse",
      "cillum",     "eu",           "fugiat",
      "nulla",      "pariatur",     "excepteur",
      "sint",       "occaecat",     "cupidatat",
      "non",        "proident",     "sunt",
      "culpa",      "qui",          "officia",
      "deserunt",   "mollit",       "anim",
      "id",         "est",          "laborum",
      "integer",
  };
  static constexpr unsigned WordCount = sizeof(WordList) / sizeof(WordList[0]);

  // glibc's LCG constants, upper bits.
  unsigned Random() {
    FState = FState * 1103515245u + 12345u;
    return (FState >> 16) & 0x7fff;
  }

  std::uint32_t FState = 20240601u;
  unsigned FChapter = 0;
  std::size_t FChapterChars = 0;
};

}  // namespace kdbench
