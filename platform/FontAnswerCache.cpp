// fontconfig's answers for the standard faces, kept per user
// (detail/FontAnswerCache.h).
#include "detail/FontAnswerCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace kdfont {

namespace {

// Load rejects the whole file unless its first line equals this, so a change to the line format
// below needs a new header.
constexpr const char* kHeader = "kalendo standard faces 1";
// WriteAnswerCache answers every combination of these families, FW_NORMAL or FW_BOLD, upright or
// italic, and these charsets and pitches: 3 × 2 × 2 × 2 × 3 = 72 answers. The names are lower case
// because callers pass a case-folded family.
constexpr const char* kFamilies[] = {"arial", "times new roman", "courier new"};
constexpr std::uint8_t kCharSets[] = {ANSI_CHARSET, DEFAULT_CHARSET};
constexpr std::uint8_t kPitches[] = {DEFAULT_PITCH, FIXED_PITCH, VARIABLE_PITCH};
// What steers fontconfig's answers besides its files.
constexpr const char* kVariables[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LC_ALL", "LC_CTYPE", "LANG", "HOME",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

// The cache is read and written by one process at a time; a file larger than
// this is not one it wrote.
constexpr std::streamsize kMaxCacheFile = 1 << 20;

// An unset variable and an empty one both give "", so the cache cannot tell them apart.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The fields and their order match the first five fields of an answer line, so Load can rebuild
// this key by joining them; e.g. arial, FW_BOLD, italic, charset 1, pitch 1 gives
// "arial\t700\t1\t1\t1".
std::string Key(const std::string& family, int weight, bool italic, std::uint8_t charSet, std::uint8_t pitch) {
  return family + '\t' + std::to_string(weight) + '\t' + (italic ? "1" : "0") + '\t' + std::to_string(charSet) + '\t' +
         std::to_string(pitch);
}

// "<size> <seconds> <nanoseconds>" of a path as it is now; "-1 0 0" when it
// does not exist.
std::string Stamp(const std::string& path) {
  // A path that does not exist still gets a stamp, so creating it later makes the stored stamp
  // differ.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "-1 0 0";
  return std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + ' ' +
         std::to_string(st.st_mtim.tv_nsec);
}

// The user's own configuration and fonts, wherever fontconfig looks for them.
std::vector<std::string> UserPaths() {
  std::vector<std::string> paths;
  // These paths are stamped even when absent, so a configuration or font folder the user adds
  // later invalidates the cache.
  if (const std::string home = Variable("HOME"); !home.empty())
    paths = {home + "/.config/fontconfig", home + "/.fonts.conf", home + "/.fonts.conf.d", home + "/.local/share/fonts",
             home + "/.fonts"};
  if (const std::string config = Variable("XDG_CONFIG_HOME"); !config.empty()) paths.push_back(config + "/fontconfig");
  if (const std::string data = Variable("XDG_DATA_HOME"); !data.empty()) paths.push_back(data + "/fonts");
  return paths;
}

// Holds is set only after every line has been accepted and at least one answer read.
struct TLoaded {
  bool Holds = false;
  std::vector<std::pair<std::string, TFontConfigAnswer>> Answers;
};

// Reads the cache and judges whether it holds: the same variables, and every
// stamped path as stamped.
TLoaded Load() {
  TLoaded loaded;
  const std::string path = AnswerCachePath();
  if (path.empty()) return loaded;
  std::ifstream in(path, std::ios::binary);
  // One byte beyond the limit is read so that a file of exactly kMaxCacheFile bytes can be told
  // from a larger one.
  std::string text(static_cast<std::size_t>(kMaxCacheFile) + 1, '\0');
  in.read(text.data(), kMaxCacheFile + 1);
  if (in.gcount() > kMaxCacheFile) return loaded;
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return loaded;
  // The env lines must follow kVariables' order and match the current values exactly, so a changed
  // LANG or HOME discards the whole cache.
  for (const char* name : kVariables)
    if (!std::getline(lines, line) || line != std::string("env\t") + name + '=' + Variable(name)) return loaded;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) return loaded;
    const std::string kind = line.substr(0, tab);
    const std::string rest = line.substr(tab + 1);
    if (kind == "stamp") {
      const auto split = rest.find('\t');
      // The stamp holds spaces, not tabs, so the first tab splits it from the path, which keeps
      // any tabs of its own.
      if (split == std::string::npos || Stamp(rest.substr(split + 1)) != rest.substr(0, split)) return loaded;
    } else if (kind == "answer") {
      // answer <family> <weight> <italic> <charset> <pitch> <kind> <index> <file>
      std::vector<std::string> fields;
      std::size_t from = 0;
      // Seven tab-ended fields come first; whatever follows the seventh tab is the file name.
      for (int i = 0; i < 7; ++i) {
        const auto next = rest.find('\t', from);
        if (next == std::string::npos) return loaded;
        fields.push_back(rest.substr(from, next - from));
        from = next + 1;
      }
      TFontConfigAnswer answer;
      answer.File = rest.substr(from);
      const int matchKind = std::atoi(fields[5].c_str());
      // atoi yields 0 for text that is not a number; a kind outside mkExact..mkMissing or an empty
      // file discards the cache.
      if (matchKind < mkExact || matchKind > mkMissing || answer.File.empty()) return loaded;
      answer.Kind = static_cast<TFontMatchKind>(matchKind);
      answer.Index = std::atoi(fields[6].c_str());
      loaded.Answers.emplace_back(fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3] + '\t' + fields[4],
                                  std::move(answer));
    } else {
      return loaded;
    }
  }
  // A file with no answer lines does not hold, so WriteAnswerCache rewrites it.
  loaded.Holds = !loaded.Answers.empty();
  return loaded;
}

