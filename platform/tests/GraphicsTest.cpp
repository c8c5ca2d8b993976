// Fonts, pens and brushes, the canvas and its context, and the bitmap, icon
// and metafile stream forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Graphics.h"
#include "TestSupport.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of v as two bytes, low byte first, so 0x0300 becomes 00 03; any higher
// bits are dropped.
void Put16(TBytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Writes four little-endian bytes by splitting v into halves, low half first: 0x9AC6CDD7 becomes
// D7 CD C6 9A.
void Put32(TBytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Builds a stream rewound to 0 so each loader starts at the first byte; an empty vector writes
// nothing and gives a zero-length stream.
TMemoryStream StreamOf(const TBytes& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

// Copies the whole content from the stream's memory block whatever the current position, so it
// works straight after a save without rewinding.
TBytes BytesOf(TMemoryStream& s) { return TBytes(s.Memory(), s.Memory() + s.GetSize()); }

// A BMP file: headers with the given fields, a palette and the pixel bytes.
TBytes MakeBmp(std::int32_t width, std::int32_t height, std::uint16_t bits, const TBytes& palette, const TBytes& pixels,
               std::uint32_t compression = 0, std::uint32_t colorsUsed = 0, std::int64_t pixelOffset = -1) {
  // A 14-byte file header ('BM', file size, reserved, pixel offset) is followed by a 40-byte info
  // header, which puts the fixed fields at known offsets: pixel offset at 10, header size 14,
  // width 18, height 22, planes 26, bit count 28. Tests patch those bytes directly.
  TBytes b{'B', 'M'};
  // Without an explicit offset the pixels start right after the palette, so a 12-byte palette
  // gives 66; a given offset changes only this field, not where the bytes are placed.
  const std::uint32_t offset =
      pixelOffset >= 0 ? static_cast<std::uint32_t>(pixelOffset) : static_cast<std::uint32_t>(54 + palette.size());
  // The file size field always counts headers, palette and pixels as appended, even when
  // pixelOffset points elsewhere.
  Put32(b, static_cast<std::uint32_t>(54 + palette.size() + pixels.size()));
  Put32(b, 0);
  Put32(b, offset);
  // Info header size; byte 14 is patched later to try another header size.
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  // A negative height is written as is and read by the loader as top-down rows.
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  // The image size field is the number of pixel bytes actually supplied, not what the dimensions
  // need, so short pixel data can be described.
  Put32(b, static_cast<std::uint32_t>(pixels.size()));
  Put32(b, 2835);
  Put32(b, 2835);
  // Zero leaves the palette length to the loader's rule for the bit count.
  Put32(b, colorsUsed);
  Put32(b, 0);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// --- Font, pen, brush ---------------------------------------------------------

TEST(Font, SizeAndHeightFollowPixelsPerInch) {
  TFont font;
  // The values a new font starts with.
  EXPECT_EQ(font.GetName(), u"Arial");
  EXPECT_EQ(font.GetSize(), 10);
  // Heights derive as -size * ppi / 72: 12 pt at 600 ppi is 12 * 600 / 72 = 100 pixels, negative
  // for a character height.
  font.SetPixelsPerInch(600);
  font.SetSize(12);
  EXPECT_EQ(font.GetHeight(), -100);
  font.SetHeight(-125);  // 15 pt
  // The reverse is size = -height * 72 / ppi: 125 * 72 / 600 = 15; the positive 150 below gives
  // -150 * 72 / 600 = -18.
  EXPECT_EQ(font.GetSize(), 15);
  font.SetHeight(150);  // a cell height converts with the same formula
  EXPECT_EQ(font.GetSize(), -18);
  // A zero resolution is ignored and the previous 600 stays.
  font.SetPixelsPerInch(0);
  EXPECT_EQ(font.GetPixelsPerInch(), 600);
}

TEST(Font, OnChangeFiresOnceForEachChange) {
  TFont font;
  int changes = 0;
  TObject* sender = nullptr;
  // Counts each notification and records the sender, which must be the font itself.
  font.OnChange = [&](TObject* s) {
    ++changes;
    sender = s;
  };
  // Of the ten setter calls, the repeated name and the empty name change nothing, so eight
  // notifications are expected.
  font.SetName(u"Courier New");
  font.SetName(u"Courier New");  // unchanged
  font.SetName(u"");             // ignored
  font.SetColor(clRed);
  font.SetStyle(TFontStyles{fsBold, fsUnderline});
  font.SetPitch(fpFixed);
  font.SetCharSet(SYMBOL_CHARSET);
  font.SetHeight(-20);
  font.SetPixelsPerInch(300);
  font.SetOrientation(900);
  EXPECT_EQ(changes, 8);
  EXPECT_EQ(sender, &font);

  TFont copy;
  int copyChanges = 0;
  copy.OnChange = [&](TObject*) { ++copyChanges; };
  // Assign copies every property yet notifies the target once, not once per property.
  copy.Assign(&font);
  EXPECT_EQ(copyChanges, 1);
  EXPECT_EQ(copy.GetLogFont(), font.GetLogFont());
  EXPECT_EQ(copy.GetColor(), clRed);
  EXPECT_EQ(copy.GetPixelsPerInch(), 300);
  EXPECT_TRUE(copy.GetStyle().Contains(fsUnderline));
  EXPECT_FALSE(copy.GetStyle().Contains(fsItalic));
  TPen pen;
  // Assigning from a pen, an unrelated class, raises EConvertError.
  EXPECT_THROW(copy.Assign(&pen), EConvertError);
}

TEST(Font, HandleIsSharedUntilAChange) {
  TFont font;
  // Handle realises the font once and returns the same handle while nothing that enters the
  // logical font changes.
  const HFONT first = font.Handle();
  EXPECT_EQ(font.Handle(), first);
  font.SetColor(clBlue);  // colour is not part of the realised font
  EXPECT_EQ(font.Handle(), first);
  // A style change drops the cached handle; the new one has bold weight and keeps the face name.
  font.SetStyle(TFontStyles{fsBold});
  const HFONT bold = font.Handle();
  EXPECT_NE(bold, first);
  EXPECT_EQ(bold->LogFont().Weight, FW_BOLD);
  EXPECT_EQ(bold->LogFont().FaceName, u"Arial");
}

TEST(PenAndBrush, DefaultsChangesAndAssign) {
  TPen pen;
  // A new pen draws a solid, copy-mode, one-pixel black line.
  EXPECT_EQ(pen.GetLogPen(), (TLogPen{psSolid, pmCopy, 1, clBlack}));
  int changes = 0;
  pen.OnChange = [&](TObject*) { ++changes; };
  pen.SetWidth(-2);  // negative: the thinnest line
  EXPECT_EQ(pen.GetWidth(), 0);
  // Clamping to 0 still changed the width from 1, so with the four calls from here on the count
  // reaches 5.
  pen.SetWidth(3);
  pen.SetStyle(psDot);
  pen.SetMode(pmXor);
  pen.SetColor(clRed);
  EXPECT_EQ(changes, 5);
  TPen pen2;
  pen2.Assign(&pen);
  EXPECT_EQ(pen2.GetLogPen(), pen.GetLogPen());

  TBrush brush;
  EXPECT_EQ(brush.GetColor(), clWhite);
  EXPECT_EQ(brush.GetStyle(), bsSolid);
  TBitmap pattern(8, 8);
  // The brush keeps the pattern by pointer; Assign below copies that pointer, so both brushes
  // refer to the same bitmap object.
  brush.SetBitmap(&pattern);
  brush.SetStyle(bsCross);
  TBrush brush2;
  brush2.Assign(&brush);
  EXPECT_EQ(brush2.GetBitmap(), &pattern);
  EXPECT_EQ(brush2.GetStyle(), bsCross);
}

TEST(FontStyles, SetOperations) {
  TFontStyles s{fsBold, fsItalic};
  EXPECT_TRUE(s.Contains(fsBold));
  s.Exclude(fsBold);
  EXPECT_EQ(s, TFontStyles{fsItalic});
  EXPECT_EQ(s + TFontStyles{fsStrikeOut}, (TFontStyles{fsItalic, fsStrikeOut}));
  EXPECT_TRUE((s - TFontStyles{fsItalic}).Empty());
  // FromBits keeps only the four style bits, so 0xFF becomes 0x0F.
  EXPECT_EQ(TFontStyles::FromBits(0xFF).Bits(), 0x0F);
}

// --- Canvas ------------------------------------------------------------------------

TEST(Canvas, MeasuresWithTheFontSelectedOnItsContext) {
  TCanvas canvas;
  canvas.GetFont()->SetName(u"Courier New");
  canvas.GetFont()->SetHeight(-100);
  // Courier New here advances 0.6 of the height per character: height -100 gives 60 pixels each,
  // 180 for three.
  EXPECT_EQ(canvas.TextWidth(u"abc"), 3 * 60);
  EXPECT_EQ(canvas.Handle()->GetFont(), canvas.GetFont()->Handle());

  // Another font selected into the context stays in use until the canvas
  // font changes: the report engine measures its own fonts this way.
  TLogFont lf;
  lf.FaceName = u"Courier New";
  lf.Height = -200;
  // SelectFont returns the font it replaces, which is selected back later to restore the canvas
  // font.
  const HFONT previous = canvas.Handle()->SelectFont(CreateFontIndirect(lf));
  // Measuring uses whatever font is selected on the context, here the 200-pixel one: 3 * 120.
  EXPECT_EQ(canvas.TextWidth(u"abc"), 3 * 120);
  canvas.Handle()->SelectFont(previous);
  EXPECT_EQ(canvas.TextWidth(u"abc"), 3 * 60);
  canvas.Handle()->SelectFont(CreateFontIndirect(lf));
  // Changing the canvas font makes the canvas select its own font again over the foreign one, so
  // height -50 gives 3 * 30.
  canvas.GetFont()->SetHeight(-50);
  EXPECT_EQ(canvas.TextWidth(u"abc"), 3 * 30);
  EXPECT_EQ(canvas.TextHeight(u"abc"), canvas.TextExtent(u"abc").cy);
}

// A canvas that uses a device context of its owner, as a printer canvas does.
class TForeignCanvas : public TCanvas {
 public:
  // Holds a context owned by the caller; the canvas only borrows it.
  explicit TForeignCanvas(TDeviceContext* dc) : FDc(dc) {}
  // Counts context requests, letting tests check the context is fetched lazily and again only
  // after being released.
  int Creations = 0;

 protected:
  // Runs when Handle is asked for and no context is set; instead of creating one it installs the
  // owner's context through SetHandle.
  void CreateHandle() override {
    ++Creations;
    SetHandle(FDc);
  }

 private:
  TDeviceContext* FDc;
};

TEST(Canvas, CreateHandleHookSuppliesTheContext) {
  TDeviceContext printerDc(600, 600);
  TForeignCanvas canvas(&printerDc);
  // No context exists before the first Handle call.
  EXPECT_FALSE(canvas.HandleAllocated());
  EXPECT_EQ(canvas.Handle(), &printerDc);
  EXPECT_EQ(canvas.Handle(), &printerDc);
  EXPECT_EQ(canvas.Creations, 1);
  // Pen and font changes reach the context on the next Handle call.
  canvas.GetPen()->SetColor(clRed);
  canvas.Handle();
  EXPECT_EQ(printerDc.GetPen().Color, clRed);
  canvas.GetFont()->SetColor(clBlue);
  canvas.Handle();
  EXPECT_EQ(printerDc.GetTextColor(), clBlue);
  // Clearing the handle makes the next Handle call run CreateHandle again.
  canvas.SetHandle(nullptr);
  EXPECT_FALSE(canvas.HandleAllocated());
  canvas.Handle();
  EXPECT_EQ(canvas.Creations, 2);
}

TEST(Canvas, DrawsShapesIntoABitmap) {
  TBitmap bitmap(10, 10);
  TCanvas* canvas = bitmap.Canvas();
  canvas->GetBrush()->SetColor(clRed);
  // Rect(2, 2, 5, 4) paints x 2..4 and y 2..3, so (5, 3) and (4, 4) stay white.
  canvas->FillRect(Rect(2, 2, 5, 4));
  EXPECT_EQ(bitmap.GetPixel(2, 2), clRed);
  EXPECT_EQ(bitmap.GetPixel(4, 3), clRed);
  EXPECT_EQ(bitmap.GetPixel(5, 3), clWhite);  // right edge is exclusive
  EXPECT_EQ(bitmap.GetPixel(4, 4), clWhite);

  canvas->GetPen()->SetColor(clBlue);
  canvas->GetBrush()->SetColor(clLime);
  // The pen outlines the same half-open box the brush fills, so the outline falls on x 0 and 3, y
  // 6 and 9, and (1, 7) is lime.
  canvas->Rectangle(0, 6, 4, 10);
  EXPECT_EQ(bitmap.GetPixel(0, 6), clBlue);
  EXPECT_EQ(bitmap.GetPixel(3, 9), clBlue);
  EXPECT_EQ(bitmap.GetPixel(1, 7), clLime);

  canvas->MoveTo(6, 0);
  // The pen moves to the end point after drawing, which is what GetPenPos reports.
  canvas->LineTo(9, 3);
  EXPECT_EQ(bitmap.GetPixel(6, 0), clBlue);
  EXPECT_EQ(bitmap.GetPixel(8, 2), clBlue);
  EXPECT_EQ(bitmap.GetPixel(9, 3), clWhite);  // the end point is not drawn
  EXPECT_EQ(canvas->GetPenPos(), Point(9, 3));

  // Far outside the surface: nothing drawn, no time spent walking there.
  canvas->MoveTo(INT_MIN / 2, INT_MIN / 2);
  // Halving the extremes keeps the distance between the end points, about INT_MAX, within int.
  canvas->LineTo(INT_MAX / 2, INT_MAX / 2);
  // A one-pixel band spanning the whole int range, entirely above the surface.
  canvas->FillRect(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MIN + 1));
  // Only partly on the surface, since its box starts at -5.
  canvas->Ellipse(-5, -5, 3, 3);
  canvas->TextOut(1, 1, u"no glyphs");
  EXPECT_GT(canvas->GetPenPos().X, 1);
}

TEST(Canvas, PatternBrushTilesItsBitmap) {
  TBitmap pattern(2, 1);
  pattern.SetPixel(0, 0, clRed);
  pattern.SetPixel(1, 0, clBlue);
  TBitmap bitmap(5, 2);
  bitmap.Canvas()->GetBrush()->SetBitmap(&pattern);
  // Tiles align with the bitmap origin, not the rectangle: x = 1 takes pattern column 1 % 2 = 1
  // (blue), x = 2 and x = 4 take column 0 (red), and x = 0 lies outside the fill.
  bitmap.Canvas()->FillRect(Rect(1, 0, 5, 2));
  EXPECT_EQ(bitmap.GetPixel(0, 0), clWhite);
  EXPECT_EQ(bitmap.GetPixel(1, 1), clBlue);
  EXPECT_EQ(bitmap.GetPixel(2, 1), clRed);
  EXPECT_EQ(bitmap.GetPixel(4, 0), clRed);
  bitmap.Canvas()->GetBrush()->SetBitmap(nullptr);
  // With bsClear and no pattern, FillRect leaves the pixels as they are.
  bitmap.Canvas()->GetBrush()->SetStyle(bsClear);
  bitmap.Canvas()->FillRect(Rect(0, 0, 5, 2));
  EXPECT_EQ(bitmap.GetPixel(0, 0), clWhite);
}

TEST(Canvas, DrawAndStretchDrawABitmap) {
  TBitmap source(2, 2);
  source.SetPixel(0, 0, clRed);
  source.SetPixel(1, 0, clLime);
  source.SetPixel(0, 1, clBlue);
  source.SetPixel(1, 1, clBlack);
  TBitmap target(8, 8);
  // Draw copies the 2 x 2 source one to one, so its pixel (1, 1) lands at (2, 2) and (3, 3) stays
  // white.
  target.Canvas()->Draw(1, 1, &source);
  EXPECT_EQ(target.GetPixel(1, 1), clRed);
  EXPECT_EQ(target.GetPixel(2, 2), clBlack);
  EXPECT_EQ(target.GetPixel(3, 3), clWhite);
  // Stretching 2 x 2 into the 4 x 4 box at (4, 4) makes each source pixel a 2 x 2 block: (6, 5)
  // maps to source (1, 0), (7, 7) to (1, 1).
  target.Canvas()->StretchDraw(Rect(4, 4, 8, 8), &source);
  EXPECT_EQ(target.GetPixel(5, 5), clRed);
  EXPECT_EQ(target.GetPixel(6, 5), clLime);
  EXPECT_EQ(target.GetPixel(7, 7), clBlack);
  // A null graphic must be accepted without effect.
  target.Canvas()->Draw(0, 0, nullptr);
}

// --- Bitmap ----------------------------------------------------------------------------

TEST(Bitmap, SizeChangesKeepPixelsAndLimitMemory) {
  TBitmap bitmap(3, 3);
  bitmap.SetPixel(1, 1, clRed);
  // Pixels in the overlap survive and new area is white; reading outside the new size gives
  // clNone.
  bitmap.SetSize(5, 2);
  EXPECT_EQ(bitmap.GetPixel(1, 1), clRed);
  EXPECT_EQ(bitmap.GetPixel(4, 1), clWhite);
  EXPECT_EQ(bitmap.GetPixel(5, 1), clNone);
  // A negative dimension leaves an empty bitmap instead of raising.
  bitmap.SetSize(-3, 4);
  EXPECT_TRUE(bitmap.GetEmpty());
  // Ten billion pixels are refused with EInvalidGraphicOperation.
  EXPECT_THROW(bitmap.SetSize(100000, 100000), EInvalidGraphicOperation);
}

TEST(Bitmap, SaveAndLoad24And32Bit) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(format);
    TBitmap bitmap(3, 2);
    bitmap.SetPixelFormat(format);
    bitmap.SetPixel(0, 0, RGB(10, 20, 30));
    bitmap.SetPixel(2, 1, RGB(200, 100, 50));
    // Pixels are kept as four bytes each in both formats with byte 3 as alpha, so index 3 of row 1
    // is pixel (0, 1).
    bitmap.ScanLine(1)[3] = 128;  // alpha of (0, 1)
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    const TBytes bytes = BytesOf(stream);
    // A row of 3 pixels: 9 bytes padded to 12 at 24 bits, 12 bytes at 32 bits.
    constexpr std::size_t stride = 12;
    // 54 header bytes, no palette, then two padded rows.
    ASSERT_EQ(bytes.size(), 54 + stride * 2);
    EXPECT_EQ(bytes[0], 'B');
    // The pixel offset at byte 10 is 54 because true-colour files here carry no palette.
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[28], format == pf24bit ? 24 : 32);

    TBitmap loaded;
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    // A load consumes exactly the file, leaving the stream at its end.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    ASSERT_EQ(loaded.GetWidth(), 3);
    ASSERT_EQ(loaded.GetHeight(), 2);
    EXPECT_EQ(loaded.GetPixelFormat(), format);
    EXPECT_EQ(loaded.GetPixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(loaded.GetPixel(2, 1), RGB(200, 100, 50));
    EXPECT_EQ(loaded.GetPixel(1, 0), clWhite);
    // The 24-bit file has no alpha byte, so the loaded pixel is opaque.
    EXPECT_EQ(loaded.ScanLine(1)[3], format == pf32bit ? 128 : 255);
  }
}

TEST(Bitmap, LoadsPalettedBottomUpAndTopDown) {
  // 3 x 2 pixels, 8 bits, palette of 3 colours (blue, green, red, reserved).
  const TBytes palette{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  const TBytes rows{0, 1, 2, 0, 2, 2, 1, 0};  // two rows of 3 indices, each padded to 4
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown);
    // A negative height marks top-down rows; with a positive one the first stored row becomes
    // image row 1. colorsUsed 3 limits the palette to the three entries given.
    TMemoryStream s = StreamOf(MakeBmp(3, topDown ? -2 : 2, 8, palette, rows, 0, 3));
    TBitmap bitmap;
    bitmap.LoadFromStream(s);
    EXPECT_EQ(bitmap.GetPixelFormat(), pf8bit);
    const int first = topDown ? 0 : 1;  // the image row of the first stored row
    // The first stored row holds indices 0, 1, 2; entry 0 is blue 0, green 0, red 255, hence
    // clRed, entry 1 clLime, entry 2 clBlue.
    EXPECT_EQ(bitmap.GetPixel(0, first), clRed);
    EXPECT_EQ(bitmap.GetPixel(1, first), clLime);
    EXPECT_EQ(bitmap.GetPixel(2, first), clBlue);
    // The second stored row holds indices 2, 2, 1.
    EXPECT_EQ(bitmap.GetPixel(0, 1 - first), clBlue);
    EXPECT_EQ(bitmap.GetPixel(2, 1 - first), clLime);
  }
  // 1 bit: two colours, eight pixels to a byte, most significant first.
  TMemoryStream s = StreamOf(MakeBmp(9, 1, 1, TBytes{0, 0, 0, 0, 255, 255, 255, 0}, TBytes{0xA0, 0x80, 0, 0}));
  TBitmap mono;
  mono.LoadFromStream(s);
  // 0xA0 is 1010 0000: pixel 0 takes entry 1 (white), pixel 1 entry 0 (black), pixel 2 white; the
  // ninth pixel is the top bit of 0x80, and the 2-byte row pads to 4.
  EXPECT_EQ(mono.GetPixel(0, 0), clWhite);
  EXPECT_EQ(mono.GetPixel(1, 0), clBlack);
  EXPECT_EQ(mono.GetPixel(2, 0), clWhite);
  EXPECT_EQ(mono.GetPixel(8, 0), clWhite);
}

