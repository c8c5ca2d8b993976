/*
 * Lists the platform's printers and lets the caller choose one, either by index, by name, or as
 * the system default. It keeps that printer's handle and its settings record, and switches between
 * an information context for measuring and a device context for printing, carrying the canvas's
 * brush, pen and font across each switch. Setters edit the settings record and call MarkChanged,
 * which sets FDevModeChanged; ResetHandle then applies the change to the open context, either on a
 * measuring call or between pages. A job runs BeginDoc or BeginDocSelect, then NewPage or
 * NewPageSelect for each page, then EndDoc or Abort. Dialogs and the system printer exchange a
 * whole settings record with this device.
 */
#include "KdPrinter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr int kDefaultDPI = 100;             // reported when the context gives no resolution
constexpr std::size_t kProfileLength = 255;  // the profile value is read into 256 characters
constexpr std::size_t kBinNameLength = 24;   // the platform's fixed name fields
constexpr std::size_t kPaperNameLength = 64;
constexpr int kCustomExtentLimit = 32767;                           // the settings record holds 16-bit sizes
constexpr std::size_t kMaxDevModeSize = sizeof(TDevMode) + 0xFFFF;  // dmDriverExtra is 16 bits
// Joins a printer name and a port in list entries, as in "Laser on LPT1:"; a searched name that
// contains it is matched partially.
const String kOn = u" on ";

// Drops every leading character up to and including the space, so control characters go too;
// trailing blanks stay. For example, " LPT1:" becomes "LPT1:".
String SkipBlanks(const String& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] <= u' ') ++i;
  return text.substr(i);
}

// Splits at commas; an empty text gives no pieces.
std::vector<String> SplitCommas(const String& text) {
  std::vector<String> pieces;
  if (text.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(u',', start);
    // With no comma left, npos takes the rest. "a,,b" gives "a", "" and "b", and "a," gives "a"
    // and "".
    pieces.push_back(text.substr(start, comma == String::npos ? String::npos : comma - start));
    if (comma == String::npos) break;
    start = comma + 1;
  }
  return pieces;
}

// A fixed-size name field of the platform: cut at its length or first NUL.
String FixedName(const String& name, std::size_t length) {
  // For example, with length 24, a name with a NUL after five characters keeps those five, and a
  // 30-character name without a NUL keeps its first 24.
  const String cut = name.substr(0, length);
  return cut.substr(0, cut.find(u'\0'));
}

// Equal after the engine's upper-casing, so names that differ only in letter case compare equal.
bool SameTextUnicode(const String& a, const String& b) { return EngineUpperCase(a) == EngineUpperCase(b); }

bool ContainsUnicode(const String& text, const String& part) {
  return EngineUpperCase(text).find(EngineUpperCase(part)) != String::npos;
}

// "low word as X, high word as Y; a high word of 0 takes the low word".
TPoint UnpackExtent(int packed, TPoint fallback) {
  // A negative value means the capability gave nothing, so the fallback stands. For a packed value
  // of 100 with a high word of 0, both X and Y are 100.
  if (packed < 0) return fallback;
  const int x = packed & 0xFFFF;
  const int y = (packed >> 16) & 0xFFFF;
  return TPoint{x, y == 0 ? x : y};
}

// Puts the dialog window in the middle of the screen horizontally and at a
// third of it vertically, keeping its size.
void PlaceDialog(TDialogWindow& window) {
  const int width = window.Bounds.Width();
  const int height = window.Bounds.Height();
  // For a 1024 by 768 screen and a 400 by 300 window, Left is 312 and Top is 156.
  window.Bounds.Left = (window.Screen.cx - width) / 2;
  window.Bounds.Top = (window.Screen.cy - height) / 3;
  window.Bounds.Right = window.Bounds.Left + width;
  window.Bounds.Bottom = window.Bounds.Top + height;
}

}  // namespace

// --- TKDPrinterCanvas ---------------------------------------------------------------

TKDPrinterCanvas::TKDPrinterCanvas(TKdPrinterDevice* Device) : KDDevice(Device) {
  // Font sizes then turn into printer dots. GetYDPI opens an information context if there is none
  // and falls back to kDefaultDPI.
  GetFont()->SetPixelsPerInch(Device->GetYDPI());
}

// GetHandle moves the device to at least an information context, so the canvas gets a context even
// when the device had none.
void TKDPrinterCanvas::CreateHandle() { SetHandle(KDDevice->GetHandle()); }

// --- Construction ------------------------------------------------------------------

TKdPrinterDevice::TKdPrinterDevice() : FServices(PrintingServices()) { InitPageSize(); }

TKdPrinterDevice::~TKdPrinterDevice() {
  // Dropping the context first saves and detaches the canvas before the printer goes. Clearing
  // KeepDevMode makes ReleasePrinter free the settings record as well.
  SetState(dsNone);
  KeepDevMode = false;
  ReleasePrinter();
  FPrinterList.reset();
  FCanvas.reset();
}

void TKdPrinterDevice::RequirePrinting() const {
  if (!FPrinting) RaiseEngineError(TranslateText(SDeviceNotPrinting));
}

void TKdPrinterDevice::RequireNotPrinting() const {
  if (FPrinting) RaiseEngineError(TranslateText(SDeviceAlreadyPrinting));
}

// --- Printer list and choice ---------------------------------------------------------

