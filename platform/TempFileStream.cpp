/*
 * Backs a stream with an unlinked temporary file and one byte window that caches a stretch of it.
 * Read and Write work in the window; Load and Flush move bytes between window and file with pread
 * and pwrite at explicit offsets, so the descriptor's own offset is not used. FDirty marks window
 * bytes the file lacks, and Flush runs before the window moves or the file is resized. FSize
 * counts written bytes even while they sit only in the window.
 */
#include "TempFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads errno, so it has to be built before any other call can overwrite it.
String SystemReason(const char* What) { return Utf8ToString(std::string(What) + ": " + std::strerror(errno)); }

}  // namespace

TTempFileStream::TTempFileStream() : FWindow(static_cast<std::size_t>(WindowSize)) {
  const char* Dir = std::getenv("TMPDIR");
  // mkstemp rewrites the trailing XXXXXX in place, which is why the name's buffer is passed
  // writable.
  std::string Name = std::string(Dir != nullptr && *Dir != '\0' ? Dir : "/tmp") + "/kalendoXXXXXX";
  FHandle = mkstemp(Name.data());
  if (FHandle < 0) throw EFCreateError(SystemReason("cannot create a temporary file"));
  // After the unlink the file is reachable only through FHandle.
  unlink(Name.c_str());
}

TTempFileStream::~TTempFileStream() { close(FHandle); }

void TTempFileStream::Flush() {
  if (!FDirty) return;
  std::int64_t Done = 0;
  // pwrite may write fewer bytes than asked, so the loop continues from where it stopped and
  // retries after EINTR.
  while (Done < FWindowLen) {
    const ssize_t N = pwrite(FHandle, FWindow.data() + Done, static_cast<std::size_t>(FWindowLen - Done),
                             static_cast<off_t>(FWindowStart + Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(SystemReason("temporary file"));
    }
    Done += N;
  }
  FDirty = false;
}

void TTempFileStream::Load() {
  Flush();
  FWindowStart = FPosition;
  FWindowLen = 0;
  // Never reads past FSize: with FSize 70000 and FPosition 65536, Want is 4464.
  const std::int64_t Want = std::min(WindowSize, FSize - FPosition);
  while (FWindowLen < Want) {
    const ssize_t N = pread(FHandle, FWindow.data() + FWindowLen, static_cast<std::size_t>(Want - FWindowLen),
                            static_cast<off_t>(FWindowStart + FWindowLen));
    if (N < 0) {
      if (errno == EINTR) continue;
      throw EReadError(SystemReason("temporary file"));
    }
    // End of file stops the loop with a shorter window instead of spinning.
    if (N == 0) break;
    FWindowLen += N;
  }
}

std::int64_t TTempFileStream::Read(void* Buffer, std::int64_t Count) {
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t Done = 0;
  // With FSize 100 and FPosition 120, the minimum is -20 and the count becomes 0.
  Count = std::max<std::int64_t>(0, std::min(Count, FSize - FPosition));
  while (Done < Count) {
    if (FPosition < FWindowStart || FPosition >= FWindowStart + FWindowLen) {
      Load();
      if (FWindowLen == 0) break;
    }
    const std::int64_t Offset = FPosition - FWindowStart;
    const std::int64_t Take = std::min(Count - Done, FWindowLen - Offset);
    std::memcpy(Out + Done, FWindow.data() + Offset, static_cast<std::size_t>(Take));
    Done += Take;
    FPosition += Take;
  }
  return Done;
}

std::int64_t TTempFileStream::Write(const void* Buffer, std::int64_t Count) {
  const auto* In = static_cast<const std::uint8_t*>(Buffer);
  std::int64_t Done = 0;
  while (Done < Count) {
    // The window holds a run of valid bytes and takes a write inside that run
    // or right after it; anywhere else it moves, flushing what it held.
    if (FPosition < FWindowStart || FPosition > FWindowStart + FWindowLen || FPosition >= FWindowStart + WindowSize) {
      Flush();
      FWindowStart = FPosition;
      FWindowLen = 0;
    }
    const std::int64_t Offset = FPosition - FWindowStart;
    // With the window at 0, FPosition 65000 and Count 1000, Take is 536; the next pass moves the
    // window to 65536.
    const std::int64_t Take = std::min(Count - Done, WindowSize - Offset);
    std::memcpy(FWindow.data() + Offset, In + Done, static_cast<std::size_t>(Take));
    FWindowLen = std::max(FWindowLen, Offset + Take);
    FDirty = true;
    Done += Take;
    FPosition += Take;
    FSize = std::max(FSize, FPosition);
  }
  return Done;
}

std::int64_t TTempFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = Offset;
      break;
    case soCurrent:
      FPosition += Offset;
      break;
    case soEnd:
      FPosition = FSize + Offset;
      break;
  }
  // Negative positions become 0; positions past FSize are kept.
  FPosition = std::max<std::int64_t>(0, FPosition);
  return FPosition;
}

void TTempFileStream::SetSize(std::int64_t Size) {
  Flush();
  if (ftruncate(FHandle, static_cast<off_t>(Size)) != 0) throw EWriteError(SystemReason("temporary file"));
  FSize = Size;
  // Shrinking trims the window: a window at 65536 holding 1000 bytes keeps 464 after
  // SetSize(66000). Growing never adds window bytes.
  FWindowLen = std::clamp<std::int64_t>(FSize - FWindowStart, 0, FWindowLen);
  FPosition = std::min(FPosition, FSize);
}
