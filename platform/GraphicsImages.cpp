// Bitmaps, metafiles and icons with their file forms (BMP, EMF/WMF, ICO).
//
// Every reader checks each size it reads against the bytes the stream still
// holds before it allocates, and names the byte offset of what is wrong.
#include "Graphics.h"

#include <algorithm>
#include <cstring>

namespace {

// Decodes little-endian, low byte first, so the bytes 0x34 0x12 give 0x1234.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Reinterprets the unsigned word as two's complement, so the bytes FF FF FF FF give -1; DIB
// heights and EMF frame corners can be negative.
std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(Get32(p)); }
// Appends the low 16 bits of v, low byte first; any higher bits are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Writes a 32-bit word as two little-endian halves, low half first.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Overwrites four bytes already present at offset at, little-endian; the vector is not grown, so
// it must already hold at + 4 bytes.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every reader fails through here, so each message reads "<kind> is not valid: <what> (offset N)",
// where N is an absolute stream position.
[[noreturn]] void Invalid(const char16_t* kind, const String& what, std::int64_t offset) {
  throw EInvalidGraphic(String(kind) + u" is not valid: " + what + u" (offset " + IntToStr(offset) + u")");
}

// Reads exactly `count` bytes or raises EInvalidGraphic naming the offset.
void ReadExact(TStream& stream, void* buffer, std::int64_t count, const char16_t* kind) {
  // The position is taken before the read, so the error names where the short data began rather
  // than where the stream stopped.
  const std::int64_t at = stream.GetPosition();
  if (stream.Read(buffer, count) != count) Invalid(kind, u"the data ends early", at);
}

// Clamped at zero, so a stream positioned past its end reports no bytes left instead of a negative
// count.
std::int64_t Remaining(TStream& stream) { return std::max<std::int64_t>(0, stream.GetSize() - stream.GetPosition()); }

// A decoded image: 32-bit BGRA, top row first.
struct TDecoded {
  int Width = 0;
  int Height = 0;
  // Records only the depth the file declared; Pixels always holds four bytes per pixel whatever
  // this says.
  TPixelFormat Format = pf24bit;
  std::vector<std::uint8_t> Pixels;
};

