// The built-in Flate compressor (KdPdfFlate.h).
#include "KdPdfFlate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace kdpdf {

namespace {

struct TFreeCompressor {
  void operator()(libdeflate_compressor* Compressor) const { libdeflate_free_compressor(Compressor); }
};
using TCompressorPtr = std::unique_ptr<libdeflate_compressor, TFreeCompressor>;

// A libdeflate compressor holds its working memory and must not be used by
// two threads at once: every thread gets its own, made on first use and freed
// when the thread ends (the renderer's compression workers live as long as a
// document).
libdeflate_compressor& ThreadCompressor(int Level) {
  thread_local std::array<TCompressorPtr, MaxFlateLevel + 1> Compressors;
  TCompressorPtr& Slot = Compressors[static_cast<std::size_t>(Level)];
  if (!Slot) {
    Slot.reset(libdeflate_alloc_compressor(Level));
    if (!Slot) throw EOutOfMemory();
  }
  return *Slot;
}

}  // namespace

std::string FlateCompress(std::string_view Data, int Level) {
  libdeflate_compressor& Compressor = ThreadCompressor(std::clamp(Level, MinFlateLevel, MaxFlateLevel));
  std::string Out(libdeflate_zlib_compress_bound(&Compressor, Data.size()), '\0');
  // The bound covers incompressible input, so a result of 0 means no memory.
  const std::size_t Size = libdeflate_zlib_compress(&Compressor, Data.data(), Data.size(), Out.data(), Out.size());
  if (Size == 0) throw EOutOfMemory();
  Out.resize(Size);
  return Out;
}

TCompressEvent FlateCompressHook(int Level) {
  return TCompressEvent([Level](TStream& In, TStream& Out, String& /*Method*/) {
    std::string Packed;
    const std::int64_t Position = In.GetPosition();
    if (auto* Memory = dynamic_cast<TMemoryStream*>(&In)) {
      Packed = FlateCompress(std::string_view(reinterpret_cast<const char*>(Memory->Memory()) + Position,
                                              static_cast<std::size_t>(Memory->GetSize() - Position)),
                             Level);
    } else {
      std::string Data(static_cast<std::size_t>(In.GetSize() - Position), '\0');
      In.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
      Packed = FlateCompress(Data, Level);
    }
    Out.WriteBuffer(Packed.data(), static_cast<std::int64_t>(Packed.size()));
  });
}

}  // namespace kdpdf
