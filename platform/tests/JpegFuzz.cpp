// Fuzz target of the JPEG decoder: any input ends in a picture or EJpegError.
#include <cstdint>

#include "Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A smaller cap than the default keeps each run fast and within the
  // fuzzer's memory limit; the code paths are the same.
  constexpr std::uint64_t kFuzzMaxPixels = 4ull * 1024 * 1024;
  try {
    const TJpegPicture picture = DecodeJpeg(data, size, kFuzzMaxPixels);
    if (picture.Pixels.size() != static_cast<std::size_t>(picture.Width) * picture.Height * 4) __builtin_trap();
  } catch (const EJpegError&) {
  }
  return 0;
}