TLoaded& Loaded() {
  // The file is read once per process; a cache written later in the same run is not reread.
  static TLoaded loaded = Load();
  return loaded;
}

// With withParent, each file's folder is stamped too. A file added to that folder changes the
// folder's modification time. The list is released after it has been walked.
void AddList(const TFontConfigLibrary& fc, FcStrList* list, std::set<std::string>& paths, bool withParent) {
  if (list == nullptr) return;
  while (FcChar8* s = fc.FcStrListNext(list)) {
    std::string path = reinterpret_cast<const char*>(s);
    if (withParent) {
      const auto slash = path.rfind('/');
      if (slash != std::string::npos && slash > 0) paths.insert(path.substr(0, slash));
    }
    paths.insert(std::move(path));
  }
  fc.FcStrListDone(list);
}

}  // namespace

std::string AnswerCachePath() {
  // A relative XDG_CACHE_HOME is used as given, relative to the working directory.
  if (const std::string cache = Variable("XDG_CACHE_HOME"); !cache.empty()) return cache + "/kalendo/standard-faces";
  if (const std::string home = Variable("HOME"); !home.empty()) return home + "/.cache/kalendo/standard-faces";
  return {};
}

bool IsCachedRequest(const std::string& family, int weight, std::uint8_t charSet, std::uint8_t pitch) {
  bool known = false;
  for (const char* f : kFamilies) known = known || family == f;
  bool set = false;
  for (const std::uint8_t c : kCharSets) set = set || charSet == c;
  bool pitched = false;
  for (const std::uint8_t p : kPitches) pitched = pitched || pitch == p;
  // Only exact FW_NORMAL or FW_BOLD weights are cached; FW_SEMIBOLD and others always go to
  // fontconfig.
  return known && set && pitched && (weight == FW_NORMAL || weight == FW_BOLD);
}

std::optional<TFontConfigAnswer> CachedAnswer(const std::string& family, int weight, bool italic, std::uint8_t charSet,
                                              std::uint8_t pitch) {
  if (!IsCachedRequest(family, weight, charSet, pitch)) return std::nullopt;
  const TLoaded& loaded = Loaded();
  if (!loaded.Holds) return std::nullopt;
  const std::string key = Key(family, weight, italic, charSet, pitch);
  // This is a linear search over at most 72 answers.
  for (const auto& [k, answer] : loaded.Answers)
    if (k == key) return answer;
  return std::nullopt;
}

void WriteAnswerCache(const TFontConfigLibrary& fc) {
  static bool written = false;
  // At most one attempt is made per process, and none when the cache read at start holds.
  if (written || Loaded().Holds) return;
  written = true;
  const std::string path = AnswerCachePath();
  if (path.empty()) return;

  std::ostringstream answers;
  std::set<std::string> stamped;
  for (const char* family : kFamilies)
    for (const int weight : {FW_NORMAL, FW_BOLD})
      for (const bool italic : {false, true})
        for (const std::uint8_t charSet : kCharSets)
          for (const std::uint8_t pitch : kPitches) {
            // Pitch reaches fontconfig only as "fixed or not", so DEFAULT_PITCH and VARIABLE_PITCH
            // store the same answer under different keys.
            const TFontConfigAnswer a = MatchWithFontConfig(fc, family, weight, italic, charSet, pitch == FIXED_PITCH);
            // One request without a file abandons the whole write; written stays true, so there is
            // no retry this run.
            if (a.File.empty()) return;
            stamped.insert(a.File);
            answers << "answer\t" << Key(family, weight, italic, charSet, pitch) << '\t' << int{a.Kind} << '\t'
                    << a.Index << '\t' << a.File << '\n';
          }
  AddList(fc, fc.FcConfigGetConfigFiles(nullptr), stamped, true);
  AddList(fc, fc.FcConfigGetConfigDirs(nullptr), stamped, false);
  AddList(fc, fc.FcConfigGetFontDirs(nullptr), stamped, false);
  // The user paths are added whether or not fontconfig listed them.
  for (const std::string& user : UserPaths()) stamped.insert(user);

  std::ostringstream out;
  out << kHeader << '\n';
  for (const char* name : kVariables) out << "env\t" << name << '=' << Variable(name) << '\n';
  for (const std::string& p : stamped)
    if (p.find('\n') == std::string::npos) out << "stamp\t" << Stamp(p) << '\t' << p << '\n';
  out << answers.str();

  // Written beside the cache and renamed over it, so that a reader sees the
  // old file or the new one, whole.
  const std::string folder = path.substr(0, path.rfind('/'));
  // Only the last two folder levels are created and failures are ignored; a failed mkdir surfaces
  // as a failed write or rename below.
  const std::string parent = folder.substr(0, folder.rfind('/'));
  mkdir(parent.c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  // The process id keeps two processes writing at once from sharing one part file.
  const std::string part = path + ".part" + std::to_string(getpid());
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file << out.str();
    // On a write error the partial file is removed and the old cache, if any, stays.
    if (!file.flush()) {
      std::remove(part.c_str());
      return;
    }
  }
  // When the rename fails, the part file is removed so that none is left behind.
  if (std::rename(part.c_str(), path.c_str()) != 0) std::remove(part.c_str());
}

}  // namespace kdfont