TEST(Bitmap, ThirtyTwoBitWithoutAlphaIsOpaque) {
  // One 32-bit pixel stored as blue 1, green 2, red 3 with a zero alpha byte.
  TMemoryStream s = StreamOf(MakeBmp(1, 1, 32, {}, TBytes{1, 2, 3, 0}));
  TBitmap bitmap;
  bitmap.LoadFromStream(s);
  EXPECT_EQ(bitmap.GetPixel(0, 0), RGB(3, 2, 1));
  // The zero alpha is read as opaque 255, not as fully transparent.
  EXPECT_EQ(bitmap.ScanLine(0)[3], 255);
}

TEST(Bitmap, HostileFilesRaiseAClearErrorAndKeepTheImage) {
  const TBytes pixel24{1, 2, 3, 0};
  struct TCase {
    const char* Name;
    TBytes Bytes;
    const char* Says;
  };
  // A valid 1 x 1 24-bit file whose 3-byte row pads to the 4 given; each variant below breaks one
  // field.
  const TBytes valid = MakeBmp(1, 1, 24, {}, pixel24);
  TBytes badSignature = valid;
  badSignature[0] = 'X';
  TBytes coreHeader = valid;
  // A 12-byte header size, which the loader does not support.
  coreHeader[14] = 12;
  TBytes badPlanes = valid;
  // Byte 26 is the plane count.
  badPlanes[26] = 0;
  // The fragments carry numbers the loader computes: 10000 x 10000 at 3 bytes needs 300000000
  // bytes; 2 x 2 rows of 6 bytes pad to 8, 16 in all; offset 20 points into the 54 header bytes;
  // an 8-bit palette with colorsUsed 0 expects more than 8 bytes.
  const TCase cases[] = {
      {"empty", {}, "file header is cut short"},
      {"signature only", {'B', 'M'}, "file header is cut short"},
      {"not BMP", badSignature, "no \"BM\" signature"},
      {"file header only", TBytes(valid.begin(), valid.begin() + 14), "bitmap header is missing"},
      {"header cut", TBytes(valid.begin(), valid.begin() + 30), "bitmap header is cut short"},
      {"OS/2 core header", coreHeader, "unsupported bitmap header size 12"},
      {"negative width", MakeBmp(-1, 1, 24, {}, pixel24), "width -1"},
      {"lowest height", MakeBmp(1, INT32_MIN, 24, {}, pixel24), "height -2147483648"},
      {"huge", MakeBmp(0xFFFFFF, 0xFFFFFF, 24, {}, pixel24), "too large"},
      {"large, few bytes", MakeBmp(10000, 10000, 24, {}, pixel24), "needs 300000000 bytes, 4 remain"},
      {"zero planes", badPlanes, "plane count 0"},
      {"bit count 7", MakeBmp(1, 1, 7, {}, pixel24), "unsupported bit count 7"},
      {"RLE8", MakeBmp(1, 1, 8, TBytes(1024, 0), pixel24, 1), "unsupported compression 1"},
      {"palette too large", MakeBmp(1, 1, 8, {}, pixel24, 0, 100000), "palette of 100000 colours"},
      {"palette cut", MakeBmp(1, 1, 8, TBytes(8, 0), {}, 0, 0), "palette is cut short"},
      {"pixels beyond the end", MakeBmp(1, 1, 24, {}, pixel24, 0, 0, 0x7FFFFFF0), "beyond the end"},
      {"empty image, offset beyond the end", MakeBmp(0, 0, 24, {}, {}, 0, 0, 1000), "beyond the end"},
      {"pixels inside the header", MakeBmp(1, 1, 24, {}, pixel24, 0, 0, 20), "inside the header"},
      {"pixels cut", MakeBmp(2, 2, 24, {}, pixel24), "needs 16 bytes, 4 remain"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A prior image with a red pixel, checked after each failure to show a failed load leaves the
    // bitmap untouched.
    TBitmap bitmap(2, 1);
    bitmap.SetPixel(0, 0, clRed);
    TMemoryStream s = StreamOf(c.Bytes);
    try {
      bitmap.LoadFromStream(s);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      const std::string message = e.what();
      // Every message names the format, the reason and an offset.
      EXPECT_NE(message.find("Bitmap image is not valid: "), std::string::npos) << message;
      EXPECT_NE(message.find(c.Says), std::string::npos) << message;
      EXPECT_NE(message.find("(offset "), std::string::npos) << message;
    }
    EXPECT_EQ(bitmap.GetWidth(), 2);
    EXPECT_EQ(bitmap.GetPixel(0, 0), clRed);
  }
}

TEST(Bitmap, EveryPrefixOfAValidFileFailsCleanly) {
  TBitmap bitmap(3, 3);
  bitmap.SetPixelFormat(pf32bit);
  TMemoryStream full;
  bitmap.SaveToStream(full);
  const TBytes bytes = BytesOf(full);
  // n stops short of the full size, so every strict prefix, from empty to one missing only the
  // last pixel byte, must raise EInvalidGraphic rather than load partly.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    TMemoryStream s = StreamOf(TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    TBitmap target;
    EXPECT_THROW(target.LoadFromStream(s), EInvalidGraphic) << n;
  }
}

