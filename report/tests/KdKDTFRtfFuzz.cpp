// Fuzz target for the RTF reader. Input bytes are characters, as an RTF file
// read into a memo buffer gives them.
#include <cstdint>
#include <cstdlib>

#include "KdKDTF.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const String Rtf(Data, Data + Size);
  TMemoryStream Stream;
  RTFToKDTF(Rtf.data(), static_cast<int>(Rtf.size()), Stream);
  if (Stream.GetSize() % 2 != 0) std::abort();
  // Output codes always come as complete groups, so they read back cleanly.
  const auto* Bytes = Stream.Memory();
  String Out;
  for (std::int64_t I = 0; I + 1 < Stream.GetSize(); I += 2)
    Out.push_back(static_cast<char16_t>(Bytes[I] | (Bytes[I + 1] << 8)));
  TFormatState State = NewFormatState();
  ApplyKDTFToState(State, Out);
  return 0;
}
