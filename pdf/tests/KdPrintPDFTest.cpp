// Reports printed on the private CUPS scheduler that scripts/test starts
// (scripts/cups-test-server), with queues on one test PPD (Letter by default,
// A4, Legal, A5, a custom range, the trays "Main Drawer" and "Envelope
// Feeder", duplex, 300 dpi): KdLaser, the server's default, KdOffice, KdA4,
// whose default paper is A4, KdPaused, which is stopped, and KdStopped, which
// also refuses jobs. What reached the scheduler is read back from it: the
// job's attributes, and its document from the spool folder.
//
// An executable of its own, because the process-wide printer device must be
// made on the CUPS backend: the environment below installs it before any
// test runs. Without CUPS_SERVER every test is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CupsJobs.h"
#include "CupsPrinters.h"
#include "KdPrintPDF.h"
#include "TestSupport.h"

namespace {

class CupsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!kdtest::HaveCupsServer()) return;
    if (auto services = TryCreateCupsPrintingServices()) SetPrintingServices(services);
  }
};
[[maybe_unused]] ::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new CupsEnvironment);

// Records a three-page report, "Page n" on page n.
class PrintReport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kdtest::HaveCupsServer()) GTEST_SKIP() << "CUPS_SERVER is not set: no test scheduler";
    Device = GlobalPrinterDevice();
    ASSERT_NE(Device, nullptr);
    ASSERT_FALSE(Device->InvalidPrinter());
    Title = kdtest::TestJobName();
    Writer.SetTitle(Utf8ToString(Title));
    Writer.SetOnPrint(TNotifyEvent([this](TObject*) {
      for (int page = 1; page <= 3; ++page) {
        if (page > 1) Writer.NewPage();
        Writer.PrintXY(1.0, 1.0, u"Page " + IntToStr(page));
      }
    }));
  }

  // Chooses `printer` with its own default settings.
  void Choose(const String& printer) {
    ASSERT_TRUE(Device->SelectPrinter(u"KdStopped", true));  // another one first: a fresh record
    ASSERT_TRUE(Device->SelectPrinter(u"KdOffice", true));
    ASSERT_TRUE(Device->SelectPrinter(printer, true));
  }

  // The text of each page of a PDF, pages parted by form feeds.
  static std::string PdfText(const std::string& pdf) {
    kdtest::TempDir dir;
    kdtest::WriteFileBytes(dir / "job.pdf", pdf);
    return kdtest::RunCommand({"pdftotext", "-layout", (dir / "job.pdf").string(), "-"}).Out;
  }

  TKdPrinterDevice* Device = nullptr;
  std::string Title;  // the report's and so its jobs' name
  TZvSNPWriter Writer;
  TZvRenderPrinter Printer;
};

TEST_F(PrintReport, TheCanvasTakesItsPageFromTheDefaultPrinter) {
  EXPECT_EQ(Device->GetDevice(), u"KdLaser");
  double width = 0, height = 0, left = 0, top = 0, right = 0, bottom = 0;
  int dpi = 0;
  Writer.SetOnPrint(TNotifyEvent([&](TObject*) {
    width = Writer.GetPageWidth();
    height = Writer.GetPageHeight();
    left = Writer.GetLeftWaste();
    top = Writer.GetTopWaste();
    right = Writer.GetRightWaste();
    bottom = Writer.GetBottomWaste();
    dpi = Writer.GetXDPI();
  }));
  TMemoryStream snapshot;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&snapshot);
  Writer.Execute();
  // Letter at 300 dpi with the PPD's margins: a quarter inch at the sides,
  // half an inch at top and bottom.
  EXPECT_EQ(dpi, 300);
  EXPECT_DOUBLE_EQ(width, 8.5);
  EXPECT_DOUBLE_EQ(height, 11.0);
  EXPECT_DOUBLE_EQ(left, 0.25);
  EXPECT_DOUBLE_EQ(right, 0.25);
  EXPECT_DOUBLE_EQ(top, 0.5);
  EXPECT_DOUBLE_EQ(bottom, 0.5);
}

