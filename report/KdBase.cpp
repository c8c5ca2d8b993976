// The report canvas core: units, page metrics, margins and section, cursor,
// saved positions, page events, the lifecycle, page selection, the status
// text and the device settings.
#include "KdBase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Character.h"
#include "KdDevice.h"
#include "KdPrinter.h"

namespace {

// Messages are translated before raising, so the string constants passed here serve as lookup
// keys.
[[noreturn]] void Fail(std::u16string_view Message) { RaiseEngineError(TranslateText(Message)); }

// Each destination owns one bit of the uint8 mask ValidDestination; the enum's value must stay
// below 8 to fit.
constexpr std::uint8_t DestinationBit(TReportDestination Value) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(Value));
}

}  // namespace

// --- Status label -------------------------------------------------------------

TKdStatusLabel::~TKdStatusLabel() {
  // Clearing each watcher's pointer keeps reports from keeping a freed label; SetStatusLabel
  // maintains FWatchers so that this list is complete.
  for (TBaseReport* Report : FWatchers) Report->FStatusLabel = nullptr;
}

// --- Construction ---------------------------------------------------------------

TBaseReport::TBaseReport(TComponent* AOwner) : TKDBaseComponent(AOwner) {
  // "%p" is expanded by StatusString into the current page number.
  FStatusFormat = TranslateText(u"Printing page %p");
  FTitle = u"Zephra Report";
  BaseFont.Name = u"Arial";
  BaseFont.Color = clBlack;
  BaseFont.Size = 10.0;
  // Font heights are in inches: 10 points / 72 is about 0.139 in; ascent and descent split it
  // evenly until real metrics replace them.
  BaseFont.Height = 10.0 / 72.0;
  BaseFont.Ascent = BaseFont.Height / 2.0;
  BaseFont.Descent = BaseFont.Height / 2.0;
  BaseFont.CharSet = 1;
  // Every saved-font slot starts as the base font, so restoring an unused slot returns the
  // default.
  SaveFontArr.fill(BaseFont);
  BaseFontChanged = true;
  CreateLineLists();
  // -1 marks that no usable printer exists; NoPrinters is the same test.
  FPrinterIndex = NoPrinters() ? -1 : GlobalPrinterDevice()->GetDeviceIndex();
  // ResetPrinter requires that no report is running, which holds during construction; it reads the
  // device metrics and sets margins and section from them.
  ResetPrinter();
  // Copies the application gave the printer device before this report was
  // made stay: the report starts with the device's copies, not 1.
  FCopies = NoPrinters() ? 1 : GetLocalDevice()->GetCopies();
  SetLinesPerInch(6);
  SetTextBKMode(FTextBKMode);
  // AddReportEvent inserts at the front, so end-page events added later run before this flush.
  AddReportEvent(reEndPage, TNotifyEvent::Of<&TBaseReport::FlushLineListsEvent>(this));
}

TBaseReport::~TBaseReport() {
  // Detaching from the label first removes this report from the label's watcher list before the
  // report is freed.
  SetStatusLabel(nullptr);
  try {
    if (!NoPrinters() && GetLocalDevice()->GetPrinting()) GetLocalDevice()->Abort();
  } catch (...) {
    // A destructor cannot report a device that refuses to abort.
  }
  ReleaseReport();
}

void TBaseReport::Assign(const TPersistent* Source) {
  // Copying is done by the source's AssignTo, so both directions share one list of copied
  // settings.
  if (const auto* Report = dynamic_cast<const TBaseReport*>(Source)) {
    Report->AssignTo(this);
    return;
  }
  TKDBaseComponent::Assign(Source);
}

void TBaseReport::AssignTo(TPersistent* Dest) const {
  // For a target that is no report, the plain persistent copy runs; a null target raises
  // EConvertError.
  auto* D = dynamic_cast<TBaseReport*>(Dest);
  if (D == nullptr) {
    if (Dest == nullptr) throw EConvertError(u"Cannot assign a TBaseReport to a nil");
    Dest->TPersistent::Assign(this);
    return;
  }
  D->FFirstPage = FFirstPage;
  D->FLastPage = FLastPage;
  D->FSelection = FSelection;
  D->SetStatusLabel(FStatusLabel);
  D->FStatusFormat = FStatusFormat;
  D->FStatusText.Assign(&FStatusText);
  D->FLineHeightMethod = FLineHeightMethod;
  D->FLineHeight = FLineHeight;
  // Setters are used rather than fields so derived values follow: SetUnitsFactor after SetUnits
  // keeps a user factor, and margins are set after the units because they convert with XU2I.
  D->SetLinesPerInch(FLinesPerInch);
  D->SetUnits(FUnits);
  D->SetUnitsFactor(FUnitsFactor);
  D->SetMarginLeft(FLeftMarginWidth);
  D->SetMarginRight(FRightMarginWidth);
  D->SetMarginTop(FTopMarginWidth);
  D->SetMarginBottom(FBottomMarginWidth);
  D->FTabShade = FTabShade;
  D->FTabColor = FTabColor;
  D->FBoxLineColor = FBoxLineColor;
  D->FTitle = FTitle;
  D->SetTextBKMode(FTextBKMode);
  // SetCopies requires that the target is not printing, so assigning to a running report raises
  // here.
  D->SetCopies(FCopies);
  D->SetOrientation(FOrientation);
  D->SetScaleX(FScaleX);
  D->SetScaleY(FScaleY);
  D->FMacroData.Assign(&FMacroData);
  D->FOnPrint = FOnPrint;
  D->FOnPrintPage = FOnPrintPage;
  D->FOnBeforePrint = FOnBeforePrint;
  D->FOnAfterPrint = FOnAfterPrint;
  D->FOnNewPage = FOnNewPage;
  D->FOnNewColumn = FOnNewColumn;
  D->FOnPrintHeader = FOnPrintHeader;
  D->FOnPrintFooter = FOnPrintFooter;
}

