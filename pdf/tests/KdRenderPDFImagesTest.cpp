// Images of the PDF renderer: placement and pixel size of each drawing
// operation, image objects and their names in both writing modes, links,
// transparency, the compression hook, and failures that must leave nothing
// behind. The files are checked with qpdf, pdfimages and pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Jpeg.h"
#include "KdFiler.h"
#include "KdRenderPDFTestSupport.h"

using namespace kdpdftest;

namespace {

std::size_t CountOf(const std::string& Text, const std::string& What) {
  std::size_t N = 0;
  // The search advances past each match, so overlapping occurrences count once.
  for (std::size_t Pos = Text.find(What); Pos != std::string::npos; Pos = Text.find(What, Pos + What.size())) ++N;
  return N;
}

// Left half red, right half blue.
std::unique_ptr<TBitmap> RedBlue(int W, int H) {
  // Column X is red while X < W / 2. A 1-pixel-wide bitmap has W / 2 = 0, so it comes out all
  // blue.
  auto B = std::make_unique<TBitmap>(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->SetPixel(X, Y, X < W / 2 ? clRed : clBlue);
  return B;
}

// The stream bytes of the image object named Name.
std::string ImageData(const std::string& Pdf, const std::string& Name) {
  const std::size_t At = Pdf.find("/Name /" + Name + "\r\n");
  // An empty result lets callers fail on a mismatch instead of reading past the text.
  if (At == std::string::npos) return {};
  // Adding 12 skips the 12 bytes of ">>\r\nstream\r\n" after the image dictionary.
  const std::size_t Start = Pdf.find(">>\r\nstream\r\n", At) + 12;
  return Pdf.substr(Start, Pdf.find("endstream\r\n", Start) - Start);
}

TJpegPicture DecodeImage(const std::string& Pdf, const std::string& Name) {
  const std::string Data = ImageData(Pdf, Name);
  return DecodeJpeg(reinterpret_cast<const std::uint8_t*>(Data.data()), Data.size());
}

// Colour of a decoded pixel as 0x00BBGGRR.
TColor PixelOf(const TJpegPicture& P, int X, int Y) {
  // Four bytes per pixel, with Px[2] taken as red, so decoded pixels are stored blue first.
  const std::uint8_t* Px = &P.Pixels[(static_cast<std::size_t>(Y) * P.Width + X) * 4];
  return static_cast<TColor>(Px[2] | Px[1] << 8 | Px[0] << 16);
}

std::string Hex(TColor Color) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%06X", static_cast<unsigned>(Color));
  return Text;
}

// Within JPEG tolerance of Expected, channel by channel.
::testing::AssertionResult Near(TColor Actual, TColor Expected, int Tolerance = 24) {
  // The shifts 0, 8 and 16 pick red, green and blue from 0x00BBGGRR. A tolerance of 0 demands an
  // exact colour.
  for (int Shift : {0, 8, 16}) {
    const int A = (Actual >> Shift) & 0xFF, E = (Expected >> Shift) & 0xFF;
    if (A - E > Tolerance || E - A > Tolerance)
      return ::testing::AssertionFailure() << "colour " << Hex(Actual) << " is not near " << Hex(Expected);
  }
  return ::testing::AssertionSuccess();
}

// A graphic the platform cannot draw.
class TBrokenGraphic : public TGraphic {
 public:
  // The size is non-zero and GetEmpty is false, so the renderer must try to draw it and gets an
  // EInvalidGraphic from Draw.
  int GetWidth() const override { return 10; }
  int GetHeight() const override { return 10; }
  bool GetEmpty() const override { return false; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) const override {}
  void Draw(TCanvas&, const TRect&) const override { throw EInvalidGraphic(u"cannot draw"); }
};

TEST(PdfImages, EachOperationPlacesItsImageAtItsPixelSize) {
  const auto Bitmap = RedBlue(144, 72);
  // JPEG shares colour between neighbouring pixels: a tiny picture has one colour.
  const auto BluePixel = RedBlue(1, 1);
  TMetafile Metafile;
  Metafile.SetWidth(144);
  Metafile.SetHeight(72);
  struct TCase {
    const char* Name;
    std::function<void(TZvRenderPDF&)> Draw;
    const char* Cm;
    int Width, Height;
    TColor Left, Right;  // colours in the middle of the left and right edge
  };
  // Worked placement with a 792-point page height: PrintBitmap at (1, 1) inch draws 144 x 72
  // points with its bottom at 792 - 72 - 72 = 648. PrintBitmapRect(1, 2, 4, 3) spans 216 points
  // wide, with its bottom at 792 - 3 * 72 = 576.
  const std::vector<TCase> Cases = {
      {"PrintBitmap at scale 1: 2 x 1 inches", [&](TZvRenderPDF& R) { R.PrintBitmap(1, 1, 1, 1, Bitmap.get()); },
       "144.0000 0 0 72.0000 72.0000 648.0000 cm", 144, 72, clRed, clBlue},
      {"PrintBitmap scaled", [&](TZvRenderPDF& R) { R.PrintBitmap(1, 1, 0.5, 2, Bitmap.get()); },
       "72.0000 0 0 144.0000 72.0000 576.0000 cm", 144, 72, clRed, clBlue},
      {"PrintBitmapRect", [&](TZvRenderPDF& R) { R.PrintBitmapRect(1, 2, 4, 3, Bitmap.get()); },
       "216.0000 0 0 72.0000 72.0000 576.0000 cm", 144, 72, clRed, clBlue},
      {"Draw", [&](TZvRenderPDF& R) { R.Draw(1, 1, Bitmap.get()); }, "144.0000 0 0 72.0000 72.0000 648.0000 cm", 144,
       72, clRed, clBlue},
      {"StretchDraw at 300 dpi",
       [&](TZvRenderPDF& R) {
         // TRect is in points. The 2 x 1 inch area at 300 dpi gives the 600 x 300 pixel image
         // below.
         R.StretchDraw(TRect{72, 72, 216, 144}, Bitmap.get());
       },
       "144.0000 0 0 72.0000 72.0000 648.0000 cm", 600, 300, clRed, clBlue},
      // 15 and 9 points at 12 dpi are 2.5 and 1.5 pixels: halves go to the even neighbour.
      {"StretchDraw rounds halves to even",
       [&](TZvRenderPDF& R) {
         // SetMetafileDPI sets the pixel density StretchDraw uses to size its image. The 9-point
         // rectangle puts the image bottom at 792 - 9 = 783.
         R.SetMetafileDPI(12);
         R.StretchDraw(TRect{0, 0, 15, 9}, BluePixel.get());
       },
       "15.0000 0 0 9.0000 0.0000 783.0000 cm", 2, 2, clBlue, clBlue},
      {"PrintImageRect through OnDecodeImage",
       [&](TZvRenderPDF& R) {
         // The hook gets the raw stream and its type name and must fill Out with the decoded
         // pixels.
         R.SetOnDecodeImage([](TObject*, TStream& Data, const String& Type, TBitmap* Out) {
           EXPECT_EQ(Type, u"JPG");
           TJPEGImage Jpeg;
           Jpeg.LoadFromStream(Data);
           Jpeg.ToBitmap(*Out);
         });
         // Rows are 144 * 4 bytes, encoded at quality 90.
         const std::vector<std::uint8_t> Jpeg = EncodeJpeg(Bitmap->ScanLine(0), 144, 72, 144 * 4, jpfBGRA32, 90);
         TMemoryStream Data;
         Data.WriteBuffer(Jpeg.data(), static_cast<std::int64_t>(Jpeg.size()));
         // The stream is rewound so the renderer reads the JPEG from its first byte.
         Data.SetPosition(0);
         R.PrintImageRect(1, 2, 4, 3, Data, u"JPG");
       },
       "216.0000 0 0 72.0000 72.0000 576.0000 cm", 144, 72, clRed, clBlue},
      // Our metafiles hold their records but draw nothing: a white picture.
      {"Draw of a metafile", [&](TZvRenderPDF& R) { R.Draw(0, 0, &Metafile); },
       "144.0000 0 0 72.0000 0.0000 720.0000 cm", 144, 72, clWhite, clWhite},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPdfHarness H;
    const std::string Pdf = H.Run(1, [&](int) { Case.Draw(H.Render); });
    // Each draw is wrapped in q/Q so its cm matrix does not leak, and the first image is named G1.
    EXPECT_NE(Pdf.find(std::string("q\r\n") + Case.Cm + "\r\n/G1 Do\r\nQ\r\n"), std::string::npos);
    // Width and Height are the pixel size, independent of the drawn size in cm.
    EXPECT_NE(Pdf.find("/Width " + std::to_string(Case.Width) + " /Height " + std::to_string(Case.Height) +
                       " \r\n/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB /Length "),
              std::string::npos);
    const TJpegPicture P = DecodeImage(Pdf, "G1");
    EXPECT_EQ(P.Width, Case.Width);
    EXPECT_EQ(P.Height, Case.Height);
    EXPECT_TRUE(Near(PixelOf(P, 0, P.Height / 2), Case.Left));
    EXPECT_TRUE(Near(PixelOf(P, P.Width - 1, P.Height / 2), Case.Right));
    CheckWithReaders(Pdf);
  }
}

TEST(PdfImages, EmptyGraphicsAndRectanglesDrawNothing) {
  TBitmap Empty;
  TMetafile NoSize;
  const auto Bitmap = RedBlue(4, 4);
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) {
    H.Render.PrintBitmap(1, 1, 1, 1, &Empty);
    H.Render.PrintBitmapRect(1, 1, 2, 2, &Empty);
    H.Render.Draw(1, 1, &NoSize);
    // A zero-width rectangle, from 72 to 72, must draw nothing.
    H.Render.StretchDraw(TRect{72, 72, 72, 144}, Bitmap.get());
    H.Render.SetMetafileDPI(12);
    // 3 points at 12 dpi are 0.5 pixels, which rounds to the even neighbour 0.
    H.Render.StretchDraw(TRect{0, 0, 3, 3}, Bitmap.get());  // half a pixel rounds to 0
    H.Render.StretchDraw(TRect{0, 0, 72, 72}, &Empty);
  });
  EXPECT_EQ(Pdf.find("/Subtype /Image"), std::string::npos);
  EXPECT_EQ(Pdf.find(" Do\r\n"), std::string::npos);
  CheckWithReaders(Pdf);
}

