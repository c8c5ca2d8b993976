#pragma once
// Compression of finished pages in the background: while the renderer draws
// the next pages, worker threads run the encoder over the pages it
// handed in, and the writer collects each result in page order. The thread
// that waits for a page compresses queued pages itself meanwhile, so at the
// end of a document every thread is busy until the last page is done.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "KdRenderPDF.h"

namespace kdpdf::detail {

// The filter name the hook finds preset.
inline constexpr char16_t DefaultCompressMethod[] = u"FlateDecode";

// Encodes Data into Encoded; Method, preset by the caller, is left as the
// filter name of what Encoded holds.
using TStreamEncoder = std::function<void(std::string_view Data, std::string& Encoded, String& Method)>;

// Runs Hook over Data: Encoded receives what it wrote, Method what it left
// there (preset by the caller).
void RunCompressHook(const TCompressEvent& Hook, std::string_view Data, std::string& Encoded, String& Method);

// Hook as an encoder, through the streams it takes; empty for an empty hook.
TStreamEncoder HookEncoder(TCompressEvent Hook);

struct TCompressJob {
  std::string Data;  // released once encoded
  std::string Encoded;
  String Method = DefaultCompressMethod;
  std::exception_ptr Error;  // what the encoder threw
  bool Done = false;         // under the compressor's lock
};

class TCompressor {
 public:
  // Starts up to Threads workers (fewer when the system refuses more; the
  // waiting thread then does their work).
  TCompressor(TStreamEncoder Encoder, int Threads);
  // Drops the jobs no thread has started and waits for the others.
  ~TCompressor();
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;

  std::shared_ptr<TCompressJob> Submit(std::string Data);
  // Returns once Job is encoded; rethrows what the encoder threw for it.
  void Wait(TCompressJob& Job);

 private:
  void Work();
  // Encodes the oldest queued job; Lock is held on entry and on return.
  void RunOldest(std::unique_lock<std::mutex>& Lock);

  const TStreamEncoder FEncoder;
  std::mutex FLock;
  std::condition_variable FQueued;
  std::condition_variable FFinished;
  std::deque<std::shared_ptr<TCompressJob>> FQueue;
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

}  // namespace kdpdf::detail
