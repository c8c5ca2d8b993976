// The built-in Flate compressor: the renderer's one-call compression, its
// place among the compression settings, and FlateCompress itself.
#include "KdPdfFlate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KdRenderPDFTestSupport.h"

using namespace kdpdftest;

namespace {

// Flate records whether the stream's dictionary names FlateDecode; Bytes holds the raw stream
// data.
struct TPdfStream {
  bool Flate = false;
  std::string Bytes;
};

// Every stream of Pdf in file order, with whether its dictionary names
// FlateDecode; /Length says where each ends.
std::vector<TPdfStream> StreamsOf(const std::string& Pdf) {
  std::vector<TPdfStream> Streams;
  std::size_t At = 0;
  // Reads the decimal number after the 8-byte "/Length " key.
  while ((At = Pdf.find("/Length ", At)) != std::string::npos) {
    const std::size_t Length = std::strtoul(Pdf.c_str() + At + 8, nullptr, 10);
    // ">>\r\nstream\r\n" is 12 bytes, so the data starts at Dict + 12.
    const std::size_t Dict = Pdf.find(">>\r\nstream\r\n", At);
    if (Dict == std::string::npos) break;
    TPdfStream Stream;
    // The filter name is searched for in the dictionary text from /Length to the dictionary's end.
    Stream.Flate = Pdf.substr(At, Dict - At).find("/FlateDecode") != std::string::npos;
    const std::size_t Data = Dict + 12;
    Stream.Bytes = Pdf.substr(Data, Length);
    Streams.push_back(std::move(Stream));
    // The search resumes after the data, so bytes inside a stream are never taken for a key.
    At = Data + Length;
  }
  return Streams;
}

std::string Inflate(const std::string& Packed) {
  // Content streams of these pages compress at least 2:1; grow as needed.
  for (uLongf Capacity = Packed.size() * 4 + 64;; Capacity *= 2) {
    std::string Out(Capacity, '\0');
    uLongf Size = Capacity;
    const int Result = uncompress(reinterpret_cast<Bytef*>(Out.data()), &Size,
                                  reinterpret_cast<const Bytef*>(Packed.data()), static_cast<uLong>(Packed.size()));
    if (Result == Z_OK) {
      Out.resize(Size);
      return Out;
    }
    // Any other zlib error records a failure and returns an empty string.
    if (Result != Z_BUF_ERROR) {
      ADD_FAILURE() << "not a zlib stream: " << Result;
      return {};
    }
  }
}

// Forty lines in Arial, one embedded DejaVu line with a non-Latin-1 letter, and an ellipse whose
// size depends on the page, so each page's content differs.
void DrawPage(TPdfHarness& H, int Page) {
  H.SetFont(u"Arial", 11);
  for (int Line = 0; Line < 40; ++Line)
    H.Render.LeftText(u"Page " + IntToStr(Page) + u", line " + IntToStr(Line) + u": the quick brown fox", 1.0,
                      1.0 + Line * 0.2);
  H.SetFont(u"DejaVu Sans", 12);
  H.Render.LeftText(u"Embedded \u0107", 1.0, 9.5);
  H.Render.Ellipse(2.0, 2.0, 4.0, 3.0 + Page * 0.1);
}

// Level 0 leaves Flate unset; the result is a four-page PDF with embedded fonts.
std::string Write(int Level, int Threads, bool Buffered = true) {
  TPdfHarness H;
  H.Render.SetEmbedFonts(true);
  H.Render.SetBufferDocument(Buffered);
  H.Render.SetCompressThreads(Threads);
  if (Level > 0) H.Render.SetFlateCompression(Level);
  return H.Run(4, [&](int Page) { DrawPage(H, Page); });
}

}  // namespace