TEST(PdfImages, SameBitmapOnTwoPagesGivesTwoObjectsInBothModes) {
  const auto Bitmap = RedBlue(144, 72);
  for (bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered ? "buffered" : "streaming");
    TPdfHarness H;
    H.Render.SetBufferDocument(Buffered);
    const std::string Pdf = H.Run(2, [&](int) { H.Render.PrintBitmap(1, 1, 1, 1, Bitmap.get()); });
    EXPECT_EQ(CountOf(Pdf, "/Subtype /Image"), 2u);
    EXPECT_NE(Pdf.find("/Name /G1\r\n"), std::string::npos);
    EXPECT_NE(Pdf.find("/Name /G2\r\n"), std::string::npos);
    EXPECT_NE(Pdf.find("/G2 Do"), std::string::npos);
    // Buffered: both pages list both images; streaming: each page its own.
    EXPECT_EQ(CountOf(Pdf, "/XObject <<\r\n/G1 "), Buffered ? 2u : 1u);
    EXPECT_EQ(CountOf(Pdf, "/XObject <<\r\n/G2 "), Buffered ? 0u : 1u);
    // G2 is referenced by both pages' resources when buffered, and only by page 2 when streaming.
    const std::regex G2(R"(/G2 \d+ 0 R\r\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(Pdf.begin(), Pdf.end(), G2), std::sregex_iterator()),
              Buffered ? 2 : 1);
    CheckWithReaders(Pdf);

    kdtest::TempDir Dir;
    kdtest::WriteFileBytes(Dir / "i.pdf", Pdf);
    const auto List = kdtest::RunCommand({"pdfimages", "-list", (Dir / "i.pdf").string()});
    ASSERT_EQ(List.ExitCode, 0) << List.Err;
    EXPECT_EQ(List.Err, "");
    // page num type width height color comp bpc enc
    const std::regex Row(R"(\n\s+(\d)\s+\d+\s+image\s+144\s+72\s+rgb\s+3\s+8\s+jpeg)");
    std::vector<std::string> Pages;
    for (auto It = std::sregex_iterator(List.Out.begin(), List.Out.end(), Row); It != std::sregex_iterator(); ++It)
      Pages.push_back((*It)[1]);
    EXPECT_EQ(Pages, (std::vector<std::string>{"1", "2"})) << List.Out;
  }
}

