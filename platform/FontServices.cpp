#include "FontServices.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>

#include "SharedLibrary.h"
#include "detail/FontConfigMatch.h"
#include "detail/FreeTypeFace.h"
#include "detail/StandardFaces.h"

namespace kdfont {
namespace {
#include "StandardFaces.inc"
}  // namespace
}  // namespace kdfont

namespace {

// One FreeType library and one face opened in it. Each face has its own
// library so that faces read in different threads share no FreeType state.
class TFreeTypeFace {
 public:
  TFreeTypeFace() = default;
  ~TFreeTypeFace() { Close(); }
  TFreeTypeFace(const TFreeTypeFace&) = delete;
  TFreeTypeFace& operator=(const TFreeTypeFace&) = delete;

  bool Open(const kdfont::TFreeTypeLibrary& freeType, const std::string& path, int index) {
    Close();
    FFreeType = &freeType;
    if (freeType.FT_Init_FreeType(&FLibrary) != 0) {
      FLibrary = nullptr;
      return false;
    }
    if (freeType.FT_New_Face(FLibrary, path.c_str(), index, &FFace) != 0) FFace = nullptr;
    return FFace != nullptr;
  }
  void Close() {
    if (FFace) FFreeType->FT_Done_Face(FFace);
    if (FLibrary) FFreeType->FT_Done_FreeType(FLibrary);
    FFace = nullptr;
    FLibrary = nullptr;
  }
  FT_Face Get() const { return FFace; }

 private:
  const kdfont::TFreeTypeLibrary* FFreeType = nullptr;
  FT_Library FLibrary = nullptr;
  FT_Face FFace = nullptr;
};

// Code-page bits of OS/2 ulCodePageRange1 and the character sets they stand for.
constexpr std::pair<int, std::uint8_t> CodePageCharSets[] = {
    {0, ANSI_CHARSET},       {1, EASTEUROPE_CHARSET},   {2, RUSSIAN_CHARSET},   {3, GREEK_CHARSET},
    {4, TURKISH_CHARSET},    {5, HEBREW_CHARSET},       {6, ARABIC_CHARSET},    {7, BALTIC_CHARSET},
    {8, VIETNAMESE_CHARSET}, {16, THAI_CHARSET},        {17, SHIFTJIS_CHARSET}, {18, GB2312_CHARSET},
    {19, HANGEUL_CHARSET},   {20, CHINESEBIG5_CHARSET}, {21, JOHAB_CHARSET},    {29, MAC_CHARSET},
    {31, SYMBOL_CHARSET},
};

std::uint32_t ReadBE32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}
void AppendBE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One face of a font collection (TTC) as a standalone font file, because a
// collection cannot be embedded where a single font is expected. Empty when
// the collection is damaged.
std::vector<std::uint8_t> ExtractCollectionFace(const std::vector<std::uint8_t>& ttc, int faceIndex) {
  const std::size_t size = ttc.size();
  if (size < 12 || faceIndex < 0) return {};
  const std::uint32_t faces = ReadBE32(ttc, 8);
  if (static_cast<std::uint32_t>(faceIndex) >= faces || 12 + (std::size_t{faces} * 4) > size) return {};
  const std::size_t dir = ReadBE32(ttc, 12 + std::size_t(faceIndex) * 4);
  if (dir > size || size - dir < 12) return {};
  const std::size_t tables = (std::size_t{ttc[dir + 4]} << 8) | ttc[dir + 5];
  if ((size - dir - 12) / 16 < tables) return {};
  std::vector<std::uint8_t> out(ttc.begin() + static_cast<std::ptrdiff_t>(dir),
                                ttc.begin() + static_cast<std::ptrdiff_t>(dir + 12));
  std::size_t offset = 12 + tables * 16;
  std::vector<std::uint8_t> body;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = dir + 12 + i * 16;
    const std::size_t from = ReadBE32(ttc, record + 8), length = ReadBE32(ttc, record + 12);
    if (from > size || size - from < length) return {};
    out.insert(out.end(), ttc.begin() + static_cast<std::ptrdiff_t>(record),
               ttc.begin() + static_cast<std::ptrdiff_t>(record + 8));  // tag and checksum
    AppendBE(out, static_cast<std::uint32_t>(offset + body.size()), 4);
    AppendBE(out, static_cast<std::uint32_t>(length), 4);
    body.insert(body.end(), ttc.begin() + static_cast<std::ptrdiff_t>(from),
                ttc.begin() + static_cast<std::ptrdiff_t>(from + length));
    body.resize((body.size() + 3) & ~std::size_t{3}, 0);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Whether the answers recorded at build time hold in this process; judged
// once, when first asked.
bool RecordedAnswersHold() {
  static const bool hold = kdfont::StandardFacesHold();
  return hold;
}

// What the build recorded of face `index` of `path`, while the recorded
// answers and the file's own stamp hold; null otherwise.
const kdfont::TRecordedFace* RecordedFace(const std::string& path, int index) {
  for (const kdfont::TRecordedFace* f = kdfont::kRecordedFaces; f->Count >= 0; ++f)
    if (path == kdfont::kStandardFaceFiles[f->File] && index == f->Index)
      return RecordedAnswersHold() && kdfont::RecordedFontFileHolds(path) ? f : nullptr;
  return nullptr;
}

kdfont::TFaceDescription Described(const kdfont::TRecordedFace& recorded) {
  return {recorded.Metrics,    recorded.FamilyName, recorded.StyleName, recorded.FullName,
          recorded.GlyphCount, recorded.Symbol,     recorded.Missing};
}

}  // namespace