TEST(Graphic, EverySeedOfTheFuzzCorpusLoads) {
  // The seeds cover the header and pixel forms the readers accept: BMP with
  // 1/4/8-bit palettes, 16-bit bit fields, V5 headers, top-down rows; ICO with
  // 32-bit and paletted images; EMF and placeable WMF.
  // Found through the test data folder: a compiler cache may hand the
  // compiler a relative source path, so __FILE__ cannot be relied on.
  const std::filesystem::path corpus = kdtest::TestDataDir().parent_path() / "corpus/graphics_fuzz";
  int loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    TFileStream stream(Utf8ToString(entry.path().string()), fmOpenRead);
    const std::string ext = entry.path().extension().string();
    std::unique_ptr<TGraphic> graphic;
    // The extension picks the class; any other extension fails the assertion below, so the folder
    // may hold only these four kinds.
    if (ext == ".bmp") graphic = std::make_unique<TBitmap>();
    if (ext == ".ico") graphic = std::make_unique<TIcon>();
    if (ext == ".emf" || ext == ".wmf") graphic = std::make_unique<TMetafile>();
    ASSERT_NE(graphic, nullptr);
    EXPECT_NO_THROW(graphic->LoadFromStream(stream));
    // Each seed must be read to its last byte and give a non-empty image.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_FALSE(graphic->GetEmpty());
    ++loaded;
  }
  // Keeps an empty or missing set of seeds from passing unchecked.
  EXPECT_GE(loaded, 10);
  TFileStream stream(Utf8ToString((corpus / "bitfields16.bmp").string()), fmOpenRead);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(bitmap.GetPixel(0, 0), clWhite);  // 5-6-5 all ones
}

