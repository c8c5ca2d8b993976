/*
 * Reads the character-to-glyph map of a TrueType font, or of one face of a collection, into 65536
 * glyph numbers indexed by BMP code point. ReadGlyphMap finds the cmap table, picks a subtable and
 * hands it to ReadFormat12 or ReadFormat4. All reads go through TReader, which answers 0 past the
 * data.
 */
#include "detail/TrueTypeCmap.h"

namespace kdpdf::detail {

namespace {

// Big-endian reads that answer 0 outside the data.
class TReader {
 public:
  explicit TReader(std::string_view Data) : FData(Data) {}
  bool Has(std::size_t Offset, std::size_t Count) const {
    // Offset is checked first, so Offset + Count is never formed and cannot overflow.
    return Offset <= FData.size() && Count <= FData.size() - Offset;
  }
  std::uint32_t U16(std::size_t Offset) const {
    if (!Has(Offset, 2)) return 0;
    return static_cast<std::uint32_t>(Byte(Offset) << 8 | Byte(Offset + 1));
  }
  std::uint32_t U32(std::size_t Offset) const {
    if (!Has(Offset, 4)) return 0;
    return U16(Offset) << 16 | U16(Offset + 2);
  }

 private:
  std::uint32_t Byte(std::size_t Offset) const { return static_cast<unsigned char>(FData[Offset]); }
  std::string_view FData;
};

constexpr std::uint32_t Tag(const char (&Name)[5]) {
  return static_cast<std::uint32_t>(Name[0]) << 24 | static_cast<std::uint32_t>(Name[1]) << 16 |
         static_cast<std::uint32_t>(Name[2]) << 8 | static_cast<std::uint32_t>(Name[3]);
}

// Overlapping ranges could make a damaged table cost billions of steps; no
// sound table assigns more than every BMP code point a few times.
constexpr std::size_t AssignmentBudget = std::size_t{1} << 20;

void ReadFormat4(const TReader& R, std::size_t Table, std::vector<std::uint16_t>& Glyphs) {
  std::size_t Budget = AssignmentBudget;
  // Offset 6 holds twice the segment count. End codes start at 14, followed by a two-byte pad,
  // then the start codes, deltas and range offsets.
  const std::size_t SegCount = R.U16(Table + 6) / 2;
  const std::size_t Ends = Table + 14;
  const std::size_t Starts = Ends + 2 * SegCount + 2;
  const std::size_t Deltas = Starts + 2 * SegCount;
  const std::size_t RangeOffsets = Deltas + 2 * SegCount;
  if (!R.Has(RangeOffsets, 2 * SegCount)) return;
  for (std::size_t S = 0; S < SegCount; ++S) {
    const std::uint32_t End = R.U16(Ends + 2 * S);
    const std::uint32_t Start = R.U16(Starts + 2 * S);
    const std::uint32_t Delta = R.U16(Deltas + 2 * S);
    const std::size_t RangeAt = RangeOffsets + 2 * S;
    const std::uint32_t RangeOffset = R.U16(RangeAt);
    // Code 0xFFFF is never set, and a segment whose start exceeds its end assigns nothing.
    for (std::uint32_t C = Start; C <= End && C < 0xFFFF; ++C) {
      if (Budget-- == 0) return;
      std::uint32_t Glyph;
      if (RangeOffset == 0) {
        // The delta wraps modulo 65536: code 0x41 with delta 0xFFE3 gives glyph 0x24.
        Glyph = (C + Delta) & 0xFFFF;
      } else {
        // A range offset counts bytes from its own slot into the glyph array: with offset 4 and C
        // = Start + 1, the glyph is read 6 bytes past the slot.
        Glyph = R.U16(RangeAt + RangeOffset + 2 * (C - Start));
        if (Glyph != 0) Glyph = (Glyph + Delta) & 0xFFFF;
      }
      Glyphs[C] = static_cast<std::uint16_t>(Glyph);
    }
  }
}

void ReadFormat12(const TReader& R, std::size_t Table, std::vector<std::uint16_t>& Glyphs) {
  std::size_t Budget = AssignmentBudget;
  const std::uint32_t Groups = R.U32(Table + 12);
  // Refuses a group count larger than the data can hold before looping.
  if (!R.Has(Table + 16, static_cast<std::size_t>(Groups) * 12)) return;
  for (std::uint32_t G = 0; G < Groups; ++G) {
    const std::size_t At = Table + 16 + static_cast<std::size_t>(G) * 12;
    const std::uint32_t Start = R.U32(At);
    const std::uint32_t End = R.U32(At + 4);
    const std::uint32_t First = R.U32(At + 8);
    // Only BMP code points fit the table, and glyph numbers are cut to 16 bits.
    for (std::uint32_t C = Start; C <= End && C < 0x10000; ++C) {
      if (Budget-- == 0) return;
      Glyphs[C] = static_cast<std::uint16_t>((First + (C - Start)) & 0xFFFF);
    }
  }
}

}  // namespace

bool ReadGlyphMap(std::string_view FontFile, int FaceIndex, std::vector<std::uint16_t>& Glyphs) {
  Glyphs.clear();
  const TReader R(FontFile);
  std::size_t Font = 0;
  // In a collection the face count sits at offset 8, and each face's directory offset follows from
  // offset 12.
  if (R.U32(0) == Tag("ttcf")) {
    const std::uint32_t Faces = R.U32(8);
    if (FaceIndex < 0 || static_cast<std::uint32_t>(FaceIndex) >= Faces) return false;
    Font = R.U32(12 + 4 * static_cast<std::size_t>(FaceIndex));
  }
  // The 16-byte records follow a 12-byte header. A cmap record keeps its table's offset at 8, and
  // a later cmap record wins.
  const std::size_t Tables = R.U16(Font + 4);
  std::size_t Cmap = 0;
  for (std::size_t T = 0; T < Tables; ++T) {
    const std::size_t Entry = Font + 12 + 16 * T;
    if (!R.Has(Entry, 16)) return false;
    if (R.U32(Entry) == Tag("cmap")) Cmap = R.U32(Entry + 8);
  }
  if (Cmap == 0) return false;
  // Prefer the full Unicode table, then the BMP one.
  std::size_t Best = 0;
  int BestRank = 0;
  const std::size_t Subtables = R.U16(Cmap + 2);
  for (std::size_t S = 0; S < Subtables; ++S) {
    const std::size_t Entry = Cmap + 4 + 8 * S;
    if (!R.Has(Entry, 8)) break;
    const std::uint32_t Platform = R.U16(Entry);
    const std::uint32_t Encoding = R.U16(Entry + 2);
    const std::size_t Table = Cmap + R.U32(Entry + 4);
    const std::uint32_t Format = R.U16(Table);
    int Rank = 0;
    // Format 12 ranks first, then format 4 on platform 3 encoding 1, then format 4 on platform 0;
    // the strict comparison keeps the first of equal rank.
    if (Format == 12 && (Platform == 3 || Platform == 0)) Rank = 3;
    if (Format == 4 && Platform == 3 && Encoding == 1) Rank = 2;
    if (Format == 4 && Platform == 0) Rank = 1;
    if (Rank > BestRank) {
      BestRank = Rank;
      Best = Table;
    }
  }
  if (BestRank == 0) return false;
  // Codes the subtable leaves unset keep glyph 0, and every false return leaves Glyphs empty.
  Glyphs.assign(0x10000, 0);
  if (BestRank == 3)
    ReadFormat12(R, Best, Glyphs);
  else
    ReadFormat4(R, Best, Glyphs);
  return true;
}

}  // namespace kdpdf::detail
