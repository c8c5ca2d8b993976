#include "FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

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

namespace {

// Removes the part files of `fileName` ("<name>.part<pid>" or
// "<name>.part<pid>-<n>") whose process is gone: a process killed outright
// (SIGKILL, a power cut) cannot remove its own.
void RemoveStalePartFiles(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? fileName : fileName.substr(slash + 1)) + ".part";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    long long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) continue;
    if (end != rest.data() + rest.size() && *end != '-') continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

String CreatePartFile(const String& fileName) {
  const std::string target = StringToUtf8(fileName);
  RemoveStalePartFiles(target);
  const std::string base = target + ".part" + std::to_string(getpid());
  int error = EEXIST;
  for (unsigned attempt = 0; attempt < 1000 && error == EEXIST; ++attempt) {
    std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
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
  const std::string target = StringToUtf8(fileName);
  auto fail = [&](int error) {
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(error));
  };
  // On disk before it takes the name: after a crash the name holds either the
  // old file or the whole new one, never an empty or partial one.
  const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    fail(error);
  }
  close(fd);
  if (std::rename(part.c_str(), target.c_str()) != 0) fail(errno);
  ForgetPartFile(part);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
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
