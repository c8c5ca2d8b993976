// The CUPS backend against the private scheduler that scripts/test starts
// (scripts/cups-test-server): five queues on one test PPD with Letter (its
// default), A4, Legal, A5, a custom range of 3 x 5 to 10 x 14 inches, two
// trays ("Main Drawer" and "Envelope Feeder"), duplex and 300 dpi; KdLaser is
// the server's default, KdA4's default paper is A4, KdPaused is stopped and
// KdStopped is stopped and refuses jobs. Without CUPS_SERVER every test here
// is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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
  EXPECT_EQ(names, (std::vector<String>{u"KdA4", u"KdLaser", u"KdOffice", u"KdPaused", u"KdStopped"}));
  EXPECT_EQ(Services->GetDefaultPrinterProfile(), u"KdLaser,CUPS,");
  EXPECT_EQ(Services->DefaultPrinterError(), u"");
}

// As lp: CUPS_PRINTER, LPDEST, then PRINTER (not "lp"), then the saved and the
// server's default; a variable that names no queue is an error naming it.
TEST_F(CupsPrintersTest, TheDefaultIsChosenAsLpChoosesIt) {
  const struct {
    std::vector<std::pair<const char*, const char*>> Variables;
    const char16_t* Profile;
    const char* Error;
  } cases[] = {
      {{{"CUPS_PRINTER", "KdOffice"}, {"LPDEST", "KdA4"}}, u"KdOffice,CUPS,", ""},
      {{{"LPDEST", "KdA4"}, {"PRINTER", "KdOffice"}}, u"KdA4,CUPS,", ""},
      {{{"PRINTER", "KdOffice"}}, u"KdOffice,CUPS,", ""},
      {{{"PRINTER", "lp"}}, u"KdLaser,CUPS,", ""},
      {{{"LPDEST", "Nope"}, {"PRINTER", "KdOffice"}}, u"", "LPDEST names the printer \"Nope\", which the CUPS server"},
      {{{"PRINTER", "Nope"}}, u"", "PRINTER names the printer \"Nope\""},
      {{{"CUPS_PRINTER", "Nope"}}, u"", "CUPS_PRINTER names the printer \"Nope\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    for (const auto& [name, value] : c.Variables) ::setenv(name, value, 1);
    EXPECT_EQ(Services->GetDefaultPrinterProfile(), c.Profile);
    const std::string error = StringToUtf8(Services->DefaultPrinterError());
    if (*c.Error == 0) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
    for (const auto& [name, value] : c.Variables) ::unsetenv(name);
  }
}

TEST_F(CupsPrintersTest, PapersBinsAndCapabilitiesAsThePpdDescribesThem) {
  std::vector<TPrinterPaper> papers;
  ASSERT_TRUE(Services->EnumPapers(u"KdLaser", String(), nullptr, papers));
  ASSERT_EQ(papers.size(), 4u);
  // CUPS lists them by name; sizes in tenths of a millimetre.
  EXPECT_EQ(papers[0].Number, 11);
  EXPECT_EQ(papers[0].Name, u"A5");
  EXPECT_EQ(papers[1].Number, DMPAPER_A4);
  EXPECT_EQ(papers[1].Name, u"A4");
  EXPECT_EQ(papers[1].Size, (TPoint{2099, 2970}));
  EXPECT_EQ(papers[2].Number, DMPAPER_LETTER);
  EXPECT_EQ(papers[2].Name, u"Letter");
  EXPECT_EQ(papers[2].Size, (TPoint{2159, 2794}));
  EXPECT_EQ(papers[3].Number, 5);
  EXPECT_EQ(papers[3].Name, u"Legal");

  std::vector<TPrinterBin> bins;
  ASSERT_TRUE(Services->EnumBins(u"KdLaser", String(), nullptr, bins));
  ASSERT_EQ(bins.size(), 2u);
  EXPECT_EQ(bins[0].Number, DMBIN_UPPER);
  // The queue's own names, from its PPD, not made from IPP keywords.
  EXPECT_EQ(bins[0].Name, u"Main Drawer");
  EXPECT_EQ(bins[1].Number, 2);
  EXPECT_EQ(bins[1].Name, u"Envelope Feeder");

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

// The settings record of `printer` as a new backend reads it in a thread of
// its own, whose libcups reads the lpoptions file under `home`.
TDevMode RecordWithOptions(const std::filesystem::path& home, const std::string& lpoptions, const String& printer) {
  std::filesystem::create_directories(home / ".cups");
  kdtest::WriteFileBytes(home / ".cups" / "lpoptions", lpoptions);
  const std::string saved = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  TDevMode dm{};
  std::thread([&] {
    cupsSetServer(std::getenv("CUPS_SERVER"));
    TCupsPrintingServices services;
    const HPRINTER handle = services.OpenPrinter(printer);
    TDevModeBlock block;
    if (services.GetDevMode(handle, printer, block)) dm = *block.Get();
    services.ClosePrinter(handle);
  }).join();
  ::setenv("HOME", saved.c_str(), 1);
  return dm;
}

// The default paper and tray as lp gives them to the scheduler: the queue's
// media-default, or what the user saved with lpoptions, named in any of the
// forms CUPS takes.
TEST_F(CupsPrintersTest, TheDefaultPaperIsTheQueuesOrTheUsersInAnyOfItsNames) {
  const struct {
    const char* Lpoptions;
    const char16_t* Printer;
    std::int16_t Paper, Bin;
  } cases[] = {
      {"", u"KdLaser", DMPAPER_LETTER, DMBIN_UPPER},
      {"", u"KdA4", DMPAPER_A4, DMBIN_UPPER},
      {"Dest KdA4 media=Letter\n", u"KdA4", DMPAPER_LETTER, DMBIN_UPPER},
      {"Dest KdOffice media=Legal\n", u"KdOffice", 5, DMBIN_UPPER},
      {"Dest KdOffice media=A5\n", u"KdOffice", 11, DMBIN_UPPER},
      {"Dest KdOffice media=a4\n", u"KdOffice", DMPAPER_A4, DMBIN_UPPER},
      {"Dest KdOffice media=iso_a5_148x210mm\n", u"KdOffice", 11, DMBIN_UPPER},
      {"Dest KdOffice media=na-legal\n", u"KdOffice", 5, DMBIN_UPPER},
      {"Dest KdOffice PageSize=A4\n", u"KdOffice", DMPAPER_A4, DMBIN_UPPER},
      {"Dest KdOffice media=A4,tray-2\n", u"KdOffice", DMPAPER_A4, 2},
      {"Dest KdOffice InputSlot=Tray2\n", u"KdOffice", DMPAPER_LETTER, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lpoptions);
    kdtest::TempDir home;
    const TDevMode dm = RecordWithOptions(home.Path(), c.Lpoptions, c.Printer);
    EXPECT_EQ(dm.dmPaperSize, c.Paper);
    EXPECT_EQ(dm.dmDefaultSource, c.Bin);
  }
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
  ASSERT_GT(Services->StartDoc(dc.get(), u"Quarterly figures", String()), 0) << StringToUtf8(Services->LastErrorText());
  EXPECT_TRUE(Services->StartPage(dc.get()));
  EXPECT_TRUE(Services->EndPage(dc.get()));
  EXPECT_EQ(Services->JobId(dc.get()), 0);  // no job on the server before its document
  ASSERT_TRUE(Services->SendDocument(dc.get(), "application/pdf", reinterpret_cast<const std::uint8_t*>(kPdf.data()),
                                     kPdf.size()))
      << StringToUtf8(Services->LastErrorText());
  EXPECT_TRUE(Services->EndDoc(dc.get()));
  const int job = Services->JobId(dc.get());
  ASSERT_GT(job, 0);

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

// The job asks for the paper and orientation of the document's pages, not
// the record's; options the application adds go last and win.
TEST_F(CupsPrintersTest, JobDescribesItsDocumentAndTakesTheApplicationsOptions) {
  const struct {
    const char* Name;
    TDocumentLayout Layout;
    std::vector<TJobOption> Options;
    std::map<std::string, std::string> Expected;  // "" for an attribute the job must not have
  } cases[] = {
      {"a4 pages", {{2100, 2970}, true}, {}, {{"media", "iso_a4_210x297mm"}, {"orientation-requested", ""}}},
      {"letter landscape pages",
       {{2794, 2159}, true},
       {},
       {{"media", "na_letter_8.5x11in"}, {"orientation-requested", "landscape"}}},
      {"a custom size", {{1270, 1778}, true}, {}, {{"media", "custom_5x7in_5x7in"}}},
      {"pages of two sizes", {{2100, 2970}, false}, {}, {{"media", ""}}},
      {"too large for any paper", {{4200, 5940}, true}, {}, {{"media", ""}}},
      {"the user's paper, tray and more",
       {{2100, 2970}, true},
       {{u"media", u"Legal"},
        {u"media-source", u"Envelope Feeder"},
        {u"sides", u"two-sided-short-edge"},
        {u"number-up", u"2"},
        {u"job-hold-until", u"indefinite"}},
       {{"media", "na_legal_8.5x14in"},
        {"media-source", "tray-2"},
        {"sides", "two-sided-short-edge"},
        {"number-up", "2"},
        {"job-hold-until", "indefinite"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dc = Context(u"KdLaser", [](TDevMode&) {});
    ASSERT_GT(Services->StartDoc(dc.get(), Utf8ToString(kdtest::TestJobName()), String()), 0);
    EXPECT_TRUE(Services->SetJobOptions(dc.get(), c.Options));
    EXPECT_TRUE(Services->DescribeDocument(dc.get(), c.Layout));
    ASSERT_TRUE(Services->SendDocument(dc.get(), "application/pdf", reinterpret_cast<const std::uint8_t*>(kPdf.data()),
                                       kPdf.size()))
        << StringToUtf8(Services->LastErrorText());
    EXPECT_TRUE(Services->EndDoc(dc.get()));
    const auto attributes = kdtest::CupsJobAttributes(Services->JobId(dc.get()));
    for (const auto& [name, value] : c.Expected) {
      const auto found = attributes.find(name);
      EXPECT_EQ(found == attributes.end() ? std::string() : found->second, value) << name;
    }
    if (c.Options.size() > 2) {
      // Held: the test's queue must not go on to print it.
      EXPECT_EQ(attributes.at("job-state"), "pending-held");
      Services->AbortDoc(dc.get());
    }
  }
}

// Options are checked against what the queue supports, with its own names.
TEST_F(CupsPrintersTest, JobOptionsTheQueueDoesNotSupportAreRefusedWithWhatItHas) {
  const struct {
    TJobOption Option;
    const char* Error;  // empty: taken
  } cases[] = {
      {{u"copies", u"9999"}, ""},
      {{u"copies", u"10000"}, "does not support copies=10000 (it supports 1-9999)"},
      {{u"sides", u"two-sided-short-edge"}, ""},
      {{u"print-color-mode", u"color"}, "does not support print-color-mode=color (it supports monochrome)"},
      {{u"number-up", u"3"}, "does not support number-up=3"},
      {{u"media", u"A5"}, ""},
      {{u"media", u"custom_5x7in_5x7in"}, ""},
      {{u"media", u"Tabloid"}, "has no paper \"Tabloid\" (it has A5, A4, Letter, Legal)"},
      {{u"media-source", u"tray-2"}, ""},
      {{u"media-source", u"Tray2"}, ""},
      {{u"media-source", u"Drawer 9"}, "has no paper source \"Drawer 9\" (it has Main Drawer, Envelope Feeder)"},
      {{u"Resolution", u"600dpi"}, ""},  // a PPD's own option goes as lp sends it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Option.Name + u"=" + c.Option.Value));
    const bool taken = Services->CheckJobOption(u"KdLaser", c.Option);
    EXPECT_EQ(taken, *c.Error == 0);
    if (!taken) {
      EXPECT_NE(StringToUtf8(Services->LastErrorText()).find(c.Error), std::string::npos)
          << StringToUtf8(Services->LastErrorText());
    }
  }
}

TEST_F(CupsPrintersTest, NoJobWithoutItsDocument) {
  auto dc = Context(u"KdLaser", [](TDevMode&) {});
  const std::string name = kdtest::TestJobName();
  const int before = kdtest::NewestCupsJob(name);
  ASSERT_GT(Services->StartDoc(dc.get(), Utf8ToString(name), String()), 0);
  EXPECT_TRUE(Services->AbortDoc(dc.get()));

  ASSERT_GT(Services->StartDoc(dc.get(), Utf8ToString(name), String()), 0);
  EXPECT_FALSE(Services->EndDoc(dc.get()));
  EXPECT_NE(Services->LastErrorText().find(u"received no document"), String::npos);
  EXPECT_EQ(kdtest::NewestCupsJob(name), before);

  // Aborted after its document: the scheduler's job is cancelled.
  ASSERT_GT(Services->StartDoc(dc.get(), Utf8ToString(name), String()), 0);
  ASSERT_TRUE(Services->SendDocument(dc.get(), "application/pdf", reinterpret_cast<const std::uint8_t*>(kPdf.data()),
                                     kPdf.size()));
  const int sent = Services->JobId(dc.get());
  EXPECT_TRUE(Services->AbortDoc(dc.get()));
  const std::string state = kdtest::CupsJobAttributes(sent).at("job-state");
  EXPECT_TRUE(state == "canceled" || state == "completed") << state;  // the queue may have printed it already
}

TEST_F(CupsPrintersTest, StateSaysStoppedAndRejecting) {
  EXPECT_EQ(Services->PrinterState(u"KdLaser"), u"idle");
  EXPECT_EQ(Services->PrinterState(u"KdPaused"), u"stopped");
  EXPECT_EQ(Services->PrinterState(u"KdStopped"), u"stopped, rejecting jobs");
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
