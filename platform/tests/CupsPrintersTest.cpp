// The CUPS backend against the private scheduler that scripts/test starts
// (scripts/cups-test-server): three queues on one test PPD with Letter, A4, a
// custom range of 3 x 5 to 10 x 14 inches, two trays, duplex and 300 dpi;
// KdLaser is the server's default, KdPaused is stopped and KdStopped is
// stopped and refuses jobs. Without
// CUPS_SERVER every test here is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "CupsJobs.h"
#include "CupsPrinters.h"
#include "TestSupport.h"
#include "detail/CupsLibrary.h"

namespace {

const std::string kPdf = "%PDF-1.3\n% a document as the spooler keeps it\n%%EOF\n";

class CupsPrintersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kdtest::HaveCupsServer()) GTEST_SKIP() << "CUPS_SERVER is not set: no test scheduler";
    Services = TryCreateCupsPrintingServices();
    ASSERT_NE(Services, nullptr);
  }

  // A context on `printer` with its default settings changed by `change`.
  template <typename F>
  std::unique_ptr<TDeviceContext> Context(const String& printer, F change) {
    const HPRINTER handle = Services->OpenPrinter(printer);
    TDevModeBlock block(static_cast<std::size_t>(Services->GetDevModeSize(handle, printer)));
    EXPECT_TRUE(Services->GetDevMode(handle, printer, block));
    Services->ClosePrinter(handle);
    change(*block.Get());
    return Services->CreateDC(String(), printer, String(), block.Get());
  }

  std::shared_ptr<TPrintingServices> Services;
};

TEST_F(CupsPrintersTest, ListsTheQueuesAndChoosesTheDefault) {
  std::vector<TPrinterInfo> printers;
  ASSERT_TRUE(Services->EnumPrinters(true, 4, printers));
  std::vector<String> names;
  names.reserve(printers.size());
  for (const auto& p : printers) names.push_back(p.PrinterName);
  EXPECT_EQ(names, (std::vector<String>{u"KdLaser", u"KdOffice", u"KdPaused", u"KdStopped"}));
  EXPECT_EQ(Services->GetDefaultPrinterProfile(), u"KdLaser,CUPS,");

  // CUPS_PRINTER names the default when it names a queue at all.
  ::setenv("CUPS_PRINTER", "KdOffice", 1);
  EXPECT_EQ(Services->GetDefaultPrinterProfile(), u"KdOffice,CUPS,");
  ::setenv("CUPS_PRINTER", "NoSuchQueue", 1);
  EXPECT_EQ(Services->GetDefaultPrinterProfile(), u"KdLaser,CUPS,");
  ::unsetenv("CUPS_PRINTER");
}

TEST_F(CupsPrintersTest, PapersBinsAndCapabilitiesAsThePpdDescribesThem) {
  std::vector<TPrinterPaper> papers;
  ASSERT_TRUE(Services->EnumPapers(u"KdLaser", String(), nullptr, papers));
  ASSERT_EQ(papers.size(), 2u);
  // CUPS lists them by name; sizes in tenths of a millimetre.
  EXPECT_EQ(papers[0].Number, DMPAPER_A4);
  EXPECT_EQ(papers[0].Name, u"A4");
  EXPECT_EQ(papers[0].Size, (TPoint{2099, 2970}));
  EXPECT_EQ(papers[1].Number, DMPAPER_LETTER);
  EXPECT_EQ(papers[1].Name, u"Letter");
  EXPECT_EQ(papers[1].Size, (TPoint{2159, 2794}));

  std::vector<TPrinterBin> bins;
  ASSERT_TRUE(Services->EnumBins(u"KdLaser", String(), nullptr, bins));
  ASSERT_EQ(bins.size(), 2u);
  EXPECT_EQ(bins[0].Number, DMBIN_UPPER);
  EXPECT_EQ(bins[0].Name, u"Tray 1");
  EXPECT_EQ(bins[1].Number, 2);
  EXPECT_EQ(bins[1].Name, u"Tray 2");

  const struct {
    TDeviceCapability Capability;
    int Expected;
  } cases[] = {
      {dcCopies, 9999},
      {dcDuplex, 1},
      {dcCollate, 1},
      {dcOrientation, 90},
      {dcMinExtent, 762 | (1270 << 16)},   // 3 x 5 in
      {dcMaxExtent, 2540 | (3556 << 16)},  // 10 x 14 in
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Services->DeviceCapability(u"KdLaser", String(), c.Capability, nullptr), c.Expected) << c.Capability;
  }
  EXPECT_EQ(Services->DeviceCapability(u"NoSuchQueue", String(), dcCopies, nullptr), -1);
}