void TBaseReport::Notification(TComponent* AComponent) {
  TKDBaseComponent::Notification(AComponent);
  // When the label is removed as a component, the pointer is dropped without touching the watcher
  // list.
  if (AComponent != nullptr && AComponent == FStatusLabel) FStatusLabel = nullptr;
}

void TBaseReport::SetStatusLabel(TKdStatusLabel* Value) {
  // Setting the same label again returns early so the watcher list never holds this report twice.
  if (Value == FStatusLabel) return;
  if (FStatusLabel != nullptr) std::erase(FStatusLabel->FWatchers, this);
  FStatusLabel = Value;
  if (FStatusLabel != nullptr) FStatusLabel->FWatchers.push_back(this);
}

// --- Application events -----------------------------------------------------------

void TBaseReport::DoPrint() {
  if (FOnPrint) FOnPrint(this);
}

bool TBaseReport::DoPrintPage() {
  // Without a handler false is returned, which ends the page loop of Execute after the first page.
  if (!FOnPrintPage) return false;
  return FOnPrintPage(this, FCurrentPage);
}

void TBaseReport::DoBeforePrint() {
  if (FOnBeforePrint) FOnBeforePrint(this);
  // The orientation is applied after the handler, so a SetOrientation made in OnBeforePrint takes
  // effect for the first page.
  UpdateOrientation();
}

void TBaseReport::DoAfterPrint() {
  if (FOnAfterPrint) FOnAfterPrint(this);
}

void TBaseReport::DoNewPage() {
  if (FOnNewPage) FOnNewPage(this);
}

void TBaseReport::DoNewColumn() {
  if (FOnNewColumn) FOnNewColumn(this);
}

void TBaseReport::DoPrintHeader() {
  if (FOnPrintHeader) FOnPrintHeader(this);
}

void TBaseReport::DoPrintFooter() {
  if (FOnPrintFooter) FOnPrintFooter(this);
}

void TBaseReport::DoEndOfSection() {
  if (FOnEndOfSection) FOnEndOfSection(this);
}

TReportDestination TBaseReport::Destination() { return rdPrinter; }

// --- Simple virtual accessors ----------------------------------------------------

// A report recorded with a printer measures on the printer's information
// context, which is not printing: while the report runs, a usable printer's
// canvas is active too, or no report could be recorded with a printer.
TCanvas* TBaseReport::GetCanvas() {
  TKDBaseDevice* Device = GetLocalDevice();
  if (Device->GetPrinting()) return Device->GetCanvas();
  auto* Printer = dynamic_cast<TKdPrinterDevice*>(Device);
  // A device that is neither printing nor a usable printer raises SCanvasNotActive.
  if (!FPrinting || Printer == nullptr || Printer->InvalidPrinter()) Fail(SCanvasNotActive);
  return Printer->GetCanvas();
}

void TBaseReport::SetBKColor(TColor Value) {
  // The background colour can only be set while a report runs; otherwise SNotPrinting is raised.
  RequirePrinting();
  FBKColor = Value;
}

TColor TBaseReport::GetBKColor() const { return FBKColor; }

void TBaseReport::SetScaleX(double Value) { FScaleX = Value; }

void TBaseReport::SetScaleY(double Value) { FScaleY = Value; }

void TBaseReport::SetTextBKMode(TBKMode Value) { FTextBKMode = Value; }

void TBaseReport::SetOrientation(TOrientation Value) {
  FNewOrientation = Value;
  // During a report the new orientation waits in FNewOrientation until NewPage calls
  // UpdateOrientation.
  if (!FPrinting) UpdateOrientation();
}

TSize TBaseReport::GetTextExtent(const String& Value) { return GetCanvas()->TextExtent(Value); }

const std::array<int, 256>* TBaseReport::GetTextAdvances() { return GetCanvas()->TextAdvances(); }

int TBaseReport::PlainTextWidth(std::u16string_view Text) {
  // Advances holds widths for the first 256 code units; without the table the whole text is
  // measured at once.
  const std::array<int, 256>* Advances = GetTextAdvances();
  if (Advances == nullptr) return GetTextExtent(String(Text)).cx;
  // Summed in 64 bits and clamped to INT_MAX, so very long texts cannot overflow; for example
  // advances 7 and 8 give "AB" a width of 15.
  std::int64_t W = 0;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C >= Advances->size()) {
      // Surrogate pairs and the rest of the plane go the long way.
      W += GetTextExtent(String(Text.substr(I))).cx;
      break;
    }
    W += (*Advances)[C];
  }
  return static_cast<int>(std::min<std::int64_t>(W, INT_MAX));
}

void TBaseReport::AllowPreviewOnly() {
  // Each Allow method sets or clears the bits of the printer and preview destinations;
  // GetOutputInvalid tests the bit of the current destination.
  ValidDestination =
      static_cast<std::uint8_t>((ValidDestination & ~DestinationBit(rdPrinter)) | DestinationBit(rdPreview));
}