TStringList* TKdPrinterDevice::GetPrinters() {
  // Built on first use and kept. Entries own their TKDDeviceItem objects, and ChooseDefault,
  // OpenPrinter and SetState index into this list by FDeviceIndex.
  if (FPrinterList) return FPrinterList.get();
  auto list = std::make_unique<TStringList>(true);
  std::vector<TPrinterInfo> printers;
  const bool nt = FServices->IsNTFamily();
  // The NT family lists connections too and needs no ports (level 4); older
  // systems give each printer's ports (level 5), one entry per port.
  if (FServices->EnumPrinters(nt, nt ? 4 : 5, printers)) {
    for (const TPrinterInfo& printer : printers) {
      // NT entries carry the printer name alone, with an empty port, so matching there goes by
      // device name.
      if (nt) {
        auto item = std::make_unique<TKDDeviceItem>(printer.PrinterName, String(), String());
        list->AddObject(printer.PrinterName, item.get());
        static_cast<void>(item.release());  // the list holds it now
        continue;
      }
      std::vector<String> ports;
      // A port text such as "LPT1:, FILE:" gives two entries, "Name on LPT1:" and "Name on FILE:";
      // empty pieces are dropped.
      for (const String& piece : SplitCommas(printer.PortName)) {
        String port = SkipBlanks(piece);
        if (!port.empty()) ports.push_back(std::move(port));
      }
      if (ports.empty()) ports.emplace_back();  // a printer without ports still shows
      for (const String& port : ports) {
        auto item = std::make_unique<TKDDeviceItem>(printer.PrinterName, String(), port);
        String name = printer.PrinterName;
        name += kOn;
        name += port;
        list->AddObject(name, item.get());
        static_cast<void>(item.release());  // the list holds it now
      }
    }
  }
  FPrinterList = std::move(list);
  return FPrinterList.get();
}

int TKdPrinterDevice::GetDeviceIndex() {
  if (FDeviceIndex < 0) {
    // When no printer can be chosen, the index stays negative and every later call tries the
    // default again.
    FDeviceIndex = -2;
    ChooseDefault();
  }
  return FDeviceIndex;
}

void TKdPrinterDevice::SetDeviceIndex(int Value) {
  RequireNotPrinting();
  // Clearing the flag makes the next InvalidPrinter look at the device again.
  FInvalidPrinter = false;
  // The same index or one past the list changes nothing. A negative one picks the system default.
  if (Value == FDeviceIndex || Value >= GetPrinters()->Count()) return;
  if (Value < 0) {
    ChooseDefault();
  } else {
    OpenPrinter(Value);
  }
}

void TKdPrinterDevice::ChooseDefault() {
  FInvalidPrinter = false;
  TStringList* list = GetPrinters();
  if (list->Count() == 0) return;
  // "device,driver,port"; the driver is not needed to find the entry.
  const String profile = FServices->GetDefaultPrinterProfile();
  // A default the user named but that does not exist chooses no printer,
  // rather than one the user did not name.
  if (profile.empty() && !FServices->DefaultPrinterError().empty()) return;
  // Only the first 255 characters count. For "Laser,drv,LPT1:" the name is "Laser" and the port is
  // "LPT1:".
  const std::vector<String> pieces = SplitCommas(profile.substr(0, kProfileLength));
  const String name = pieces.empty() ? String() : SkipBlanks(pieces[0]);
  const String port = pieces.size() > 2 ? SkipBlanks(pieces[2]) : String();
  const bool nt = FServices->IsNTFamily();
  // Without a match, the last entry is chosen, as it is when the profile names nothing.
  int chosen = list->Count() - 1;
  if (!name.empty()) {
    for (int i = 0; i < list->Count(); ++i) {
      const auto* item = static_cast<const TKDDeviceItem*>(list->GetObject(i));
      // NT entries have no port, so only the device name has to agree there; older systems need
      // the port too.
      if (SameTextUnicode(item->FDeviceName, name) && (nt || SameTextUnicode(item->FOutputName, port))) {
        chosen = i;
        break;
      }
    }
  }
  OpenPrinter(chosen);
}

void TKdPrinterDevice::OpenPrinter(int Index) {
  // Index must be a valid entry of the built list; the callers check it.
  if (Index == FDeviceIndex) return;
  ReleasePrinter();
  // Job options were checked against the printer they were set for, so a new printer starts
  // without any.
  FJobOptions.clear();  // checked against the printer they were set for
  FDeviceIndex = Index;
  const auto* item = static_cast<const TKDDeviceItem*>(FPrinterList->GetObject(Index));
  FDeviceName = item->FDeviceName;
  FDriverName = item->FDriverName;
  FOutputName = item->FOutputName;
  FDriverHandle = FServices->OpenPrinter(FDeviceName);
  // KeepDevMode, set by AdoptDialog, keeps the dialog's record instead of fetching the driver's.
  // It holds for this one open only, since it is cleared afterwards.
  if (!KeepDevMode) {
    bool ok = false;
    const int size = FServices->GetDevModeSize(FDriverHandle, FDeviceName);
    // A size below the fixed record, or beyond what a 16-bit driver part allows, is refused, and
    // the printer is released again. FDeviceIndex then goes back to -2.
    if (size >= static_cast<int>(sizeof(TDevMode)) && static_cast<std::size_t>(size) <= kMaxDevModeSize) {
      FDeviceMode = std::make_unique<TDevModeBlock>(static_cast<std::size_t>(size));
      FDevModeChanged = false;
      ok = FServices->GetDevMode(FDriverHandle, FDeviceName, *FDeviceMode);
    }
    if (!ok) ReleasePrinter();
  }
  KeepDevMode = false;
}

void TKdPrinterDevice::ReleasePrinter() {
  // The context was made from this printer's record, so it goes first. The font, bin and paper
  // lists belong to this printer and are dropped with it.
  SetState(dsNone);
  if (FDeviceMode && !KeepDevMode) {
    FDeviceMode.reset();
    FDevModeChanged = false;
  }
  FDeviceIndex = -2;
  if (FDriverHandle != HPRINTER::hpNone) {
    FServices->ClosePrinter(FDriverHandle);
    FDriverHandle = HPRINTER::hpNone;
  }
  FFontList.reset();
  FBinList.reset();
  FPaperList.reset();
  FDeviceName.clear();
  FDriverName.clear();
  FOutputName.clear();
}

