// Fuzz target for reading text files: any bytes decode, surrogates come only
// in pairs, and a file that decoded as UTF-8 without a byte-order mark
// encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Character.h"
#include "KdMemo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  const String Text = DecodeTextFile(Bytes);
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (IsHighSurrogate(Text[I]) && I + 1 < Text.size() && IsLowSurrogate(Text[I + 1]))
      ++I;
    else if (IsHighSurrogate(Text[I]) || IsLowSurrogate(Text[I]))
      std::abort();
  }
  const bool Marked = Size >= 2 && (Data[0] >= 0xEF || (Data[0] > 0 && Data[0] < 0x7F && Data[1] == 0));
  if (!Marked && StringToUtf8(Text) != Bytes && Utf8ToString(Bytes) == Text) std::abort();
  return 0;
}
