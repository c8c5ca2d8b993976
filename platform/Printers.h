#pragma once
// The platform's printing services: printer enumeration, printer settings
// records (DEVMODE), device capabilities, information and device contexts,
// print jobs, pass-through escapes and the print dialogs.
//
// They are reached through one process-wide, replaceable backend
// (`PrintingServices()`). The printer-less backend stands for a system without
// printers: enumeration fails, nothing opens, no context is made and every
// dialog is cancelled, so the report engine works printer-less. On a machine
// whose CUPS server has printers the CUPS backend is chosen instead
// (CupsPrinters.h). Tests install their own backend (tests/support/FakeSpooler.h).
//
// Units: paper sizes and extents in tenths of a millimetre; context metrics in
// device pixels. Calls report failure by their result, never by throwing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "SysUtils.h"

// --- Settings record ------------------------------------------------------------

// Bits of TDevMode::dmFields: which fields the driver supports and which a
// record carries.
constexpr std::uint32_t DM_ORIENTATION = 0x00000001;
constexpr std::uint32_t DM_PAPERSIZE = 0x00000002;
constexpr std::uint32_t DM_PAPERLENGTH = 0x00000004;
constexpr std::uint32_t DM_PAPERWIDTH = 0x00000008;
constexpr std::uint32_t DM_SCALE = 0x00000010;
constexpr std::uint32_t DM_COPIES = 0x00000100;
constexpr std::uint32_t DM_DEFAULTSOURCE = 0x00000200;
constexpr std::uint32_t DM_PRINTQUALITY = 0x00000400;
constexpr std::uint32_t DM_COLOR = 0x00000800;
constexpr std::uint32_t DM_DUPLEX = 0x00001000;
constexpr std::uint32_t DM_YRESOLUTION = 0x00002000;
constexpr std::uint32_t DM_TTOPTION = 0x00004000;
constexpr std::uint32_t DM_COLLATE = 0x00008000;
constexpr std::uint32_t DM_FORMNAME = 0x00010000;

constexpr std::int16_t DMORIENT_PORTRAIT = 1;
constexpr std::int16_t DMORIENT_LANDSCAPE = 2;
constexpr std::int16_t DMDUP_SIMPLEX = 1;
constexpr std::int16_t DMDUP_VERTICAL = 2;
constexpr std::int16_t DMDUP_HORIZONTAL = 3;
constexpr std::int16_t DMCOLLATE_FALSE = 0;
constexpr std::int16_t DMCOLLATE_TRUE = 1;
constexpr std::int16_t DMPAPER_LETTER = 1;
constexpr std::int16_t DMPAPER_A4 = 9;
constexpr std::int16_t DMPAPER_USER = 256;  // custom size in dmPaperWidth x dmPaperLength
constexpr std::int16_t DMBIN_UPPER = 1;
constexpr std::int16_t DMBIN_AUTO = 7;

// The public part of a printer's settings, laid out as the platform's DEVMODE
// (220 bytes). Drivers append private bytes (dmDriverExtra of them).
struct TDevMode {
  char16_t dmDeviceName[32];
  std::uint16_t dmSpecVersion;
  std::uint16_t dmDriverVersion;
  std::uint16_t dmSize;  // of this public part
  std::uint16_t dmDriverExtra;
  std::uint32_t dmFields;
  std::int16_t dmOrientation;  // DMORIENT_*
  std::int16_t dmPaperSize;    // DMPAPER_* number
  std::int16_t dmPaperLength;  // tenths of a millimetre, overrides dmPaperSize when non-zero
  std::int16_t dmPaperWidth;   // tenths of a millimetre
  std::int16_t dmScale;        // percent
  std::int16_t dmCopies;
  std::int16_t dmDefaultSource;  // paper source (bin) number
  std::int16_t dmPrintQuality;
  std::int16_t dmColor;
  std::int16_t dmDuplex;  // DMDUP_*
  std::int16_t dmYResolution;
  std::int16_t dmTTOption;
  std::int16_t dmCollate;  // DMCOLLATE_*
  char16_t dmFormName[32];
  std::uint16_t dmLogPixels;
  std::uint32_t dmBitsPerPel;
  std::uint32_t dmPelsWidth;
  std::uint32_t dmPelsHeight;
  std::uint32_t dmDisplayFlags;
  std::uint32_t dmDisplayFrequency;
  std::uint32_t dmICMMethod;
  std::uint32_t dmICMIntent;
  std::uint32_t dmMediaType;
  std::uint32_t dmDitherType;
  std::uint32_t dmReserved1;
  std::uint32_t dmReserved2;
  std::uint32_t dmPanningWidth;
  std::uint32_t dmPanningHeight;
};
static_assert(sizeof(TDevMode) == 220, "TDevMode must keep the platform's layout");

