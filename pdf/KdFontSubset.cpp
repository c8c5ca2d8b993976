#include <hb-subset.h>
#include <hb.h>

#include <memory>

#include "detail/FontSubset.h"

namespace kdpdf::detail {

namespace {

struct TBlobFree {
  void operator()(hb_blob_t* Blob) const { hb_blob_destroy(Blob); }
};
struct TFaceFree {
  void operator()(hb_face_t* Face) const { hb_face_destroy(Face); }
};
struct TInputFree {
  void operator()(hb_subset_input_t* Input) const { hb_subset_input_destroy(Input); }
};
struct TPlanFree {
  void operator()(hb_subset_plan_t* Plan) const { hb_subset_plan_destroy(Plan); }
};

// Tables that only shaping or hinting reads: a PDF reader places glyphs by
// the widths the file gives and renders outlines unhinted.
constexpr const char* DroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "morx", "mort",
                                         "kerx", "kern", "feat", "trak", "DSIG", "hdmx", "VDMX", "LTSH"};

}  // namespace

bool TrySubsetFont(std::string_view FontFile, int FaceIndex, const std::vector<std::uint32_t>& Glyphs,
                   const std::vector<char32_t>& Unicodes, TFontSubset& Out) {
  if (FontFile.empty() || FaceIndex < 0 || FontFile.size() > 0x7FFFFFFF) return false;
  const std::unique_ptr<hb_blob_t, TBlobFree> Blob(hb_blob_create(
      FontFile.data(), static_cast<unsigned>(FontFile.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  const std::unique_ptr<hb_face_t, TFaceFree> Face(hb_face_create(Blob.get(), static_cast<unsigned>(FaceIndex)));
  const unsigned GlyphCount = hb_face_get_glyph_count(Face.get());
  if (GlyphCount == 0) return false;
  const std::unique_ptr<hb_subset_input_t, TInputFree> Input(hb_subset_input_create_or_fail());
  if (!Input) return false;
  hb_set_t* GlyphSet = hb_subset_input_glyph_set(Input.get());
  hb_set_add(GlyphSet, 0);
  for (std::uint32_t Glyph : Glyphs)
    if (Glyph < GlyphCount) hb_set_add(GlyphSet, Glyph);
  hb_set_t* UnicodeSet = hb_subset_input_unicode_set(Input.get());
  for (char32_t C : Unicodes) hb_set_add(UnicodeSet, C);
  hb_set_t* Drop = hb_subset_input_set(Input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* Tag : DroppedTables) hb_set_add(Drop, hb_tag_from_string(Tag, 4));
  hb_subset_input_set_flags(Input.get(), HB_SUBSET_FLAGS_NO_HINTING);

  const std::unique_ptr<hb_subset_plan_t, TPlanFree> Plan(hb_subset_plan_create_or_fail(Face.get(), Input.get()));
  if (!Plan) return false;
  const hb_map_t* OldToNew = hb_subset_plan_old_to_new_glyph_mapping(Plan.get());
  const std::unique_ptr<hb_face_t, TFaceFree> Subset(hb_subset_plan_execute_or_fail(Plan.get()));
  if (!Subset) return false;
  const std::unique_ptr<hb_blob_t, TBlobFree> Result(hb_face_reference_blob(Subset.get()));
  unsigned Length = 0;
  const char* Data = hb_blob_get_data(Result.get(), &Length);
  if (!Data || Length == 0) return false;

  TFontSubset Made;
  Made.Program.assign(Data, Length);
  Made.NewGlyphs.reserve(Glyphs.size());
  for (std::uint32_t Glyph : Glyphs) {
    const hb_codepoint_t New = hb_map_get(OldToNew, Glyph);
    Made.NewGlyphs.push_back(New == HB_MAP_VALUE_INVALID || New > 0xFFFF ? 0 : static_cast<std::uint16_t>(New));
  }
  Out = std::move(Made);
  return true;
}

std::string SubsetTag(std::string_view Seed) {
  // FNV-1a: stable across runs, compilers and platforms, unlike std::hash.
  std::uint64_t Hash = 14695981039346656037ULL;
  for (char C : Seed) {
    Hash ^= static_cast<unsigned char>(C);
    Hash *= 1099511628211ULL;
  }
  std::string Tag(6, 'A');
  for (char& C : Tag) {
    C = static_cast<char>('A' + Hash % 26);
    Hash /= 26;
  }
  return Tag;
}

}  // namespace kdpdf::detail
