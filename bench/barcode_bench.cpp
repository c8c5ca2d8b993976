// Time of barcodes in a report:
//   barcode_bench [PAGES] [RUNS] [z]
// writes PAGES pages (default 1000) of a shipping label (a heading, twelve
// lines of Arial text, a frame) with a Code 128 and a QR code on every page,
// each with data of its own, and the same pages without the two codes; the
// pair runs RUNS times (default 5), alternately, each run recording the
// snapshot in memory and rendering it into a PDF file. It prints the median
// wall time of both and the median of the per-pair ratios. z compresses the
// page streams.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

double RunOnce(int Pages, bool Codes, bool Compress, const std::string& File) {
  const auto Start = std::chrono::steady_clock::now();
  TMemoryStream Snapshot;
  TZvSNPWriter Report;
  Report.SetStreamMode(smUser);
  Report.SetStream(&Snapshot);
  Report.SetOnPrint([&](TObject*) {
    for (int Page = 1; Page <= Pages; ++Page) {
      if (Page > 1) Report.NewPage();
      Report.SetFont(u"Arial", 14);
      Report.SetBold(true);
      Report.PrintXY(0.75, 1.0, Format(u"Shipment %06d", {Page}));
      Report.SetFont(u"Arial", 10);
      Report.SetBold(false);
      for (int Line = 0; Line < 12; ++Line)
        Report.PrintXY(0.75, 1.4 + Line * 0.18,
                       Format(u"Parcel %d of shipment %06d, 2.5 kg, shelf %d", {Line + 1, Page, Page % 40}));
      Report.SetPen(clBlack, psSolid, -1, pmCopy);
      Report.SetBrush(clWhite, bsClear, nullptr);
      Report.Rectangle(0.5, 0.5, 8.0, 4.0);
      if (Codes) {
        Report.PrintBarcode(0.75, 4.3, bkCode128, Format(u"SHIP-%06d-CH", {Page}));
        Report.PrintBarcode(5.5, 4.3, bkQRCode, Format(u"https://example.org/track/%06d?ref=KALENDO", {Page}));
      }
    }
  });
  Report.Execute();
  TZvRenderPDF Pdf;
  if (Compress) Pdf.SetFlateCompression();
  Pdf.PrintRender(&Snapshot, Utf8ToString(File));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t N = Values.size();
  return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int Pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int Runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const bool Compress = argc > 3 && std::strchr(argv[3], 'z') != nullptr;
  if (Pages < 1 || Runs < 1) {
    std::fprintf(stderr, "usage: %s [PAGES] [RUNS] [z]\n", argv[0]);
    return 2;
  }
  const std::string Dir = std::filesystem::temp_directory_path().string();
  const std::string With = Dir + "/barcode_bench_with.pdf", Without = Dir + "/barcode_bench_without.pdf";
  try {
    RunOnce(2, true, Compress, With);  // loads the libraries and fonts
    std::vector<double> WithTimes, WithoutTimes, Ratios;
    for (int Run = 0; Run < Runs; ++Run) {
      // Alternate which goes first, so that neither always meets a warm or a busy machine.
      const bool CodesFirst = Run % 2 == 0;
      const double First = RunOnce(Pages, CodesFirst, Compress, CodesFirst ? With : Without);
      const double Second = RunOnce(Pages, !CodesFirst, Compress, CodesFirst ? Without : With);
      WithTimes.push_back(CodesFirst ? First : Second);
      WithoutTimes.push_back(CodesFirst ? Second : First);
      Ratios.push_back(WithTimes.back() / WithoutTimes.back());
    }
    std::printf("pages %d runs %d%s\n", Pages, Runs, Compress ? " compressed" : "");
    std::printf("with Code 128 + QR  median %.3f s  file %.1f MiB\n", Median(WithTimes),
                std::filesystem::file_size(With) / 1048576.0);
    std::printf("without             median %.3f s  file %.1f MiB\n", Median(WithoutTimes),
                std::filesystem::file_size(Without) / 1048576.0);
    std::printf("ratio (median of pairs) %.2f  range %.2f-%.2f\n", Median(Ratios),
                *std::min_element(Ratios.begin(), Ratios.end()), *std::max_element(Ratios.begin(), Ratios.end()));
    std::filesystem::remove(With);
    std::filesystem::remove(Without);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "barcode_bench: %s\n", E.what());
    return 1;
  }
  return 0;
}
