// sample-snapshots DIR: records Pdfwerk's five samples with the window's
// initial contents and keeps their snapshots as DIR/<sample>.snp, for the
// comparison of their pictures with their PDF.
#include <cstdio>
#include <memory>
#include <string>

#include "FileUtils.h"
#include "KdFiler.h"
#include "SampleContent.h"
#include "Samples.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: sample-snapshots DIR\n", stderr);
    return 2;
  }
  TLinesMemo memo1(std::vector<String>(kMemo1Lines.begin(), kMemo1Lines.end()));
  TLinesMemo memo2(Memo2Lines());
  const std::unique_ptr<TBitmap> picture = MakeSamplePicture();
  const TSampleSources sources{&memo1, &memo2, picture.get()};
  try {
    for (const TSampleDef& sample : kSamples) {
      String name = sample.FileName;
      name = name.substr(0, name.rfind(u'.'));
      TZvSNPWriter writer;
      SetUpSampleWriter(writer, sample.Title);
      writer.SetStreamMode(smFile);
      writer.SetFileName(Utf8ToString(argv[1]) + u"/" + name + u".snp");
      writer.SetOnPrint([&](TObject* Sender) { sample.Print(dynamic_cast<TBaseReport&>(*Sender), sources); });
      writer.Execute();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sample-snapshots: %s\n", e.what());
    return 1;
  }
  return 0;
}
