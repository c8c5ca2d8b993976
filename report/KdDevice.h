#pragma once
// Output devices: what the report canvas lays out and measures against. A
// device supplies a drawing surface (a platform canvas), the resolution, the
// unprintable margins and the printable page size in device pixels, text
// widths, paper and printer settings and the brackets of a print job.
//
// - TKDBaseDevice fixes the interface and gives printer-less defaults: 96
//   pixels per inch, no unprintable margins, a Letter page.
// - TKDRenderDevice measures without a printer at 600 pixels per inch; its
//   text widths come from the font metrics cache (KdFont.h).
// - TKdPrinterDevice (KdPrinter.h) is a system printer; the engine makes one,
//   the process-wide device.
//
// The interface below is the complete set of virtual operations; the printer
// device overrides all of them but GetBin. Printer-only operations (ResetHandle,
// State, DeviceIndex, OutputFile, the printer names, DevMode, SaveToPrinter,
// LoadFromPrinter, SelectPrinter, the dialogs, InvalidPrinter) are members of
// TKdPrinterDevice alone: every caller reaches them through
// GlobalPrinterDevice(), which is null when there is no printer device, so a
// base-class default could only hide a missing check.
//
// Devices are used by one thread at a time and take no locks; the font
// metrics cache behind the render device has its own.
#include <cstdint>
#include <memory>

#include "Classes.h"
#include "Graphics.h"
#include "KdDefine.h"

class TKdPrinterDevice;

class TKDBaseDevice : public TObject {
 public:
  // Copies 1, poLandScape, and a Letter page of Round(XDPI * 8.5) x
  // Round(YDPI * 11) pixels at the resolution of the class being built.
  // Derived classes call InitPageSize() from their own constructor, because
  // only then do the virtual XDPI and YDPI answer for them.
  TKDBaseDevice();
  ~TKDBaseDevice() override = default;
  TKDBaseDevice(const TKDBaseDevice&) = delete;
  TKDBaseDevice& operator=(const TKDBaseDevice&) = delete;

  const String& GetTitle() const { return FTitle; }
  void SetTitle(const String& Value) { FTitle = Value; }
  bool GetPrinting() const { return FPrinting; }
  bool GetAborted() const { return FAborted; }

  // The drawing surface; the base has none and raises EAbstractError.
  virtual TCanvas* GetCanvas();
  // Pixels per inch, always positive.
  virtual int GetXDPI();
  virtual int GetYDPI();
  // Unprintable margins in pixels (Left, Top, Right, Bottom); none here.
  virtual TRect GetWaste();
  virtual void SetBin(int BinNum);
  // The paper source of the process-wide printer device's settings; 0 (no
  // paper source) when that device has no settings record.
  virtual int GetBin();
  // Lists owned by the device, or null when it has none (as here).
  virtual TStringList* GetBins();
  virtual TStringList* GetPapers();
  virtual TStringList* GetFonts();
  virtual TStringList* GetPrinters();
  virtual TOrientation GetOrientation();
  virtual void SetOrientation(TOrientation Value);
  virtual int GetMaxCopies();
  virtual void SetCopies(int Value);
  virtual int GetCopies();
  virtual void SetDuplex(TDuplex Value);
  virtual TDuplex GetDuplex();
  virtual void SetCollate(bool Value);
  virtual bool GetCollate();
  // The printable area in pixels, not the physical sheet.
  virtual int GetPageHeight();
  virtual int GetPageWidth();
  // Width in pixels of Value in the font selected on the device canvas.
  virtual int TextWidth(const String& Value);
  // Passes ALength bytes straight to the device.
  virtual void RawOut(const void* ABuffer, std::uint16_t ALength);
  virtual void BeginDoc();
  virtual void BeginDocSelect();
  virtual void EndDoc();
  virtual void Abort();
  virtual void NewPage();
  virtual void NewPageSelect(bool PageValid);
  // Remember the name and succeed here.
  virtual bool SelectBin(const String& BinName, bool Exact);
  virtual bool SelectPaper(const String& PaperName, bool Exact);
  // Custom paper extents in tenths of a millimetre; unchanged here.
  virtual void GetCustomExtents(TPoint& MinExtent, TPoint& MaxExtent);
  // Width and Height in tenths of a millimetre; both non-zero give a custom
  // size, otherwise Size is looked up in PaperSizeNames, and an unknown Size
  // gives Letter. The base always succeeds.
  virtual bool SetPaperSize(int Size, int Width, int Height);
  virtual bool SupportBin(int BinNum);
  virtual bool SupportPaper(int PaperNum);
  virtual bool SupportOrientation();
  virtual bool SupportDuplex();
  virtual bool SupportCollate();

 protected:
  // The paper source of this device's printer settings record; false when it
  // has none (as here). The printer device answers from its record; GetBin
  // asks the process-wide device through it.
  virtual bool TryGetPaperSource(int& Bin) const;
  // Sets the Letter page at the resolution of the most derived class.
  void InitPageSize();

  String FTitle;
  bool FPrinting = false;
  bool FAborted = false;
  TOrientation FOrientation = poLandScape;
  std::int32_t FCopies = 1;
  TDuplex FDuplex = dupSimplex;
  bool FCollate = false;
  std::int32_t FPageHeight = 0;  // pixels, printer-less page
  std::int32_t FPageWidth = 0;
  String FBin;    // name last passed to SelectBin
  String FPaper;  // name last passed to SelectPaper
};

// The printer-less measuring device: 600 pixels per inch, printing from its
// creation until it is freed. The stored page size is the portrait one; while
// the orientation is poLandScape (as it is until set) width and height read
// swapped.
class TKDRenderDevice : public TKDBaseDevice {
 public:
  // Owns a 10 x 10 bitmap whose canvas, with its font at 600 pixels per
  // inch, is the device's canvas.
  TKDRenderDevice();
  ~TKDRenderDevice() override;

  TCanvas* GetCanvas() override { return FCanvas; }
  // A canvas given here is used from then on and not owned; the own bitmap is
  // freed. Null gives the device an own bitmap again if it has none.
  void SetCanvas(TCanvas* Value);
  int GetXDPI() override { return 600; }
  int GetYDPI() override { return 600; }
  int GetPageHeight() override;
  int GetPageWidth() override;
  // Through the font metrics cache, in the canvas font at its PixelsPerInch.
  int TextWidth(const String& Value) override;

 private:
  void CreateOwnBitmap();

  std::unique_ptr<TBitmap> FBitmap;  // owned, or null while a foreign canvas is used
  TCanvas* FCanvas = nullptr;        // not owned: FBitmap's canvas or the application's
};

// The process-wide device, created on first demand as a TKdPrinterDevice and
// freed at the end of the process. Implemented with the printer device.
TKDBaseDevice* GlobalDevice();
// GlobalDevice() when it is a printer device, else null.
TKdPrinterDevice* GlobalPrinterDevice();