// Counts the mask's trailing zero bits: 0x03E0 gives 5. A zero mask returns 0 instead of looping
// forever.
int MaskShift(std::uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales a masked channel value to 0..255.
std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  // A channel with no mask reads as 0, which also avoids dividing by a zero max below.
  if (!mask) return 0;
  const int shift = MaskShift(mask);
  const std::uint32_t max = mask >> shift;
  // Example: with green mask 0x03E0, a field value of 31 gives 31*255/31 = 255, and a value of 16
  // gives 4080/31 = 131.
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// Reads a device-independent bitmap whose header starts at the stream's
// position and whose pixels start `pixelOffset` bytes after `base` (or right
// after the palette when pixelOffset < 0). `limit` is the stream position the
// DIB may not pass.
TDecoded ReadDIB(TStream& stream, std::int64_t base, std::int64_t pixelOffset, std::int64_t limit, bool iconMask,
                 const char16_t* kind) {
  const std::int64_t headerAt = stream.GetPosition();
  // Bytes between from and limit, never negative. Every size check below uses it instead of the
  // stream's size, so an icon image cannot reach into the next directory entry.
  auto available = [&](std::int64_t from) { return std::max<std::int64_t>(0, limit - from); };
  if (available(headerAt) < 4) Invalid(kind, u"the bitmap header is missing", headerAt);
  // Sized for the largest, 124-byte, header and zeroed, so any byte past the declared header size
  // reads as 0.
  std::uint8_t h[124] = {};
  ReadExact(stream, h, 4, kind);
  const std::uint32_t headerSize = Get32(h);
  // Accepts headers from 40 to 124 bytes; the 12-byte core header is rejected.
  if (headerSize < 40 || headerSize > 124)
    Invalid(kind, u"unsupported bitmap header size " + IntToStr(headerSize), headerAt);
  // Checked before the second read, so a short stream fails with this message and not the generic
  // "ends early".
  if (available(headerAt) < headerSize) Invalid(kind, u"the bitmap header is cut short", headerAt);
  ReadExact(stream, h + 4, headerSize - 4, kind);
  const std::int32_t width = GetI32(h + 4);
  std::int32_t height = GetI32(h + 8);
  const std::uint16_t planes = Get16(h + 12);
  const std::uint16_t bits = Get16(h + 14);
  const std::uint32_t compression = Get32(h + 16);
  std::uint32_t colorsUsed = Get32(h + 32);
  // Width and height magnitudes are capped at 0xFFFFFF, so the 64-bit products below stay far from
  // overflow.
  if (width < 0 || width > 0xFFFFFF) Invalid(kind, u"width " + IntToStr(width), headerAt + 4);
  // INT32_MIN is excluded because negating it for a top-down image would overflow.
  if (height == INT32_MIN || height < -0xFFFFFF || height > 0xFFFFFF)
    Invalid(kind, u"height " + IntToStr(height), headerAt + 8);
  if (planes != 1) Invalid(kind, u"plane count " + IntToStr(planes), headerAt + 12);
  const bool topDown = height < 0;
  height = topDown ? -height : height;
  // An icon image declares the height of its colour rows plus its AND mask, so a 32 x 32 icon says
  // 64; halving gives the visible height. Icon images must be bottom-up.
  if (iconMask) {
    if (topDown) Invalid(kind, u"a top-down icon image", headerAt + 8);
    height /= 2;
  }
  // Bounds the pixel count before anything is allocated. The product is taken in 64 bits, so
  // 0xFFFFFF x 0xFFFFFF cannot overflow.
  if (std::int64_t{width} * height > TBitmap::MaxPixels)
    Invalid(kind, u"an image of " + IntToStr(width) + u" x " + IntToStr(height) + u" pixels is too large",
            headerAt + 4);

  TDecoded result;
  switch (bits) {
    case 1:
      result.Format = pf1bit;
      break;
    case 4:
      result.Format = pf4bit;
      break;
    case 8:
      result.Format = pf8bit;
      break;
    case 16:
      result.Format = pf16bit;
      break;
    case 24:
      result.Format = pf24bit;
      break;
    case 32:
      result.Format = pf32bit;
      break;
    default:
      Invalid(kind, u"unsupported bit count " + IntToStr(bits), headerAt + 14);
  }
  // Channel masks: BI_RGB defaults, or BI_BITFIELDS / BI_ALPHABITFIELDS masks
  // from a V4/V5 header or from the words after a 40-byte header.
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
  // BI_RGB defaults: 16-bit is 5-5-5 with the top bit unused, and 32-bit is 8-8-8 with the high
  // byte treated as alpha.
  if (bits == 16) {
    redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
  } else if (bits == 32) {
    redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF, alphaMask = 0xFF000000;
  }
  if (compression == 3 || compression == 6) {
    if (bits != 16 && bits != 32) Invalid(kind, u"bit fields with " + IntToStr(bits) + u" bits", headerAt + 16);
    // A header of 52 bytes or more carries the colour masks itself; from 56 bytes on it also
    // carries the alpha mask.
    if (headerSize >= 52) {
      redMask = Get32(h + 40), greenMask = Get32(h + 44), blueMask = Get32(h + 48);
      alphaMask = headerSize >= 56 ? Get32(h + 52) : 0;
    } else {
      // A header shorter than 52 bytes is followed by three mask words, or by four when
      // compression 6 adds an alpha mask.
      const int words = compression == 6 ? 4 : 3;
      std::uint8_t m[16] = {};
      if (available(stream.GetPosition()) < words * 4) Invalid(kind, u"the colour masks are cut short", headerAt);
      ReadExact(stream, m, words * 4, kind);
      redMask = Get32(m), greenMask = Get32(m + 4), blueMask = Get32(m + 8);
      alphaMask = words == 4 ? Get32(m + 12) : 0;
    }
  } else if (compression != 0) {
    Invalid(kind, u"unsupported compression " + IntToStr(compression), headerAt + 16);
  }

  std::vector<std::uint8_t> palette;
  // colorsUsed 0 means the full 2^bits entries. For example, a 4-bit image gets 16 entries of 4
  // bytes (blue, green, red, reserved), 64 bytes in all. Up to 256 entries are read at any depth.
  if (bits <= 8) {
    const std::uint32_t maxColors = 1u << bits;
    if (colorsUsed == 0) colorsUsed = maxColors;
    if (colorsUsed > 256) Invalid(kind, u"palette of " + IntToStr(colorsUsed) + u" colours", headerAt + 32);
    if (available(stream.GetPosition()) < std::int64_t{colorsUsed} * 4)
      Invalid(kind, u"the palette is cut short", stream.GetPosition());
    palette.resize(std::size_t{colorsUsed} * 4);
    ReadExact(stream, palette.data(), static_cast<std::int64_t>(palette.size()), kind);
  }

  // Rows are padded to a multiple of 4 bytes. Width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
  // bytes: 9 of pixels and 3 of padding.
  const std::int64_t stride = (std::int64_t{width} * bits + 31) / 32 * 4;
  const std::int64_t pixelBytes = stride * height;
  // The AND mask has 1 bit per pixel and is padded the same way: width 32 needs 4 bytes and width
  // 33 needs 8.
  const std::int64_t maskStride = (std::int64_t{width} + 31) / 32 * 4;
  const std::int64_t maskBytes = iconMask ? maskStride * height : 0;
  // pixelOffset is measured from base, which is the start of the file header for BMP files; a
  // negative value means the pixels follow the palette directly, as in icons.
  const std::int64_t pixelsAt = pixelOffset >= 0 ? base + pixelOffset : stream.GetPosition();
  // An offset pointing back into the header or palette is refused. base + 10 is where a BMP file
  // header stores the offset.
  if (pixelsAt < stream.GetPosition() && pixelOffset >= 0)
    Invalid(kind, u"pixel data offset " + IntToStr(pixelOffset) + u" inside the header", base + 10);
  if (pixelsAt > limit) Invalid(kind, u"pixel data offset " + IntToStr(pixelOffset) + u" beyond the end", base + 10);
  // All colour and mask bytes must lie before limit before the raw buffer is allocated.
  if (available(pixelsAt) < pixelBytes + maskBytes)
    Invalid(kind,
            u"the pixel data needs " + IntToStr(pixelBytes + maskBytes) + u" bytes, " + IntToStr(available(pixelsAt)) +
                u" remain",
            pixelsAt);
  // A BMP may leave a gap between the palette and the pixels, so the reader seeks to them.
  stream.SetPosition(pixelsAt);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(pixelBytes + maskBytes));
  ReadExact(stream, raw.data(), static_cast<std::int64_t>(raw.size()), kind);

  result.Width = width;
  result.Height = height;
  // Zero-filled, so a palette index at or above colorsUsed leaves black (with alpha 255) instead
  // of reading past the palette.
  result.Pixels.assign(static_cast<std::size_t>(std::int64_t{width} * height * 4), 0);
  bool anyAlpha = false;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* src = raw.data() + stride * row;
    // With a positive height the last stored row is the top one, so Pixels always ends up top row
    // first.
    const int y = topDown ? row : height - 1 - row;
    std::uint8_t* dst = result.Pixels.data() + std::int64_t{y} * width * 4;
    for (int x = 0; x < width; ++x, dst += 4) {
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          // Example: at 4 bits, perByte is 2, so x = 0 takes the high nibble (shift 4) and x = 1
          // the low nibble (shift 0); at 1 bit, x = 0 takes bit 7.
          const int perByte = 8 / bits;
          const int shift = (perByte - 1 - x % perByte) * bits;
          const std::uint32_t index = (src[x / perByte] >> shift) & ((1u << bits) - 1);
          if (index < colorsUsed) {
            dst[0] = palette[index * 4], dst[1] = palette[index * 4 + 1], dst[2] = palette[index * 4 + 2];
          }
          dst[3] = 255;
          break;
        }
        case 16:
        case 32: {
          // Pixels are little-endian words; each mask then picks out its channel, which is scaled
          // to 0..255 and stored in blue, green, red, alpha order.
          const std::uint32_t pixel = bits == 16 ? Get16(src + x * 2) : Get32(src + x * 4);
          dst[0] = Channel(pixel, blueMask), dst[1] = Channel(pixel, greenMask), dst[2] = Channel(pixel, redMask);
          dst[3] = alphaMask ? Channel(pixel, alphaMask) : 255;
          // Records whether any pixel has nonzero alpha. Both the all-zero fallback below and the
          // icon-mask choice depend on it.
          anyAlpha = anyAlpha || dst[3] != 0;
          break;
        }
        default:  // 24
          // 24-bit source pixels are already in blue, green, red order.
          dst[0] = src[x * 3], dst[1] = src[x * 3 + 1], dst[2] = src[x * 3 + 2], dst[3] = 255;
      }
    }
  }
  // Many writers leave the fourth byte of 32-bit pixels zero: an image whose
  // alpha is zero everywhere is opaque, not invisible.
  if (alphaMask && !anyAlpha)
    for (std::size_t i = 3; i < result.Pixels.size(); i += 4) result.Pixels[i] = 255;
  // The AND mask applies unless a 32-bit image carries real alpha. A set mask bit makes that pixel
  // fully transparent.
  if (iconMask && !(bits == 32 && anyAlpha)) {
    // The mask rows follow the colour rows in raw.
    const std::uint8_t* mask = raw.data() + pixelBytes;
    for (int row = 0; row < height; ++row) {
      // Mask rows are bottom-up like the colour rows; top-down icons were rejected above, so this
      // mapping always holds.
      const int y = height - 1 - row;
      for (int x = 0; x < width; ++x)
        if (mask[maskStride * row + x / 8] & (0x80 >> (x % 8))) result.Pixels[(std::size_t(y) * width + x) * 4 + 3] = 0;
    }
  }
  return result;
}