void TBaseReport::AllowPrinterOnly() {
  ValidDestination =
      static_cast<std::uint8_t>((ValidDestination & ~DestinationBit(rdPreview)) | DestinationBit(rdPrinter));
}

void TBaseReport::AllowAll() {
  ValidDestination =
      static_cast<std::uint8_t>(ValidDestination | DestinationBit(rdPrinter) | DestinationBit(rdPreview));
}

void TBaseReport::UnregisterGraphic(int Index) { (void)Index; }

void TBaseReport::RegisterGraphic(int Index) { (void)Index; }

void TBaseReport::ReuseGraphic(int Index) { (void)Index; }

// Output is invalid on a page outside the selection or on a destination whose bit is cleared.
bool TBaseReport::GetOutputInvalid() { return FPageInvalid || (ValidDestination & DestinationBit(Destination())) == 0; }

// --- Units and conversions -------------------------------------------------------

void TBaseReport::SetUnits(TPrintUnits Value) {
  FUnits = Value;
  // FUnitsFactor is report units per inch; unUser keeps whatever factor was set before.
  switch (Value) {
    case unInch:
      FUnitsFactor = 1.0;
      break;
    case unMM:
      FUnitsFactor = 25.4;
      break;
    case unCM:
      FUnitsFactor = 2.54;
      break;
    case unPoint:
      FUnitsFactor = 72.0;
      break;
    case unUser:
      break;
  }
}

void TBaseReport::SetUnitsFactor(double Value) {
  if (!(Value > 0.0)) return;  // also rejects NaN
  FUnitsFactor = Value;
  // Exact comparisons map the four standard factors back to their units; any other factor, such as
  // 25.39, counts as user units.
  if (Value == 1.0) {
    FUnits = unInch;
  } else if (Value == 25.4) {
    FUnits = unMM;
  } else if (Value == 2.54) {
    FUnits = unCM;
  } else if (Value == 72.0) {
    FUnits = unPoint;
  } else {
    FUnits = unUser;
  }
}

int TBaseReport::XI2D(double Pos) const {
  // Scale and zoom are percentages, hence /10000; for example 1 in, scale 100, zoom 100, left
  // waste 0.25 in at 600 dpi gives (1 - 0.25) * 600 = 450 pixels, plus AddX.
  return RoundHalfEven(((Pos + FOriginX) * FScaleX * FZoom / 10000.0 - FLeftWaste) * FXDPI) + AddX;
}

int TBaseReport::YI2D(double Pos) const {
  return RoundHalfEven(((Pos + FOriginY) * FScaleY * FZoom / 10000.0 - FTopWaste) * FYDPI) + AddY;
}

double TBaseReport::XD2I(int Pos) const {
  // XD2I undoes XI2D step by step, up to the rounding XI2D did.
  return ((Pos - AddX) / static_cast<double>(FXDPI) + FLeftWaste) * 10000.0 / (FScaleX * FZoom) - FOriginX;
}

double TBaseReport::YD2I(int Pos) const {
  return ((Pos - AddY) / static_cast<double>(FYDPI) + FTopWaste) * 10000.0 / (FScaleY * FZoom) - FOriginY;
}

// --- Page metrics ----------------------------------------------------------------

bool TBaseReport::NoPrinters() {
  // A printer device that exists but is invalid counts as no printer.
  TKdPrinterDevice* Printer = GlobalPrinterDevice();
  return Printer == nullptr || Printer->InvalidPrinter();
}

// Without a local device the global device serves, so the device calls in this file reach that
// device.
TKDBaseDevice* TBaseReport::GetLocalDevice() const { return FLocalDevice != nullptr ? FLocalDevice : GlobalDevice(); }

double TBaseReport::DevicePageWidthInches() const {
  // The device's page width covers the printable area only, so the waste on both sides is added
  // back to give the physical page in inches.
  return GetLocalDevice()->GetPageWidth() / static_cast<double>(FXDPI) + FLeftWaste + FRightWaste;
}

double TBaseReport::DevicePageHeightInches() const {
  return GetLocalDevice()->GetPageHeight() / static_cast<double>(FYDPI) + FTopWaste + FBottomWaste;
}

double TBaseReport::GetPageWidth() { return XI2U(NoPrinters() ? FNoPrinterPageWidth : DevicePageWidthInches()); }

double TBaseReport::GetPageHeight() { return YI2U(NoPrinters() ? FNoPrinterPageHeight : DevicePageHeightInches()); }

void TBaseReport::ReadDeviceMetrics() {
  // The waste is zeroed first, so destinations that return early measure from the page edge.
  FLeftWaste = 0.0;
  FRightWaste = 0.0;
  FTopWaste = 0.0;
  FBottomWaste = 0.0;
  TKDBaseDevice* Device = GetLocalDevice();
  // Without a printer only the DPI is read and the waste stays zero.
  if (NoPrinters()) {
    FXDPI = Device->GetXDPI();
    FYDPI = Device->GetYDPI();
    return;
  }
  const TReportDestination Dest = Destination();
  // Other destinations keep the DPI they had.
  if (Dest != rdPrinter && Dest != rdFile) return;
  if (auto* Printer = dynamic_cast<TKdPrinterDevice*>(Device)) Printer->ResetHandle(false);
  FXDPI = Device->GetXDPI();
  FYDPI = Device->GetYDPI();
  const TRect Waste = Device->GetWaste();
  FLeftWaste = Waste.Left / static_cast<double>(FXDPI);
  FRightWaste = Waste.Right / static_cast<double>(FXDPI);
  FTopWaste = Waste.Top / static_cast<double>(FYDPI);
  FBottomWaste = Waste.Bottom / static_cast<double>(FYDPI);
}

