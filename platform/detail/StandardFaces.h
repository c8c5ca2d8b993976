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
#include <cstdint>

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

// Whether every path in the table ending with a null Path is as stamped.
bool StampsHold(const TFileStamp* stamps);

// Whether the recorded answers are fontconfig's own in this process, judged
// now from the environment and the file system.
bool StandardFacesHold();

// Whether any answers were recorded for this build (the build machine had the
// faces).
bool StandardFacesRecorded();

// Resolves like FindFontFace without its cache; with `recorded` false always
// through fontconfig.
TFontMatch MatchFontFace(const TFontRequest& request, bool recorded);

}  // namespace kdfont
