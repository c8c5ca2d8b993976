// Barcodes through the whole chain: drawn on the snapshot writer, rendered by
// TZvRenderPDF, rasterised by poppler at 150 and 300 dpi and read back by two
// decoders no one here wrote (ZXing and zbar); the decoded bytes must be the
// data. The drawn area must be the one BarcodeExtent announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Runs Draw on a report of Pages pages (inches) and renders it into File;
// Compress off writes the content streams as they are.
void MakePdf(const std::filesystem::path& File, int Pages, const std::function<void(TZvSNPWriter&, int)>& Draw,
             bool Compress = true, double PageWidth = 7.0, double PageHeight = 7.0) {
  TMemoryStream Snapshot;
  TZvSNPWriter Report;
  Report.SetStreamMode(smUser);
  Report.SetStream(&Snapshot);
  Report.SetNoPrinterPageWidth(PageWidth);
  Report.SetNoPrinterPageHeight(PageHeight);
  Report.SetOnPrint([&](TObject*) {
    for (int Page = 1; Page <= Pages; ++Page) {
      if (Page > 1) Report.NewPage();
      Draw(Report, Page);
    }
  });
  Report.Execute();
  TZvRenderPDF Pdf;
  if (Compress) Pdf.SetFlateCompression();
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
      if (WithZbar && !Case.ZbarSettings.empty()) {
        EXPECT_EQ(Zbar(Png, Case.ZbarSettings), Case.Expected) << Name << ", zbar at " << Dpi << " dpi";
      }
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

constexpr double A4Width = 210.0 / 25.4, A4Height = 297.0 / 25.4;

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
  return Result;
}

