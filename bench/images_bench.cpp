// Memory of images in the PDF renderer:
//   images_bench [PAGES] [SIDE]
// renders PAGES pages (default 100) with one SIDE x SIDE bitmap each (default
// 1000) in buffered and in streaming mode, each mode in a child process of
// its own so that the peak resident sizes do not mix, into a sink that keeps
// no bytes. Per mode it prints the peak resident size of the whole process,
// the size before rendering (the bitmap and the libraries), and the most JPEG
// bytes image objects held at any time, next to one page's pixels.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "KdRenderPDF.h"

namespace {

// Counts what is written and forgets it; seeks move the position only.
class TSinkStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t Count) override {
    FPosition += Count;
    if (FPosition > FSize) FSize = FPosition;
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    FPosition = Origin == soBeginning ? Offset : (Origin == soCurrent ? FPosition + Offset : FSize + Offset);
    return FPosition;
  }
  std::int64_t GetSize() override { return FSize; }
  void SetSize(std::int64_t Size) override { FSize = Size; }

 private:
  std::int64_t FPosition = 0;
  std::int64_t FSize = 0;
};

long PeakKiB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

void Run(bool Buffered, int Pages, int Side) {
  TBitmap Bitmap(Side, Side);
  const long Before = PeakKiB();
  TKDReplayState State;
  TSinkStream Sink;
  TZvRenderPDF Render;
  Render.Converter = &State;
  Render.SetBufferDocument(Buffered);
  Render.SetOutputStream(&Sink);
  std::int64_t Held = 0;
  Render.BeginDocument();
  for (int Page = 0; Page < Pages; ++Page) {
    // A different picture on every page: gradients with a page-dependent tint.
    for (int Y = 0; Y < Side; ++Y) {
      std::uint8_t* Row = Bitmap.ScanLine(Y);
      for (int X = 0; X < Side; ++X) {
        Row[X * 4] = static_cast<std::uint8_t>(X * 255 / Side);
        Row[X * 4 + 1] = static_cast<std::uint8_t>(Y * 255 / Side);
        Row[X * 4 + 2] = static_cast<std::uint8_t>((X + Y + Page * 7) & 0xFF);
      }
    }
    Render.BeginPage();
    Render.PrintBitmap(0.5, 0.5, 0.5, 0.5, &Bitmap);
    Held = std::max(Held, Render.HeldImageBytes());
    Render.EndPage();
  }
  Render.EndDocument();
  Render.Converter = nullptr;
  std::printf("%-9s pages %d  peak RSS %7.1f MiB  before %6.1f MiB  images held at most %7.1f MiB  file %7.1f MiB\n",
              Buffered ? "buffered" : "streaming", Pages, PeakKiB() / 1024.0, Before / 1024.0, Held / 1048576.0,
              Sink.GetSize() / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int Pages = argc > 1 ? std::atoi(argv[1]) : 100;
  const int Side = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (Pages < 1 || Side < 1) {
    std::fprintf(stderr, "usage: %s [PAGES] [SIDE]\n", argv[0]);
    return 2;
  }
  std::printf("one page's pixels: %.1f MiB\n", Side * static_cast<double>(Side) * 4 / 1048576.0);
  std::fflush(stdout);
  int Status = 0;
  for (bool Buffered : {true, false}) {
    const pid_t Child = fork();
    if (Child == 0) {
      try {
        Run(Buffered, Pages, Side);
      } catch (const std::exception& E) {
        std::fprintf(stderr, "images_bench: %s\n", E.what());
        std::_Exit(1);
      }
      std::fflush(stdout);
      std::_Exit(0);
    }
    int ChildStatus = 0;
    if (Child < 0 || waitpid(Child, &ChildStatus, 0) != Child || !WIFEXITED(ChildStatus) ||
        WEXITSTATUS(ChildStatus) != 0)
      Status = 1;
  }
  return Status;
}
