// pdfwerk-samples [--pdfa=LEVEL] DIR: writes Pdfwerk's five sample documents
// into DIR with the window's initial contents, for machines without a
// display; with --pdfa as archival PDF/A files of that level. Exit status
// 0 when all five were written, 1 when one failed (named on stderr), 2 for a
// wrong command line.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "FileUtils.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"
#include "KdVersion.h"
#include "SampleContent.h"
#include "Samples.h"

// --help and --version are honoured only as the sole argument.
int main(int argc, char* argv[]) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(
        "usage: pdfwerk-samples [--pdfa=LEVEL] DIR\n"
        "       pdfwerk-samples --help | --version\n"
        "\n"
        "Writes Pdfwerk's five sample documents into DIR with the window's initial\n"
        "contents, a failed or interrupted (SIGINT, SIGTERM) one leaving no file.\n"
        "With --pdfa=1b, 2b or 3b they are archival PDF/A files of that level.\n"
        "\n"
        "Exit status:\n"
        "  0  all five were written\n"
        "  1  one failed (named on standard error)\n"
        "  2  wrong command line\n",
        stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("pdfwerk-samples (Kalendo) " KALENDO_VERSION);
    return 0;
  }
  TPDFConformance level = pcNone;
  int first = 1;
  // With three arguments the first must be a known level. An unknown one, such as --pdfa=4b, sets
  // first to 3, so argc != first + 1 gives the usage error and exit status 2.
  if (argc == 3) {
    const std::string_view option = argv[1];
    level = option == "--pdfa=1b"   ? pcPDFA1b
            : option == "--pdfa=2b" ? pcPDFA2b
            : option == "--pdfa=3b" ? pcPDFA3b
                                    : pcNone;
    first = level == pcNone ? argc : 2;
  }
  // A directory name that starts with '-' is refused, so a mistyped option is not taken for DIR.
  if (argc != first + 1 || argv[first][0] == '-') {
    std::fprintf(stderr, "usage: %s [--pdfa=LEVEL] DIR (--help for more)\n", argc > 0 ? argv[0] : "pdfwerk-samples");
    return 2;
  }
  RemovePartFilesOnSignal();
  // The slash lets each sample's file name be appended directly.
  const String dir = Utf8ToString(argv[first]) + u"/";
  // The same contents the window starts with, so the tool writes the same documents.
  TLinesMemo memo1(std::vector<String>(kMemo1Lines.begin(), kMemo1Lines.end()));
  TLinesMemo memo2(Memo2Lines());
  const std::unique_ptr<TBitmap> picture = MakeSamplePicture();
  const TSampleSources sources{&memo1, &memo2, picture.get()};

  // One renderer, with its conformance set once, serves all five samples.
  TZvRenderPDF renderer;
  SetUpSampleRenderer(renderer);
  renderer.SetConformance(level);
  int status = 0;
  // Each sample gets a fresh writer, and a failed one does not stop the rest; status stays 1 once
  // any sample has failed.
  for (const TSampleDef& sample : kSamples) {
    const String fileName = dir + sample.FileName;
    try {
      TZvSNPWriter writer;
      SetUpSampleWriter(writer, sample.Title);
      // The lambda captures the loop's sample by reference, which is valid because the handler
      // runs only inside WriteSample.
      writer.SetOnPrint([&](TObject* Sender) { sample.Print(dynamic_cast<TBaseReport&>(*Sender), sources); });
      WriteSample(writer, renderer, fileName);
    } catch (const Exception& e) {
      std::fprintf(stderr, "%s: %s\n", StringToUtf8(fileName).c_str(), StringToUtf8(e.Message()).c_str());
      status = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", StringToUtf8(fileName).c_str(), e.what());
      status = 1;
    }
  }
  return status;
}