// One settings record with the driver's private bytes after the public part,
// as a single zero-filled block: what the spooler fills and the device keeps.
class TDevModeBlock {
 public:
  // At least sizeof(TDevMode) bytes, whatever `size` says.
  explicit TDevModeBlock(std::size_t size = sizeof(TDevMode));

  TDevMode* Get() { return FData.get(); }
  const TDevMode* Get() const { return FData.get(); }
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(FData.get()); }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(FData.get()); }
  std::size_t Size() const { return FSize; }
  std::unique_ptr<TDevModeBlock> Clone() const;

 private:
  std::unique_ptr<TDevMode[]> FData;  // whole records, so the block is aligned for TDevMode
  std::size_t FSize;
};

// --- Enumeration and capabilities ----------------------------------------------------

// One installed printer as enumeration reports it. Information level 4 (the
// NT family) gives only the name; level 5 also the comma-separated list of
// the ports it prints to.
struct TPrinterInfo {
  String PrinterName;
  String PortName;
};

// A paper source: its number (dmDefaultSource) and the driver's name for it.
struct TPrinterBin {
  std::int16_t Number = 0;
  String Name;
};

// A paper: its number (dmPaperSize), name and size in tenths of a millimetre.
struct TPrinterPaper {
  std::int16_t Number = 0;
  String Name;
  TPoint Size;
};

// Integer capabilities of a printer driver (DeviceCapabilities).
enum TDeviceCapability : std::uint8_t {
  dcCopies,       // most copies the driver makes itself
  dcDuplex,       // 1 when it prints on both sides
  dcCollate,      // 1 when it collates
  dcOrientation,  // degrees a landscape page is turned (0: no landscape)
  dcMinExtent,    // smallest custom paper: width in the low word, length in the high word
  dcMaxExtent,    // largest custom paper, packed the same way
};

// Metrics of a context (GetDeviceCaps indices of the platform).
enum TDeviceCapsIndex : std::uint8_t {
  dciHorzRes,     // printable width, pixels
  dciVertRes,     // printable height, pixels
  dciLogPixelsX,  // pixels per logical inch
  dciLogPixelsY,
  dciPhysicalWidth,  // whole sheet, pixels
  dciPhysicalHeight,
  dciPhysicalOffsetX,  // unprintable left margin, pixels
  dciPhysicalOffsetY,  // unprintable top margin, pixels
  dciNumColors,        // 2 for a monochrome device, -1 for true colour
};

// The pass-through escape: the data is a 16-bit little-endian byte count
// followed by that many bytes, sent to the printer unchanged.
constexpr int PASSTHROUGH = 19;

// One option of a print job as the spooler names it, such as "sides" with
// "two-sided-short-edge"; the spooler checks and encodes the value.
struct TJobOption {
  String Name;
  String Value;
};

// What the pages of a job's document are: the size of its first page in
// tenths of a millimetre as it is printed (a landscape page wider than
// high), and whether every page has that size.
struct TDocumentLayout {
  TPoint Size;
  bool Uniform = true;
};

// --- Print dialog ----------------------------------------------------------------------

