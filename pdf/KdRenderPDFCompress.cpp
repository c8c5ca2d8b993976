// Background compression of finished pages (detail/Compressor.h).
#include "detail/Compressor.h"

#include <system_error>

namespace kdpdf::detail {

// Copies Data into a memory stream rewound to its start, hands it to the hook with Method, which
// the hook may change, then takes the whole of Out, from its first byte to its size, as the
// encoded bytes.
void RunCompressHook(const TCompressEvent& Hook, std::string_view Data, std::string& Encoded, String& Method) {
  TMemoryStream In;
  In.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  In.SetPosition(0);
  TMemoryStream Out;
  Hook(In, Out, Method);
  Encoded.assign(reinterpret_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.GetSize()));
}

TStreamEncoder HookEncoder(TCompressEvent Hook) {
  // With no hook there is no encoder at all, not one that copies the data.
  if (!Hook) return {};
  return [Hook = std::move(Hook)](std::string_view Data, std::string& Encoded, String& Method) {
    RunCompressHook(Hook, Data, Encoded, Method);
  };
}

// Starts up to Threads workers; if the system refuses a thread, the workers already started stay
// and the rest of the work falls to Wait.
TCompressor::TCompressor(TStreamEncoder Encoder, int Threads) : FEncoder(std::move(Encoder)) {
  try {
    for (int I = 0; I < Threads; ++I) FThreads.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Out of threads: the ones started, and Wait, do the work.
  }
}

// Jobs still queued are dropped, and only the job a worker is running finishes, since RunOldest
// never looks at FStop.
TCompressor::~TCompressor() {
  {
    const std::lock_guard Lock(FLock);
    FStop = true;
    FQueue.clear();
  }
  FQueued.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
}

// The job is shared with the queue, so the caller can hold it and wait on it while a worker fills
// it in.
std::shared_ptr<TCompressJob> TCompressor::Submit(std::string Data) {
  auto Job = std::make_shared<TCompressJob>();
  Job->Data = std::move(Data);
  {
    const std::lock_guard Lock(FLock);
    FQueue.push_back(Job);
  }
  FQueued.notify_one();
  return Job;
}

// A waiting caller runs queued jobs itself, oldest first, instead of idling. It sleeps only when
// the queue is empty and its job is still running on another thread. Any error the encoder threw
// is rethrown here, after the lock is released.
void TCompressor::Wait(TCompressJob& Job) {
  std::unique_lock Lock(FLock);
  while (!Job.Done) {
    if (FQueue.empty())
      FFinished.wait(Lock);
    else
      RunOldest(Lock);
  }
  Lock.unlock();
  if (Job.Error) std::rethrow_exception(Job.Error);
}

void TCompressor::Work() {
  std::unique_lock Lock(FLock);
  for (;;) {
    FQueued.wait(Lock, [this] { return FStop || !FQueue.empty(); });
    if (FStop) return;
    RunOldest(Lock);
  }
}

// Needs the lock held and a non-empty queue. The encoder runs unlocked so that other threads can
// submit and wait meanwhile. Done is set under the lock and every waiter is woken, because
// FFinished is shared by all jobs.
void TCompressor::RunOldest(std::unique_lock<std::mutex>& Lock) {
  const std::shared_ptr<TCompressJob> Job = std::move(FQueue.front());
  FQueue.pop_front();
  Lock.unlock();
  try {
    FEncoder(Job->Data, Job->Encoded, Job->Method);
  } catch (...) {
    Job->Error = std::current_exception();
  }
  // Swapping with an empty string releases the input's memory as soon as it is encoded.
  std::string().swap(Job->Data);
  Lock.lock();
  Job->Done = true;
  FFinished.notify_all();
}

}  // namespace kdpdf::detail