void TBaseReport::ResetPrinter() {
  RequireNotPrinting();
  // Margins are re-applied after the metrics so the right and bottom margins follow the new page
  // size and waste; ResetSection then resets the section to them.
  ReadDeviceMetrics();
  SetMarginLeft(FLeftMarginWidth);
  SetMarginRight(FRightMarginWidth);
  SetMarginTop(FTopMarginWidth);
  SetMarginBottom(FBottomMarginWidth);
  ResetSection();
}

void TBaseReport::UpdateOrientation() {
  if (NoPrinters()) {
    // Without a printer the stored page is swapped only when turning to or from landscape;
    // portrait to default leaves it unchanged.
    if (FNewOrientation != FOrientation && (FNewOrientation == poLandScape || FOrientation == poLandScape)) {
      std::swap(FNoPrinterPageWidth, FNoPrinterPageHeight);
    }
  } else if (FNewOrientation != poDefault) {
    GetLocalDevice()->SetOrientation(FNewOrientation);
    ReadDeviceMetrics();
  }
  FOrientation = FNewOrientation;
}

bool TBaseReport::SetPaperSize(int Size, double Width, double Height) {
  RequireNotPrinting();
  if (NoPrinters()) {
    // Without a printer, Size is ignored and only a nonzero width and height pair is stored; the
    // result is always true.
    if (Width != 0.0 && Height != 0.0) {
      FNoPrinterPageWidth = XU2I(Width);
      FNoPrinterPageHeight = YU2I(Height);
    }
    return true;
  }
  // Tenths of a millimetre: 8.5 in * 254 = 2159.
  const int TenthsWidth = RoundHalfEven(XU2I(Width) * 254.0);
  const int TenthsHeight = RoundHalfEven(YU2I(Height) * 254.0);
  const bool Result = GetLocalDevice()->SetPaperSize(Size, TenthsWidth, TenthsHeight);
  ReadDeviceMetrics();
  return Result;
}

// --- Margins and section -----------------------------------------------------------

void TBaseReport::SetMarginLeft(double Value) {
  FLeftMarginWidth = Value;
  // Margins are kept in report units and in inches, and setting one moves the section edge with
  // it.
  FLeftMargin = XU2I(Value);
  SetSectionLeft(Value);
}

void TBaseReport::SetMarginTop(double Value) {
  FTopMarginWidth = Value;
  FTopMargin = YU2I(Value);
  SetSectionTop(Value);
}

void TBaseReport::SetMarginRight(double Value) {
  FRightMarginWidth = Value;
  if (NoPrinters()) {
    // The right margin is a position measured from the left, the page width minus the margin;
    // SetSectionRight takes report units, hence XI2U.
    FRightMargin = FNoPrinterPageWidth - XU2I(Value);
  } else {
    FRightMargin = DevicePageWidthInches() - XU2I(Value);
  }
  SetSectionRight(XI2U(FRightMargin));
}

void TBaseReport::SetMarginBottom(double Value) {
  FBottomMarginWidth = Value;
  if (NoPrinters()) {
    FBottomMargin = FNoPrinterPageHeight - YU2I(Value);
  } else {
    FBottomMargin = DevicePageHeightInches() - YU2I(Value);
  }
  SetSectionBottom(YI2U(FBottomMargin));
}

void TBaseReport::SetSectionLeft(double Value) {
  FLeftSection = XU2I(Value);
  // Narrowing the section pulls the cursor inside it, and each section setter does the same on its
  // side.
  if (CursorX() < FLeftSection) PlaceCursorX(FLeftSection);
}

void TBaseReport::SetSectionRight(double Value) {
  FRightSection = XU2I(Value);
  if (CursorX() > FRightSection) PlaceCursorX(FRightSection);
}

void TBaseReport::SetSectionTop(double Value) {
  FTopSection = YU2I(Value);
  if (FCursorYPos < FTopSection) FCursorYPos = FTopSection;
}

void TBaseReport::SetSectionBottom(double Value) {
  FBottomSection = YU2I(Value);
  if (FCursorYPos > FBottomSection) FCursorYPos = FBottomSection;
}

void TBaseReport::ResetSection() {
  FLeftSection = FLeftMargin;
  FRightSection = FRightMargin;
  FTopSection = FTopMargin;
  FBottomSection = FBottomMargin;
}

// --- Cursor ------------------------------------------------------------------------

void TBaseReport::SetXPos(double Value) { PlaceCursorX(XU2I(Value)); }

void TBaseReport::SetYPos(double Value) {
  // Resetting the line height before moving keeps the next line's height from depending on the
  // previous line.
  ResetLineHeight();
  FCursorYPos = YU2I(Value);
}

void TBaseReport::GotoXY(double NewXPos, double NewYPos) {
  SetXPos(NewXPos);
  SetYPos(NewYPos);
}

void TBaseReport::Home() {
  SetColumnNum(1);
  SetLineNum(1);
}

void TBaseReport::GotoHeader() {
  ResetLineHeight();
  PlaceCursorX(LineStartPos());
  // The baseline lies one line height below the section top, less the descent, so the first line's
  // ascent fits under the top.
  FCursorYPos = FLineHeight - FDescentHeight + FTopSection;
}

