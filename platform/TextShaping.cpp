#include "TextShaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <array>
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

// The controls of explicit embeddings, overrides, isolates and marks.
constexpr TRange BidiControlRanges[] = {{0x061C, 0x061C}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}};

// --- Shaping faces ----------------------------------------------------------------------

struct TShapingFont {
  hb_font_t* Font = nullptr;
  int UnitsPerEm = 1000;
};

// HarfBuzz's font of each face shaped with, made once and kept, immutable,
// like the face itself; its data is a copy of the font file.
TShapingFont ShapingFont(const TFontFacePtr& face) {
  static std::mutex Mutex;
  // Never destroyed: the fonts it holds live as long as the process.
  static auto& Fonts = *new std::unordered_map<const TFontFace*, std::pair<TFontFacePtr, TShapingFont>>;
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

// The level of each code point of `text` as one paragraph and one line, into
// `levels`; returns the paragraph's level.
std::uint8_t ResolveLevels(std::u32string_view text, TTextDirection direction, std::vector<std::uint8_t>& levels) {
  const TFriBidi& fb = FriBidi();
  const auto n = static_cast<FriBidiStrIndex>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  thread_local std::vector<FriBidiCharType> types;
  thread_local std::vector<FriBidiBracketType> brackets;
  thread_local std::vector<FriBidiLevel> resolved;
  types.resize(text.size());
  brackets.resize(text.size());
  resolved.resize(text.size());
  FriBidiParType base = direction == tdLeftToRight   ? FRIBIDI_PAR_LTR
                        : direction == tdRightToLeft ? FRIBIDI_PAR_RTL
                                                     : FRIBIDI_PAR_ON;
  if (n > 0) {
    fb.fribidi_get_bidi_types(chars, n, types.data());
    fb.fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    if (fb.fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, resolved.data()) == 0)
      throw ETextShapingError(u"Bidirectional text: FriBidi could not resolve a line of " +
                              IntToStr(static_cast<int>(n)) + u" characters");
  }
  const std::uint8_t paragraph = FRIBIDI_IS_RTL(base) ? 1 : 0;
  // Rule L1 at the end of the line: trailing blanks, isolate controls and
  // the characters rule X9 removes go back to the paragraph's level.
  for (std::size_t i = text.size(); i-- > 0;) {
    const FriBidiCharType t = types[i];
    if (t != FRIBIDI_TYPE_WS && !FRIBIDI_IS_ISOLATE(t) && !FRIBIDI_IS_EXPLICIT_OR_BN(t)) break;
    resolved[i] = paragraph;
  }
  levels.assign(resolved.begin(), resolved.end());
  return paragraph;
}

// --- Per-thread caches ------------------------------------------------------------------

// Text mostly repeats its words, and word wrapping measures every word of a
// line before the line is drawn: lines, runs and drawing faces are kept per
// thread, without locks, each dropped whole when it grows past its bound.

struct TLineKey {
  const TFontFace* Primary;
  TTextDirection Direction;
  std::u16string Text;
};

struct TLineKeyView {
  const TFontFace* Primary;
  TTextDirection Direction;
  std::u16string_view Text;
};

struct TRunKey {
  const TFontFace* Face;
  hb_script_t Script;
  bool RightToLeft;
  std::u32string Text;
};

struct TRunKeyView {
  const TFontFace* Face;
  hb_script_t Script;
  bool RightToLeft;
  std::u32string_view Text;
};

// Hash and equality for the keys and their views, so that a look-up
// copies no text.
struct TKeyHash {
  using is_transparent = void;
  template <typename T>
  std::size_t operator()(const T& k) const {
    if constexpr (requires { k.Primary; })
      return std::hash<std::u16string_view>()(k.Text) ^ (std::hash<const void*>()(k.Primary) * 31) ^ k.Direction;
    else
      return std::hash<std::u32string_view>()(k.Text) ^ (std::hash<const void*>()(k.Face) * 31) ^
             (static_cast<std::size_t>(k.Script) * 7) ^ static_cast<std::size_t>(k.RightToLeft);
  }
};

struct TKeyEqual {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    if constexpr (requires { a.Primary; })
      return a.Primary == b.Primary && a.Direction == b.Direction && std::u16string_view(a.Text) == b.Text;
    else
      return a.Face == b.Face && a.Script == b.Script && a.RightToLeft == b.RightToLeft &&
             std::u32string_view(a.Text) == b.Text;
  }
};

// A run's glyphs with their clusters as code point offsets into the run.
struct TRunGlyph {
  std::uint32_t Glyph;
  int Advance, XOffset, YOffset;
  std::uint32_t ClusterStart, ClusterEnd;
  char32_t Character;
};

constexpr std::size_t MaxCachedLines = 4096;
constexpr std::size_t MaxCachedRuns = 65536;
constexpr std::size_t MaxCachedText = 4096;  // longer lines and runs are not kept