// --- TFontFace --------------------------------------------------------------------------

// The glyph metrics of a face, each read from the file when it is first
// asked for: the characters a document uses lie scattered over the font, so
// reading neighbouring glyphs along would mostly read glyphs never shown.
// Faces are shared between threads: a glyph is read once, and the FreeType
// face by one thread at a time. A face built from the build's record opens
// its file only for a glyph or a character the record lacks.
struct TFontFace::TGlyphTable {
  struct TEntry {
    std::once_flag Once;
    TGlyphMetrics Metrics{};
    bool Read = false;  // FreeType could load the glyph
  };

  TGlyphTable(const std::string& path, int index, kdfont::TFreeTypeSource source)
      : Path(path), Index(index), Source(source) {}

  const TGlyphMetrics* Get(std::uint32_t glyph) {
    if (glyph >= GlyphCount) return nullptr;
    if (const kdfont::TRecordedGlyph* recorded = FindRecorded(glyph))
      return recorded->Read ? &recorded->Metrics : nullptr;
    // Made on the first glyph the record lacks: a face used for Windows-1252
    // text alone never needs it.
    std::call_once(EntriesOnce, [&] { Entries = std::make_unique<TEntry[]>(GlyphCount); });
    TEntry& entry = Entries[glyph];
    std::call_once(entry.Once, [&] {
      const std::lock_guard lock(FaceLock);
      const FT_Face face = OpenLocked();
      entry.Read = face && kdfont::ReadGlyphMetrics(*FreeType, face, glyph, LoadFlags, Shift, entry.Metrics);
    });
    return entry.Read ? &entry.Metrics : nullptr;
  }

  // The whole character map, walked when first needed.
  const kdfont::TCharacterMap& AllCodes() {
    std::call_once(CodesOnce, [&] {
      const std::lock_guard lock(FaceLock);
      if (const FT_Face face = OpenLocked()) Codes = kdfont::ReadCharacterMap(*FreeType, face, Symbol);
    });
    return Codes;
  }

  // The glyph `code` maps to; 0 when it maps to none. The recorded ranges of a
  // standard face are answered from the record.
  std::uint32_t MapCode(char32_t code) {
    if (!RecordedCodes.empty() && kdfont::InRecordedRanges(code)) {
      const auto it = std::lower_bound(RecordedCodes.begin(), RecordedCodes.end(), code,
                                       [](const kdfont::TRecordedCode& r, char32_t c) { return r.Code < c; });
      return it != RecordedCodes.end() && it->Code == code ? it->Glyph : 0;
    }
    const kdfont::TCharacterMap& codes = AllCodes();
    const auto it = std::lower_bound(codes.begin(), codes.end(), code,
                                     [](const auto& entry, char32_t c) { return entry.first < c; });
    return it != codes.end() && it->first == code ? it->second : 0;
  }

