// Lays out memo text page by page, as Pdfwerk's page loop does, to show that
// wrapping and printing grow linearly with the text: the time per character
// (items_per_second counts characters) stays the same from 100 kB to 10 MB.
//
//   build/bench/memo_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <random>

#include "KdMemo.h"
#include "RecordingCanvas.h"

namespace {

// Words of mixed lengths in paragraphs of 40 to 120 words; with Coded, every
// eighth word or so switches bold, italic or the size by a code group.
String MakeText(std::size_t Characters, bool Coded) {
  static const char16_t* const Codes[] = {
      u"\x01"
      u"B1\x04",
      u"\x01"
      u"B0\x04",
      u"\x01I1\x02Z10\x04", u"\x01I0\x02Z12\x04"};
  static const char16_t* const Words[] = {u"lorem",      u"ipsum", u"dolor", u"sit", u"amet",    u"consectetur",
                                          u"adipiscing", u"elit",  u"sed",   u"do",  u"eiusmod", u"tempor"};
  std::mt19937 Random(42);
  String Text;
  Text.reserve(Characters + 16);
  int Left = 0;
  while (Text.size() < Characters) {
    if (Left == 0) {
      if (!Text.empty()) Text += u"\r\n";
      Left = 40 + static_cast<int>(Random() % 81);
    }
    if (Coded && Random() % 8 == 0) Text += Codes[Random() % std::size(Codes)];
    Text += Words[Random() % std::size(Words)];
    Text += u' ';
    --Left;
  }
  return Text;
}

void BM_PrintHeightPages(benchmark::State& State) {
  const String Text = MakeText(static_cast<std::size_t>(State.range(0)), State.range(1) != 0);
  int Pages = 0;
  for (auto _ : State) {
    kdtest::TRecordingCanvas Canvas;
    TMemoBuf Memo;
    Memo.SetText(Text);
    Canvas.SetOnPrint(TNotifyEvent([&](TObject*) {
      Memo.SetBaseReport(&Canvas);
      Memo.SetPrintStart(1.0);
      Memo.SetPrintEnd(7.5);
      Memo.SetJustify(pjBlock);
      Pages = 1;
      while (!Memo.Empty()) {
        Memo.PrintHeight(Canvas.GetSectionBottom() - Canvas.GetLineTop(), false);
        if (!Memo.Empty()) {
          Canvas.NewPage();
          Canvas.Calls.clear();
          ++Pages;
        }
      }
    }));
    Canvas.Execute();
  }
  State.counters["pages"] = Pages;
  // Characters per second: constant when the layout is linear.
  State.SetItemsProcessed(static_cast<std::int64_t>(Text.size()) * State.iterations());
}
BENCHMARK(BM_PrintHeightPages)
    ->ArgNames({"chars", "coded"})
    ->ArgsProduct({{100'000, 1'000'000, 10'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