// Every stream, content and font program alike, decompresses to the stream
// the uncompressed document holds; readers accept the result; the workers
// write the same bytes as the caller's thread.
TEST(PdfFlate, CompressedStreamsInflateToTheUncompressedOnes) {
  for (const bool Buffered : {true, false}) {
    // An uncompressed baseline for each buffering mode.
    const std::vector<TPdfStream> Plain = StreamsOf(Write(0, 0, Buffered));
    ASSERT_GE(Plain.size(), 5u);  // four pages and a font program
    for (const int Level : {1, 6, 12}) {
      SCOPED_TRACE(testing::Message() << "level " << Level << (Buffered ? " buffered" : " streaming"));
      const std::string Pdf = Write(Level, 0, Buffered);
      const std::vector<TPdfStream> Packed = StreamsOf(Pdf);
      ASSERT_EQ(Packed.size(), Plain.size());
      std::size_t PlainBytes = 0;
      std::size_t PackedBytes = 0;
      for (std::size_t I = 0; I < Plain.size(); ++I) {
        EXPECT_FALSE(Plain[I].Flate) << I;
        EXPECT_TRUE(Packed[I].Flate) << I;
        // Streams are paired by file order, so compression must not add, drop or reorder streams.
        EXPECT_EQ(Inflate(Packed[I].Bytes), Plain[I].Bytes) << "stream " << I;
        PlainBytes += Plain[I].Bytes.size();
        PackedBytes += Packed[I].Bytes.size();
      }
      // The packed total must be under three quarters of the plain total: 40000 plain bytes allow
      // under 30000 packed.
      EXPECT_LT(PackedBytes * 4, PlainBytes * 3);
      const std::string Text = CheckWithReaders(Pdf);
      EXPECT_NE(Text.find("Page 4, line 39"), std::string::npos);
      if (Buffered) {
        // Three workers must reproduce the single-thread bytes exactly.
        EXPECT_EQ(Write(Level, 3), Pdf);
      }
    }
  }
}

// A hook still wins; level 0 turns compression off; levels out of range are
// clamped.
TEST(PdfFlate, SettingsAroundTheHook) {
  TZvRenderPDF Render;
  // A new renderer has Flate off.
  EXPECT_EQ(Render.GetFlateCompression(), 0);
  // No argument selects DefaultFlateLevel and also turns UseCompression on.
  Render.SetFlateCompression();
  EXPECT_EQ(Render.GetFlateCompression(), kdpdf::DefaultFlateLevel);
  EXPECT_TRUE(Render.GetUseCompression());
  Render.SetFlateCompression(99);
  EXPECT_EQ(Render.GetFlateCompression(), kdpdf::MaxFlateLevel);
  Render.SetFlateCompression(0);
  EXPECT_EQ(Render.GetFlateCompression(), 0);
  // Level 0 also clears UseCompression.
  EXPECT_FALSE(Render.GetUseCompression());

  TPdfHarness H;
  H.Render.SetFlateCompression(6);
  // The hook is set after a Flate level, and its filter is the one used.
  H.Render.SetOnCompress([](TStream& In, TStream& Out, String& Method) {
    AsciiHexEncode(In, Out);
    Method = u"ASCIIHexDecode";
  });
  const std::string Pdf = H.Run(1, [&](int Page) { DrawPage(H, Page); });
  EXPECT_EQ(Pdf.find("/FlateDecode"), std::string::npos);
  EXPECT_NE(Pdf.find("/ASCIIHexDecode"), std::string::npos);

  TPdfHarness Off;
  Off.Render.SetFlateCompression(6);
  // Turning UseCompression off removes every filter even with a level set.
  Off.Render.SetUseCompression(false);
  EXPECT_EQ(Off.Run(1, [&](int Page) { DrawPage(Off, Page); }).find("/Filter"), std::string::npos);
}

TEST(PdfFlate, CompressRoundTripsEmptyAndIncompressibleData) {
  // A fixed-seed linear congruential sequence, taking bits 16 to 23 of each state, gives
  // reproducible data that barely compresses.
  std::string Noise(100000, '\0');
  unsigned Seed = 1;
  for (char& C : Noise) {
    Seed = Seed * 1103515245u + 12345u;
    C = static_cast<char>(Seed >> 16);
  }
  for (const std::string& Data : {std::string(), std::string("x"), Noise}) {
    // Levels out of range (-5, 40) must still give valid zlib data that inflates back to the
    // input, including the empty string.
    for (const int Level : {-5, 1, 12, 40}) EXPECT_EQ(Inflate(kdpdf::FlateCompress(Data, Level)), Data);
  }
}