TEST_F(CupsPrintersTest, SettingsRecordHoldsTheDestinationDefaults) {
  const HPRINTER handle = Services->OpenPrinter(u"KdLaser");
  ASSERT_NE(handle, HPRINTER::hpNone);
  const int size = Services->GetDevModeSize(handle, u"KdLaser");
  ASSERT_GE(size, static_cast<int>(sizeof(TDevMode)));
  TDevModeBlock block(static_cast<std::size_t>(size));
  ASSERT_TRUE(Services->GetDevMode(handle, u"KdLaser", block));
  Services->ClosePrinter(handle);
  const TDevMode& dm = *block.Get();
  EXPECT_EQ(String(dm.dmDeviceName), u"KdLaser");
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm.dmCopies, 1);
  EXPECT_EQ(dm.dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(dm.dmCollate, DMCOLLATE_FALSE);
  EXPECT_EQ(dm.dmDefaultSource, DMBIN_UPPER);
  EXPECT_EQ(dm.dmPrintQuality, 300);
  const std::uint32_t fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX | DM_COLLATE | DM_DEFAULTSOURCE;
  EXPECT_EQ(dm.dmFields & fields, fields);

  EXPECT_EQ(Services->OpenPrinter(u"NoSuchQueue"), HPRINTER::hpNone);
  EXPECT_NE(Services->LastErrorText().find(u"NoSuchQueue"), String::npos);
}

// The PPD's imageable areas: a quarter inch left and right, half an inch top
// and bottom; at 300 dpi 75 and 150 pixels.
TEST_F(CupsPrintersTest, ContextMetricsFollowPaperAndOrientation) {
  struct TCase {
    const char* Name;
    std::int16_t Paper, Width, Length, Orientation;
    int PhysicalWidth, PhysicalHeight, OffsetX, OffsetY, HorzRes, VertRes;
  };
  const TCase cases[] = {
      {"letter", DMPAPER_LETTER, 0, 0, DMORIENT_PORTRAIT, 2550, 3300, 75, 150, 2400, 3000},
      {"a4", DMPAPER_A4, 0, 0, DMORIENT_PORTRAIT, 2479, 3508, 75, 150, 2329, 3208},
      {"letter landscape", DMPAPER_LETTER, 0, 0, DMORIENT_LANDSCAPE, 3300, 2550, 150, 75, 3000, 2400},
      // 5 x 7 inches inside the custom range, with the printer's margins.
      {"custom", DMPAPER_USER, 1270, 1778, DMORIENT_PORTRAIT, 1500, 2100, 75, 150, 1350, 1800},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dc = Context(u"KdLaser", [&](TDevMode& dm) {
      dm.dmPaperSize = c.Paper;
      dm.dmPaperWidth = c.Width;
      dm.dmPaperLength = c.Length;
      dm.dmOrientation = c.Orientation;
    });
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciLogPixelsX), 300);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciLogPixelsY), 300);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciPhysicalWidth), c.PhysicalWidth);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciPhysicalHeight), c.PhysicalHeight);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciPhysicalOffsetX), c.OffsetX);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciPhysicalOffsetY), c.OffsetY);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciHorzRes), c.HorzRes);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciVertRes), c.VertRes);
    EXPECT_EQ(Services->GetDeviceCaps(dc.get(), dciNumColors), 2);  // a grey-only PPD
  }
}

TEST_F(CupsPrintersTest, JobCarriesTheRecordsOptionsAndItsDocument) {
  auto dc = Context(u"KdOffice", [](TDevMode& dm) {
    dm.dmCopies = 2;
    dm.dmCollate = DMCOLLATE_TRUE;
    dm.dmDuplex = DMDUP_VERTICAL;
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmDefaultSource = 2;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
  });
  ASSERT_NE(dc, nullptr);
  const int job = Services->StartDoc(dc.get(), u"Quarterly figures", String());
  ASSERT_GT(job, 0) << StringToUtf8(Services->LastErrorText());
  EXPECT_TRUE(Services->StartPage(dc.get()));
  EXPECT_TRUE(Services->EndPage(dc.get()));
  ASSERT_TRUE(Services->SendDocument(dc.get(), "application/pdf", reinterpret_cast<const std::uint8_t*>(kPdf.data()),
                                     kPdf.size()))
      << StringToUtf8(Services->LastErrorText());
  EXPECT_TRUE(Services->EndDoc(dc.get()));

  const auto attributes = kdtest::CupsJobAttributes(job);
  EXPECT_EQ(attributes.at("job-name"), "Quarterly figures");
  EXPECT_EQ(attributes.at("copies"), "2");
  EXPECT_EQ(attributes.at("multiple-document-handling"), "separate-documents-collated-copies");
  EXPECT_EQ(attributes.at("sides"), "two-sided-long-edge");
  EXPECT_EQ(attributes.at("orientation-requested"), "landscape");
  EXPECT_EQ(attributes.at("document-format-supplied"), "application/pdf");
  EXPECT_EQ(attributes.at("media"), "iso_a4_210x297mm");
  EXPECT_EQ(attributes.at("media-source"), "tray-2");
  EXPECT_EQ(kdtest::CupsJobDocument(job), kPdf);
}