TEST(PdfImages, ReadersShowTheBitmapWhereItBelongs) {
  const auto Bitmap = RedBlue(144, 72);
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) { H.Render.PrintBitmap(1, 1, 1, 1, Bitmap.get()); });
  kdtest::TempDir Dir;
  kdtest::WriteFileBytes(Dir / "i.pdf", Pdf);
  const auto Raster =
      kdtest::RunCommand({"pdftoppm", "-r", "72", "-singlefile", (Dir / "i.pdf").string(), (Dir / "page").string()});
  ASSERT_EQ(Raster.ExitCode, 0) << Raster.Err;
  const std::string Ppm = kdtest::ReadFileBytes(Dir / "page.ppm");
  ASSERT_EQ(Ppm.rfind("P6\n612 792\n255\n", 0), 0u);
  // The header "P6\n612 792\n255\n" is 3 + 8 + 4 = 15 bytes.
  const std::size_t Header = 15;
  const auto At = [&](int X, int Y) {
    // 72 dpi gives one pixel per point and 3 bytes per pixel. Red is packed low to match TColor.
    const std::size_t I = Header + (static_cast<std::size_t>(Y) * 612 + X) * 3;
    return static_cast<TColor>(static_cast<std::uint8_t>(Ppm[I]) | static_cast<std::uint8_t>(Ppm[I + 1]) << 8 |
                               static_cast<std::uint8_t>(Ppm[I + 2]) << 16);
  };
  // The image covers (72, 72) - (216, 144) of the page, 1 pixel per point.
  EXPECT_TRUE(Near(At(100, 108), clRed));
  EXPECT_TRUE(Near(At(190, 108), clBlue));
  EXPECT_TRUE(Near(At(74, 74), clRed));
  EXPECT_TRUE(Near(At(214, 142), clBlue));
  // Outside the image, the page must be exactly white, with no tolerance.
  EXPECT_TRUE(Near(At(60, 108), clWhite, 0));
  EXPECT_TRUE(Near(At(230, 108), clWhite, 0));
  EXPECT_TRUE(Near(At(100, 160), clWhite, 0));
}

