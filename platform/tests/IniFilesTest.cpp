/*
 * Checks TIniFile against raw file bytes: each test builds a fresh temporary folder through
 * TIniFixture or kdtest::TempDir, writes exact bytes, then compares either the values read back or
 * the file's bytes after a write. The tests cover the parsing rules, number and boolean
 * conversion, the 2047-character read cap, writes that touch only their own line, refused names
 * and values, errors carrying the system error code, the old file surviving a failed write, byte
 * order marks, invalid UTF-8, symbolic links and linear time on huge files. Tests needing TTmpfs
 * skip where mounting is not permitted.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "IniFiles.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

String U(const std::string& utf8) { return Utf8ToString(utf8); }
String PathOf(const fs::path& path) { return U(path.string()); }
// Bytes of a literal that holds NULs.
template <std::size_t N>
std::string Raw(const char (&bytes)[N]) {
  // N counts the literal's terminating NUL, so N - 1 keeps every byte, embedded NULs included;
  // building the string from the pointer alone would stop at the first NUL.
  return std::string(bytes, N - 1);
}

// A settings file in a fresh folder, set up from raw bytes.
struct TIniFixture {
  // Members initialise in declaration order, so Path can use Dir and Ini can use Path; reordering
  // these three lines would use them before they exist.
  kdtest::TempDir Dir;
  fs::path Path = Dir / "MySettings.ini";
  TIniFile Ini{PathOf(Path)};

  // With no bytes no file is created, so the fixture also stands for a missing file. Ini is
  // already constructed when the file is written here, so the tests rely on reads taking the bytes
  // present at the time of each call.
  explicit TIniFixture(const std::string& bytes = {}) {
    if (!bytes.empty()) kdtest::WriteFileBytes(Path, bytes);
  }
  std::string Bytes() const { return kdtest::ReadFileBytes(Path); }
  std::string Read(const char* section, const char* key) const {
    // The distinctive default tells a missing entry apart from one whose value is empty.
    return StringToUtf8(Ini.ReadString(U(section), U(key), u"<default>"));
  }
};

// A tmpfs mounted for one test; tests that need it skip where mounting is not allowed.
class TTmpfs {
 public:
  TTmpfs(const fs::path& where, const char* options) : FWhere(where) {
    fs::create_directories(where);
    // A failed mount, for example without privileges, leaves FMounted false, and the destructor
    // then unmounts nothing.
    FMounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
  }
  ~TTmpfs() {
    // MNT_DETACH detaches the mount even if something under it is still open.
    if (FMounted) ::umount2(FWhere.c_str(), MNT_DETACH);
  }
  TTmpfs(const TTmpfs&) = delete;
  TTmpfs& operator=(const TTmpfs&) = delete;
  bool Mounted() const { return FMounted; }
  void Remount(unsigned long flags) {
    // MS_REMOUNT changes the flags of the existing mount, such as making it read-only, without
    // losing the files already written to it.
    ASSERT_EQ(::mount("tmpfs", FWhere.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr), 0);
  }

 private:
  fs::path FWhere;
  bool FMounted = false;
};

// Each line exercises one reading rule; the last sections use lone CR line ends and a final line
// with no line end at all.
const char kSample[] =
    "; settings of the sample\r\n"
    "Orphan=before any section\r\n"
    "[Main]\r\n"
    "  Name  =  padded value  \r\n"
    "Quoted=\" inside quotes \"\r\n"
    "Single='single'\r\n"
    "Half=\"open only\r\n"
    "Equals=a=b=c\r\n"
    "Empty=\r\n"
    "no equals sign here\r\n"
    "; Commented=1\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "[ Spaced ]\r\n"
    "Key=spaced section\r\n"
    "[main]\r\n"
    "Late=duplicate section is never seen\r\n"
    "[Open\r\n"
    "Key=under an open header\r\n"
    "[CR]\rA=1\rB=2\r"
    "[Last]\n"
    "Tail=no final line end";

TEST(IniFiles, ReadRulesFollowThePrivateProfileService) {
  const TIniFixture f(kSample);
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Expected;
  };
  // Together the cases expect: spaces trimmed around key and value, one matching pair of quotes
  // removed, a lone opening quote kept, the value taken after the first '=', comment lines and
  // lines without '=' holding no entry, the first of duplicate keys and sections winning
  // regardless of case, entries before any section unreachable even through an empty section name,
  // a padded header trimmed and an unclosed header still opening a section.
  const TCase cases[] = {
      {"Main", "Name", "padded value"},
      {"MAIN", "nAmE", "padded value"},
      {"Main", "Quoted", " inside quotes "},
      {"Main", "Single", "single"},
      {"Main", "Half", "\"open only"},
      {"Main", "Equals", "a=b=c"},
      {"Main", "Empty", ""},
      {"Main", "no equals sign here", "<default>"},
      {"Main", "Commented", "<default>"},
      {"Main", "; Commented", "<default>"},
      {"Main", "Dup", "first"},
      {"Main", "Late", "<default>"},
      {"Main", "Missing", "<default>"},
      {"", "Orphan", "<default>"},
      {"Spaced", "Key", "spaced section"},
      {"Open", "Key", "under an open header"},
      {"CR", "A", "1"},
      {"CR", "B", "2"},
      {"Last", "Tail", "no final line end"},
      {"Nowhere", "Key", "<default>"},
  };
  for (const TCase& c : cases) EXPECT_EQ(f.Read(c.Section, c.Key), c.Expected) << c.Section << "/" << c.Key;
}

TEST(IniFiles, MissingUnreadableAndOddFilesGiveDefaults) {
  kdtest::TempDir dir;
  kdtest::WriteFileBytes(dir / "file", "x");
  // A missing file, a folder and a path beneath a regular file all read as an empty file instead
  // of failing.
  for (const fs::path& path : {dir / "missing.ini", dir.Path(), dir / "file" / "under-a-file.ini"}) {
    const TIniFile ini(PathOf(path));
    EXPECT_EQ(ini.ReadString(u"A", u"B", u"def"), u"def") << path;
    EXPECT_FALSE(ini.SectionExists(u"A"));
  }
}

TEST(IniFiles, IntegersAndBooleans) {
  const TIniFixture f(
      "[N]\nDec=-17\nDollar=$1F\nHex=0x1f\nHEX=0X1F\nWord=abc\nEmpty=\nHalf=0x\nFloat=1.5\nPadded=  42  "
      "\nBig=99999999999\n"
      "Five=5\nZero=0\n");
  const struct {
    const char* Key;
    int Expected;
  } ints[] = {{"Dec", -17}, {"Dollar", 31}, {"Hex", 31},    {"HEX", 31}, {"Word", 7},   {"Empty", 7},
              {"Half", 7},  {"Float", 7},   {"Padded", 42}, {"Big", 7},  {"Missing", 7}};
  for (const auto& c : ints) EXPECT_EQ(f.Ini.ReadInteger(u"N", U(c.Key), 7), c.Expected) << c.Key;

  EXPECT_TRUE(f.Ini.ReadBool(u"N", u"Five", false));
  EXPECT_FALSE(f.Ini.ReadBool(u"N", u"Zero", true));
  // A value that is not a number gives the default, here true, rather than false.
  EXPECT_TRUE(f.Ini.ReadBool(u"N", u"Word", true));
  EXPECT_FALSE(f.Ini.ReadBool(u"N", u"Missing", false));

  TIniFixture w;
  w.Ini.WriteInteger(u"S", u"I", -5);
  w.Ini.WriteBool(u"S", u"T", true);
  w.Ini.WriteBool(u"S", u"F", false);
  // A file created from nothing uses CRLF line ends, and booleans are stored as 1 and 0.
  EXPECT_EQ(w.Bytes(), "[S]\r\nI=-5\r\nT=1\r\nF=0\r\n");
}

TEST(IniFiles, LongValuesComeBackAsTheFirst2047Characters) {
  const std::string longText(3000, 'x');
  TIniFixture f("[S]\nLong=" + longText + "\n");
  EXPECT_EQ(f.Read("S", "Long"), std::string(2047, 'x'));

  // A cut in the middle of a surrogate pair drops the whole pair.
  const std::string pairAtEnd = std::string(2046, 'y') + "\xF0\x9F\x98\x80" + "zz";
  TIniFixture p("[S]\nPair=" + pairAtEnd + "\n");
  // The length is counted in UTF-16 units of String, which is the unit of the 2047 cap.
  EXPECT_EQ(f.Ini.ReadString(u"S", u"Long", u"").size(), 2047u);
  // 2046 units plus the emoji's two would make 2048, one past the cap; the pair is dropped whole
  // instead of halved, and the zz after it goes too.
  EXPECT_EQ(p.Read("S", "Pair"), std::string(2046, 'y'));
}

TEST(IniFiles, WritesChangeOnlyTheirOwnLine) {
  const std::string original =
      "; keep me\r\n"
      "\r\n"
      "[Edit1]\r\n"
      "  text = old  \r\n"
      "Other=stays\r\n"
      "\r\n"
      "[Foreign]\r\n"
      "X=1\r\n";
  TIniFixture f(original);
  f.Ini.WriteString(u"EDIT1", u"Text", u"new");
  // The section matches regardless of case, the existing key keeps its own spelling, its padding
  // is dropped, and the comment and blank lines are untouched.
  EXPECT_EQ(f.Bytes(), "; keep me\r\n\r\n[Edit1]\r\ntext=new\r\nOther=stays\r\n\r\n[Foreign]\r\nX=1\r\n");

  // A new key goes after the section's last line, before the blank line.
  f.Ini.WriteString(u"Edit1", u"Added", u"v");
  EXPECT_EQ(f.Bytes(), "; keep me\r\n\r\n[Edit1]\r\ntext=new\r\nOther=stays\r\nAdded=v\r\n\r\n[Foreign]\r\nX=1\r\n");

  // A new section goes to the end, in the file's own line ends.
  TIniFixture lf("[A]\nX=1");
  lf.Ini.WriteString(u"B", u"Y", u"2");
  // A file lacking a final line end gets one before the new section, written in LF as the rest of
  // the file is.
  EXPECT_EQ(lf.Bytes(), "[A]\nX=1\n[B]\nY=2\n");
  lf.Ini.WriteString(u"B", u"Z", u"3");
  EXPECT_EQ(lf.Bytes(), "[A]\nX=1\n[B]\nY=2\nZ=3\n");

  TIniFixture cr("[A]\rX=1");
  cr.Ini.WriteString(u"A", u"Y", u"2");
  // A CR-only file keeps CR-only line ends for added lines.
  EXPECT_EQ(cr.Bytes(), "[A]\rX=1\rY=2\r");

  // Only the first of duplicate keys and sections is visible, so only it changes.
  TIniFixture dup("[S]\nK=1\nk=2\n[s]\nK=3\n");
  dup.Ini.WriteString(u"s", u"K", u"9");
  // Section s matches the first header [S], and only the first K line in it changes.
  EXPECT_EQ(dup.Bytes(), "[S]\nK=9\nk=2\n[s]\nK=3\n");
}

TEST(IniFiles, ValuesRoundTripExactly) {
  const char* const values[] = {"",
                                "plain",
                                " leading",
                                "trailing ",
                                "  both  ",
                                "\tTab",
                                "a=b",
                                "[Edit2]",
                                "\"quoted\"",
                                "'single'",
                                "\"",
                                "'",
                                "\"\"",
                                "\" half",
                                ";comment",
                                "Grüße €",
                                "\xF0\x9F\x98\x80 emoji",
                                "x\x01y"};
  TIniFixture f("; first line\n[S]\n");
  for (const char* value : values) {
    f.Ini.WriteString(u"S", u"V", U(value));
    EXPECT_EQ(f.Read("S", "V"), value);
    // A second object reads the file afresh, so the value must survive as bytes, not only in the
    // first object's state.
    EXPECT_EQ(TIniFile(PathOf(f.Path)).ReadString(u"S", u"V", u"<default>"), U(value));
  }
  // Only the last value is left, its control byte stored as it is.
  EXPECT_EQ(f.Bytes(), "; first line\n[S]\nV=x\x01y\n");
  f.Ini.WriteString(u"S", u"V", u" padded ");
  // Padding at either end would be trimmed on reading, so such a value is written inside quotes,
  // which reading removes again.
  EXPECT_EQ(f.Bytes(), "; first line\n[S]\nV=\" padded \"\n");
}

TEST(IniFiles, WhatTheFormatCannotHoldIsRefusedAndTheFileKept) {
  const std::string original = "[S]\nK=1\n";
  TIniFixture f(original);
  const struct {
    const char* Section;
    const char* Key;
    const char* Value;
  } cases[] = {
      {"S", "K", "two\nlines"}, {"S", "K", "cr\ronly"}, {"S", "a=b", "v"}, {"S", "[x", "v"},
      {"S", ";x", "v"},         {"S", "k\n", "v"},      {"a]b", "K", "v"}, {"a\rb", "K", "v"},
  };
  for (const auto& c : cases) {
    // Line breaks in values, keys with '=' or starting with '[' or ';', and section names holding
    // ']' or CR could not be read back as written.
    EXPECT_THROW(f.Ini.WriteString(U(c.Section), U(c.Key), U(c.Value)), EIniFileException) << c.Key << c.Value;
    // Every refusal happens before anything reaches the disk, so the file keeps its original
    // bytes.
    EXPECT_EQ(f.Bytes(), original);
  }
}

TEST(IniFiles, SectionsKeysAndErasing) {
  TIniFixture f(
      "Orphan=1\n[One]\nA=1\nb=2\nB=dup\nnot an entry\n; c=3\n[Empty]\n[two]\nX=1\n[ONE]\nHidden=1\n[Three]\nY=1\n");
  TStringList list;
  f.Ini.ReadSections(list);
  // The orphan entry and the second copy [ONE] are not listed; an empty section still is.
  EXPECT_EQ(StringToUtf8(list.GetText()), "One\r\nEmpty\r\ntwo\r\nThree\r\n");
  f.Ini.ReadSection(u"one", list);
  // Only b is listed, not its duplicate B; the line without '=' and the commented entry are left
  // out.
  EXPECT_EQ(StringToUtf8(list.GetText()), "A\r\nb\r\n");
  EXPECT_TRUE(f.Ini.SectionExists(u"EMPTY"));
  EXPECT_FALSE(f.Ini.SectionExists(u"Four"));
  EXPECT_TRUE(f.Ini.ValueExists(u"One", u"B"));
  // Hidden sits under the second copy of the section, which lookups never reach.
  EXPECT_FALSE(f.Ini.ValueExists(u"One", u"Hidden"));
  EXPECT_FALSE(f.Ini.ValueExists(u"One", u"not an entry"));

  // Both b=2 and its hidden duplicate B=dup are removed, while the Hidden key under [ONE] stays.
  f.Ini.DeleteKey(u"One", u"b");
  EXPECT_EQ(f.Bytes(),
            "Orphan=1\n[One]\nA=1\nnot an entry\n; c=3\n[Empty]\n[two]\nX=1\n[ONE]\nHidden=1\n[Three]\nY=1\n");
  // Every copy of a section goes, so that no hidden duplicate comes to light.
  f.Ini.EraseSection(u"one");
  // Lines before the first section are not part of any section and survive.
  EXPECT_EQ(f.Bytes(), "Orphan=1\n[Empty]\n[two]\nX=1\n[Three]\nY=1\n");

  // Nothing to delete leaves the file alone, even where it could not be written.
  TIniFixture missing;
  missing.Ini.EraseSection(u"One");
  missing.Ini.DeleteKey(u"One", u"A");
  // With nothing to remove no file is created.
  EXPECT_FALSE(fs::exists(missing.Path));
}

TEST(IniFiles, RefusedWritesRaiseUnableToWrite) {
  kdtest::TempDir dir;
  kdtest::WriteFileBytes(dir / "file", "x");
  fs::create_directory(dir / "folder.ini");
  // Each path pairs with the errno the failed write is expected to report.
  const std::pair<fs::path, int> refusals[] = {{dir / "file" / "MySettings.ini", ENOTDIR},
                                               {dir / "folder.ini", EISDIR}};
  for (const auto& [path, error] : refusals) {
    TIniFile ini(PathOf(path));
    try {
      ini.WriteString(u"S", u"K", u"v");
      ADD_FAILURE() << path;
    } catch (const EIniFileException& e) {
      // The message names the path and the system error code is kept beside it.
      EXPECT_EQ(e.Message(), u"Unable to write to " + PathOf(path));
      EXPECT_EQ(e.SystemError(), error) << path;
    }
  }
  // The regular file in the path is never written.
  EXPECT_EQ(kdtest::ReadFileBytes(dir / "file"), "x");
}

TEST(IniFiles, ReadOnlyFolderKeepsTheOldFile) {
  kdtest::TempDir dir;
  TTmpfs mount(dir / "mnt", "size=1m");
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path path = dir / "mnt" / "MySettings.ini";
  kdtest::WriteFileBytes(path, "[S]\nK=old\n");
  // The mount turns read-only only after the old file was written, so the write fails at replacing
  // it.
  mount.Remount(MS_RDONLY);
  TIniFile ini(PathOf(path));
  EXPECT_THROW(ini.WriteString(u"S", u"K", u"new"), EIniFileException);
  EXPECT_EQ(kdtest::ReadFileBytes(path), "[S]\nK=old\n");
}

TEST(IniFiles, FullDiskKeepsTheOldFileAndLeavesNoScraps) {
  kdtest::TempDir dir;
  TTmpfs mount(dir / "mnt", "size=64k");
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path path = dir / "mnt" / "MySettings.ini";
  // About 20000 bytes already sit in a 64 KiB mount; a new file of over 50000 bytes beside them
  // would exceed 65536.
  const std::string original = "; comment\n[S]\nK=old\n" + std::string(20000, ';') + "\n";
  kdtest::WriteFileBytes(path, original);
  TIniFile ini(PathOf(path));
  // The new file cannot fit beside the old one.
  EXPECT_THROW(ini.WriteString(u"S", u"K", U(std::string(50000, 'n'))), EIniFileException);
  EXPECT_EQ(kdtest::ReadFileBytes(path), original);
  // Only the settings file remains, so no partly written file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "mnt"), fs::directory_iterator()), 1);
  // A write that fits still succeeds afterwards.
  ini.WriteString(u"S", u"K", u"new");
  // After the failure the same object still reads and writes normally.
  EXPECT_EQ(ini.ReadString(u"S", u"K", u""), u"new");
}

// The same failure without privileges: a file size limit stops the write half-way.
TEST(IniFiles, WriteStoppedHalfWayKeepsTheOldFile) {
  const std::string original = "[S]\nK=old\n";
  TIniFixture f(original);
  // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead of
  // ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit oldLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  rlimit limit = oldLimit;
  // 4096 bytes are far below the 10000-character value, so the new file is cut off part-way.
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Limit and handler are restored before the remaining checks, so the fixture's own reads and
  // later tests run without them.
  EXPECT_THROW(f.Ini.WriteString(u"S", u"K", U(std::string(10000, 'n'))), EIniFileException);
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(f.Bytes(), original);
  // A single folder entry shows the cut-off file was not left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.Dir.Path()), fs::directory_iterator()), 1);
}

TEST(IniFiles, ByteOrderMarksAreKept) {
  TIniFixture utf8("\xEF\xBB\xBF[S]\r\nK=Gr\xC3\xBC\xC3\x9F\x65\r\n");
  // The UTF-8 mark is not part of the first section name.
  EXPECT_EQ(utf8.Read("S", "K"), "Grüße");
  utf8.Ini.WriteString(u"S", u"N", u"1");
  // The mark and the CRLF line ends are kept when a key is added.
  EXPECT_EQ(utf8.Bytes(), "\xEF\xBB\xBF[S]\r\nK=Gr\xC3\xBC\xC3\x9F\x65\r\nN=1\r\n");

  // A UTF-16 little-endian file with its mark and LF line ends, built through Raw because of its
  // NUL bytes.
  const std::string le = Raw("\xFF\xFE[\0S\0]\0\n\0K\0=\0\xFC\0\n\0");
  TIniFixture utf16le(le);
  EXPECT_EQ(utf16le.Read("S", "K"), "ü");
  utf16le.Ini.WriteString(u"S", u"N", u"\u20AC");
  // The new entry is appended in the same encoding and byte order as the rest of the file.
  EXPECT_EQ(utf16le.Bytes(), le + Raw("N\0=\0\xAC\x20\n\0"));

  const std::string be = Raw("\xFE\xFF\0[\0S\0]\0\n\0K\0=\0\xFC\0\n");
  TIniFixture utf16be(be);
  EXPECT_EQ(utf16be.Read("S", "K"), "ü");
  utf16be.Ini.WriteString(u"S", u"K", u"x");
  // A big-endian file is rewritten big-endian, with only the value changed.
  EXPECT_EQ(utf16be.Bytes(), Raw("\xFE\xFF\0[\0S\0]\0\n\0K\0=\0x\0\n"));
}

TEST(IniFiles, InvalidUtf8IsReadAsReplacementAndKeptOnOtherLines) {
  const std::string bad = "[S]\nBad=\xC3\x28\xFF\n[\xFE]\nK=1\n";
  TIniFixture f(bad);
  // The malformed bytes read as U+FFFD, so the value begins with it.
  EXPECT_EQ(f.Ini.ReadString(u"S", u"Bad", u"").substr(0, 1), u"\uFFFD");
  f.Ini.WriteString(u"S", u"New", u"1");
  // Lines holding invalid UTF-8, including a section name, are copied back byte for byte around
  // the new key.
  EXPECT_EQ(f.Bytes(), "[S]\nBad=\xC3\x28\xFF\nNew=1\n[\xFE]\nK=1\n");
}

TEST(IniFiles, LinksAreFollowedAndPermissionsKept) {
  TIniFixture f("[S]\nK=1\n");
  fs::permissions(f.Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = f.Dir / "link.ini";
  fs::create_symlink(f.Path, link);
  // The write goes through the link, not to the link itself.
  TIniFile(PathOf(link)).WriteString(u"S", u"K", u"2");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(f.Bytes(), "[S]\nK=2\n");
  // The target keeps its permission bits after the file is replaced.
  EXPECT_EQ(fs::status(f.Path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(IniFiles, HugeFilesTakeLinearTime) {
  std::string many = "Orphan=1\n[Big]\n";
  constexpr int kKeys = 1000000;
  // One million keys in a single section, so a per-line scan of the earlier lines would be
  // quadratic.
  for (int i = 0; i < kKeys; ++i) many += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // A 10 MiB value and an unclosed header at the very end exercise the read cap and appending to
  // an open section.
  many += "[Huge]\nValue=" + std::string(10 * 1024 * 1024, 'v') + "\n[Open";
  TIniFixture f(many);
  const auto start = std::chrono::steady_clock::now();
  // The last key is found after all million lines.
  EXPECT_EQ(f.Read("Big", "Key999999"), "999999");
  EXPECT_EQ(f.Ini.ReadString(u"Huge", u"Value", u"").size(), 2047u);
  TStringList keys;
  f.Ini.ReadSection(u"Big", keys);
  EXPECT_EQ(keys.Count(), kKeys);
  f.Ini.WriteString(u"Big", u"Key500000", u"changed");
  // The key is added under the unclosed header at the end of the file.
  f.Ini.WriteString(u"Open", u"Key", u"v");
  EXPECT_EQ(f.Read("Big", "Key500000"), "changed");
  EXPECT_EQ(f.Read("Open", "Key"), "v");
  // Generous even under the sanitizers; a quadratic scan would take hours.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
