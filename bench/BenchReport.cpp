/*
 * Builds the benchmark report: TBenchReport records the workload text into a snapshot stream
 * through a TZvSNPWriter, and WriteBenchReport sets up a TZvRenderPDF that turns the snapshot into
 * a PDF. The writer calls PrintHeader and then Print for each page, and Print refills the memo
 * buffer before every page. The renderer either renders while the writer records (Live) or replays
 * the finished snapshot with PrintRender. Deflate loads zlib on its first use and serves the
 * OnCompress path.
 */
#include "BenchReport.h"

#include <zlib.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "Classes.h"
#include "KdFiler.h"
#include "KdMemo.h"
#include "KdRenderPDF.h"
#include "SharedLibrary.h"
#include "TempFileStream.h"
#include "Workload.h"

namespace kdbench {

namespace {

// Text kept ahead of the read position: more than a page holds (about 5,700
// characters), so that a page never runs out of text in the middle.
constexpr int RefillBelow = 8000;
// Refill adds whole paragraphs until the buffer reaches this size, so it can end up slightly
// larger, which is why Text reserves 1024 extra.
constexpr int RefillTo = 12000;

// Pen widths of SetPen below -10000 are ten-thousandths of an inch.
int PenWidth(double Points) { return -(10000 + static_cast<int>(std::lround(Points / 72.0 * 10000.0))); }

// Margins come from the workload geometry, so the writer's section is the text box, 0.75 to 8.0 by
// 1.0 to 10.0 inches.
class TBenchReport {
 public:
  TBenchReport(const TBenchOptions& Options, TStream& Snapshot, TKDRender* Renderer) : FOptions(Options) {
    FWriter.SetRenderer(Renderer);
    FWriter.SetStreamMode(smUser);
    FWriter.SetStream(&Snapshot);
    FWriter.SetTitle(u"Benchmark");
    // The default page range ends at page 9999.
    FWriter.SetLastPage(Options.Pages);
    FWriter.SetMarginLeft(TextLeft);
    FWriter.SetMarginRight(PageWidth - TextRight);
    FWriter.SetMarginTop(TextTop);
    FWriter.SetMarginBottom(PageHeight - TextBottom);
    FWriter.SetLineHeightMethod(lhmLinesPerInch);
    FWriter.SetLinesPerInch(LinesPerInch);
    FWriter.SetOnPrintHeader(TNotifyEvent::Of<&TBenchReport::PrintHeader>(this));
    FWriter.SetOnPrint(TNotifyEvent::Of<&TBenchReport::Print>(this));
    FMemo.SetBaseReport(&FWriter);
    FMemo.SetPrintStart(TextLeft);
    FMemo.SetPrintEnd(TextRight);
    FTotal = u" of " + IntToStr(Options.Pages);
  }

  void Execute() { FWriter.Execute(); }

 private:
  void PrintHeader(TObject*) {
    // The font is set once, in the first page's header, before any body text is printed.
    if (FWriter.GetCurrentPage() == 1) FWriter.SetFont(u"Arial", FontSize);
    // Saving and restoring the position keeps the header drawing from moving where the body text
    // starts.
    FWriter.PushPos();
    FWriter.PrintXY(TextLeft, HeaderBaseline, u"Page " + IntToStr(FWriter.GetCurrentPage()) + FTotal);
    FWriter.SetPen(clBlack, psSolid, PenWidth(RuleWidthPoints), pmCopy);
    FWriter.MoveTo(TextLeft, RuleY);
    FWriter.LineTo(TextRight, RuleY);
    FWriter.SetPen(clBlack, psSolid, PenWidth(ShapeWidthPoints), pmCopy);
    FWriter.SetBrush(clWhite, bsClear, nullptr);
    FWriter.Rectangle(RectLeft, RectTop, RectRight, RectBottom);
    FWriter.Ellipse(EllipseLeft, EllipseTop, EllipseRight, EllipseBottom);
    FWriter.PopPos();
  }

  void Print(TObject*) {
    for (;;) {
      Refill();
      // Fills the space left between the current line and the section bottom with memo text.
      FMemo.PrintHeight(FWriter.GetSectionBottom() - FWriter.GetLineTop(), false);
      // With Pages = 3 the loop prints page 1, calls NewPage, prints page 2, calls NewPage, prints
      // page 3 and stops, so no blank page follows the last one.
      if (FWriter.GetCurrentPage() >= FOptions.Pages || FMemo.Empty()) break;
      FWriter.NewPage();
    }
  }