  const kdfont::TRecordedGlyph* FindRecorded(std::uint32_t glyph) const {
    const auto it = std::lower_bound(Recorded.begin(), Recorded.end(), glyph,
                                     [](const kdfont::TRecordedGlyph& r, std::uint32_t g) { return r.Glyph < g; });
    return it != Recorded.end() && it->Glyph == glyph ? &*it : nullptr;
  }

  // Opens the file on first use, under FaceLock; null when FreeType cannot be
  // loaded or the file read. A face described from the record reads nothing
  // more from a file that no longer matches it.
  FT_Face OpenLocked() {
    if (Opened) return Face.Get();
    Opened = true;
    FreeType = Source();
    if (FreeType == nullptr || !Face.Open(*FreeType, Path, Index)) return nullptr;
    bool symbol = false;
    if (!kdfont::PrepareFace(*FreeType, Face.Get(), symbol) || symbol != Symbol ||
        Face.Get()->num_glyphs != static_cast<FT_Long>(GlyphCount))
      Face.Close();
    return Face.Get();
  }

  // Reads the description from the file, which the table then keeps open.
  bool Describe(kdfont::TFaceDescription& description) {
    Opened = true;
    FreeType = Source();
    std::optional<kdfont::TCharacterMap> codes;
    if (FreeType == nullptr || !Face.Open(*FreeType, Path, Index) ||
        !kdfont::DescribeFace(*FreeType, Face.Get(), description, codes))
      return false;
    if (codes) std::call_once(CodesOnce, [&] { Codes = std::move(*codes); });
    return true;
  }

  std::string Path;
  int Index;
  kdfont::TFreeTypeSource Source;
  std::mutex FaceLock;
  // Guarded by FaceLock once the face is shared.
  bool Opened = false;
  const kdfont::TFreeTypeLibrary* FreeType = nullptr;
  TFreeTypeFace Face;

  FT_Int32 LoadFlags = 0;
  int Shift = 0;  // font units from FreeType's: 26.6 pixels for a bitmap face
  std::uint32_t GlyphCount = 0;
  std::once_flag EntriesOnce;
  std::unique_ptr<TEntry[]> Entries;
  bool Symbol = false;  // the character map is the face's symbol map
  std::once_flag CodesOnce;
  kdfont::TCharacterMap Codes;
  // What the build recorded of a standard face: glyph metrics by glyph, and
  // the mapped code points of the recorded ranges; empty for any other face.
  std::span<const kdfont::TRecordedGlyph> Recorded;
  std::span<const kdfont::TRecordedCode> RecordedCodes;
};

TFontFace::TFontFace(std::string filePath, int faceIndex)
    : TFontFace(std::move(filePath), faceIndex, &kdfont::FreeTypeLibrary, true) {}

TFontFace::TFontFace(std::string filePath, int faceIndex, kdfont::TFreeTypeSource freeType, bool recorded)
    : FFilePath(std::move(filePath)), FFaceIndex(faceIndex) {
  Load(freeType, recorded);
}

TFontFace::~TFontFace() = default;