void TBaseReport::GotoFooter() {
  ResetLineHeight();
  PlaceCursorX(LineStartPos());
  // The baseline sits one descent above the section bottom, so descenders end on it.
  FCursorYPos = FBottomSection - FDescentHeight;
}

void TBaseReport::AdvanceCursor(double W) {
  // A deferred advance is applied first so advances stay in order.
  SettleCursor();
  const double Inches = XU2I(W);
  const int Rotation = BaseFont.Rotation;
  if (Rotation == 0) {
    // W is in report units; converting to inches and dividing by scale*zoom/10000 keeps the cursor
    // in unscaled inches.
    FCursorXPos += Inches * 10000.0 / (FScaleX * FZoom);
    return;
  }
  const double Radians = Rotation * std::numbers::pi / 180.0;
  FCursorXPos += std::cos(Radians) * Inches * 10000.0 / (FScaleX * FZoom);
  // Device Y grows downward, so a counter-clockwise angle subtracts the sine; at 90 degrees X
  // stays and Y decreases by the full width.
  FCursorYPos -= std::sin(Radians) * Inches * 10000.0 / (FScaleY * FZoom);
}

void TBaseReport::AdvanceCursorOver(const String& Text) {
  // Rotated text moves Y as well, which a later placing of X would not undo.
  if (FDeferAdvance && BaseFont.Rotation == 0) {
    // The deferral is single-shot: clearing FDeferAdvance means only the next text is deferred,
    // measured with the scale it was printed at.
    FDeferAdvance = false;
    FAdvanceText.assign(Text);
    FAdvanceScale = FScaleX;
    FAdvancePending = true;
    return;
  }
  AdvanceCursor(TextWidth(Text) * FScaleX / 100.0);
}

void TBaseReport::SettleCursor() {
  if (!FAdvancePending) return;
  // The flag is cleared before AdvanceCursor, which calls SettleCursor itself and would otherwise
  // apply the same advance again.
  FAdvancePending = false;
  AdvanceCursor(TextWidth(FAdvanceText) * FAdvanceScale / 100.0);
}

// --- Saved positions -----------------------------------------------------------------

bool TBaseReport::PushPos() {
  // Pushing cannot fail; the true return matches PopPos, which fails on an empty stack.
  PosStack.push_back(TPosition{CursorX(), FCursorYPos});
  return true;
}

bool TBaseReport::PopPos() {
  if (PosStack.empty()) return false;
  PlaceCursorX(PosStack.back().X);
  FCursorYPos = PosStack.back().Y;
  PosStack.pop_back();
  return true;
}

bool TBaseReport::SavePos(int Index) {
  // Slots are numbered 1 to 10; other indices return false without effect.
  if (Index < 1 || Index > 10) return false;
  SavePosArr[static_cast<std::size_t>(Index - 1)] = TPosition{CursorX(), FCursorYPos};
  return true;
}

bool TBaseReport::RestorePos(int Index) {
  if (Index < 1 || Index > 10) return false;
  const std::optional<TPosition>& Slot = SavePosArr[static_cast<std::size_t>(Index - 1)];
  // A slot never saved returns false and leaves the cursor as it is.
  if (!Slot) return false;
  PlaceCursorX(Slot->X);
  FCursorYPos = Slot->Y;
  return true;
}

// --- Internal page events --------------------------------------------------------------

void TBaseReport::AddReportEvent(TReportEventType ReportEventType, const TNotifyEvent& ReportEvent) {
  // Any type other than reBeginPage goes to the end-page list; front insertion makes the latest
  // event run first.
  std::vector<TNotifyEvent>& List = ReportEventType == reBeginPage ? BeginPageList : EndPageList;
  List.insert(List.begin(), ReportEvent);
}

void TBaseReport::RemoveReportEvent(TReportEventType ReportEventType, const TNotifyEvent& ReportEvent) {
  std::vector<TNotifyEvent>& List = ReportEventType == reBeginPage ? BeginPageList : EndPageList;
  // Only the first matching entry is removed, so an event added twice must be removed twice.
  const auto It = std::find(List.begin(), List.end(), ReportEvent);
  if (It != List.end()) List.erase(It);
}

void TBaseReport::RunReportEvents(const std::vector<TNotifyEvent>& List) {
  // An entry may add or remove entries while it runs: each entry is copied
  // before the call and the size is read afresh, so the walk stays in bounds.
  for (std::size_t I = 0; I < List.size(); ++I) {
    const TNotifyEvent Event = List[I];  // NOLINT(performance-unnecessary-copy-initialization)
    Event(this);
  }
}

// --- Lifecycle --------------------------------------------------------------------------

void TBaseReport::RequirePrinting() const {
  if (!FPrinting) Fail(SNotPrinting);
  // After Abort every canvas call raises EAbort, which unwinds the application's handler without a
  // message.
  if (FAborted) throw EAbort();
}

void TBaseReport::RequireNotPrinting() const {
  if (FPrinting) Fail(SAlreadyPrinting);
}

void TBaseReport::Execute() {
  // A nested Execute must fail before the try blocks below, which would end
  // the running report on its way out.
  RequireNotPrinting();
  UpdateOrientation();
  try {
    Start();
  } catch (...) {
    // Start may fail after the report began running (in an application
    // handler of the first page, say); end it so the canvas is idle again.
    if (FPrinting) FinishExecute(true);
    throw;
  }
  try {
    // OnPrint wins when both handlers are set; with neither, DoPrint runs and does nothing. In the
    // loop each true from OnPrintPage starts another page, and an abort stops it.
    if (FOnPrint || !FOnPrintPage) {
      DoPrint();
    } else {
      while (DoPrintPage() && !FAborted) NewPage();
    }
  } catch (...) {
    FinishExecute(true);
    throw;
  }
  FinishExecute(false);
}

