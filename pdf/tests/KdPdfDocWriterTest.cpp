// The document writer on its own, in each mode: numbering and cross-reference
// offsets, when bytes reach the target, patching, and where a finished page's
// operators wait until they are written.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "KdRenderPDFTestSupport.h"
#include "detail/DocWriter.h"
#include "detail/PdfOut.h"

using kdpdf::detail::TDocWriter;
using kdpdf::detail::TStreamData;

namespace {

// An object with a fixed body and no document.
class TTextObject : public TKDPDFObject {
 public:
  // No document is passed, so the test must assign FID before the object is written.
  explicit TTextObject(std::string ABody) : TKDPDFObject(nullptr), FBody(std::move(ABody)) {}
  // Builds the object's bytes in FData, with a header for FID, the fixed body line and the end
  // marker. The header is written from FID, so FID must be set first.
  void InitData() override {
    kdpdf::detail::BeginObj(FData, FID);
    kdpdf::detail::Line(FData, FBody);
    kdpdf::detail::EndObj(FData);
  }

 private:
  std::string FBody;
};

// Copies the whole contents of the memory stream, GetSize bytes from Memory(), into a string.
std::string Bytes(TMemoryStream& Stream) {
  return {reinterpret_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Stream.GetSize())};
}

// A hook every reader knows, so that a mode's output is checked as a file too.
TCompressEvent HexHook() {
  // The hook hex-encodes In into Out and names the filter, so compressed output stays readable and
  // each byte value can be checked.
  return [](TStream& In, TStream& Out, String& Method) {
    kdpdftest::AsciiHexEncode(In, Out);
    Method = u"ASCIIHexDecode";
  };
}

// One writer configuration, passed straight to TDocWriter's constructor; only the buffered modes
// use a nonzero Threads.
struct TMode {
  const char* Name;
  bool Buffered;
  bool Compress;
  int Threads;
};

constexpr TMode Modes[] = {
    {"buffered", true, false, 0},   {"buffered, compressed", true, true, 0},   {"buffered, two workers", true, true, 2},
    {"streaming", false, false, 0}, {"streaming, compressed", false, true, 0},
};

TEST(PdfDocWriter, EveryModeRecordsWhereEachObjectStartsWhateverTheWriteOrder) {
  for (const TMode& Mode : Modes) {
    SCOPED_TRACE(Mode.Name);
    TMemoryStream Target;
    // Offsets in the cross-reference table count from where the document starts, so these four
    // bytes are stripped before the checks.
    Target.WriteBuffer("junk", 4);  // the document starts where the target stands
    TDocWriter Writer(Mode.Buffered,
                      Mode.Compress ? kdpdf::detail::HookEncoder(HexHook()) : kdpdf::detail::TStreamEncoder{},
                      Mode.Threads);
    // Streaming attaches the target first; buffered mode attaches it only after the objects, at
    // 546.
    if (!Mode.Buffered) Writer.Attach(Target);
    Writer.WriteHeader("1.3");
    TTextObject A("(a)"), B("(b)"), C("(c)");
    // Ids are handed out A, C, B but written A, B, C, so the object numbers differ from the file
    // order.
    A.FID = Writer.NextID();
    C.FID = Writer.NextID();
    B.FID = Writer.NextID();
    Writer.WriteObject(A);
    Writer.WriteObject(B);
    Writer.WriteObject(C);
    EXPECT_EQ(Target.GetSize(), 4) << "nothing reaches the target before a megabyte is pending";
    if (Mode.Buffered) Writer.Attach(Target);
    // The info object, id 4, is written as raw text; Register records its offset, as WriteObject
    // does for the others.
    const int Info = Writer.NextID();
    Writer.Register(Info);
    Writer.Write(std::to_string(Info) + " 0 obj\r\n<< >>\r\nendobj\r\n\r\n");
    // A's id (1) becomes /Root, as checked below.
    Writer.WriteEnd(A.FID, {});

    const std::string All = Bytes(Target);
    ASSERT_EQ(All.substr(0, 4), "junk");
    const std::string Pdf = All.substr(4);
    EXPECT_EQ(Pdf.rfind("%PDF-1.3\r\n", 0), 0u);
    // "0 5" means five entries: the free entry 0 and objects 1 to 4.
    const std::size_t XRef = Pdf.rfind("xref\r\n0 5\r\n0000000000 65535 f\r\n");
    ASSERT_NE(XRef, std::string::npos);
    for (int Id = 1; Id <= 4; ++Id) {
      // The header "xref\r\n0 5\r\n" takes 11 bytes, the free entry 20, and each entry 20, so
      // entry Id begins at XRef + 31 + 20 * (Id - 1); for Id 3 that is XRef + 71. Its first 10
      // digits are the offset.
      const std::size_t Offset = std::stoul(Pdf.substr(XRef + 31 + 20 * static_cast<std::size_t>(Id - 1), 10));
      // For id 3 this compares 8 bytes, "3 0 obj\r".
      EXPECT_EQ(Pdf.compare(Offset, std::to_string(Id).size() + 7, std::to_string(Id) + " 0 obj\r"), 0) << Id;
    }
    EXPECT_NE(Pdf.find("/Size 5\r\n/Root 1 0 R\r\n/Info 4 0 R\r\n"), std::string::npos);
    // startxref gives the table's offset within the document, not within the target.
    EXPECT_NE(Pdf.find("startxref\r\n" + std::to_string(XRef) + "\r\n%%EOF\r\n"), std::string::npos);
  }
}