// BITMAPINFOHEADER and pixels (bottom-up) of a 24- or 32-bit image; an icon
// image doubles the height and appends its AND mask.
std::vector<std::uint8_t> WriteDIB(const TBitmap& bitmap, int bits, bool iconMask) {
  // The source rows are 4-byte BGRA; 24-bit output drops each pixel's alpha byte.
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  const std::int64_t stride = (std::int64_t{width} * bits + 31) / 32 * 4;
  const std::int64_t maskStride = (std::int64_t{width} + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  // Space for the 40-byte header and the padded rows, plus the mask rows for an icon.
  out.reserve(static_cast<std::size_t>(40 + (stride + (iconMask ? maskStride : 0)) * height));
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  // Doubled for icons to cover the AND mask, which matches the halving in ReadDIB.
  Put32(out, static_cast<std::uint32_t>(iconMask ? height * 2 : height));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(bits));
  // Compression 0: plain BI_RGB, no masks.
  Put32(out, 0);
  // The image size counts only the colour rows, not the mask.
  Put32(out, static_cast<std::uint32_t>(stride * height));
  Put32(out, 3780);  // 96 dpi in pixels per metre
  Put32(out, 3780);
  // Colours used and colours important are both 0: no palette follows.
  Put32(out, 0);
  Put32(out, 0);
  // Rows are written bottom-up, starting with the last scan line.
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    std::size_t written = 0;
    for (int x = 0; x < width; ++x) {
      out.insert(out.end(), row + x * 4, row + x * 4 + (bits == 32 ? 4 : 3));
      written += bits == 32 ? 4 : 3;
    }
    // Pads each row from its written bytes up to stride: width 3 at 24 bits writes 9 bytes and
    // then 3 zero bytes.
    out.resize(out.size() + static_cast<std::size_t>(stride) - written, 0);
  }
  // A mask bit is set only where alpha is exactly 0, so partly transparent pixels still rely on
  // their alpha. ReadDIB ignores this mask when the 32-bit alpha is nonzero anywhere.
  if (iconMask) {
    for (int y = height - 1; y >= 0; --y) {
      const std::uint8_t* row = bitmap.ScanLine(y);
      std::vector<std::uint8_t> mask(static_cast<std::size_t>(maskStride), 0);
      for (int x = 0; x < width; ++x)
        if (row[x * 4 + 3] == 0) mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80 >> (x % 8)));
      out.insert(out.end(), mask.begin(), mask.end());
    }
  }
  return out;
}

