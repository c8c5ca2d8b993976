#include "IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// The service reads into a buffer of this many UTF-16 characters, one of which
// holds the terminating zero.
constexpr std::size_t kValueBufferChars = 2048;

enum TIniEncoding : std::uint8_t { ieUtf8, ieUtf8Bom, ieUtf16LE, ieUtf16BE };

// A settings file as UTF-8 text without its byte-order mark.
struct TIniText {
  std::string Body;
  TIniEncoding Encoding = ieUtf8;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

String TrimBlanks(const String& s) {
  const auto blank = [](char16_t c) { return c < 0x80 && IsBlank(static_cast<char>(c)); };
  std::size_t begin = 0, end = s.size();
  while (begin < end && blank(s[begin])) ++begin;
  while (end > begin && blank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// A name as the caller gave it, in the form it is compared and written in.
std::string NameKey(const String& name) { return std::string(TrimBlanks(StringToUtf8(name))); }

// --- Lines ------------------------------------------------------------------

enum TLineKind : std::uint8_t { lkOther, lkSection, lkEntry };

// One line of the file. Offsets index the body; `Name` and `Value` point into it.
struct TLine {
  std::size_t Begin = 0;    // first byte of the line
  std::size_t TextEnd = 0;  // first byte of its line end
  std::size_t Next = 0;     // first byte of the following line
  TLineKind Kind = lkOther;
  std::string_view Name;   // section name or key, trimmed
  std::string_view Value;  // entry value, trimmed
};

void Classify(std::string_view text, TLine& line) {
  line.Kind = lkOther;
  const std::string_view t = TrimBlanks(text);
  if (t.empty() || t.front() == ';') return;
  if (t.front() == '[') {
    // A header without "]" still opens a section, so that the keys below it
    // are never taken for keys of the section before.
    const std::size_t close = t.find(']', 1);
    line.Kind = lkSection;
    line.Name = TrimBlanks(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return;
  }
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return;
  line.Kind = lkEntry;
  line.Name = TrimBlanks(t.substr(0, eq));
  line.Value = TrimBlanks(t.substr(eq + 1));
}

// Walks the lines of a body; a line ends at LF, CR LF or a lone CR.
class TLineReader {
 public:
  explicit TLineReader(std::string_view body) : FBody(body) {}
  bool Next(TLine& line) {
    if (FPos >= FBody.size()) return false;
    line.Begin = FPos;
    std::size_t end = FBody.find_first_of("\r\n", FPos);
    if (end == std::string_view::npos) end = FBody.size();
    line.TextEnd = end;
    if (end < FBody.size()) end += (FBody[end] == '\r' && end + 1 < FBody.size() && FBody[end + 1] == '\n') ? 2 : 1;
    line.Next = FPos = end;
    Classify(FBody.substr(line.Begin, line.TextEnd - line.Begin), line);
    return true;
  }

 private:
  std::string_view FBody;
  std::size_t FPos = 0;
};

// The line end new lines get: the one the file already uses, else CR LF.
std::string_view LineEndOf(std::string_view body) {
  const std::size_t end = body.find_first_of("\r\n");
  if (end == std::string_view::npos) return "\r\n";
  if (body[end] == '\n') return "\n";
  return (end + 1 < body.size() && body[end + 1] == '\n') ? "\r\n" : "\r";
}

// Where the first section of a name sits, and what a write needs to know of it.
struct TSectionScan {
  bool Found = false;
  std::size_t AfterLastLine = 0;  // just after the section's last non-blank line
  bool AfterLastHasLineEnd = true;
  bool KeyFound = false;
  TLine Key;  // the first entry of the key, when asked for one
};

TSectionScan ScanSection(std::string_view body, std::string_view section, std::string_view key = {},
                         bool wantKey = false) {
  TSectionScan scan;
  TLineReader reader(body);
  TLine line;
  bool inside = false;
  while (reader.Next(line)) {
    if (line.Kind == lkSection) {
      if (inside) break;
      if (!SameName(line.Name, section)) continue;
      inside = scan.Found = true;
    } else if (!inside) {
      continue;
    } else if (line.Kind == lkEntry && wantKey && !scan.KeyFound && SameName(line.Name, key)) {
      scan.KeyFound = true;
      scan.Key = line;
    } else if (TrimBlanks(body.substr(line.Begin, line.TextEnd - line.Begin)).empty()) {
      continue;
    }
    scan.AfterLastLine = line.Next;
    scan.AfterLastHasLineEnd = line.Next > line.TextEnd;
  }
  return scan;
}

// --- Values -----------------------------------------------------------------

bool IsQuote(char c) { return c == '"' || c == '\''; }

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The form of `value` that reads back as `value`.
std::string StoredValue(std::string_view value) {
  const bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || Unquote(value) != value);
  if (!quote) return std::string(value);
  std::string stored;
  stored.reserve(value.size() + 2);
  stored += '"';
  stored += value;
  stored += '"';
  return stored;
}

String CutToBuffer(String value) {
  std::size_t keep = kValueBufferChars - 1;
  if (value.size() <= keep) return value;
  // Never leave half of a surrogate pair behind.
  if (value[keep - 1] >= 0xD800 && value[keep - 1] <= 0xDBFF) --keep;
  value.resize(keep);
  return value;
}

// --- File access ------------------------------------------------------------

// `error`: the errno value that names the cause, 0 for none.
[[noreturn]] void RaiseUnableToWrite(const String& fileName, int error) {
  throw EIniFileException(u"Unable to write to " + fileName, error);
}

String DecodeUtf16(std::string_view bytes, bool bigEndian) {
  String text;
  text.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    text += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  if (bytes.size() % 2 != 0) text += u'\uFFFD';
  return text;
}

TIniText Decode(std::string bytes) {
  TIniText text;
  const std::string_view view(bytes);
  if (view.starts_with("\xEF\xBB\xBF")) {
    text.Encoding = ieUtf8Bom;
    text.Body = bytes.substr(3);
  } else if (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF")) {
    const bool bigEndian = view.front() == '\xFE';
    text.Encoding = bigEndian ? ieUtf16BE : ieUtf16LE;
    text.Body = StringToUtf8(DecodeUtf16(view.substr(2), bigEndian));
  } else {
    text.Body = std::move(bytes);
  }
  return text;
}

std::string Encode(const TIniText& text) {
  switch (text.Encoding) {
    case ieUtf8:
      return text.Body;
    case ieUtf8Bom:
      return "\xEF\xBB\xBF" + text.Body;
    case ieUtf16LE:
    case ieUtf16BE: {
      const bool bigEndian = text.Encoding == ieUtf16BE;
      const String wide = Utf8ToString(text.Body);
      std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      bytes.reserve(2 + wide.size() * 2);
      for (const char16_t c : wide) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
      }
      return bytes;
    }
  }
  return text.Body;
}

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

// Reads the whole file. A missing file (or a missing folder on the way) is
// empty; any other failure returns false with errno set.
bool TryReadFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return errno == ENOENT || errno == ENOTDIR;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

TIniText LoadForReading(const String& fileName) {
  std::string bytes;
  if (!TryReadFile(StringToUtf8(fileName), bytes)) return {};
  return Decode(std::move(bytes));
}

// A file that exists but cannot be read must not be replaced by a file that
// holds only the one new entry.
TIniText LoadForWriting(const String& fileName) {
  std::string bytes;
  if (!TryReadFile(StringToUtf8(fileName), bytes)) RaiseUnableToWrite(fileName, errno);
  return Decode(std::move(bytes));
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file through a flushed file beside it and a rename, so that the
// file holds either the old or the new content whatever happens meanwhile.
void Save(const String& fileName, const TIniText& text) {
  std::string target = StringToUtf8(fileName);
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    target = real;
    ::free(real);
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  // Renaming needs only the folder's permission; a file the user may not
  // write (read-only on purpose) must still refuse the write.
  if (replacing && !S_ISREG(old.st_mode)) RaiseUnableToWrite(fileName, S_ISDIR(old.st_mode) ? EISDIR : 0);
  if (replacing && ::access(target.c_str(), W_OK) != 0) RaiseUnableToWrite(fileName, errno);

  static std::atomic<unsigned> counter{0};
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = folder;
    temp += "/.";
    temp += name;
    temp += ".tmp";
    temp += std::to_string(::getpid());
    temp += '-';
    temp += std::to_string(counter++);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) RaiseUnableToWrite(fileName, errno);

  TFd fd(raw);
  if (replacing) {
    // The replacement keeps the owner where we may set it (an administrator
    // editing a user's file) and always keeps the permissions.
    static_cast<void>(::fchown(fd.Get(), old.st_uid, old.st_gid));
  }
  bool ok = (!replacing || ::fchmod(fd.Get(), old.st_mode & 07777) == 0) && WriteAll(fd.Get(), Encode(text)) &&
            ::fsync(fd.Get()) == 0;
  ok = ::close(fd.Release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseUnableToWrite(fileName, error);
  }
  // Make the rename itself durable; the content is already safe either way.
  TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) static_cast<void>(::fsync(dir.Get()));
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

[[noreturn]] void RaiseCannotStore(const String& what, const String& fileName) {
  throw EIniFileException(what + u" cannot be stored in " + fileName);
}

void CheckSectionName(std::string_view section, const String& fileName) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos)
    RaiseCannotStore(u"The section name \"" + Utf8ToString(section) + u"\"", fileName);
}

