/*
 * Runs a renderer on a background thread over a snapshot stream that is still being written. The
 * writer queues chunks under one mutex: Append adds bytes at the end, waiting while too much is
 * queued, and Patch rewrites an earlier position. WaitBeyond and Settle move queued chunks into
 * the copy stream through TakeIn, which writes outside the lock and restores the copy's position.
 * Appended bytes are scanned for the total-page macro. End, Abandon and ReaderDone change the
 * shared flags and wake every waiter. TKDLiveRender starts the thread on construction; Finish,
 * RaiseIfFailed or the destructor join it.
 */
#include "detail/LiveRender.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "KdDefine.h"
#include "KdRender.h"
#include "SysUtils.h"
#include "TempFileStream.h"

namespace {

// The total-page macro as its UTF-16LE bytes stand in a text record.
std::string PageTotalBytes() {
  // Each UTF-16 unit becomes its low byte, then its high byte. For example, unit 0x1234 gives
  // 0x34, 0x12.
  const String Marker = MacroMarkerText(midTotalPages);
  std::string Bytes;
  for (const char16_t Unit : Marker) {
    Bytes += static_cast<char>(Unit & 0xFF);
    Bytes += static_cast<char>(Unit >> 8);
  }
  return Bytes;
}

const std::string& PageTotal() {
  // Built once, on first use.
  static const std::string Bytes = PageTotalBytes();
  return Bytes;
}

// Whether Marker stands in Bytes. Its first byte, 0xFD, is rare in text
// records, so looking for that byte first is the fast way.
bool Contains(std::string_view Bytes, std::string_view Marker) {
  // Expects a non-empty marker.
  const char Lead = Marker.front();
  for (std::size_t At = Bytes.find(Lead); At != std::string_view::npos; At = Bytes.find(Lead, At + 1))
    if (Bytes.compare(At, Marker.size(), Marker) == 0) return true;
  return false;
}

}  // namespace

// --- TKDLiveStream ----------------------------------------------------------------------

TKDLiveStream::TKDLiveStream(bool InMemory)
    : FOwnedCopy(InMemory ? std::unique_ptr<TStream>(std::make_unique<TMemoryStream>())
                          : std::unique_ptr<TStream>(std::make_unique<TTempFileStream>())),
      FCopy(FOwnedCopy.get()) {}

TKDLiveStream::TKDLiveStream(TStream& Target) : FCopy(&Target) {}

TKDLiveStream::~TKDLiveStream() = default;