// Paints `source` stretched onto `rect` of the canvas's surface, blending by
// alpha (nearest-neighbour sampling).
void BlendOnto(TCanvas& canvas, const TRect& rect, const TBitmap& source) {
  // The surface is the bitmap that the canvas's context draws into; a canvas without one draws
  // nothing.
  TBitmap* surface = canvas.Handle()->GetSurface();
  // Drawing a bitmap onto itself returns at once, because source rows would be overwritten while
  // they are still being read.
  if (!surface || source.GetEmpty() || rect.IsEmpty() || surface == &source) return;
  // Only the part of rect inside the surface is painted, but sampling below still measures from
  // rect's own origin, so a clipped image is not shifted.
  const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, surface->GetWidth());
  const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, surface->GetHeight());
  const std::int64_t w = rect.Width(), h = rect.Height();
  for (int y = y0; y < y1; ++y) {
    // Nearest-neighbour row choice: with a rect 20 rows tall and a source 10 rows tall, y - Top =
    // 7 gives 7 * 10 / 20 = source row 3.
    const int sy = static_cast<int>((std::int64_t{y - rect.Top} * source.GetHeight()) / h);
    const std::uint8_t* src = source.ScanLine(sy);
    std::uint8_t* dst = surface->ScanLine(y);
    for (int x = x0; x < x1; ++x) {
      const int sx = static_cast<int>((std::int64_t{x - rect.Left} * source.GetWidth()) / w);
      const std::uint8_t* s = src + sx * 4;
      std::uint8_t* d = dst + x * 4;
      const int a = s[3];
      // Source-over blend with rounding: s = 255, d = 0 and a = 128 give (32640 + 127) / 255 =
      // 128.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
      // Destination alpha keeps the larger of the two values, so drawing never makes the surface
      // more transparent.
      d[3] = static_cast<std::uint8_t>(std::max<int>(d[3], a));
    }
  }
}

// The canvas of a bitmap: its context draws into the bitmap's pixels.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}

 protected:
  // Builds the canvas's context at 96 dpi with the bitmap as its surface, so canvas drawing writes
  // straight into the bitmap's pixels.
  void CreateHandle() override {
    auto dc = std::make_unique<TDeviceContext>(96, 96);
    dc->SetSurface(FBitmap);
    AdoptHandle(std::move(dc));
  }

 private:
  TBitmap* FBitmap;  // non-owning: the bitmap owns this canvas
};

}  // namespace

// --- TGraphic -----------------------------------------------------------------------------------

void TGraphic::SetTransparent(bool value) {
  // Equal values return early, so OnChange fires only on a real change.
  if (value == FTransparent) return;
  FTransparent = value;
  Changed();
}

void TGraphic::Changed() {
  // OnChange is optional; with none assigned, a change notifies nobody.
  if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const String& fileName) {
  // Opens the file read-only and hands it to the stream reader, so files and other streams share
  // one format path.
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const String& fileName) const {
  // fmCreate is used, so the file is created or truncated before the graphic is written.
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

// --- TBitmap ---------------------------------------------------------------------------------------

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height) { SetSize(width, height); }
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  // Negative sizes clamp to 0; an unchanged size returns without reallocating or notifying.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == FWidth && height == FHeight) return;
  // Checked before allocating, with the same bound that ReadDIB applies to loaded images.
  if (std::int64_t{width} * height > MaxPixels)
    throw EInvalidGraphicOperation(u"Bitmap of " + IntToStr(width) + u" x " + IntToStr(height) +
                                   u" pixels is too large");
  // Each new byte starts at 0xFF, so new area is opaque white. The overlap is copied row by row
  // from the top-left, so growing keeps the old image there and shrinking crops the right and
  // bottom.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(std::int64_t{width} * height * 4), 0xFF);
  const int keepW = std::min(width, FWidth), keepH = std::min(height, FHeight);
  // keepW > 0 skips the copy when either the old or the new width is zero.
  for (int y = 0; keepW > 0 && y < keepH; ++y)
    std::memcpy(pixels.data() + std::int64_t{y} * width * 4, FPixels.data() + std::int64_t{y} * FWidth * 4,
                static_cast<std::size_t>(keepW) * 4);
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FPixelFormat) return;
  FPixelFormat = format;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(this);
  return FCanvas.get();
}

// Row y starts y * width * 4 bytes in. There is no range check, so callers keep 0 <= y < height.
std::uint8_t* TBitmap::ScanLine(int y) { return FPixels.data() + std::int64_t{y} * FWidth * 4; }
const std::uint8_t* TBitmap::ScanLine(int y) const { return FPixels.data() + std::int64_t{y} * FWidth * 4; }

