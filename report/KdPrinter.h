#pragma once
// The printer device: the output device for the system's printers, reached
// through the platform's printing services (Printers.h).
//
// It lists the installed printers, chooses the default one, keeps that
// printer's settings record, opens an information context (metrics and
// measuring) or a device context (printing), and runs print jobs through the
// spooler. The engine makes one, the process-wide device (GlobalDevice());
// without printers it reports an invalid printer and the canvas works
// printer-less.
//
// Settings written here change the record and mark it changed; they reach the
// context at the next ResetHandle, which the canvas calls before reading
// metrics and which every new page applies.
//
// Used by one thread at a time; no locks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "KdDefine.h"
#include "KdDevice.h"
#include "Printers.h"

class TKdPrinterDevice;

// One entry of the printer list. An empty name means the platform gave none.
class TKDDeviceItem : public TObject {
 public:
  TKDDeviceItem(String DeviceName, String DriverName, String OutputName)
      : FDeviceName(std::move(DeviceName)), FDriverName(std::move(DriverName)), FOutputName(std::move(OutputName)) {}

  String FDeviceName;
  String FDriverName;
  String FOutputName;
};

// A bin or paper number in the object slot of the Bins and Papers lists.
class TKDNumberObject : public TObject {
 public:
  explicit TKDNumberObject(int Value) : FValue(Value) {}
  int FValue;
};

// The printer device's drawing surface: its context is the device's Handle.
class TKDPrinterCanvas : public TCanvas {
 public:
  // Sets the font's PixelsPerInch to the printer's vertical resolution.
  explicit TKDPrinterCanvas(TKdPrinterDevice* Device);

  TKdPrinterDevice* KDDevice;  // non-owning: the device owns this canvas

 protected:
  void CreateHandle() override;
};

// What the print dialog takes and gives back.
struct TPrintDialogRec {
  bool Collate = false;
  std::int32_t Copies = 1;
  std::int32_t FromPage = 0;
  std::int32_t ToPage = 0;
  std::int32_t MinPage = 0;
  std::int32_t MaxPage = 0;
  TPrintDialogOptions Options;
  bool PrintToFile = false;
  TPrintRange PrintRange = prAllPages;
};

class TKdPrinterDevice : public TKDBaseDevice {
 public:
  // Takes the current printing services, enumerates the printers, chooses the
  // default one and opens its information context (the page size is read at
  // the printer's resolution).
  TKdPrinterDevice();
  ~TKdPrinterDevice() override;

  // --- Device interface ---
  TCanvas* GetCanvas() override;
  // Logical pixels per inch of the context; 100 when it reports none.
  int GetXDPI() override;
  int GetYDPI() override;
  // Physical offsets and the remainders beyond the printable area, pixels.
  TRect GetWaste() override;
  // Paper source of this device's settings record; 0 without one.
  void SetBin(int BinNum) override;
  int GetBin() override;
  // Lists built on first read and kept until the printer changes; empty when
  // the printer does not report them. Bins and Papers carry their numbers as
  // TKDNumberObject; Printers carries TKDDeviceItem. Owned by the device.
  TStringList* GetBins() override;
  TStringList* GetPapers() override;
  TStringList* GetFonts() override;
  TStringList* GetPrinters() override;
  // poPortrait without a settings record; writing poDefault changes nothing.
  TOrientation GetOrientation() override;
  void SetOrientation(TOrientation Value) override;
  // The driver's copies capability; 1 for an invalid printer.
  int GetMaxCopies() override;
  // 1 to MaxCopies is taken, other values are ignored. Raises while printing.
  void SetCopies(int Value) override;
  int GetCopies() override;
  // Only when supported. Raise while printing.
  void SetDuplex(TDuplex Value) override;
  TDuplex GetDuplex() override;
  void SetCollate(bool Value) override;
  bool GetCollate() override;
  // Printable size in pixels after ResetHandle(false); the printer-less
  // Letter page when there is no context.
  int GetPageHeight() override;
  int GetPageWidth() override;
  // Width on the context in the font selected there; at least 1.
  int TextWidth(const String& Value) override;
  // Sends the bytes to the printer as a pass-through escape.
  void RawOut(const void* ABuffer, std::uint16_t ALength) override;
  // Print job. BeginDoc and BeginDocSelect raise "Invalid method call.  Device
  // already printing." while printing, and EPrinter when the spooler refuses
  // the job; the others raise "Invalid method call.  Device is not printing."
  // unless printing.
  //
  // EndDoc raises EPrinter, with the spooler's reason, when the spooler does
  // not complete the job; the device has left printing by then.
  void BeginDoc() override;
  void BeginDocSelect() override;
  void EndDoc() override;
  void Abort() override;
  void NewPage() override;
  void NewPageSelect(bool PageValid) override;
  // By name in the Bins or Papers list: with Exact an equal name, otherwise
  // a name containing BinName in any letter case. False without a match or
  // without a settings record. SelectPaper raises while printing.
  bool SelectBin(const String& BinName, bool Exact) override;
  bool SelectPaper(const String& PaperName, bool Exact) override;
  // Tenths of a millimetre: 1 x 1 and 32767 x 32767 when not reported.
  void GetCustomExtents(TPoint& MinExtent, TPoint& MaxExtent) override;
  // Width and Height in tenths of a millimetre; both non-zero ask for a
  // custom size within the custom extents, otherwise Size must be one of the
  // printer's papers. False when refused or without a settings record.
  // Raises while printing.
  bool SetPaperSize(int Size, int Width, int Height) override;
  bool SupportBin(int BinNum) override;
  bool SupportPaper(int PaperNum) override;
  bool SupportOrientation() override;
  bool SupportDuplex() override;
  bool SupportCollate() override;

