#include "TextShaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Character.h"
#include "SharedLibrary.h"

namespace {

// --- The libraries ----------------------------------------------------------------------

// FriBidi is small, but only right-to-left text needs it; HarfBuzz is
// already loaded with the font subsetter by most documents that shape.
constexpr const char* FriBidiSoName = "libfribidi.so.0";
constexpr const char* HarfBuzzSoName = "libharfbuzz.so.0";

#define KD_FRIBIDI_FUNCTIONS(X) \
  X(fribidi_get_bidi_type)      \
  X(fribidi_get_bidi_types)     \
  X(fribidi_get_bracket_types)  \
  X(fribidi_get_par_embedding_levels_ex)

#define KD_HARFBUZZ_FUNCTIONS(X)        \
  X(hb_blob_create)                     \
  X(hb_blob_destroy)                    \
  X(hb_buffer_add_utf32)                \
  X(hb_buffer_allocation_successful)    \
  X(hb_buffer_clear_contents)           \
  X(hb_buffer_create)                   \
  X(hb_buffer_destroy)                  \
  X(hb_buffer_get_glyph_infos)          \
  X(hb_buffer_get_glyph_positions)      \
  X(hb_buffer_guess_segment_properties) \
  X(hb_buffer_set_cluster_level)        \
  X(hb_buffer_set_direction)            \
  X(hb_buffer_set_flags)                \
  X(hb_buffer_set_script)               \
  X(hb_face_create)                     \
  X(hb_face_destroy)                    \
  X(hb_face_get_upem)                   \
  X(hb_font_create)                     \
  X(hb_font_make_immutable)             \
  X(hb_shape)                           \
  X(hb_unicode_funcs_get_default)       \
  X(hb_unicode_script)

#define KD_DECLARE_SLOT(name) decltype(&::name) name = nullptr;
#define KD_BIND_SLOT(name) library.Bind(#name, table.name);

struct TFriBidi {
  KD_FRIBIDI_FUNCTIONS(KD_DECLARE_SLOT)
};

struct THarfBuzz {
  KD_HARFBUZZ_FUNCTIONS(KD_DECLARE_SLOT)
};

const TFriBidi& FriBidi() {
  static const TBoundLibrary<TFriBidi> Loaded = BindLibrary<TFriBidi>(
      FriBidiSoName, "FriBidi", [](TSharedLibrary& library, TFriBidi& table) { KD_FRIBIDI_FUNCTIONS(KD_BIND_SLOT) });
  if (!Loaded.Table) throw ETextShapingError(u"Bidirectional text: " + Utf8ToString(Loaded.Error));
  return *Loaded.Table;
}

const THarfBuzz& HarfBuzz() {
  static const TBoundLibrary<THarfBuzz> Loaded =
      BindLibrary<THarfBuzz>(HarfBuzzSoName, "HarfBuzz",
                             [](TSharedLibrary& library, THarfBuzz& table) { KD_HARFBUZZ_FUNCTIONS(KD_BIND_SLOT) });
  if (!Loaded.Table) throw ETextShapingError(u"Text shaping: " + Utf8ToString(Loaded.Error));
  return *Loaded.Table;
}

#undef KD_DECLARE_SLOT
#undef KD_BIND_SLOT

// --- Character classes ------------------------------------------------------------------

struct TRange {
  char32_t First, Last;
};

template <std::size_t N>
bool InRanges(const TRange (&ranges)[N], char32_t c) {
  const TRange* r = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                     [](char32_t v, const TRange& range) { return v < range.First; });
  return r != std::begin(ranges) && c <= (r - 1)->Last;
}

// Default_Ignorable_Code_Point (DerivedCoreProperties.txt).
constexpr TRange IgnorableRanges[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Blocks whose text the shaper must see: right-to-left and complex scripts,
// combining marks, conjoining jamo, presentation forms and format characters.
constexpr TRange ShapedRanges[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0590, 0x08FF},   {0x0900, 0x0DFF},   {0x0E00, 0x0FFF},
    {0x1000, 0x109F},   {0x1100, 0x11FF},   {0x1700, 0x18AF},   {0x1900, 0x1AFF},   {0x1B00, 0x1C4F},
    {0x1CD0, 0x1CFF},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},
    {0x20D0, 0x20FF},   {0x302A, 0x302F},   {0x3099, 0x309A},   {0x3164, 0x3164},   {0xA800, 0xA8FF},
    {0xA900, 0xA97F},   {0xA980, 0xAAFF},   {0xABC0, 0xABFF},   {0xD7B0, 0xD7FF},   {0xFB1D, 0xFDFF},
    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFE70, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},
    {0x10800, 0x10FFF}, {0x11000, 0x11FFF}, {0x1BCA0, 0x1BCA3}, {0x1D165, 0x1D1AD}, {0x1E800, 0x1EFFF},
    {0xE0000, 0xE0FFF},
};

