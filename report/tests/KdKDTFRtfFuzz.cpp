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
  // Every code group is whole and nothing else holds a control character
  // of the codes; surrogates come only in pairs.
  bool Inside = false;
  for (std::size_t I = 0; I < Out.size(); ++I) {
    const char16_t C = Out[I];
    if (C == u'\x01') {
      if (Inside) std::abort();
      Inside = true;
    } else if (C == u'\x04') {
      if (!Inside) std::abort();
      Inside = false;
    } else if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Out.size() && Out[I + 1] >= 0xDC00 && Out[I + 1] <= 0xDFFF) {
      ++I;
    } else if (((C == u'\x02' || C == u'\x03') && !Inside) || (C >= 0xD800 && C <= 0xDFFF)) {
      std::abort();
    }
  }
  if (Inside) std::abort();
  // A table row's code, when there is one, reads back.
  TKDTFRow Row;
  if (Out.find(u"\x01T") != String::npos && !TryFindKDTFRow(Out, Row)) std::abort();
  TFormatState State = NewFormatState();
  ApplyKDTFToState(State, Out);
  return 0;
}