TColor TBitmap::GetPixel(int x, int y) const {
  // Coordinates outside the image give clNone.
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clNone;
  const std::uint8_t* p = ScanLine(y) + x * 4;
  // Pixels are stored blue, green, red; alpha is not part of the returned colour.
  return RGB(p[2], p[1], p[0]);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  std::uint8_t* p = ScanLine(y) + x * 4;
  // The colour is resolved to plain RGB first, and the pixel is written fully opaque.
  const TColor rgb = ColorToRGB(color);
  p[0] = static_cast<std::uint8_t>(GetBValue(rgb));
  p[1] = static_cast<std::uint8_t>(GetGValue(rgb));
  p[2] = static_cast<std::uint8_t>(GetRValue(rgb));
  p[3] = 255;
}

void TBitmap::Assign(const TPersistent* source) {
  // An icon is copied through its bitmap, so assigning an icon copies its pixels.
  if (const auto* icon = dynamic_cast<const TIcon*>(source)) source = &icon->Image();
  const auto* bitmap = dynamic_cast<const TBitmap*>(source);
  if (!bitmap) {
    TGraphic::Assign(source);
    return;
  }
  // Self-assignment changes nothing and fires no event.
  if (bitmap == this) return;
  FWidth = bitmap->FWidth;
  FHeight = bitmap->FHeight;
  FPixels = bitmap->FPixels;
  FPixelFormat = bitmap->FPixelFormat;
  // SetTransparent may fire Changed itself, and Changed follows below, so OnChange can fire twice
  // here.
  SetTransparent(bitmap->GetTransparent());
  Changed();
}

void TBitmap::LoadFromStream(TStream& stream) {
  // The pixel offset in the file header is measured from this position.
  const std::int64_t start = stream.GetPosition();
  // The DIB may use every byte up to the stream's end; the file-size field in the header is not
  // consulted.
  const std::int64_t limit = stream.GetSize();
  std::uint8_t fileHeader[14];
  if (Remaining(stream) < 14) Invalid(u"Bitmap image", u"the file header is cut short", start);
  ReadExact(stream, fileHeader, 14, u"Bitmap image");
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid(u"Bitmap image", u"no \"BM\" signature", start);
  // Handed to ReadDIB, which checks that it lies past the palette and before limit.
  const std::uint32_t pixelOffset = Get32(fileHeader + 10);
  TDecoded image = ReadDIB(stream, start, pixelOffset, limit, false, u"Bitmap image");
  // Fields are replaced only after ReadDIB returns, so a load that throws leaves the bitmap as it
  // was.
  FWidth = image.Width;
  FHeight = image.Height;
  FPixels = std::move(image.Pixels);
  FPixelFormat = image.Format;
  Changed();
}

void TBitmap::LoadDIB(TStream& stream, std::int64_t size, bool iconMask) {
  const std::int64_t start = stream.GetPosition();
  // The declared size is clamped to the bytes left in the stream; a negative size puts the limit
  // at start, so the header check fails.
  const std::int64_t limit = start + std::clamp<std::int64_t>(size, 0, Remaining(stream));
  // -1 tells ReadDIB that the pixels follow the palette directly.
  TDecoded image = ReadDIB(stream, start, -1, limit, iconMask, u"Bitmap image");
  FWidth = image.Width;
  FHeight = image.Height;
  FPixels = std::move(image.Pixels);
  FPixelFormat = image.Format;
  Changed();
}

void TBitmap::SaveToStream(TStream& stream) const {
  // Only pf32bit keeps alpha; every other format, including paletted and 16-bit, is saved as
  // 24-bit.
  const int bits = FPixelFormat == pf32bit ? 32 : 24;
  const std::vector<std::uint8_t> dib = WriteDIB(*this, bits, false);
  std::vector<std::uint8_t> out;
  out.reserve(14 + dib.size());
  out.push_back('B');
  out.push_back('M');
  // The total file size: the 14-byte file header plus the DIB.
  Put32(out, static_cast<std::uint32_t>(14 + dib.size()));
  // The two reserved words are written as zero.
  Put32(out, 0);
  // Pixels start at 54, since WriteDIB puts no palette or masks after its 40-byte header.
  Put32(out, 14 + 40);
  out.insert(out.end(), dib.begin(), dib.end());
  stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const { BlendOnto(canvas, rect, *this); }

// --- TMetafile ------------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t EmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t WmfPlaceableKey = 0x9AC6CDD7;
constexpr int MetafileDpi = 96;

// Rounds to the nearest 0.01 mm at 96 dpi: 96 px gives (243840 + 48) / 96 = 2540, and 1 px gives
// 2588 / 96 = 26. Results are capped at INT_MAX.
int PixelsToHundredthsMM(int pixels) {
  return static_cast<int>(
      std::min<std::int64_t>((std::int64_t{pixels} * 2540 + MetafileDpi / 2) / MetafileDpi, 0x7FFFFFFF));
}

// An enhanced metafile of the given size with no drawing records.
std::vector<std::uint8_t> EmptyEmf(int width, int height) {
  // A header record followed by an EOF record: 88 + 20 bytes and 2 records, as its own fields
  // declare.
  std::vector<std::uint8_t> out;
  Put32(out, 1);   // EMR_HEADER
  Put32(out, 88);  // record size
  // The bounds are inclusive, so width 100 gives right 99; a zero size gives 0, not -1.
  for (std::uint32_t v : {0u, 0u, static_cast<std::uint32_t>(std::max(width - 1, 0)),
                          static_cast<std::uint32_t>(std::max(height - 1, 0))})
    Put32(out, v);  // bounds, pixels
  for (std::uint32_t v : {0u, 0u, static_cast<std::uint32_t>(PixelsToHundredthsMM(width)),
                          static_cast<std::uint32_t>(PixelsToHundredthsMM(height))})
    Put32(out, v);  // frame, 0.01 mm
  Put32(out, EmfSignature);
  Put32(out, 0x10000);  // version
  Put32(out, 88 + 20);  // file size
  Put32(out, 2);        // records
  Put16(out, 1);        // handles
  Put16(out, 0);
  Put32(out, 0);    // description length
  Put32(out, 0);    // description offset
  Put32(out, 0);    // palette entries
  Put32(out, 960);  // reference device: 960 x 960 pixels on 254 x 254 mm (96 dpi)
  Put32(out, 960);
  Put32(out, 254);
  Put32(out, 254);
  // The EOF record: size 20, no palette entries, palette offset 16, and a closing size word of 20.
  Put32(out, 14);  // EMR_EOF
  Put32(out, 20);
  Put32(out, 0);
  Put32(out, 16);
  Put32(out, 20);
  return out;
}

}  // namespace

