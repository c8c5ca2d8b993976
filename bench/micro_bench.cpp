// Micro-benchmarks of the steps every line of a report passes through:
// measuring text, wrapping a memo line, the snapshot record of a text piece
// written and read back, the PDF number formatter, and one page's content
// stream. The text is the benchmark workload's (Workload.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "KdFiler.h"
#include "KdFont.h"
#include "KdMemo.h"
#include "KdRenderPDF.h"
#include "KdSNPFormat.h"
#include "SysUtils.h"
#include "Workload.h"

namespace {

// Body paragraphs of the workload, each ended by CR LF, until Chars are there.
String WorkloadText(std::size_t Chars) {
  kdbench::TTextGen Gen;
  std::string Paragraph;
  String Text;
  while (Text.size() < Chars) {
    Gen.Next(Paragraph);
    Text.append(Paragraph.begin(), Paragraph.end());
    Text += u"\r\n";
  }
  return Text;
}

// A line as the memo buffer sets it: about 7.25 inches of Arial 10 pt.
String WorkloadLine() {
  const String Text = WorkloadText(2000);
  return Text.substr(Text.find(u"\r\n") + 2, 118);
}

// A stream that keeps only its position and size: page content without the
// memory of a growing document.
class TNullStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t Count) override {
    FPosition += Count;
    FSize = std::max(FSize, FPosition);
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    FPosition = Origin == soBeginning ? Offset : Origin == soCurrent ? FPosition + Offset : FSize + Offset;
    return FPosition;
  }
  std::int64_t GetSize() override { return FSize; }

 private:
  std::int64_t FPosition = 0;
  std::int64_t FSize = 0;
};

// Runs Body as the print handler of a snapshot writer recording into memory:
// measuring needs a running report.
template <typename F>
void InReport(F Body) {
  TMemoryStream Stream;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
  Writer.SetOnPrint(TNotifyEvent([&](TObject*) {
    Writer.SetFont(u"Arial", kdbench::FontSize);
    Body(Writer);
  }));
  Writer.Execute();
}

void BM_FontManagerTextWidth(benchmark::State& State) {
  TFont Font;
  Font.SetName(u"Arial");
  Font.SetPixelsPerInch(600);
  Font.SetSize(10);
  const String Line = WorkloadLine();
  benchmark::DoNotOptimize(FontManager().TextWidth(Font, Line));
  for (auto _ : State) benchmark::DoNotOptimize(FontManager().TextWidth(Font, Line));
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(Line.size()));
}
BENCHMARK(BM_FontManagerTextWidth);

void BM_CanvasTextWidth(benchmark::State& State) {
  const String Line = WorkloadLine();
  InReport([&](TZvSNPWriter& Writer) {
    for (auto _ : State) benchmark::DoNotOptimize(Writer.TextWidth(Line));
  });
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(Line.size()));
}
BENCHMARK(BM_CanvasTextWidth);

void BM_MemoGetLine(benchmark::State& State) {
  TMemoBuf Memo;
  Memo.SetText(WorkloadText(200000));
  Memo.SetPrintStart(kdbench::TextLeft);
  Memo.SetPrintEnd(kdbench::TextRight);
  InReport([&](TZvSNPWriter& Writer) {
    Memo.SetBaseReport(&Writer);
    bool Eol = false;
    for (auto _ : State) {
      if (Memo.Empty()) Memo.Reset();
      benchmark::DoNotOptimize(Memo.GetNextLine(Eol));
    }
  });
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_MemoGetLine);

void BM_WriterPrintLine(benchmark::State& State) {
  const String Line = WorkloadLine();
  InReport([&](TZvSNPWriter& Writer) {
    for (auto _ : State) {
      Writer.PrintXY(kdbench::TextLeft, 5.0, Line);
      benchmark::ClobberMemory();
    }
  });
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_WriterPrintLine);

// The record of one text piece: code, baseline, text, X.
void WriteTextRecord(TSNPByteWriter& Rec, const String& Line) {
  Rec.WriteByte(rcLeftText);
  Rec.WriteFloat32(2.5);
  Rec.WriteText(Line);
  Rec.WriteFloat32(0.75);
}