void TFontFace::Load(kdfont::TFreeTypeSource freeType, bool recorded) {
  auto table = std::make_unique<TGlyphTable>(FFilePath, FFaceIndex, freeType);
  kdfont::TFaceDescription description;
  if (const kdfont::TRecordedFace* record = recorded ? RecordedFace(FFilePath, FFaceIndex) : nullptr) {
    description = Described(*record);
    table->Recorded = {kdfont::kRecordedGlyphs + record->First, static_cast<std::size_t>(record->Count)};
    table->RecordedCodes = {kdfont::kRecordedCodes + record->FirstCode, static_cast<std::size_t>(record->CodeCount)};
  } else if (!table->Describe(description)) {
    return;
  }
  const TFaceMetrics& m = description.Metrics;
  table->Symbol = description.Symbol;
  table->LoadFlags = kdfont::GlyphLoadFlags(m.Scalable);
  table->Shift = kdfont::GlyphShift(m.Scalable);
  table->GlyphCount = description.GlyphCount;
  FTable = std::move(table);
  FMissing = description.Missing;
  for (char32_t c = 0; c < FLatin.size(); ++c) FLatin[c] = SearchGlyph(c);

  FFamilyName = Utf8ToString(description.FamilyName);
  FStyleName = Utf8ToString(description.StyleName);
  FFullName = description.FullName;
  if (FFullName.empty()) {
    FFullName = FFamilyName;
    if (!FStyleName.empty() && FStyleName != u"Regular") FFullName += u" " + FStyleName;
  }
  FMetrics = m;
  FValid = true;
}

bool TFontFace::HasGlyph(char32_t codePoint) const { return MappedGlyph(codePoint) != nullptr; }

std::uint32_t TFontFace::GlyphIndex(char32_t codePoint) const {
  if (!FTable) return 0;
  const std::uint32_t glyph = FTable->MapCode(codePoint);
  return glyph != 0 && Glyph(glyph) != nullptr ? glyph : 0;
}

TGlyphMetrics TFontFace::SearchGlyph(char32_t codePoint) const {
  const TGlyphMetrics* g = MappedGlyph(codePoint);
  return g != nullptr ? *g : FMissing;
}

const TGlyphMetrics* TFontFace::MappedGlyph(char32_t codePoint) const {
  if (!FTable) return nullptr;
  const std::uint32_t glyph = FTable->MapCode(codePoint);
  return glyph != 0 ? Glyph(glyph) : nullptr;
}

int TFontFace::GlyphAdvance(std::uint32_t glyph) const {
  const TGlyphMetrics* g = Glyph(glyph);
  return g ? g->Advance : FMissing.Advance;
}

const TGlyphMetrics* TFontFace::Glyph(std::uint32_t glyph) const { return FTable ? FTable->Get(glyph) : nullptr; }

std::vector<std::uint8_t> TFontFace::CharSets() const {
  std::vector<std::uint8_t> result;
  if (!FValid) return result;
  for (const auto& [bit, charSet] : CodePageCharSets)
    if (FMetrics.CodePageRange1 & (1u << bit)) result.push_back(charSet);
  if (result.empty()) result.push_back(ANSI_CHARSET);
  return result;
}

std::vector<std::uint8_t> TFontFace::FileData() const {
  std::vector<std::uint8_t> data;
  std::ifstream in(FFilePath, std::ios::binary);
  if (!in) return data;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return data;
  in.seekg(0, std::ios::beg);
  data.resize(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) data.clear();
  if (data.size() >= 4 && std::equal(data.begin(), data.begin() + 4, "ttcf"))
    return ExtractCollectionFace(data, FFaceIndex);
  return data;
}

// --- Caches ----------------------------------------------------------------------------------

namespace {

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::pair<std::string, int>, TFontFacePtr>& FaceCache() {
  static std::map<std::pair<std::string, int>, TFontFacePtr> cache;
  return cache;
}

// Loads under the cache lock: a face is then read exactly once, and FreeType
// work never runs twice for the same file.
TFontFacePtr LoadFontFaceLocked(const std::string& filePath, int faceIndex) {
  auto& cache = FaceCache();
  const auto key = std::make_pair(filePath, faceIndex);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto face = std::make_shared<const TFontFace>(filePath, faceIndex);
  cache.emplace(key, face);
  return face;
}

std::string FoldCase(const String& text) { return kdfont::FoldAscii(StringToUtf8(text)); }

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The user's own fontconfig configuration and fonts, wherever fontconfig
// looks for them; the recorded answers were given without any.
bool UserHasFontConfig() {
  const char* home = std::getenv("HOME");
  const std::string h = home != nullptr ? home : "";
  std::vector<std::string> paths;
  if (!h.empty())
    paths = {h + "/.config/fontconfig", h + "/.fonts.conf", h + "/.fonts.conf.d", h + "/.local/share/fonts",
             h + "/.fonts"};
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != 0)
    paths.push_back(std::string(config) + "/fontconfig");
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != 0)
    paths.push_back(std::string(data) + "/fonts");
  return std::any_of(paths.begin(), paths.end(), Exists);
}

