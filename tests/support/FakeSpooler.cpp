/*
 * Implements the scripted spooler. Each call is logged through Record and answered from the
 * TFakePrinter whose name matches. OpenPrinter hands out handles kept in FOpen until ClosePrinter,
 * and the settings queries answer only for a handle still in that map. CreateIC and CreateDC share
 * MakeContext, which builds a TContext. A TContext counts itself in FLiveContexts and logs its
 * deletion. Calls that take a context recognise their own contexts through OwnContext and treat
 * any other context as a failure. A context's landscape flag, set at creation and by ResetDC,
 * makes GetDeviceCaps swap horizontal and vertical metrics.
 */
#include "FakeSpooler.h"

#include <algorithm>
#include <cstring>

TDevMode TFakePrinter::DefaultSettings() {
  // Value-initialised, so every member not set below stays zero.
  TDevMode dm{};
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(TDevMode);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_DUPLEX | DM_COLLATE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = DMBIN_UPPER;
  dm.dmPrintQuality = 600;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmCollate = DMCOLLATE_FALSE;
  return dm;
}

// A context of the fake: remembers its printer and whether its settings turn
// the page, and tells the spooler when it is deleted.
class TFakeSpooler::TContext : public TDeviceContext {
 public:
  // Keeps the printer's name, not a pointer, so each later query looks the printer up again. If
  // the printer is removed from Printers(), GetDeviceCaps then answers 0. FKind points at the
  // literal passed by MakeContext.
  TContext(TFakeSpooler& spooler, const char* kind, const TFakePrinter& printer)
      : TDeviceContext(printer.DpiX, printer.DpiY), FSpooler(spooler), FKind(kind), FPrinter(printer.Name) {
    SetNumColors(printer.NumColors);
    ++FSpooler.FLiveContexts;
  }
  // The log names the kind ("DeleteDC(IC)" or "DeleteDC(DC)"), not the printer.
  ~TContext() override {
    --FSpooler.FLiveContexts;
    FSpooler.Record(u"DeleteDC(" + Utf8ToString(FKind) + u")");
  }
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;

  // Landscape only when the DM_ORIENTATION bit is set and the orientation is landscape. A null
  // record or a clear bit means portrait, and each call replaces the earlier value.
  void Apply(const TDevMode* devMode) {
    FLandscape =
        devMode != nullptr && (devMode->dmFields & DM_ORIENTATION) != 0 && devMode->dmOrientation == DMORIENT_LANDSCAPE;
  }
  const String& PrinterName() const { return FPrinter; }
  bool Landscape() const { return FLandscape; }

 private:
  TFakeSpooler& FSpooler;
  const char* FKind;
  String FPrinter;
  bool FLandscape = false;
};

namespace {

// The comma is added based on the text built so far, not on position. Join({u"Title", u""}) gives
// "Title,", while Join({u"", u"x"}) gives "x".
String Join(std::initializer_list<String> parts) {
  String out;
  for (const auto& part : parts) {
    if (!out.empty()) out += u',';
    out += part;
  }
  return out;
}

}  // namespace

// The pointer points into FPrinters and becomes invalid if that vector reallocates.
TFakePrinter* TFakeSpooler::FindPrinter(const String& name) {
  const auto it =
      std::find_if(FPrinters.begin(), FPrinters.end(), [&](const TFakePrinter& p) { return p.Name == name; });
  return it == FPrinters.end() ? nullptr : &*it;
}

// rfind at position 0 is a starts-with test, so "Start" counts both StartDoc and StartPage lines.
int TFakeSpooler::CountCalls(const String& prefix) const {
  return static_cast<int>(
      std::count_if(FCalls.begin(), FCalls.end(), [&](const String& call) { return call.rfind(prefix, 0) == 0; }));
}

