/*
 * Defaults for the device interface and the printer-less render device. The base behaves as a
 * 96-pixel-per-inch device without a printer: lists are null, support queries and selections
 * succeed, names are only stored, and only SetPaperSize recomputes the page. The render device
 * reuses these routines at 600 pixels per inch, because GetXDPI and GetYDPI are virtual. It draws
 * on a small owned bitmap until a foreign canvas is given, and it measures text through the font
 * metrics cache.
 */
#include "KdDevice.h"

#include "KdFont.h"

// --- TKDBaseDevice ------------------------------------------------------------------

TKDBaseDevice::TKDBaseDevice() { InitPageSize(); }

// Called from each constructor: in the base constructor the virtual resolution is still the base's
// 96, giving 816 x 1056, and the render device's second call gives 5100 x 6600.
void TKDBaseDevice::InitPageSize() {
  FPageWidth = RoundHalfEven(GetXDPI() * 8.5);
  FPageHeight = RoundHalfEven(GetYDPI() * 11.0);
}

TCanvas* TKDBaseDevice::GetCanvas() { throw EAbstractError(); }
int TKDBaseDevice::GetXDPI() { return 96; }
int TKDBaseDevice::GetYDPI() { return 96; }
TRect TKDBaseDevice::GetWaste() { return TRect{}; }
void TKDBaseDevice::SetBin(int BinNum) { (void)BinNum; }

// The base TryGetPaperSource always fails, so the bin comes only from the process-wide device's
// override; with no device or no record the result is 0.
int TKDBaseDevice::GetBin() {
  int bin = 0;
  const TKDBaseDevice* global = GlobalDevice();
  if (global && global->TryGetPaperSource(bin)) return bin;
  return 0;
}

bool TKDBaseDevice::TryGetPaperSource(int& Bin) const {
  (void)Bin;
  return false;
}
TStringList* TKDBaseDevice::GetBins() { return nullptr; }
TStringList* TKDBaseDevice::GetPapers() { return nullptr; }
TStringList* TKDBaseDevice::GetFonts() { return nullptr; }
TStringList* TKDBaseDevice::GetPrinters() { return nullptr; }
TOrientation TKDBaseDevice::GetOrientation() { return FOrientation; }
void TKDBaseDevice::SetOrientation(TOrientation Value) { FOrientation = Value; }
int TKDBaseDevice::GetMaxCopies() { return 1; }
void TKDBaseDevice::SetCopies(int Value) { FCopies = Value; }
int TKDBaseDevice::GetCopies() { return FCopies; }
void TKDBaseDevice::SetDuplex(TDuplex Value) { FDuplex = Value; }
TDuplex TKDBaseDevice::GetDuplex() { return FDuplex; }
void TKDBaseDevice::SetCollate(bool Value) { FCollate = Value; }
bool TKDBaseDevice::GetCollate() { return FCollate; }
int TKDBaseDevice::GetPageHeight() { return FPageHeight; }
int TKDBaseDevice::GetPageWidth() { return FPageWidth; }
int TKDBaseDevice::TextWidth(const String& Value) {
  (void)Value;
  return 0;
}
void TKDBaseDevice::RawOut(const void* ABuffer, std::uint16_t ALength) {
  (void)ABuffer;
  (void)ALength;
}
void TKDBaseDevice::BeginDoc() {}
void TKDBaseDevice::BeginDocSelect() {}
void TKDBaseDevice::EndDoc() {}
void TKDBaseDevice::Abort() {}
void TKDBaseDevice::NewPage() {}
void TKDBaseDevice::NewPageSelect(bool PageValid) { (void)PageValid; }

bool TKDBaseDevice::SelectBin(const String& BinName, bool Exact) {
  (void)Exact;
  FBin = BinName;
  return true;
}

bool TKDBaseDevice::SelectPaper(const String& PaperName, bool Exact) {
  (void)Exact;
  FPaper = PaperName;
  return true;
}

void TKDBaseDevice::GetCustomExtents(TPoint& MinExtent, TPoint& MaxExtent) {
  (void)MinExtent;
  (void)MaxExtent;
}

// Sizes are tenths of a millimetre, converted with 254 per inch. For A4 (2100 x 2970) at 600 dpi
// this gives Round(4960.6) = 4961 by Round(7015.7) = 7016.
bool TKDBaseDevice::SetPaperSize(int Size, int Width, int Height) {
  if (Width != 0 && Height != 0) {
    FPageWidth = RoundHalfEven(GetXDPI() * static_cast<double>(Width) / 254.0);
    FPageHeight = RoundHalfEven(GetYDPI() * static_cast<double>(Height) / 254.0);
  } else if (const TPaperSizeName* paper = FindPaperSizeName(Size)) {
    FPageWidth = RoundHalfEven(GetXDPI() * paper->PaperWidth);
    FPageHeight = RoundHalfEven(GetYDPI() * paper->PaperHeight);
  } else {
    FPageWidth = RoundHalfEven(GetXDPI() * 8.5);
    FPageHeight = RoundHalfEven(GetYDPI() * 11.0);
  }
  return true;
}

bool TKDBaseDevice::SupportBin(int BinNum) {
  (void)BinNum;
  return true;
}
bool TKDBaseDevice::SupportPaper(int PaperNum) {
  (void)PaperNum;
  return true;
}
bool TKDBaseDevice::SupportOrientation() { return true; }
bool TKDBaseDevice::SupportDuplex() { return true; }
bool TKDBaseDevice::SupportCollate() { return true; }

// --- TKDRenderDevice ------------------------------------------------------------------

TKDRenderDevice::TKDRenderDevice() {
  // Repeats the base constructor's sizing now that GetXDPI and GetYDPI answer 600 for this class.
  InitPageSize();
  FPrinting = true;
  CreateOwnBitmap();
  FBitmap->SetSize(10, 10);
}

TKDRenderDevice::~TKDRenderDevice() = default;

void TKDRenderDevice::CreateOwnBitmap() {
  FBitmap = std::make_unique<TBitmap>();
  FCanvas = FBitmap->Canvas();
  FCanvas->GetFont()->SetPixelsPerInch(GetYDPI());
  // The context measures at the device's resolution too, so that a font
  // realised on it without a pixel height gets the size the canvas expects.
  FCanvas->Handle()->SetResolution(GetXDPI(), GetYDPI());
}

// A new foreign canvas replaces the current one and frees the own bitmap, while passing the
// current canvas changes nothing. Null only builds an own bitmap when none exists, so the canvas
// then points at that fresh bitmap.
void TKDRenderDevice::SetCanvas(TCanvas* Value) {
  if (Value) {
    if (Value != FCanvas) {
      FCanvas = Value;
      FBitmap.reset();
    }
  } else if (!FBitmap) {
    CreateOwnBitmap();
  }
}

// The fields hold portrait pixels. Because FOrientation starts as poLandScape, a new render device
// reads 5100 high and 6600 wide.
int TKDRenderDevice::GetPageHeight() { return FOrientation == poLandScape ? FPageWidth : FPageHeight; }
int TKDRenderDevice::GetPageWidth() { return FOrientation == poLandScape ? FPageHeight : FPageWidth; }

// Measures in whatever font is currently selected on FCanvas, whether that is the own bitmap's
// canvas or a foreign one.
int TKDRenderDevice::TextWidth(const String& Value) { return FontManager().TextWidth(*FCanvas->GetFont(), Value); }