TEST_F(PrintReport, SelectedPagesTwoCopiesDuplexOnA4AsOneJob) {
  Choose(u"KdOffice");
  ASSERT_TRUE(Device->SelectPaper(u"A4", true));
  ASSERT_TRUE(Device->SelectBin(u"Envelope Feeder", true));
  Device->SetCopies(2);
  Device->SetCollate(true);
  Device->SetDuplex(dupVertical);
  Printer.SetSelection(u"1,3");
  Printer.PrintReport(Writer);
  EXPECT_FALSE(Device->GetPrinting());

  const int job = kdtest::NewestCupsJob(Title);
  const auto attributes = kdtest::CupsJobAttributes(job);
  EXPECT_EQ(attributes.at("job-printer-uri"), "ipp://localhost/printers/KdOffice");
  EXPECT_EQ(attributes.at("job-name"), Title);
  EXPECT_EQ(attributes.at("document-format-supplied"), "application/pdf");
  EXPECT_EQ(attributes.at("copies"), "2");
  EXPECT_EQ(attributes.at("multiple-document-handling"), "separate-documents-collated-copies");
  EXPECT_EQ(attributes.at("sides"), "two-sided-long-edge");
  EXPECT_EQ(attributes.at("media"), "iso_a4_210x297mm");
  EXPECT_EQ(attributes.at("media-source"), "tray-2");

  // The document holds the selected pages alone, compressed.
  const std::string document = kdtest::CupsJobDocument(job);
  ASSERT_EQ(document.rfind("%PDF-", 0), 0u);
  EXPECT_NE(document.find("/FlateDecode"), std::string::npos);
  const std::string text = PdfText(document);
  EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("Page 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 3"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2) << text;
}

TEST_F(PrintReport, PrintToFileWritesThePdfAndNoJob) {
  Choose(u"KdLaser");
  kdtest::TempDir dir;
  Printer.SetOutputFile(Utf8ToString((dir / "report.pdf").string()));
  Printer.PrintReport(Writer);
  EXPECT_EQ(kdtest::NewestCupsJob(Title), 0);
  EXPECT_EQ(kdtest::RunCommand({"qpdf", "--check", (dir / "report.pdf").string()}).ExitCode, 0);
  const std::string text = PdfText(kdtest::ReadFileBytes(dir / "report.pdf"));
  EXPECT_NE(text.find("Page 2"), std::string::npos);
  EXPECT_EQ(Device->GetOutputFile(), u"");
}

TEST_F(PrintReport, ACustomSizeWithinTheRangeShapesPageAndJob) {
  Choose(u"KdLaser");
  EXPECT_FALSE(Device->SetPaperSize(DMPAPER_USER, 500, 500));   // below the 3 x 5 in the PPD allows
  ASSERT_TRUE(Device->SetPaperSize(DMPAPER_USER, 1270, 1778));  // 5 x 7 in
  EXPECT_EQ(Device->GetPageWidth(), 1350);                      // printable pixels at 300 dpi
  EXPECT_EQ(Device->GetPageHeight(), 1800);
  Printer.PrintReport(Writer);

  const int job = kdtest::NewestCupsJob(Title);
  EXPECT_EQ(kdtest::CupsJobAttributes(job).at("media"), "custom_5x7in_5x7in");
  kdtest::TempDir dir;
  kdtest::WriteFileBytes(dir / "job.pdf", kdtest::CupsJobDocument(job));
  const std::string info = kdtest::RunCommand({"pdfinfo", (dir / "job.pdf").string()}).Out;
  EXPECT_NE(info.find("360 x 504 pts"), std::string::npos) << info;
}

// A renderer that fails on its second page, as a damaged snapshot would.
class TFailingPrinter : public TZvRenderPrinter {
 public:
  void BeginPage() override {
    TZvRenderPrinter::BeginPage();
    if (++FPages == 2) throw EReadError(u"damaged at page 2");
  }

 private:
  int FPages = 0;
};