void TBaseReport::FinishExecute(bool AfterFailure) {
  // The flag tells Finish it runs after a failure and is cleared on both paths.
  FFinishingAfterFailure = AfterFailure;
  try {
    Finish();
    FFinishingAfterFailure = false;
  } catch (...) {
    FFinishingAfterFailure = false;
    // Whatever Finish left undone, the canvas must be idle afterwards. After
    // a failure the first exception is the one worth reporting.
    if (FPrinting) {
      ReleaseReport();
      FPrinting = false;
    }
    // On the normal path the exception from Finish propagates; after a failure it is swallowed so
    // the first one reaches the caller.
    if (!AfterFailure) throw;
  }
}

void TBaseReport::StartReport() {
  RequireNotPrinting();
  // Counters and the abort flag are reset before OnBeforePrint, so the handler sees a fresh
  // report.
  FReportDateTime = Now();
  FCurrentPage = 0;
  FJobPages = 0;
  FAborted = false;
  DoBeforePrint();
}

void TBaseReport::StartRunning() {
  ResetPrinter();
  FPrinting = true;
}

void TBaseReport::StartDevice() {
  TKdPrinterDevice* Printer = GlobalPrinterDevice();
  // A render device is made when no printer is usable and no local device is set; a local device
  // set by the application is used as it is.
  if (NoPrinters() || Printer == nullptr || FLocalDevice != nullptr) {
    if (FLocalDevice == nullptr) {
      // The report owns this device; ReleaseReport frees it.
      FOwnedDevice = std::make_unique<TKDRenderDevice>();
      FLocalDevice = FOwnedDevice.get();
    }
    FXDPI = FLocalDevice->GetXDPI();
    FYDPI = FLocalDevice->GetYDPI();
  } else {
    Printer->SetState(dsIC);
  }
  CreateLineLists();
  HookCanvasFont();
  // Reset clears the tabs, so tabs set before the report starts are pushed and restored around it.
  const bool TabsPushed = PushTabs();
  Reset();
  if (TabsPushed) PopTabs();
  FCurrentPage = 1;
  // Page 1 counts toward FJobPages only when the selection holds it and the report is not aborted.
  FPageInvalid = !(PageInRange(1) && !FAborted);
  if (!FPageInvalid) ++FJobPages;
  UpdateStatus();
}

void TBaseReport::StartPageEvents() {
  // Each step tests the abort flag, so a handler that aborts stops the steps after it.
  if (!FAborted) RunReportEvents(BeginPageList);
  if (!FAborted) DoNewPage();
  if (!FAborted) DoPrintHeader();
}

void TBaseReport::EndPageEvents() {
  DoPrintFooter();
  RunReportEvents(EndPageList);
}

void TBaseReport::AdvancePage() {
  // The qualified call runs this class's NewPage, not an override.
  TBaseReport::NewPage();
  // NewPage may have applied a new orientation, so the device metrics are read again.
  if (!NoPrinters()) ReadDeviceMetrics();
  if (!FPageInvalid) ++FJobPages;
}

void TBaseReport::BeginPageEvents() {
  RunReportEvents(BeginPageList);
  DoNewPage();
  if (FColumns > 1) DoNewColumn();
  DoPrintHeader();
}

void TBaseReport::FinishPageEvents() {
  if (FAborted) return;
  DoPrintFooter();
  if (!FAborted) RunReportEvents(EndPageList);
}

void TBaseReport::ReleaseReport() noexcept {
  // ReleaseReport is noexcept, so a failing unhook is swallowed and the rest still runs.
  try {
    UnhookCanvasFont();
  } catch (...) {
    // Releasing must go on; the hook is dropped below with the device.
  }
  FHookedFont = nullptr;
  FreeFontCache();
  FreeLineLists();
  if (FOwnedDevice) {
    // FLocalDevice is cleared only when it points to the owned device; a device set by the
    // application is kept.
    if (FLocalDevice == FOwnedDevice.get()) FLocalDevice = nullptr;
    FOwnedDevice.reset();
  }
}

void TBaseReport::EndReport() {
  FPrinting = false;
  DoAfterPrint();
}

void TBaseReport::NewPage() {
  // A pending orientation is applied first, so the page's margins and section below are computed
  // on the new page size.
  UpdateOrientation();
  RequirePrinting();
  ++FCurrentPage;
  UpdateStatus();
  FPageInvalid = !(PageInRange(FCurrentPage) && !FAborted);
  FOriginX = 0.0;
  FOriginY = 0.0;
  ResetTabs();
  // Only the right and bottom margins depend on the page size, so only they are recomputed.
  SetMarginBottom(FBottomMarginWidth);
  SetMarginRight(FRightMarginWidth);
  ResetSection();
  Home();
}

void TBaseReport::NewPara() {}

void TBaseReport::AbortPage() {
  RequirePrinting();
  // A page already invalid is not counted again, so repeated calls change nothing.
  if (FPageInvalid) return;
  FPageInvalid = true;
  // The page number is taken back, so the next page reuses it.
  --FCurrentPage;
  // Every valid page was counted when it began. This one will not be output,
  // and a count that kept it would promise the reader of the snapshot a page
  // the stream does not hold.
  --FJobPages;
}

