/*
 * Tests the file name helpers, the temporary directory lookup and temporary file creation and
 * deletion. Name splitting runs over one table of cases, each name checked through all four
 * helpers. TScopedTmpDir sets TMPDIR for the lifetime of one scope, so the tests that depend on it
 * restore the environment on every exit path, including failed assertions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "FileUtils.h"
#include "TestSupport.h"

namespace {

// Sets TMPDIR for one test and puts the previous value back.
class TScopedTmpDir {
 public:
  explicit TScopedTmpDir(const char* value) {
    // The old value is saved before setenv or unsetenv overwrites it, so the destructor can
    // restore it.
    if (const char* old = std::getenv("TMPDIR")) FOld = old;
    if (value) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~TScopedTmpDir() {
    // With no saved value TMPDIR is removed again, not left set to the test's value.
    if (FOld) {
      setenv("TMPDIR", FOld->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // Empty means TMPDIR was absent, which differs from a TMPDIR set to an empty string.
  std::optional<std::string> FOld;
};

TEST(FileUtils, NameParts) {
  struct TCase {
    String Name, Path, File, Ext, Changed;
  };
  const TCase cases[] = {
      {u"/a/b/report.snp", u"/a/b/", u"report.snp", u".snp", u"/a/b/report.pdf"},
      {u"report", u"", u"report", u"", u"report.pdf"},
      {u"dir.d/report", u"dir.d/", u"report", u"", u"dir.d/report.pdf"},
      {u"a.tar.gz", u"", u"a.tar.gz", u".gz", u"a.tar.pdf"},
      {u"/a/", u"/a/", u"", u"", u"/a/.pdf"},
      {u"", u"", u"", u"", u".pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Name));
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path);
    EXPECT_EQ(ExtractFileName(c.Name), c.File);
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext);
    EXPECT_EQ(ChangeFileExt(c.Name, u".pdf"), c.Changed);
  }
  // An empty extension strips the old one, leaving no trailing dot.
  EXPECT_EQ(ChangeFileExt(u"x.snp", u""), u"x");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/tmp"), u"/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/tmp/"), u"/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"");
}

TEST(FileUtils, TempDirectoryFollowsTmpdir) {
  {
    TScopedTmpDir env("/var/tmp");
    EXPECT_EQ(GetTempDirectory(), u"/var/tmp/");
  }
  {
    // An empty TMPDIR is treated like an unset one and falls back to /tmp/.
    TScopedTmpDir env("");
    EXPECT_EQ(GetTempDirectory(), u"/tmp/");
  }
  {
    TScopedTmpDir env(nullptr);
    EXPECT_EQ(GetTempDirectory(), u"/tmp/");
  }
}

TEST(FileUtils, TempFilesAreCreatedAndUnique) {
  kdtest::TempDir dir;
  // An empty directory argument to CreateTempFile makes it use GetTempDirectory, so pointing
  // TMPDIR here keeps the twenty files inside the test's own directory.
  TScopedTmpDir env(dir.Path().c_str());
  std::set<String> names;
  for (int i = 0; i < 20; ++i) {
    const String name = CreateTempFile(u"", u"ZVX");
    EXPECT_EQ(ExtractFilePath(name), GetTempDirectory());
    EXPECT_EQ(ExtractFileName(name).substr(0, 3), u"ZVX");
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(std::filesystem::file_size(StringToUtf8(name)), 0u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);

  // The prefix keeps at most three characters, as the platform's service does.
  const String longPrefix = CreateTempFile(Utf8ToString(dir.Path().string()), u"ABCDEF");
  const String longName = ExtractFileName(longPrefix);
  EXPECT_EQ(longName.substr(0, 3), u"ABC");
  EXPECT_EQ(longName.size(), 3u + 6u + 4u) << StringToUtf8(longName);  // prefix, unique part, ".tmp"

  const String name = *names.begin();
  EXPECT_TRUE(DeleteFile(name));
  EXPECT_FALSE(FileExists(name));
  // A second delete of the same name reports failure, since the file is already gone.
  EXPECT_FALSE(DeleteFile(name));
}

TEST(FileUtils, FailuresAreReported) {
  kdtest::TempDir dir;
  const String folder = Utf8ToString(dir.Path().string());
  // A directory is neither a file for FileExists nor removed by DeleteFile.
  EXPECT_FALSE(FileExists(folder));
  EXPECT_FALSE(DeleteFile(folder));
  EXPECT_TRUE(std::filesystem::exists(dir.Path()));

  try {
    // The parent directory does not exist, so creation throws, and the message names that
    // directory with its trailing delimiter.
    CreateTempFile(folder + u"/missing", u"ZV");
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find(folder + u"/missing/"), String::npos);
  }
}

}  // namespace
