// Fuzz target for the code reader: splitting, plain length, justification and
// applying codes to fonts and format states. Input bytes are characters; a
// first byte with the low bit set makes the rest UTF-16LE instead, so that
// surrogates and high code points are reached too.
#include <cstdint>
#include <cstdlib>

#include "KdKDTF.h"

namespace {

String Decode(const std::uint8_t* Data, std::size_t Size) {
  String Text;
  if (Size > 0 && (Data[0] & 1) != 0) {
    for (std::size_t I = 1; I + 1 < Size; I += 2) Text.push_back(static_cast<char16_t>(Data[I] | (Data[I + 1] << 8)));
  } else {
    for (std::size_t I = 1; I < Size; ++I) Text.push_back(Data[I]);
  }
  return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const String Text = Decode(Data, Size);

  // The segments split the text into exactly its plain characters.
  int Pos = 0, Plain = 0;
  String Run, Codes;
  while (Pos <= static_cast<int>(Text.size())) {
    const int Before = Pos;
    NextKDTFSegment(Text, Pos, Run, Codes);
    if (Pos <= Before && Before > 0) std::abort();
    Plain += static_cast<int>(Run.size());
  }
  if (Plain != KDTFPlainLength(Text)) std::abort();

  KDTFJustify(Text, pjCenter);

  TSaveFont Font;
  TFormatState State = NewFormatState();
  try {
    ApplyKDTFToSaveFont(Font, Text, [](const String&) {});
    ApplyKDTFToState(State, Text);
  } catch (const EConvertError&) {
    return 0;
  }
  String Encoded;
  FormatStateToKDTF(State, Encoded);
  return 0;
}