void TMetafile::SetWidth(int width) {
  // Negative values clamp to 0, and an unchanged width fires no event.
  width = std::max(width, 0);
  if (width == FWidth) return;
  FWidth = width;
  Changed();
}

void TMetafile::SetHeight(int height) {
  height = std::max(height, 0);
  if (height == FHeight) return;
  FHeight = height;
  Changed();
}

// The size in 0.01 mm, rounded as in PixelsToHundredthsMM.
int TMetafile::GetMMWidth() const { return PixelsToHundredthsMM(FWidth); }
int TMetafile::GetMMHeight() const { return PixelsToHundredthsMM(FHeight); }

void TMetafile::Assign(const TPersistent* source) {
  const auto* metafile = dynamic_cast<const TMetafile*>(source);
  if (!metafile) {
    TGraphic::Assign(source);
    return;
  }
  if (metafile == this) return;
  FWidth = metafile->FWidth;
  FHeight = metafile->FHeight;
  // The raw records are copied together with the flag saying which format they are in.
  FEnhanced = metafile->FEnhanced;
  FData = metafile->FData;
  SetTransparent(metafile->GetTransparent());
  Changed();
}

void TMetafile::LoadFromStream(TStream& stream) {
  constexpr const char16_t* Kind = u"Metafile";
  const std::int64_t start = stream.GetPosition();
  // Bytes from start to the stream's end; the whole metafile, in either format, must fit in this.
  const std::int64_t available = Remaining(stream);
  std::uint8_t head[88];
  // 22 bytes is the size of the placeable header, which is also enough to test its key.
  if (available < 22) Invalid(Kind, u"the header is cut short", start);
  ReadExact(stream, head, 22, Kind);
  if (Get32(head) == WmfPlaceableKey) {
    // Placeable header, then the metafile header whose size is in 16-bit words.
    if (available < 22 + 18) Invalid(Kind, u"the header is cut short", start);
    std::uint8_t wmf[18];
    ReadExact(stream, wmf, 18, Kind);
    // The bounding box is four signed 16-bit words at 6..12, in units; the word at 14 gives the
    // units per inch.
    const int left = static_cast<std::int16_t>(Get16(head + 6)), top = static_cast<std::int16_t>(Get16(head + 8));
    const int right = static_cast<std::int16_t>(Get16(head + 10)), bottom = static_cast<std::int16_t>(Get16(head + 12));
    const int inch = Get16(head + 14);
    if (inch == 0) Invalid(Kind, u"zero units per inch", start + 14);
    // The metafile size is stored in 16-bit words and counted from after the 22-byte placeable
    // header: 100 words give 222 bytes.
    const std::int64_t size = 22 + std::int64_t{Get32(wmf + 6)} * 2;
    // The header-size word must be 9 words, which is the 18 bytes just read.
    if (Get16(wmf + 2) != 9 || size < 22 + 18) Invalid(Kind, u"bad metafile header", start + 22);
    if (size > available)
      Invalid(Kind, u"the metafile needs " + IntToStr(size) + u" bytes, " + IntToStr(available) + u" remain", start);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    // The whole file, including the placeable header, is re-read into data so that SaveToStream
    // can patch that header in place.
    stream.SetPosition(start);
    ReadExact(stream, data.data(), size, Kind);
    // Converted to pixels at 96 dpi: a box 1440 units wide at 1440 units per inch gives 96.
    FWidth = static_cast<int>(std::abs(right - left) * std::int64_t{MetafileDpi} / inch);
    FHeight = static_cast<int>(std::abs(bottom - top) * std::int64_t{MetafileDpi} / inch);
    FEnhanced = false;
    FData = std::move(data);
    Changed();
    return;
  }
  // The EMF path needs the full 88-byte header record.
  if (available < 88) Invalid(Kind, u"the header is cut short", start);
  ReadExact(stream, head + 22, 88 - 22, Kind);
  // The first record must be type 1 (the header), with the signature at offset 40.
  if (Get32(head) != 1 || Get32(head + 40) != EmfSignature) Invalid(Kind, u"no EMF header", start);
  const std::uint32_t headerSize = Get32(head + 4);
  const std::uint32_t size = Get32(head + 48);
  // The header size must be a multiple of 4, at least 88, and no larger than the file.
  if (headerSize < 88 || headerSize > size || headerSize % 4) Invalid(Kind, u"bad header size", start + 4);
  if (size > available)
    Invalid(Kind, u"the metafile needs " + IntToStr(size) + u" bytes, " + IntToStr(available) + u" remain", start + 48);
  std::vector<std::uint8_t> data(size);
  // The header bytes already read are placed first, so data holds the file from start.
  std::memcpy(data.data(), head, 88);
  ReadExact(stream, data.data() + 88, size - 88, Kind);
  // Walk the records once so that a damaged chain is found now and not by
  // whoever replays it; every record takes at least 8 bytes, so the walk is
  // linear.
  std::uint32_t at = headerSize;
  bool sawEof = false;
  while (at < size && !sawEof) {
    if (size - at < 8) Invalid(Kind, u"a record is cut short", start + at);
    const std::uint32_t type = Get32(data.data() + at), recordSize = Get32(data.data() + at + 4);
    // Sizes must be 4-byte multiples that end inside data; comparing with size - at avoids
    // overflow in at + recordSize.
    if (recordSize < 8 || recordSize % 4 || recordSize > size - at)
      Invalid(Kind, u"record size " + IntToStr(recordSize), start + at + 4);
    // The walk stops at the first EOF record; any bytes after it are kept but not checked.
    sawEof = type == 14;
    at += recordSize;
  }
  if (!sawEof) Invalid(Kind, u"no end-of-file record", start + at);
  const std::int32_t frameLeft = GetI32(head + 24), frameTop = GetI32(head + 28);
  const std::int32_t frameRight = GetI32(head + 32), frameBottom = GetI32(head + 36);
  // Turns 0.01 mm back into pixels with rounding: 2540 gives (243840 + 1270) / 2540 = 96. The
  // absolute value makes a reversed frame give a positive size.
  auto toPixels = [](std::int64_t hundredths) {
    return static_cast<int>(std::min<std::int64_t>((std::abs(hundredths) * MetafileDpi + 1270) / 2540, 0x7FFFFFFF));
  };
  // The subtraction is done in 64 bits, so extreme frame corners cannot overflow.
  FWidth = toPixels(std::int64_t{frameRight} - frameLeft);
  FHeight = toPixels(std::int64_t{frameBottom} - frameTop);
  FEnhanced = true;
  FData = std::move(data);
  Changed();
}