// --- Icon and metafile ----------------------------------------------------------------------

TEST(Icon, RoundTripKeepsTransparency) {
  TIcon icon;
  icon.SetSize(3, 2);
  icon.Image().SetPixel(0, 0, clRed);
  // Index 2 * 4 + 3 is the alpha byte of pixel 2 in row 1, four bytes per pixel.
  icon.Image().ScanLine(1)[2 * 4 + 3] = 0;  // (2, 1) transparent
  TMemoryStream stream;
  icon.SaveToStream(stream);
  stream.SetPosition(0);
  TIcon loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  ASSERT_EQ(loaded.GetWidth(), 3);
  ASSERT_EQ(loaded.GetHeight(), 2);
  EXPECT_EQ(loaded.Image().GetPixel(0, 0), clRed);
  EXPECT_EQ(loaded.Image().ScanLine(1)[2 * 4 + 3], 0);
  // Untouched pixels keep full alpha through save and load.
  EXPECT_EQ(loaded.Image().ScanLine(0)[3], 255);

  // Drawn onto a bitmap, the transparent pixel leaves the background.
  TBitmap target(3, 2);
  target.Canvas()->GetBrush()->SetColor(clBlue);
  target.Canvas()->FillRect(Rect(0, 0, 3, 2));
  target.Canvas()->Draw(0, 0, &loaded);
  EXPECT_EQ(target.GetPixel(0, 0), clRed);
  EXPECT_EQ(target.GetPixel(2, 1), clBlue);
}

