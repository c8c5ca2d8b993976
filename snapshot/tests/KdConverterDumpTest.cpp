// snpdump, the stream listing tool, run as users run it.
#include <gtest/gtest.h>

#include <filesystem>

#include "KdConverterStreams.h"
#include "support/TestSupport.h"

namespace {

// Writes the builder's stream, cut to Length bytes, into report.snp in a fresh temporary directory
// and runs snpdump on it as a user would; a Length below B.Size() yields a truncated file.
kdtest::CommandResult Dump(const TSNPStreamBuilder& B, std::size_t Length) {
  kdtest::TempDir Dir;
  const auto Path = Dir / "report.snp";
  auto Stream = B.Stream(Length);
  kdtest::WriteFileBytes(
      Path, std::string(reinterpret_cast<const char*>(Stream->Memory()), static_cast<std::size_t>(Stream->GetSize())));
  return kdtest::RunCommand({KD_SNPDUMP, Path.string()});
}

// A one-page report whose text holds a variable and a code group, so the listing must show the
// variable's value (7) and escape the control characters as \x01 and \x04.
TSNPStreamBuilder TwoRecords() {
  TSNPStreamBuilder B;
  B.Header(1, 1, 9999, u"Dump");
  B.BeginPage();
  B.Inline(u"n", u"7");
  B.Text(rcLeftText, 1.5, u"n=\u00FD$KDCV\u00FCn\u00FB \"q\"\u0001B1\u0004", 0.25);
  B.W.WriteByte(rcMoveTo);
  B.W.WritePoint(1, 0.5);
  B.EndPage();
  return B;
}

TEST(KdConverterDump, ListsEveryRecordOnItsOwnLine) {
  const TSNPStreamBuilder B = TwoRecords();
  const kdtest::CommandResult R = Dump(B, B.Size());
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Err.find("snpdump:"), std::string::npos) << R.Err;
  // Each line holds the byte offset right-aligned in eight columns, the record's number and name,
  // then its operands.
  EXPECT_EQ(R.Out,
            "       0  90 ReportHeader FileVer=5130 Title=\"Dump\" PageCount=1 FirstPage=1 LastPage=9999 "
            "PaperWidth=8.5 PaperHeight=11 LeftWaste=0.25 RightWaste=0.25 TopWaste=0.2 BottomWaste=0.3 "
            "Orientation=0 Bin=265 Collate=0 Duplex=0 Copies=1 DMPaperSize=1 DMPaperWidth=0 DMPaperLength=0 "
            "OutputName=\"Out\"\n"
            "      68  80 PageHeader PrevPagePos=0 NextPagePos=0 PageNo=1 PaperWidth=8.5 PaperHeight=11 "
            "Orientation=0 Bin=512\n"
            "      92  37 DoVariableData Name=\"n\" Value=\"7\"\n"
            "     100  24 DoLeftText Y=1.5 Text=\"n=7 \\\"q\\\"\\x01B1\\x04\" X=0.25\n"
            "     148  12 DoMoveTo P=(1,0.5)\n"
            "     157  82 EndPage\n");
}

// Cutting 3 bytes ends the file at byte 155, inside the DoMoveTo record that starts at 148. The
// records before it still list fully, DoMoveTo lists as "...", and the exit status is 1.
TEST(KdConverterDump, DamagedStreamListsWhatWasReadThenFails) {
  const TSNPStreamBuilder B = TwoRecords();
  const kdtest::CommandResult R = Dump(B, B.Size() - 3);
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_NE(R.Out.find("     100  24 DoLeftText"), std::string::npos);
  EXPECT_NE(R.Out.find("     148  12 DoMoveTo ...\n"), std::string::npos);
  EXPECT_NE(R.Err.find("report.snp: damaged report file at byte 148: the DoMoveTo record is cut short by the end of "
                       "the file at byte 155\n"),
            std::string::npos)
      << R.Err;
}

// The writer's golden streams: whatever they hold lists cleanly.
TEST(KdConverterDump, WriterGoldensListToTheirEnd) {
  // Counting the files keeps an empty or misplaced data directory from passing with nothing
  // checked.
  int Count = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(kdtest::TestDataDir())) {
    if (Entry.path().extension() != ".snp") continue;
    ++Count;
    const kdtest::CommandResult R = kdtest::RunCommand({KD_SNPDUMP, Entry.path().string()});
    EXPECT_EQ(R.ExitCode, 0) << Entry.path() << R.Err;
    // Each golden must list an EndPage record, so the walk got at least to the end of a page.
    EXPECT_NE(R.Out.rfind(" 82 EndPage\n"), std::string::npos) << Entry.path();
  }
  EXPECT_GT(Count, 0);
}

TEST(KdConverterDump, UsageHelpVersionAndUnreadableFile) {
  const kdtest::CommandResult Help = kdtest::RunCommand({KD_SNPDUMP, "--help"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_NE(Help.Out.find("Exit status:"), std::string::npos);
  const kdtest::CommandResult Version = kdtest::RunCommand({KD_SNPDUMP, "--version"});
  EXPECT_EQ(Version.ExitCode, 0);
  // rfind with position 0 only matches at the start, so this checks that the version line begins
  // with the tool's name.
  EXPECT_EQ(Version.Out.rfind("snpdump (Kalendo) ", 0), 0u) << Version.Out;
  // An unknown option, a missing file argument and an unreadable file all exit with 2. This keeps
  // them apart from 1, a damaged file.
  EXPECT_EQ(kdtest::RunCommand({KD_SNPDUMP, "--all", "x.snp"}).ExitCode, 2);
  EXPECT_EQ(kdtest::RunCommand({KD_SNPDUMP}).ExitCode, 2);
  EXPECT_EQ(kdtest::RunCommand({KD_SNPDUMP, "/nonexistent/report.snp"}).ExitCode, 2);
}

}  // namespace