void TBaseReport::Abort() {
  // Setting both flags makes the current page output nothing and every later RequirePrinting raise
  // EAbort.
  FAborted = true;
  FPageInvalid = true;
}

void TBaseReport::Reset() {
  // A clear black brush and a one-pixel solid black pen are the starting state of every report.
  SetBrush(clBlack, bsClear, nullptr);
  SetPen(clBlack, psSolid, 1, pmCopy);
  FOriginX = 0.0;
  FOriginY = 0.0;
  ClearColumns();
  ClearTabs();
  ResetSection();
  Home();
  FTabJustify = tjNone;
}

// --- Page selection -----------------------------------------------------------------

bool TBaseReport::PageInRange(int PageNum) const {
  // LastPage 9999 is the default and means "to the end", as the snapshot
  // header says; taken literally it would drop every page after 9999.
  if (FSelection.empty()) return FFirstPage <= PageNum && (PageNum <= FLastPage || FLastPage == kLastPageToEnd);
  // Tokens are separated by commas: "a-b" is a range, "a-" runs to the end, "-b" starts at 1, and
  // E, O, A or their full words select even, odd or all pages. For "1-3,E", page 4 fails the range
  // and hits E.
  String Token;
  bool HasStart = false;
  int RangeStart = 0;
  const std::size_t Length = FSelection.size();
  for (std::size_t I = 0; I <= Length; ++I) {
    // A comma after the end flushes the last token through the same code.
    const char16_t C = I < Length ? FSelection[I] : u',';
    if (C == u'-') {
      const String Text = Trim(Token);
      RangeStart = Text.empty() ? 1 : StrToInt(Text);
      HasStart = true;
      Token.clear();
      continue;
    }
    if (C != u',') {
      Token += C;
      continue;
    }
    // Blanks around a token are the user's layout, not part of it. An empty
    // token without a range start is no number: it raises like any other.
    const String Text = EngineUpperCase(Trim(Token));
    bool Hit = false;
    if (Text == u"E" || Text == u"EVEN") {
      Hit = PageNum % 2 == 0;
    } else if (Text == u"O" || Text == u"ODD") {
      Hit = PageNum % 2 != 0;
    } else if (Text == u"A" || Text == u"ALL") {
      Hit = true;
    } else if (Text == u"R") {
      // R never selects a page.
      Hit = false;
    } else if (Text.empty() && HasStart) {
      // "5-" with page 7 gives 7 >= 5, a hit.
      Hit = PageNum >= RangeStart;
    } else {
      const int N = StrToInt(Text);
      Hit = HasStart ? (RangeStart <= PageNum && PageNum <= N) : PageNum == N;
    }
    if (Hit) return true;
    Token.clear();
    HasStart = false;
  }
  return false;
}

// --- Status text -------------------------------------------------------------------------

String TBaseReport::StatusString() {
  String Result = FStatusFormat;
  // Codes are one character after %, case-insensitive: digits take lines of FStatusText, letters
  // take values, %% is a percent sign. "Printing page %p" on page 3 gives "Printing page 3".
  std::size_t Pos = Result.find(u'%');
  while (Pos != String::npos && Pos + 1 < Result.size()) {
    const char32_t Code = UnicodeToUpper(Result[Pos + 1]);
    String Replacement;
    if (Code >= U'0' && Code <= U'9') {
      const int Line = static_cast<int>(Code - U'0');
      // A digit beyond the status lines is replaced by an empty text.
      if (Line < FStatusText.Count()) Replacement = FStatusText.GetString(Line);
    } else {
      switch (Code) {
        case U'%':
          Replacement = u"%";
          break;
        case U'C':
          Replacement = IntToStr(FCurrentPass);
          break;
        case U'D':
          Replacement = GetDeviceName();
          break;
        case U'F':
          Replacement = IntToStr(FFirstPage);
          break;
        case U'L':
          Replacement = IntToStr(FLastPage);
          break;
        case U'N':
          Replacement = u"\r";
          break;
        case U'P':
          Replacement = IntToStr(FCurrentPage);
          break;
        case U'R':
          Replacement = GetDriverName();
          break;
        case U'S':
          Replacement = IntToStr(FTotalPasses);
          break;
        case U'T':
          Replacement = GetPort();
          break;
        default:
          Replacement = u"<ERROR-%";
          Replacement += static_cast<char16_t>(Code);
          Replacement += u'>';
          break;
      }
    }
    Result.replace(Pos, 2, Replacement);
    // The search resumes after the inserted text, so a % inside a replacement is not expanded
    // again; a lone % at the end is left as is.
    Pos = Result.find(u'%', Pos + Replacement.size());
  }
  return Result;
}

void TBaseReport::UpdateStatus() {
  if (FStatusLabel == nullptr) return;
  FStatusLabel->SetCaption(StatusString());
  // Messages are pumped so the label repaints during a long report.
  PumpMessages();
}

// --- Device settings ------------------------------------------------------------------------

void TBaseReport::SetCopies(int Value) {
  RequireNotPrinting();
  // Values of 0 or less are stored but not sent to the device.
  if (!NoPrinters() && Value > 0) GetLocalDevice()->SetCopies(Value);
  FCopies = Value;
}

TDuplex TBaseReport::GetDuplex() { return GetLocalDevice()->GetDuplex(); }

void TBaseReport::SetDuplex(TDuplex Value) { GetLocalDevice()->SetDuplex(Value); }

bool TBaseReport::GetCollate() { return GetLocalDevice()->GetCollate(); }