void TMetafile::SaveToStream(TStream& stream) const {
  // A metafile with no data is saved as a header-only EMF at its current size.
  if (FData.empty()) {
    const std::vector<std::uint8_t> emf = EmptyEmf(FWidth, FHeight);
    stream.WriteBuffer(emf.data(), static_cast<std::int64_t>(emf.size()));
    return;
  }
  // The records stay as read; the size fields follow Width and Height.
  std::vector<std::uint8_t> data = FData;
  if (FEnhanced) {
    // The frame's far corner; a frame beyond the coordinate range wraps
    // as the file's 32-bit fields do.
    const std::uint32_t left = Get32(data.data() + 24), top = Get32(data.data() + 28);
    // Example: left 0 and a width of 96 px give right 2540.
    Set32(data, 32, left + static_cast<std::uint32_t>(PixelsToHundredthsMM(FWidth)));
    Set32(data, 36, top + static_cast<std::uint32_t>(PixelsToHundredthsMM(FHeight)));
  } else {
    // The placeable header is patched: the size is converted back to units, so 96 px at 1440 units
    // per inch gives right = left + 1440.
    const int inch = Get16(data.data() + 14);
    const int left = static_cast<std::int16_t>(Get16(data.data() + 6));
    const int top = static_cast<std::int16_t>(Get16(data.data() + 8));
    const auto right = static_cast<std::uint16_t>(left + std::int64_t{FWidth} * inch / MetafileDpi);
    const auto bottom = static_cast<std::uint16_t>(top + std::int64_t{FHeight} * inch / MetafileDpi);
    data[10] = static_cast<std::uint8_t>(right), data[11] = static_cast<std::uint8_t>(right >> 8);
    data[12] = static_cast<std::uint8_t>(bottom), data[13] = static_cast<std::uint8_t>(bottom >> 8);
    std::uint16_t checksum = 0;  // XOR of the first ten words
    // The checksum at offset 20 covers the words just patched, so it is recomputed after them.
    for (int i = 0; i < 10; ++i) checksum ^= Get16(data.data() + i * 2);
    data[20] = static_cast<std::uint8_t>(checksum), data[21] = static_cast<std::uint8_t>(checksum >> 8);
  }
  stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
}

// Draws nothing: the records are never replayed onto the canvas.
void TMetafile::Draw(TCanvas&, const TRect&) const {}

// --- TIcon -------------------------------------------------------------------------------------------------

TIcon::TIcon() : FImage(std::make_unique<TBitmap>()) { FImage->SetPixelFormat(pf32bit); }
TIcon::~TIcon() = default;

// The bitmap's own SetSize fires its Changed first, then the icon fires its own.
void TIcon::SetSize(int width, int height) {
  FImage->SetSize(width, height);
  Changed();
}