void CheckKeyName(std::string_view key, const String& fileName) {
  if (HasLineBreak(key) || key.find('=') != std::string_view::npos || key.starts_with('[') || key.starts_with(';'))
    RaiseCannotStore(u"The key name \"" + Utf8ToString(key) + u"\"", fileName);
}

}  // namespace

// --- TCustomIniFile ---------------------------------------------------------

int TCustomIniFile::ReadInteger(const String& section, const String& ident, int defaultValue) const {
  int value;
  return TryStrToInt(ReadString(section, ident, String()), value) ? value : defaultValue;
}

void TCustomIniFile::WriteInteger(const String& section, const String& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const String& section, const String& ident, bool defaultValue) const {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& section, const String& ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

bool TCustomIniFile::SectionExists(const String& section) const {
  TStringList sections;
  ReadSections(sections);
  return sections.IndexOf(TrimBlanks(section)) >= 0;
}

bool TCustomIniFile::ValueExists(const String& section, const String& ident) const {
  TStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(TrimBlanks(ident)) >= 0;
}

// --- TIniFile ---------------------------------------------------------------

String TIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) const {
  const TIniText text = LoadForReading(GetFileName());
  const TSectionScan scan = ScanSection(text.Body, NameKey(section), NameKey(ident), true);
  if (!scan.KeyFound) return defaultValue;
  return CutToBuffer(Utf8ToString(Unquote(scan.Key.Value)));
}

