#include "FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char16_t kDelimiter = u'/';

// Index just past the last delimiter: the start of the name part.
std::size_t NameStart(const String& fileName) {
  const auto pos = fileName.rfind(kDelimiter);
  return pos == String::npos ? 0 : pos + 1;
}

// Index of the "." that starts the extension, or npos.
std::size_t ExtStart(const String& fileName) {
  const auto dot = fileName.rfind(u'.');
  if (dot == String::npos || dot < NameStart(fileName)) return String::npos;
  return dot;
}

}  // namespace

String GetTempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  return IncludeTrailingPathDelimiter(Utf8ToString(dir));
}

String CreateTempFile(const String& folder, const String& prefix) {
  const String dir = IncludeTrailingPathDelimiter(folder.empty() ? GetTempDirectory() : folder);
  // mkstemps opens with O_CREAT | O_EXCL, so a name it returns is ours alone.
  std::string pattern = StringToUtf8(dir + prefix.substr(0, 3)) + "XXXXXX.tmp";
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) {
    const int error = errno;
    throw EFCreateError(u"Cannot create temporary file in \"" + dir + u"\". " + SysErrorMessage(error));
  }
  close(fd);
  return Utf8ToString(pattern);
}

String CreatePartFile(const String& fileName) {
  const std::string base = StringToUtf8(fileName) + ".part";
  int error = EEXIST;
  for (unsigned attempt = 0; attempt < 1000 && error == EEXIST; ++attempt) {
    std::string name = base + std::to_string((static_cast<unsigned>(getpid()) + attempt) % 1000000u);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return Utf8ToString(name);
    }
    error = errno;
  }
  throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(error));
}

void ReplaceFile(const String& partName, const String& fileName) {
  if (std::rename(StringToUtf8(partName).c_str(), StringToUtf8(fileName).c_str()) != 0) {
    const int error = errno;
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(error));
  }
}

bool FileExists(const String& fileName) {
  struct stat info {};
  return stat(StringToUtf8(fileName).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFile(const String& fileName) {
  if (!FileExists(fileName)) return false;
  return unlink(StringToUtf8(fileName).c_str()) == 0;
}

String ExtractFilePath(const String& fileName) { return fileName.substr(0, NameStart(fileName)); }

String ExtractFileName(const String& fileName) { return fileName.substr(NameStart(fileName)); }

String ExtractFileExt(const String& fileName) {
  const auto dot = ExtStart(fileName);
  return dot == String::npos ? String() : fileName.substr(dot);
}

String ChangeFileExt(const String& fileName, const String& extension) {
  const auto dot = ExtStart(fileName);
  return (dot == String::npos ? fileName : fileName.substr(0, dot)) + extension;
}

String IncludeTrailingPathDelimiter(const String& path) {
  if (path.empty() || path.back() == kDelimiter) return path;
  return path + kDelimiter;
}