bool TKdPrinterDevice::InvalidPrinter() {
  // Every canvas asks on every page, from any thread: once invalid, answer
  // without touching the device again.
  if (FInvalidPrinter) return true;
  // GetDeviceIndex may choose the default printer here. The flag stays set until SetDeviceIndex or
  // ChooseDefault clears it.
  if (GetPrinters()->Count() > 0 && GetDeviceIndex() >= 0) return false;
  FInvalidPrinter = true;
  return true;
}

bool TKdPrinterDevice::SelectPrinter(const String& PrinterName, bool Exact) {
  RequireNotPrinting();
  if (PrinterName.empty()) return false;
  TStringList* list = GetPrinters();
  // Partial matching is case-insensitive and looks for the name anywhere in "device on port".
  // Exact matching compares the device name as it is. The first entry that matches wins, and the
  // current printer also counts as a match.
  const bool partial = !Exact || PrinterName.find(kOn) != String::npos;
  for (int i = 0; i < list->Count(); ++i) {
    const auto* item = static_cast<const TKDDeviceItem*>(list->GetObject(i));
    const bool match = partial ? ContainsUnicode(item->FDeviceName + kOn + item->FOutputName, PrinterName)
                               : item->FDeviceName == PrinterName;
    if (match) {
      SetDeviceIndex(i);
      return true;
    }
  }
  return false;
}

// --- Contexts ---------------------------------------------------------------------------

void TKdPrinterDevice::SetState(TDeviceState Value) {
  // A device context also serves as an information context, so asking for one while printing keeps
  // the job's context.
  if (Value == FDeviceState || (Value == dsIC && FDeviceState == dsDC)) return;
  if (DC) {
    if (FCanvas) {
      // The canvas's objects are saved before its context goes, for ResetHandle's RestoreCanvas.
      SaveCanvas();
      FCanvas->SetHandle(nullptr);
    }
    DC.reset();
  }
  if (Value != dsNone && !InvalidPrinter()) {
    const auto* item = static_cast<const TKDDeviceItem*>(FPrinterList->GetObject(FDeviceIndex));
    // The new context is made with the current settings record, so edits made before the switch
    // take effect in it.
    DC = Value == dsIC ? FServices->CreateIC(item->FDriverName, item->FDeviceName, item->FOutputName, GetDevMode())
                       : FServices->CreateDC(item->FDriverName, item->FDeviceName, item->FOutputName, GetDevMode());
    if (!DC) {
      // A failed context marks the printer invalid. The state is still recorded, so asking again
      // for the same state does not retry.
      FInvalidPrinter = true;
    } else if (FCanvas) {
      FCanvas->SetHandle(DC.get());
    }
  }
  FDeviceState = Value;
}

HDC TKdPrinterDevice::GetHandle() {
  // The result is null when no context could be made.
  SetState(dsIC);
  return DC.get();
}

void TKdPrinterDevice::ResetHandle(bool Force) {
  // Unforced, the reset happens only when an information context is open and the record has
  // changed since the last reset.
  if (!Force && !(FDeviceState == dsIC && FDevModeChanged)) return;
  // Cleared even without a context, since the next context is made from the record anyway.
  FDevModeChanged = false;
  if (FCanvas) {
    SaveCanvas();
    FCanvas->SetHandle(nullptr);
  }
  if (DC && FDeviceMode) FServices->ResetDC(DC.get(), *FDeviceMode->Get());
  if (FCanvas) {
    FCanvas->SetHandle(DC.get());
    // Pixels per inch are set before RestoreCanvas puts the font size back, so the size is worked
    // out for the new resolution.
    const int ppi = DC ? FServices->GetDeviceCaps(DC.get(), dciLogPixelsY) : 0;
    FCanvas->GetFont()->SetPixelsPerInch(ppi > 0 ? ppi : kDefaultDPI);
    RestoreCanvas();
  }
}

void TKdPrinterDevice::SaveCanvas() {
  const TBrush* brush = FCanvas->GetBrush();
  SaveBrush.Color = brush->GetColor();
  SaveBrush.Style = brush->GetStyle();
  // The previous copy goes first, so a brush without a bitmap restores none.
  SaveBrush.Bitmap.reset();
  if (brush->GetBitmap() != nullptr && !brush->GetBitmap()->GetEmpty()) {
    SaveBrush.Bitmap = std::make_unique<TBitmap>();
    SaveBrush.Bitmap->Assign(brush->GetBitmap());
  }
  const TPen* pen = FCanvas->GetPen();
  SavePen.Color = pen->GetColor();
  SavePen.PenMode = pen->GetMode();
  SavePen.Style = pen->GetStyle();
  SavePen.Width = pen->GetWidth();
  const TFont* font = FCanvas->GetFont();
  SaveFont.Name = font->GetName();
  SaveFont.Size = font->GetSize();
  SaveFont.Color = font->GetColor();
  SaveFont.Style = font->GetStyle();
}

// The size is put back after the resolution changed, so the font keeps its
// point size on the new context.
void TKdPrinterDevice::RestoreCanvas() {
  TBrush* brush = FCanvas->GetBrush();
  brush->SetColor(SaveBrush.Color);
  brush->SetStyle(SaveBrush.Style);
  brush->SetBitmap(SaveBrush.Bitmap.get());
  // The brush only refers to its bitmap: keep the copy alive here, and let
  // the one it used before go now that the brush has let go of it.
  FBrushPattern = std::move(SaveBrush.Bitmap);
  TPen* pen = FCanvas->GetPen();
  pen->SetColor(SavePen.Color);
  pen->SetMode(SavePen.PenMode);
  pen->SetStyle(SavePen.Style);
  pen->SetWidth(SavePen.Width);
  TFont* font = FCanvas->GetFont();
  font->SetName(SaveFont.Name);
  font->SetSize(SaveFont.Size);
  font->SetColor(SaveFont.Color);
  font->SetStyle(SaveFont.Style);
}

