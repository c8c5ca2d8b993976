// Reports printed on the private CUPS scheduler that scripts/test starts
// (scripts/cups-test-server): KdLaser, the server's default, and KdOffice on
// one test PPD (Letter, A4, a custom range, two trays, duplex, 300 dpi), and
// KdStopped, which refuses jobs. What reached the scheduler is read back from
// it: the job's attributes, and its document from the spool folder.
//
// An executable of its own, because the process-wide printer device must be
// made on the CUPS backend: the environment below installs it before any
// test runs. Without CUPS_SERVER every test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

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
    Writer.SetTitle(u"Three pages");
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

  const int job = kdtest::NewestCupsJob();
  const auto attributes = kdtest::CupsJobAttributes(job);
  EXPECT_EQ(attributes.at("job-printer-uri"), "ipp://localhost/printers/KdOffice");
  EXPECT_EQ(attributes.at("job-name"), "Three pages");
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
  const int before = kdtest::NewestCupsJob();
  Printer.SetOutputFile(Utf8ToString((dir / "report.pdf").string()));
  Printer.PrintReport(Writer);
  EXPECT_EQ(kdtest::NewestCupsJob(), before);
  EXPECT_EQ(kdtest::RunCommand({"qpdf", "--check", (dir / "report.pdf").string()}).ExitCode, 0);
  const std::string text = PdfText(kdtest::ReadFileBytes(dir / "report.pdf"));
  EXPECT_NE(text.find("Page 2"), std::string::npos);
  EXPECT_EQ(Device->GetOutputFile(), u"");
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
  const int job = kdtest::NewestCupsJob();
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
      {u"KdLaser", u"7-9", "No page of the report is in the selection \"7-9\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    Choose(c.Printer);
    const int before = kdtest::NewestCupsJob();
    Printer.SetSelection(c.Selection);
    try {
      Printer.PrintReport(Writer);
      ADD_FAILURE() << "printed";
    } catch (const EPrinter& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Device->GetPrinting());
    // Nothing is left waiting on the server.
    const int after = kdtest::NewestCupsJob();
    if (after != before) {
      EXPECT_EQ(kdtest::CupsJobAttributes(after).at("job-state"), "canceled");
    }
  }
}

TEST_F(PrintReport, AbortCancelsTheDevicesJob) {
  Choose(u"KdLaser");
  Device->SetTitle(u"Aborted by hand");
  Device->BeginDoc();
  const int job = kdtest::NewestCupsJob();
  EXPECT_EQ(kdtest::CupsJobAttributes(job).at("job-name"), "Aborted by hand");
  Device->Abort();
  EXPECT_EQ(kdtest::CupsJobAttributes(job).at("job-state"), "canceled");
}

}  // namespace