  // Hands the job's whole document to the spooler, in the MIME type Format
  // ("application/pdf"): how a spooler that takes documents (CUPS) prints;
  // see pdf/KdPrintPDF.h. With OutputFile set it goes to that file. Raises
  // unless printing, and EPrinter with the spooler's reason when refused.
  void SendDocument(const char* Format, const std::uint8_t* Data, std::size_t Size);
  // Tells the spooler what the pages of the job's document are, so that the
  // job asks for their paper and orientation. Raises unless printing.
  void DescribeDocument(const TDocumentLayout& Layout);
  // The spooler's number of the last job whose document it took; 0 before.
  int GetJobId() const { return FJobId; }

  // Job options beyond the settings record, as the spooler names them
  // ("sides", "print-color-mode", "number-up", "media", "media-source",
  // "job-hold-until"...), for the jobs on the chosen printer. SetJobOption
  // checks the value against what the printer supports and raises EPrinter
  // with the reason when it does not, or while printing; an empty Value
  // removes the option. Choosing another printer clears them.
  void SetJobOption(const String& Name, const String& Value);
  const std::vector<TJobOption>& GetJobOptions() const { return FJobOptions; }
  void ClearJobOptions() { FJobOptions.clear(); }
  // What the chosen printer is doing ("idle", "stopped, rejecting jobs");
  // empty when the spooler does not say.
  String GetPrinterState();
  // Why no printer is chosen although printers exist (such as LPDEST naming
  // one that does not exist); empty otherwise.
  String DefaultPrinterError() { return FServices->DefaultPrinterError(); }

  // --- Printer ---
  // Print-to-file target of the next document; empty prints to the printer.
  // Cleared by EndDoc. Raises while printing.
  const String& GetOutputFile() const { return FOutputFile; }
  void SetOutputFile(const String& Value);
  // Names of the chosen printer; empty when none.
  const String& GetDevice() const { return FDeviceName; }
  const String& GetDriver() const { return FDriverName; }
  const String& GetOutput() const { return FOutputName; }
  // The settings record of the chosen printer; null when there is none.
  TDevMode* GetDevMode() { return FDeviceMode ? FDeviceMode->Get() : nullptr; }
  // The context; reading it opens at least an information context. Null when
  // the printer is invalid.
  HDC GetHandle();
  // Index of the chosen printer in Printers. Reading chooses the default
  // printer when none is chosen (and gives -2 when that fails). Writing -1
  // chooses the default printer; raises while printing.
  int GetDeviceIndex();
  void SetDeviceIndex(int Value);
  // dsNone, dsIC or dsDC. A device context is never turned into an
  // information context.
  TDeviceState GetState() const { return FDeviceState; }
  void SetState(TDeviceState Value);
  bool GetDevModeChanged() const { return FDevModeChanged; }
  void SetDevModeChanged(bool Value) { FDevModeChanged = Value; }

