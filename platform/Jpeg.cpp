#include "Jpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "SharedLibrary.h"

// libjpeg reports fatal errors through a callback that must not return. We
// leave it with longjmp back into the function that started the libjpeg call.
// That is only sound when no C++ object with a destructor lives between the
// jump and its target: the functions holding a setjmp below keep only plain
// libjpeg structs in their frame, the output vector lives in the caller, and
// nothing that can throw runs while a libjpeg frame is on the stack.

namespace {

// The libjpeg functions the codec calls, through one table so that the
// encoding and decoding cores are written against it alone. libjpeg is
// linked: it brings no other library, so loading it when first needed would
// save nothing measurable.
#define KD_JPEG_FUNCTIONS(X) \
  X(jpeg_std_error)          \
  X(jpeg_CreateCompress)     \
  X(jpeg_destroy_compress)   \
  X(jpeg_set_defaults)       \
  X(jpeg_set_quality)        \
  X(jpeg_start_compress)     \
  X(jpeg_write_scanlines)    \
  X(jpeg_finish_compress)    \
  X(jpeg_CreateDecompress)   \
  X(jpeg_destroy_decompress) \
  X(jpeg_mem_src)            \
  X(jpeg_read_header)        \
  X(jpeg_start_decompress)   \
  X(jpeg_read_scanlines)     \
  X(jpeg_finish_decompress)
KD_FUNCTION_TABLE(TJpegLibrary, KD_JPEG_FUNCTIONS);

const TJpegLibrary& Jpeg() {
  static const TJpegLibrary Linked = [] {
    TJpegLibrary Table;
    Table.LinkAll();
    return Table;
  }();
  return Linked;
}

// A progressive file with more scans than this is treated as an attack: each
// scan costs a pass over the whole coefficient buffer.
constexpr int kMaxScans = 1000;

struct TErrorManager {
  jpeg_error_mgr Pub;  // first member: libjpeg casts between the two
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->Message);
  std::longjmp(err->Jump, 1);
}

// Warnings (level -1) are about corrupt data, for example a file cut short,
// which libjpeg would otherwise pad with grey; we refuse such data instead.
// Trace messages (level >= 0) are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ErrorExit(cinfo);
}

void ProgressMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    std::snprintf(err->Message, sizeof err->Message, "More than %d progressive scans", kMaxScans);
    std::longjmp(err->Jump, 1);
  }
}

void InstallErrorManager(const TJpegLibrary& jpeg, TErrorManager& err) {
  jpeg.jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.emit_message = EmitMessage;
}

// --- Encoding ---------------------------------------------------------------

// A destination that appends to a vector in chunks.
struct TVectorDestination {
  jpeg_destination_mgr Pub;  // first member: libjpeg casts between the two
  std::vector<std::uint8_t>* Out;
  JOCTET Buffer[16384];
};

