/*
 * Tests EncodeJpeg, DecodeJpeg and TJPEGImage through round trips: a synthetic gradient is encoded
 * from BGRA or RGB memory, checked for the expected markers, decoded and compared channel by
 * channel within a tolerance of 12. Sample files come from the fuzz corpus and cover progressive,
 * restart, greyscale and CMYK coding as well as oversized and damaged input. Errors are expected
 * as EJpegError from the functions and as EConvertError or EInvalidGraphic from TJPEGImage.
 * Helpers find marker bytes and measure the worst channel difference, so each test only states
 * sizes, strides and expectations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Jpeg.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fuzz corpus beside the test data folder doubles as the sample files.
std::filesystem::path CorpusDir() { return kdtest::TestDataDir().parent_path() / "corpus/jpeg_fuzz"; }

Bytes ReadCorpus(const std::string& name) {
  const std::string bytes = kdtest::ReadFileBytes(CorpusDir() / name);
  return Bytes(bytes.begin(), bytes.end());
}

// Uses the decoder's default pixel limit.
TJpegPicture Decode(const Bytes& bytes) { return DecodeJpeg(bytes.data(), bytes.size()); }

// A smooth colour gradient in BGRA (what JPEG keeps well) with a given row padding.
Bytes Gradient(int width, int height, std::size_t stride) {
  // Each row spans stride bytes, of which only 4 * width hold pixels; the rest keep 0xEE.
  Bytes pixels(stride * height, 0xEE);  // padding bytes must not matter
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.data() + stride * y + 4 * x;
      p[0] = static_cast<std::uint8_t>(40 + 4 * x);
      p[1] = static_cast<std::uint8_t>(200 - 3 * y);
      // The cast wraps values past 255; at 64 pixels wide, 40 + 4 * 63 = 292 becomes 36, so wider
      // gradients gain sharp steps.
      p[2] = static_cast<std::uint8_t>(100 + 2 * (x + y));
      p[3] = 0;  // alpha is ignored
    }
  }
  return pixels;
}

Bytes ToRgb(const Bytes& bgra, int width, int height, std::size_t stride) {
  Bytes rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = bgra.data() + stride * y + 4 * x;
      // Reverses the BGRA order into tightly packed R, G, B.
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  }
  return rgb;
}

// Offset of the first 0xFF `marker` pair, or npos.
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t marker) {
  // Stops one byte short of the end so jpeg[i + 1] stays in range, and returns the first match.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  }
  return std::string::npos;
}

bool HasMarker(const Bytes& jpeg, std::uint8_t marker) { return FindMarker(jpeg, marker) != std::string::npos; }

int MaxDifference(const Bytes& bgra, std::size_t stride, const TJpegPicture& picture) {
  int worst = 0;
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int a = bgra[stride * y + 4 * x + c];
        // The decoded picture is tightly packed, 4 bytes per pixel; the same c indexes both
        // buffers, so both are in B, G, R order, and alpha is not compared.
        const int b = picture.Pixels[(static_cast<std::size_t>(y) * picture.Width + x) * 4 + c];
        worst = std::max(worst, std::abs(a - b));
      }
    }
  }
  return worst;
}

TEST(Jpeg, EncodesBaselineColourThatDecodesBack) {
  constexpr int kWidth = 37, kHeight = 23;  // not multiples of the 16-pixel MCU
  // 37 * 4 = 148 bytes of pixels plus 12 bytes of padding, 160 in all.
  const std::size_t stride = kWidth * 4 + 12;
  const Bytes bgra = Gradient(kWidth, kHeight, stride);
  const Bytes rgb = ToRgb(bgra, kWidth, kHeight, stride);

  const Bytes fromBgra = EncodeJpeg(bgra.data(), kWidth, kHeight, stride, jpfBGRA32, 90);
  const Bytes fromRgb = EncodeJpeg(rgb.data(), kWidth, kHeight, kWidth * 3, jpfRGB24, 90);
  // Equal bytes show that neither pixel layout nor row padding reaches the output.
  EXPECT_EQ(fromBgra, fromRgb);  // same picture, same bytes, whatever the layout
  EXPECT_EQ(fromBgra, EncodeJpeg(bgra.data(), kWidth, kHeight, stride, jpfBGRA32, 90));

  ASSERT_GE(fromBgra.size(), 4u);
  // The file must start with SOI, FF D8, and end with EOI, FF D9.
  EXPECT_EQ(fromBgra[0], 0xFF);
  EXPECT_EQ(fromBgra[1], 0xD8);
  EXPECT_EQ(fromBgra[fromBgra.size() - 2], 0xFF);
  EXPECT_EQ(fromBgra.back(), 0xD9);
  EXPECT_TRUE(HasMarker(fromBgra, 0xC0));   // baseline frame
  EXPECT_FALSE(HasMarker(fromBgra, 0xC2));  // not progressive
  EXPECT_TRUE(HasMarker(fromBgra, 0xE0));   // JFIF
  const std::size_t sof = FindMarker(fromBgra, 0xC0);
  // After the two marker bytes and two length bytes, offset 4 holds the sample precision and
  // offset 9 the component count.
  EXPECT_EQ(fromBgra[sof + 4], 8);  // bits per component
  EXPECT_EQ(fromBgra[sof + 9], 3);  // colour components

  const TJpegPicture picture = Decode(fromBgra);
  EXPECT_EQ(picture.Width, kWidth);
  EXPECT_EQ(picture.Height, kHeight);
  ASSERT_EQ(picture.Pixels.size(), std::size_t{kWidth} * kHeight * 4);
  EXPECT_LE(MaxDifference(bgra, stride, picture), 12);
  for (std::size_t i = 3; i < picture.Pixels.size(); i += 4) ASSERT_EQ(picture.Pixels[i], 255);
}

TEST(Jpeg, QualityIsClampedAndChangesTheSize) {
  const Bytes bgra = Gradient(64, 64, 256);
  const auto encode = [&](int quality) { return EncodeJpeg(bgra.data(), 64, 64, 256, jpfBGRA32, quality); };
  // Quality is clamped to 1..100: 0 and -5 encode as 1, and 500 as 100.
  EXPECT_EQ(encode(0), encode(1));
  EXPECT_EQ(encode(-5), encode(1));
  EXPECT_EQ(encode(500), encode(100));
  EXPECT_LT(encode(10).size(), encode(100).size());
}

TEST(Jpeg, EncoderRefusesBadImages) {
  const Bytes pixels(64 * 4, 0);
  struct TCase {
    const char* Name;
    const std::uint8_t* Pixels;
    int Width, Height;
    std::size_t Stride;
  };
  const TCase cases[] = {
      {"zero width", pixels.data(), 0, 1, 4},
      {"negative height", pixels.data(), 1, -1, 4},
      {"too wide", pixels.data(), 65501, 1, 65501 * 4},
      {"short stride", pixels.data(), 8, 1, 31},
      {"no pixels", nullptr, 1, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(EncodeJpeg(c.Pixels, c.Width, c.Height, c.Stride, jpfBGRA32, 90), EJpegError);
  }
}

TEST(Jpeg, DecodesOtherColourSpacesAndCodings) {
  // Every sample is 24 x 16 whatever its coding.
  for (const char* name : {"baseline.jpg", "progressive.jpg", "restart.jpg", "gray.jpg"}) {
    SCOPED_TRACE(name);
    const TJpegPicture picture = Decode(ReadCorpus(name));
    EXPECT_EQ(picture.Width, 24);
    EXPECT_EQ(picture.Height, 16);
    EXPECT_EQ(picture.Pixels.size(), 24u * 16u * 4u);
  }
  // Greyscale spreads to three equal channels.
  const TJpegPicture gray = Decode(ReadCorpus("gray.jpg"));
  // Bytes 40 to 42 are the B, G and R of pixel 10.
  EXPECT_EQ(gray.Pixels[40], gray.Pixels[41]);
  EXPECT_EQ(gray.Pixels[41], gray.Pixels[42]);

  // Uniform cyan written with inverted inks and the Adobe marker.
  const TJpegPicture cmyk = Decode(ReadCorpus("cmyk.jpg"));
  ASSERT_EQ(cmyk.Pixels.size(), 24u * 16u * 4u);
  // Pixels come back as B, G, R, A, so cyan gives high blue and green and low red.
  EXPECT_GE(cmyk.Pixels[0], 250);  // blue
  EXPECT_GE(cmyk.Pixels[1], 250);  // green
  EXPECT_LE(cmyk.Pixels[2], 5);    // red
  EXPECT_EQ(cmyk.Pixels[3], 255);
}

TEST(Jpeg, DamagedDataRaisesWithPosition) {
  const Bytes good = ReadCorpus("baseline.jpg");
  auto expectError = [](const Bytes& bytes, const std::string& fragment) {
    try {
      DecodeJpeg(bytes.data(), bytes.size());
      ADD_FAILURE() << "no exception for " << fragment;
    } catch (const EJpegError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
      // Every message starts with the same prefix.
      EXPECT_EQ(std::string(e.what()).rfind("JPEG error: ", 0), 0u) << e.what();
    }
  };
  expectError({}, "Empty input file");
  expectError({'P', 'N', 'G', 0}, "Not a JPEG file");
  // libjpeg pads a file cut short with grey; we refuse it instead, at every cut.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Every length from 0 up to one short of the file is refused.
    EXPECT_THROW(DecodeJpeg(good.data(), cut), EJpegError);
  }
  // The message carries the byte position where the data ran out.
  expectError(Bytes(good.begin(), good.end() - 100), "Premature end of JPEG file (at byte");

  Bytes badHuffman = good;
  // 14 bytes cover the scan header for three components: marker 2, length 2, count 1, two per
  // component 6, and three more 3.
  const std::size_t scan = FindMarker(good, 0xDA) + 14;  // past the scan header
  // Stopping two bytes early keeps the EOI marker, so only the entropy data is damaged.
  std::fill(badHuffman.begin() + static_cast<std::ptrdiff_t>(scan), badHuffman.end() - 2, 0xFF);
  EXPECT_THROW(DecodeJpeg(badHuffman.data(), badHuffman.size()), EJpegError);
}

TEST(Jpeg, OversizedPicturesAreRefusedBeforeDecoding) {
  // 65000 x 65000 claimed by a 700-byte file: refused from the header alone.
  const Bytes huge = ReadCorpus("huge-dimensions.jpg");
  try {
    Decode(huge);
    FAIL() << "no exception";
  } catch (const EJpegError& e) {
    EXPECT_STREQ(e.what(), "JPEG error: the image of 65000 x 65000 pixels is too large");
  }
  const Bytes good = ReadCorpus("baseline.jpg");
  // The limit is inclusive: 24 * 16 = 384 pixels pass and 383 is refused.
  EXPECT_EQ(DecodeJpeg(good.data(), good.size(), 24 * 16).Width, 24);
  EXPECT_THROW(DecodeJpeg(good.data(), good.size(), 24 * 16 - 1), EJpegError);
}

// --- TJPEGImage ---------------------------------------------------------------------

// A gradient bitmap of the given size.
std::unique_ptr<TBitmap> GradientBitmap(int width, int height) {
  auto bitmap = std::make_unique<TBitmap>(width, height);
  const Bytes pixels = Gradient(width, height, static_cast<std::size_t>(width) * 4);
  // Copied row by row, since only each row's start is obtained from the bitmap.
  for (int y = 0; y < height; ++y) std::memcpy(bitmap->ScanLine(y), pixels.data() + y * width * 4, width * 4);
  return bitmap;
}

Bytes Saved(const TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  return Bytes(stream.Memory(), stream.Memory() + stream.GetSize());
}

TEST(JPEGImage, BitmapsAreEncodedAtTheQualityInForceWhenFirstCompressed) {
  const auto bitmap = GradientBitmap(40, 30);
  TJPEGImage image;
  EXPECT_EQ(image.GetCompressionQuality(), 90);
  image.SetCompressionQuality(100);
  image.Assign(bitmap.get());
  EXPECT_EQ(image.GetWidth(), 40);
  EXPECT_EQ(image.GetHeight(), 30);
  // Assigning a bitmap keeps it uncompressed until data is first needed.
  EXPECT_FALSE(image.GetCompressed());

  image.SetCompressionQuality(10);  // not compressed yet: this quality applies
  const Bytes low = Saved(image);
  EXPECT_TRUE(image.GetCompressed());
  // Saving compresses at the quality set at that moment, giving the same bytes as a direct encode
  // at 10 with a stride of 40 * 4 = 160.
  EXPECT_EQ(low, EncodeJpeg(bitmap->ScanLine(0), 40, 30, 160, jpfBGRA32, 10));
  image.SetCompressionQuality(100);  // compressed data stays as it is
  // Once compressed, a new quality no longer changes the saved bytes.
  EXPECT_EQ(Saved(image), low);

  TJPEGImage copy;
  copy.Assign(&image);
  EXPECT_EQ(copy.Data(), low);
  // The copy takes the source's current quality, 100, yet keeps its compressed bytes.
  EXPECT_EQ(copy.GetCompressionQuality(), 100);
  TFont font;
  // A graphic that is not a picture cannot be assigned.
  EXPECT_THROW(copy.Assign(&font), EConvertError);

  TJPEGImage empty;
  EXPECT_TRUE(empty.GetEmpty());
  // An empty image saves no bytes at all.
  EXPECT_TRUE(Saved(empty).empty());
}

TEST(JPEGImage, LoadsJpegFilesAndRefusesDamagedOnes) {
  const auto bitmap = GradientBitmap(24, 16);
  const Bytes jpeg = EncodeJpeg(bitmap->ScanLine(0), 24, 16, 96, jpfBGRA32, 95);
  TMemoryStream stream;
  stream.WriteBuffer("pad", 3);  // loading starts at the stream's position
  stream.WriteBuffer(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  // Loading starts at position 3, past the padding, not at the stream's start.
  stream.SetPosition(3);
  TJPEGImage image;
  image.LoadFromStream(stream);
  EXPECT_EQ(image.GetWidth(), 24);
  EXPECT_EQ(image.GetHeight(), 16);
  EXPECT_EQ(image.Data(), jpeg);  // kept as read, not re-encoded

  TBitmap decoded;
  image.ToBitmap(decoded);
  ASSERT_EQ(decoded.GetWidth(), 24);
  ASSERT_EQ(decoded.GetHeight(), 16);
  TJpegPicture picture{24, 16, {}};
  for (int y = 0; y < 16; ++y)
    picture.Pixels.insert(picture.Pixels.end(), decoded.ScanLine(y), decoded.ScanLine(y) + 96);
  const Bytes original(bitmap->ScanLine(0), bitmap->ScanLine(0) + 24 * 16 * 4);
  EXPECT_LE(MaxDifference(original, 96, picture), 12);

  TMemoryStream damaged;
  damaged.WriteBuffer(jpeg.data(), 200);
  damaged.SetPosition(0);
  try {
    image.LoadFromStream(damaged);
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message().find(u"Premature end of JPEG file"), String::npos) << e.what();
  }
  // A failed load leaves the previously loaded data in place.
  EXPECT_EQ(image.Data(), jpeg);  // unchanged by the failed load
  TMemoryStream nothing;
  // An empty stream is refused as an invalid graphic.
  EXPECT_THROW(image.LoadFromStream(nothing), EInvalidGraphic);
}

}  // namespace
