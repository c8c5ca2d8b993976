#include <hb-subset.h>
#include <hb.h>

#include <memory>

#include "SharedLibrary.h"
#include "detail/FontSubset.h"

namespace kdpdf::detail {

namespace {

// HarfBuzz's subsetter is loaded when a font is first subset, not linked: it
// brings HarfBuzz, GLib, Graphite and PCRE2, whose loading alone would cost a
// short report without composite fonts more than its rendering.
constexpr const char* HarfBuzzSoName = "libharfbuzz-subset.so.0";

#define KD_HARFBUZZ_SUBSET_FUNCTIONS(X)      \
  X(hb_blob_create)                          \
  X(hb_blob_destroy)                         \
  X(hb_blob_get_data)                        \
  X(hb_face_create)                          \
  X(hb_face_destroy)                         \
  X(hb_face_get_glyph_count)                 \
  X(hb_face_reference_blob)                  \
  X(hb_map_get)                              \
  X(hb_set_add)                              \
  X(hb_subset_input_create_or_fail)          \
  X(hb_subset_input_destroy)                 \
  X(hb_subset_input_glyph_set)               \
  X(hb_subset_input_set)                     \
  X(hb_subset_input_set_flags)               \
  X(hb_subset_input_unicode_set)             \
  X(hb_subset_plan_create_or_fail)           \
  X(hb_subset_plan_destroy)                  \
  X(hb_subset_plan_execute_or_fail)          \
  X(hb_subset_plan_old_to_new_glyph_mapping) \
  X(hb_tag_from_string)
KD_FUNCTION_TABLE(THarfBuzz, KD_HARFBUZZ_SUBSET_FUNCTIONS);

// The library, loaded on first demand from any thread and kept for the life
// of the process. Raises ELibraryMissing naming it when it cannot be loaded:
// embedding whole fonts instead would make files many times larger unasked.
const THarfBuzz& Hb() {
  static const TBoundLibrary<THarfBuzz> Loaded =
      LoadFunctionTable<THarfBuzz>(HarfBuzzSoName, "HarfBuzz subsetter library");
  if (!Loaded.Table) RaiseLibraryMissing(Loaded.Error, "embed a subset of a font");
  return *Loaded.Table;
}

struct TBlobFree {
  void operator()(hb_blob_t* Blob) const { Hb().hb_blob_destroy(Blob); }
};
struct TFaceFree {
  void operator()(hb_face_t* Face) const { Hb().hb_face_destroy(Face); }
};
struct TInputFree {
  void operator()(hb_subset_input_t* Input) const { Hb().hb_subset_input_destroy(Input); }
};
struct TPlanFree {
  void operator()(hb_subset_plan_t* Plan) const { Hb().hb_subset_plan_destroy(Plan); }
};

// Tables that only shaping or hinting reads: a PDF reader places glyphs by
// the widths the file gives and renders outlines unhinted.
constexpr const char* DroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "morx", "mort",
                                         "kerx", "kern", "feat", "trak", "DSIG", "hdmx", "VDMX", "LTSH"};

}  // namespace

bool TrySubsetFont(std::string_view FontFile, int FaceIndex, const std::vector<std::uint32_t>& Glyphs,
                   const std::vector<char32_t>& Unicodes, TFontSubset& Out, bool KeepMissingOutline) {
  if (FontFile.empty() || FaceIndex < 0 || FontFile.size() > 0x7FFFFFFF) return false;
  const std::unique_ptr<hb_blob_t, TBlobFree> Blob(Hb().hb_blob_create(
      FontFile.data(), static_cast<unsigned>(FontFile.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  const std::unique_ptr<hb_face_t, TFaceFree> Face(Hb().hb_face_create(Blob.get(), static_cast<unsigned>(FaceIndex)));
  const unsigned GlyphCount = Hb().hb_face_get_glyph_count(Face.get());
  if (GlyphCount == 0) return false;
  const std::unique_ptr<hb_subset_input_t, TInputFree> Input(Hb().hb_subset_input_create_or_fail());
  if (!Input) return false;
  hb_set_t* GlyphSet = Hb().hb_subset_input_glyph_set(Input.get());
  Hb().hb_set_add(GlyphSet, 0);
  for (std::uint32_t Glyph : Glyphs)
    if (Glyph < GlyphCount) Hb().hb_set_add(GlyphSet, Glyph);
  hb_set_t* UnicodeSet = Hb().hb_subset_input_unicode_set(Input.get());
  for (char32_t C : Unicodes) Hb().hb_set_add(UnicodeSet, C);
  hb_set_t* Drop = Hb().hb_subset_input_set(Input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* Tag : DroppedTables) Hb().hb_set_add(Drop, Hb().hb_tag_from_string(Tag, 4));
  unsigned Flags = HB_SUBSET_FLAGS_NO_HINTING;
  if (KeepMissingOutline) Flags |= HB_SUBSET_FLAGS_NOTDEF_OUTLINE;
  Hb().hb_subset_input_set_flags(Input.get(), Flags);

  const std::unique_ptr<hb_subset_plan_t, TPlanFree> Plan(Hb().hb_subset_plan_create_or_fail(Face.get(), Input.get()));
  if (!Plan) return false;
  const hb_map_t* OldToNew = Hb().hb_subset_plan_old_to_new_glyph_mapping(Plan.get());
  const std::unique_ptr<hb_face_t, TFaceFree> Subset(Hb().hb_subset_plan_execute_or_fail(Plan.get()));
  if (!Subset) return false;
  const std::unique_ptr<hb_blob_t, TBlobFree> Result(Hb().hb_face_reference_blob(Subset.get()));
  unsigned Length = 0;
  const char* Data = Hb().hb_blob_get_data(Result.get(), &Length);
  if (!Data || Length == 0) return false;

  TFontSubset Made;
  Made.Program.assign(Data, Length);
  Made.NewGlyphs.reserve(Glyphs.size());
  for (std::uint32_t Glyph : Glyphs) {
    const hb_codepoint_t New = Hb().hb_map_get(OldToNew, Glyph);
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
