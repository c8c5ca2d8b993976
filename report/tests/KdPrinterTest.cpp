/*
 * Tests TKdPrinterDevice against TFakeSpooler, a fake printing back end that records each spooler
 * call as text and can be told to fail or report odd values. The fixture saves the process's
 * printing services in SetUp, installs a fake with three printers, and restores the saved services
 * in TearDown. Each device is built after its Install, and most checks compare the device's
 * answers, its settings record and the recorded call list. Tests that set no default profile get
 * "PDF Writer", the last of the three.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "FakeSpooler.h"
#include "KdPrinter.h"

namespace {

// Builds a fake printer with only its name and port list set; every other field keeps
// TFakePrinter's defaults, which the metric tests depend on.
TFakePrinter Printer(const String& name, const String& ports = u"LPT1:") {
  TFakePrinter p;
  p.Name = name;
  p.Ports = ports;
  return p;
}

// Copies the list's strings in order, so a whole list can be compared with one EXPECT_EQ and a
// failure prints every entry.
std::vector<String> Strings(TStringList* list) {
  std::vector<String> out;
  for (int i = 0; i < list->Count(); ++i) out.push_back(list->GetString(i));
  return out;
}

// Installs a fake spooler for one test; devices made in the test use it.
class KdPrinterTest : public ::testing::Test {
 protected:
  // Replaces the fake for the rest of the test. Spooler() then refers to the new one, so a test
  // can Install and then tune printers before building a device.
  void Install(std::vector<TFakePrinter> printers) {
    FSpooler = std::make_shared<TFakeSpooler>(std::move(printers));
    SetPrintingServices(FSpooler);
  }
  void SetUp() override {
    // Saved before the first Install, so TearDown can put back whatever services the process had.
    // The process-wide test needs those to be the system defaults with no printers.
    FPrevious = PrintingServices();
    // Three printers with default ports. Tests that set no default profile get index 2, "PDF
    // Writer", as in the empty-profile case below.
    Install({Printer(u"Laser"), Printer(u"Inkjet"), Printer(u"PDF Writer")});
  }
  void TearDown() override { SetPrintingServices(FPrevious); }

  // Valid only after Install. It dereferences the shared fake that the printing services also
  // hold.
  TFakeSpooler& Spooler() { return *FSpooler; }

  // Shared with the printing services so that the test can inspect and tune the fake that the
  // device is actually using.
  std::shared_ptr<TFakeSpooler> FSpooler;
  // The services that were in place before SetUp, restored in TearDown.
  std::shared_ptr<TPrintingServices> FPrevious;
};

// --- Without printers ---------------------------------------------------------------

TEST_F(KdPrinterTest, WithoutPrintersTheDeviceIsInvalidAndGivesDefaults) {
  // Both an empty printer list and a failing enumeration must leave the device in the same invalid
  // state with the same defaults.
  for (const bool enumFails : {false, true}) {
    SCOPED_TRACE(enumFails ? "enumeration fails" : "no printers");
    // A fresh fake on each pass, so the EnumPrinters count at the end covers this pass only.
    Install({});
    Spooler().SetEnumFails(enumFails);
    TKdPrinterDevice device;
    EXPECT_TRUE(device.InvalidPrinter());
    EXPECT_EQ(device.GetXDPI(), 100);
    EXPECT_EQ(device.GetYDPI(), 100);
    EXPECT_EQ(device.GetCopies(), 1);
    EXPECT_EQ(device.GetMaxCopies(), 1);
    EXPECT_EQ(device.GetOrientation(), poPortrait);
    EXPECT_FALSE(device.GetCollate());
    EXPECT_EQ(device.GetDuplex(), dupSimplex);
    EXPECT_EQ(device.GetBin(), 0);
    EXPECT_FALSE(device.SelectPaper(u"A4", false));
    EXPECT_FALSE(device.SelectBin(u"Upper", false));
    EXPECT_FALSE(device.SetPaperSize(DMPAPER_A4, 0, 0));
    EXPECT_FALSE(device.SelectPrinter(u"Laser", false));
    EXPECT_EQ(device.GetDevMode(), nullptr);
    EXPECT_EQ(device.GetHandle(), nullptr);
    // With no printers the expected index is -2, not the -1 used elsewhere for no match.
    EXPECT_EQ(device.GetDeviceIndex(), -2);
    EXPECT_EQ(device.GetPrinters()->Count(), 0);
    EXPECT_EQ(device.GetBins()->Count(), 0);
    EXPECT_EQ(device.GetWaste(), TRect{});
    EXPECT_EQ(device.GetPageWidth(), 850);  // Letter at the default 100 pixels per inch
    EXPECT_EQ(device.GetPageHeight(), 1100);
    // Without a context, text width is reported as 1 rather than 0.
    EXPECT_EQ(device.TextWidth(u"text"), 1);
    EXPECT_EQ(device.GetDevice(), u"");
    // Setters are ignored on an invalid device: the getters below still return the defaults.
    device.SetCopies(3);
    device.SetOrientation(poLandScape);
    EXPECT_EQ(device.GetCopies(), 1);
    EXPECT_EQ(device.GetOrientation(), poPortrait);
    EXPECT_EQ(Spooler().CountCalls(u"EnumPrinters"), 1);  // tried once, not on every question
  }
}

// Uses no fixture, so the device sees the process's own printing services. Repeated calls must
// return the same object, and the printer device must be that same object.
TEST(KdPrinterGlobal, ProcessWideDeviceWithoutPrintersIsAnInvalidPrinterDevice) {
  // The default printing services of this system have no printers.
  TKDBaseDevice* device = GlobalDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(GlobalDevice(), device);
  TKdPrinterDevice* printer = GlobalPrinterDevice();
  EXPECT_EQ(printer, device);
  ASSERT_NE(printer, nullptr);
  EXPECT_TRUE(printer->InvalidPrinter());
  EXPECT_EQ(device->GetXDPI(), 100);
}

// --- Choosing a printer ----------------------------------------------------------------

TEST_F(KdPrinterTest, DefaultPrinterComesFromTheProfileElseTheLastOne) {
  // Profile is the default-printer string in "name,driver,port" form; Index is the entry that the
  // constructor should choose.
  struct TCase {
    const char16_t* Profile;
    int Index;
  };
  // Only the first field is matched, case-insensitively and after leading blanks. An empty,
  // unknown or blank name falls back to the last printer, index 2.
  const TCase cases[] = {
      {u"inkjet,winspool,Ne01:", 1},   // letter case ignored
      {u"  Laser,winspool,LPT1:", 0},  // leading blanks skipped
      {u"Laser", 0},
      {u"", 2},
      {u"Plotter,winspool,Ne02:", 2},
      {u",winspool,LPT1:", 2},
  };
  // Calls are cleared after the profile is set, so the recorded list holds only what the
  // constructor does: enumerate, open the chosen printer, and create an information context.
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Profile));
    Spooler().SetDefaultPrinterProfile(c.Profile);
    Spooler().ClearCalls();
    TKdPrinterDevice device;
    EXPECT_FALSE(device.InvalidPrinter());
    EXPECT_EQ(device.GetDeviceIndex(), c.Index);
    const String name = Spooler().Printers()[static_cast<std::size_t>(c.Index)].Name;
    EXPECT_EQ(device.GetDevice(), name);
    EXPECT_EQ(device.GetState(), dsIC);  // opened by the constructor to read the resolution
    ASSERT_NE(device.GetDevMode(), nullptr);
    EXPECT_EQ(std::u16string(device.GetDevMode()->dmDeviceName), name);
    const std::vector<String> opened = {u"EnumPrinters(4,connections)", u"OpenPrinter(" + name + u")",
                                        u"CreateIC(" + name + u")"};
    EXPECT_EQ(Spooler().Calls(), opened);
  }
}

// Outside the NT family each comma-separated port becomes its own "Name on Port" entry. Laser
// gives entries 0 and 1, Inkjet gives 2. The profile's port " lpt2:" matches entry 1 despite case
// and the leading blank.
TEST_F(KdPrinterTest, OutsideTheNTFamilyEachPortIsAnEntryAndTheProfilePortCounts) {
  Install({Printer(u"Laser", u"LPT1:, LPT2:"), Printer(u"Inkjet", u"USB001")});
  Spooler().SetNTFamily(false);
  Spooler().SetDefaultPrinterProfile(u"laser,winspool, lpt2:");
  TKdPrinterDevice device;
  const std::vector<String> texts = {u"Laser on LPT1:", u"Laser on LPT2:", u"Inkjet on USB001"};
  EXPECT_EQ(Strings(device.GetPrinters()), texts);
  EXPECT_EQ(device.GetDeviceIndex(), 1);
  EXPECT_EQ(device.GetOutput(), u"LPT2:");
  EXPECT_EQ(Spooler().Calls().front(), u"EnumPrinters(5)");
}

// Partial matching is case-insensitive and takes the first hit, so "HP" finds 0 though 2 also
// contains it. It also folds non-ASCII case ("BÜRO" finds "Drucker Büro"). Exact matching is
// case-sensitive on the whole name, yet both " on " forms find Inkjet at 1. An empty name never
// matches.
TEST_F(KdPrinterTest, SelectPrinterMatchesWholeNamesOrFragments) {
  Install({Printer(u"HP LaserJet 4", u"LPT1:"), Printer(u"Canon Inkjet", u"USB001"), Printer(u"HP DeskJet"),
           Printer(u"Drucker Büro")});
  struct TCase {
    const char16_t* Name;
    bool Exact;
    int Index;  // -1: no match
  };
  const TCase cases[] = {
      {u"laserjet", false, 0},
      {u"DESKJET", false, 2},
      {u"HP", false, 0},
      {u"Canon Inkjet", true, 1},
      {u"canon inkjet", true, -1},
      {u"Canon", true, -1},
      {u"Canon Inkjet on ", true, 1},
      {u"inkjet on ", true, 1},
      {u"BÜRO", false, 3},
      {u"Plotter", false, -1},
      {u"", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Name) + (c.Exact ? " exact" : " partial"));
    // The profile makes index 2 the fallback, so a failed selection must leave the index at 2.
    Spooler().SetDefaultPrinterProfile(u"HP DeskJet");
    TKdPrinterDevice device;
    EXPECT_EQ(device.SelectPrinter(c.Name, c.Exact), c.Index >= 0);
    EXPECT_EQ(device.GetDeviceIndex(), c.Index >= 0 ? c.Index : 2);
  }
}

// Laser, the default, opens but cannot make a context; Inkjet cannot be opened at all. Only PDF
// Writer works, so the device must stay invalid until index 2 is chosen.
TEST_F(KdPrinterTest, UnusablePrintersMakeTheDeviceInvalidUntilAnotherIsChosen) {
  Spooler().SetDefaultPrinterProfile(u"Laser");
  Spooler().FindPrinter(u"Laser")->CanCreateContext = false;
  Spooler().FindPrinter(u"Inkjet")->CanOpen = false;
  TKdPrinterDevice device;
  EXPECT_TRUE(device.InvalidPrinter());
  EXPECT_EQ(device.GetXDPI(), 100);
  EXPECT_EQ(device.GetHandle(), nullptr);
  EXPECT_TRUE(device.InvalidPrinter());  // sticky while nothing else is chosen

  device.SetDeviceIndex(1);  // cannot be opened: nothing is chosen ...
  EXPECT_EQ(device.GetDevMode(), nullptr);
  EXPECT_EQ(device.GetDevice(), u"");
  EXPECT_EQ(device.GetDeviceIndex(), 0);   // ... so asking falls back to the default printer,
  EXPECT_EQ(device.GetHandle(), nullptr);  // whose context still cannot be made
  EXPECT_TRUE(device.InvalidPrinter());

  // The only usable printer: choosing it clears the invalid flag and brings the fake's 600 dpi.
  device.SetDeviceIndex(2);
  EXPECT_FALSE(device.InvalidPrinter());
  EXPECT_EQ(device.GetDevice(), u"PDF Writer");
  EXPECT_NE(device.GetHandle(), nullptr);
  EXPECT_EQ(device.GetXDPI(), 600);
}

// --- Metrics ---------------------------------------------------------------------------

TEST_F(KdPrinterTest, MetricsComeFromTheContext) {
  // The fake's defaults: 600 dpi, printable area 4880 x 6300 pixels on a 5100 x 6600 sheet, offset
  // by 100 and 120. The waste is therefore 120 on the right and 180 at the bottom.
  TKdPrinterDevice device;
  EXPECT_EQ(device.GetXDPI(), 600);
  EXPECT_EQ(device.GetYDPI(), 600);
  EXPECT_EQ(device.GetPageWidth(), 4880);
  EXPECT_EQ(device.GetPageHeight(), 6300);
  // Left/top offsets; right and bottom are what the sheet has beyond the printable area.
  EXPECT_EQ(device.GetWaste(), (TRect{100, 120, 5100 - 100 - 4880, 6600 - 120 - 6300}));
  // An empty string still measures 1, the same lower bound as without a context.
  EXPECT_EQ(device.TextWidth(u""), 1);
  EXPECT_GT(device.TextWidth(u"WWWW"), device.TextWidth(u"i"));
  const std::vector<String> fonts = {u"Arial", u"Courier New"};
  EXPECT_EQ(Strings(device.GetFonts()), fonts);

  // A zero horizontal resolution falls back to 100 on that axis only; the vertical 600 is kept.
  Install({Printer(u"Odd")});
  Spooler().Printers()[0].DpiX = 0;
  TKdPrinterDevice zero;
  EXPECT_EQ(zero.GetXDPI(), 100);
  EXPECT_EQ(zero.GetYDPI(), 600);
}

// States rise from dsNone through dsIC to dsDC. Asking for a lower state keeps the higher one, and
// dsNone deletes every context. The canvas always draws on the device's current handle and
// recreates an information context when it needs one.
TEST_F(KdPrinterTest, ContextStatesNeverDowngradeAndReachTheCanvas) {
  TKdPrinterDevice device;
  TCanvas* canvas = device.GetCanvas();
  EXPECT_EQ(canvas->GetFont()->GetPixelsPerInch(), 600);
  EXPECT_EQ(canvas->Handle(), device.GetHandle());

  device.SetState(dsDC);
  EXPECT_EQ(device.GetState(), dsDC);
  HDC dc = device.GetHandle();  // asks for dsIC, which leaves the device context
  EXPECT_EQ(device.GetState(), dsDC);
  EXPECT_EQ(canvas->Handle(), dc);
  device.SetState(dsNone);
  EXPECT_EQ(Spooler().LiveContexts(), 0);
  EXPECT_EQ(Spooler().CountCalls(u"CreateDC"), 1);
  EXPECT_EQ(canvas->Handle(), device.GetHandle());  // the canvas brings the context back
  EXPECT_EQ(device.GetState(), dsIC);
}

// --- Settings ------------------------------------------------------------------------------

TEST_F(KdPrinterTest, CopiesBelowMaxCopiesAreTaken) {
  // With a reported maximum of 10, only values from 1 to 9 are stored, both in the device and in
  // the record's dmCopies.
  Spooler().FindPrinter(u"PDF Writer")->MaxCopies = 10;
  TKdPrinterDevice device;
  EXPECT_EQ(device.GetMaxCopies(), 10);
  struct TCase {
    int Value, Expected;
  };
  // The maximum itself, anything beyond, and anything below 1 are ignored.
  for (const TCase c : {TCase{5, 5}, TCase{9, 9}, TCase{10, 9}, TCase{11, 9}, TCase{0, 9}, TCase{-3, 9}, TCase{1, 1}}) {
    SCOPED_TRACE(c.Value);
    device.SetCopies(c.Value);
    EXPECT_EQ(device.GetCopies(), c.Expected);
    EXPECT_EQ(device.GetDevMode()->dmCopies, c.Expected);
  }

  Spooler().FindPrinter(u"PDF Writer")->MaxCopies = -1;  // not reported: the driver makes one copy
  TKdPrinterDevice single;
  EXPECT_EQ(single.GetMaxCopies(), 1);
  single.SetCopies(2);
  EXPECT_EQ(single.GetCopies(), 1);
}

// Settings are written to the record at once, but reach the context only through the next reset.
// Fields whose bits are missing from dmFields are ignored and read back as simplex and not
// collated.
TEST_F(KdPrinterTest, SettingsChangeTheRecordAndReachTheContextAtTheNextReset) {
  TKdPrinterDevice device;
  TDevMode* dm = device.GetDevMode();
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;  // driver without duplex, collate or bins
  EXPECT_FALSE(device.GetDevModeChanged());

  // The default orientation sets portrait without marking the record changed.
  device.SetOrientation(poDefault);
  EXPECT_FALSE(device.GetDevModeChanged());
  EXPECT_EQ(dm->dmOrientation, DMORIENT_PORTRAIT);
  device.SetDuplex(dupVertical);
  device.SetCollate(true);
  EXPECT_FALSE(device.GetDevModeChanged());
  EXPECT_EQ(device.GetDuplex(), dupSimplex);
  EXPECT_FALSE(device.GetCollate());

  device.SetOrientation(poLandScape);
  EXPECT_EQ(dm->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_TRUE(device.GetDevModeChanged());
  EXPECT_EQ(device.GetOrientation(), poLandScape);
  Spooler().ClearCalls();
  // Landscape swaps the page: 6300, the portrait height, becomes the width once ResetDC has
  // applied the record.
  EXPECT_EQ(device.GetPageWidth(), 6300);  // ResetHandle(false) applies the record first
  EXPECT_EQ(Spooler().Calls(), std::vector<String>{u"ResetDC(PDF Writer)"});
  EXPECT_EQ(Spooler().LastContextSettings().dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_FALSE(device.GetDevModeChanged());

  dm->dmFields |= DM_DUPLEX | DM_COLLATE;
  device.SetDuplex(dupHorizontal);
  device.SetCollate(true);
  EXPECT_EQ(dm->dmDuplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(device.GetDuplex(), dupHorizontal);
  EXPECT_TRUE(device.GetCollate());
  // A duplex value outside the known ones reads back as simplex.
  dm->dmDuplex = 7;
  EXPECT_EQ(device.GetDuplex(), dupSimplex);

  // Choosing a bin also sets the DM_DEFAULTSOURCE bit, so the driver honours the new source.
  device.SetBin(DMBIN_AUTO);
  EXPECT_EQ(device.GetBin(), DMBIN_AUTO);
  EXPECT_NE(dm->dmFields & DM_DEFAULTSOURCE, 0u);
}

// Index 2 is the printer that the constructor chooses. Bin names are cut to 24 characters and
// paper names to 64. Each bin entry carries its number in a TKDNumberObject.
TEST_F(KdPrinterTest, BinsAndPapersByNameAndNumber) {
  TFakePrinter& laser = Spooler().Printers()[2];
  laser.Bins = {{DMBIN_UPPER, u"Upper tray"}, {DMBIN_AUTO, u"Automatically select the best tray"}, {260, u"Manual"}};
  laser.Papers = {{DMPAPER_LETTER, u"Letter", {2159, 2794}},
                  {DMPAPER_A4, u"A4", {2100, 2970}},
                  {DMPAPER_A4 + 1, String(70, u'x'), {2100, 2970}}};
  TKdPrinterDevice device;
  const std::vector<String> bins = {u"Upper tray", u"Automatically select the", u"Manual"};  // 24 characters at most
  EXPECT_EQ(Strings(device.GetBins()), bins);
  EXPECT_EQ(static_cast<TKDNumberObject*>(device.GetBins()->GetObject(2))->FValue, 260);
  EXPECT_EQ(device.GetPapers()->GetString(2).size(), 64u);

  EXPECT_TRUE(device.SupportBin(260));
  EXPECT_FALSE(device.SupportBin(3));
  EXPECT_TRUE(device.SupportPaper(DMPAPER_A4));
  EXPECT_FALSE(device.SupportPaper(DMPAPER_USER));

  // A partial bin name ignores case, an exact one does not: "manual" fails against "Manual" when
  // exact.
  EXPECT_TRUE(device.SelectBin(u"manual", false));
  EXPECT_EQ(device.GetBin(), 260);
  EXPECT_FALSE(device.SelectBin(u"manual", true));
  EXPECT_TRUE(device.SelectBin(u"Upper tray", true));
  EXPECT_EQ(device.GetBin(), DMBIN_UPPER);
  EXPECT_FALSE(device.SelectBin(u"Envelope", false));

  TDevMode* dm = device.GetDevMode();
  dm->dmPaperSize = DMPAPER_USER;
  dm->dmPaperWidth = 1000;
  dm->dmPaperLength = 1500;
  // Selecting a listed paper by name clears any custom width and length left in the record.
  EXPECT_TRUE(device.SelectPaper(u"a4", false));
  EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(dm->dmPaperWidth, 0);  // a custom size left behind would override the paper
  EXPECT_EQ(dm->dmPaperLength, 0);
  EXPECT_FALSE(device.SelectPaper(u"Legal", false));
}

// MinExtent packs the width in the low word and the length in the high word: 500 and 1000.
// MaxExtent's high word is 0, and the expected maximum is 3000 in both directions.
TEST_F(KdPrinterTest, SetPaperSizeTakesListedPapersAndCustomSizesWithinTheExtents) {
  Spooler().Printers()[2].MinExtent = (1000 << 16) | 500;  // 50 x 100 mm
  Spooler().Printers()[2].MaxExtent = 3000;                // 300 x 300 mm: no high word
  TKdPrinterDevice device;
  TPoint minExtent, maxExtent;
  device.GetCustomExtents(minExtent, maxExtent);
  EXPECT_EQ(minExtent, (TPoint{500, 1000}));
  EXPECT_EQ(maxExtent, (TPoint{3000, 3000}));

  const TDevMode* dm = device.GetDevMode();
  struct TCase {
    int Size, Width, Height;
    bool Result;
    int PaperSize, PaperWidth, PaperLength;
  };
  // A refused call leaves the record as the previous case left it. A listed paper size clears the
  // width and length even when a length is passed, as the Letter case shows.
  const TCase cases[] = {
      {DMPAPER_A4, 0, 0, true, DMPAPER_A4, 0, 0},
      {DMPAPER_USER, 0, 0, false, DMPAPER_A4, 0, 0},  // not one of the printer's papers
      {0, 2000, 2500, true, DMPAPER_USER, 2000, 2500},
      {0, 400, 2500, false, DMPAPER_USER, 2000, 2500},   // narrower than the minimum
      {0, 2000, 3001, false, DMPAPER_USER, 2000, 2500},  // longer than the maximum
      {DMPAPER_LETTER, 0, 2500, true, DMPAPER_LETTER, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Size << " " << c.Width << "x" << c.Height);
    EXPECT_EQ(device.SetPaperSize(c.Size, c.Width, c.Height), c.Result);
    EXPECT_EQ(dm->dmPaperSize, c.PaperSize);
    EXPECT_EQ(dm->dmPaperWidth, c.PaperWidth);
    EXPECT_EQ(dm->dmPaperLength, c.PaperLength);
  }

  // Without reported extents the range is 1 to 32767 in each direction.
  Install({Printer(u"Plain")});  // extents not reported
  TKdPrinterDevice plain;
  plain.GetCustomExtents(minExtent, maxExtent);
  EXPECT_EQ(minExtent, (TPoint{1, 1}));
  EXPECT_EQ(maxExtent, (TPoint{32767, 32767}));
}

// --- Print job -------------------------------------------------------------------------------

TEST_F(KdPrinterTest, PrintJobCallSequence) {
  // BeginDoc drops the information context, creates a device context, starts the document with the
  // title and output file, and starts the first page. RawOut frames its bytes with a two-byte
  // little-endian length: 3 becomes 3, 0. The orientation change shows up as ResetDC before the
  // next StartPage. Across the two NewPageSelect calls only one page is started. EndDoc ends the
  // page and the document and deletes the context.
  TKdPrinterDevice device;
  device.SetTitle(u"Invoice");
  device.SetOutputFile(u"/tmp/out.prn");
  Spooler().ClearCalls();

  device.BeginDoc();
  EXPECT_TRUE(device.GetPrinting());
  EXPECT_EQ(device.GetState(), dsDC);
  const char bytes[] = {'A', 'B', 'C'};
  device.RawOut(bytes, 3);
  device.NewPage();
  device.SetOrientation(poLandScape);  // allowed while printing, applied with the next page
  device.NewPage();
  device.NewPageSelect(false);  // a page outside the printed range: no page is started
  device.NewPageSelect(true);
  device.EndDoc();

  const std::vector<String> expected = {
      u"DeleteDC(IC)",
      u"CreateDC(PDF Writer)",
      u"StartDoc(Invoice,/tmp/out.prn)",
      u"StartPage",
      u"Escape(19,5)",
      u"EndPage",
      u"StartPage",
      u"EndPage",
      u"ResetDC(PDF Writer)",
      u"StartPage",
      u"EndPage",
      u"StartPage",
      u"EndPage",
      u"EndDoc",
      u"DeleteDC(DC)",
  };
  EXPECT_EQ(Spooler().Calls(), expected);
  EXPECT_EQ(Spooler().Escapes().at(0), (std::vector<std::uint8_t>{3, 0, 'A', 'B', 'C'}));
  EXPECT_FALSE(device.GetPrinting());
  EXPECT_EQ(device.GetState(), dsNone);
  EXPECT_EQ(device.GetOutputFile(), u"");  // the output file is for one document only

  // The device is at dsNone after EndDoc, so this run has no DeleteDC(IC). It keeps the title but
  // has an empty output file. Abort replaces EndPage and EndDoc with AbortDoc and leaves the
  // aborted flag clear.
  Spooler().ClearCalls();
  device.BeginDoc();
  device.Abort();
  const std::vector<String> aborted = {u"CreateDC(PDF Writer)", u"StartDoc(Invoice,)", u"StartPage", u"AbortDoc",
                                       u"DeleteDC(DC)"};
  EXPECT_EQ(Spooler().Calls(), aborted);
  EXPECT_FALSE(device.GetPrinting());
  EXPECT_FALSE(device.GetAborted());
}

// When StartDoc is refused, BeginDoc throws EPrinter and undoes the context it made; no page is
// ever started.
TEST_F(KdPrinterTest, RefusedJobRaisesAndLeavesTheDeviceIdle) {
  Spooler().SetStartDocFails(true);
  TKdPrinterDevice device;
  EXPECT_THROW(device.BeginDoc(), EPrinter);
  EXPECT_FALSE(device.GetPrinting());
  EXPECT_EQ(device.GetState(), dsNone);
  EXPECT_EQ(Spooler().CountCalls(u"StartPage"), 0);
}

// The hook wraps each message in brackets, which proves that the device's errors pass through the
// translation hook. The previous hook is put back at the end.
TEST_F(KdPrinterTest, DeviceMessagesAreTranslatedEngineErrors) {
  const TTranslateTextHook previous = SetTranslateText([](const String& text) { return u"[" + text + u"]"; });
  const String notPrinting = u"[Invalid method call.  Device is not printing.]";
  const String alreadyPrinting = u"[Invalid method call.  Device already printing.]";
  // Catches EKalendo and compares the translated message, so the test checks the wording as well
  // as the throwing.
  auto expectMessage = [](const std::function<void()>& call, const String& message, const char* what) {
    try {
      call();
      ADD_FAILURE() << what << ": no exception";
    } catch (const EKalendo& e) {
      EXPECT_EQ(e.Message(), message) << what;
    }
  };
  {
    TKdPrinterDevice device;
    expectMessage([&] { device.NewPage(); }, notPrinting, "NewPage");
    expectMessage([&] { device.NewPageSelect(true); }, notPrinting, "NewPageSelect");
    expectMessage([&] { device.EndDoc(); }, notPrinting, "EndDoc");
    expectMessage([&] { device.Abort(); }, notPrinting, "Abort");

    // While printing, the printer, copies, duplex, collate, paper, output file and setup dialog
    // are all refused, but the bin may still be changed.
    device.BeginDoc();
    expectMessage([&] { device.BeginDoc(); }, alreadyPrinting, "BeginDoc");
    expectMessage([&] { device.BeginDocSelect(); }, alreadyPrinting, "BeginDocSelect");
    expectMessage([&] { device.SetDeviceIndex(0); }, alreadyPrinting, "DeviceIndex");
    expectMessage([&] { device.SelectPrinter(u"Laser", false); }, alreadyPrinting, "SelectPrinter");
    expectMessage([&] { device.SetCopies(2); }, alreadyPrinting, "Copies");
    expectMessage([&] { device.SetDuplex(dupVertical); }, alreadyPrinting, "Duplex");
    expectMessage([&] { device.SetCollate(true); }, alreadyPrinting, "Collate");
    expectMessage([&] { device.SelectPaper(u"A4", false); }, alreadyPrinting, "SelectPaper");
    expectMessage([&] { device.SetPaperSize(DMPAPER_A4, 0, 0); }, alreadyPrinting, "SetPaperSize");
    expectMessage([&] { device.SetOutputFile(u"x.prn"); }, alreadyPrinting, "OutputFile");
    expectMessage([&] { device.PrinterSetupDialog(); }, alreadyPrinting, "PrinterSetupDialog");
    EXPECT_TRUE(device.SelectBin(u"Upper", false));  // the bin may change between pages
    device.EndDoc();
  }
  SetTranslateText(previous);
}

// --- Exchanging settings and dialogs ------------------------------------------------------------

TEST_F(KdPrinterTest, SaveToPrinterHandsOverAndLoadFromPrinterTakesBack) {
  // SaveToPrinter gives the device name and the record to the system printer, then releases its
  // own record and closes its printer handle.
  TKdPrinterDevice device;
  device.SetOrientation(poLandScape);
  device.SaveToPrinter();
  EXPECT_EQ(Spooler().SystemPrinter().Device, u"PDF Writer");
  ASSERT_NE(Spooler().SystemPrinter().DevMode, nullptr);
  EXPECT_EQ(Spooler().SystemPrinter().DevMode->Get()->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(device.GetDevMode(), nullptr);  // released here
  EXPECT_EQ(Spooler().OpenPrinters(), 0);

  // Settings of another driver version with more private bytes: only the
  // settings are copied, this record keeps its own size fields.
  auto settings = std::make_unique<TDevModeBlock>(sizeof(TDevMode) + 400);
  *settings->Get() = TFakePrinter::DefaultSettings();
  settings->Get()->dmDriverExtra = 400;
  settings->Get()->dmCopies = 4;
  Spooler().SetSystemPrinterForTest({u"Inkjet", u"winspool", u"Ne01:", std::move(settings)});
  device.LoadFromPrinter();
  EXPECT_EQ(device.GetDevice(), u"Inkjet");
  EXPECT_EQ(device.GetCopies(), 4);
  EXPECT_EQ(device.GetDevMode()->dmDriverExtra, 16);
  EXPECT_TRUE(device.GetDevModeChanged());

  // A system printer this device does not list leaves the settings alone.
  Spooler().SetSystemPrinterForTest({u"Elsewhere", u"", u"", std::make_unique<TDevModeBlock>()});
  device.LoadFromPrinter();
  EXPECT_EQ(device.GetDevice(), u"Inkjet");
  EXPECT_EQ(device.GetCopies(), 4);
}

// The dialog window is 400 x 300 on a 1920 x 1080 screen. It is centred horizontally at (1920 -
// 400) / 2 = 760 and placed a third of the way down at (1080 - 300) / 3 = 260. The dialog opens on
// the current device and hands back its choice.
TEST_F(KdPrinterTest, PrinterSetupDialogAdoptsTheChosenPrinterAndSettings) {
  Spooler().SetDialogWindow({{10, 10, 410, 310}, {1920, 1080}});
  Spooler().SetDialogScript([](TPrintDlg& dialog) {
    dialog.Device = u"Laser";
    dialog.DevMode->Get()->dmOrientation = DMORIENT_LANDSCAPE;
    return true;
  });
  TKdPrinterDevice device;
  EXPECT_TRUE(device.PrinterSetupDialog());
  EXPECT_EQ(Spooler().LastDialog().Flags, PD_PRINTSETUP | PD_ENABLESETUPHOOK);
  EXPECT_EQ(Spooler().LastDialog().Device, u"PDF Writer");
  // Centred horizontally, a third of the way down, same size.
  EXPECT_EQ(Spooler().LastDialogBounds(), (TRect{760, 260, 1160, 560}));
  EXPECT_EQ(device.GetDevice(), u"Laser");
  EXPECT_EQ(device.GetOrientation(), poLandScape);  // the dialog's record, not the driver's
  EXPECT_TRUE(device.GetDevModeChanged());

  // The adopted record belongs to that printer: another one brings its own.
  device.SetDeviceIndex(1);
  EXPECT_EQ(device.GetOrientation(), poPortrait);

  // With no script the dialog counts as cancelled, and the device keeps Inkjet.
  Spooler().SetDialogScript(nullptr);  // cancelled
  EXPECT_FALSE(device.PrinterSetupDialog());
  EXPECT_EQ(device.GetDevice(), u"Inkjet");
}

// The flags shown follow the record's range and options. Without page-number or print-to-file
// options the dialog hides them, and help is shown. The record's copies travel in the settings
// record. On return, PD_PAGENUMS becomes prPageNums, and copies and collate are read back from the
// settings.
TEST_F(KdPrinterTest, PrintDialogPassesTheRecordAndReturnsTheChoice) {
  TKdPrinterDevice device;
  Spooler().SetDialogScript([](TPrintDlg& dialog) {
    dialog.Flags = (dialog.Flags & ~PD_SELECTION) | PD_PAGENUMS | PD_PRINTTOFILE;
    dialog.FromPage = 2;
    dialog.ToPage = 5;
    dialog.DevMode->Get()->dmCopies = 3;
    dialog.DevMode->Get()->dmCollate = DMCOLLATE_TRUE;
    return true;
  });
  TPrintDialogRec rec;
  rec.Copies = 2;
  rec.FromPage = 1;
  rec.ToPage = 9;
  rec.MinPage = 1;
  rec.MaxPage = 9;
  rec.PrintRange = prSelection;
  rec.Options = {poSelection, poWarning, poHelp};
  EXPECT_TRUE(device.PrintDialog(rec));

  const TPrintDlg& shown = Spooler().LastDialog();
  EXPECT_EQ(shown.Flags, PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK | PD_USEDEVMODECOPIESANDCOLLATE | PD_SELECTION |
                             PD_HIDEPRINTTOFILE | PD_NOPAGENUMS | PD_SHOWHELP);
  EXPECT_EQ(shown.DevMode->Get()->dmCopies, 2);  // the record's copies go in through the settings
  EXPECT_EQ(shown.FromPage, 1);
  EXPECT_EQ(shown.MaxPage, 9);
  EXPECT_EQ(rec.PrintRange, prPageNums);
  EXPECT_EQ(rec.FromPage, 2);
  EXPECT_EQ(rec.ToPage, 5);
  EXPECT_EQ(rec.Copies, 3);
  EXPECT_TRUE(rec.Collate);
  EXPECT_TRUE(rec.PrintToFile);
  EXPECT_EQ(device.GetCopies(), 3);
}

// With no script the dialog is cancelled and first and last stay as they were. It opens with page
// numbers allowed, warnings on, selection disabled, and a page range from 1 up to last.
TEST_F(KdPrinterTest, SimplePrintDialogSetsTheRangeOnlyWhenConfirmed) {
  TKdPrinterDevice device;
  int first = 3, last = 7;
  EXPECT_FALSE(device.SimplePrintDialog(first, last));  // cancelled
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(Spooler().LastDialog().Flags & (PD_NOPAGENUMS | PD_NOWARNING | PD_NOSELECTION), PD_NOSELECTION);
  EXPECT_EQ(Spooler().LastDialog().MinPage, 1);
  EXPECT_EQ(Spooler().LastDialog().MaxPage, 7);

  Spooler().SetDialogScript([](TPrintDlg& dialog) {
    dialog.Flags &= ~(PD_PAGENUMS | PD_SELECTION);
    return true;
  });
  // Confirmed with neither page numbers nor selection set, the range becomes all pages: 1 to 9999.
  EXPECT_TRUE(device.SimplePrintDialog(first, last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 9999);
}

// --- Canvas ---------------------------------------------------------------------------------------

TEST_F(KdPrinterTest, ResetHandleKeepsTheCanvasFontSizeAndBrushPattern) {
  // With 300 horizontal and 600 vertical, landscape swaps them. The font ending at 300 matches the
  // vertical resolution after the swap.
  Spooler().Printers()[2].DpiX = 300;  // landscape turns the resolutions
  TKdPrinterDevice device;
  TCanvas* canvas = device.GetCanvas();
  canvas->GetFont()->SetSize(12);
  canvas->GetPen()->SetWidth(3);
  {
    TBitmap pattern(8, 8);
    canvas->GetBrush()->SetBitmap(&pattern);
    device.SetOrientation(poLandScape);
    // Resetting with the application's pattern on the brush makes the device keep its own copy, so
    // the brush survives once the local bitmap is gone.
    device.ResetHandle(false);
  }  // the application's bitmap is gone; the brush holds the device's copy
  ASSERT_NE(canvas->GetBrush()->GetBitmap(), nullptr);
  EXPECT_EQ(canvas->GetBrush()->GetBitmap()->GetWidth(), 8);
  EXPECT_EQ(canvas->GetFont()->GetPixelsPerInch(), 300);
  EXPECT_EQ(canvas->GetFont()->GetSize(), 12);
  EXPECT_EQ(canvas->GetPen()->GetWidth(), 3);
  EXPECT_EQ(canvas->Handle(), device.GetHandle());

  device.ResetHandle(true);  // again, now from the device's own copy
  ASSERT_NE(canvas->GetBrush()->GetBitmap(), nullptr);
  EXPECT_EQ(canvas->GetBrush()->GetBitmap()->GetHeight(), 8);
}

}  // namespace

namespace {

// A spooler whose default the user named but that does not exist, as a CUPS
// server with LPDEST naming no queue.
class TRefusedDefaultSpooler : public TFakeSpooler {
 public:
  using TFakeSpooler::TFakeSpooler;
  // An empty profile together with an error text models a named default that does not exist.
  String GetDefaultPrinterProfile() override { return String(); }
  String DefaultPrinterError() override { return u"LPDEST names the printer \"Nope\""; }
};

// A refused default leaves the device with no printer rather than the last one listed, and reports
// the spooler's error text. An explicit selection still works.
TEST_F(KdPrinterTest, ARefusedDefaultChoosesNoPrinterRatherThanTheLastListed) {
  SetPrintingServices(
      std::make_shared<TRefusedDefaultSpooler>(std::vector<TFakePrinter>{Printer(u"Laser"), Printer(u"Inkjet")}));
  TKdPrinterDevice device;
  EXPECT_TRUE(device.InvalidPrinter());
  EXPECT_EQ(device.GetDevice(), u"");
  EXPECT_EQ(device.DefaultPrinterError(), u"LPDEST names the printer \"Nope\"");
  // A printer named by the application is still chosen.
  EXPECT_TRUE(device.SelectPrinter(u"Inkjet", true));
  EXPECT_FALSE(device.InvalidPrinter());
  EXPECT_EQ(device.GetDevice(), u"Inkjet");
}

// A spooler that takes no job options refuses them by name; an empty value
// only removes one.
TEST_F(KdPrinterTest, JobOptionsNeedASpoolerThatTakesThem) {
  // This fake takes no job options. A non-empty value throws EPrinter naming the printer and the
  // option; an empty value is accepted and leaves the options empty.
  TKdPrinterDevice device;
  try {
    device.SetJobOption(u"sides", u"two-sided-long-edge");
    ADD_FAILURE() << "taken";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message(), u"The printer \"PDF Writer\" takes no job option \"sides\"");
  }
  EXPECT_NO_THROW(device.SetJobOption(u"sides", u""));
  EXPECT_TRUE(device.GetJobOptions().empty());
}

}  // namespace