void TKdPrinterDevice::RefreshCanvas() {
  if (!FCanvas) return;
  // Detaches the canvas and attaches the same context again. NewPageSelect uses this between pages
  // when no reset is needed.
  FCanvas->SetHandle(nullptr);
  FCanvas->SetHandle(DC.get());
}

int TKdPrinterDevice::DeviceCaps(TDeviceCapsIndex Index) {
  SetState(dsIC);
  // Opens an information context if needed, and gives 0 when none can be made.
  return DC ? FServices->GetDeviceCaps(DC.get(), Index) : 0;
}

// --- Metrics ------------------------------------------------------------------------------

TCanvas* TKdPrinterDevice::GetCanvas() {
  if (!FCanvas) FCanvas = std::make_unique<TKDPrinterCanvas>(this);
  return FCanvas.get();
}

int TKdPrinterDevice::GetXDPI() {
  const int dpi = DeviceCaps(dciLogPixelsX);
  return dpi > 0 ? dpi : kDefaultDPI;
}

int TKdPrinterDevice::GetYDPI() {
  const int dpi = DeviceCaps(dciLogPixelsY);
  return dpi > 0 ? dpi : kDefaultDPI;
}

TRect TKdPrinterDevice::GetWaste() {
  // Unprintable margins in device dots. With a physical width of 5100, an offset of 150 and a
  // printable width of 4800, the right waste is 150.
  TRect waste;
  waste.Left = DeviceCaps(dciPhysicalOffsetX);
  waste.Top = DeviceCaps(dciPhysicalOffsetY);
  waste.Right = DeviceCaps(dciPhysicalWidth) - waste.Left - DeviceCaps(dciHorzRes);
  waste.Bottom = DeviceCaps(dciPhysicalHeight) - waste.Top - DeviceCaps(dciVertRes);
  return waste;
}

int TKdPrinterDevice::GetPageWidth() {
  SetState(dsIC);
  // A changed paper or orientation is applied before measuring. Without a context, the size set by
  // InitPageSize stands.
  ResetHandle(false);
  return DC ? FServices->GetDeviceCaps(DC.get(), dciHorzRes) : FPageWidth;
}

int TKdPrinterDevice::GetPageHeight() {
  SetState(dsIC);
  ResetHandle(false);
  return DC ? FServices->GetDeviceCaps(DC.get(), dciVertRes) : FPageHeight;
}

int TKdPrinterDevice::TextWidth(const String& Value) {
  // An empty text or a failed measurement gives 1, so the width is never 0.
  if (Value.empty()) return 1;
  const int width = GetTextExtentPoint32(GetHandle(), Value).cx;
  return width > 0 ? width : 1;
}

// --- Settings -------------------------------------------------------------------------------

void TKdPrinterDevice::MarkChanged(TDevMode& Mode, std::uint32_t Fields) {
  // The field bits tell the driver which fields are set, and FDevModeChanged makes the next
  // ResetHandle or NewPage apply them.
  Mode.dmFields |= Fields;
  FDevModeChanged = true;
}

bool TKdPrinterDevice::TryGetPaperSource(int& Bin) const {
  if (!FDeviceMode) return false;
  Bin = FDeviceMode->Get()->dmDefaultSource;
  return true;
}

int TKdPrinterDevice::GetBin() {
  int bin = 0;
  return TryGetPaperSource(bin) ? bin : 0;
}

void TKdPrinterDevice::SetBin(int BinNum) {
  TDevMode* dm = GetDevMode();
  // The bin number is not checked against GetBins here, unlike SelectBin.
  if (dm == nullptr || dm->dmDefaultSource == BinNum) return;
  dm->dmDefaultSource = static_cast<std::int16_t>(BinNum);
  MarkChanged(*dm, DM_DEFAULTSOURCE);
}

TOrientation TKdPrinterDevice::GetOrientation() {
  SetState(dsIC);
  const TDevMode* dm = GetDevMode();
  // Anything but the landscape value, including having no record, reads as portrait.
  return dm != nullptr && dm->dmOrientation == DMORIENT_LANDSCAPE ? poLandScape : poPortrait;
}

void TKdPrinterDevice::SetOrientation(TOrientation Value) {
  TDevMode* dm = GetDevMode();
  if (Value == poDefault || dm == nullptr) return;
  // The record's value is the enumeration's value plus one. poDefault leaves the record as it is.
  const auto orientation = static_cast<std::int16_t>(Value + 1);
  if (dm->dmOrientation == orientation) return;
  dm->dmOrientation = orientation;
  MarkChanged(*dm, DM_ORIENTATION);
}

int TKdPrinterDevice::GetMaxCopies() {
  if (InvalidPrinter()) return 1;
  // A failed query or an invalid printer gives 1.
  const int copies = FServices->DeviceCapability(FDeviceName, FOutputName, dcCopies, GetDevMode());
  return copies > 0 ? copies : 1;
}

// Only counts below MaxCopies are taken; the maximum itself is refused, which
// callers that stored copies this way rely on.
void TKdPrinterDevice::SetCopies(int Value) {
  RequireNotPrinting();
  // With a maximum of 99, 98 is taken and 99 is refused. A printer reporting 1 takes no count at
  // all.
  if (Value <= 0 || Value >= GetMaxCopies()) return;
  TDevMode* dm = GetDevMode();
  if (dm == nullptr || dm->dmCopies == Value) return;
  dm->dmCopies = static_cast<std::int16_t>(Value);
  MarkChanged(*dm, DM_COPIES);
}

