// Fuzz target of the graphic readers: the same bytes go to the bitmap, icon
// and metafile loaders; each ends in an image or EInvalidGraphic.
#include <cstdint>

#include "Graphics.h"

namespace {

template <typename TGraphicClass>
void Load(const std::uint8_t* data, std::size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  TGraphicClass graphic;
  try {
    graphic.LoadFromStream(stream);
  } catch (const EInvalidGraphic&) {
    return;
  }
  if (stream.GetPosition() > stream.GetSize()) __builtin_trap();
  // Whatever loaded must save again.
  TMemoryStream out;
  graphic.SaveToStream(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Load<TBitmap>(data, size);
  Load<TIcon>(data, size);
  Load<TMetafile>(data, size);
  return 0;
}