  // Hands the chosen printer with its settings to the platform's global
  // printer object and releases it here.
  void SaveToPrinter();
  // Chooses the platform's global printer and takes its settings.
  void LoadFromPrinter();
  // The setup dialog; on OK its printer and settings are taken.
  bool PrinterSetupDialog();
  // The print dialog for Rec; on OK its printer and settings are taken and
  // Rec holds the choice.
  bool PrintDialog(TPrintDialogRec& PrintDialogRec);
  // The print dialog for a page range with this device's copies and collate;
  // on OK the range becomes the chosen pages (1 to 9999 for all pages).
  bool SimplePrintDialog(int& FirstPage, int& LastPage);
  // Applies a changed settings record to the context; with Force always.
  void ResetHandle(bool Force);
  // Chooses the first listed printer that matches and gives true. Exact: the
  // device name itself, or, for a name containing " on ", a part of the
  // entry's "device on port" text in any letter case. Not exact: any part of
  // that text in any letter case. False, choosing nothing, when none matches
  // or the name is empty. Raises while printing.
  bool SelectPrinter(const String& PrinterName, bool Exact);
  // True when there is no usable printer; stays so until DeviceIndex is
  // written.
  bool InvalidPrinter();

 protected:
  bool TryGetPaperSource(int& Bin) const override;

 private:
  // Canvas settings kept while the context is replaced.
  struct TBrushBuf {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    std::unique_ptr<TBitmap> Bitmap;  // copy of a non-empty pattern
  };
  struct TFontBuf {
    String Name;
    int Size = 0;
    TColor Color = clBlack;
    TFontStyles Style;
  };
  struct TPenBuf {
    TPenMode PenMode = pmCopy;
    TPenStyle Style = psSolid;
    int Width = 1;
    TColor Color = clBlack;
  };

  void RequirePrinting() const;
  // ": " and the spooler's last error text, or nothing when it gives none.
  String SpoolerReason() const;
  void RequireNotPrinting() const;
  void OpenPrinter(int Index);
  void ReleasePrinter();
  void ChooseDefault();
  void SaveCanvas();
  void RestoreCanvas();
  void RefreshCanvas();
  int DeviceCaps(TDeviceCapsIndex Index);
  void MarkChanged(TDevMode& Mode, std::uint32_t Fields);
  std::unique_ptr<TStringList> BuildNumberList(bool Bins);
  static bool ListHasNumber(TStringList* List, int Number);
  TPrintDlg MakeDialog(std::uint32_t Flags);
  void AdoptDialog(TPrintDlg& Dialog);

  // Declared first so that it is released last: contexts and the printer
  // handle go back to the services that made them.
  std::shared_ptr<TPrintingServices> FServices;

  String FDeviceName;
  String FDriverName;
  String FOutputName;
  std::unique_ptr<TDeviceContext> DC;
  HPRINTER FDriverHandle = HPRINTER::hpNone;
  std::unique_ptr<TDevModeBlock> FDeviceMode;
  TDeviceState FDeviceState = dsNone;
  std::unique_ptr<TStringList> FFontList;
  std::unique_ptr<TStringList> FBinList;
  std::unique_ptr<TStringList> FPaperList;
  std::unique_ptr<TStringList> FPrinterList;
  std::int32_t FDeviceIndex = -2;
  String FOutputFile;
  std::vector<TJobOption> FJobOptions;
  int FJobId = 0;
  // The pattern bitmap the canvas brush was given back by ResetHandle; the
  // brush only refers to it, so it lives here, and outlives the canvas.
  std::unique_ptr<TBitmap> FBrushPattern;
  std::unique_ptr<TKDPrinterCanvas> FCanvas;
  bool FDevModeChanged = false;
  TBrushBuf SaveBrush;
  TFontBuf SaveFont;
  TPenBuf SavePen;
  bool OnPage = false;
  bool KeepDevMode = false;
  bool FInvalidPrinter = false;
};