// fontconfig, loaded when a face is first asked of it and kept for the life
// of the process; null when it cannot be loaded, and then no face is found
// through it, as when its configuration cannot be read.
const kdfont::TFontConfigLibrary* FontConfig() {
  static const TBoundLibrary<kdfont::TFontConfigLibrary> loaded = BindLibrary<kdfont::TFontConfigLibrary>(
      "libfontconfig.so.1", "fontconfig", [](TSharedLibrary& fontconfig, kdfont::TFontConfigLibrary& table) {
        fontconfig.Bind("FcInit", table.FcInit);
        fontconfig.Bind("FcPatternCreate", table.FcPatternCreate);
        fontconfig.Bind("FcPatternAddString", table.FcPatternAddString);
        fontconfig.Bind("FcPatternAddInteger", table.FcPatternAddInteger);
        fontconfig.Bind("FcPatternAddBool", table.FcPatternAddBool);
        fontconfig.Bind("FcWeightFromOpenType", table.FcWeightFromOpenType);
        fontconfig.Bind("FcConfigSubstitute", table.FcConfigSubstitute);
        fontconfig.Bind("FcDefaultSubstitute", table.FcDefaultSubstitute);
        fontconfig.Bind("FcPatternIterStart", table.FcPatternIterStart);
        fontconfig.Bind("FcPatternFindIter", table.FcPatternFindIter);
        fontconfig.Bind("FcPatternIterValueCount", table.FcPatternIterValueCount);
        fontconfig.Bind("FcPatternIterGetValue", table.FcPatternIterGetValue);
        fontconfig.Bind("FcFontMatch", table.FcFontMatch);
        fontconfig.Bind("FcFontSort", table.FcFontSort);
        fontconfig.Bind("FcPatternDestroy", table.FcPatternDestroy);
        fontconfig.Bind("FcPatternGetString", table.FcPatternGetString);
        fontconfig.Bind("FcPatternGetInteger", table.FcPatternGetInteger);
        fontconfig.Bind("FcPatternGetBool", table.FcPatternGetBool);
        fontconfig.Bind("FcPatternGetCharSet", table.FcPatternGetCharSet);
        fontconfig.Bind("FcCharSetHasChar", table.FcCharSetHasChar);
      });
  return loaded.Table.get();
}

// The recorded answer to a request, while the recorded answers hold; the
// check runs once per process, when a standard face is first asked for.
const kdfont::TStandardFace* FindStandardFace(const TFontRequest& request) {
  const std::string family = FoldCase(request.FaceName);
  for (const kdfont::TStandardFace* f = kdfont::kStandardFaces; f->Family != nullptr; ++f) {
    if (family == f->Family && request.Weight == f->Weight && request.Italic == f->Italic &&
        request.CharSet == f->CharSet && request.Pitch == f->Pitch) {
      return RecordedAnswersHold() ? f : nullptr;
    }
  }
  return nullptr;
}

// Matches under the cache lock (fontconfig's configuration is shared).
TFontMatch FindFontFaceLocked(const TFontRequest& request, bool recorded) {
  TFontMatch result;
  if (const kdfont::TStandardFace* standard = recorded ? FindStandardFace(request) : nullptr) {
    result.Face = LoadFontFaceLocked(kdfont::kStandardFaceFiles[standard->File], standard->Index);
    result.Kind = standard->Kind;
  } else {
    const kdfont::TFontConfigLibrary* fc = FontConfig();
    if (fc == nullptr) return result;
    const kdfont::TFontConfigAnswer answer =
        kdfont::MatchWithFontConfig(*fc, StringToUtf8(request.FaceName), request.Weight, request.Italic,
                                    request.CharSet, request.Pitch == FIXED_PITCH);
    if (answer.File.empty()) return result;
    result.Face = LoadFontFaceLocked(answer.File, answer.Index);
    result.Kind = answer.Kind;
  }
  const TFaceMetrics& m = result.Face->Metrics();
  if (result.Kind == mkSubstitute && request.Pitch == FIXED_PITCH && !m.FixedPitch && !request.FaceName.empty()) {
    // An unknown face asked for as fixed pitch gets a monospaced stand-in,
    // as column layouts depend on it.
    TFontRequest generic = request;
    generic.FaceName.clear();
    TFontMatch mono = FindFontFaceLocked(generic, recorded);
    if (mono.Face) return mono;
  }
  result.SimulatedBold = request.Weight >= 600 && m.Weight < 600;
  result.SimulatedItalic = request.Italic && !m.Italic;
  return result;
}

}  // namespace

