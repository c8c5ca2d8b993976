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
// The build also records what reading those faces' files gives, as the font
// services read them (detail/FreeTypeFace.h): each face's description and the
// metrics of the glyphs that Windows-1252 text uses. While the answers hold,
// their stamps cover the font files too, so a standard face is built from the
// record without FreeType, which is loaded only when something beyond the
// record is asked for. Unscaled, unhinted glyph metrics and the tables the
// description is made from are the file's own data, the same whichever
// FreeType release reads them. NOTE: the family and style names are
// FreeType's choice among the name table's entries, and whether typographic
// names (IDs 16 and 17) come first has changed between releases; the
// Liberation faces have only the basic ones.
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// What is recorded of face Index of a recorded file: Count glyphs from First,
// sorted by glyph, CodeCount mapped code points from FirstCode, sorted by code
// point, and the face's description (TFaceDescription, its texts as
// literals). A Count of -1 ends the table.
struct TRecordedFace {
  int File;
  int Index;
  int First;
  int Count;
  int FirstCode;
  int CodeCount;
  TFaceMetrics Metrics;
  const char* FamilyName;
  const char* StyleName;
  const char16_t* FullName;
  std::uint32_t GlyphCount;
  bool Symbol;
  TGlyphMetrics Missing;
};

// `m` as a C++ initializer naming every field, for the record and for
// messages. A field added to TFaceMetrics must be added here, or the record
// leaves it at its default.
inline std::string FaceMetricsInitializer(const TFaceMetrics& m) {
  std::string out = "{";
  auto text = [&](const char* name, const std::string& value) {
    out += out.size() > 1 ? ", ." : ".";
    out += name;
    out += " = " + value;
  };
  auto field = [&](const char* name, long long value) { text(name, std::to_string(value)); };
  auto flag = [&](const char* name, bool value) { text(name, value ? "true" : "false"); };
  field("UnitsPerEm", m.UnitsPerEm);
  field("WinAscent", m.WinAscent);
  field("WinDescent", m.WinDescent);
  field("InternalLeading", m.InternalLeading);
  field("ExternalLeading", m.ExternalLeading);
  field("TypoAscender", m.TypoAscender);
  field("TypoDescender", m.TypoDescender);
  field("TypoLineGap", m.TypoLineGap);
  field("MacAscent", m.MacAscent);
  field("MacDescent", m.MacDescent);
  field("MacLineGap", m.MacLineGap);
  field("AvgCharWidth", m.AvgCharWidth);
  field("MaxAdvance", m.MaxAdvance);
  field("CapHeight", m.CapHeight);
  field("XHeight", m.XHeight);
  field("Weight", m.Weight);
  flag("Italic", m.Italic);
  flag("FixedPitch", m.FixedPitch);
  flag("Scalable", m.Scalable);
  flag("TrueType", m.TrueType);
  std::string panose = "{";
  for (std::size_t i = 0; i < m.Panose.size(); ++i) panose += (i > 0 ? ", " : "") + std::to_string(m.Panose[i]);
  text("Panose", panose + "}");
  field("FsType", m.FsType);
  field("FsSelection", m.FsSelection);
  // The shortest digits that read back as the same double.
  char angle[32];
  const auto written = std::to_chars(angle, angle + sizeof angle, m.ItalicAngle);
  text("ItalicAngle", std::string(angle, written.ptr));
  field("XMin", m.XMin);
  field("YMin", m.YMin);
  field("XMax", m.XMax);
  field("YMax", m.YMax);
  field("UnderlinePosition", m.UnderlinePosition);
  field("UnderlineThickness", m.UnderlineThickness);
  field("StrikeoutPosition", m.StrikeoutPosition);
  field("StrikeoutSize", m.StrikeoutSize);
  field("FirstChar", m.FirstChar);
  field("LastChar", m.LastChar);
  text("CodePageRange1", std::to_string(m.CodePageRange1) + "u");
  field("LowestRecPPEM", m.LowestRecPPEM);
  return out + "}";
}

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
// now from the environment and the file system. The recorded font files are
// not looked at here: fontconfig's answers follow its configuration and the
// font folders (a font rewritten in place goes unseen by its cache too), and
// a font file's own stamp guards only what was recorded of it, checked by
// RecordedFontFileHolds when a face of it is first built.
bool StandardFacesHold();

// Whether recorded font file `path` is as stamped.
bool RecordedFontFileHolds(const std::string& path);

// Whether any answers were recorded for this build (the build machine had the
// faces).
bool StandardFacesRecorded();

// The file and face index of every face the build recorded.
std::vector<std::pair<std::string, int>> RecordedFaceFiles();

// Resolves like FindFontFace without its cache; with `recorded` false always
// through fontconfig.
TFontMatch MatchFontFace(const TFontRequest& request, bool recorded);

}  // namespace kdfont
