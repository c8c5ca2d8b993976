#pragma once
// The platform's JPEG codec (libjpeg-turbo): baseline colour encoding for the
// PDF renderer's image objects and decoding of JPEG graphics.
//
// Neither direction ever ends the process: libjpeg's fatal errors and, when
// decoding, its warnings about corrupt data become EJpegError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "SysUtils.h"

class EJpegError : public Exception {
  using Exception::Exception;
};

// Layout of the pixels handed to the encoder.
enum TJpegPixelFormat : std::uint8_t {
  jpfRGB24,   // three bytes per pixel: red, green, blue
  jpfBGRA32,  // four bytes per pixel: blue, green, red, alpha (alpha ignored)
};

// Encodes `height` rows of `width` pixels, top row first, each row starting
// `rowStride` bytes after the previous one, as a baseline JFIF colour JPEG
// (YCbCr, 8 bits per component, Huffman coded). `quality` is taken in 1..100;
// values outside are clamped. The output is the same for the same input.
// Raises EJpegError for an empty or oversized image (JPEG allows 65500 pixels
// per side) or a stride shorter than a row.
std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t* pixels, int width, int height, std::size_t rowStride,
                                     TJpegPixelFormat format, int quality);

// A decoded picture: `Height` rows of `Width` pixels, top row first, four bytes
// per pixel in the order blue, green, red, alpha (always 255).
struct TJpegPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;
};

// Pictures larger than this are refused before any pixel memory is taken
// (64 megapixels, 256 MB of BGRA).
inline constexpr std::uint64_t kJpegMaxPixels = 64ull * 1024 * 1024;

// Decodes baseline or progressive JPEG data in greyscale, YCbCr, RGB, CMYK or
// YCCK. Raises EJpegError with libjpeg's reason ("JPEG error: ...") for data
// that is not JPEG, is damaged or cut short, describes more than `maxPixels`
// pixels, or needs an unreasonable number of progressive scans.
TJpegPicture DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels = kJpegMaxPixels);

// The class library's JPEG graphic: a picture held as pixels, as JPEG data,
// or both. Assigning a bitmap keeps its pixels uncompressed; Compress (or the
// first save) encodes them at the CompressionQuality in force then, and the
// data is kept from then on, even when the quality changes later. Loading
// keeps the data as read and decodes the pixels only when they are needed.
// Stream form: a JPEG file, from the stream's position to its end.
class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
  // 1..100; values outside are clamped. The default is 90.
  int GetCompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int quality);

  // Encodes the pixels unless JPEG data is already held.
  void Compress();
  // Whether JPEG data is held (loaded or compressed).
  bool GetCompressed() const { return !FData.empty(); }
  // The JPEG data, compressing first when needed; empty for an empty image.
  const std::vector<std::uint8_t>& Data();

  // From a TBitmap (its pixels, alpha dropped) or another TJPEGImage (a copy
  // of its data, pixels and quality); other sources raise EConvertError.
  void Assign(const TPersistent* source) override;
  // Gives `bitmap` the picture's pixels (24-bit, opaque).
  void ToBitmap(TBitmap& bitmap) const;

  // Raises EInvalidGraphic naming what is wrong when the data is not JPEG;
  // the image is then left as it was.
  void LoadFromStream(TStream& stream) override;
  // Writes the JPEG data; an image not compressed yet is encoded first, at
  // the current quality (the data is kept).
  void SaveToStream(TStream& stream) const override;
  void Draw(TCanvas& canvas, const TRect& rect) const override;

 private:
  // The decoded pixels, made from the data when first needed.
  const TBitmap& Pixels() const;
  // Encodes the pixels when no data is held yet.
  void EnsureData() const;

  int FWidth = 0;
  int FHeight = 0;
  int FQuality = 90;
  mutable std::vector<std::uint8_t> FData;  // saving a const image may compress it
  mutable std::unique_ptr<TBitmap> FPixels;
};