TFontFacePtr LoadFontFace(const std::string& filePath, int faceIndex) {
  std::lock_guard lock(CacheMutex());
  return LoadFontFaceLocked(filePath, faceIndex);
}

TFontMatch FindFontFace(const TFontRequest& request) {
  using TKey = std::tuple<std::string, int, bool, std::uint8_t, std::uint8_t>;
  static std::map<TKey, TFontMatch> matches;
  const TKey key{FoldCase(request.FaceName), request.Weight, request.Italic, request.CharSet,
                 static_cast<std::uint8_t>(request.Pitch & 3)};
  std::lock_guard lock(CacheMutex());
  auto it = matches.find(key);
  if (it != matches.end()) return it->second;
  TFontMatch match = FindFontFaceLocked(request, true);
  matches.emplace(key, match);
  return match;
}

namespace {

bool StampHolds(const kdfont::TFileStamp& s) {
  struct stat st {};
  if (stat(s.Path, &st) != 0) return s.Size == -1;
  return st.st_size == s.Size && st.st_mtim.tv_sec == s.MTimeSec && st.st_mtim.tv_nsec == s.MTimeNsec;
}

bool IsRecordedFontFile(std::string_view path) {
  for (const char* const* file = kdfont::kStandardFaceFiles; *file != nullptr; ++file)
    if (path == *file) return true;
  return false;
}

}  // namespace

bool kdfont::StampsHold(const TFileStamp* stamps) {
  for (const TFileStamp* s = stamps; s->Path != nullptr; ++s)
    if (!StampHolds(*s)) return false;
  return true;
}

bool kdfont::StandardFacesHold() {
  for (const char* variable : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != 0) return false;
  }
  if (!StandardFacesRecorded() || UserHasFontConfig()) return false;
  for (const TFileStamp* s = kStandardFaceStamps; s->Path != nullptr; ++s)
    if (!IsRecordedFontFile(s->Path) && !StampHolds(*s)) return false;
  return true;
}

bool kdfont::RecordedFontFileHolds(const std::string& path) {
  for (const TFileStamp* s = kStandardFaceStamps; s->Path != nullptr; ++s)
    if (path == s->Path) return StampHolds(*s);
  return false;
}

std::vector<std::pair<std::string, int>> kdfont::RecordedFaceFiles() {
  std::vector<std::pair<std::string, int>> files;
  for (const TRecordedFace* f = kRecordedFaces; f->Count >= 0; ++f)
    files.emplace_back(kStandardFaceFiles[f->File], f->Index);
  return files;
}

bool kdfont::StandardFacesRecorded() { return kStandardFaces[0].Family != nullptr; }

