// Images of the PDF renderer: bitmaps and graphics become JPEG image objects.
//
// Every image is encoded at ImageQuality when it is drawn (JPEG data that an
// image object can hold as it is goes in unchanged) and only its JPEG bytes
// are kept, so a codec error surfaces at the drawing call that caused it
// and a buffered document holds compressed images, not pixels, until it is
// written. Vector graphics are rasterised onto a white bitmap first.
#include "KdRenderPDF.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Jpeg.h"
#include "detail/Document.h"
#include "detail/PdfOut.h"

using namespace kdpdf::detail;
using namespace std::literals;

namespace {

bool SameColour(const std::uint8_t* A, const std::uint8_t* B) { return A[0] == B[0] && A[1] == B[1] && A[2] == B[2]; }

// JPEG has no transparency, so what is transparent shows the page's white:
// pixels of a 32-bit bitmap are blended over white by their alpha, and in a
// transparent bitmap every pixel of its bottom-left pixel's colour (the
// platform's automatic transparent colour) becomes white. Null when the bitmap
// is opaque as it is.
std::unique_ptr<TBitmap> OnWhite(const TBitmap& Source, bool Transparent) {
  const int W = Source.GetWidth(), H = Source.GetHeight();
  const bool HasAlpha = Source.GetPixelFormat() == pf32bit;
  bool Needed = Transparent;
  for (int Y = 0; Y < H && !Needed && HasAlpha; ++Y) {
    const std::uint8_t* Row = Source.ScanLine(Y);
    for (int X = 0; X < W && !Needed; ++X) Needed = Row[X * 4 + 3] != 255;
  }
  if (!Needed) return nullptr;
  auto Result = std::make_unique<TBitmap>(W, H);
  const std::uint8_t* Key = Source.ScanLine(H - 1);
  for (int Y = 0; Y < H; ++Y) {
    const std::uint8_t* In = Source.ScanLine(Y);
    std::uint8_t* Out = Result->ScanLine(Y);
    for (int X = 0; X < W; ++X, In += 4, Out += 4) {
      if (Transparent && SameColour(In, Key)) continue;  // new pixels are white
      const int Alpha = HasAlpha ? In[3] : 255;
      for (int C = 0; C < 3; ++C) Out[C] = static_cast<std::uint8_t>((In[C] * Alpha + 255 * (255 - Alpha) + 127) / 255);
    }
  }
  return Result;
}

// Pixels of a rasterised graphic: a size in points at Dpi, halves to the even
// neighbour. Absurd sizes are capped so that the bitmap refuses them instead
// of the conversion overflowing.
int PixelsAt(std::int64_t Points, int Dpi) {
  const double Pixels = std::nearbyint(static_cast<double>(Points) / 72.0 * Dpi);
  return static_cast<int>(std::clamp(Pixels, 0.0, 1e9));
}

// Whether JPEG data can be the data of an image object as it is: /DCTDecode
// of PDF 1.3 reads baseline, extended and progressive Huffman-coded JPEG, and
// the object declares three 8-bit components (DeviceRGB). Anything else
// (greyscale, CMYK, 12 bits, arithmetic coding) is encoded anew.
bool TakesJpegAsItIs(const std::string& Data) {
  const std::size_t Size = Data.size();
  const auto Byte = [&Data](std::size_t I) { return static_cast<std::uint8_t>(Data[I]); };
  if (Size < 4 || Byte(0) != 0xFF || Byte(1) != 0xD8) return false;
  std::size_t I = 2;
  while (I + 3 < Size) {
    if (Byte(I) != 0xFF) return false;
    const std::uint8_t Marker = Byte(I + 1);
    if (Marker == 0xFF) {  // fill byte
      ++I;
      continue;
    }
    if (Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) {  // no length field
      I += 2;
      continue;
    }
    const std::size_t Length = static_cast<std::size_t>(Byte(I + 2)) << 8 | Byte(I + 3);
    const bool Frame = Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
    if (Frame) return Marker <= 0xC2 && Length >= 8 && I + 9 < Size && Byte(I + 4) == 8 && Byte(I + 9) == 3;
    if (Marker == 0xD9 || Marker == 0xDA || Length < 2) return false;  // no frame before the image data
    I += 2 + Length;
  }
  return false;
}

// Baseline colour JPEG of an opaque bitmap at Quality.
std::string EncodeOpaque(const TBitmap& Bitmap, int Quality) {
  const int W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  const std::size_t Stride =
      H > 1 ? static_cast<std::size_t>(Bitmap.ScanLine(1) - Bitmap.ScanLine(0)) : static_cast<std::size_t>(W) * 4;
  const std::vector<std::uint8_t> Jpeg = EncodeJpeg(Bitmap.ScanLine(0), W, H, Stride, jpfBGRA32, Quality);
  return std::string(Jpeg.begin(), Jpeg.end());
}

}  // namespace

