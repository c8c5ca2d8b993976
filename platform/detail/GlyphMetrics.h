#pragma once
// How a face's glyph metrics are read with FreeType. The font services read
// them so, and the build-time tool StandardFaces reads the standard faces'
// common glyphs so when it records them, so the two cannot read differently.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "FontServices.h"

namespace kdfont {

// An outline face is read in its font units, unhinted and untransformed.
constexpr FT_Int32 OutlineLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM;

// The metrics of `glyph` loaded with `flags`, FreeType's units shifted right
// by `shift` (6 for a bitmap face, whose units are 26.6 pixels); false, with
// `out` untouched, when FreeType cannot load the glyph.
inline bool ReadGlyphMetrics(FT_Face face, FT_UInt glyph, FT_Int32 flags, int shift, TGlyphMetrics& out) {
  if (FT_Load_Glyph(face, glyph, flags) != 0) return false;
  const FT_Glyph_Metrics& gm = face->glyph->metrics;
  out.Advance = static_cast<int>(gm.horiAdvance >> shift);
  out.XMin = static_cast<int>(gm.horiBearingX >> shift);
  out.XMax = static_cast<int>((gm.horiBearingX + gm.width) >> shift);
  return true;
}

}  // namespace kdfont