// Icons and bitmaps are both copied into FImage; any other source goes to the base class.
void TIcon::Assign(const TPersistent* source) {
  if (const auto* icon = dynamic_cast<const TIcon*>(source)) {
    if (icon == this) return;
    FImage->Assign(&icon->Image());
  } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
    FImage->Assign(bitmap);
  } else {
    TGraphic::Assign(source);
    return;
  }
  // Forced to 32-bit so that saving keeps alpha; a bitmap assigned from pf24bit becomes pf32bit
  // here.
  FImage->SetPixelFormat(pf32bit);
  Changed();
}

void TIcon::LoadFromStream(TStream& stream) {
  constexpr const char16_t* Kind = u"Icon image";
  const std::int64_t start = stream.GetPosition();
  const std::int64_t available = Remaining(stream);
  std::uint8_t dir[6];
  if (available < 6) Invalid(Kind, u"the directory is cut short", start);
  ReadExact(stream, dir, 6, Kind);
  // The reserved word must be 0 and the type 1 or 2; both types load the same way.
  if (Get16(dir) != 0 || (Get16(dir + 2) != 1 && Get16(dir + 2) != 2)) Invalid(Kind, u"not an icon file", start);
  const int count = Get16(dir + 4);
  // Directory entries are 16 bytes each and are checked against the stream before they are
  // allocated.
  if (std::int64_t{count} * 16 > available - 6) Invalid(Kind, u"the directory is cut short", start + 4);
  // A directory with no entries loads as an empty image.
  if (count == 0) {
    FImage->SetSize(0, 0);
    Changed();
    return;
  }
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(count) * 16);
  ReadExact(stream, entries.data(), static_cast<std::int64_t>(entries.size()), Kind);
  // The largest image, the deepest colour among equals.
  int best = 0;
  // A width or height byte of 0 means 256. Pairs compare area first, then the bit-count word, so
  // 32 x 32 at 32 bits beats 32 x 32 at 8 bits, and 48 x 48 at 8 bits beats both.
  auto area = [&](int i) {
    const int w = entries[i * 16] ? entries[i * 16] : 256, h = entries[i * 16 + 1] ? entries[i * 16 + 1] : 256;
    return std::make_pair(w * h, static_cast<int>(Get16(entries.data() + i * 16 + 6)));
  };
  // Ties keep the earlier entry.
  for (int i = 1; i < count; ++i)
    if (area(i) > area(best)) best = i;
  // end starts just past the directory and grows to cover the furthest image.
  std::int64_t end = start + 6 + std::int64_t{count} * 16;
  for (int i = 0; i < count; ++i) {
    const std::int64_t size = Get32(entries.data() + i * 16 + 8), offset = Get32(entries.data() + i * 16 + 12);
    // Every entry is checked, not just the chosen one. Offsets are relative to start, and both
    // fields are 32-bit, so their sum fits in 64 bits.
    if (offset + size > available)
      Invalid(Kind, u"image " + IntToStr(i) + u" lies beyond the end", start + 6 + i * 16 + 8);
    end = std::max(end, start + offset + size);
  }
  const std::int64_t size = Get32(entries.data() + best * 16 + 8), offset = Get32(entries.data() + best * 16 + 12);
  stream.SetPosition(start + offset);
  std::uint8_t signature[4] = {};
  // The signature is only read when the entry holds 4 bytes, and the position is restored so that
  // LoadDIB starts at the header.
  if (size >= 4) {
    ReadExact(stream, signature, 4, Kind);
    stream.SetPosition(start + offset);
  }
  // PNG-coded entries are refused instead of being parsed as a DIB.
  if (signature[0] == 0x89 && signature[1] == 'P' && signature[2] == 'N' && signature[3] == 'G')
    Invalid(Kind, u"PNG-coded icon images are not supported", start + offset);
  // Loaded into a new bitmap, and FImage is replaced only after success, so a failed load keeps
  // the old image.
  auto image = std::make_unique<TBitmap>();
  // size bounds the DIB to its own entry; iconMask halves the height and applies the AND mask.
  image->LoadDIB(stream, size, true);
  image->SetPixelFormat(pf32bit);
  FImage = std::move(image);
  // Leaves the stream after the furthest image, not after the chosen one.
  stream.SetPosition(end);
  Changed();
}

void TIcon::SaveToStream(TStream& stream) const {
  std::vector<std::uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);
  // An empty image is written as a 6-byte directory with no entries, which LoadFromStream reads
  // back as empty.
  if (FImage->GetEmpty()) {
    Put16(out, 0);
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    return;
  }
  // Always written as 32-bit with an AND mask.
  const std::vector<std::uint8_t> dib = WriteDIB(*FImage, 32, true);
  Put16(out, 1);
  // Sizes of 256 and more are written as 0; readers take the size from the image.
  out.push_back(static_cast<std::uint8_t>(FImage->GetWidth() >= 256 ? 0 : FImage->GetWidth()));
  out.push_back(static_cast<std::uint8_t>(FImage->GetHeight() >= 256 ? 0 : FImage->GetHeight()));
  // Palette count 0 and a reserved 0 byte.
  out.push_back(0);
  out.push_back(0);
  // One plane, 32 bits per pixel.
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, static_cast<std::uint32_t>(dib.size()));
  // The image follows right after the 6-byte directory and its single 16-byte entry.
  Put32(out, 6 + 16);
  out.insert(out.end(), dib.begin(), dib.end());
  stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

// The icon's bitmap is drawn with alpha blending through BlendOnto.
void TIcon::Draw(TCanvas& canvas, const TRect& rect) const { BlendOnto(canvas, rect, *FImage); }
