#pragma once
// The platform's JPEG codec (libjpeg-turbo): baseline colour encoding for the
// PDF renderer's image objects and decoding of JPEG graphics.
//
// Neither direction ever ends the process: libjpeg's fatal errors and, when
// decoding, its warnings about corrupt data become EJpegError.
#include <cstddef>
#include <cstdint>
#include <vector>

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