void TBaseReport::SetCollate(bool Value) { GetLocalDevice()->SetCollate(Value); }

int TBaseReport::GetMaxCopies() { return GetLocalDevice()->GetMaxCopies(); }

TStringList* TBaseReport::GetBins() { return GetLocalDevice()->GetBins(); }

TStringList* TBaseReport::GetPapers() { return GetLocalDevice()->GetPapers(); }

TStringList* TBaseReport::GetFonts() { return GetLocalDevice()->GetFonts(); }

TStringList* TBaseReport::GetPrinters() { return GetLocalDevice()->GetPrinters(); }

TDevMode* TBaseReport::GetDevMode() {
  TKdPrinterDevice* Printer = GlobalPrinterDevice();
  // Without a printer device there is no device mode and null is returned.
  return Printer != nullptr ? Printer->GetDevMode() : nullptr;
}

String TBaseReport::GetDeviceName() {
  // The preview destination reports its own names; without a printer the render device is named.
  if (Destination() == rdPreview) return TranslateText(u"Preview");
  if (!NoPrinters()) return GlobalPrinterDevice()->GetDevice();
  return TranslateText(u"Render");
}

String TBaseReport::GetDriverName() {
  if (Destination() == rdPreview) return TranslateText(u"Preview");
  if (!NoPrinters()) return GlobalPrinterDevice()->GetDriver();
  return TranslateText(u"Render");
}

String TBaseReport::GetPort() {
  if (Destination() == rdPreview) return TranslateText(u"Screen");
  if (!NoPrinters()) return GlobalPrinterDevice()->GetOutput();
  return TranslateText(u"Render");
}

int TBaseReport::GetPrinterIndex() {
  if (NoPrinters()) return -1;
  return GlobalPrinterDevice()->GetDeviceIndex();
}

void TBaseReport::SetPrinterIndex(int Value) {
  RequireNotPrinting();
  // -1 is allowed; lower values are ignored without reading metrics again.
  if (Value < -1) return;
  FPrinterIndex = Value;
  // The index is stored even without a printer, and ResetPrinter then reads the metrics of
  // whichever device is selected.
  if (!NoPrinters()) GlobalPrinterDevice()->SetDeviceIndex(Value);
  ResetPrinter();
}

void TBaseReport::SetOutputName(const String& Value) {
  // Without a printer the name is ignored before the printing test, so no error is raised even
  // during a report.
  if (NoPrinters()) return;
  RequireNotPrinting();
  FOutputName = Value;
  GlobalPrinterDevice()->SetOutputFile(Value);
}

bool TBaseReport::SelectPaper(const String& PaperName) {
  RequireNotPrinting();
  return GetLocalDevice()->SelectPaper(PaperName, false);
}

bool TBaseReport::SelectBin(const String& BinName) { return GetLocalDevice()->SelectBin(BinName, false); }

bool TBaseReport::SelectPrinter(const String& PrinterName) {
  RequireNotPrinting();
  TKdPrinterDevice* Printer = GlobalPrinterDevice();
  if (Printer == nullptr) return false;
  // The second call runs only when the first returns false.
  return Printer->SelectPrinter(PrinterName, true) || Printer->SelectPrinter(PrinterName, false);
}

bool TBaseReport::SupportBin(int BinNum) { return GetLocalDevice()->SupportBin(BinNum); }

bool TBaseReport::SupportPaper(int PaperNum) { return GetLocalDevice()->SupportPaper(PaperNum); }

bool TBaseReport::SupportOrientation() { return GetLocalDevice()->SupportOrientation(); }

bool TBaseReport::SupportDuplex() { return GetLocalDevice()->SupportDuplex(); }

bool TBaseReport::SupportCollate() { return GetLocalDevice()->SupportCollate(); }

void TBaseReport::ReleasePrinter() {
  if (NoPrinters()) return;
  RequireNotPrinting();
  GlobalPrinterDevice()->SaveToPrinter();
}

void TBaseReport::RecoverPrinter() {
  if (NoPrinters()) return;
  RequireNotPrinting();
  GlobalPrinterDevice()->LoadFromPrinter();
}

bool TBaseReport::ShowPrinterSetupDialog() {
  TKdPrinterDevice* Printer = GlobalPrinterDevice();
  return Printer != nullptr && Printer->PrinterSetupDialog();
}

bool TBaseReport::ShowPrintDialog() {
  TKdPrinterDevice* Printer = GlobalPrinterDevice();
  if (Printer == nullptr) return false;
  TPrintDialogRec Rec;
  Rec.Collate = Printer->GetCollate();
  Rec.Copies = Printer->GetCopies();
  Rec.FromPage = FFirstPage;
  Rec.ToPage = FLastPage;
  Rec.MinPage = 1;
  // The largest page the dialog offers is the current last page.
  Rec.MaxPage = FLastPage;
  Rec.Options = {poWarning};
  // A cancelled dialog leaves the range, copies and collation as they were.
  if (!Printer->PrintDialog(Rec)) return false;
  Printer->SetCollate(Rec.Collate);
  SetCopies(Rec.Copies);
  // A page range replaces the selection bounds, all pages reset them to 1 and to the end, and
  // other choices leave them unchanged.
  if (Rec.PrintRange == prPageNums) {
    FFirstPage = Rec.FromPage;
    FLastPage = Rec.ToPage;
  } else if (Rec.PrintRange == prAllPages) {
    FFirstPage = 1;
    FLastPage = kLastPageToEnd;
  }
  return true;
}
