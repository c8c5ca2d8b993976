// Reports printed on the private CUPS scheduler that scripts/test starts
// (scripts/cups-test-server), with queues on one test PPD (Letter, A4, a
// custom range, two trays, duplex, 300 dpi): KdLaser, the server's default,
// KdOffice, KdPaused, which is stopped, and KdStopped, which also refuses
// jobs. What reached the scheduler is read back from it: the job's
// attributes, and its document from the spool folder.
//
// An executable of its own, because the process-wide printer device must be
// made on the CUPS backend: the environment below installs it before any
// test runs. Without CUPS_SERVER every test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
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
  ASSERT_TRUE(Device->SelectBin(u"Tray 2", true));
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

  // The document holds the selected pages alone.
  const std::string document = kdtest::CupsJobDocument(job);
  ASSERT_EQ(document.rfind("%PDF-", 0), 0u);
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

TEST_F(PrintReport, AFailureHalfWayCancelsTheJob) {
  Choose(u"KdLaser");
  TFailingPrinter failing;
  EXPECT_THROW(failing.PrintReport(Writer), EReadError);
  EXPECT_FALSE(Device->GetPrinting());
  const int job = kdtest::NewestCupsJob(Title);
  EXPECT_EQ(kdtest::CupsJobAttributes(job).at("job-state"), "canceled");
  EXPECT_EQ(kdtest::CupsJobDocument(job), "");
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
    // Nothing is left waiting on the server.
    const int after = kdtest::NewestCupsJob(Title);
    if (after != before) {
      EXPECT_EQ(kdtest::CupsJobAttributes(after).at("job-state"), "canceled");
    }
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
  const int job = kdtest::NewestCupsJob(Title);
  EXPECT_THROW(Printer.PrintReport(Writer), EKalendo);  // already printing
  EXPECT_TRUE(Device->GetPrinting());
  EXPECT_EQ(kdtest::NewestCupsJob(Title), job);
  EXPECT_NE(kdtest::CupsJobAttributes(job).at("job-state"), "canceled");
  Device->Abort();
}

TEST_F(PrintReport, AbortCancelsTheDevicesJob) {
  Choose(u"KdLaser");
  Device->SetTitle(Utf8ToString(Title));
  Device->BeginDoc();
  const int job = kdtest::NewestCupsJob(Title);
  ASSERT_GT(job, 0);
  Device->Abort();
  EXPECT_EQ(kdtest::CupsJobAttributes(job).at("job-state"), "canceled");

  // A job ended without its document did not print, and says so.
  Device->BeginDoc();
  const int empty = kdtest::NewestCupsJob(Title);
  ASSERT_GT(empty, job);
  try {
    Device->EndDoc();
    ADD_FAILURE() << "ended without a word";
  } catch (const EPrinter& e) {
    EXPECT_NE(std::string(e.what()).find("failed on the printer \"KdLaser\": The print job"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(Device->GetPrinting());
  EXPECT_EQ(kdtest::CupsJobAttributes(empty).at("job-state"), "canceled");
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

TEST_F(SnpPrintTool, PrintsWithTheChosenPrinterPagesCopiesAndDuplex) {
  const auto result =
      Run({"--printer", "KdOffice", "--pages", "2-3", "--copies", "3", "--duplex", (Dir / "report.snp").string()});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const int job = kdtest::NewestCupsJob(Title);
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

TEST_F(SnpPrintTool, ListsThePrintersWithPaperAndSources) {
  const auto result = Run({"--list"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out,
            "KdLaser (default)\n  paper: Letter\n  sources: Tray 1, Tray 2\n"
            "KdOffice\n  paper: Letter\n  sources: Tray 1, Tray 2\n"
            "KdPaused\n  paper: Letter\n  sources: Tray 1, Tray 2\n"
            "KdStopped\n  paper: Letter\n  sources: Tray 1, Tray 2\n");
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
      {{"--copies", "0", snp}, 2, "usage:"},
      {{"--bogus", snp}, 2, "usage:"},
      {{"--list", snp}, 2, "usage:"},
      {{"--printer", "NoSuchQueue", snp}, 3, "there is no printer \"NoSuchQueue\""},
      {{"--printer", "KdStopped", snp}, 1, "refused"},
      {{"--pages", "7", snp}, 1, "no page of the report is in the selection \"7\""},
      {{(Dir / "damaged.snp").string()}, 1, "snpprint: "},
      {{(Dir / "missing.snp").string()}, 1, "missing.snp"},
  };
  for (const auto& c : cases) {
    const auto result = Run(c.Args);
    const std::string& said = c.Exit == 0 ? result.Out : result.Err;
    EXPECT_EQ(result.ExitCode, c.Exit) << said;
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
  }

  // Without printers.
  ::setenv("KD_PRINTING", "none", 1);
  const auto none = Run({snp});
  ::unsetenv("KD_PRINTING");
  EXPECT_EQ(none.ExitCode, 3);
  EXPECT_NE(none.Err.find("no printer is available"), std::string::npos) << none.Err;
}

}  // namespace
