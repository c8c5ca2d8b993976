#pragma once
// The standard faces without fontconfig's configuration.
//
// Loading fontconfig's configuration costs more than rendering a short
// report, and nearly every report asks only for Arial, Times New Roman or
// Courier New. The build records fontconfig's answers for those (the tool
// tools/StandardFaces.cpp writes them into StandardFaces.inc), with the size
// and modification time of every configuration file, configuration folder,
// font folder and chosen font file fontconfig read to give them. The font
// services give a recorded answer only while all of these are unchanged, no
// FONTCONFIG_* variable points fontconfig elsewhere and the user has no
// fontconfig configuration or fonts of his own; otherwise, and for every
// other request, they ask fontconfig. The answer is the same either way: the
// same file, face index and kind of match, so the same face and metrics.
//
// The build also records the metrics of the glyphs that Windows-1252 text
// uses in those faces, read as the font services read them
// (detail/GlyphMetrics.h), with the FreeType release that read them: a
// standard face then loads without reading a glyph, while the answers hold
// and the same FreeType release runs.
#include <cstdint>
#include <string>

#include "FontServices.h"

namespace kdfont {

struct TStandardFace {
  const char* Family;  // ASCII lower case, as requests compare
  int Weight;
  bool Italic;
  std::uint8_t CharSet;
  std::uint8_t Pitch;
  int File;  // index into the recorded file names
  int Index;
  TFontMatchKind Kind;
};

// A path as it was when the answers were recorded; Size -1 for a path that
// did not exist.
struct TFileStamp {
  const char* Path;
  long long Size;
  long long MTimeSec;
  long MTimeNsec;
};

// The glyph metrics recorded for one glyph of a standard face; Read false
// for a glyph FreeType could not load.
struct TRecordedGlyph {
  std::uint32_t Glyph;
  TGlyphMetrics Metrics;
  bool Read;
};

// A code point of the recorded ranges that the face's character map maps,
// and its glyph.
struct TRecordedCode {
  char32_t Code;
  std::uint32_t Glyph;
};

// What is recorded of face Index of a recorded file, a face of GlyphCount
// glyphs: Count glyphs from First, sorted by glyph, and CodeCount mapped code
// points from FirstCode, sorted by code point. A Count of -1 ends the table.
struct TRecordedFace {
  int File;
  int Index;
  std::uint32_t GlyphCount;
  int First;
  int Count;
  int FirstCode;
  int CodeCount;
};

// The code points whose glyphs are recorded, first and last: those below
// U+0100, and the ranges that hold the characters of Windows-1252's 0x80-0x9F.
constexpr char32_t RecordedRanges[][2] = {{0x0000, 0x00FF}, {0x0152, 0x0192}, {0x02C6, 0x02DC}, {0x2013, 0x2122}};

inline bool InRecordedRanges(char32_t code) {
  for (const auto& range : RecordedRanges)
    if (code >= range[0] && code <= range[1]) return true;
  return false;
}

// Whether every path in the table ending with a null Path is as stamped.
bool StampsHold(const TFileStamp* stamps);

// Whether the recorded answers are fontconfig's own in this process, judged
// now from the environment and the file system.
bool StandardFacesHold();

// Whether any answers were recorded for this build (the build machine had the
// faces).
bool StandardFacesRecorded();

// Whether the build recorded glyph metrics for face `index` of `path`.
bool GlyphsRecorded(const std::string& path, int index);

// Resolves like FindFontFace without its cache; with `recorded` false always
// through fontconfig.
TFontMatch MatchFontFace(const TFontRequest& request, bool recorded);

}  // namespace kdfont