TEST(PdfImages, OnlyImagesBecomeLinks) {
  const auto Bitmap = RedBlue(144, 72);
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) {
    H.State.Hyperlink = u"http://example.com/image";
    // The rectangle is drawn with the hyperlink set but must not get an annotation.
    H.Render.Rectangle(1, 4, 3, 5);
    H.Render.PrintBitmap(1, 1, 1, 1, Bitmap.get());
    // The link is cleared so nothing drawn later is linked.
    H.State.Hyperlink.clear();
  });
  EXPECT_EQ(CountOf(Pdf, "/Subtype /Link"), 1u);
  EXPECT_NE(Pdf.find("/URI (http://example.com/image)"), std::string::npos);
  // The image at (1, 1) inch, 2 x 1 inches in size, gives x 72 to 216 and y from 720 down to 648.
  EXPECT_NE(Pdf.find("/Rect [72.0000 720.0000 216.0000 648.0000]"), std::string::npos);
  CheckWithReaders(Pdf);
}

TEST(PdfImages, ImagesAreEncodedAtImageQuality) {
  const auto Bitmap = RedBlue(64, 32);
  for (int Quality : {10, 90, 100}) {
    SCOPED_TRACE(Quality);
    TPdfHarness H;
    H.Render.SetImageQuality(Quality);
    const std::string Pdf = H.Run(1, [&](int) { H.Render.PrintBitmap(0, 0, 1, 1, Bitmap.get()); });
    const std::vector<std::uint8_t> Expected = EncodeJpeg(Bitmap->ScanLine(0), 64, 32, 64 * 4, jpfBGRA32, Quality);
    const std::string Data = ImageData(Pdf, "G1");
    // Byte equality requires the renderer to encode exactly as EncodeJpeg does at the same
    // quality.
    EXPECT_EQ(Data, std::string(Expected.begin(), Expected.end()));
    EXPECT_NE(Pdf.find("/Length " + std::to_string(Data.size()) + " /Filter [/DCTDecode ]\r\n>>\r\nstream\r\n"),
              std::string::npos);
  }
}

