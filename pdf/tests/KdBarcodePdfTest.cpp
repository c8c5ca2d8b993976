// Barcodes through the whole chain: drawn on the snapshot writer, rendered by
// TZvRenderPDF, rasterised by poppler at 150 and 300 dpi and read back by two
// decoders no one here wrote (ZXing and zbar); the decoded bytes must be the
// data. The drawn area must be the one BarcodeExtent announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "KdBarcode.h"
#include "KdFiler.h"
#include "KdRenderPDFTestSupport.h"

namespace {

using kdtest::RunCommand;

bool HasTool(const std::string& Name) { return RunCommand({"sh", "-c", "command -v " + Name}).ExitCode == 0; }

// Runs Draw on a report of Pages pages of 7 x 7 inches and renders it into
// File; Compress off writes the content streams as they are.
void MakePdf(const std::filesystem::path& File, int Pages, const std::function<void(TZvSNPWriter&, int)>& Draw,
             bool Compress = true, double PageInches = 7.0) {
  TMemoryStream Snapshot;
  TZvSNPWriter Report;
  Report.SetStreamMode(smUser);
  Report.SetStream(&Snapshot);
  Report.SetNoPrinterPageWidth(PageInches);
  Report.SetNoPrinterPageHeight(PageInches);
  Report.SetOnPrint([&](TObject*) {
    for (int Page = 1; Page <= Pages; ++Page) {
      if (Page > 1) Report.NewPage();
      Draw(Report, Page);
    }
  });
  Report.Execute();
  TZvRenderPDF Pdf;
  Pdf.SetUseCompression(Compress);
  Pdf.PrintRender(&Snapshot, Utf8ToString(File.string()));
}

// A greyscale page image.
struct TGrey {
  int Width = 0, Height = 0;
  std::string Pixels;
  bool Dark(int X, int Y) const { return static_cast<unsigned char>(Pixels[Y * Width + X]) < 128; }
};

TGrey ReadPgm(const std::filesystem::path& File) {
  const std::string Bytes = kdtest::ReadFileBytes(File);
  std::istringstream In(Bytes);
  std::string Magic;
  int Max = 0;
  TGrey Image;
  In >> Magic >> Image.Width >> Image.Height >> Max;
  In.get();
  Image.Pixels = Bytes.substr(static_cast<std::size_t>(In.tellg()));
  EXPECT_EQ(Magic, "P5");
  EXPECT_EQ(Image.Pixels.size(), static_cast<std::size_t>(Image.Width) * Image.Height);
  return Image;
}

// Page Page of Pdf at Dpi as a PNG (for the decoders) and a PGM (for us).
std::filesystem::path Rasterise(const std::filesystem::path& Pdf, int Page, int Dpi, const std::string& Format) {
  const std::filesystem::path Stem = Pdf.parent_path() / ("p" + std::to_string(Page) + "-" + std::to_string(Dpi));
  const std::string P = std::to_string(Page);
  const kdtest::CommandResult R = RunCommand({"pdftoppm", "-r", std::to_string(Dpi), "-f", P, "-l", P, "-singlefile",
                                              Format == "png" ? "-png" : "-gray", Pdf.string(), Stem.string()});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  return Stem.string() + (Format == "png" ? ".png" : ".pgm");
}

// ZXingReader 1.4 aborts on an assertion when it finds a linear code both in
// the image and in its downscaled copy; it is asked again without the copy.
std::string Zxing(const std::filesystem::path& Png, const std::string& Format) {
  const kdtest::CommandResult R = RunCommand({"ZXingReader", "-bytes", "-format", Format, Png.string()});
  if (R.Err.find("Assertion") == std::string::npos) return R.Out;
  return RunCommand({"ZXingReader", "-bytes", "-noscale", "-format", Format, Png.string()}).Out;
}

// zbar prints each symbol's bytes and a line end.
std::string Zbar(const std::filesystem::path& Png, const std::vector<std::string>& Settings) {
  std::vector<std::string> Argv{"zbarimg", "--raw", "-q", "--nodbus"};
  for (const std::string& S : Settings) Argv.push_back("-S" + S);
  Argv.push_back(Png.string());
  std::string Out = RunCommand(Argv).Out;
  if (!Out.empty() && Out.back() == '\n') Out.pop_back();
  return Out;
}

struct TKindCase {
  TBarcodeKind Kind;
  String Data;
  std::string Expected;  // the bytes a reader returns
  std::string ZxingFormat;
  std::vector<std::string> ZbarSettings;  // -S settings; empty: zbar does not read the kind
};

const std::vector<TKindCase>& KindCases() {
  static const std::vector<TKindCase> Cases = {
      {bkCode128, u"Kalendo-128 abc/XYZ", "Kalendo-128 abc/XYZ", "Code128", {"disable", "code128.enable"}},
      {bkGS1_128, u"(01)09501101530003(17)261231(10)AB-123", "01095011015300031726123110AB-123", "Code128", {}},
      {bkEAN13, u"5901234123457", "5901234123457", "EAN-13", {"disable", "ean13.enable"}},
      {bkEAN8, u"96385074", "96385074", "EAN-8", {"disable", "ean8.enable"}},
      {bkUPCA, u"036000291452", "036000291452", "UPC-A", {"upca.enable"} /* read by the EAN decoder */},
      {bkUPCE, u"04252614", "04252614", "UPC-E", {"disable", "upce.enable"}},
      {bkCode39, u"KALENDO-39 $/+%", "KALENDO-39 $/+%", "Code39", {"disable", "code39.enable"}},
      {bkITF14, u"15400141288763", "15400141288763", "ITF", {"disable", "i25.enable"}},
      {bkQRCode, u"https://example.org/Grüße €", "https://example.org/Grüße €", "QRCode", {"disable", "qrcode.enable"}},
      {bkDataMatrix, u"Data Matrix: Ünïcödé ✓", "Data Matrix: Ünïcödé ✓", "DataMatrix", {}},
      {bkPDF417, u"PDF417 Zeile 1 — Straße", "PDF417 Zeile 1 — Straße", "PDF417", {}},
      {bkAztec, u"Aztec ÄÖÜ 12345", "Aztec ÄÖÜ 12345", "Aztec", {}},
  };
  return Cases;
}

constexpr int Rotations[] = {0, 90, 180, 270};

// Every kind in every rotation, one per page, the symbol's area centred on
// the page: X, Y is the corner it turns about, so where it lies follows
// from the rotation and the extent.
TEST(BarcodePdf, EveryKindAndRotationDecodesAtBothResolutions) {
  const bool WithZxing = HasTool("ZXingReader"), WithZbar = HasTool("zbarimg");
  if (!WithZxing) GTEST_SKIP() << "ZXingReader (zxing-cpp-tools) is not installed";
  kdtest::TempDir Dir;
  const std::filesystem::path Pdf = Dir / "kinds.pdf";
  const auto& Cases = KindCases();
  std::vector<TSizeD> Extents(Cases.size() * 4);
  MakePdf(Pdf, static_cast<int>(Extents.size()), [&](TZvSNPWriter& Report, int Page) {
    const TKindCase& Case = Cases[(Page - 1) / 4];
    TBarcodeOptions Options;
    Options.Rotation = Rotations[(Page - 1) % 4];
    Report.SetFont(u"Arial", 10);
    const TSizeD Size = Report.BarcodeExtent(Case.Kind, Case.Data, Options);
    Extents[Page - 1] = Size;
    const double Left = (7.0 - Size.Width) / 2.0, Top = (7.0 - Size.Height) / 2.0;
    double X = Left, Y = Top;
    if (Options.Rotation == 90) Y = Top + Size.Height;
    if (Options.Rotation == 180) X = Left + Size.Width, Y = Top + Size.Height;
    if (Options.Rotation == 270) X = Left + Size.Width;
    Report.PrintBarcode(X, Y, Case.Kind, Case.Data, Options);
  });
  kdpdftest::CheckWithReaders(kdtest::ReadFileBytes(Pdf));

  for (std::size_t I = 0; I < Extents.size(); ++I) {
    const TKindCase& Case = Cases[I / 4];
    const int Page = static_cast<int>(I) + 1;
    const std::string Name = StringToUtf8(BarcodeKindName(Case.Kind)) + " at " + std::to_string(Rotations[I % 4]);
    for (const int Dpi : {150, 300}) {
      const std::filesystem::path Png = Rasterise(Pdf, Page, Dpi, "png");
      EXPECT_EQ(Zxing(Png, Case.ZxingFormat), Case.Expected) << Name << ", ZXing at " << Dpi << " dpi";
      if (WithZbar && !Case.ZbarSettings.empty())
        EXPECT_EQ(Zbar(Png, Case.ZbarSettings), Case.Expected) << Name << ", zbar at " << Dpi << " dpi";
    }
    // The dark pixels stay inside the announced area, and reach near its
    // edges across the symbol (quiet zones aside).
    const TGrey Image = ReadPgm(Rasterise(Pdf, Page, 150, "pgm"));
    const double Left = (7.0 - Extents[I].Width) / 2.0 * 150, Right = (7.0 + Extents[I].Width) / 2.0 * 150;
    const double Top = (7.0 - Extents[I].Height) / 2.0 * 150, Bottom = (7.0 + Extents[I].Height) / 2.0 * 150;
    int MinX = Image.Width, MaxX = -1, MinY = Image.Height, MaxY = -1;
    for (int Y = 0; Y < Image.Height; ++Y) {
      for (int X = 0; X < Image.Width; ++X) {
        if (Image.Dark(X, Y)) {
          MinX = std::min(MinX, X);
          MaxX = std::max(MaxX, X);
          MinY = std::min(MinY, Y);
          MaxY = std::max(MaxY, Y);
        }
      }
    }
    EXPECT_GE(MinX, Left - 1) << Name;
    EXPECT_LE(MaxX, Right + 1) << Name;
    EXPECT_GE(MinY, Top - 1) << Name;
    EXPECT_LE(MaxY, Bottom + 1) << Name;
    EXPECT_GT(MaxX - MinX, (Right - Left) * 0.6) << Name;
    EXPECT_GT(MaxY - MinY, (Bottom - Top) * 0.6) << Name;
  }
}

}  // namespace