void BM_SNPWriteTextRecord(benchmark::State& State) {
  const String Line = WorkloadLine();
  TSNPByteWriter Rec;
  for (auto _ : State) {
    Rec.Clear();
    WriteTextRecord(Rec, Line);
    benchmark::DoNotOptimize(Rec.Data().data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Rec.Size()));
}
BENCHMARK(BM_SNPWriteTextRecord);

void BM_SNPReadTextRecords(benchmark::State& State) {
  constexpr int Records = 1000;
  const String Line = WorkloadLine();
  TSNPByteWriter Rec;
  for (int I = 0; I < Records; ++I) WriteTextRecord(Rec, Line);
  TMemoryStream Stream;
  Stream.WriteBuffer(Rec.Data().data(), static_cast<std::int64_t>(Rec.Size()));
  for (auto _ : State) {
    TSNPReader Reader(Stream);
    Reader.SetPosition(0);
    for (int I = 0; I < Records; ++I) {
      benchmark::DoNotOptimize(Reader.ReadByte());
      benchmark::DoNotOptimize(Reader.ReadFloat32());
      benchmark::DoNotOptimize(Reader.ReadText());
      benchmark::DoNotOptimize(Reader.ReadFloat32());
    }
  }
  State.SetItemsProcessed(State.iterations() * Records);
}
BENCHMARK(BM_SNPReadTextRecords);

void BM_AppendFixed(benchmark::State& State) {
  // Coordinates in points as a page has them, negatives and a zero included.
  const std::vector<double> Values = {54.0, 710.16, 698.16, 86.16, -36.0, 0.0, 539.52, 491.3817, 0.48, 612.0};
  std::string Out;
  for (auto _ : State) {
    Out.clear();
    for (double V : Values) AppendFixed(Out, V, 4);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(Values.size()));
}
BENCHMARK(BM_AppendFixed);

// One workload page through the renderer's operations, as the converter
// calls them: header, shapes and 54 lines of text.
void BM_PDFPageContent(benchmark::State& State) {
  const String Text = WorkloadText(8000);
  std::vector<String> Lines;
  for (std::size_t I = 0; Lines.size() < kdbench::LinesPerPage; I += 118) Lines.push_back(Text.substr(I, 118));
  TZvRenderPDF Render;
  TKDReplayState Replay;
  TNullStream Output;
  Render.SetClock([] { return TPDFDateTime{}; });
  Render.SetBufferDocument(false);
  Render.Converter = &Replay;
  Render.SetOutputStream(&Output);
  Replay.Font->SetName(u"Arial");
  Replay.FontData.Name = u"Arial";
  Replay.FontData.Size = kdbench::FontSize;
  Replay.FontData.Height = kdbench::FontSize / 72.0;
  Replay.Brush->SetStyle(bsClear);
  Render.BeginDocument();
  Render.FontChanged(Replay.Font.get());
  for (auto _ : State) {
    Render.BeginPage();
    Render.LeftText(u"Page 1 of 1", kdbench::TextLeft, kdbench::HeaderBaseline);
    Render.MoveTo(kdbench::TextLeft, kdbench::RuleY);
    Render.LineTo(kdbench::TextRight, kdbench::RuleY);
    Render.Rectangle(kdbench::RectLeft, kdbench::RectTop, kdbench::RectRight, kdbench::RectBottom);
    Render.Ellipse(kdbench::EllipseLeft, kdbench::EllipseTop, kdbench::EllipseRight, kdbench::EllipseBottom);
    double Y = kdbench::TextTop + 0.14;
    for (const String& Line : Lines) {
      Render.LeftText(Line, kdbench::TextLeft, Y);
      Y += 1.0 / kdbench::LinesPerInch;
    }
    Render.EndPage();
  }
  Render.EndDocument();
  Render.Converter = nullptr;
  State.SetItemsProcessed(State.iterations());
  State.SetBytesProcessed(Output.GetSize());
}
BENCHMARK(BM_PDFPageContent);

}  // namespace

BENCHMARK_MAIN();