// The call is logged even when it fails. The output is cleared only on success, so a failure
// leaves the caller's vector as it was.
bool TFakeSpooler::EnumPrinters(bool connections, int level, std::vector<TPrinterInfo>& printers) {
  Record(u"EnumPrinters(" + IntToStr(level) + (connections ? u",connections)" : u")"));
  if (FEnumFails) return false;
  printers.clear();
  for (const auto& p : FPrinters) printers.push_back({p.Name, level == 5 ? p.Ports : String()});
  return true;
}

String TFakeSpooler::GetDefaultPrinterProfile() { return FDefaultProfile; }

// The call is logged before the lookup. Handles count up from 1 and are never reused, so a stale
// handle never matches a newer one.
HPRINTER TFakeSpooler::OpenPrinter(const String& deviceName) {
  Record(u"OpenPrinter(" + deviceName + u")");
  const TFakePrinter* printer = FindPrinter(deviceName);
  if (printer == nullptr || !printer->CanOpen) return HPRINTER::hpNone;
  const std::uintptr_t handle = FNextHandle++;
  FOpen[handle] = deviceName;
  return static_cast<HPRINTER>(handle);
}

// An unknown handle logs "ClosePrinter(?)" and changes nothing.
void TFakeSpooler::ClosePrinter(HPRINTER printer) {
  const auto it = FOpen.find(static_cast<std::uintptr_t>(printer));
  Record(u"ClosePrinter(" + (it == FOpen.end() ? String(u"?") : it->second) + u")");
  if (it != FOpen.end()) FOpen.erase(it);
}

// Returns -1 when the printer is unknown, refuses settings, or the handle is not open. The handle
// is not checked against the name. With the default 16 private bytes the result is
// sizeof(TDevMode) + 16.
int TFakeSpooler::GetDevModeSize(HPRINTER printer, const String& deviceName) {
  const TFakePrinter* p = FindPrinter(deviceName);
  if (p == nullptr || !p->CanGetSettings || FOpen.count(static_cast<std::uintptr_t>(printer)) == 0) return -1;
  return static_cast<int>(sizeof(TDevMode) + p->DriverExtra);
}

bool TFakeSpooler::GetDevMode(HPRINTER printer, const String& deviceName, TDevModeBlock& block) {
  const TFakePrinter* p = FindPrinter(deviceName);
  if (p == nullptr || !p->CanGetSettings || FOpen.count(static_cast<std::uintptr_t>(printer)) == 0) return false;
  // A block smaller than the public part plus the private bytes is refused.
  if (block.Size() < sizeof(TDevMode) + p->DriverExtra) return false;
  TDevMode dm = p->Settings;
  dm.dmSize = sizeof(TDevMode);
  dm.dmDriverExtra = p->DriverExtra;
  // The name array is zeroed first, then at most 31 characters are copied over it.
  std::fill(std::begin(dm.dmDeviceName), std::end(dm.dmDeviceName), u'\0');
  std::copy_n(p->Name.begin(), std::min<std::size_t>(p->Name.size(), 31), dm.dmDeviceName);
  std::memcpy(block.Bytes(), &dm, sizeof dm);
  // Private bytes with a pattern, so that copies of the whole block show.
  std::fill_n(block.Bytes() + sizeof dm, p->DriverExtra, std::uint8_t{0xA5});
  return true;
}

// Port and settings are ignored. An unknown printer or a capability outside the switch gives -1,
// and dcOrientation always answers 90.
int TFakeSpooler::DeviceCapability(const String& deviceName, const String&, TDeviceCapability capability,
                                   const TDevMode*) {
  const TFakePrinter* p = FindPrinter(deviceName);
  if (p == nullptr) return -1;
  switch (capability) {
    case dcCopies:
      return p->MaxCopies;
    case dcDuplex:
      return p->Duplex ? 1 : 0;
    case dcCollate:
      return p->Collate ? 1 : 0;
    case dcOrientation:
      return 90;
    case dcMinExtent:
      return p->MinExtent;
    case dcMaxExtent:
      return p->MaxExtent;
  }
  return -1;
}