// JPEG holds no transparency: transparent parts show white, as the page does.
TEST(PdfImages, TransparentPixelsBecomeWhite) {
  struct TCase {
    const char* Name;
    bool RendererTransparent;  // the snapshot's transparent-bitmaps setting
    bool BitmapTransparent;
    bool Alpha;  // a 32-bit bitmap whose right half has alpha 0
    TColor Left, Right;
  };
  const std::vector<TCase> Cases = {
      {"opaque", false, false, false, clRed, clBlue},
      {"transparent setting: the bottom-left colour", true, false, false, clWhite, clBlue},
      {"transparent bitmap", false, true, false, clWhite, clBlue},
      {"alpha blended over white", false, false, true, clRed, clWhite},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Bitmap = RedBlue(32, 16);
    Bitmap->SetTransparent(Case.BitmapTransparent);
    if (Case.Alpha) {
      Bitmap->SetPixelFormat(pf32bit);
      for (int Y = 0; Y < 16; ++Y)
        for (int X = 16; X < 32; ++X) Bitmap->ScanLine(Y)[X * 4 + 3] = 0;
    }
    TPdfHarness H;
    // The renderer field is set directly, standing in for the snapshot's setting.
    H.Render.FTransparentBitmaps = Case.RendererTransparent;
    const std::string Pdf = H.Run(1, [&](int) { H.Render.PrintBitmap(0, 0, 1, 1, Bitmap.get()); });
    const TJpegPicture P = DecodeImage(Pdf, "G1");
    ASSERT_EQ(P.Width, 32);
    // (4, 8) lies in the red left half and (28, 8) in the blue right half.
    EXPECT_TRUE(Near(PixelOf(P, 4, 8), Case.Left));
    EXPECT_TRUE(Near(PixelOf(P, 28, 8), Case.Right));
    // The caller's bitmap is left as it was.
    EXPECT_EQ(Bitmap->GetPixel(4, 8), clRed);
  }
}

TEST(PdfImages, CompressionHookFiltersImageData) {
  const auto Bitmap = RedBlue(16, 8);
  TPdfHarness H;
  H.Render.SetUseCompression(true);
  std::vector<String> Methods;
  H.Render.SetOnCompress([&](TStream& In, TStream& Out, String& Method) {
    Methods.push_back(Method);
    AsciiHexEncode(In, Out);
    // The hook receives "FlateDecode" for plain streams and "[/FlateDecode /DCTDecode ]" for the
    // JPEG. The method it writes back becomes the stream's /Filter.
    Method = Method == u"FlateDecode" ? u"ASCIIHexDecode" : u"[/ASCIIHexDecode /DCTDecode ]";
  });
  const std::string Pdf = H.Run(1, [&](int) { H.Render.PrintBitmap(0, 0, 1, 1, Bitmap.get()); });
  EXPECT_NE(std::find(Methods.begin(), Methods.end(), u"[/FlateDecode /DCTDecode ]"), Methods.end());
  EXPECT_NE(Pdf.find(" /Filter [/ASCIIHexDecode /DCTDecode ]\r\n"), std::string::npos);
  CheckWithReaders(Pdf);

  TPdfHarness Failing;
  Failing.Render.SetUseCompression(true);
  Failing.Render.SetOnCompress([](TStream&, TStream&, String& Method) {
    // Only the image stream throws. The error must leave Run unchanged rather than be swallowed.
    if (Method != u"FlateDecode") throw EWriteError(u"disk full");
  });
  EXPECT_THROW(Failing.Run(1, [&](int) { Failing.Render.PrintBitmap(0, 0, 1, 1, Bitmap.get()); }), EWriteError);
}

TEST(PdfImages, FailuresRaiseThePlatformErrorAndRegisterNothing) {
  TBrokenGraphic Broken;
  // 70000 pixels exceeds the 65500-pixel JPEG limit, so encoding throws EJpegError.
  TBitmap TooWide(70000, 1);  // JPEG allows 65500 pixels per side
  TPdfHarness H;
  // The renderer is driven by hand, instead of through Run, so its state can be checked between
  // the failures and EndDocument.
  H.Render.SetOutputStream(&H.Output);
  H.Render.BeginDocument();
  H.Render.BeginPage();
  EXPECT_THROW(H.Render.Draw(1, 1, &Broken), EInvalidGraphic);
  EXPECT_THROW(H.Render.StretchDraw(TRect{0, 0, 72, 72}, &Broken), EInvalidGraphic);
  EXPECT_THROW(H.Render.PrintBitmap(1, 1, 1, 1, &TooWide), EJpegError);
  // The size error comes before any attempt to draw, since drawing Broken would throw
  // EInvalidGraphic instead.
  EXPECT_THROW(H.Render.StretchDraw(TRect{0, 0, 1 << 30, 1 << 30}, &Broken), EInvalidGraphicOperation);
  EXPECT_THROW(H.Render.AddJPG(TJPEGImage()), EInvalidGraphic);
  // None of the failed calls may leave an image registered in the document.
  EXPECT_TRUE(kdpdftest::TRenderPDFPeer::Document(H.Render).Images().Empty());
  EXPECT_EQ(H.PageContent().find(" Do"), std::string::npos);
  H.Render.EndPage();
  H.Render.EndDocument();
  const std::string Pdf(reinterpret_cast<const char*>(H.Output.Memory()), static_cast<std::size_t>(H.Output.GetSize()));
  EXPECT_EQ(Pdf.find("/Subtype /Image"), std::string::npos);
  CheckWithReaders(Pdf);
}

