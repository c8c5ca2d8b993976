// Compression: the page contents written through a Flate (zlib) encoder.
//
// The renderer compresses nothing by itself here: SetUseCompression(true)
// makes it hand every page's operators to the OnCompress hook, which fills
// OutStream with the encoded bytes; CompressMethod arrives as the filter
// name the PDF will carry ("FlateDecode"), right for zlib's output.
#include <zlib.h>

#include <cstdio>
#include <string>

#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

void Deflate(TStream& In, TStream& Out, String&) {
  std::string Data(static_cast<std::size_t>(In.GetSize()), '\0');
  In.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  uLongf Size = compressBound(static_cast<uLong>(Data.size()));
  std::string Packed(Size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Data.data()),
                static_cast<uLong>(Data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw Exception(u"zlib could not compress a page");
  Out.WriteBuffer(Packed.data(), static_cast<std::int64_t>(Size));
}

}  // namespace

int main(int argc, char** argv) {
  const String FileName = Utf8ToString(argc > 1 ? argv[1] : "compression.pdf");
  try {
    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetMarginLeft(1.0);
    Report.SetMarginTop(1.0);
    Report.SetOnPrint([&Report](TObject*) {
      Report.SetFont(u"Courier New", 9);
      for (int Row = 1; Row <= 60; ++Row)
        Report.Println(u"Row " + IntToStr(Row) + u": the same words again and again compress well.");
    });
    Report.Execute();

    TZvRenderPDF Pdf;
    Pdf.SetUseCompression(true);
    Pdf.SetOnCompress(TCompressEvent(Deflate));
    Pdf.PrintRender(&Snapshot, FileName);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
