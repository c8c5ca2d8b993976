#pragma once
// Rendering while recording: the snapshot writer hands every finished stretch
// of its stream to a renderer running on a second thread, which replays the
// pages as they arrive.
//
// The writer's thread owns a TKDLiveRender. It hands over bytes only at page
// boundaries, and only bytes that will not change any more except for the
// report header's page count and page links, whose later changes it passes on
// as patches. The render thread reads a copy of the handed-over bytes through
// the TKDLiveStream, which its converter recognises: the converter renders a
// page once its bytes are in the copy, and the whole report once the writer
// has ended when the pages cannot be chosen before the report is complete (a
// page selection or range, a total page count printed on a page).
//
// The copy lives in memory when the writer's own stream does and in an
// anonymous temporary file otherwise, and at most MaxQueued bytes wait
// between the threads (the writer waits for room), so a report recorded to a
// file keeps its memory flat while it renders. A report recorded to a memory
// or temporary-file stream that starts empty needs no copy: the render thread
// writes the handed-over bytes into that stream itself, and reads them there,
// while the writer keeps only what it has not handed over (TSNPWindowStream);
// once the render thread has stopped, Settle puts what is still queued in
// place.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes.h"

class TKDRender;

class TKDLiveStream : public TStream {
 public:
  static constexpr std::size_t MaxQueued = std::size_t{1} << 20;

  explicit TKDLiveStream(bool InMemory);
  // The handed-over bytes go into Target (a TMemoryStream or TTempFileStream),
  // which must be empty and which the writer leaves alone until Settle.
  explicit TKDLiveStream(TStream& Target);
  ~TKDLiveStream() override;

  // --- The render thread --------------------------------------------------------
  // The copy of the handed-over bytes; the converter reads it directly.
  TStream& Inner() { return *FCopy; }
  // Takes in what the writer has handed over and returns once the copy holds
  // bytes beyond Position or the report has ended. Raises EAbort when the
  // writer gave the report up.
  void WaitBeyond(std::int64_t Position);
  void WaitForEnd();
  // Whether the end of the report has been taken in; PageCount is then final.
  bool Ended() const { return FTakenEnd; }
  int PageCount() const { return FPageCount; }
  // Whether the bytes taken in print the report's total page count, which is
  // known only at its end.
  bool PrintsPageTotal() const { return FPrintsPageTotal; }

  // TStream: the copy's.
  std::int64_t Read(void* Buffer, std::int64_t Count) override { return FCopy->Read(Buffer, Count); }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override { return FCopy->Write(Buffer, Count); }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override { return FCopy->Seek(Offset, Origin); }
  std::int64_t GetSize() override { return FCopy->GetSize(); }
  void SetSize(std::int64_t Size) override { FCopy->SetSize(Size); }

  // --- The writer's thread ---------------------------------------------------------
  // Bytes that follow the ones handed over before.
  void Append(std::vector<std::uint8_t> Bytes);
  // New contents for handed-over bytes at Position.
  void Patch(std::int64_t Position, std::vector<std::uint8_t> Bytes);
  void End(int PageCount);
  void Abandon();
  // The render thread has stopped: nothing waits for more bytes.
  void ReaderDone();
  // The writer's thread, once the render thread has stopped: what is still
  // queued goes into the copy.
  void Settle();

 private:
  struct TChunk {
    std::int64_t Position = -1;  // -1: appended
    std::vector<std::uint8_t> Bytes;
  };

  // Moves the queue into the copy; Lock is held on entry and exit.
  void TakeIn(std::unique_lock<std::mutex>& Lock);
  // Bytes queued after the reader stopped must still reach a target.
  bool CopyIsTarget() const { return !FOwnedCopy; }
  void Scan(const std::vector<std::uint8_t>& Bytes);

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TChunk> FQueue;
  std::size_t FQueued = 0;
  bool FEnded = false;
  bool FAbandoned = false;
  bool FReaderDone = false;
  int FEndPageCount = 0;

  // The render thread's own.
  std::unique_ptr<TStream> FOwnedCopy;  // null when the copy is the writer's target
  TStream* FCopy;                       // FOwnedCopy or the writer's target
  std::int64_t FCopyEnd = 0;            // where the next appended bytes go
  bool FTakenEnd = false;
  int FPageCount = 0;
  bool FPrintsPageTotal = false;
  std::string FScanTail;  // the last bytes scanned, for a marker across two chunks
};

// The writer's side: the render thread and the stream it reads.
class TKDLiveRender {
 public:
  // Starts the thread, which renders through Renderer.PrintRender into the
  // renderer's OutputFileName, or through Render into its own output when
  // that name is empty.
  TKDLiveRender(TKDRender& Renderer, bool InMemory);
  // The handed-over bytes go into Target (TKDLiveStream).
  TKDLiveRender(TKDRender& Renderer, TStream& Target);
  // Abandons a report that neither finished nor was abandoned.
  ~TKDLiveRender();
  TKDLiveRender(const TKDLiveRender&) = delete;
  TKDLiveRender& operator=(const TKDLiveRender&) = delete;

  TKDLiveStream& Stream() { return FStream; }
  // Raises the renderer's failure at once when it has failed.
  void RaiseIfFailed();
  // Hands over the end, waits for the renderer and raises its failure.
  void Finish(int PageCount);
  // Gives the report up and waits for the renderer, whose output goes.
  void Abandon() noexcept;
  // After Finish or Abandon: what was handed over is all in the target.
  void Settle() { FStream.Settle(); }

 private:
  void Start();
  void Join() noexcept;

  TKDRender& FRenderer;
  TKDLiveStream FStream;
  std::exception_ptr FFailure;  // set before FFailed
  std::atomic<bool> FFailed{false};
  std::thread FThread;
};
