#pragma once
// A stream on an anonymous temporary file with one buffered window, for the
// snapshot of a report too large to keep in memory. The writer appends with
// an occasional patch behind its position and the converter reads forwards
// with an occasional jump, so a single window of WindowSize bytes turns the
// stream's many small reads and writes into a few large system calls.
//
// Failures raise EWriteError / EReadError with the system's reason.
#include <cstdint>
#include <vector>

#include "Classes.h"

class TTempFileStream : public TStream {
 public:
  static constexpr std::int64_t WindowSize = 1 << 16;

  // Creates the file in the temporary folder and unlinks it at once: the
  // system removes it when the stream closes, however the program ends.
  TTempFileStream();
  ~TTempFileStream() override;
  TTempFileStream(const TTempFileStream&) = delete;
  TTempFileStream& operator=(const TTempFileStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return FSize; }
  void SetSize(std::int64_t Size) override;

 private:
  void Flush();
  // Makes the window start at FPosition holding what the file has there.
  void Load();

  int FHandle = -1;
  std::vector<std::uint8_t> FWindow;
  std::int64_t FWindowStart = 0;  // file offset of FWindow[0]
  std::int64_t FWindowLen = 0;    // valid bytes in the window
  bool FDirty = false;            // the window has bytes the file lacks
  std::int64_t FPosition = 0;
  std::int64_t FSize = 0;
};