void TKDPDFXObject::InitData() {
  std::string Encoded;
  String Method = u"[/FlateDecode /DCTDecode ]";
  const bool Compressed = Compress(FImageStream, Encoded, Method);
  const std::string& Data = Compressed ? Encoded : FImageStream;
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /XObject");
  Line(O, "/Subtype /Image");
  O += "/Name /";
  Line(O, FObjectName);
  O += "/Width ";
  Int(O, FWidth);
  O += " /Height ";
  Int(O, FHeight);
  Line(O, " ");
  Line(O, "/BitsPerComponent 8");
  O += "/ColorSpace /DeviceRGB /Length ";
  Int(O, static_cast<std::int64_t>(Data.size()));
  O += " /Filter ";
  Line(O, Compressed ? StringToAnsi(Method) : std::string("[/DCTDecode ]"));
  Line(O, ">>");
  Line(O, "stream");
  O += Data;
  EndStream(O);
  EndObj(O);
}

kdpdf::TPdfName TZvRenderPDF::AddJPG(const TJPEGImage& AImage) {
  TDocument& Doc = Document(u"AddJPG"sv);
  if (AImage.GetEmpty()) throw EInvalidGraphic(u"An empty JPEG image cannot be added");
  std::string Bytes;
  if (AImage.GetCompressed()) {
    TMemoryStream Data;
    AImage.SaveToStream(Data);
    Bytes.assign(reinterpret_cast<const char*>(Data.Memory()), static_cast<std::size_t>(Data.GetSize()));
  }
  if (!TakesJpegAsItIs(Bytes)) {
    TBitmap Pixels;
    AImage.ToBitmap(Pixels);
    Bytes = EncodeOpaque(Pixels, FSettings.ImageQuality);
  }
  return Doc.AddImage(std::make_unique<TKDPDFXObject>(&Doc, std::move(Bytes), AImage.GetWidth(), AImage.GetHeight()));
}

void TZvRenderPDF::PlaceBitmap(double X1, double Y1, double X2, double Y2, const TBitmap& Bitmap) {
  if (Bitmap.GetEmpty()) return;
  TDocument& Doc = *FDocument;
  const kdpdf::TPdfName Name = Doc.AddImage(std::make_unique<TKDPDFXObject>(
      &Doc, EncodeOpaque(Bitmap, FSettings.ImageQuality), Bitmap.GetWidth(), Bitmap.GetHeight()));
  PrintJPG(X1, Y1, X2, Y2, Name);
}

void TZvRenderPDF::PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) {
  Document(u"PrintBitmap"sv);
  if (!Bitmap || Bitmap->GetEmpty()) return;
  const double X2 = X + Bitmap->GetWidth() / 72.0 * ScaleX;
  const double Y2 = Y + Bitmap->GetHeight() / 72.0 * ScaleY;
  PrintBitmapRect(X, Y, X2, Y2, Bitmap);
}

void TZvRenderPDF::PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) {
  Document(u"PrintBitmapRect"sv);
  if (!Bitmap || Bitmap->GetEmpty()) return;
  const std::unique_ptr<TBitmap> Flat = OnWhite(*Bitmap, FTransparentBitmaps || Bitmap->GetTransparent());
  PlaceBitmap(X1, Y1, X2, Y2, Flat ? *Flat : *Bitmap);
}

void TZvRenderPDF::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  Document(u"StretchDraw"sv);
  if (!Graphic || Graphic->GetEmpty()) return;
  const int W = PixelsAt(std::int64_t{Rect.Right} - Rect.Left, FSettings.MetafileDPI);
  const int H = PixelsAt(std::int64_t{Rect.Bottom} - Rect.Top, FSettings.MetafileDPI);
  if (W < 1 || H < 1) return;
  // A JPEG image is placed with its own pixels, stretched by the page.
  if (const auto* Jpeg = dynamic_cast<const TJPEGImage*>(Graphic)) {
    PrintJPG(Rect.Left / 72.0, Rect.Top / 72.0, Rect.Right / 72.0, Rect.Bottom / 72.0, AddJPG(*Jpeg));
    return;
  }
  TBitmap Bitmap(W, H);
  Bitmap.Canvas()->StretchDraw(TRect{0, 0, W, H}, Graphic);
  PlaceBitmap(Rect.Left / 72.0, Rect.Top / 72.0, Rect.Right / 72.0, Rect.Bottom / 72.0, Bitmap);
}

void TZvRenderPDF::Draw(double X, double Y, TGraphic* Graphic) {
  Document(u"Draw"sv);
  if (!Graphic || Graphic->GetEmpty()) return;
  const int W = Graphic->GetWidth(), H = Graphic->GetHeight();
  if (W < 1 || H < 1) return;
  if (const auto* Jpeg = dynamic_cast<const TJPEGImage*>(Graphic)) {
    PrintJPG(X, Y, X + W / 72.0, Y + H / 72.0, AddJPG(*Jpeg));
    return;
  }
  TBitmap Bitmap(W, H);
  Bitmap.Canvas()->Draw(0, 0, Graphic);
  PlaceBitmap(X, Y, X + W / 72.0, Y + H / 72.0, Bitmap);
}