// Port and settings are ignored; the scripted list replaces the caller's.
bool TFakeSpooler::EnumBins(const String& deviceName, const String&, const TDevMode*, std::vector<TPrinterBin>& bins) {
  const TFakePrinter* p = FindPrinter(deviceName);
  if (p == nullptr) return false;
  bins = p->Bins;
  return true;
}

bool TFakeSpooler::EnumPapers(const String& deviceName, const String&, const TDevMode*,
                              std::vector<TPrinterPaper>& papers) {
  const TFakePrinter* p = FindPrinter(deviceName);
  if (p == nullptr) return false;
  papers = p->Papers;
  return true;
}

std::unique_ptr<TDeviceContext> TFakeSpooler::MakeContext(const char* kind, const String& device,
                                                          const TDevMode* devMode) {
  // Logged before the lookup, for example "CreateIC(Laser)", so failed creations also show in
  // Calls().
  Record(Utf8ToString(std::string("Create") + kind) + u"(" + device + u")");
  const TFakePrinter* p = FindPrinter(device);
  if (p == nullptr || !p->CanCreateContext) return nullptr;
  // Set only for a created context; a null record is stored as a value-initialised TDevMode.
  FLastContextSettings = devMode != nullptr ? *devMode : TDevMode{};
  auto context = std::make_unique<TContext>(*this, kind, *p);
  // Applied after construction, so the context's flag matches the settings it was created with.
  context->Apply(devMode);
  return context;
}

std::unique_ptr<TDeviceContext> TFakeSpooler::CreateIC(const String&, const String& device, const String&,
                                                       const TDevMode* devMode) {
  return MakeContext("IC", device, devMode);
}

std::unique_ptr<TDeviceContext> TFakeSpooler::CreateDC(const String&, const String& device, const String&,
                                                       const TDevMode* devMode) {
  return MakeContext("DC", device, devMode);
}

// Null for any context this spooler did not create, and for null.
TFakeSpooler::TContext* TFakeSpooler::OwnContext(HDC dc) { return dynamic_cast<TContext*>(dc); }

// Updates both the context's landscape flag and LastContextSettings.
bool TFakeSpooler::ResetDC(HDC dc, const TDevMode& devMode) {
  TContext* context = OwnContext(dc);
  Record(u"ResetDC(" + (context != nullptr ? context->PrinterName() : String(u"?")) + u")");
  if (context == nullptr) return false;
  context->Apply(&devMode);
  FLastContextSettings = devMode;
  return true;
}

// Answers 0 for a foreign context, a printer no longer listed, or an index outside the switch.
// With the defaults, dciHorzRes gives 4880 in portrait and 6300 once the context is landscape.
int TFakeSpooler::GetDeviceCaps(HDC dc, TDeviceCapsIndex index) {
  const TContext* context = OwnContext(dc);
  const TFakePrinter* p = context != nullptr ? FindPrinter(context->PrinterName()) : nullptr;
  if (p == nullptr) return 0;
  const bool turn = context->Landscape();
  switch (index) {
    case dciHorzRes:
      return turn ? p->VertRes : p->HorzRes;
    case dciVertRes:
      return turn ? p->HorzRes : p->VertRes;
    case dciLogPixelsX:
      return turn ? p->DpiY : p->DpiX;
    case dciLogPixelsY:
      return turn ? p->DpiX : p->DpiY;
    case dciPhysicalWidth:
      return turn ? p->PhysicalHeight : p->PhysicalWidth;
    case dciPhysicalHeight:
      return turn ? p->PhysicalWidth : p->PhysicalHeight;
    case dciPhysicalOffsetX:
      return turn ? p->OffsetY : p->OffsetX;
    case dciPhysicalOffsetY:
      return turn ? p->OffsetX : p->OffsetY;
    case dciNumColors:
      return p->NumColors;
  }
  return 0;
}

std::vector<String> TFakeSpooler::EnumFontFaces(HDC dc) {
  const TContext* context = OwnContext(dc);
  const TFakePrinter* p = context != nullptr ? FindPrinter(context->PrinterName()) : nullptr;
  return p != nullptr ? p->Fonts : std::vector<String>();
}