void TKDLiveStream::Scan(const std::vector<std::uint8_t>& Bytes) {
  // Once the marker is found, later chunks are no longer scanned.
  if (FPrintsPageTotal || Bytes.empty()) return;
  const std::string& Marker = PageTotal();
  const std::string_view View(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  // The tail of the bytes before, so that a marker split between two
  // hand-overs is found too.
  std::string Window = FScanTail;
  // Example: for a 6-byte marker, the tail holds the previous chunk's last 5 bytes. Adding 6 new
  // bytes covers every way the marker can be split.
  Window.append(View.substr(0, Marker.size()));
  FPrintsPageTotal = Contains(Window, Marker) || Contains(View, Marker);
  // Size minus one is enough, because a whole marker inside the older bytes was already found.
  const std::size_t Keep = Marker.size() - 1;
  if (Bytes.size() >= Keep) {
    FScanTail.assign(reinterpret_cast<const char*>(Bytes.data() + Bytes.size() - Keep), Keep);
  } else {
    FScanTail.append(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    // A short chunk is appended to the tail, and the tail is trimmed back to its last Keep bytes.
    if (FScanTail.size() > Keep) FScanTail.erase(0, FScanTail.size() - Keep);
  }
}

void TKDLiveStream::TakeIn(std::unique_lock<std::mutex>& Lock) {
  std::deque<TChunk> Chunks;
  Chunks.swap(FQueue);
  FQueued = 0;
  const bool Ended = FEnded;
  const int EndPageCount = FEndPageCount;
  FChanged.notify_all();  // room for the writer
  Lock.unlock();
  const std::int64_t Back = FCopy->GetPosition();
  try {
    for (const TChunk& Chunk : Chunks) {
      // A negative position marks appended bytes, written at FCopyEnd. Any other chunk is a patch
      // at its own position.
      if (Chunk.Position < 0) {
        Scan(Chunk.Bytes);
        FCopy->SetPosition(FCopyEnd);
        FCopyEnd += static_cast<std::int64_t>(Chunk.Bytes.size());
      } else {
        FCopy->SetPosition(Chunk.Position);
      }
      FCopy->WriteBuffer(Chunk.Bytes.data(), static_cast<std::int64_t>(Chunk.Bytes.size()));
    }
  } catch (...) {
    // The position is restored and the lock retaken before rethrowing, so the caller's lock is
    // held as it expects.
    FCopy->SetPosition(Back);
    Lock.lock();
    throw;
  }
  FCopy->SetPosition(Back);
  if (Ended) {
    FTakenEnd = true;
    FPageCount = EndPageCount;
  }
  Lock.lock();
}

void TKDLiveStream::WaitBeyond(std::int64_t Position) {
  std::unique_lock Lock(FMutex);
  const auto Pending = [this] { return !FQueue.empty() || (FEnded && !FTakenEnd); };
  for (;;) {
    if (FAbandoned) throw EAbort(u"The report was given up while it was being rendered");
    if (Pending()) TakeIn(Lock);
    // Returns when the end has been taken in or the copy already reaches past Position.
    if (FTakenEnd || FCopy->GetSize() > Position) return;
    // TakeIn lets go of the lock: what came meanwhile has been announced already.
    if (!Pending()) FChanged.wait(Lock);
  }
}

void TKDLiveStream::WaitForEnd() {
  while (!FTakenEnd) WaitBeyond(INT64_MAX);
}

void TKDLiveStream::Append(std::vector<std::uint8_t> Bytes) {
  if (Bytes.empty()) return;
  std::unique_lock Lock(FMutex);
  // A renderer slower than the report holds the writer back rather than
  // letting the bytes between them grow without bound.
  FChanged.wait(Lock, [this] { return FQueued < MaxQueued || FReaderDone; });
  // Once the reader has finished, bytes meant only for the private copy are dropped.
  if (FReaderDone && !CopyIsTarget()) return;
  FQueued += Bytes.size();
  FQueue.push_back(TChunk{-1, std::move(Bytes)});
  FChanged.notify_all();
}

void TKDLiveStream::Patch(std::int64_t Position, std::vector<std::uint8_t> Bytes) {
  std::lock_guard Lock(FMutex);
  if (FReaderDone && !CopyIsTarget()) return;
  // Unlike Append, Patch does not wait for queue room.
  FQueued += Bytes.size();
  FQueue.push_back(TChunk{Position, std::move(Bytes)});
  FChanged.notify_all();
}

void TKDLiveStream::End(int PageCount) {
  std::lock_guard Lock(FMutex);
  FEnded = true;
  FEndPageCount = PageCount;
  FChanged.notify_all();
}

void TKDLiveStream::Abandon() {
  std::lock_guard Lock(FMutex);
  FAbandoned = true;
  FChanged.notify_all();
}

void TKDLiveStream::ReaderDone() {
  std::lock_guard Lock(FMutex);
  FReaderDone = true;
  // Bytes for the writer's target still have to get there (Settle).
  if (!CopyIsTarget()) {
    FQueue.clear();
    FQueued = 0;
  }
  FChanged.notify_all();
}

void TKDLiveStream::Settle() {
  std::unique_lock Lock(FMutex);
  if (!FQueue.empty()) TakeIn(Lock);
}

// --- TKDLiveRender ----------------------------------------------------------------------

TKDLiveRender::TKDLiveRender(TKDRender& Renderer, bool InMemory) : FRenderer(Renderer), FStream(InMemory) { Start(); }

TKDLiveRender::TKDLiveRender(TKDRender& Renderer, TStream& Target) : FRenderer(Renderer), FStream(Target) { Start(); }

void TKDLiveRender::Start() {
  FThread = std::thread([this] {
    try {
      const TFileName Name = FRenderer.GetOutputFileName();
      // An empty output file name means Render; otherwise PrintRender is called with that file.
      if (Name.empty())
        FRenderer.Render(&FStream);
      else
        FRenderer.PrintRender(&FStream, Name);
    } catch (...) {
      FFailure = std::current_exception();
      // The release store pairs with the acquire load in RaiseIfFailed, so FFailure is visible
      // once the flag is seen.
      FFailed.store(true, std::memory_order_release);
    }
    // Called after success and failure alike, so a writer waiting in Append wakes up.
    FStream.ReaderDone();
  });
}

TKDLiveRender::~TKDLiveRender() { Abandon(); }

void TKDLiveRender::Join() noexcept {
  if (FThread.joinable()) FThread.join();
  // The renderer must not keep the stream, which goes with this object.
  if (FRenderer.GetSNPStream() == &FStream) FRenderer.SetSNPStream(nullptr);
}

void TKDLiveRender::RaiseIfFailed() {
  if (!FFailed.load(std::memory_order_acquire)) return;
  // The thread is joined before rethrowing, so it has finished with the stream.
  Join();
  std::rethrow_exception(FFailure);
}

void TKDLiveRender::Finish(int PageCount) {
  FStream.End(PageCount);
  Join();
  if (FFailure) std::rethrow_exception(FFailure);
}

void TKDLiveRender::Abandon() noexcept {
  // Does nothing once the thread has been joined.
  if (!FThread.joinable()) return;
  FStream.Abandon();
  Join();
}