// PRINTDLG flags.
constexpr std::uint32_t PD_ALLPAGES = 0x00000000;
constexpr std::uint32_t PD_SELECTION = 0x00000001;
constexpr std::uint32_t PD_PAGENUMS = 0x00000002;
constexpr std::uint32_t PD_NOSELECTION = 0x00000004;
constexpr std::uint32_t PD_NOPAGENUMS = 0x00000008;
constexpr std::uint32_t PD_COLLATE = 0x00000010;
constexpr std::uint32_t PD_PRINTTOFILE = 0x00000020;
constexpr std::uint32_t PD_PRINTSETUP = 0x00000040;
constexpr std::uint32_t PD_NOWARNING = 0x00000080;
constexpr std::uint32_t PD_SHOWHELP = 0x00000800;
constexpr std::uint32_t PD_ENABLEPRINTHOOK = 0x00001000;
constexpr std::uint32_t PD_ENABLESETUPHOOK = 0x00002000;
constexpr std::uint32_t PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
constexpr std::uint32_t PD_DISABLEPRINTTOFILE = 0x00080000;
constexpr std::uint32_t PD_HIDEPRINTTOFILE = 0x00100000;

// Options of the class library's print dialog component, as a set.
enum TPrintDialogOption : std::uint8_t {
  poPrintToFile,
  poPageNums,
  poSelection,
  poWarning,
  poHelp,
  poDisablePrintToFile,
};

class TPrintDialogOptions {
 public:
  constexpr TPrintDialogOptions() = default;
  constexpr TPrintDialogOptions(std::initializer_list<TPrintDialogOption> options) {
    for (TPrintDialogOption o : options) Include(o);
  }
  constexpr bool Contains(TPrintDialogOption o) const { return (FBits & Bit(o)) != 0; }
  constexpr void Include(TPrintDialogOption o) { FBits = static_cast<std::uint8_t>(FBits | Bit(o)); }
  constexpr void Exclude(TPrintDialogOption o) { FBits = static_cast<std::uint8_t>(FBits & ~Bit(o)); }
  friend constexpr bool operator==(TPrintDialogOptions, TPrintDialogOptions) = default;

 private:
  static constexpr std::uint8_t Bit(TPrintDialogOption o) { return static_cast<std::uint8_t>(1u << o); }
  std::uint8_t FBits = 0;
};

// The pages a print dialog was confirmed for.
enum TPrintRange : std::uint8_t { prAllPages, prSelection, prPageNums };

// The dialog window as the hook sees it when the dialog opens; the hook may
// change Bounds (screen pixels) and the dialog then shows there.
struct TDialogWindow {
  TRect Bounds;
  TSize Screen;
};
using TPrintDlgHook = std::function<void(TDialogWindow& Window)>;

// What the print and printer-setup dialogs take and give back (PRINTDLG).
struct TPrintDlg {
  std::unique_ptr<TDevModeBlock> DevMode;  // in: settings shown; out: settings chosen (may be null)
  String Driver;                           // device names: in, the printer shown; out, the printer chosen
  String Device;
  String Output;
  std::uint32_t Flags = 0;  // PD_*; PD_PRINTSETUP opens the setup dialog
  int FromPage = 0;
  int ToPage = 0;
  int MinPage = 0;
  int MaxPage = 0;
  int Copies = 1;
  // Called when the dialog window opens, when PD_ENABLEPRINTHOOK (print
  // dialog) or PD_ENABLESETUPHOOK (setup dialog) is set.
  TPrintDlgHook Hook;
};

// --- The class library's global printer object --------------------------------------

// The printer that the platform's other printing code uses, with its settings.
struct TSystemPrinter {
  String Device;
  String Driver;
  String Port;
  std::unique_ptr<TDevModeBlock> DevMode;  // may be null
};

// --- Services ----------------------------------------------------------------------------

// An open printer; hpNone when none.
enum class HPRINTER : std::uintptr_t { hpNone = 0 };

class TPrintingServices {
 public:
  TPrintingServices() = default;
  TPrintingServices(const TPrintingServices&) = delete;
  TPrintingServices& operator=(const TPrintingServices&) = delete;
  virtual ~TPrintingServices() = default;