// Characters that make a line's order other than its stored order: strong
// right-to-left letters and the controls that open right-to-left text.
constexpr TRange RightToLeftRanges[] = {
    {0x0590, 0x08FF}, {0x200F, 0x200F}, {0x202B, 0x202B},   {0x202E, 0x202E},   {0x2067, 0x2068},
    {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFE}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF},
};

// --- Shaping faces ----------------------------------------------------------------------

struct TShapingFont {
  hb_font_t* Font = nullptr;
  int UnitsPerEm = 1000;
};

// HarfBuzz's font of each face shaped with, made once and kept, immutable,
// like the face itself; its data is a copy of the font file.
TShapingFont ShapingFont(const TFontFacePtr& face) {
  static std::mutex Mutex;
  static std::unordered_map<const TFontFace*, std::pair<TFontFacePtr, TShapingFont>> Fonts;
  const THarfBuzz& hb = HarfBuzz();
  std::lock_guard lock(Mutex);
  auto found = Fonts.find(face.get());
  if (found != Fonts.end()) return found->second.second;
  auto* data = new std::vector<std::uint8_t>(face->FileData());
  hb_blob_t* blob =
      hb.hb_blob_create(reinterpret_cast<const char*>(data->data()),
                        static_cast<unsigned>(std::min<std::size_t>(data->size(), 0x7FFFFFFF)), HB_MEMORY_MODE_READONLY,
                        data, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  hb_face_t* hbFace = hb.hb_face_create(blob, static_cast<unsigned>(std::max(0, face->FaceIndex())));
  hb.hb_blob_destroy(blob);
  TShapingFont made;
  made.Font = hb.hb_font_create(hbFace);
  made.UnitsPerEm = static_cast<int>(std::max(1u, hb.hb_face_get_upem(hbFace)));
  hb.hb_face_destroy(hbFace);
  hb.hb_font_make_immutable(made.Font);
  Fonts.emplace(face.get(), std::make_pair(face, made));
  return made;
}

bool IsRealScript(hb_script_t s) { return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN; }

// --- Reordering -------------------------------------------------------------------------

// Rule L2: from the highest level down to the lowest odd one, every maximal
// sequence at that level or above is reversed.
template <typename TLevelOf>
void ReorderByLevels(std::vector<std::uint32_t>& order, TLevelOf levelOf) {
  if (order.empty()) return;
  std::uint8_t highest = 0;
  std::uint8_t lowestOdd = 0xFF;
  for (std::uint32_t i : order) {
    const std::uint8_t level = levelOf(i);
    highest = std::max(highest, level);
    if (level % 2 == 1) lowestOdd = std::min(lowestOdd, level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (std::size_t i = 0; i < order.size();) {
      if (levelOf(order[i]) < level) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < order.size() && levelOf(order[end]) >= level) ++end;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
}

// --- Per-thread cache -------------------------------------------------------------------

struct TCacheEntry {
  TFontFacePtr Primary;
  TTextDirection Direction;
  std::u16string Text;
  std::shared_ptr<const TShapedText> Shaped;
};

// Word wrapping measures growing pieces of a line and then draws the line;
// a few dozen entries hold a line's pieces.
constexpr std::size_t CacheSize = 64;
constexpr std::size_t MaxCachedText = 4096;

std::shared_ptr<const TShapedText> Shape(const TFontFacePtr& primary, std::u16string_view text,
                                         TTextDirection direction) {
  const THarfBuzz& hb = HarfBuzz();
  // Code points, and where each starts in the text.
  std::u32string cps;
  std::vector<std::uint32_t> units;
  cps.reserve(text.size());
  units.reserve(text.size() + 1);
  bool rightToLeft = direction == tdRightToLeft;
  for (std::size_t i = 0; i < text.size();) {
    units.push_back(static_cast<std::uint32_t>(i));
    const char32_t c = NextCodePoint(text, i);
    rightToLeft = rightToLeft || (c >= 0x0590 && InRanges(RightToLeftRanges, c));
    cps.push_back(c);
  }
  units.push_back(static_cast<std::uint32_t>(text.size()));
  const std::size_t n = cps.size();
  auto shaped = std::make_shared<TShapedText>();
  if (n == 0) return shaped;

  // Levels: only text with right-to-left characters can be reordered.
  std::vector<std::uint8_t> levels(n, 0);
  if (rightToLeft) levels = ResolveBidiLine(cps, direction).Levels;

  // Faces: each character's drawing face; marks and format characters stay
  // with the face before them, and so in the same run, where it has them;
  // punctuation and digits after letters of one face stay with it too. A
  // space keeps its own face and a run of its own: word wrapping measures a
  // line word by word, and the sum of those widths must be the line's.
  hb_unicode_funcs_t* ufuncs = hb.hb_unicode_funcs_get_default();
  std::vector<TFontFacePtr> faces(n);
  std::vector<hb_script_t> scripts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = cps[i];
    scripts[i] = hb.hb_unicode_script(ufuncs, c);
    const bool follows = i > 0 && c != u' ' && (IsDefaultIgnorable(c) || !IsRealScript(scripts[i]));
    if (follows && (IsDefaultIgnorable(c) || faces[i - 1]->HasGlyph(c)))
      faces[i] = faces[i - 1];
    else
      faces[i] = DrawingFace(primary, c);
  }
  // A script for the characters that have none of their own: the one before,
  // or for those that open the line, the one after.
  hb_script_t last = HB_SCRIPT_INVALID;
  for (std::size_t i = 0; i < n; ++i) {
    if (IsRealScript(scripts[i]))
      last = scripts[i];
    else if (last != HB_SCRIPT_INVALID)
      scripts[i] = last;
  }
  for (std::size_t i = n; i-- > 0;) {
    if (IsRealScript(scripts[i]))
      last = scripts[i];
    else if (last != HB_SCRIPT_INVALID)
      scripts[i] = last;
  }

  // Runs in logical order, then shaped and put in visual order.
  struct TLogicalRun {
    std::size_t Start, End;
  };
  std::vector<TLogicalRun> logical;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || levels[i] != levels[i - 1] || faces[i] != faces[i - 1] || scripts[i] != scripts[i - 1] ||
        cps[i] == u' ' || cps[i - 1] == u' ')
      logical.push_back({i, i + 1});
    else
      logical.back().End = i + 1;
  }
  std::vector<std::uint32_t> order(logical.size());
  for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<std::uint32_t>(r);
  ReorderByLevels(order, [&](std::uint32_t r) { return levels[logical[r].Start]; });

  hb_buffer_t* buffer = hb.hb_buffer_create();
  struct TBufferFree {
    const THarfBuzz& Hb;
    hb_buffer_t* Buffer;
    ~TBufferFree() { Hb.hb_buffer_destroy(Buffer); }
  } const bufferFree{hb, buffer};
  for (std::uint32_t r : order) {
    const TLogicalRun& run = logical[r];
    TShapedRun out;
    out.Face = faces[run.Start];
    out.RightToLeft = levels[run.Start] % 2 == 1;
    const TShapingFont font = ShapingFont(out.Face);
    hb_buffer_t* const b = buffer;
    // The whole line is the context, so that joining sees across runs.
    hb.hb_buffer_add_utf32(b, reinterpret_cast<const std::uint32_t*>(cps.data()), static_cast<int>(n),
                           static_cast<unsigned>(run.Start), static_cast<int>(run.End - run.Start));
    hb.hb_buffer_set_direction(b, out.RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb.hb_buffer_set_script(b, scripts[run.Start]);
    hb.hb_buffer_guess_segment_properties(b);
    // A mark without its base (where a word was cut to be measured in
    // pieces) gets no dotted circle, which would widen the piece.
    unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES | HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE;
    if (run.Start == 0) flags |= HB_BUFFER_FLAG_BOT;
    if (run.End == n) flags |= HB_BUFFER_FLAG_EOT;
    hb.hb_buffer_set_flags(b, static_cast<hb_buffer_flags_t>(flags));
    // A base and its marks make one cluster: text extraction places the
    // glyphs of a cluster together, as one piece of text, where a mark
    // drawn back over its base would otherwise stand apart from it.
    hb.hb_buffer_set_cluster_level(b, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb.hb_shape(font.Font, b, nullptr, 0);
    if (!hb.hb_buffer_allocation_successful(b)) throw ETextShapingError(u"Text shaping: out of memory");
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb.hb_buffer_get_glyph_infos(b, &count);
    const hb_glyph_position_t* positions = hb.hb_buffer_get_glyph_positions(b, &count);
    // Each cluster ends where the next one in logical order starts.
    std::vector<std::uint32_t> starts;
    starts.reserve(count);
    for (unsigned g = 0; g < count; ++g) starts.push_back(infos[g].cluster);
    std::sort(starts.begin(), starts.end());
    out.Glyphs.reserve(count);
    for (unsigned g = 0; g < count; ++g) {
      const std::uint32_t cluster = infos[g].cluster;
      const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
      const std::uint32_t end = next == starts.end() ? static_cast<std::uint32_t>(run.End) : *next;
      const auto sameCluster = std::equal_range(starts.begin(), starts.end(), cluster);
      TShapedGlyph glyph;
      glyph.Glyph = infos[g].codepoint;
      glyph.Advance = positions[g].x_advance;
      glyph.XOffset = positions[g].x_offset;
      glyph.YOffset = positions[g].y_offset;
      glyph.TextStart = units[cluster];
      glyph.TextEnd = units[end];
      if (end == cluster + 1 && sameCluster.second - sameCluster.first == 1) glyph.Character = cps[cluster];
      out.Glyphs.push_back(glyph);
    }
    shaped->Runs.push_back(std::move(out));
    hb.hb_buffer_clear_contents(b);
  }
  return shaped;
}

}  // namespace

bool IsDefaultIgnorable(char32_t c) { return c >= 0xAD && InRanges(IgnorableRanges, c); }

bool NeedsShaping(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < 0x300) {
      ++i;
      continue;
    }
    if (InRanges(ShapedRanges, NextCodePoint(text, i))) return true;
  }
  return false;
}