// The scheduler's job is made with its document, after the rendering.
TEST_F(PrintReport, AFailureHalfWayLeavesNoJob) {
  Choose(u"KdLaser");
  const int before = kdtest::NewestCupsJob(Title);
  TFailingPrinter failing;
  EXPECT_THROW(failing.PrintReport(Writer), EReadError);
  EXPECT_FALSE(Device->GetPrinting());
  EXPECT_EQ(kdtest::NewestCupsJob(Title), before);
}

// The page is the queue's default paper, and the job asks for the paper and
// orientation of the pages it prints.
TEST_F(PrintReport, TheJobAsksForThePaperAndOrientationOfItsPages) {
  const struct {
    const char16_t* Printer;
    TOrientation Layout;
    const char* Media;
    const char* Orientation;  // empty: not in the job
    const char* PageSize;     // as pdfinfo gives it
  } cases[] = {
      {u"KdA4", poPortrait, "iso_a4_210x297mm", "", "595 x 842 pts (A4)"},
      {u"KdLaser", poPortrait, "na_letter_8.5x11in", "", "612 x 792 pts (letter)"},
      {u"KdLaser", poLandScape, "na_letter_8.5x11in", "landscape", "792 x 612 pts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.PageSize);
    Choose(c.Printer);
    Writer.SetOrientation(c.Layout);
    Printer.PrintReport(Writer);
    const int job = Device->GetJobId();
    ASSERT_EQ(job, kdtest::NewestCupsJob(Title));
    const auto attributes = kdtest::CupsJobAttributes(job);
    EXPECT_EQ(attributes.at("media"), c.Media);
    const auto orientation = attributes.find("orientation-requested");
    EXPECT_EQ(orientation == attributes.end() ? std::string() : orientation->second, c.Orientation);
    kdtest::TempDir dir;
    kdtest::WriteFileBytes(dir / "job.pdf", kdtest::CupsJobDocument(job));
    const std::string info = kdtest::RunCommand({"pdfinfo", (dir / "job.pdf").string()}).Out;
    EXPECT_NE(info.find(c.PageSize), std::string::npos) << info;
  }
}

// Job options the application sets on the device go with the job; the
// queue refuses what it does not support.
TEST_F(PrintReport, TheDevicesJobOptionsGoWithTheJob) {
  Choose(u"KdOffice");
  Device->SetJobOption(u"sides", u"two-sided-short-edge");
  Device->SetJobOption(u"number-up", u"2");
  Device->SetJobOption(u"media-source", u"Envelope Feeder");
  Device->SetJobOption(u"copies", u"9999");
  Device->SetJobOption(u"job-hold-until", u"indefinite");  // the queue must not print 9999 copies
  try {
    Device->SetJobOption(u"print-color-mode", u"color");
    ADD_FAILURE() << "taken";
  } catch (const EPrinter& e) {
    EXPECT_NE(std::string(e.what()).find("does not support print-color-mode=color"), std::string::npos) << e.what();
  }
  Printer.PrintReport(Writer);
  const auto attributes = kdtest::CupsJobAttributes(Device->GetJobId());
  EXPECT_EQ(attributes.at("sides"), "two-sided-short-edge");
  EXPECT_EQ(attributes.at("number-up"), "2");
  EXPECT_EQ(attributes.at("media-source"), "tray-2");
  EXPECT_EQ(attributes.at("copies"), "9999");
  EXPECT_EQ(attributes.at("job-state"), "pending-held");
  EXPECT_EQ(attributes.at("print-color-mode"), "monochrome");
  kdtest::RunCommand({"cancel", std::to_string(Device->GetJobId())});
  Device->SetJobOption(u"copies", u"");
  EXPECT_EQ(Device->GetJobOptions().size(), 4u);
  Choose(u"KdOffice");  // another printer in between: options are the printer's
  EXPECT_TRUE(Device->GetJobOptions().empty());
}

// Copies given to the device before a report is made stay with it.
TEST_F(PrintReport, CopiesSetBeforeTheReportIsMadeAreKept) {
  Choose(u"KdLaser");
  Device->SetCopies(3);
  TZvSNPWriter report;
  EXPECT_EQ(report.GetCopies(), 3);
  EXPECT_EQ(Device->GetCopies(), 3);
  Device->SetCopies(1);
}

TEST_F(PrintReport, RefusalsAndEmptySelectionsAreClearErrors) {
  struct TCase {
    const char16_t* Printer;
    const char16_t* Selection;
    const char* Message;
  } cases[] = {
      {u"KdStopped", u"", "could not be started on the printer \"KdStopped\": The printer \"KdStopped\" refused"},
      {u"KdLaser", u"7-9", "no page of the report is in the selection \"7-9\": the report has 3 pages"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    Choose(c.Printer);
    const int before = kdtest::NewestCupsJob(Title);
    Printer.SetSelection(c.Selection);
    try {
      Printer.PrintReport(Writer);
      ADD_FAILURE() << "printed";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Device->GetPrinting());
    // Nothing reached the server.
    EXPECT_EQ(kdtest::NewestCupsJob(Title), before);
  }
}

// A stopped queue takes the job and keeps it, document and all, until it
// goes on.
TEST_F(PrintReport, AStoppedQueueKeepsTheJob) {
  Choose(u"KdPaused");
  Printer.PrintReport(Writer);
  const int job = kdtest::NewestCupsJob(Title);
  ASSERT_GT(job, 0);
  EXPECT_EQ(kdtest::CupsJobAttributes(job).at("job-state"), "pending");
  EXPECT_EQ(kdtest::CupsJobDocument(job).rfind("%PDF-", 0), 0u);
}

// A job the application has open is its own: the refusal to start another
// leaves it alone.
TEST_F(PrintReport, AJobAlreadyOpenIsLeftAlone) {
  Choose(u"KdLaser");
  Device->SetTitle(Utf8ToString(Title));
  Device->BeginDoc();
  EXPECT_THROW(Printer.PrintReport(Writer), EKalendo);  // already printing
  EXPECT_TRUE(Device->GetPrinting());
  Device->Abort();
}

// A job that never got its document never reached the scheduler.
TEST_F(PrintReport, AbortedOrEmptyJobsLeaveNothingOnTheServer) {
  Choose(u"KdLaser");
  const int before = kdtest::NewestCupsJob(Title);
  Device->SetTitle(Utf8ToString(Title));
  Device->BeginDoc();
  Device->Abort();
  EXPECT_FALSE(Device->GetPrinting());

  // A job ended without its document did not print, and says so.
  Device->BeginDoc();
  try {
    Device->EndDoc();
    ADD_FAILURE() << "ended without a word";
  } catch (const EPrinter& e) {
    EXPECT_NE(std::string(e.what()).find("failed on the printer \"KdLaser\": The print job"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(Device->GetPrinting());
  EXPECT_EQ(kdtest::NewestCupsJob(Title), before);
}

// The tool as a user runs it: it finds the CUPS server itself, so the test
// suite's KD_PRINTING=none must not reach it.
class SnpPrintTool : public PrintReport {
 protected:
  void SetUp() override {
    PrintReport::SetUp();
    if (IsSkipped()) return;
    ::unsetenv("KD_PRINTING");
    Writer.SetStreamMode(smFile);
    Writer.SetFileName(Utf8ToString((Dir / "report.snp").string()));
    Writer.Execute();
  }

  static kdtest::CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), KD_SNPPRINT);
    return kdtest::RunCommand(args);
  }

  kdtest::TempDir Dir;
};

// Sets an environment variable for the tools the test runs, and puts it back.
class TEnvironment {
 public:
  TEnvironment(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;
  ~TEnvironment() {
    if (FOld) {
      ::setenv(FName, FOld->c_str(), 1);
    } else {
      ::unsetenv(FName);
    }
  }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// A home folder whose lpoptions file says `lpoptions`, for the tools run
// while it is in scope: what `lpoptions -p ... -o ...` saves for a user.
class TUserOptions {
 public:
  explicit TUserOptions(const std::string& lpoptions) : FHome("HOME", FDir.Path().string()) {
    std::filesystem::create_directories(FDir / ".cups");
    kdtest::WriteFileBytes(FDir / ".cups" / "lpoptions", lpoptions);
  }

 private:
  kdtest::TempDir FDir;
  TEnvironment FHome;
};

TEST_F(SnpPrintTool, PrintsWithTheChosenPrinterPagesCopiesAndDuplex) {
  const auto result =
      Run({"--printer", "KdOffice", "--pages", "2-3", "--copies", "3", "--duplex", (Dir / "report.snp").string()});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const int job = kdtest::NewestCupsJob(Title);
  EXPECT_EQ(result.Out, "request id is KdOffice-" + std::to_string(job) + "\n");
  const auto attributes = kdtest::CupsJobAttributes(job);
  EXPECT_EQ(attributes.at("job-printer-uri"), "ipp://localhost/printers/KdOffice");
  EXPECT_EQ(attributes.at("job-name"), Title);
  EXPECT_EQ(attributes.at("copies"), "3");
  EXPECT_EQ(attributes.at("sides"), "two-sided-long-edge");
  const std::string text = PdfText(kdtest::CupsJobDocument(job));
  EXPECT_EQ(text.find("Page 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 3"), std::string::npos) << text;
}

TEST_F(SnpPrintTool, TheFlagsBecomeTheJobsOptions) {
  const auto result = Run({"--printer",
                           "KdLaser",
                           "--sides",
                           "short",
                           "--collate",
                           "--media",
                           "Legal",
                           "--tray",
                           "Envelope Feeder",
                           "--landscape",
                           "--mono",
                           "--number-up",
                           "4",
                           "--fit",
                           "--hold",
                           "--title",
                           Title + " as asked",
                           "-o",
                           "job-priority=20",
                           "-oprint-quality=4",
                           (Dir / "report.snp").string()});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const int job = kdtest::NewestCupsJob(Title + " as asked");
  ASSERT_GT(job, 0) << result.Out;
  const auto attributes = kdtest::CupsJobAttributes(job);
  const std::map<std::string, std::string> expected = {
      {"sides", "two-sided-short-edge"},
      {"multiple-document-handling", "separate-documents-collated-copies"},
      {"media", "na_legal_8.5x14in"},
      {"media-source", "tray-2"},
      {"orientation-requested", "landscape"},
      {"print-color-mode", "monochrome"},
      {"number-up", "4"},
      {"print-scaling", "fit"},
      {"job-hold-until", "indefinite"},
      {"job-state", "pending-held"},
      {"job-priority", "20"},
      {"print-quality", "normal"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(attributes.count(name) != 0 ? attributes.at(name) : "(none)", value) << name;
  }
  kdtest::RunCommand({"cancel", std::to_string(job)});
}

TEST_F(SnpPrintTool, ListsThePrintersWithStatePaperAndTrays) {
  const std::string trays = "  sources: Main Drawer, Envelope Feeder\n";
  const auto result = Run({"--list"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "KdA4\n  state: idle\n  paper: A4\n" + trays +                       //
                            "KdLaser (default)\n  state: idle\n  paper: Letter\n" + trays +  //
                            "KdOffice\n  state: idle\n  paper: Letter\n" + trays +           //
                            "KdPaused\n  state: stopped\n  paper: Letter\n" + trays +        //
                            "KdStopped\n  state: stopped, rejecting jobs\n  paper: Letter\n" + trays);

  // The user's saved paper and default printer, in the names lpoptions takes.
  TUserOptions saved("Default KdOffice media=A5\nDest KdLaser PageSize=Legal\n");
  const auto user = Run({"--list"});
  EXPECT_NE(user.Out.find("KdLaser\n  state: idle\n  paper: Legal\n"), std::string::npos) << user.Out;
  EXPECT_NE(user.Out.find("KdOffice (default)\n  state: idle\n  paper: A5\n"), std::string::npos) << user.Out;
}

// What lp sends for the same queue and saved options: snpprint's job has each
// of lp's job attributes with the same value, and adds only the paper of its
// pages.
TEST_F(SnpPrintTool, SendsWhatLpSendsForTheSameSavedOptions) {
  TUserOptions saved(
      "Dest KdOffice number-up=2 print-color-mode=monochrome sides=two-sided-long-edge job-priority=40 "
      "media-source=tray-2 copies=2\n");
  const auto ours = Run({"--printer", "KdOffice", (Dir / "report.snp").string()});
  ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
  const int ourJob = kdtest::NewestCupsJob(Title);
  kdtest::WriteFileBytes(Dir / "report.pdf", kdtest::CupsJobDocument(ourJob));
  const auto lp = kdtest::RunCommand({"lp", "-d", "KdOffice", "-t", Title + " by lp", (Dir / "report.pdf").string()});
  ASSERT_EQ(lp.ExitCode, 0) << lp.Err;
  const auto theirs = kdtest::CupsJobAttributes(kdtest::NewestCupsJob(Title + " by lp"));
  const auto mine = kdtest::CupsJobAttributes(ourJob);
  // What differs by nature: the job's identity, times, state and document.
  const auto own = [](const std::string& name) {
    for (const char* prefix : {"job-id", "job-uri", "job-uuid", "job-name", "job-state", "job-printer-state",
                               "job-printer-up-time", "job-k-octets", "job-impressions", "job-media", "job-more-info",
                               "job-preserved", "time-at-", "date-time-at-", "document-", "number-of-documents"})
      if (name.rfind(prefix, 0) == 0) return true;
    return false;
  };
  for (const auto& [name, value] : theirs) {
    if (own(name)) continue;
    EXPECT_EQ(mine.count(name) != 0 ? mine.at(name) : "(none)", value) << name;
  }
  for (const auto& [name, value] : mine) {
    if (!own(name) && name != "media") {
      EXPECT_EQ(theirs.count(name), 1u) << name << " = " << value;
    }
  }
  EXPECT_EQ(mine.at("media"), "na_letter_8.5x11in");
  EXPECT_EQ(theirs.at("number-up"), "2");  // the saved options did reach lp's job
}

TEST_F(SnpPrintTool, ExitCodesSayWhatWentWrong) {
  const std::string snp = (Dir / "report.snp").string();
  kdtest::WriteFileBytes(Dir / "damaged.snp", "not a snapshot");
  const struct {
    std::vector<std::string> Args;
    int Exit;
    const char* Says;  // in standard error, or with exit 0 standard output
  } cases[] = {
      {{"--help"}, 0, "Exit status:"},
      {{"--version"}, 0, "snpprint "},
      {{}, 2, "usage:"},
      {{"--copies", "0", snp}, 2, "--copies \"0\" is not a number of copies"},
      {{"--copies", "10000", snp}, 2, "does not support copies=10000 (it supports 1-9999)"},
      {{"--pages", "abc", snp}, 2, "--pages \"abc\" is not a page selection"},
      {{"--sides", "sideways", snp}, 2, "--sides takes one, long or short"},
      {{"--color", snp}, 2, "does not support print-color-mode=color (it supports monochrome)"},
      {{"--media", "Tabloid", snp}, 2, "has no paper \"Tabloid\""},
      {{"--tray", "Drawer 9", snp}, 2, "has no paper source \"Drawer 9\" (it has Main Drawer, Envelope Feeder)"},
      {{"-o", "=3", snp}, 2, "names no option"},
      {{"--bogus", snp}, 2, "usage:"},
      {{"--list", snp}, 2, "usage:"},
      {{"--printer", "NoSuchQueue", snp}, 3, "there is no printer \"NoSuchQueue\""},
      {{"--printer", "KdStopped", snp}, 1, "not accepting jobs"},
      {{"--pages", "7", snp}, 1, "no page of the report is in the selection \"7\""},
      {{(Dir / "damaged.snp").string()}, 1, "snpprint: "},
      {{(Dir / "missing.snp").string()}, 1, "missing.snp"},
  };
  const int before = kdtest::NewestCupsJob(Title);
  for (const auto& c : cases) {
    const auto result = Run(c.Args);
    const std::string& said = c.Exit == 0 ? result.Out : result.Err;
    EXPECT_EQ(result.ExitCode, c.Exit) << said;
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
  }
  EXPECT_EQ(kdtest::NewestCupsJob(Title), before);  // none of them made a job

  // Without printers.
  ::setenv("KD_PRINTING", "none", 1);
  const auto none = Run({snp});
  ::unsetenv("KD_PRINTING");
  EXPECT_EQ(none.ExitCode, 3);
  EXPECT_NE(none.Err.find("no printer is available"), std::string::npos) << none.Err;
  // No server where CUPS_SERVER points: the message says where it looked.
  {
    TEnvironment nowhere("CUPS_SERVER", (Dir / "none.sock").string());
    const auto gone = Run({snp});
    EXPECT_EQ(gone.ExitCode, 3);
    EXPECT_NE(gone.Err.find("no CUPS server answers at " + (Dir / "none.sock").string()), std::string::npos)
        << gone.Err;
  }
}

// As lp: CUPS_PRINTER, LPDEST, PRINTER, then the saved and the server's
// default; a variable naming no queue is refused, naming the variable.
TEST_F(SnpPrintTool, TheDefaultPrinterIsChosenAsLpChoosesIt) {
  const std::string snp = (Dir / "report.snp").string();
  const struct {
    const char* Variable;
    const char* Value;
    int Exit;
    const char* Says;
  } cases[] = {
      {"LPDEST", "KdA4", 0, "request id is KdA4-"},
      {"PRINTER", "KdOffice", 0, "request id is KdOffice-"},
      {"CUPS_PRINTER", "KdOffice", 0, "request id is KdOffice-"},
      {"LPDEST", "Nope", 3, "LPDEST names the printer \"Nope\", which the CUPS server at"},
      {"PRINTER", "Nope", 3, "PRINTER names the printer \"Nope\""},
      {"CUPS_PRINTER", "Nope", 3, "CUPS_PRINTER names the printer \"Nope\""},
  };
  for (const auto& c : cases) {
    TEnvironment variable(c.Variable, c.Value);
    const auto result = Run({snp});
    EXPECT_EQ(result.ExitCode, c.Exit) << result.Err;
    EXPECT_NE((c.Exit == 0 ? result.Out : result.Err).find(c.Says), std::string::npos) << result.Out << result.Err;
  }
}

// A report without a title prints under its file's name, as lp names a job.
TEST_F(SnpPrintTool, AnUntitledReportPrintsUnderItsFilesName) {
  const std::string file = kdtest::TestJobName() + ".snp";
  Writer.SetTitle(String());
  Writer.SetFileName(Utf8ToString((Dir / file).string()));
  Writer.Execute();
  const auto result = Run({(Dir / file).string()});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_GT(kdtest::NewestCupsJob(file), 0);
}

// Stopped by a signal, snpprint never leaves a job without its document: the
// job is made only with it. The signal comes once snpprint has read half the
// report, while it renders; should it have finished by then, its job is
// whole, which holds too.
TEST_F(SnpPrintTool, ASignalLeavesNoJobWithoutItsDocument) {
  Writer.SetOnPrint(TNotifyEvent([this](TObject*) {
    for (int page = 1; page <= 400; ++page) {
      if (page > 1) Writer.NewPage();
      for (int line = 0; line < 20; ++line) Writer.PrintXY(1.0, 1.0 + line * 0.3, u"Page " + IntToStr(page));
    }
  }));
  const std::filesystem::path snp = Dir / "long.snp";
  Writer.SetFileName(Utf8ToString(snp.string()));
  Writer.Execute();
  // How far process `pid` has read the file `path`; -1 while it has not
  // opened it.
  const auto readTo = [](pid_t pid, const std::filesystem::path& path) -> long long {
    std::error_code error;
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error) != path) continue;
      const std::string info = kdtest::ReadFileBytes(proc + "/fdinfo/" + fd.path().filename().string());
      return std::atoll(info.c_str() + info.find("pos:") + 4);
    }
    return -1;
  };
  const long long half = static_cast<long long>(std::filesystem::file_size(snp) / 2);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const int before = kdtest::NewestCupsJob(Title);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(KD_SNPPRINT, KD_SNPPRINT, snp.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      // Past half the report: its job has begun and pages are being rendered.
      if (readTo(child, snp) >= half) {
        ::kill(child, signal);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        break;
      }
      std::this_thread::yield();
    }
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    const int job = kdtest::NewestCupsJob(Title);
    if (job != before) {
      EXPECT_EQ(kdtest::CupsJobDocument(job).rfind("%PDF-", 0), 0u);
    }
  }
}

// A scheduler that goes away after the printer was chosen: the print fails
// saying that the server does not answer, and leaves no job in its spool.
TEST(PrintWithoutScheduler, AVanishedSchedulerIsNamedAndLeavesNoJob) {
  if (!kdtest::HaveCupsServer()) GTEST_SKIP() << "CUPS_SERVER is not set: no test scheduler";
  const auto started = kdtest::RunCommand({KD_CUPS_TEST_SERVER, "start"});
  ASSERT_EQ(started.ExitCode, 0) << started.Err;
  const auto value = [&](const std::string& name) {
    const std::size_t at = started.Out.find("export " + name + "='");
    const std::size_t from = at + name.size() + 9;
    return started.Out.substr(from, started.Out.find('\'', from) - from);
  };
  const std::string dir = value("KD_CUPS_DIR");
  const std::string socket = value("CUPS_SERVER");
  std::string message;
  std::thread([&] {
    cupsSetServer(socket.c_str());
    auto services = TryCreateCupsPrintingServices();
    if (!services) return;
    const auto previous = SetPrintingServices(services);
    {
      TKdPrinterDevice device;
      if (!device.InvalidPrinter()) {
        kdtest::RunCommand({"sh", "-c", "kill -9 $(cat '" + dir + "/cupsd.pid')"});
        TMemoryStream snapshot;
        TZvSNPWriter writer;
        writer.SetTitle(u"Vanished");
        writer.SetOnPrint(TNotifyEvent([&](TObject*) { writer.PrintXY(1.0, 1.0, u"Page 1"); }));
        writer.SetStreamMode(smUser);
        writer.SetStream(&snapshot);
        writer.Execute();
        snapshot.Seek(0, soBeginning);
        TZvRenderPrinter printer;
        printer.SetPrinter(&device);
        try {
          printer.PrintSnapshot(&snapshot);
        } catch (const EPrinter& e) {
          message = e.what();
        }
      }
    }
    SetPrintingServices(previous);
  }).join();
  std::size_t spooled = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/spool"))
    if (entry.is_regular_file()) ++spooled;
  kdtest::RunCommand({KD_CUPS_TEST_SERVER, "stop", dir});
  EXPECT_NE(message.find("The CUPS server at " + socket + " does not answer"), std::string::npos) << message;
  EXPECT_EQ(spooled, 0u);
}

// "No printer" says which server has none.
TEST(PrintWithoutScheduler, AServerWithoutPrintersIsNamed) {
  if (!kdtest::HaveCupsServer()) GTEST_SKIP() << "CUPS_SERVER is not set: no test scheduler";
  const auto started = kdtest::RunCommand({KD_CUPS_TEST_SERVER, "start"});
  ASSERT_EQ(started.ExitCode, 0) << started.Err;
  const auto value = [&](const std::string& name) {
    const std::size_t from = started.Out.find("export " + name + "='") + name.size() + 9;
    return started.Out.substr(from, started.Out.find('\'', from) - from);
  };
  const std::string socket = value("CUPS_SERVER");
  ::unsetenv("KD_PRINTING");  // the tool finds its server as a user's would
  kdtest::CommandResult result;
  {
    TEnvironment server("CUPS_SERVER", socket);
    for (const char* queue : {"KdA4", "KdLaser", "KdOffice", "KdPaused", "KdStopped"})
      kdtest::RunCommand({"lpadmin", "-x", queue});
    result = kdtest::RunCommand({KD_SNPPRINT, "report.snp"});
  }
  kdtest::RunCommand({KD_CUPS_TEST_SERVER, "stop", value("KD_CUPS_DIR")});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_NE(result.Err.find("no printer is available: the CUPS server at " + socket + " has no printers"),
            std::string::npos)
      << result.Err;
}

}  // namespace
