#pragma once
// The compressor in the box: zlib-format (FlateDecode) data made by
// libdeflate, for the renderer's built-in compression and for hooks and tools
// that want the same bytes.
#include <string>
#include <string_view>

#include "KdRenderPDF.h"

namespace kdpdf {

// Data as a zlib stream at Level (clamped to MinFlateLevel..MaxFlateLevel).
// Safe on any number of threads at once: each thread keeps a compressor of
// its own for each level. Raises EOutOfMemory when libdeflate cannot get one.
std::string FlateCompress(std::string_view Data, int Level = DefaultFlateLevel);

// A compression hook (OnCompress) that runs FlateCompress at Level over the
// whole input and leaves the preset filter name, FlateDecode, as it is.
TCompressEvent FlateCompressHook(int Level = DefaultFlateLevel);

}  // namespace kdpdf
