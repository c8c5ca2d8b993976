// A 10,000-page report in flat memory: the snapshot goes to a temporary file
// as it is recorded, and the PDF is written page by page while the snapshot
// is replayed (streaming mode), so neither holds more than a page or so.
//
// The program checks its own peak memory and fails when it is not flat.
#include <sys/resource.h>

#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"
#include "TempFileStream.h"

namespace {

constexpr int Pages = 10000;
// Buffered, the PDF alone would need 40 MB. A sanitizer build keeps shadow
// memory and quarantine of its own, so its figure says nothing about the
// engine and the build passes 0 (no check).
#ifndef KD_MAX_RESIDENT_KIB
#define KD_MAX_RESIDENT_KIB (32 * 1024)
#endif
constexpr long MaxResidentKiB = KD_MAX_RESIDENT_KIB;

}  // namespace

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "streaming.pdf");
  try {
    TTempFileStream Snapshot;  // removed by the system when closed
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetMarginLeft(1.0);
    Report.SetMarginTop(1.0);
    Report.SetOnPrintFooter([&Report](TObject*) {
      Report.PrintFooter(u"Page " + Report.Macro(midCurrentPage) + u" of " + Report.Macro(midTotalPages), pjCenter);
    });
    Report.SetOnPrint([&Report](TObject*) {
      Report.SetFont(u"Arial", 10);
      for (int Page = 1; Page <= Pages; ++Page) {
        if (Page > 1) Report.NewPage();
        for (int Line = 1; Line <= 40; ++Line)
          Report.Println(u"Ledger entry " + IntToStr((Page - 1) * 40 + Line) + u", posted and balanced.");
      }
    });
    Report.Execute();

    TZvRenderPDF Pdf;
    Output.Apply(Pdf);
    Pdf.SetBufferDocument(false);  // streaming: each page is written when done
    Pdf.PrintRender(&Snapshot, Output.FileName);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("peak resident memory: %ld KiB\n", Usage.ru_maxrss);
  return MaxResidentKiB == 0 || Usage.ru_maxrss <= MaxResidentKiB ? 0 : 1;
}