  // Whether the platform is of the NT family: enumeration then lists one
  // entry per printer at level 4; otherwise one per port at level 5.
  virtual bool IsNTFamily() = 0;
  // Local printers, with `connections` also the printer connections, at
  // information level `level` (4 or 5). False when enumeration fails.
  virtual bool EnumPrinters(bool connections, int level, std::vector<TPrinterInfo>& printers) = 0;
  // The profile value naming the default printer: "device,driver,port";
  // empty when there is none.
  virtual String GetDefaultPrinterProfile() = 0;

  virtual HPRINTER OpenPrinter(const String& deviceName) = 0;  // hpNone on failure
  virtual void ClosePrinter(HPRINTER printer) = 0;
  // Bytes of the printer's settings record including the driver's private
  // part; 0 or less on failure.
  virtual int GetDevModeSize(HPRINTER printer, const String& deviceName) = 0;
  // Fills `block` (of GetDevModeSize bytes) with the printer's current settings.
  virtual bool GetDevMode(HPRINTER printer, const String& deviceName, TDevModeBlock& block) = 0;

  // An integer capability; -1 when the driver does not report it.
  virtual int DeviceCapability(const String& deviceName, const String& port, TDeviceCapability capability,
                               const TDevMode* devMode) = 0;
  // The paper sources and papers; false when the driver does not report them.
  virtual bool EnumBins(const String& deviceName, const String& port, const TDevMode* devMode,
                        std::vector<TPrinterBin>& bins) = 0;
  virtual bool EnumPapers(const String& deviceName, const String& port, const TDevMode* devMode,
                          std::vector<TPrinterPaper>& papers) = 0;

  // An information context (metrics and measuring only) or a device context
  // (printing) for the printer with `devMode` applied; null on failure.
  virtual std::unique_ptr<TDeviceContext> CreateIC(const String& driver, const String& device, const String& output,
                                                   const TDevMode* devMode) = 0;
  virtual std::unique_ptr<TDeviceContext> CreateDC(const String& driver, const String& device, const String& output,
                                                   const TDevMode* devMode) = 0;
  // Applies changed settings to a context of this backend.
  virtual bool ResetDC(HDC dc, const TDevMode& devMode) = 0;
  virtual int GetDeviceCaps(HDC dc, TDeviceCapsIndex index) = 0;
  // The face names of the fonts the context can use.
  virtual std::vector<String> EnumFontFaces(HDC dc) = 0;

  // Print job calls on a device context. StartDoc gives a job number > 0, or
  // 0 or less on failure; `output` names a file to print to, empty for the
  // printer. The others give false on failure.
  virtual int StartDoc(HDC dc, const String& docName, const String& output) = 0;
  virtual bool EndDoc(HDC dc) = 0;
  virtual bool StartPage(HDC dc) = 0;
  virtual bool EndPage(HDC dc) = 0;
  virtual bool AbortDoc(HDC dc) = 0;
  // Sends an escape with its data; a result of 0 or less means failure.
  virtual int Escape(HDC dc, int escape, const std::uint8_t* data, std::size_t size) = 0;
  // Hands the whole document of the job started on `dc` to the spooler, as
  // bytes of the MIME type `format` (such as "application/pdf"); for a job
  // printing to a file, writes them to that file. A spooler that prints what
  // is drawn on its contexts takes no documents this way: false, as here.
  virtual bool SendDocument(HDC dc, const char* format, const std::uint8_t* data, std::size_t size);
  // Why the last call failed, for the error the caller raises; empty when
  // the backend does not say.
  virtual String LastErrorText() { return String(); }

