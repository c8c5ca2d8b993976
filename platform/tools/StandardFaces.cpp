// Maintainer's tool: records the standard faces' metrics into the source tree
// (detail/StandardFaces.h), so that the font services can build those faces
// without FreeType.
//
//   StandardFaces OUTPUT.inc
//
// asks fontconfig for Arial, Times New Roman and Courier New in every style
// the engine asks for, and for every file it answers with that face or an
// alias of it (Debian's Liberation faces), records what reading the file gives
// as the font services read it (detail/FreeTypeFace.h): its identity (size,
// version, checksum), its description and the metrics of the glyphs
// Windows-1252 text uses. The output holds no path and no time, so that it is
// the same wherever it is made from the same font files.
//
//   StandardFaces --answers
//
// prints fontconfig's answers alone, one a line; the tool runs itself so under
// other languages (FC_LANG), since fontconfig reads the locale once per
// process, and records a file only when every language gets the same answer.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "detail/FontConfigMatch.h"
#include "detail/FreeTypeFace.h"
#include "detail/StandardFaces.h"

extern char** environ;

namespace {

struct TRequest {
  std::string Family;
  int Weight;
  bool Italic;
  std::uint8_t CharSet;
  std::uint8_t Pitch;
};

std::vector<TRequest> StandardRequests() {
  std::vector<TRequest> requests;
  for (const char* family : {"Arial", "Times New Roman", "Courier New"})
    for (const int weight : {FW_NORMAL, FW_BOLD})
      for (const bool italic : {false, true})
        for (const std::uint8_t charSet : {ANSI_CHARSET, DEFAULT_CHARSET})
          for (const std::uint8_t pitch : {DEFAULT_PITCH, FIXED_PITCH, VARIABLE_PITCH})
            requests.push_back({family, weight, italic, charSet, pitch});
  return requests;
}

// The FreeType this tool links.
const kdfont::TFreeTypeLibrary kFreeType = [] {
  kdfont::TFreeTypeLibrary table;
  table.LinkAll();
  return table;
}();

// The fontconfig this tool links.
const kdfont::TFontConfigLibrary kFontConfig = [] {
  kdfont::TFontConfigLibrary table;
  table.LinkAll();
  return table;
}();

std::vector<kdfont::TFontConfigAnswer> Match(const std::vector<TRequest>& requests) {
  std::vector<kdfont::TFontConfigAnswer> answers;
  answers.reserve(requests.size());
  for (const TRequest& r : requests)
    answers.push_back(
        kdfont::MatchWithFontConfig(kFontConfig, r.Family, r.Weight, r.Italic, r.CharSet, r.Pitch == FIXED_PITCH));
  return answers;
}

std::string Line(const kdfont::TFontConfigAnswer& a) {
  return std::to_string(a.Kind) + " " + std::to_string(a.Index) + " " + a.File;
}

// This tool's answers under the language `lang`; empty when it cannot run.
std::vector<std::string> AnswersUnder(const char* self, const std::string& lang) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("FC_LANG=", 0) != 0) env.emplace_back(*e);
  env.push_back("FC_LANG=" + lang);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string answersFlag = "--answers";
  std::string program = self;
  char* argv[] = {program.data(), answersFlag.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A C++ string literal of `text`, bytes beyond printable ASCII as octal
// escapes (at most three digits, so never running into what follows).
std::string CString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A UTF-16 string literal of `text`, code units beyond printable ASCII as
// hexadecimal escapes, each closing its literal since a hexadecimal escape
// takes every digit that follows; a lone surrogate thus survives too.
std::string U16String(const std::u16string& text) {
  std::string out = "u\"";
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\x%04X\" u\"", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<TRequest> requests = StandardRequests();
  const std::vector<kdfont::TFontConfigAnswer> answers = Match(requests);
  if (argc == 2 && std::string(argv[1]) == "--answers") {
    for (const kdfont::TFontConfigAnswer& a : answers) std::cout << Line(a) << '\n';
    return 0;
  }
  if (argc != 2) {
    std::cerr << "usage: StandardFaces OUTPUT.inc | --answers\n";
    return 2;
  }

  std::vector<bool> keep(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) keep[i] = answers[i].Kind == mkExact || answers[i].Kind == mkAlias;
  // Languages whose scripts fontconfig's own rules treat apart.
  for (const char* lang : {"en", "de", "ja", "zh-cn", "zh-tw", "ko", "ar", "he", "ru", "el", "th", "hi", "vi"}) {
    const std::vector<std::string> other = AnswersUnder("/proc/self/exe", lang);
    for (std::size_t i = 0; i < requests.size(); ++i)
      if (other.size() != answers.size() || other[i] != Line(answers[i])) keep[i] = false;
  }

  std::map<std::string, int> files;
  std::set<std::pair<int, int>> recordedFaces;  // file number, face index
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!keep[i]) continue;
    const kdfont::TFontConfigAnswer& a = answers[i];
    const int file = files.emplace(a.File, static_cast<int>(files.size())).first->second;
    recordedFaces.emplace(file, a.Index);
  }

  std::vector<std::string> names(files.size());
  for (const auto& [file, number] : files) names[static_cast<std::size_t>(number)] = file;

  // Each face's description and the glyphs of Windows-1252 text in it, read
  // as the font services read them.
  std::ostringstream glyphs, glyphFaces, codes;
  int glyphRecords = 0;
  int codeRecords = 0;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) {
    for (const auto& [file, index] : recordedFaces) {
      FT_Face face = nullptr;
      if (FT_New_Face(library, names[static_cast<std::size_t>(file)].c_str(), index, &face) != 0) continue;
      kdfont::TFaceDescription d;
      std::optional<kdfont::TCharacterMap> walked;
      // The record answers code points through the Unicode map alone.
      if (kdfont::DescribeFace(kFreeType, face, d, walked) && d.Metrics.Scalable && face->charmap &&
          face->charmap->encoding == FT_ENCODING_UNICODE) {
        std::set<FT_UInt> wanted = {0};
        int mapped = 0;
        for (const auto& range : kdfont::RecordedRanges)
          for (char32_t c = range[0]; c <= range[1]; ++c)
            if (const FT_UInt glyph = FT_Get_Char_Index(face, c); glyph != 0) {
              wanted.insert(glyph);
              codes << "    {" << static_cast<unsigned>(c) << ", " << glyph << "},\n";
              ++mapped;
            }
        kdfont::TFaceIdentity identity;
        if (!kdfont::ReadFaceIdentity(names[static_cast<std::size_t>(file)], index, identity)) continue;
        glyphFaces << "    // " << d.FamilyName << " " << d.StyleName << "\n"
                   << "    {{" << identity.FileSize << ", " << identity.Revision << "u, " << identity.Checksum << "u}, "
                   << index << ", " << glyphRecords << ", " << wanted.size() << ", " << codeRecords << ", " << mapped
                   << ",\n     " << kdfont::FaceMetricsInitializer(d.Metrics) << ",\n     " << CString(d.FamilyName)
                   << ", " << CString(d.StyleName) << ", " << U16String(d.FullName) << ", " << d.GlyphCount << ", "
                   << (d.Symbol ? "true" : "false") << ", {" << d.Missing.Advance << ", " << d.Missing.XMin << ", "
                   << d.Missing.XMax << "}},\n";
        codeRecords += mapped;
        for (const FT_UInt glyph : wanted) {
          TGlyphMetrics m;
          const bool read =
              glyph < d.GlyphCount && kdfont::ReadGlyphMetrics(kFreeType, face, glyph, kdfont::OutlineLoadFlags, 0, m);
          glyphs << "    {" << glyph << ", {" << m.Advance << ", " << m.XMin << ", " << m.XMax << "}, "
                 << (read ? "true" : "false") << "},\n";
        }
        glyphRecords += static_cast<int>(wanted.size());
      }
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }

  std::ostringstream out;
  out << "// Made by StandardFaces (platform/tools, the target kd_standard_faces_update); do not edit.\n"
      << "// clang-format off\n"
      << "constexpr TRecordedGlyph kRecordedGlyphs[] = {\n"
      << glyphs.str() << "    {0, {0, 0, 0}, false},\n};\n"
      << "constexpr TRecordedCode kRecordedCodes[] = {\n"
      << codes.str() << "    {0, 0},\n};\n"
      << "constexpr TRecordedFace kRecordedFaces[] = {\n"
      << glyphFaces.str() << "    {{}, 0, 0, -1, 0, 0, {}, nullptr, nullptr, nullptr, 0, false, {}},\n};\n"
      << "// clang-format on\n";
  FcFini();
  // Rewritten only when it changes, so that an unchanged record rebuilds
  // nothing.
  std::ifstream previous(argv[1], std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(previous)), std::istreambuf_iterator<char>());
  if (previous && before == out.str()) return 0;
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
}