// An empty output logs as "StartDoc(Title,)". The result is 0 when scripted to fail or for a
// foreign context, and 1 otherwise.
int TFakeSpooler::StartDoc(HDC dc, const String& docName, const String& output) {
  Record(u"StartDoc(" + Join({docName, output}) + u")");
  if (FStartDocFails || OwnContext(dc) == nullptr) return 0;
  return 1;
}

// These page and document calls log without arguments; their result depends only on whether the
// context is the spooler's own.
bool TFakeSpooler::EndDoc(HDC dc) {
  Record(u"EndDoc");
  return OwnContext(dc) != nullptr;
}

bool TFakeSpooler::StartPage(HDC dc) {
  Record(u"StartPage");
  return OwnContext(dc) != nullptr;
}

bool TFakeSpooler::EndPage(HDC dc) {
  Record(u"EndPage");
  return OwnContext(dc) != nullptr;
}

bool TFakeSpooler::AbortDoc(HDC dc) {
  Record(u"AbortDoc");
  return OwnContext(dc) != nullptr;
}

// The data is stored even when the call fails, and a size of 0 stores an empty entry.
int TFakeSpooler::Escape(HDC dc, int escape, const std::uint8_t* data, std::size_t size) {
  Record(u"Escape(" + Join({IntToStr(escape), IntToStr(static_cast<std::int64_t>(size))}) + u")");
  FEscapes.emplace_back(data, data + size);
  return OwnContext(dc) != nullptr ? 1 : 0;
}

// The request is copied before the hook and the script run, so LastDialog shows what the caller
// passed. DevMode is cloned so that later changes do not show in it.
bool TFakeSpooler::PrintDlg(TPrintDlg& dialog) {
  const bool setup = (dialog.Flags & PD_PRINTSETUP) != 0;
  Record(setup ? u"PrintDlg(setup)" : u"PrintDlg(print)");
  FLastDialog.DevMode = dialog.DevMode ? dialog.DevMode->Clone() : nullptr;
  FLastDialog.Driver = dialog.Driver;
  FLastDialog.Device = dialog.Device;
  FLastDialog.Output = dialog.Output;
  FLastDialog.Flags = dialog.Flags;
  FLastDialog.FromPage = dialog.FromPage;
  FLastDialog.ToPage = dialog.ToPage;
  FLastDialog.MinPage = dialog.MinPage;
  FLastDialog.MaxPage = dialog.MaxPage;
  FLastDialog.Copies = dialog.Copies;
  FLastDialog.Hook = dialog.Hook;

  // The hook works on a copy, so FDialogWindow is the same for every dialog; only the bounds the
  // hook leaves are kept.
  TDialogWindow window = FDialogWindow;
  // The hook runs only when the flag for this kind of dialog is set: the setup hook for setup, the
  // print hook otherwise.
  if (dialog.Hook && (dialog.Flags & (setup ? PD_ENABLESETUPHOOK : PD_ENABLEPRINTHOOK)) != 0) dialog.Hook(window);
  FLastDialogBounds = window.Bounds;
  return FDialogScript ? FDialogScript(dialog) : false;
}

bool TFakeSpooler::GetSystemPrinter(TSystemPrinter& printer) {
  // An empty Device means no system printer, and the caller's record is left untouched.
  if (FSystemPrinter.Device.empty()) return false;
  printer.Device = FSystemPrinter.Device;
  printer.Driver = FSystemPrinter.Driver;
  printer.Port = FSystemPrinter.Port;
  // Cloned so that the caller's changes do not reach the stored settings.
  printer.DevMode = FSystemPrinter.DevMode ? FSystemPrinter.DevMode->Clone() : nullptr;
  return true;
}

void TFakeSpooler::SetSystemPrinter(TSystemPrinter printer) {
  // Logged, unlike SetSystemPrinterForTest, which sets the same field silently.
  Record(u"SetSystemPrinter(" + printer.Device + u")");
  FSystemPrinter = std::move(printer);
}