int TKdPrinterDevice::GetCopies() {
  const TDevMode* dm = GetDevMode();
  return dm != nullptr && dm->dmCopies > 0 ? dm->dmCopies : 1;
}

void TKdPrinterDevice::SetDuplex(TDuplex Value) {
  RequireNotPrinting();
  // Unsupported duplex is passed over without an error; the support check also covers having no
  // record.
  if (!SupportDuplex()) return;
  TDevMode* dm = GetDevMode();
  // The same plus-one mapping as orientation; GetDuplex undoes it and reads values out of range as
  // simplex.
  const auto duplex = static_cast<std::int16_t>(Value + 1);
  if (dm->dmDuplex == duplex) return;
  dm->dmDuplex = duplex;
  MarkChanged(*dm, DM_DUPLEX);
}

TDuplex TKdPrinterDevice::GetDuplex() {
  const TDevMode* dm = GetDevMode();
  if (dm == nullptr || dm->dmDuplex < DMDUP_SIMPLEX || dm->dmDuplex > DMDUP_HORIZONTAL) return dupSimplex;
  return static_cast<TDuplex>(dm->dmDuplex - 1);
}

void TKdPrinterDevice::SetCollate(bool Value) {
  RequireNotPrinting();
  if (!SupportCollate()) return;
  TDevMode* dm = GetDevMode();
  const std::int16_t collate = Value ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  if (dm->dmCollate == collate) return;
  dm->dmCollate = collate;
  MarkChanged(*dm, DM_COLLATE);
}

bool TKdPrinterDevice::GetCollate() {
  const TDevMode* dm = GetDevMode();
  return dm != nullptr && dm->dmCollate == DMCOLLATE_TRUE;
}

void TKdPrinterDevice::GetCustomExtents(TPoint& MinExtent, TPoint& MaxExtent) {
  // When the capability query fails, the minimum falls back to 1 by 1 and the maximum to the
  // 16-bit limit.
  MinExtent =
      UnpackExtent(FServices->DeviceCapability(FDeviceName, FOutputName, dcMinExtent, GetDevMode()), TPoint{1, 1});
  MaxExtent = UnpackExtent(FServices->DeviceCapability(FDeviceName, FOutputName, dcMaxExtent, GetDevMode()),
                           TPoint{kCustomExtentLimit, kCustomExtentLimit});
}