void TIniFile::WriteString(const String& section, const String& ident, const String& value) {
  const std::string sectionName = NameKey(section);
  const std::string key = NameKey(ident);
  const std::string utf8Value = StringToUtf8(value);
  CheckSectionName(sectionName, GetFileName());
  CheckKeyName(key, GetFileName());
  if (HasLineBreak(utf8Value)) RaiseCannotStore(u"A line break", GetFileName());

  TIniText text = LoadForWriting(GetFileName());
  const std::string_view body = text.Body;
  const std::string_view eol = LineEndOf(body);
  const std::string stored = StoredValue(utf8Value);
  const TSectionScan scan = ScanSection(body, sectionName, key, true);

  std::string result;
  result.reserve(body.size() + sectionName.size() + key.size() + stored.size() + 8);
  if (scan.KeyFound) {
    // Keep the key as the file spells it; only the value changes.
    result.append(body.substr(0, scan.Key.Begin));
    result.append(scan.Key.Name).append("=").append(stored);
    result.append(body.substr(scan.Key.TextEnd));
  } else if (scan.Found) {
    result.append(body.substr(0, scan.AfterLastLine));
    if (!scan.AfterLastHasLineEnd) result.append(eol);
    result.append(key).append("=").append(stored).append(eol);
    result.append(body.substr(scan.AfterLastLine));
  } else {
    result.append(body);
    if (!body.empty() && body.back() != '\n' && body.back() != '\r') result.append(eol);
    result.append("[").append(sectionName).append("]").append(eol);
    result.append(key).append("=").append(stored).append(eol);
  }
  text.Body = std::move(result);
  Save(GetFileName(), text);
}

void TIniFile::ReadSection(const String& section, TStringList& strings) const {
  strings.Clear();
  const TIniText text = LoadForReading(GetFileName());
  const std::string name = NameKey(section);
  std::unordered_set<std::string> seen;
  TLineReader reader(text.Body);
  TLine line;
  bool inside = false;
  while (reader.Next(line)) {
    if (line.Kind == lkSection) {
      if (inside) break;
      inside = SameName(line.Name, name);
    } else if (inside && line.Kind == lkEntry && seen.insert(FoldedName(line.Name)).second) {
      strings.Add(Utf8ToString(line.Name));
    }
  }
}

void TIniFile::ReadSections(TStringList& strings) const {
  strings.Clear();
  const TIniText text = LoadForReading(GetFileName());
  std::unordered_set<std::string> seen;
  TLineReader reader(text.Body);
  TLine line;
  while (reader.Next(line))
    if (line.Kind == lkSection && seen.insert(FoldedName(line.Name)).second) strings.Add(Utf8ToString(line.Name));
}

void TIniFile::EraseSection(const String& section) {
  TIniText text = LoadForWriting(GetFileName());
  const std::string name = NameKey(section);
  std::string result;
  bool erasing = false, changed = false;
  TLineReader reader(text.Body);
  TLine line;
  while (reader.Next(line)) {
    if (line.Kind == lkSection) erasing = SameName(line.Name, name);
    if (erasing)
      changed = true;
    else
      result.append(text.Body, line.Begin, line.Next - line.Begin);
  }
  if (!changed) return;
  text.Body = std::move(result);
  Save(GetFileName(), text);
}

void TIniFile::DeleteKey(const String& section, const String& ident) {
  TIniText text = LoadForWriting(GetFileName());
  const std::string name = NameKey(section);
  const std::string key = NameKey(ident);
  std::string result;
  bool seenSection = false, inside = false, changed = false;
  TLineReader reader(text.Body);
  TLine line;
  while (reader.Next(line)) {
    if (line.Kind == lkSection) {
      // Only the first section of the name is visible, so only it loses the key.
      inside = !seenSection && SameName(line.Name, name);
      seenSection = seenSection || inside;
    }
    if (inside && line.Kind == lkEntry && SameName(line.Name, key))
      changed = true;
    else
      result.append(text.Body, line.Begin, line.Next - line.Begin);
  }
  if (!changed) return;
  text.Body = std::move(result);
  Save(GetFileName(), text);
}