TEST_F(CupsPrintersTest, AbortCancelsAndAJobWithoutDocumentIsCancelledWithAnError) {
  auto dc = Context(u"KdLaser", [](TDevMode&) {});
  const int aborted = Services->StartDoc(dc.get(), u"Aborted", String());
  ASSERT_GT(aborted, 0);
  EXPECT_TRUE(Services->AbortDoc(dc.get()));
  EXPECT_EQ(kdtest::CupsJobAttributes(aborted).at("job-state"), "canceled");

  const int empty = Services->StartDoc(dc.get(), u"Nothing sent", String());
  ASSERT_GT(empty, 0);
  EXPECT_FALSE(Services->EndDoc(dc.get()));
  EXPECT_NE(Services->LastErrorText().find(u"received no document"), String::npos);
  EXPECT_EQ(kdtest::CupsJobAttributes(empty).at("job-state"), "canceled");
}

TEST_F(CupsPrintersTest, PrintToFileWritesTheDocumentAndSendsNoJob) {
  kdtest::TempDir dir;
  const String file = Utf8ToString((dir / "out.pdf").string());
  auto dc = Context(u"KdLaser", [](TDevMode&) {});
  const std::string name = kdtest::TestJobName();
  ASSERT_GT(Services->StartDoc(dc.get(), Utf8ToString(name), file), 0);
  ASSERT_TRUE(Services->SendDocument(dc.get(), "application/pdf", reinterpret_cast<const std::uint8_t*>(kPdf.data()),
                                     kPdf.size()));
  EXPECT_TRUE(Services->EndDoc(dc.get()));
  EXPECT_EQ(kdtest::ReadFileBytes(dir / "out.pdf"), kPdf);
  EXPECT_EQ(kdtest::NewestCupsJob(name), 0);

  // A folder that cannot take the file: an error, no job, nothing left.
  const String bad = Utf8ToString((dir / "missing" / "out.pdf").string());
  ASSERT_GT(Services->StartDoc(dc.get(), u"To nowhere", bad), 0);
  EXPECT_FALSE(Services->SendDocument(dc.get(), "application/pdf", reinterpret_cast<const std::uint8_t*>(kPdf.data()),
                                      kPdf.size()));
  EXPECT_NE(Services->LastErrorText().find(u"out.pdf"), String::npos);
  EXPECT_FALSE(Services->EndDoc(dc.get()));
}

TEST_F(CupsPrintersTest, AQueueThatRefusesJobsSaysWhy) {
  auto dc = Context(u"KdStopped", [](TDevMode&) {});
  ASSERT_NE(dc, nullptr);
  EXPECT_LE(Services->StartDoc(dc.get(), u"Refused", String()), 0);
  const std::string why = StringToUtf8(Services->LastErrorText());
  EXPECT_NE(why.find("KdStopped"), std::string::npos) << why;
  EXPECT_NE(why.find("refused"), std::string::npos) << why;
}

// CUPS keeps its server per thread: a thread of its own talks to a socket
// where no scheduler listens.
TEST_F(CupsPrintersTest, AServerThatIsNotThereGivesNoBackendAndClearErrors) {
  kdtest::TempDir dir;
  const std::string socket = (dir / "none.sock").string();
  std::shared_ptr<TPrintingServices> probed;
  bool listed = true;
  String listError;
  HPRINTER opened = HPRINTER::hpNone;
  String openError;
  std::thread([&] {
    cupsSetServer(socket.c_str());
    probed = TryCreateCupsPrintingServices();
    TCupsPrintingServices services;
    std::vector<TPrinterInfo> printers;
    listed = services.EnumPrinters(true, 4, printers);
    listError = services.LastErrorText();
    opened = services.OpenPrinter(u"KdLaser");
    openError = services.LastErrorText();
  }).join();
  EXPECT_EQ(probed, nullptr);
  EXPECT_FALSE(listed);
  EXPECT_NE(listError.find(u"No CUPS server"), String::npos);
  EXPECT_EQ(opened, HPRINTER::hpNone);
  EXPECT_NE(openError.find(u"\"KdLaser\" is not available"), String::npos);
}

// No dialog in the engine: cancelled, unless the application answers.
TEST(CupsPrintersDialogs, AnswerThroughTheApplicationsHandler) {
  TCupsPrintingServices services;
  TPrintDlg dialog;
  EXPECT_FALSE(services.PrintDlg(dialog));
  services.SetDialogHandler([](TPrintDlg& d) {
    d.Copies = 3;
    return true;
  });
  EXPECT_TRUE(services.PrintDlg(dialog));
  EXPECT_EQ(dialog.Copies, 3);
}

// libcups is loaded by name when printing is asked for: a missing or foreign
// library is an error that says which and why, never a crash.
TEST(CupsLibrary, AMissingOrForeignLibraryIsANamedError) {
  std::string error;
  EXPECT_EQ(kdcups::LoadCupsLibrary("libkd-no-such-cups.so.2", error), nullptr);
  EXPECT_EQ(error.rfind("CUPS library libkd-no-such-cups.so.2 not found: ", 0), 0u) << error;
  EXPECT_NE(error.find("cannot open shared object file"), std::string::npos) << error;
  EXPECT_EQ(kdcups::LoadCupsLibrary("libz.so.1", error), nullptr);
  EXPECT_EQ(error, "CUPS library libz.so.1 lacks cupsAddOption");
  ASSERT_NE(kdcups::LoadCupsLibrary(kdcups::CupsSoName, error), nullptr) << error;
}

}  // namespace