TEST(Icon, HostileFilesRaiseAClearError) {
  // A 6-byte icon header (type 1, one image) and a 16-byte directory entry for a 16 x 16, 32-bit
  // image.
  TBytes png{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  Put32(png, 8);
  // Offset 22 lies just past header and entry; the bytes there are the PNG signature, which the
  // loader refuses.
  Put32(png, 22);
  png.insert(png.end(), {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  TBytes beyond{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  // The same entry with an image size reaching far past the stream end.
  Put32(beyond, 0x7FFFFFF0);
  Put32(beyond, 22);
  // Type 3 is not an icon; a count of 65535 promises a directory far longer than the 6 bytes
  // present.
  const std::pair<TBytes, const char*> cases[] = {
      {{}, "directory is cut short"},
      {{0, 0, 3, 0, 1, 0}, "not an icon file"},
      {{0, 0, 1, 0, 0xFF, 0xFF}, "directory is cut short"},
      {png, "PNG-coded"},
      {beyond, "lies beyond the end"},
  };
  for (const auto& [bytes, says] : cases) {
    SCOPED_TRACE(says);
    TMemoryStream s = StreamOf(bytes);
    TIcon icon;
    try {
      icon.LoadFromStream(s);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
}

TEST(Metafile, EmptyPictureRoundTripsItsSize) {
  TMetafile metafile;
  metafile.SetWidth(192);
  metafile.SetHeight(96);
  // 192 pixels become 5080 hundredths of a millimetre, 2 inches, so the width converts at 96
  // pixels per inch.
  EXPECT_EQ(metafile.GetMMWidth(), 5080);
  TMemoryStream stream;
  metafile.SaveToStream(stream);
  stream.SetPosition(0);
  TMetafile loaded;
  loaded.LoadFromStream(stream);
  // A saved picture always loads back as an enhanced metafile.
  EXPECT_TRUE(loaded.GetEnhanced());
  EXPECT_EQ(loaded.GetWidth(), 192);
  EXPECT_EQ(loaded.GetHeight(), 96);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());

  // Saving again writes the records as read.
  TMemoryStream again;
  loaded.SaveToStream(again);
  EXPECT_EQ(BytesOf(again), BytesOf(stream));
}

TEST(Metafile, PlaceableWindowsMetafile) {
  TBytes wmf;
  // Placeable header: key, handle, bounding box, units per inch, reserved and checksum fields, 22
  // bytes before the metafile header.
  Put32(wmf, 0x9AC6CDD7);
  Put16(wmf, 0);
  for (std::uint32_t v : {0u, 0u, 2880u, 1440u}) Put16(wmf, v);  // 2 x 1 inches at 1440 per inch
  Put16(wmf, 1440);
  Put32(wmf, 0);
  Put16(wmf, 0);
  // Metafile header: type 1, a header of 9 words, version 0x300.
  for (std::uint32_t v : {1u, 9u, 0x300u}) Put16(wmf, v);
  Put32(wmf, 12);  // 9 header words + a 3-word end record
  Put16(wmf, 0);
  // The largest record is 3 words, the end record below.
  Put32(wmf, 3);
  Put16(wmf, 0);
  // End record: a 32-bit size of 3 words and function 0.
  Put32(wmf, 3);
  Put16(wmf, 0);
  TMemoryStream s = StreamOf(wmf);
  TMetafile metafile;
  metafile.LoadFromStream(s);
  EXPECT_FALSE(metafile.GetEnhanced());
  // 2880 units at 1440 per inch is 2 inches, 192 pixels at 96 per inch; the 1440 height gives 96.
  EXPECT_EQ(metafile.GetWidth(), 192);
  EXPECT_EQ(metafile.GetHeight(), 96);
}

TEST(Metafile, DamagedRecordsRaiseAClearError) {
  TMetafile good;
  good.SetWidth(10);
  good.SetHeight(10);
  TMemoryStream stream;
  good.SaveToStream(stream);
  const TBytes valid = BytesOf(stream);
  // The patched offsets assume the saved layout: an 88-byte header followed by the end record,
  // whose size field sits 4 bytes in.
  TBytes zeroRecord = valid;
  zeroRecord[88 + 4] = 0;  // the end record claims 0 bytes
  TBytes longFile = valid;
  longFile[48] = 0xFF;  // file size beyond the stream
  TBytes notEmf = valid;
  notEmf[40] = 'X';
  // A 50-byte prefix cuts the header; the other variants keep the length but break one field each.
  const std::pair<TBytes, const char*> cases[] = {
      {TBytes(valid.begin(), valid.begin() + 50), "header is cut short"},
      {zeroRecord, "record size 0"},
      {longFile, "bytes,"},
      {notEmf, "no EMF header"},
  };
  for (const auto& [bytes, says] : cases) {
    SCOPED_TRACE(says);
    TMemoryStream s = StreamOf(bytes);
    TMetafile metafile;
    try {
      metafile.LoadFromStream(s);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
}

}  // namespace

TEST(FontSizes, HostileSizesStayInRange) {
  TFont font;
  font.SetPixelsPerInch(600);
  // At 600 ppi, 1610612736 pt would be 1610612736 * 600 / 72, about 13.4 billion pixels; the
  // height must stay negative instead of wrapping.
  font.SetSize(1610612736);  // would round beyond INT_MAX pixels
  EXPECT_LT(font.GetHeight(), 0);
  // The negative size must likewise keep a positive height.
  font.SetSize(-1610612736);
  EXPECT_GT(font.GetHeight(), 0);
}