std::unique_ptr<const kdfont::TFreeTypeLibrary> kdfont::LoadFreeTypeLibrary(const char* soname, std::string& error) {
  TBoundLibrary<TFreeTypeLibrary> loaded =
      BindLibrary<TFreeTypeLibrary>(soname, "FreeType library", [](TSharedLibrary& freeType, TFreeTypeLibrary& table) {
        freeType.Bind("FT_Init_FreeType", table.FT_Init_FreeType);
        freeType.Bind("FT_Done_FreeType", table.FT_Done_FreeType);
        freeType.Bind("FT_New_Face", table.FT_New_Face);
        freeType.Bind("FT_Done_Face", table.FT_Done_Face);
        freeType.Bind("FT_Select_Size", table.FT_Select_Size);
        freeType.Bind("FT_Select_Charmap", table.FT_Select_Charmap);
        freeType.Bind("FT_Get_Char_Index", table.FT_Get_Char_Index);
        freeType.Bind("FT_Get_First_Char", table.FT_Get_First_Char);
        freeType.Bind("FT_Get_Next_Char", table.FT_Get_Next_Char);
        freeType.Bind("FT_Load_Glyph", table.FT_Load_Glyph);
        freeType.Bind("FT_Load_Sfnt_Table", table.FT_Load_Sfnt_Table);
        freeType.Bind("FT_Get_Sfnt_Table", table.FT_Get_Sfnt_Table);
        freeType.Bind("FT_Get_Sfnt_Name_Count", table.FT_Get_Sfnt_Name_Count);
        freeType.Bind("FT_Get_Sfnt_Name", table.FT_Get_Sfnt_Name);
      });
  error = std::move(loaded.Error);
  return std::move(loaded.Table);
}

const kdfont::TFreeTypeLibrary* kdfont::FreeTypeLibrary() {
  // Never freed: the faces cached for the process close their FreeType faces
  // through it when the cache goes at exit, which may be after this
  // function's statics would have gone.
  static const TFreeTypeLibrary* const library = [] {
    std::string error;
    return LoadFreeTypeLibrary(FreeTypeSoName, error).release();
  }();
  return library;
}

std::unique_ptr<const TFontFace> kdfont::TFaceAccess::Read(const std::string& filePath, int faceIndex,
                                                           TFreeTypeSource freeType, bool recorded) {
  return std::unique_ptr<const TFontFace>(new TFontFace(filePath, faceIndex, freeType, recorded));
}

TFontMatch kdfont::MatchFontFace(const TFontRequest& request, bool recorded) {
  std::lock_guard lock(CacheMutex());
  return FindFontFaceLocked(request, recorded);
}

std::vector<std::uint8_t> EnumFontCharSets(const String& faceName) {
  if (faceName.empty()) return {};
  const TFontMatch match = FindFontFace(TFontRequest{faceName});
  if (!match.Face || (match.Kind != mkExact && match.Kind != mkAlias)) return {};
  return match.Face->CharSets();
}

bool IsAnsiDrawn(char32_t codePoint) {
  if (codePoint < 0x80) return true;
  if (codePoint > 0xFFFF) return false;
  const unsigned char ansi = WideCharToAnsi(static_cast<char16_t>(codePoint));
  return ansi != '?' && AnsiCharToWide(ansi) == codePoint;
}