  // Job options beyond the settings record, for a spooler that takes them
  // (CUPS). CheckJobOption: whether the printer takes `option`; false, with
  // the reason in LastErrorText, when it does not support that value.
  // SetJobOptions gives the job started on `dc` its options (the last call
  // counts); DescribeDocument tells it what the pages of its document are,
  // before SendDocument. Both false when the backend takes none.
  virtual bool CheckJobOption(const String& deviceName, const TJobOption& option);
  virtual bool SetJobOptions(HDC dc, const std::vector<TJobOption>& options);
  virtual bool DescribeDocument(HDC dc, const TDocumentLayout& layout);
  // The spooler's number of the job whose document was last sent on `dc`;
  // 0 when there is none.
  virtual int JobId(HDC dc);
  // What the printer is doing, in a few words ("idle", "stopped",
  // "rejecting jobs"); empty when the backend does not say.
  virtual String PrinterState(const String& deviceName);
  // Why no printer may be the default although printers exist, such as a
  // variable naming a printer that does not exist; empty when the default
  // printer can be chosen.
  virtual String DefaultPrinterError() { return String(); }

  // Shows the print dialog (or with PD_PRINTSETUP the setup dialog); true
  // when the user confirmed it, the record then holding the choice.
  virtual bool PrintDlg(TPrintDlg& dialog) = 0;

  // The class library's global printer object: false when it has no
  // printer. Setting it hands over the settings block.
  virtual bool GetSystemPrinter(TSystemPrinter& printer) = 0;
  virtual void SetSystemPrinter(TSystemPrinter printer) = 0;
};

// The backend of a system without printers.
class TNoPrintingServices : public TPrintingServices {
 public:
  bool IsNTFamily() override { return true; }
  bool EnumPrinters(bool, int, std::vector<TPrinterInfo>&) override { return false; }
  String GetDefaultPrinterProfile() override { return String(); }
  HPRINTER OpenPrinter(const String&) override { return HPRINTER::hpNone; }
  void ClosePrinter(HPRINTER) override {}
  int GetDevModeSize(HPRINTER, const String&) override { return -1; }
  bool GetDevMode(HPRINTER, const String&, TDevModeBlock&) override { return false; }
  int DeviceCapability(const String&, const String&, TDeviceCapability, const TDevMode*) override { return -1; }
  bool EnumBins(const String&, const String&, const TDevMode*, std::vector<TPrinterBin>&) override { return false; }
  bool EnumPapers(const String&, const String&, const TDevMode*, std::vector<TPrinterPaper>&) override { return false; }
  std::unique_ptr<TDeviceContext> CreateIC(const String&, const String&, const String&, const TDevMode*) override {
    return nullptr;
  }
  std::unique_ptr<TDeviceContext> CreateDC(const String&, const String&, const String&, const TDevMode*) override {
    return nullptr;
  }
  bool ResetDC(HDC, const TDevMode&) override { return false; }
  int GetDeviceCaps(HDC, TDeviceCapsIndex) override { return 0; }
  std::vector<String> EnumFontFaces(HDC) override { return {}; }
  int StartDoc(HDC, const String&, const String&) override { return 0; }
  bool EndDoc(HDC) override { return false; }
  bool StartPage(HDC) override { return false; }
  bool EndPage(HDC) override { return false; }
  bool AbortDoc(HDC) override { return false; }
  int Escape(HDC, int, const std::uint8_t*, std::size_t) override { return 0; }
  bool PrintDlg(TPrintDlg&) override { return false; }
  bool GetSystemPrinter(TSystemPrinter&) override { return false; }
  void SetSystemPrinter(TSystemPrinter) override {}
};

// The process-wide backend; never null. Until one is installed it is the
// CUPS backend (CupsPrinters.h) when a CUPS server answers with at least one
// printer, and otherwise a printer-less one whose LastErrorText says why (no
// server where it looked, or a server without printers); the environment variable
// KD_PRINTING=none keeps it printer-less (the test suites set it, so that no
// printer of the machine changes their page metrics).
std::shared_ptr<TPrintingServices> PrintingServices();
// Installs `services` (null restores the printer-less default) and returns
// the previous backend. Objects that already hold a backend keep using it.
std::shared_ptr<TPrintingServices> SetPrintingServices(std::shared_ptr<TPrintingServices> services);

// A failure of the spooler that the caller cannot work around, such as a
// print job that cannot be started.
class EPrinter : public Exception {
  using Exception::Exception;
};
