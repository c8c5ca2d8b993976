#pragma once
// Helpers shared by the test executables: scratch folders, whole-file reads and
// running the external PDF readers that check our output.
#include <filesystem>
#include <string>
#include <vector>

namespace kdtest {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

 private:
  std::filesystem::path FPath;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

struct CommandResult {
  int ExitCode = -1;
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Runs argv[0] with the given arguments directly (no shell) and collects its output.
CommandResult RunCommand(const std::vector<std::string>& argv);

// Folder of checked-in test data of the running test executable (KD_TEST_DATA).
std::filesystem::path TestDataDir();

}  // namespace kdtest
