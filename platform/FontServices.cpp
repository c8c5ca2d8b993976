#include "FontServices.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "detail/FontAnswerCache.h"
#include "detail/FontConfigMatch.h"
#include "detail/FreeTypeFace.h"
#include "detail/StandardFaces.h"

namespace kdfont {
namespace {
#include "data/StandardFaces.inc"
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

// What the source tree records of face `index` of `path`, when the file is
// the one recorded; null otherwise.
const kdfont::TRecordedFace* RecordedFace(const std::string& path, int index) {
  kdfont::TFaceIdentity identity;
  return kdfont::ReadFaceIdentity(path, index, identity) ? kdfont::FindRecordedFace(identity, index) : nullptr;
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
// face by one thread at a time. A face built from the source tree's record opens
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
  // What the source tree records of a standard face: glyph metrics by glyph, and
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

// fontconfig, loaded when a face is first asked of it and kept for the life
// of the process. Raises ELibraryMissing, saying it was needed to `purpose`,
// when it cannot be loaded.
const kdfont::TFontConfigLibrary& FontConfig(const std::string& purpose) {
  static const TBoundLibrary<kdfont::TFontConfigLibrary> loaded =
      LoadFunctionTable<kdfont::TFontConfigLibrary>("libfontconfig.so.1", "fontconfig library");
  if (!loaded.Table) RaiseLibraryMissing(loaded.Error, purpose);
  return *loaded.Table;
}

// Matches under the cache lock (fontconfig's configuration is shared).
TFontMatch FindFontFaceLocked(const TFontRequest& request) {
  TFontMatch result;
  const std::string family = FoldCase(request.FaceName);
  std::optional<kdfont::TFontConfigAnswer> answer =
      kdfont::CachedAnswer(family, request.Weight, request.Italic, request.CharSet, request.Pitch);
  if (!answer) {
    const kdfont::TFontConfigLibrary& fc = FontConfig("find the font \"" + StringToUtf8(request.FaceName) + "\"");
    answer = kdfont::MatchWithFontConfig(fc, StringToUtf8(request.FaceName), request.Weight, request.Italic,
                                         request.CharSet, request.Pitch == FIXED_PITCH);
    if (kdfont::IsCachedRequest(family, request.Weight, request.CharSet, request.Pitch)) kdfont::WriteAnswerCache(fc);
  }
  if (answer->File.empty()) return result;
  result.Face = LoadFontFaceLocked(answer->File, answer->Index);
  result.Kind = answer->Kind;
  const TFaceMetrics& m = result.Face->Metrics();
  if (result.Kind == mkSubstitute && request.Pitch == FIXED_PITCH && !m.FixedPitch && !request.FaceName.empty()) {
    // An unknown face asked for as fixed pitch gets a monospaced stand-in,
    // as column layouts depend on it.
    TFontRequest generic = request;
    generic.FaceName.clear();
    TFontMatch mono = FindFontFaceLocked(generic);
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
  TFontMatch match = FindFontFaceLocked(request);
  matches.emplace(key, match);
  return match;
}

namespace {

std::uint32_t ReadBE32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The largest font file whose identity is read; the recorded ones are well
// below it.
constexpr long long kMaxIdentifiedFile = 16 << 20;

}  // namespace

bool kdfont::ReadFaceIdentity(const std::string& path, int index, TFaceIdentity& identity) {
  if (index != 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::vector<unsigned char> file;
  if (fstat(fd, &st) == 0 && st.st_size >= 12 && st.st_size <= kMaxIdentifiedFile) {
    file.resize((static_cast<std::size_t>(st.st_size) + 3) & ~std::size_t{3});
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(st.st_size)) {
      const ssize_t n = read(fd, file.data() + done, static_cast<std::size_t>(st.st_size) - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done != static_cast<std::size_t>(st.st_size)) file.clear();
  }
  close(fd);
  if (file.empty()) return false;
  // A single font (not a collection): the sum of the whole file's 32-bit
  // words is 0xB1B0AFBA when its head table's checkSumAdjustment is the
  // checksum of these very bytes, so a file changed in any byte other than
  // through its makers' tools is not taken for the recorded one.
  const std::uint32_t version = ReadBE32(file.data());
  if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 4) sum += ReadBE32(file.data() + i);
  if (sum != 0xB1B0AFBA) return false;
  const unsigned tables = static_cast<unsigned>(file[4]) << 8 | file[5];
  for (unsigned t = 0; t < tables && 12 + 16 * (t + 1) <= file.size(); ++t) {
    const unsigned char* record = file.data() + 12 + 16 * t;
    const std::uint32_t offset = ReadBE32(record + 8);
    if (ReadBE32(record) != 0x68656164 || ReadBE32(record + 12) < 12 || offset > file.size() - 12)
      continue;  // not "head", or one that does not fit
    identity.FileSize = st.st_size;
    identity.Revision = ReadBE32(file.data() + offset + 4);
    identity.Checksum = ReadBE32(file.data() + offset + 8);
    return true;
  }
  return false;
}

const kdfont::TRecordedFace* kdfont::FindRecordedFace(const TFaceIdentity& identity, int index) {
  for (const TRecordedFace* f = kRecordedFaces; f->Count >= 0; ++f)
    if (f->Identity == identity && f->Index == index) return f;
  return nullptr;
}

std::vector<const kdfont::TRecordedFace*> kdfont::RecordedFaces() {
  std::vector<const TRecordedFace*> faces;
  for (const TRecordedFace* f = kRecordedFaces; f->Count >= 0; ++f) faces.push_back(f);
  return faces;
}

std::unique_ptr<const kdfont::TFreeTypeLibrary> kdfont::LoadFreeTypeLibrary(const char* soname, std::string& error) {
  TBoundLibrary<TFreeTypeLibrary> loaded = LoadFunctionTable<TFreeTypeLibrary>(soname, "FreeType library");
  error = std::move(loaded.Error);
  return std::move(loaded.Table);
}

const kdfont::TFreeTypeLibrary* kdfont::FreeTypeLibrary() {
  // Never freed: the faces cached for the process close their FreeType faces
  // through it when the cache goes at exit, which may be after this
  // function's statics would have gone.
  static const std::pair<const TFreeTypeLibrary*, std::string>* const loaded = [] {
    std::string error;
    const TFreeTypeLibrary* library = LoadFreeTypeLibrary(FreeTypeSoName, error).release();
    return new std::pair<const TFreeTypeLibrary*, std::string>(library, error);
  }();
  if (loaded->first == nullptr) RaiseLibraryMissing(loaded->second, "read font files");
  return loaded->first;
}

std::unique_ptr<const TFontFace> kdfont::TFaceAccess::Read(const std::string& filePath, int faceIndex,
                                                           TFreeTypeSource freeType, bool recorded) {
  return std::unique_ptr<const TFontFace>(new TFontFace(filePath, faceIndex, freeType, recorded));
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
  const kdfont::TFontConfigLibrary* fc =
      &FontConfig("find fonts standing in for \"" + StringToUtf8(primary.FamilyName()) + "\"");
  if (!fc->FcInit()) return list;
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
      if (!FontConfig("find fonts for missing characters").FcCharSetHasChar(candidate.CharSet, codePoint)) continue;
      if (whole && (!FontConfig("find fonts for missing characters").FcCharSetHasChar(candidate.CharSet, 0xAC00) ||
                    !FontConfig("find fonts for missing characters").FcCharSetHasChar(candidate.CharSet, 0xD7A3)))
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
