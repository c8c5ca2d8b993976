// The benchmark workload written through the engine (BenchReport.h), with the
// command line of the peer programs:
//   report_bench N OUT.pdf [FLAGS]
// FLAGS (any order; "-" for none):
//   z  page streams compressed by the renderer's built-in compressor
//      (libdeflate, FlateDecode)
//   Z  page streams compressed through OnCompress with zlib instead
//   f  with z or Z: the fastest level (1) instead of the default (9)
//   p  with z or Z: pages compressed in the background while the next ones are
//      drawn, on one worker thread for every core this process may run on but
//      one (at least one)
//   l  live: each page rendered on a second thread while the next ones are
//      recorded (the writer's Renderer)
//   s  streaming: the renderer writes pages as they complete and the snapshot
//      goes to a temporary file
//   t  two reports on two threads at once: OUT.pdf and OUT-2.pdf
//   2  the same two reports one after the other, for comparison with t
//   a  archival: PDF/A-1b (every font embedded as a subset, metadata, output
//      intent, the file identifier from the content)
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "BenchReport.h"
#include "SysUtils.h"

namespace {

// The cores this process may run on (taskset, a container's CPU set), which
// std::thread::hardware_concurrency does not consider.
int AvailableCores() {
  cpu_set_t Set;
  if (sched_getaffinity(0, sizeof Set, &Set) == 0) return std::max(1, CPU_COUNT(&Set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

String SecondName(const std::string& Name) {
  const std::size_t Dot = Name.rfind('.');
  const std::size_t Slash = Name.rfind('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return Utf8ToString(Name + "-2");
  return Utf8ToString(Name.substr(0, Dot) + "-2" + Name.substr(Dot));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PAGES OUT.pdf [FLAGS]\n", argv[0]);
    return 2;
  }
  kdbench::TBenchOptions Options;
  Options.Pages = std::atoi(argv[1]);
  if (Options.Pages < 1) {
    std::fprintf(stderr, "PAGES must be >= 1\n");
    return 2;
  }
  const char* Flags = argc > 3 ? argv[3] : "";
  Options.Zlib = std::strchr(Flags, 'Z') != nullptr;
  Options.Compress = Options.Zlib || std::strchr(Flags, 'z') != nullptr;
  Options.Fastest = std::strchr(Flags, 'f') != nullptr;
  Options.Streaming = std::strchr(Flags, 's') != nullptr;
  Options.Live = std::strchr(Flags, 'l') != nullptr;
  Options.Archival = std::strchr(Flags, 'a') != nullptr;
  if (std::strchr(Flags, 'p') != nullptr) Options.CompressThreads = std::max(1, AvailableCores() - 1);
  const String Out = Utf8ToString(argv[2]);
  try {
    if (std::strchr(Flags, 't') != nullptr) {
      std::exception_ptr Failure;
      std::thread Second([&] {
        try {
          kdbench::WriteBenchReport(Options, SecondName(argv[2]));
        } catch (...) {
          Failure = std::current_exception();
        }
      });
      kdbench::WriteBenchReport(Options, Out);
      Second.join();
      if (Failure) std::rethrow_exception(Failure);
    } else {
      kdbench::WriteBenchReport(Options, Out);
      if (std::strchr(Flags, '2') != nullptr) kdbench::WriteBenchReport(Options, SecondName(argv[2]));
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "report_bench: %s\n", E.what());
    return 1;
  }
  return 0;
}