  // Drops the printed text and appends paragraphs, each ended by CR LF.
  void Refill() {
    // No refill is needed while at least RefillBelow unread characters remain.
    if (FMemo.GetSize() - FMemo.GetPos() >= RefillBelow) return;
    // Removing the printed text and rewinding keeps the buffer from growing with the page count.
    FMemo.Delete(0, FMemo.GetPos());
    FMemo.SetPos(0);
    String Text;
    Text.reserve(RefillTo + 1024);
    // If 3,000 characters remain after the delete, paragraphs of about 700 or more characters are
    // added until the total reaches 12,000.
    while (FMemo.GetSize() + static_cast<int>(Text.size()) < RefillTo) {
      FGen.Next(FParagraph);
      Text.append(FParagraph.begin(), FParagraph.end());
      Text += u"\r\n";
    }
    FMemo.Append(Text);
  }

  TBenchOptions FOptions;
  TZvSNPWriter FWriter;
  TMemoBuf FMemo;
  TTextGen FGen;
  std::string FParagraph;
  String FTotal;
};

}  // namespace

namespace {

// zlib, loaded by the runs that compress with it, as the engine loads its own
// libraries: the other runs, the most, start without it.
struct TZlib {
  decltype(&::compressBound) compressBound = nullptr;
  decltype(&::compress2) compress2 = nullptr;
};

const TZlib& Zlib() {
  // The function-local static binds the library once, on the first call, and later calls reuse
  // that result.
  static const TBoundLibrary<TZlib> Loaded =
      BindLibrary<TZlib>("libz.so.1", "zlib", [](TSharedLibrary& Zlib, TZlib& Table) {
        Zlib.Bind("compressBound", Table.compressBound);
        Zlib.Bind("compress2", Table.compress2);
      });
  // A failed load is reported again, with the stored message, on every call.
  if (!Loaded.Table) throw std::runtime_error(Loaded.Error);
  return *Loaded.Table;
}

}  // namespace

std::string Deflate(const std::string& Data, int Level) {
  const TZlib& Z = Zlib();
  // compressBound gives the worst-case output size, and compress2 writes the real size back into
  // Size for the resize.
  uLongf Size = Z.compressBound(static_cast<uLong>(Data.size()));
  std::string Out(Size, '\0');
  if (Z.compress2(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Data.data()),
                  static_cast<uLong>(Data.size()), Level) != Z_OK)
    throw std::runtime_error("zlib compress2 failed");
  Out.resize(Size);
  return Out;
}

void WriteBenchReport(const TBenchOptions& Options, const String& FileName) {
  std::unique_ptr<TStream> Snapshot;
  if (Options.Streaming)
    Snapshot = std::make_unique<TTempFileStream>();
  else
    Snapshot = std::make_unique<TMemoryStream>();
  TZvRenderPDF Render;
  Render.SetBufferDocument(!Options.Streaming);
  if (Options.Archival) Render.SetConformance(pcPDFA1b);
  if (Options.Compress && !Options.Zlib) {
    Render.SetFlateCompression(Options.Fastest ? kdpdf::MinFlateLevel : kdpdf::DefaultFlateLevel);
    Render.SetCompressThreads(Options.CompressThreads);
  } else if (Options.Compress) {
    Render.SetUseCompression(true);
    Render.SetCompressThreads(Options.CompressThreads);
    // Level 1 is zlib's fastest level and -1 its default. The callback compresses everything from
    // In's current position to its end.
    Render.SetOnCompress(TCompressEvent([Level = Options.Fastest ? 1 : -1](TStream& In, TStream& Out, String&) {
      std::string Data(static_cast<std::size_t>(In.GetSize() - In.GetPosition()), '\0');
      In.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
      const std::string Packed = Deflate(Data, Level);
      Out.WriteBuffer(Packed.data(), static_cast<std::int64_t>(Packed.size()));
    }));
  }
  if (Options.Live) {
    Render.SetOutputFileName(FileName);
    // Here the writer hands each page to the renderer. In the other branch the whole snapshot is
    // recorded first and then replayed.
    TBenchReport(Options, *Snapshot, &Render).Execute();
  } else {
    TBenchReport(Options, *Snapshot, nullptr).Execute();
    Render.PrintRender(Snapshot.get(), FileName);
  }
}

}  // namespace kdbench
