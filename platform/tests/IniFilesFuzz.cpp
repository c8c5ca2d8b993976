// Fuzzes the settings-file reader and writer with arbitrary file contents.
// Besides surviving the input, a write must read back as written, must leave
// every other visible entry as it was, and deleting must make it disappear.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "IniFiles.h"

namespace {

constexpr int kMaxSections = 8;
constexpr int kMaxKeys = 16;

// The scratch folder of this process, removed again when it ends normally.
struct TScratch {
  std::string Folder;
  std::string File;
  TScratch() {
    // A memory file system keeps the flushes of each write cheap.
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/kd-ini-fuzz-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) continue;
      Folder = pattern;
      File = Folder + "/fuzz.ini";
      return;
    }
    std::abort();
  }
  ~TScratch() {
    ::unlink(File.c_str());
    ::rmdir(Folder.c_str());
  }
};

const std::string& ScratchFile() {
  static const TScratch scratch;
  return scratch.File;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "ini_fuzz: %s\n", what);
    std::abort();
  }
}

using TSnapshot = std::map<std::pair<String, String>, String>;

TSnapshot Visible(const TIniFile& ini, const String& skipSection, const String& skipKey) {
  TSnapshot snapshot;
  TStringList sections, keys;
  ini.ReadSections(sections);
  for (int s = 0; s < sections.Count() && s < kMaxSections; ++s) {
    const String& section = sections.GetString(s);
    ini.ReadSection(section, keys);
    for (int k = 0; k < keys.Count() && k < kMaxKeys; ++k) {
      const String& key = keys.GetString(k);
      if (SameText(section, skipSection) && SameText(key, skipKey)) continue;
      snapshot[{section, key}] = ini.ReadString(section, key, u"\uFFFF");
    }
  }
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchFile();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TIniFile ini(Utf8ToString(path));
  TStringList sections;
  ini.ReadSections(sections);
  const String section = sections.Count() > 0 ? sections.GetString(static_cast<int>(size % sections.Count())) : u"S";
  const String key = u"Fuzz Key";
  const String values[] = {u" \"v=[x]\" ", u"", u"'", u"plain"};
  const String& value = values[size % std::size(values)];

  const TSnapshot before = Visible(ini, section, key);
  ini.WriteString(section, key, value);
  Check(ini.ReadString(section, key, u"") == value, "a written value does not read back");
  Check(Visible(ini, section, key) == before, "a write changed another entry");
  ini.DeleteKey(section, key);
  Check(!ini.ValueExists(section, key), "a deleted key is still there");
  Check(Visible(ini, section, key) == before, "deleting changed another entry");
  ini.EraseSection(section);
  // A name of invalid UTF-8 is listed with U+FFFD and cannot be addressed.
  if (section.find(u'\uFFFD') == String::npos) Check(!ini.SectionExists(section), "an erased section is still there");
  return 0;
}