TTextDirection FirstStrongDirection(std::u16string_view text) {
  bool rightToLeft = false;
  bool letters = false;
  for (std::size_t i = 0; i < text.size() && !rightToLeft;) {
    const char32_t c = NextCodePoint(text, i);
    rightToLeft = c >= 0x0590 && InRanges(RightToLeftRanges, c);
    letters = letters || IsLetter(c);
  }
  if (!rightToLeft) return letters ? tdLeftToRight : tdAuto;
  const TFriBidi& fb = FriBidi();
  int isolates = 0;
  for (std::size_t i = 0; i < text.size();) {
    const FriBidiCharType t = fb.fribidi_get_bidi_type(NextCodePoint(text, i));
    if (t == FRIBIDI_TYPE_LRI || t == FRIBIDI_TYPE_RLI || t == FRIBIDI_TYPE_FSI)
      ++isolates;
    else if (t == FRIBIDI_TYPE_PDI && isolates > 0)
      --isolates;
    else if (isolates == 0 && t == FRIBIDI_TYPE_LTR)
      return tdLeftToRight;
    else if (isolates == 0 && (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL))
      return tdRightToLeft;
  }
  return tdAuto;
}

TBidiLine ResolveBidiLine(std::u32string_view text, TTextDirection direction) {
  const TFriBidi& fb = FriBidi();
  TBidiLine line;
  const auto n = static_cast<FriBidiStrIndex>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  FriBidiParType base = direction == tdLeftToRight   ? FRIBIDI_PAR_LTR
                        : direction == tdRightToLeft ? FRIBIDI_PAR_RTL
                                                     : FRIBIDI_PAR_ON;
  if (n > 0) {
    fb.fribidi_get_bidi_types(chars, n, types.data());
    fb.fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    if (fb.fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
      throw ETextShapingError(u"Bidirectional text: FriBidi could not resolve a line of " +
                              IntToStr(static_cast<int>(n)) + u" characters");
  }
  line.ParagraphLevel = FRIBIDI_IS_RTL(base) ? 1 : 0;
  // Rule L1 at the end of the line: trailing blanks, isolate controls and
  // the characters rule X9 removes go back to the paragraph's level.
  for (std::size_t i = text.size(); i-- > 0;) {
    const FriBidiCharType t = types[i];
    if (t != FRIBIDI_TYPE_WS && !FRIBIDI_IS_ISOLATE(t) && !FRIBIDI_IS_EXPLICIT_OR_BN(t)) break;
    levels[i] = line.ParagraphLevel;
  }
  line.Levels.assign(levels.begin(), levels.end());
  line.Visual.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) line.Visual[i] = static_cast<std::uint32_t>(i);
  ReorderByLevels(line.Visual, [&](std::uint32_t i) { return line.Levels[i]; });
  return line;
}

std::shared_ptr<const TShapedText> ShapeText(const TFontFacePtr& primary, std::u16string_view text,
                                             TTextDirection direction) {
  thread_local std::deque<TCacheEntry> Cache;
  for (auto it = Cache.begin(); it != Cache.end(); ++it) {
    if (it->Primary == primary && it->Direction == direction && it->Text == text) {
      std::shared_ptr<const TShapedText> found = it->Shaped;
      if (it != Cache.begin()) {
        TCacheEntry moved = std::move(*it);
        Cache.erase(it);
        Cache.push_front(std::move(moved));
      }
      return found;
    }
  }
  std::shared_ptr<const TShapedText> shaped = Shape(primary, text, direction);
  // A very long line is not kept: it is not measured in pieces.
  if (text.size() > MaxCachedText) return shaped;
  if (Cache.size() >= CacheSize) Cache.pop_back();
  Cache.push_front(TCacheEntry{primary, direction, std::u16string(text), shaped});
  return shaped;
}