// The glyphs of one run shaped on its own: the run is a word or a piece in
// one face, script and direction, between spaces or changes of face, so what
// lies around it does not change its shapes.
const std::vector<TRunGlyph>& ShapeRun(const THarfBuzz& hb, hb_buffer_t* b, const TFontFacePtr& face,
                                       hb_script_t script, bool rightToLeft, std::u32string_view text) {
  thread_local std::unordered_map<TRunKey, std::vector<TRunGlyph>, TKeyHash, TKeyEqual> Cache;
  thread_local std::vector<TRunGlyph> Uncached;
  if (auto found = Cache.find(TRunKeyView{face.get(), script, rightToLeft, text}); found != Cache.end())
    return found->second;
  const TShapingFont font = ShapingFont(face);
  hb.hb_buffer_clear_contents(b);
  hb.hb_buffer_add_utf32(b, reinterpret_cast<const std::uint32_t*>(text.data()), static_cast<int>(text.size()), 0,
                         static_cast<int>(text.size()));
  hb.hb_buffer_set_direction(b, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb.hb_buffer_set_script(b, script);
  hb.hb_buffer_guess_segment_properties(b);
  // A mark without its base (where a word was cut to be measured in
  // pieces) gets no dotted circle, which would widen the piece.
  hb.hb_buffer_set_flags(b, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT |
                                                           HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES |
                                                           HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE));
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
  std::vector<TRunGlyph> glyphs;
  glyphs.reserve(count);
  for (unsigned g = 0; g < count; ++g) {
    const std::uint32_t cluster = infos[g].cluster;
    const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
    const std::uint32_t end = next == starts.end() ? static_cast<std::uint32_t>(text.size()) : *next;
    const auto same = std::equal_range(starts.begin(), starts.end(), cluster);
    const bool single = end == cluster + 1 && same.second - same.first == 1;
    glyphs.push_back(TRunGlyph{infos[g].codepoint, positions[g].x_advance, positions[g].x_offset, positions[g].y_offset,
                               cluster, end, single ? text[cluster] : 0});
  }
  if (text.size() > MaxCachedText) {
    Uncached = std::move(glyphs);
    return Uncached;
  }
  if (Cache.size() >= MaxCachedRuns) Cache.clear();
  return Cache.emplace(TRunKey{face.get(), script, rightToLeft, std::u32string(text)}, std::move(glyphs)).first->second;
}

// DrawingFace, remembered per thread for the primary face last asked about,
// in a table indexed by the character's low bits: a line asks for each of
// its characters, and a script has few.
const TFontFacePtr& CachedDrawingFace(const TFontFacePtr& primary, char32_t c) {
  struct TSlot {
    char32_t Char = 0xFFFFFFFF;
    TFontFacePtr Face;
  };
  thread_local TFontFacePtr Primary;
  thread_local std::array<TSlot, 1024> Slots;
  if (Primary != primary) {
    Primary = primary;
    Slots.fill(TSlot{});
  }
  TSlot& slot = Slots[c & 1023];
  if (slot.Char != c) {
    slot.Face = DrawingFace(primary, c);
    slot.Char = c;
  }
  return slot.Face;
}