TEST(PdfImages, AddJPGKeepsCompressedDataAndEncodesTheRestAtImageQuality) {
  const auto Bitmap = RedBlue(32, 16);
  TJPEGImage Compressed;
  Compressed.Assign(Bitmap.get());
  Compressed.SetCompressionQuality(20);
  Compressed.Compress();
  TJPEGImage Pixels;
  Pixels.Assign(Bitmap.get());
  Pixels.SetCompressionQuality(100);
  TPdfHarness H;
  H.Render.SetImageQuality(50);
  const std::string Pdf = H.Run(1, [&](int) {
    H.Render.PrintJPG(0, 0, 1, 1, H.Render.AddJPG(Compressed));
    H.Render.PrintJPG(1, 0, 2, 1, H.Render.AddJPG(Pixels));
  });
  const std::vector<std::uint8_t>& Kept = Compressed.Data();
  // Data that is already compressed is copied unchanged, at its own quality 20.
  EXPECT_EQ(ImageData(Pdf, "G1"), std::string(Kept.begin(), Kept.end()));
  const std::vector<std::uint8_t> At50 = EncodeJpeg(Bitmap->ScanLine(0), 32, 16, 32 * 4, jpfBGRA32, 50);
  // Uncompressed pixels are encoded at the renderer's quality 50, not the image's own 100.
  EXPECT_EQ(ImageData(Pdf, "G2"), std::string(At50.begin(), At50.end()));
  // Encoding must not compress the caller's TJPEGImage.
  EXPECT_FALSE(Pixels.GetCompressed());
  CheckWithReaders(Pdf);
}

TEST(PdfImages, RecordedBitmapsReachTheFileWithTheTransparentSetting) {
  const auto Bitmap = RedBlue(144, 72);
  TMemoryStream Snp;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Snp);
  // Page 1 draws one opaque bitmap and then one with transparent bitmaps on. Page 2 draws a third.
  Writer.SetOnPrint(TNotifyEvent([&](TObject*) {
    Writer.PrintBitmap(1, 1, 1, 1, Bitmap.get());
    Writer.SetTransparentBitmaps(true);
    Writer.PrintBitmapRect(1, 3, 3, 4, Bitmap.get());
    Writer.NewPage();
    Writer.Draw(1, 1, Bitmap.get());
  }));
  Writer.Execute();
  kdtest::TempDir Dir;
  TZvRenderPDF Render;
  Render.SetBufferDocument(false);
  // The output name is given without its extension, and the file is read back as images.pdf.
  Render.PrintRender(&Snp, Utf8ToString((Dir / "images").string()));
  const std::string Pdf = kdtest::ReadFileBytes(Dir / "images.pdf");
  CheckWithReaders(Pdf);
  const auto List = kdtest::RunCommand({"pdfimages", "-list", (Dir / "images.pdf").string()});
  EXPECT_EQ(CountOf(List.Out, "image     144    72  rgb     3   8  jpeg"), 3u) << List.Out;
  // PrintBitmapRect(1, 3, 3, 4) is 2 x 1 inches with its bottom at 792 - 4 * 72 = 504.
  EXPECT_NE(Pdf.find("144.0000 0 0 72.0000 72.0000 504.0000 cm\r\n/G2 Do"), std::string::npos);
  EXPECT_NE(Pdf.find("144.0000 0 0 72.0000 72.0000 648.0000 cm\r\n/G3 Do"), std::string::npos);
  // Only the bitmap drawn with transparent bitmaps on lost its red.
  EXPECT_TRUE(Near(PixelOf(DecodeImage(Pdf, "G1"), 10, 10), clRed));
  // In G2, red is the bottom-left colour and turned white, while blue at (130, 10) stays.
  EXPECT_TRUE(Near(PixelOf(DecodeImage(Pdf, "G2"), 10, 10), clWhite));
  EXPECT_TRUE(Near(PixelOf(DecodeImage(Pdf, "G2"), 130, 10), clBlue));
}

}  // namespace
