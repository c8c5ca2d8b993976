/*
 * Implements the POSIX helpers. TempDir creates its folder with mkdtemp and removes it recursively
 * on destruction. The whole-file helpers work in binary and throw on failure. RunCommand forks and
 * execs a program, reading its standard output from a pipe and its standard error back from a
 * scratch file once it has exited.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace kdtest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kdtest-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {
// Reads until end of file (0) or an error (-1), then closes the descriptor.
std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}
}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  // Standard error goes to a temporary file so that a chatty reader cannot
  // block on a full pipe while we drain standard output.
  TempDir scratch;
  const std::string errPath = (scratch.Path() / "stderr").string();
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], 1);
    // If the file cannot be created, the child keeps the parent's standard error.
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Exit code 127 reports a failed exec. _exit skips atexit handlers and stdio flushes copied
    // from the parent.
    _exit(127);
  }
  close(out[1]);
  result.Out = Drain(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, for example 137 for SIGKILL
  // (9).
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after waitpid, when the child has finished writing.
  std::ifstream err(errPath, std::ios::binary);
  result.Err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

std::filesystem::path TestDataDir() {
  const char* dir = std::getenv("KD_TEST_DATA");
  // The fallback is relative, so it depends on the working directory.
  return dir ? std::filesystem::path(dir) : std::filesystem::path("tests/data");
}

}  // namespace kdtest
