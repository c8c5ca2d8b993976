// Time of barcodes in a report:
//   barcode_bench [PAGES] [RUNS] [FLAGS]
// writes report_bench's workload of PAGES pages (default 1000) with a Code 128
// and a QR code in every page's header, each with data of its own, and the
// same report without them, RUNS times each (default 5), alternately and
// starting with either in turn. It prints the median wall time of both and the
// median and range of the ratios of the pairs. FLAGS as report_bench's (z, s,
// l, ...).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchReport.h"

namespace {

double Seconds(const kdbench::TBenchOptions& Options, const std::string& File) {
  const auto Start = std::chrono::steady_clock::now();
  kdbench::WriteBenchReport(Options, Utf8ToString(File));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t N = Values.size();
  return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  kdbench::TBenchOptions Options;
  Options.Pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int Runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* Flags = argc > 3 ? argv[3] : "";
  if (Options.Pages < 1 || Runs < 1) {
    std::fprintf(stderr, "usage: %s [PAGES] [RUNS] [FLAGS]\n", argv[0]);
    return 2;
  }
  Options.Compress = std::strchr(Flags, 'z') != nullptr;
  Options.Streaming = std::strchr(Flags, 's') != nullptr;
  Options.Live = std::strchr(Flags, 'l') != nullptr;
  const std::string Dir = std::filesystem::temp_directory_path().string();
  const std::string With = Dir + "/barcode_bench_with.pdf", Without = Dir + "/barcode_bench_without.pdf";
  try {
    kdbench::TBenchOptions Codes = Options, Plain = Options;
    Codes.Barcodes = true;
    Codes.Pages = Plain.Pages = 2;
    Seconds(Codes, With);  // loads the libraries and fonts once, before any timing
    Codes.Pages = Plain.Pages = Options.Pages;
    std::vector<double> WithTimes, WithoutTimes, Ratios;
    for (int Run = 0; Run < Runs; ++Run) {
      // Either goes first in turn, so that neither always meets the warmer or the busier machine.
      if (Run % 2 == 0) {
        WithTimes.push_back(Seconds(Codes, With));
        WithoutTimes.push_back(Seconds(Plain, Without));
      } else {
        WithoutTimes.push_back(Seconds(Plain, Without));
        WithTimes.push_back(Seconds(Codes, With));
      }
      Ratios.push_back(WithTimes.back() / WithoutTimes.back());
    }
    std::printf("pages %d runs %d flags \"%s\"\n", Options.Pages, Runs, Flags);
    std::printf("with Code 128 + QR  median %.3f s  file %.1f MiB\n", Median(WithTimes),
                std::filesystem::file_size(With) / 1048576.0);
    std::printf("without             median %.3f s  file %.1f MiB\n", Median(WithoutTimes),
                std::filesystem::file_size(Without) / 1048576.0);
    std::printf("ratio with/without  median %.2f  range %.2f-%.2f\n", Median(Ratios),
                *std::min_element(Ratios.begin(), Ratios.end()), *std::max_element(Ratios.begin(), Ratios.end()));
    std::filesystem::remove(With);
    std::filesystem::remove(Without);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "barcode_bench: %s\n", E.what());
    return 1;
  }
  return 0;
}
