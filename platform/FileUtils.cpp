#include "FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// The open part files, readable from a signal handler: a slot's name is
// written while it is claimed (1) and stays still while it is live (2) or
// being compared (3). Initialised at compile time: set at start-up, the 16
// slots would each cost the program a page before it does anything.
struct TPartFileSlot {
  std::atomic<int> State{0};
  char Name[4096]{};
};
constinit TPartFileSlot PartFiles[16];

void RememberPartFile(const std::string& name) {
  if (name.size() >= sizeof(TPartFileSlot::Name)) return;
  for (TPartFileSlot& slot : PartFiles) {
    int free = 0;
    if (!slot.State.compare_exchange_strong(free, 1)) continue;
    std::memcpy(slot.Name, name.c_str(), name.size() + 1);
    slot.State.store(2);
    return;
  }
}

void ForgetPartFile(const std::string& name) {
  for (TPartFileSlot& slot : PartFiles) {
    int live = 2;
    if (!slot.State.compare_exchange_strong(live, 3)) continue;
    const bool same = name == slot.Name;
    slot.State.store(same ? 0 : 2);
    if (same) return;
  }
}

extern "C" void RemovePartFilesAndStop(int signal) {
  for (TPartFileSlot& slot : PartFiles)
    if (slot.State.load() >= 2) unlink(slot.Name);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RemovePartFilesOnSignal() {
  struct sigaction action {};
  action.sa_handler = RemovePartFilesAndStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

String CreatePartFile(const String& fileName) {
  const std::string base = StringToUtf8(fileName) + ".part";
  int error = EEXIST;
  for (unsigned attempt = 0; attempt < 1000 && error == EEXIST; ++attempt) {
    std::string name = base + std::to_string((static_cast<unsigned>(getpid()) + attempt) % 1000000u);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      RememberPartFile(name);
      return Utf8ToString(name);
    }
    error = errno;
  }
  throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(error));
}

void ReplaceFile(const String& partName, const String& fileName) {
  const std::string part = StringToUtf8(partName);
  if (std::rename(part.c_str(), StringToUtf8(fileName).c_str()) != 0) {
    const int error = errno;
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(error));
  }
  ForgetPartFile(part);
}

bool FileExists(const String& fileName) {
  struct stat info {};
  return stat(StringToUtf8(fileName).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFile(const String& fileName) {
  const std::string name = StringToUtf8(fileName);
  const bool removed = FileExists(fileName) && unlink(name.c_str()) == 0;
  ForgetPartFile(name);
  return removed;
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
