// The document writer (detail/DocWriter.h).
#include "detail/Compressor.h"
#include "detail/DocWriter.h"
#include "detail/PdfOut.h"

namespace kdpdf::detail {

namespace {

// Write passes the pending bytes to the target once they reach this size (1 MiB), so the target
// receives large blocks.
constexpr std::size_t FlushSize = 1 << 20;
// In buffered mode without a compressor, every finished page stream is appended to the page store,
// so it is given this much room up front.
constexpr std::int64_t PageStoreRoom = std::int64_t{1} << 20;

// "%010d 00000 n" + CR LF: a cross-reference entry of exactly 20 bytes.
void XRefEntry(std::string& Out, std::int64_t Offset) {
  char Buffer[11];
  for (int I = 9; I >= 0; --I) {
    Buffer[I] = static_cast<char>('0' + Offset % 10);
    Offset /= 10;
  }
  Out.append(Buffer, 10);
  Out += " 00000 n\r\n";
}

}  // namespace

TDocWriter::TDocWriter(bool Buffered, TStreamEncoder Encoder, int CompressThreads)
    : FBuffered(Buffered), FEncoder(std::move(Encoder)) {
  // A compressor exists only when the whole document is buffered, an encoder is set and at least
  // one thread is asked for.
  if (FBuffered && FEncoder && CompressThreads > 0)
    FCompressor = std::make_unique<TCompressor>(FEncoder, CompressThreads);
  // Room taken at once: the pending bytes (they go out at FlushSize) and the
  // page store then grow without copying what they hold, and only the room
  // written to takes memory.
  FPending.reserve(FlushSize + FlushSize / 8);
  // The page store holds raw page streams only when no compressor takes them instead.
  if (FBuffered && !FCompressor) FPageStore.SetCapacity(PageStoreRoom);
}

TDocWriter::~TDocWriter() = default;

void TDocWriter::Attach(TStream& Target) {
  FTarget = &Target;
  // FBase counts the bytes already flushed, so taking it off the target's position ties offset 0
  // of the output to a place on the target.
  FTargetStart = Target.GetPosition() - FBase;
}

void TDocWriter::Write(std::string_view Bytes) {
  // The hash sees every byte in write order, so a content ID covers exactly what goes out.
  if (FHashing) FHash.Add(Bytes);
  FPending += Bytes;
  // Without an attached target, bytes stay pending whatever their size, and Flush does nothing
  // either.
  if (FTarget && FPending.size() >= FlushSize) Flush();
}

void TDocWriter::Flush() {
  if (!FTarget || FPending.empty()) return;
  FTarget->WriteBuffer(FPending.data(), static_cast<std::int64_t>(FPending.size()));
  // FBase grows by each flushed block, so it always equals the bytes handed to the target.
  FBase += static_cast<std::int64_t>(FPending.size());
  FPending.clear();
}

void TDocWriter::Number(TKDPDFObject& Root) {
  std::vector<TKDPDFObject*> Objects;
  Root.CollectObjects(Objects);
  // IDs follow CollectObjects order, so the object and what it collects get consecutive numbers.
  for (TKDPDFObject* Object : Objects) Object->FID = NextID();
}

void TDocWriter::Register(int Id) {
  // Objects with no number (0 or less) get no cross-reference entry.
  if (Id <= 0) return;
  // The table is indexed by number less one and grows on demand. Registering 5 while it holds
  // three entries grows it to five, and entry 4 stays 0 until object 4 is registered.
  if (FXRef.size() < static_cast<std::size_t>(Id)) FXRef.resize(static_cast<std::size_t>(Id), 0);
  FXRef[static_cast<std::size_t>(Id) - 1] = Position();
}

void TDocWriter::WriteObject(TKDPDFObject& Object) {
  Register(Object.FID);
  // InitData builds the object's bytes into FData. Clearing first drops text from any earlier
  // call, and the release afterwards frees the copy, since the bytes now sit in the pending
  // buffer.
  Object.FData.clear();
  Object.InitData();
  Write(Object.FData);
  Object.FData.clear();
  Object.FData.shrink_to_fit();
}

void TDocWriter::WriteObjects(TKDPDFObject& Root) {
  std::vector<TKDPDFObject*> Objects;
  Root.CollectObjects(Objects);
  for (TKDPDFObject* Object : Objects) WriteObject(*Object);
}

void TDocWriter::WriteHeader(std::string_view Version) {
  std::string O = "%PDF-";
  O += Version;
  O += "\r\n%\xE2\xE3\xCF\xD3\r\n\r\n";
  Write(O);
}

void TDocWriter::WriteEnd(int RootID, std::string_view ID) {
  const std::int64_t XRefPos = Position();
  const auto Count = static_cast<std::int64_t>(FXRef.size());
  std::string O;
  Line(O, "xref");
  O += "0 ";
  // The count is Count plus one, for the free entry of object 0.
  Int(O, Count + 1);
  O += CRLF;
  Line(O, "0000000000 65535 f");
  for (const std::int64_t Offset : FXRef) XRefEntry(O, Offset);
  O += CRLF;
  Line(O, "trailer");
  Line(O, "<<");
  KeyInt(O, "/Size", Count + 1);
  KeyRef(O, "/Root", RootID);
  // /Info is taken as the object numbered Count, the highest in the table. The document draws its
  // info object's number last, just before calling this.
  KeyRef(O, "/Info", static_cast<int>(Count));
  // An empty ID writes no /ID. Otherwise the same bytes, in hex, form both array elements.
  if (!ID.empty()) {
    std::string Hex;
    AppendHex(Hex, ID);
    O += "/ID [<";
    O += Hex;
    O += "> <";
    O += Hex;
    Line(O, ">]");
  }
  Line(O, ">>");
  O += CRLF;
  Line(O, "startxref");
  Int(O, XRefPos);
  O += CRLF;
  O += "%%EOF\r\n";
  Write(O);
  // Write flushes only past FlushSize, so the tail is pushed out here.
  Flush();
}

TStreamData TDocWriter::Encode(std::string_view Data, std::string& Scratch, String& Method) {
  // Without an encoder the data goes out unchanged and no method is reported.
  if (!FEncoder) return TStreamData{Data, nullptr};
  FEncoder(Data, Scratch, Method);
  return TStreamData{Scratch, &Method};
}

void TDocWriter::KeepPage(TKDPDFPageContent& Done, std::string& Next, bool Written) {
  if (FCompressor) {
    const std::size_t Size = Done.FPageStream.size();
    // The stream is moved into the job, which compresses it while later pages are drawn.
    Done.FCompressJob = FCompressor->Submit(std::move(Done.FPageStream));
    Done.FPageStream.clear();
    // Pages of a report tend to be alike in length.
    Next.reserve(Size);
    return;
  }
  if (FBuffered) {
    // Pages are appended at the store's end, and their offset and size let PageData read them back
    // later.
    const std::int64_t Offset = FPageStore.GetSize();
    FPageStore.SetPosition(Offset);
    FPageStore.WriteBuffer(Done.FPageStream.data(), static_cast<std::int64_t>(Done.FPageStream.size()));
    Done.FStoreOffset = Offset;
    Done.FStoreSize = Done.FPageStream.size();
  }
  // Once the stream is stored or written, Done no longer needs its bytes.
  if (FBuffered || Written) {
    // The finished page's buffer, the larger, goes on to the next page.
    Done.FPageStream.assign(Next);
    Next.swap(Done.FPageStream);
  }
}

TStreamData TDocWriter::PageData(TKDPDFPageContent& Content, std::string& Scratch, String& Method) {
  if (Content.FCompressJob) {
    // Moving the job out of the page empties FCompressJob, so a second call takes the other
    // branches.
    const std::shared_ptr<TCompressJob> Job = std::move(Content.FCompressJob);
    FCompressor->Wait(*Job);
    Scratch = std::move(Job->Encoded);
    Method = Job->Method;
    return TStreamData{Scratch, &Method};
  }
  // A stored page is encoded straight from the store's memory, with no copy.
  if (Content.FStoreOffset >= 0)
    return Encode({reinterpret_cast<const char*>(FPageStore.Memory()) + Content.FStoreOffset, Content.FStoreSize},
                  Scratch, Method);
  return Encode(Content.FPageStream, Scratch, Method);
}

}  // namespace kdpdf::detail
