#pragma once
// A printing-services backend with scripted printers, for tests of code that
// prints or measures against a printer. Install it with
// SetPrintingServices(std::make_shared<TFakeSpooler>(...)).
//
// Every call that reaches the spooler is appended to Calls() as one line, for
// example "OpenPrinter(Laser)", "CreateIC(Laser)", "StartDoc(Title,)",
// "StartPage", "Escape(19,5)", "EndDoc", "DeleteDC(IC)", so a test can assert
// the exact sequence of a print job. Contexts it hands out record their
// deletion into the spooler, which must outlive them (objects that keep the
// services' shared pointer guarantee that).
#include <map>
#include <memory>
#include <vector>

#include "Printers.h"

// One scripted printer.
struct TFakePrinter {
  String Name;
  String Driver = u"Fake Driver";
  String Ports = u"LPT1:";  // comma-separated; level-5 enumeration reports them
  // The settings the driver reports; dmSize, dmDriverExtra and dmDeviceName
  // are filled in by the spooler.
  TDevMode Settings = DefaultSettings();
  std::uint16_t DriverExtra = 16;  // private bytes after the public part

  bool CanOpen = true;
  bool CanGetSettings = true;
  bool CanCreateContext = true;

  int MaxCopies = 99;  // dcCopies; -1: not reported
  bool Duplex = true;
  bool Collate = true;
  int MinExtent = -1;  // dcMinExtent packed value; -1: not reported
  int MaxExtent = -1;
  std::vector<TPrinterBin> Bins = {{DMBIN_UPPER, u"Upper tray"}, {DMBIN_AUTO, u"Automatically select"}};
  std::vector<TPrinterPaper> Papers = {{DMPAPER_LETTER, u"Letter", {2159, 2794}}, {DMPAPER_A4, u"A4", {2100, 2970}}};
  std::vector<String> Fonts = {u"Arial", u"Courier New"};

  // Metrics in portrait; a context whose settings say landscape reports them
  // turned. A resolution of 0 is reported as it is.
  int DpiX = 600;
  int DpiY = 600;
  int PhysicalWidth = 5100;
  int PhysicalHeight = 6600;
  int OffsetX = 100;
  int OffsetY = 120;
  int HorzRes = 4880;
  int VertRes = 6300;
  int NumColors = DC_TRUE_COLOR;

  // Letter, portrait, one copy, upper tray, simplex, every field supported.
  static TDevMode DefaultSettings();
};

class TFakeSpooler : public TPrintingServices {
 public:
  TFakeSpooler() = default;
  explicit TFakeSpooler(std::vector<TFakePrinter> printers) : FPrinters(std::move(printers)) {}

  // --- Script ---
  std::vector<TFakePrinter>& Printers() { return FPrinters; }
  TFakePrinter* FindPrinter(const String& name);
  void SetNTFamily(bool value) { FNTFamily = value; }
  void SetEnumFails(bool value) { FEnumFails = value; }
  void SetDefaultPrinterProfile(const String& value) { FDefaultProfile = value; }
  void SetStartDocFails(bool value) { FStartDocFails = value; }
  // Answers the print dialogs: gets the record after the hook ran and
  // returns whether the user pressed OK. Without a script dialogs are cancelled.
  void SetDialogScript(std::function<bool(TPrintDlg&)> script) { FDialogScript = std::move(script); }
  // The dialog window's bounds and the screen the hook sees.
  void SetDialogWindow(const TDialogWindow& window) { FDialogWindow = window; }

  // --- Record ---
  const std::vector<String>& Calls() const { return FCalls; }
  void ClearCalls() { FCalls.clear(); }
  // Calls whose line starts with `prefix`.
  int CountCalls(const String& prefix) const;
  // The data of every escape, in order.
  const std::vector<std::vector<std::uint8_t>>& Escapes() const { return FEscapes; }
  // What the last dialog was opened with (before the script changed it), and
  // where its hook put the window.
  const TPrintDlg& LastDialog() const { return FLastDialog; }
  const TRect& LastDialogBounds() const { return FLastDialogBounds; }
  // The settings applied by the last CreateIC, CreateDC or ResetDC.
  const TDevMode& LastContextSettings() const { return FLastContextSettings; }
  // Printers opened and not yet closed, contexts alive.
  int OpenPrinters() const { return static_cast<int>(FOpen.size()); }
  int LiveContexts() const { return FLiveContexts; }
  const TSystemPrinter& SystemPrinter() const { return FSystemPrinter; }
  void SetSystemPrinterForTest(TSystemPrinter printer) { FSystemPrinter = std::move(printer); }

  // --- TPrintingServices ---
  bool IsNTFamily() override { return FNTFamily; }
  bool EnumPrinters(bool connections, int level, std::vector<TPrinterInfo>& printers) override;
  String GetDefaultPrinterProfile() override;
  HPRINTER OpenPrinter(const String& deviceName) override;
  void ClosePrinter(HPRINTER printer) override;
  int GetDevModeSize(HPRINTER printer, const String& deviceName) override;
  bool GetDevMode(HPRINTER printer, const String& deviceName, TDevModeBlock& block) override;
  int DeviceCapability(const String& deviceName, const String& port, TDeviceCapability capability,
                       const TDevMode* devMode) override;
  bool EnumBins(const String& deviceName, const String& port, const TDevMode* devMode,
                std::vector<TPrinterBin>& bins) override;
  bool EnumPapers(const String& deviceName, const String& port, const TDevMode* devMode,
                  std::vector<TPrinterPaper>& papers) override;
  std::unique_ptr<TDeviceContext> CreateIC(const String& driver, const String& device, const String& output,
                                           const TDevMode* devMode) override;
  std::unique_ptr<TDeviceContext> CreateDC(const String& driver, const String& device, const String& output,
                                           const TDevMode* devMode) override;
  bool ResetDC(HDC dc, const TDevMode& devMode) override;
  int GetDeviceCaps(HDC dc, TDeviceCapsIndex index) override;
  std::vector<String> EnumFontFaces(HDC dc) override;
  int StartDoc(HDC dc, const String& docName, const String& output) override;
  bool EndDoc(HDC dc) override;
  bool StartPage(HDC dc) override;
  bool EndPage(HDC dc) override;
  bool AbortDoc(HDC dc) override;
  int Escape(HDC dc, int escape, const std::uint8_t* data, std::size_t size) override;
  bool PrintDlg(TPrintDlg& dialog) override;
  bool GetSystemPrinter(TSystemPrinter& printer) override;
  void SetSystemPrinter(TSystemPrinter printer) override;

 private:
  class TContext;
  friend class TContext;

  std::unique_ptr<TDeviceContext> MakeContext(const char* kind, const String& device, const TDevMode* devMode);
  TContext* OwnContext(HDC dc);
  void Record(String call) { FCalls.push_back(std::move(call)); }

  std::vector<TFakePrinter> FPrinters;
  bool FNTFamily = true;
  bool FEnumFails = false;
  bool FStartDocFails = false;
  String FDefaultProfile;
  std::function<bool(TPrintDlg&)> FDialogScript;
  TDialogWindow FDialogWindow{{100, 100, 500, 400}, {1920, 1080}};

  std::vector<String> FCalls;
  std::vector<std::vector<std::uint8_t>> FEscapes;
  TPrintDlg FLastDialog;
  TRect FLastDialogBounds;
  TDevMode FLastContextSettings{};
  std::map<std::uintptr_t, String> FOpen;  // handle -> printer name
  std::uintptr_t FNextHandle = 1;
  int FLiveContexts = 0;
  TSystemPrinter FSystemPrinter;
};