TEST(PdfDocWriter, StreamingFlushesLargeOutput) {
  TMemoryStream Target;
  TDocWriter Writer(false, {}, 0);
  Writer.Attach(Target);
  Writer.Write("/Pages 4 0 R\r\n");
  // The 14 bytes plus one mebibyte all go out at once, so the target holds exactly (1 << 20) + 14
  // bytes.
  Writer.Write(std::string(1 << 20, 'x'));
  EXPECT_EQ(Target.GetSize(), (1 << 20) + 14) << "a megabyte pending goes out at once";
  Writer.Write("tail!");
  // The short tail stays pending until Flush pushes it out.
  Writer.Flush();
  const std::string Pdf = Bytes(Target);
  EXPECT_EQ(Pdf.substr(0, 14), "/Pages 4 0 R\r\n");
  EXPECT_EQ(Pdf.substr(Pdf.size() - 5), "tail!");
}

TEST(PdfDocWriter, AFinishedPageWaitsWhereItsModeKeepsItAndComesBackUnchanged) {
  // 5 + 5000 = 5005 bytes of operators.
  const std::string Operators = "2 J\r\n" + std::string(5000, 'o');
  for (const TMode& Mode : Modes) {
    for (bool Written : {false, true}) {
      if (Mode.Buffered && Written) continue;  // buffered pages are written at the end only
      SCOPED_TRACE(std::string(Mode.Name) + (Written ? ", page written" : ""));
      TDocWriter Writer(Mode.Buffered,
                        Mode.Compress ? kdpdf::detail::HookEncoder(HexHook()) : kdpdf::detail::TStreamEncoder{},
                        Mode.Threads);
      TKDPDFPageContent Done(nullptr), Next(nullptr);
      Done.FPageStream = Operators;
      // KeepPage takes the finished page and resets the next page's buffer to the common start.
      Writer.KeepPage(Done, Next.FPageStream, Written);
      EXPECT_EQ(Next.FPageStream, "2 J\r\n") << "the next page starts as every page does";
      // A page is held by the writer when buffered, or when streaming and not yet written; written
      // streaming pages are not asked for.
      const bool Kept = Mode.Buffered || !Written;
      if (Mode.Buffered) {
        EXPECT_NE(Done.FPageStream, Operators) << "the operators left the page's own buffer";
        // Without workers the next page takes over the finished page's room.
        if (Mode.Threads == 0) {
          EXPECT_GE(Next.FPageStream.capacity(), Operators.size());
        }
      }
      if (!Kept) continue;
      std::string Scratch;
      String Method = u"FlateDecode";
      // PageData returns the page's bytes and a Method pointer, which is null when no encoder ran.
      const TStreamData Data = Writer.PageData(Done, Scratch, Method);
      if (Mode.Compress) {
        ASSERT_NE(Data.Method, nullptr);
        EXPECT_EQ(*Data.Method, u"ASCIIHexDecode");
        // Hex doubles each byte, and the encoder adds one more: 2 * 5005 + 1 = 10011.
        EXPECT_EQ(Data.Bytes.size(), 2 * Operators.size() + 1);
        EXPECT_EQ(Data.Bytes.substr(0, 10), "32204A0D0A");  // "2 J\r\n"
      } else {
        EXPECT_EQ(Data.Method, nullptr);
        EXPECT_EQ(Data.Bytes, Operators);
      }
    }
  }
}

TEST(PdfDocWriter, AHookErrorOnAWorkerSurfacesWhenThePageIsWritten) {
  // Buffered mode with one worker and a hook that always throws.
  TDocWriter Writer(
      true, kdpdf::detail::HookEncoder([](TStream&, TStream&, String&) { throw std::runtime_error("no room"); }), 1);
  TKDPDFPageContent Done(nullptr);
  std::string Next = "2 J\r\n";
  Writer.KeepPage(Done, Next, false);
  std::string Scratch;
  String Method;
  // KeepPage does not throw; the worker's error is rethrown from PageData.
  EXPECT_THROW(Writer.PageData(Done, Scratch, Method), std::runtime_error);
}

}  // namespace
