// The snp2pdf tool as a user meets it: its help and version, a selection that
// takes no page, a damaged input, and an interrupted run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "KdFiler.h"
#include "support/TestSupport.h"

namespace {

// Records a report of Pages pages, each with a line of text, into Dir/in.snp.
std::string RecordReport(const kdtest::TempDir& Dir, int Pages) {
  TMemoryStream Stream;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
  Writer.SetOnPrint(TNotifyEvent([&Writer, Pages](TObject*) {
    for (int Page = 1; Page <= Pages; ++Page) {
      if (Page > 1) Writer.NewPage();
      Writer.SetFont(u"Arial", 12);
      for (int Line = 0; Line < 40; ++Line) Writer.PrintXY(1, 1 + Line * 0.2, u"Page " + IntToStr(Page));
    }
  }));
  Writer.Execute();
  const std::string Name = (Dir / "in.snp").string();
  Stream.SaveToFile(Utf8ToString(Name));
  return Name;
}

// The names in Dir other than in.snp.
std::vector<std::string> Leftovers(const kdtest::TempDir& Dir) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    if (Entry.path().filename() != "in.snp") Names.push_back(Entry.path().filename().string());
  return Names;
}

TEST(Snp2pdfTool, HelpAndVersion) {
  const auto Help = kdtest::RunCommand({KD_SNP2PDF, "--help"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_NE(Help.Out.find("usage: snp2pdf"), std::string::npos);
  EXPECT_NE(Help.Out.find("Exit status:"), std::string::npos);
  EXPECT_NE(Help.Out.find("3  the selection takes no page"), std::string::npos);
  const auto Version = kdtest::RunCommand({KD_SNP2PDF, "--version"});
  EXPECT_EQ(Version.ExitCode, 0);
  EXPECT_EQ(Version.Out.rfind("snp2pdf (Kalendo) ", 0), 0u) << Version.Out;
  const auto Wrong = kdtest::RunCommand({KD_SNP2PDF, "--colour", "a", "b"});
  EXPECT_EQ(Wrong.ExitCode, 2);
  EXPECT_NE(Wrong.Err.find("--help"), std::string::npos);
}

TEST(Snp2pdfTool, SelectionWithoutPagesIsAnErrorAndWritesNoFile) {
  kdtest::TempDir Dir;
  const std::string In = RecordReport(Dir, 8);
  const std::string Out = (Dir / "out.pdf").string();
  const struct {
    const char* Selection;
    bool Stream;
  } Cases[] = {{"9-", false}, {"9-", true}, {"12", false}, {"9-12", true}, {"9,10", false}, {"R", false}};
  for (const auto& C : Cases) {
    const auto Run = C.Stream ? kdtest::RunCommand({KD_SNP2PDF, "--stream", "--pages", C.Selection, In, Out})
                              : kdtest::RunCommand({KD_SNP2PDF, "--pages", C.Selection, In, Out});
    EXPECT_EQ(Run.ExitCode, 3) << C.Selection;
    EXPECT_NE(Run.Err.find(std::string("no page of the report is in the selection \"") + C.Selection +
                           "\": the report has 8 pages"),
              std::string::npos)
        << Run.Err;
    EXPECT_TRUE(Leftovers(Dir).empty()) << C.Selection;
  }
  // Selections that take a page still work, the last page included.
  for (const char* Selection : {"8-", "even", "-1"}) {
    EXPECT_EQ(kdtest::RunCommand({KD_SNP2PDF, "--pages", Selection, In, Out}).ExitCode, 0) << Selection;
    EXPECT_TRUE(std::filesystem::exists(Out));
    std::filesystem::remove(Out);
  }
}

TEST(Snp2pdfTool, DamagedInputNamesTheOffsetAndTheCause) {
  kdtest::TempDir Dir;
  const std::string In = RecordReport(Dir, 2);
  std::filesystem::resize_file(In, 100);
  const auto Run = kdtest::RunCommand({KD_SNP2PDF, In, (Dir / "out.pdf").string()});
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_NE(Run.Err.find("in.snp: damaged report file at byte "), std::string::npos) << Run.Err;
  EXPECT_NE(Run.Err.find("cut short by the end of the file at byte 100"), std::string::npos) << Run.Err;
  EXPECT_TRUE(Leftovers(Dir).empty());
}

// A number in a text's formatting codes that does not read ("1e999", too
// large for a font size) is damage at the record that holds it: the stream
// is recorded with a readable size of the same length, then changed.
TEST(Snp2pdfTool, BadNumberInTextCodesNamesTheOffsetAndTheCause) {
  kdtest::TempDir Dir;
  TMemoryStream Stream;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
  Writer.SetOnPrint(TNotifyEvent([&Writer](TObject*) {
    Writer.SetFont(u"Arial", 12);
    Writer.PrintXY(1, 1, u"\x01Z12345\x04large");
  }));
  Writer.Execute();
  const std::string In = (Dir / "in.snp").string();
  Stream.SaveToFile(Utf8ToString(In));
  // The text is stored in 8 bits or, holding codes, in UTF-16.
  std::string Bytes = kdtest::ReadFileBytes(In);
  const auto Utf16 = [](std::string_view Ascii) {
    std::string Out;
    for (const char C : Ascii) Out += {C, '\0'};
    return Out;
  };
  if (const auto At = Bytes.find("12345"); At != std::string::npos)
    Bytes.replace(At, 5, "1e999");
  else if (const auto WideAt = Bytes.find(Utf16("12345")); WideAt != std::string::npos)
    Bytes.replace(WideAt, 10, Utf16("1e999"));
  else
    FAIL() << "the font size is not in the stream";
  kdtest::WriteFileBytes(In, Bytes);
  const auto Run = kdtest::RunCommand({KD_SNP2PDF, In, (Dir / "out.pdf").string()});
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_NE(Run.Err.find("in.snp: damaged report file at byte "), std::string::npos) << Run.Err;
  EXPECT_NE(Run.Err.find("'1e999' is not a valid floating point value"), std::string::npos) << Run.Err;
  EXPECT_TRUE(Leftovers(Dir).empty());
}

TEST(Snp2pdfTool, InterruptedRunLeavesNoPartFile) {
  kdtest::TempDir Dir;
  const std::string In = RecordReport(Dir, 3000);
  const std::string Out = (Dir / "out.pdf").string();
  int Interrupted = 0;
  for (const int Signal : {SIGINT, SIGTERM}) {
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      execl(KD_SNP2PDF, KD_SNP2PDF, In.c_str(), Out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Waits until the part file is there, so that the signal finds it.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Leftovers(Dir).empty() && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(Leftovers(Dir).empty()) << "no part file appeared";
    // The file is registered for removal right after it is created.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(Child, Signal);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    if (WIFEXITED(Status)) {
      // The run was quicker than the signal: it must have finished properly.
      EXPECT_EQ(WEXITSTATUS(Status), 0);
      std::filesystem::remove(Out);
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(Status));
    EXPECT_EQ(WTERMSIG(Status), Signal);
    EXPECT_TRUE(Leftovers(Dir).empty()) << Leftovers(Dir).front();
    ++Interrupted;
  }
  // A run too quick to be interrupted both times would show nothing.
  EXPECT_GT(Interrupted, 0);
}

}  // namespace

namespace {

// Where OUT takes the output: exactly there, with ".pdf" appended only when
// the file name itself has no extension; a folder is refused.
TEST(Snp2pdfTool, WritesWhereOutSaysAndRefusesAFolder) {
  struct TCase {
    const char* Out;      // relative to the scratch folder
    const char* Written;  // the file expected, empty for an error
  };
  const TCase Cases[] = {
      {"plain", "plain.pdf"},
      {"report.pdf", "report.pdf"},
      {"report.PDF", "report.PDF"},
      {"dotted.dir/out", "dotted.dir/out.pdf"},
      {"dotted.dir/out.bin", "dotted.dir/out.bin"},
      {"adir", ""},
      {"adir/", ""},
  };
  for (const TCase& Case : Cases) {
    kdtest::TempDir Dir;
    const std::string In = RecordReport(Dir, 1);
    std::filesystem::create_directory(Dir / "adir");
    std::filesystem::create_directory(Dir / "dotted.dir");
    const std::string Out = (Dir / Case.Out).string();
    const auto Run = kdtest::RunCommand({KD_SNP2PDF, In, Out});
    if (*Case.Written == 0) {
      EXPECT_EQ(Run.ExitCode, 1) << Case.Out;
      EXPECT_NE(Run.Err.find("is a folder"), std::string::npos) << Run.Err;
      EXPECT_TRUE(std::filesystem::is_empty(Dir / "adir")) << Case.Out;
      EXPECT_FALSE(std::filesystem::exists(Dir / "adir.pdf")) << Case.Out;
      continue;
    }
    EXPECT_EQ(Run.ExitCode, 0) << Case.Out << ": " << Run.Err;
    EXPECT_TRUE(std::filesystem::is_regular_file(Dir / Case.Written)) << Case.Out;
  }
}

// A failed write names the output file and the system's reason, not the input,
// and leaves nothing behind: the output goes to a 16 KiB file system made for
// the run in a private mount namespace.
TEST(Snp2pdfTool, FullDiskNamesTheOutputAndTheReason) {
  if (kdtest::RunCommand({"unshare", "-m", "true"}).ExitCode != 0) GTEST_SKIP() << "no private mounts here";
  kdtest::TempDir Dir;
  const std::string In = RecordReport(Dir, 20);
  const std::string Small = (Dir / "small").string();
  std::filesystem::create_directory(Small);
  const auto Run = kdtest::RunCommand(
      {"unshare", "-m", "sh", "-c",
       "mount -t tmpfs -o size=16k tmpfs \"$1\" && \"$2\" \"$3\" \"$1/out.pdf\"; status=$?; ls -A \"$1\"; exit $status",
       "sh", Small, KD_SNP2PDF, In});
  EXPECT_EQ(Run.ExitCode, 1) << Run.Out << Run.Err;
  EXPECT_NE(Run.Err.find("snp2pdf: " + Small + "/out.pdf: "), std::string::npos) << Run.Err;
  EXPECT_NE(Run.Err.find("No space left on device"), std::string::npos) << Run.Err;
  EXPECT_EQ(Run.Err.find("in.snp"), std::string::npos) << Run.Err;
  EXPECT_EQ(Run.Out, "") << "left in the full folder";
}

// A part file left by a process that no longer runs is removed by the next
// run; one of a live process is left alone.
TEST(Snp2pdfTool, ClearsPartFilesOfDeadProcesses) {
  kdtest::TempDir Dir;
  const std::string In = RecordReport(Dir, 1);
  const pid_t Child = fork();
  if (Child == 0) _exit(0);
  waitpid(Child, nullptr, 0);
  const std::string Dead = (Dir / ("out.pdf.part" + std::to_string(Child))).string();
  const std::string Live = (Dir / ("out.pdf.part" + std::to_string(getpid()) + "-7")).string();
  for (const std::string& Name : {Dead, Live}) std::fclose(std::fopen(Name.c_str(), "w"));
  const auto Run = kdtest::RunCommand({KD_SNP2PDF, In, (Dir / "out.pdf").string()});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_FALSE(std::filesystem::exists(Dead));
  EXPECT_TRUE(std::filesystem::exists(Live));
}

// snp2pdf and snpdump call the same streams damaged, at the same byte and for
// the same cause: a stream cut at a page boundary, inside a page and inside
// the report header.
TEST(Snp2pdfTool, AgreesWithSnpdumpOnDamage) {
  const std::string Whole = kdtest::ReadFileBytes(kdtest::TestDataDir() / "../../../snapshot/tests/data/two_pages.snp");
  ASSERT_GT(Whole.size(), 300u);
  // The damage message, from "damaged report file at byte" to the line's end.
  const auto Verdict = [](const std::string& Err) {
    const auto From = Err.find("damaged report file at byte ");
    return From == std::string::npos ? std::string() : Err.substr(From, Err.find('\n', From) - From);
  };
  for (const std::size_t Cut : {std::size_t{238}, std::size_t{300}, std::size_t{50}}) {
    kdtest::TempDir Dir;
    const std::string In = (Dir / "cut.snp").string();
    kdtest::WriteFileBytes(In, Whole.substr(0, Cut));
    const auto Pdf = kdtest::RunCommand({KD_SNP2PDF, In, (Dir / "out.pdf").string()});
    const auto Dump = kdtest::RunCommand({KD_SNPDUMP, In});
    EXPECT_EQ(Pdf.ExitCode, 1) << Cut;
    EXPECT_EQ(Dump.ExitCode, 1) << Cut;
    EXPECT_NE(Verdict(Pdf.Err), "") << Pdf.Err;
    EXPECT_EQ(Verdict(Pdf.Err), Verdict(Dump.Err)) << Cut;
  }
}

}  // namespace