bool AppendNoThrow(std::vector<std::uint8_t>& out, const JOCTET* bytes, std::size_t count) noexcept {
  try {
    out.insert(out.end(), bytes, bytes + count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  dest->Pub.next_output_byte = dest->Buffer;
  dest->Pub.free_in_buffer = sizeof dest->Buffer;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  // libjpeg ignores free_in_buffer here: the whole buffer is full.
  if (!AppendNoThrow(*dest->Out, dest->Buffer, sizeof dest->Buffer)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  dest->Pub.next_output_byte = dest->Buffer;
  dest->Pub.free_in_buffer = sizeof dest->Buffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  const std::size_t used = sizeof dest->Buffer - dest->Pub.free_in_buffer;
  if (!AppendNoThrow(*dest->Out, dest->Buffer, used)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 2);
}

bool EncodeCore(const std::uint8_t* pixels, int width, int height, std::size_t rowStride, TJpegPixelFormat format,
                int quality, std::vector<std::uint8_t>& out, TVectorDestination& dest, TErrorManager& err,
                const TJpegLibrary& jpeg) {
  jpeg_compress_struct cinfo{};
  cinfo.err = &err.Pub;
  InstallErrorManager(jpeg, err);
  if (setjmp(err.Jump)) {
    jpeg.jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg.jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
  dest.Pub.init_destination = InitDestination;
  dest.Pub.empty_output_buffer = EmptyOutputBuffer;
  dest.Pub.term_destination = TermDestination;
  dest.Out = &out;
  cinfo.dest = &dest.Pub;

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  if (format == jpfBGRA32) {
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRA;
  } else {
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
  }
  jpeg.jpeg_set_defaults(&cinfo);
  jpeg.jpeg_set_quality(&cinfo, quality, TRUE);  // TRUE: quantisation tables stay baseline
  jpeg.jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<std::uint8_t*>(pixels + rowStride * cinfo.next_scanline);
    jpeg.jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg.jpeg_finish_compress(&cinfo);
  jpeg.jpeg_destroy_compress(&cinfo);
  return true;
}

// --- Decoding ---------------------------------------------------------------

enum TDecodeResult : std::uint8_t { drOk, drLibraryError, drTooLarge, drOutOfMemory };

bool GrowNoThrow(std::vector<std::uint8_t>& pixels, std::size_t size) noexcept {
  try {
    pixels.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Turns a row of CMYK into BGRA in place. Adobe writers store the inks
// inverted (0 = full ink), which the Adobe marker tells.
void CmykToBgra(std::uint8_t* row, int width, bool inverted) {
  for (int x = 0; x < width; ++x, row += 4) {
    int c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    row[0] = static_cast<std::uint8_t>(y * k / 255);
    row[1] = static_cast<std::uint8_t>(m * k / 255);
    row[2] = static_cast<std::uint8_t>(c * k / 255);
    row[3] = 255;
  }
}

TDecodeResult DecodeCore(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, TJpegPicture& out,
                         TErrorManager& err, std::size_t& offset, const TJpegLibrary& jpeg) {
  // Zeroed so that the error path may look at it whenever libjpeg fails.
  jpeg_decompress_struct cinfo{};
  jpeg_progress_mgr progress{};
  cinfo.err = &err.Pub;
  InstallErrorManager(jpeg, err);
  if (setjmp(err.Jump)) {
    offset = cinfo.src != nullptr ? size - cinfo.src->bytes_in_buffer : 0;
    jpeg.jpeg_destroy_decompress(&cinfo);
    return drLibraryError;
  }
  jpeg.jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
  progress.progress_monitor = ProgressMonitor;
  cinfo.progress = &progress;
  jpeg.jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg.jpeg_read_header(&cinfo, TRUE);

  if (static_cast<std::uint64_t>(cinfo.image_width) * cinfo.image_height > maxPixels) {
    out.Width = static_cast<int>(cinfo.image_width);
    out.Height = static_cast<int>(cinfo.image_height);
    jpeg.jpeg_destroy_decompress(&cinfo);
    return drTooLarge;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg.jpeg_start_decompress(&cinfo);

  const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) * 4;
  out.Width = static_cast<int>(cinfo.output_width);
  out.Height = static_cast<int>(cinfo.output_height);
  // Rows are added as they decode, so memory follows the data actually present
  // rather than the size the header claims.
  while (cinfo.output_scanline < cinfo.output_height) {
    const std::size_t offsetOfRow = rowBytes * cinfo.output_scanline;
    if (!GrowNoThrow(out.Pixels, offsetOfRow + rowBytes)) {
      jpeg.jpeg_destroy_decompress(&cinfo);
      return drOutOfMemory;
    }
    JSAMPROW row = out.Pixels.data() + offsetOfRow;
    jpeg.jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) CmykToBgra(row, out.Width, cinfo.saw_Adobe_marker != 0);
  }
  jpeg.jpeg_finish_decompress(&cinfo);
  jpeg.jpeg_destroy_decompress(&cinfo);
  return drOk;
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t* pixels, int width, int height, std::size_t rowStride,
                                     TJpegPixelFormat format, int quality) {
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    throw EJpegError(Format(u"JPEG error: cannot encode an image of %d x %d pixels", {width, height}));
  }
  const std::size_t bytesPerPixel = format == jpfBGRA32 ? 4 : 3;
  if (pixels == nullptr || rowStride < bytesPerPixel * static_cast<std::size_t>(width)) {
    throw EJpegError(u"JPEG error: the pixel rows are missing or shorter than the image width");
  }
  quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);

  std::vector<std::uint8_t> out;
  auto dest = std::make_unique<TVectorDestination>();  // keeps the 16 KB buffer off the stack
  TErrorManager err;
  if (!EncodeCore(pixels, width, height, rowStride, format, quality, out, *dest, err, Jpeg())) {
    throw EJpegError(u"JPEG error: " + Utf8ToString(err.Message));
  }
  return out;
}

TJpegPicture DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels) {
  TJpegPicture picture;
  TErrorManager err;
  std::size_t offset = 0;
  switch (DecodeCore(data, size, maxPixels, picture, err, offset, Jpeg())) {
    case drOk:
      return picture;
    case drLibraryError:
      throw EJpegError(
          Format(u"JPEG error: %s (at byte %d)", {Utf8ToString(err.Message), static_cast<std::int64_t>(offset)}));
    case drTooLarge:
      throw EJpegError(
          Format(u"JPEG error: the image of %d x %d pixels is too large", {picture.Width, picture.Height}));
    case drOutOfMemory:
      break;
  }
  throw EJpegError(
      Format(u"JPEG error: out of memory for an image of %d x %d pixels", {picture.Width, picture.Height}));
}

// --- TJPEGImage ----------------------------------------------------------------

namespace {

std::vector<std::uint8_t> EncodeBitmap(const TBitmap& bitmap, int quality) {
  const int width = bitmap.GetWidth();
  const int height = bitmap.GetHeight();
  if (bitmap.GetEmpty()) return {};
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  if (height == 1 || bitmap.ScanLine(1) == bitmap.ScanLine(0) + rowBytes) {
    return EncodeJpeg(bitmap.ScanLine(0), width, height, rowBytes, jpfBGRA32, quality);
  }
  // Rows that are not one block: gather them first.
  std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) std::memcpy(rows.data() + rowBytes * y, bitmap.ScanLine(y), rowBytes);
  return EncodeJpeg(rows.data(), width, height, rowBytes, jpfBGRA32, quality);
}

std::unique_ptr<TBitmap> PictureToBitmap(const TJpegPicture& picture) {
  auto bitmap = std::make_unique<TBitmap>(picture.Width, picture.Height);
  const std::size_t rowBytes = static_cast<std::size_t>(picture.Width) * 4;
  for (int y = 0; y < picture.Height; ++y) {
    std::memcpy(bitmap->ScanLine(y), picture.Pixels.data() + rowBytes * y, rowBytes);
  }
  return bitmap;
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::SetCompressionQuality(int quality) { FQuality = quality < 1 ? 1 : (quality > 100 ? 100 : quality); }

void TJPEGImage::EnsureData() const {
  if (FData.empty() && FPixels) FData = EncodeBitmap(*FPixels, FQuality);
}

void TJPEGImage::Compress() { EnsureData(); }

const std::vector<std::uint8_t>& TJPEGImage::Data() {
  EnsureData();
  return FData;
}

void TJPEGImage::Assign(const TPersistent* source) {
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
    if (jpeg == this) return;
    FWidth = jpeg->FWidth;
    FHeight = jpeg->FHeight;
    FQuality = jpeg->FQuality;
    FData = jpeg->FData;
    FPixels.reset();
    if (jpeg->FPixels) {
      FPixels = std::make_unique<TBitmap>();
      FPixels->Assign(jpeg->FPixels.get());
    }
    Changed();
    return;
  }
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
    auto pixels = std::make_unique<TBitmap>();
    pixels->Assign(bitmap);
    FPixels = std::move(pixels);
    FData.clear();
    FWidth = bitmap->GetWidth();
    FHeight = bitmap->GetHeight();
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

const TBitmap& TJPEGImage::Pixels() const {
  if (!FPixels) {
    FPixels = FData.empty() ? std::make_unique<TBitmap>() : PictureToBitmap(DecodeJpeg(FData.data(), FData.size()));
  }
  return *FPixels;
}

void TJPEGImage::ToBitmap(TBitmap& bitmap) const {
  bitmap.Assign(&Pixels());
  bitmap.SetPixelFormat(pf24bit);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  const std::int64_t size = stream.GetSize() - stream.GetPosition();
  if (size <= 0) throw EInvalidGraphic(u"JPEG image: no data");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  stream.ReadBuffer(data.data(), size);
  std::unique_ptr<TBitmap> pixels;
  try {
    pixels = PictureToBitmap(DecodeJpeg(data.data(), data.size()));
  } catch (const EJpegError& e) {
    throw EInvalidGraphic(e.Message());
  }
  FWidth = pixels->GetWidth();
  FHeight = pixels->GetHeight();
  FData = std::move(data);
  FPixels = std::move(pixels);
  Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) const {
  EnsureData();
  if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const {
  if (!GetEmpty()) Pixels().Draw(canvas, rect);
}
