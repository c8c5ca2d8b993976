#pragma once
// The standard faces' metrics, kept in the source tree.
//
// Nearly every report draws with Arial, Times New Roman or Courier New, which
// Debian's fontconfig answers with the Liberation faces. What reading those
// faces with FreeType gives (detail/FreeTypeFace.h) is kept as data in
// data/StandardFaces.inc: each face's description and the metrics of the
// glyphs that Windows-1252 text uses, keyed by the face's identity: its
// family name, its version (the head table's fontRevision), a checksum of
// the whole file (the head table's checkSumAdjustment, which the font's
// makers compute over every byte) and the file's size. A face whose file has
// that identity is built from the data without FreeType, which is loaded
// only when something beyond it is asked for; any other face, a changed file
// included, is read as always. The data holds no path and no time: which file
// a request takes is fontconfig's answer on the machine that runs, every
// time.
//
// Unscaled, unhinted glyph metrics and the tables the description is made
// from are the file's own data, the same whichever FreeType release reads
// them. NOTE: the family and style names are FreeType's choice among the name
// table's entries, and whether typographic names (IDs 16 and 17) come first
// has changed between releases; the Liberation faces have only the basic
// ones.
//
// The data is made by the tool tools/StandardFaces.cpp from the font files
// given to it (the target kd_standard_faces_update writes it from the
// Liberation faces installed here); a new release of those fonts is added by
// running it again, and the faces it keeps are whatever files it was given.
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FontServices.h"

namespace kdfont {

// What identifies face Index of a font file: the file's size, the head
// table's fontRevision (16.16) and checkSumAdjustment.
struct TFaceIdentity {
  long long FileSize = 0;
  std::uint32_t Revision = 0;
  std::uint32_t Checksum = 0;
  bool operator==(const TFaceIdentity&) const = default;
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

// What is recorded of face Index of the file identified by Identity: Count glyphs from First,
// sorted by glyph, CodeCount mapped code points from FirstCode, sorted by code
// point, and the face's description (TFaceDescription, its texts as
// literals). A Count of -1 ends the table.
struct TRecordedFace {
  TFaceIdentity Identity;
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

// Reads the identity of face `index` of the font file `path`; false for a
// file that cannot be read, is not a single OpenType or TrueType font, or
// whose bytes do not add up to the checksum its head table states.
bool ReadFaceIdentity(const std::string& path, int index, TFaceIdentity& identity);

// The recorded face with this identity and face index; null when none is.
const TRecordedFace* FindRecordedFace(const TFaceIdentity& identity, int index);

// Every recorded face, for the tests.
std::vector<const TRecordedFace*> RecordedFaces();

}  // namespace kdfont