// A word of pdftotext -bbox, points from the page's top-left corner.
struct Word {
  std::string Text;
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

std::vector<Word> BboxWords(const std::filesystem::path& Pdf) {
  const kdtest::CommandResult R = RunCommand({"pdftotext", "-bbox", Pdf.string(), "-"});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  std::vector<Word> Words;
  for (std::size_t At = R.Out.find("<word "); At != std::string::npos; At = R.Out.find("<word ", At + 1)) {
    Word W;
    const auto Attribute = [&](const std::string& Name) {
      const std::size_t P = R.Out.find(Name + "=\"", At);
      return std::strtod(R.Out.c_str() + P + Name.size() + 2, nullptr);
    };
    W.XMin = Attribute("xMin");
    W.YMin = Attribute("yMin");
    W.XMax = Attribute("xMax");
    W.YMax = Attribute("yMax");
    const std::size_t Open = R.Out.find('>', At) + 1;
    W.Text = R.Out.substr(Open, R.Out.find("</word>", Open) - Open);
    Words.push_back(W);
  }
  return Words;
}

// The word Text (a text with a space matches consecutive words) whose box
// begins nearest to X, Y (points).
const Word* FindWord(const std::vector<Word>& Words, const std::string& Text, double X = 0, double Y = 0) {
  const Word* Best = nullptr;
  double BestDistance = 1e9;
  for (std::size_t I = 0; I < Words.size(); ++I) {
    std::string Joined = Words[I].Text;
    for (std::size_t J = I + 1; Joined.size() < Text.size() && J < Words.size(); ++J) Joined += " " + Words[J].Text;
    const double Distance = std::hypot(Words[I].XMin - X, Words[I].YMin - Y);
    if (Joined == Text && Distance < BestDistance) {
      Best = &Words[I];
      BestDistance = Distance;
    }
  }
  return Best;
}

TSwissQRBill SampleBill() {
  TSwissQRBill Bill;
  Bill.Account = u"CH44 3199 9123 0008 8901 2";
  Bill.Creditor = {u"Robert Schneider AG", u"Rue du Lac", u"1268", u"2501", u"Biel", u"CH"};
  Bill.Amount = 1949.75;
  Bill.Debtor = {u"Pia-Maria Rutschmann-Schnyder", u"Grosse Marktgasse", u"28", u"9400", u"Rorschach", u"CH"};
  Bill.Reference = u"21 00000 00003 13947 14300 09017";
  Bill.Message = u"Auftrag vom 15.06.2020";
  Bill.BillInformation = u"//S1/10/10201409/11/200701/20/140.000-53/30/102673831/31/200615/32/7.7/40/0:30";
  return Bill;
}

// The QR-bill at the bottom of an A4 page: the code decodes to the payload
// line by line, and the headings and the code sit where the guidelines put
// them (millimetres from the slip's top-left corner, 105 mm above the page's
// bottom).
TEST(BarcodePdf, SwissQRBillDecodesAndSitsWhereTheGuidelinesSay) {
  if (!HasTool("ZXingReader")) GTEST_SKIP() << "ZXingReader (zxing-cpp-tools) is not installed";
  kdtest::TempDir Dir;
  const std::filesystem::path Pdf = Dir / "bill.pdf";
  const TSwissQRBill Bill = SampleBill();
  MakePdf(
      Pdf, 1,
      [&](TZvSNPWriter& Report, int) {
        Report.SetFont(u"Times New Roman", 12);
        Report.PrintXY(1.0, 1.0, u"Invoice 4711");
        Report.PrintSwissQRBill(Bill);
        EXPECT_EQ(Report.GetFontName(), u"Times New Roman");  // the canvas's font is kept
      },
      true, A4Width, A4Height);
  kdpdftest::CheckWithReaders(kdtest::ReadFileBytes(Pdf));

  const std::filesystem::path Png = Rasterise(Pdf, 1, 300, "png");
  EXPECT_EQ(Lines(Zxing(Png, "QRCode")), Lines(StringToUtf8(SwissQRBillPayload(Bill))));

  // The code proper: 46 mm square, 67 mm from the left and 17 mm from the
  // slip's top; the Swiss cross is part of it, the headings are not.
  const TGrey Image = ReadPgm(Rasterise(Pdf, 1, 300, "pgm"));
  const double Px = 300.0 / 25.4, SlipTop = 297.0 - 105.0;
  int MinX = Image.Width, MaxX = -1, MinY = Image.Height, MaxY = -1;
  for (int Y = static_cast<int>((SlipTop + 13.0) * Px); Y < (SlipTop + 67.0) * Px; ++Y) {
    for (int X = static_cast<int>(63.0 * Px); X < 117.0 * Px; ++X) {
      if (!Image.Dark(X, Y)) continue;
      MinX = std::min(MinX, X);
      MaxX = std::max(MaxX, X + 1);
      MinY = std::min(MinY, Y);
      MaxY = std::max(MaxY, Y + 1);
    }
  }
  EXPECT_NEAR(MinX / Px, 67.0, 0.3);
  EXPECT_NEAR(MaxX / Px, 67.0 + 46.0, 0.3);
  EXPECT_NEAR(MinY / Px - SlipTop, 17.0, 0.3);
  EXPECT_NEAR(MaxY / Px - SlipTop, 17.0 + 46.0, 0.3);

  // Headings: the left edge and the top of their line, in millimetres from
  // the slip's corner. pdftotext's box begins below the font's ascent line,
  // by 0.2 em.
  const std::vector<Word> Words = BboxWords(Pdf);
  const double Pt = 72.0 / 25.4;
  struct {
    const char* Text;
    double Left, Top;
  } const Headings[] = {
      {"Receipt", 5.0, 5.0},   {"Payment", 67.0, 5.0},  {"Account", 5.0, 12.0},
      {"Account", 118.0, 5.0}, {"Currency", 5.0, 68.0}, {"Currency", 67.0, 68.0},
  };
  for (const auto& H : Headings) {
    const Word* Found = FindWord(Words, H.Text, H.Left * Pt, (SlipTop + H.Top) * Pt);
    ASSERT_NE(Found, nullptr) << H.Text;
    EXPECT_NEAR(Found->XMin / Pt, H.Left, 0.3) << H.Text;
    EXPECT_NEAR(Found->YMin / Pt - SlipTop, H.Top, 1.0) << H.Text;
  }
  const Word* Acceptance = FindWord(Words, "point");
  ASSERT_NE(Acceptance, nullptr);
  EXPECT_NEAR(Acceptance->XMax / Pt, 57.0, 0.3);
  EXPECT_NEAR(Acceptance->YMin / Pt - SlipTop, 82.0, 1.0);
  EXPECT_NE(FindWord(Words, "1 949.75"), nullptr);
}

// A version-40 QR code (177 x 177 modules, level L, 2,900 letters): one
// filled rectangle per run of dark modules (runs in consecutive rows that
// match are one rectangle), nothing else per module. Measured: 7,212
// rectangles, 280 KB of content written uncompressed at the renderer's
// "x y w h re f" of 38 bytes each, 33 KB with Flate.
TEST(BarcodePdf, Version40QrCodeIsOneRectanglePerRun) {
  kdtest::TempDir Dir;
  String Data;
  unsigned X = 12345;
  for (int I = 0; I < 2900; ++I) {
    X = X * 1103515245u + 12345u;
    Data += static_cast<char16_t>(u'a' + (X >> 16) % 26);
  }
  TBarcodeOptions Options;
  Options.ErrorCorrection = 0;
  const auto Draw = [&](TZvSNPWriter& Report, int) { Report.PrintBarcode(0.5, 0.5, bkQRCode, Data, Options); };
  const auto Blank = [](TZvSNPWriter&, int) {};
  MakePdf(Dir / "plain.pdf", 1, Draw, false);
  MakePdf(Dir / "blank.pdf", 1, Blank, false);
  MakePdf(Dir / "flate.pdf", 1, Draw, true);
  MakePdf(Dir / "flate-blank.pdf", 1, Blank, true);
  const std::string Plain = kdtest::ReadFileBytes(Dir / "plain.pdf");
  std::size_t Rectangles = 0;
  for (std::size_t At = Plain.find(" re f"); At != std::string::npos; At = Plain.find(" re f", At + 1)) ++Rectangles;
  EXPECT_GT(Rectangles, 6000u);
  EXPECT_LE(Rectangles, 7212u);
  const auto Size = [&](const char* Name) { return std::filesystem::file_size(Dir / Name); };
  EXPECT_LE(Size("plain.pdf") - Size("blank.pdf"), Rectangles * 40);
  EXPECT_LE(Size("flate.pdf") - Size("flate-blank.pdf"), 36u * 1024);
  if (HasTool("ZXingReader")) {
    EXPECT_EQ(Zxing(Rasterise(Dir / "flate.pdf", 1, 300, "png"), "QRCode"), StringToUtf8(Data));
  }
}

// The EPC payment code decodes to its payload, UTF-8 bytes without an ECI.
TEST(BarcodePdf, EpcQrCodeDecodesToItsPayload) {
  if (!HasTool("ZXingReader")) GTEST_SKIP() << "ZXingReader (zxing-cpp-tools) is not installed";
  kdtest::TempDir Dir;
  TEpcPayment Payment;
  Payment.BIC = u"BPOTBEB1";
  Payment.Name = u"Rotes Kreuz Müller & Söhne";
  Payment.IBAN = u"BE68 5390 0754 7034";
  Payment.Amount = 12.5;
  Payment.Text = u"Spende Straße 2026";
  MakePdf(Dir / "epc.pdf", 1, [&](TZvSNPWriter& Report, int) { Report.PrintEpcQRCode(1.0, 1.0, Payment); });
  const std::string Decoded = Zxing(Rasterise(Dir / "epc.pdf", 1, 150, "png"), "QRCode");
  EXPECT_EQ(Lines(Decoded), Lines(StringToUtf8(EpcPayload(Payment))));
  EXPECT_EQ(Lines(Decoded)[7], "EUR12.50");
}

}  // namespace