namespace {

// The faces that may stand in for one face's missing characters, in
// fontconfig's order of preference for its family, weight and slant, each
// with the charset fontconfig read for it; and the answers given so far.
struct TFallbackList {
  struct TCandidate {
    std::string File;
    int Index = 0;
    FcCharSet* CharSet = nullptr;  // owned by Fonts
  };
  FcFontSet* Fonts = nullptr;
  std::vector<TCandidate> Candidates;
  std::map<char32_t, TFontFacePtr> Chosen;
};

std::mutex& FallbackMutex() {
  static std::mutex mutex;
  return mutex;
}

TFallbackList MakeFallbackList(const TFontFace& primary) {
  TFallbackList list;
  const kdfont::TFontConfigLibrary* fc = FontConfig();
  if (fc == nullptr || !fc->FcInit()) return list;
  FcPattern* pattern = fc->FcPatternCreate();
  fc->FcPatternAddString(pattern, FC_FAMILY,
                         reinterpret_cast<const FcChar8*>(StringToUtf8(primary.FamilyName()).c_str()));
  fc->FcPatternAddInteger(pattern, FC_WEIGHT, fc->FcWeightFromOpenType(std::clamp(primary.Metrics().Weight, 1, 1000)));
  fc->FcPatternAddInteger(pattern, FC_SLANT, primary.Metrics().Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  fc->FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  fc->FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  fc->FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  list.Fonts = fc->FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  fc->FcPatternDestroy(pattern);
  if (!list.Fonts) return list;
  for (int i = 0; i < list.Fonts->nfont; ++i) {
    FcPattern* font = list.Fonts->fonts[i];
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    FcCharSet* charSet = nullptr;
    FcBool color = FcFalse;
    int index = 0;
    if (fc->FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (fc->FcPatternGetCharSet(font, FC_CHARSET, 0, &charSet) != FcResultMatch || !charSet) continue;
    // Only TrueType outlines go into a PDF as a CIDFontType2 font program;
    // a colour-bitmap face has nothing to embed.
    if (fc->FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format ||
        std::string_view(reinterpret_cast<const char*>(format)) != "TrueType")
      continue;
    if (fc->FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    fc->FcPatternGetInteger(font, FC_INDEX, 0, &index);
    list.Candidates.push_back({reinterpret_cast<const char*>(file), index, charSet});
  }
  return list;
}

TFontFacePtr ChooseFallback(TFallbackList& list, char32_t codePoint) {
  // A Hangul syllable goes first to a face that has them all: one that has
  // a few (a CJK face with the syllables of its own vocabulary) would mix
  // two designs within a word.
  const bool hangul = codePoint >= 0xAC00 && codePoint <= 0xD7A3;
  for (const bool whole : {hangul, false}) {
    for (const TFallbackList::TCandidate& candidate : list.Candidates) {
      if (!FontConfig()->FcCharSetHasChar(candidate.CharSet, codePoint)) continue;
      if (whole && (!FontConfig()->FcCharSetHasChar(candidate.CharSet, 0xAC00) ||
                    !FontConfig()->FcCharSetHasChar(candidate.CharSet, 0xD7A3)))
        continue;
      TFontFacePtr face = LoadFontFace(candidate.File, candidate.Index);
      // Bit 1 of the licence bits forbids embedding: such a face could not be
      // drawn with in a PDF file.
      if (face->Valid() && face->Metrics().TrueType && (face->Metrics().FsType & 0x0002) == 0 &&
          face->HasGlyph(codePoint))
        return face;
    }
    if (!whole) break;
  }
  return nullptr;
}

// The face whose missing glyph stands for a character no face has: primary's
// when it draws one, otherwise the first in the list that does, so that the
// character shows as a box rather than as a gap.
TFontFacePtr MissingGlyphFace(const TFallbackList& list, const TFontFacePtr& primary) {
  if (primary->HasMissingOutline()) return primary;
  for (const TFallbackList::TCandidate& candidate : list.Candidates) {
    TFontFacePtr face = LoadFontFace(candidate.File, candidate.Index);
    if (face->Valid() && face->Metrics().TrueType && (face->Metrics().FsType & 0x0002) == 0 &&
        face->HasMissingOutline())
      return face;
  }
  return primary;
}

}  // namespace

TFontFacePtr DrawingFace(const TFontFacePtr& primary, char32_t codePoint) {
  if (!primary || IsAnsiDrawn(codePoint) || primary->HasGlyph(codePoint)) return primary;
  // Lists live for the process, like the faces they name.
  static std::map<const TFontFace*, TFallbackList> lists;
  const std::lock_guard lock(FallbackMutex());
  auto it = lists.find(primary.get());
  if (it == lists.end()) it = lists.emplace(primary.get(), MakeFallbackList(*primary)).first;
  TFallbackList& list = it->second;
  auto chosen = list.Chosen.find(codePoint);
  if (chosen == list.Chosen.end()) {
    TFontFacePtr face = ChooseFallback(list, codePoint);
    chosen = list.Chosen.emplace(codePoint, face ? face : MissingGlyphFace(list, primary)).first;
  }
  return chosen->second;
}

int ScaleFontUnits(int units, int emPixels, int unitsPerEm) {
  if (unitsPerEm <= 0) return 0;
  const std::int64_t n = static_cast<std::int64_t>(units) * emPixels;
  const std::int64_t d = unitsPerEm;
  const std::int64_t q = (std::llabs(n) * 2 + d) / (2 * d);
  return static_cast<int>(n < 0 ? -q : q);
}