bool TKdPrinterDevice::SetPaperSize(int Size, int Width, int Height) {
  RequireNotPrinting();
  TDevMode* dm = GetDevMode();
  if (dm == nullptr) return false;
  // A zero width or height chooses a listed paper number and clears any custom size. Otherwise a
  // custom size is set.
  if (Width == 0 || Height == 0) {
    if (!SupportPaper(Size)) return false;
    if (dm->dmPaperSize != Size || dm->dmPaperWidth != 0 || dm->dmPaperLength != 0) {
      dm->dmPaperSize = static_cast<std::int16_t>(Size);
      dm->dmPaperWidth = 0;
      dm->dmPaperLength = 0;
      MarkChanged(*dm, DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
    }
    return true;
  }
  // A custom size already in the record returns true without checking it again. A new one must lie
  // inside the driver's extents and fit the 16-bit fields.
  if (dm->dmPaperSize != DMPAPER_USER || dm->dmPaperWidth != Width || dm->dmPaperLength != Height) {
    TPoint minExtent, maxExtent;
    GetCustomExtents(minExtent, maxExtent);
    if (Width < minExtent.X || Width > maxExtent.X || Height < minExtent.Y || Height > maxExtent.Y) return false;
    if (Width > kCustomExtentLimit || Height > kCustomExtentLimit) return false;
    dm->dmPaperSize = DMPAPER_USER;
    dm->dmPaperWidth = static_cast<std::int16_t>(Width);
    dm->dmPaperLength = static_cast<std::int16_t>(Height);
    MarkChanged(*dm, DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
  }
  return true;
}

std::unique_ptr<TStringList> TKdPrinterDevice::BuildNumberList(bool Bins) {
  SetState(dsIC);
  auto list = std::make_unique<TStringList>(true);
  // Without a chosen printer the list is empty. GetBins and GetPapers still cache it until
  // ReleasePrinter.
  if (FDeviceIndex < 0) return list;
  if (Bins) {
    std::vector<TPrinterBin> bins;
    if (FServices->EnumBins(FDeviceName, FOutputName, GetDevMode(), bins)) {
      for (const TPrinterBin& bin : bins) {
        auto number = std::make_unique<TKDNumberObject>(bin.Number);
        list->AddObject(FixedName(bin.Name, kBinNameLength), number.get());
        static_cast<void>(number.release());  // the list holds it now
      }
    }
  } else {
    std::vector<TPrinterPaper> papers;
    if (FServices->EnumPapers(FDeviceName, FOutputName, GetDevMode(), papers)) {
      for (const TPrinterPaper& paper : papers) {
        auto number = std::make_unique<TKDNumberObject>(paper.Number);
        list->AddObject(FixedName(paper.Name, kPaperNameLength), number.get());
        static_cast<void>(number.release());  // the list holds it now
      }
    }
  }
  return list;
}

TStringList* TKdPrinterDevice::GetBins() {
  if (!FBinList) FBinList = BuildNumberList(true);
  return FBinList.get();
}

TStringList* TKdPrinterDevice::GetPapers() {
  if (!FPaperList) FPaperList = BuildNumberList(false);
  return FPaperList.get();
}

TStringList* TKdPrinterDevice::GetFonts() {
  if (!FFontList) {
    auto list = std::make_unique<TStringList>();
    // Without a context the list stays empty, and it is cached that way until ReleasePrinter.
    if (HDC dc = GetHandle()) {
      for (const String& face : FServices->EnumFontFaces(dc)) list->Add(face);
    }
    FFontList = std::move(list);
  }
  return FFontList.get();
}

bool TKdPrinterDevice::ListHasNumber(TStringList* List, int Number) {
  for (int i = 0; i < List->Count(); ++i) {
    // Every object in List must be a TKDNumberObject, as BuildNumberList makes them.
    if (static_cast<const TKDNumberObject*>(List->GetObject(i))->FValue == Number) return true;
  }
  return false;
}

namespace {

// The first entry of `list` named `name` (Exact) or containing it in any
// letter case; -1 when none.
int FindByName(TStringList* list, const String& name, bool exact) {
  for (int i = 0; i < list->Count(); ++i) {
    // Exact comparison is case-sensitive; the other way matches a part in any letter case.
    if (exact ? list->GetString(i) == name : ContainsUnicode(list->GetString(i), name)) return i;
  }
  return -1;
}

}  // namespace

bool TKdPrinterDevice::SelectBin(const String& BinName, bool Exact) {
  TStringList* bins = GetBins();
  const int index = FindByName(bins, BinName, Exact);
  TDevMode* dm = GetDevMode();
  if (index < 0 || dm == nullptr) return false;
  const int number = static_cast<const TKDNumberObject*>(bins->GetObject(index))->FValue;
  // SelectBin does not require the device to be idle. A bin chosen while printing is applied at
  // the next NewPage, whose ResetHandle(true) follows FDevModeChanged.
  if (dm->dmDefaultSource != number) {
    dm->dmDefaultSource = static_cast<std::int16_t>(number);
    MarkChanged(*dm, DM_DEFAULTSOURCE);
  }
  return true;
}

// A paper chosen by name also drops a custom width and length, which would
// otherwise keep overriding the paper number.
bool TKdPrinterDevice::SelectPaper(const String& PaperName, bool Exact) {
  RequireNotPrinting();
  TStringList* papers = GetPapers();
  const int index = FindByName(papers, PaperName, Exact);
  TDevMode* dm = GetDevMode();
  if (index < 0 || dm == nullptr) return false;
  const int number = static_cast<const TKDNumberObject*>(papers->GetObject(index))->FValue;
  if (dm->dmPaperSize != number || dm->dmPaperWidth != 0 || dm->dmPaperLength != 0) {
    dm->dmPaperSize = static_cast<std::int16_t>(number);
    dm->dmPaperWidth = 0;
    dm->dmPaperLength = 0;
    MarkChanged(*dm, DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
  }
  return true;
}

bool TKdPrinterDevice::SupportBin(int BinNum) {
  const TDevMode* dm = GetDevMode();
  // The field bit in the record tells whether the driver takes the setting at all; the number must
  // also be in the driver's list.
  return dm != nullptr && (dm->dmFields & DM_DEFAULTSOURCE) != 0 && ListHasNumber(GetBins(), BinNum);
}

bool TKdPrinterDevice::SupportPaper(int PaperNum) {
  const TDevMode* dm = GetDevMode();
  return dm != nullptr && (dm->dmFields & DM_PAPERSIZE) != 0 && ListHasNumber(GetPapers(), PaperNum);
}

bool TKdPrinterDevice::SupportOrientation() {
  const TDevMode* dm = GetDevMode();
  return dm != nullptr && (dm->dmFields & DM_ORIENTATION) != 0;
}

bool TKdPrinterDevice::SupportDuplex() {
  const TDevMode* dm = GetDevMode();
  return dm != nullptr && (dm->dmFields & DM_DUPLEX) != 0;
}

bool TKdPrinterDevice::SupportCollate() {
  const TDevMode* dm = GetDevMode();
  return dm != nullptr && (dm->dmFields & DM_COLLATE) != 0;
}

void TKdPrinterDevice::SetOutputFile(const String& Value) {
  RequireNotPrinting();
  // StartDoc receives it, and EndDoc clears it, so it holds for one job.
  FOutputFile = Value;
}

// --- Print job --------------------------------------------------------------------------------

void TKdPrinterDevice::RawOut(const void* ABuffer, std::uint16_t ALength) {
  // The passthrough block is a little-endian 16-bit length followed by the bytes. A length of 300
  // gives 0x2C and 0x01.
  std::vector<std::uint8_t> block(std::size_t{ALength} + 2);
  block[0] = static_cast<std::uint8_t>(ALength & 0xFF);
  block[1] = static_cast<std::uint8_t>(ALength >> 8);
  if (ALength > 0) std::memcpy(block.data() + 2, ABuffer, ALength);
  FServices->Escape(GetHandle(), PASSTHROUGH, block.data(), block.size());
}

void TKdPrinterDevice::BeginDocSelect() {
  RequireNotPrinting();
  // A pending record change is applied while only the information context is open. SetState(dsDC)
  // then replaces that context with the printing one.
  ResetHandle(false);
  SetState(dsDC);
  FPrinting = true;
  FAborted = false;
  RefreshCanvas();
  // Job options are applied after StartDoc; any failure goes back out of printing before raising.
  if (!DC || FServices->StartDoc(DC.get(), FTitle, FOutputFile) <= 0 ||
      (!FJobOptions.empty() && !FServices->SetJobOptions(DC.get(), FJobOptions))) {
    // A job the spooler refuses would otherwise print nothing without a word.
    FPrinting = false;
    SetState(dsNone);
    throw EPrinter(u"The print job \"" + FTitle + u"\" could not be started on the printer \"" + FDeviceName + u"\"" +
                   SpoolerReason());
  }
  // No page is open yet; NewPage or NewPageSelect starts the first one.
  OnPage = false;
}

void TKdPrinterDevice::BeginDoc() {
  BeginDocSelect();
  FServices->StartPage(DC.get());
  OnPage = true;
}

void TKdPrinterDevice::NewPage() {
  RequirePrinting();
  if (OnPage) FServices->EndPage(DC.get());
  // A record changed during the job, such as bin or paper, resets the context between pages, so it
  // applies from the next page on.
  if (FDevModeChanged) ResetHandle(true);
  FServices->StartPage(DC.get());
  OnPage = true;
}

void TKdPrinterDevice::NewPageSelect(bool PageValid) {
  RequirePrinting();
  if (OnPage) FServices->EndPage(DC.get());
  if (FDevModeChanged) {
    ResetHandle(true);
  } else {
    RefreshCanvas();
  }
  // With PageValid false no page is opened, so the next NewPage or EndDoc does not end one.
  if (PageValid) FServices->StartPage(DC.get());
  OnPage = PageValid;
}

// A job the spooler does not complete raises once the device is back out of
// printing, so that a failed job is never taken for a printed one.
void TKdPrinterDevice::EndDoc() {
  RequirePrinting();
  if (OnPage) FServices->EndPage(DC.get());
  OnPage = false;
  // An aborted job has already been ended by AbortDoc, so EndDoc is not called and nothing is
  // raised.
  const bool ended = FAborted || FServices->EndDoc(DC.get());
  // The spooler's reason is read while the context still exists.
  const String reason = ended ? String() : SpoolerReason();
  SetState(dsNone);
  FPrinting = false;
  FAborted = false;
  FOutputFile.clear();
  if (!ended) {
    throw EPrinter(u"The print job \"" + FTitle + u"\" failed on the printer \"" + FDeviceName + u"\"" + reason);
  }
}

void TKdPrinterDevice::SendDocument(const char* Format, const std::uint8_t* Data, std::size_t Size) {
  RequirePrinting();
  if (!FServices->SendDocument(DC.get(), Format, Data, Size)) {
    throw EPrinter(u"The printer \"" + FDeviceName + u"\" did not take the document of \"" + FTitle + u"\"" +
                   SpoolerReason());
  }
  // The job id is taken once the document has been accepted.
  FJobId = FServices->JobId(DC.get());
}

void TKdPrinterDevice::DescribeDocument(const TDocumentLayout& Layout) {
  RequirePrinting();
  FServices->DescribeDocument(DC.get(), Layout);
}

void TKdPrinterDevice::SetJobOption(const String& Name, const String& Value) {
  RequireNotPrinting();
  const auto same = [&](const TJobOption& o) { return o.Name == Name; };
  // An empty value removes the option. Any other value is checked against the chosen printer, then
  // replaces one of the same name or is added.
  if (Value.empty()) {
    std::erase_if(FJobOptions, same);
    return;
  }
  if (InvalidPrinter()) throw EPrinter(u"No printer is chosen for the job option \"" + Name + u"\"");
  if (!FServices->CheckJobOption(FDeviceName, TJobOption{Name, Value})) {
    const String reason = FServices->LastErrorText();
    throw EPrinter(reason.empty() ? u"The printer \"" + FDeviceName + u"\" takes no job option \"" + Name + u"\""
                                  : reason);
  }
  const auto it = std::find_if(FJobOptions.begin(), FJobOptions.end(), same);
  if (it != FJobOptions.end()) {
    it->Value = Value;
  } else {
    FJobOptions.push_back(TJobOption{Name, Value});
  }
}

String TKdPrinterDevice::GetPrinterState() {
  return InvalidPrinter() ? String() : FServices->PrinterState(FDeviceName);
}

String TKdPrinterDevice::SpoolerReason() const {
  const String reason = FServices->LastErrorText();
  // Gives ": reason" to append to a message, or the empty text.
  return reason.empty() ? String() : u": " + reason;
}

void TKdPrinterDevice::Abort() {
  RequirePrinting();
  FServices->AbortDoc(DC.get());
  FAborted = true;
  OnPage = false;  // the aborted job has no page left to end
  EndDoc();
}

// --- Platform printer object ------------------------------------------------------------------

void TKdPrinterDevice::SaveToPrinter() {
  RequireNotPrinting();
  if (FDeviceIndex < 0) return;
  TSystemPrinter printer{FDeviceName, FDriverName, FOutputName, std::move(FDeviceMode)};
  FServices->SetSystemPrinter(std::move(printer));
  ReleasePrinter();
}

// Only the settings are taken from the platform's record: this record keeps
// its own size fields, which describe the driver bytes behind it.
void TKdPrinterDevice::LoadFromPrinter() {
  RequireNotPrinting();
  TSystemPrinter printer;
  if (!FServices->GetSystemPrinter(printer)) return;
  // Set again after the copy, because opening a printer fetches a fresh record and clears the
  // flag.
  FDevModeChanged = true;
  if (!SelectPrinter(printer.Device, true)) return;
  TDevMode* dm = GetDevMode();
  if (dm != nullptr && printer.DevMode) {
    constexpr std::size_t first = offsetof(TDevMode, dmFields);
    // Bytes are copied from dmFields up to the end of the shorter of the two records; this
    // record's leading size fields stay its own.
    const std::size_t count = std::min(printer.DevMode->Size(), sizeof(TDevMode)) - first;
    std::memcpy(reinterpret_cast<std::uint8_t*>(dm) + first, printer.DevMode->Bytes() + first, count);
  }
  FDevModeChanged = true;
}

// --- Dialogs ----------------------------------------------------------------------------------

TPrintDlg TKdPrinterDevice::MakeDialog(std::uint32_t Flags) {
  SetState(dsIC);
  TPrintDlg dialog;
  // The dialog works on a copy, so a cancelled dialog leaves this device's record untouched.
  dialog.DevMode = FDeviceMode ? FDeviceMode->Clone() : nullptr;
  dialog.Driver = FDriverName;
  dialog.Device = FDeviceName;
  dialog.Output = FOutputName;
  dialog.Flags = Flags;
  dialog.Hook = PlaceDialog;
  return dialog;
}

void TKdPrinterDevice::AdoptDialog(TPrintDlg& Dialog) {
  if (Dialog.DevMode) {
    FDeviceMode = std::move(Dialog.DevMode);
    // KeepDevMode makes the OpenPrinter reached through SelectPrinter keep this record. If the
    // same printer is chosen again, no open happens and the record simply stays replaced.
    KeepDevMode = true;
  }
  // Older systems list "device on port", so the name is built the same way to find that entry.
  SelectPrinter(FServices->IsNTFamily() ? Dialog.Device : Dialog.Device + kOn + Dialog.Output, true);
  // The adopted record belongs to the chosen printer only; a later change of
  // printer must fetch that printer's own settings.
  KeepDevMode = false;
}

bool TKdPrinterDevice::PrinterSetupDialog() {
  RequireNotPrinting();
  TPrintDlg dialog = MakeDialog(PD_PRINTSETUP | PD_ENABLESETUPHOOK);
  const bool ok = FServices->PrintDlg(dialog);
  if (ok) AdoptDialog(dialog);
  // Set even on cancel, so the next measuring call resets the information context.
  FDevModeChanged = true;
  return ok;
}

bool TKdPrinterDevice::PrintDialog(TPrintDialogRec& PrintDialogRec) {
  RequireNotPrinting();
  // Copies are put into the record before MakeDialog copies it, so the dialog starts from them.
  SetCopies(PrintDialogRec.Copies);
  const TPrintDialogOptions options = PrintDialogRec.Options;
  std::uint32_t flags = PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK | PD_USEDEVMODECOPIESANDCOLLATE;
  if (PrintDialogRec.PrintRange == prSelection) flags |= PD_SELECTION;
  if (PrintDialogRec.PrintRange == prPageNums) flags |= PD_PAGENUMS;
  if (PrintDialogRec.Collate) flags |= PD_COLLATE;
  if (!options.Contains(poPrintToFile)) flags |= PD_HIDEPRINTTOFILE;
  if (!options.Contains(poPageNums)) flags |= PD_NOPAGENUMS;
  if (!options.Contains(poSelection)) flags |= PD_NOSELECTION;
  if (options.Contains(poDisablePrintToFile)) flags |= PD_DISABLEPRINTTOFILE;
  if (options.Contains(poHelp)) flags |= PD_SHOWHELP;
  if (!options.Contains(poWarning)) flags |= PD_NOWARNING;
  if (PrintDialogRec.PrintToFile) flags |= PD_PRINTTOFILE;

  TPrintDlg dialog = MakeDialog(flags);
  dialog.FromPage = PrintDialogRec.FromPage;
  dialog.ToPage = PrintDialogRec.ToPage;
  dialog.MinPage = PrintDialogRec.MinPage;
  dialog.MaxPage = PrintDialogRec.MaxPage;
  dialog.Copies = PrintDialogRec.Copies;
  const bool ok = FServices->PrintDlg(dialog);
  if (ok) {
    AdoptDialog(dialog);
    // Copies and collate live in the settings record (the dialog was asked to
    // keep them there); the flag only counts for a printer without collation.
    PrintDialogRec.Collate = SupportCollate() ? GetCollate() : (dialog.Flags & PD_COLLATE) != 0;
    PrintDialogRec.PrintToFile = (dialog.Flags & PD_PRINTTOFILE) != 0;
    PrintDialogRec.PrintRange = (dialog.Flags & PD_SELECTION) != 0  ? prSelection
                                : (dialog.Flags & PD_PAGENUMS) != 0 ? prPageNums
                                                                    : prAllPages;
    PrintDialogRec.FromPage = dialog.FromPage;
    PrintDialogRec.ToPage = dialog.ToPage;
    // Copies are read back from the adopted record, not from the dialog's field.
    PrintDialogRec.Copies = GetCopies();
  }
  FDevModeChanged = true;
  return ok;
}

// A cancelled dialog leaves the range, copies and collate as they were.
bool TKdPrinterDevice::SimplePrintDialog(int& FirstPage, int& LastPage) {
  TPrintDialogRec rec;
  rec.Collate = GetCollate();
  rec.Copies = GetCopies();
  rec.FromPage = FirstPage;
  rec.ToPage = LastPage;
  rec.MinPage = 1;
  rec.MaxPage = LastPage;
  rec.Options = {poPageNums, poWarning};
  const bool ok = PrintDialog(rec);
  if (!ok) return false;
  SetCollate(rec.Collate);
  SetCopies(rec.Copies);
  if (rec.PrintRange == prPageNums) {
    FirstPage = rec.FromPage;
    LastPage = rec.ToPage;
  } else if (rec.PrintRange == prAllPages) {
    FirstPage = 1;
    // All pages stands for 1 to 9999; a selection leaves the range as it was.
    LastPage = 9999;
  }
  return true;
}

// --- Process-wide device --------------------------------------------------------------------

TKDBaseDevice* GlobalDevice() {
  // Made on first demand; the static is complete only after the device is, so
  // it goes before anything the device's construction brought up.
  // The printer list and validity are settled here, inside the thread-safe
  // initialisation, so that canvases on several threads only read them.
  static const std::unique_ptr<TKDBaseDevice> device = [] {
    auto printer = std::make_unique<TKdPrinterDevice>();
    // Building the list and settling validity here means the result of InvalidPrinter is already
    // cached before any canvas asks.
    printer->InvalidPrinter();
    return printer;
  }();
  return device.get();
}

// The global device is always a TKdPrinterDevice here, so the cast gives the printer device.
TKdPrinterDevice* GlobalPrinterDevice() { return dynamic_cast<TKdPrinterDevice*>(GlobalDevice()); }
