#pragma once
// The writer's own stream while a report recorded to memory renders as it is
// recorded: it holds only the bytes not yet handed to the renderer, which
// writes the handed-over ones into the report's stream itself. The writer's
// thread then never touches the report's stream, and its few pages of room
// are used again and again, where a growing stream would be fresh memory for
// every page.
//
// Positions are those of the report's stream. Bytes before the window's
// start are gone; reading or writing there raises EReadError or EWriteError.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Classes.h"

class TSNPWindowStream : public TStream {
 public:
  // The first byte held.
  std::int64_t Start() const { return FStart; }
  // The bytes from Position (at least Start) to the end.
  const std::uint8_t* At(std::int64_t Position) const { return FData.data() + (Position - FStart); }
  // Lets go of the bytes before Position, which must lie within the window.
  void DropBefore(std::int64_t Position) {
    const auto Count = static_cast<std::size_t>(std::clamp<std::int64_t>(Position - FStart, 0, End() - FStart));
    FData.erase(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(Count));
    FStart += static_cast<std::int64_t>(Count);
  }

  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    if (FPosition < FStart) throw EReadError(u"The bytes before the renderer's hand-over are no longer here");
    const std::int64_t N = std::clamp<std::int64_t>(End() - FPosition, 0, Count);
    if (N > 0) std::memcpy(Buffer, At(FPosition), static_cast<std::size_t>(N));
    FPosition += N;
    return N;
  }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    if (Count <= 0) return 0;
    if (FPosition < FStart) throw EWriteError(u"The bytes before the renderer's hand-over are no longer here");
    if (FPosition + Count > End()) FData.resize(static_cast<std::size_t>(FPosition + Count - FStart));
    std::memcpy(FData.data() + (FPosition - FStart), Buffer, static_cast<std::size_t>(Count));
    FPosition += Count;
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t Base = Origin == soCurrent ? FPosition : Origin == soEnd ? End() : 0;
    FPosition = std::max<std::int64_t>(0, Base + Offset);
    return FPosition;
  }
  std::int64_t GetSize() override { return End(); }
  void SetSize(std::int64_t Size) override {
    if (Size < FStart) throw EWriteError(u"The bytes before the renderer's hand-over are no longer here");
    FData.resize(static_cast<std::size_t>(Size - FStart));
    FPosition = std::min(FPosition, Size);
  }

 private:
  std::int64_t End() const { return FStart + static_cast<std::int64_t>(FData.size()); }

  std::vector<std::uint8_t> FData;  // the bytes from FStart on
  std::int64_t FStart = 0;
  std::int64_t FPosition = 0;
};