std::shared_ptr<const TShapedText> Shape(const TFontFacePtr& primary, std::u16string_view text,
                                         TTextDirection direction) {
  const THarfBuzz& hb = HarfBuzz();
  // Code points, and where each starts in the text; kept per thread, as
  // the other working vectors, for their memory.
  thread_local std::u32string cps;
  thread_local std::vector<std::uint32_t> units;
  cps.clear();
  units.clear();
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
  thread_local std::vector<std::uint8_t> levels;
  if (rightToLeft)
    ResolveLevels(cps, direction, levels);
  else
    levels.assign(n, 0);

  // Faces: each character's drawing face; marks and format characters stay
  // with the face before them, and so in the same run, where it has them;
  // punctuation and digits after letters of one face stay with it too. A
  // space keeps its own face and a run of its own: word wrapping measures a
  // line word by word, and the sum of those widths must be the line's.
  hb_unicode_funcs_t* ufuncs = hb.hb_unicode_funcs_get_default();
  thread_local std::vector<const TFontFace*> faces;
  thread_local std::vector<hb_script_t> scripts;
  std::vector<TFontFacePtr> faceRefs;  // the distinct faces, owned
  faces.resize(n);
  scripts.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = cps[i];
    scripts[i] = hb.hb_unicode_script(ufuncs, c);
    const bool follows = i > 0 && c != u' ' && (IsDefaultIgnorable(c) || !IsRealScript(scripts[i]));
    if (follows && (IsDefaultIgnorable(c) || faces[i - 1]->HasGlyph(c))) {
      faces[i] = faces[i - 1];
      continue;
    }
    const TFontFacePtr& face = CachedDrawingFace(primary, c);
    faces[i] = face.get();
    if (std::find(faceRefs.begin(), faceRefs.end(), face) == faceRefs.end()) faceRefs.push_back(face);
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
  thread_local std::vector<TLogicalRun> logical;
  logical.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || levels[i] != levels[i - 1] || faces[i] != faces[i - 1] || scripts[i] != scripts[i - 1] ||
        cps[i] == u' ' || cps[i - 1] == u' ')
      logical.push_back({i, i + 1});
    else
      logical.back().End = i + 1;
  }
  thread_local std::vector<std::uint32_t> order;
  order.resize(logical.size());
  for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<std::uint32_t>(r);
  ReorderByLevels(order, [&](std::uint32_t r) { return levels[logical[r].Start]; });
  shaped->Runs.reserve(order.size());
  shaped->Glyphs.reserve(n);

  // One buffer per thread, kept: shaping a word is cheaper than making one.
  thread_local const struct TBuffer {
    const THarfBuzz& Hb;
    hb_buffer_t* Buffer;
    ~TBuffer() { Hb.hb_buffer_destroy(Buffer); }
  } Buffer{hb, hb.hb_buffer_create()};
  hb_buffer_t* const buffer = Buffer.Buffer;
  // Where each run's glyphs start in the line's array, which is complete
  // before the runs are pointed at it.
  std::vector<std::size_t> firsts;
  firsts.reserve(order.size());
  for (std::uint32_t r : order) {
    const TLogicalRun& run = logical[r];
    TShapedRun out;
    out.Face = *std::find_if(faceRefs.begin(), faceRefs.end(),
                             [&](const TFontFacePtr& f) { return f.get() == faces[run.Start]; });
    out.RightToLeft = levels[run.Start] % 2 == 1;
    const std::vector<TRunGlyph>& glyphs = ShapeRun(hb, buffer, out.Face, scripts[run.Start], out.RightToLeft,
                                                    std::u32string_view(cps).substr(run.Start, run.End - run.Start));
    firsts.push_back(shaped->Glyphs.size());
    for (const TRunGlyph& g : glyphs) {
      TShapedGlyph glyph;
      glyph.Glyph = g.Glyph;
      glyph.Advance = g.Advance;
      glyph.XOffset = g.XOffset;
      glyph.YOffset = g.YOffset;
      glyph.TextStart = units[run.Start + g.ClusterStart];
      glyph.TextEnd = units[run.Start + g.ClusterEnd];
      glyph.Character = g.Character;
      shaped->Glyphs.push_back(glyph);
    }
    shaped->Runs.push_back(std::move(out));
  }
  for (std::size_t r = 0; r < shaped->Runs.size(); ++r) {
    const std::size_t end = r + 1 < firsts.size() ? firsts[r + 1] : shaped->Glyphs.size();
    shaped->Runs[r].Glyphs = std::span<const TShapedGlyph>(shaped->Glyphs).subspan(firsts[r], end - firsts[r]);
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
  // Letters outside the right-to-left blocks are strong left to right; what
  // lies inside them, or is a bidi control, is looked up in FriBidi, which
  // text without such characters never loads.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = NextCodePoint(text, i);
    if (c == u'\r' || c == u'\n' || c == 0x2029) return tdAuto;
    if (c >= 0x0590 && (InRanges(RightToLeftRanges, c) || InRanges(BidiControlRanges, c))) {
      const TFriBidi& fb = FriBidi();
      int isolates = 0;
      for (i = at; i < text.size();) {
        const FriBidiCharType t = fb.fribidi_get_bidi_type(NextCodePoint(text, i));
        if (t == FRIBIDI_TYPE_BS) return tdAuto;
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
    if ((c | 0x20) - u'a' < 26u || (c >= 0xC0 && IsLetter(c))) return tdLeftToRight;
  }
  return tdAuto;
}

TBidiLine ResolveBidiLine(std::u32string_view text, TTextDirection direction) {
  TBidiLine line;
  line.ParagraphLevel = ResolveLevels(text, direction, line.Levels);
  line.Visual.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) line.Visual[i] = static_cast<std::uint32_t>(i);
  ReorderByLevels(line.Visual, [&](std::uint32_t i) { return line.Levels[i]; });
  return line;
}

std::shared_ptr<const TShapedText> ShapeText(const TFontFacePtr& primary, std::u16string_view text,
                                             TTextDirection direction) {
  thread_local std::unordered_map<TLineKey, std::shared_ptr<const TShapedText>, TKeyHash, TKeyEqual> Cache;
  if (text.size() > MaxCachedText) return Shape(primary, text, direction);
  if (auto found = Cache.find(TLineKeyView{primary.get(), direction, text}); found != Cache.end()) return found->second;
  std::shared_ptr<const TShapedText> shaped = Shape(primary, text, direction);
  if (Cache.size() >= MaxCachedLines) Cache.clear();
  Cache.emplace(TLineKey{primary.get(), direction, std::u16string(text)}, shaped);
  return shaped;
}
