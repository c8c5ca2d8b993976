#pragma once
// The printing services on CUPS: the destinations of the CUPS server the
// environment names (CUPS_SERVER, the client configuration, or the local
// scheduler) as the platform's printers.
//
// What the spooler calls map to:
// - enumeration lists every destination, an instance as "name/instance"; the
//   default printer is chosen as lp chooses it: the one CUPS_PRINTER, LPDEST
//   or PRINTER (not "lp") names, else the default saved with lpoptions -d,
//   else the server's. A variable naming no destination chooses none, and
//   DefaultPrinterError says which variable named what;
// - a settings record is filled from the destination's defaults: the paper
//   the user saved ("media" or "PageSize", in PWG, legacy or PPD names) or
//   else the queue's media-default or media-col-default, orientation, copies,
//   sides, collation, media source, resolution; papers are its media with
//   their sizes, bins its media sources under the names its PPD gives them,
//   each with a stable number (the platform's number where one exists:
//   Letter 1, A4 9, the upper tray 1, automatic 7; others from 257 and 257
//   up);
// - a context's metrics are the chosen media's size and margins at the
//   destination's default resolution;
// - a print job is one CUPS job, made only with its document: StartDoc checks
//   that the queue accepts jobs and makes none; SendDocument sends one
//   Print-Job request with the document, so that a program stopped while it
//   renders or sends, or a scheduler that goes away, leaves no job without a
//   document. The job's options are those lp sends (the destination's saved
//   and default options), the record's settings that differ from the queue's
//   defaults (copies, multiple-document-handling, sides, media-source), the
//   paper and orientation of the document's pages (DescribeDocument: a
//   landscape page asks for orientation-requested landscape; pages of several
//   sizes, or of a size the queue has not, leave the paper to the queue), and
//   last the application's options (SetJobOptions, checked with
//   CheckJobOption against what the queue supports). JobId gives the
//   scheduler's number; AbortDoc cancels a job already sent. With an output
//   file the job writes the document to that file instead, whole or not at
//   all. Drawing on a context prints nothing: CUPS takes documents, so
//   printing goes through a renderer that makes one (pdf/KdPrintPDF.h).
//
// There are no dialogs in the engine: PrintDlg answers through the handler the
// application installs, and is cancelled without one.
//
// Units as in Printers.h: paper sizes in tenths of a millimetre, context
// metrics in device pixels. Failures are reported by result, with the
// server's reason in LastErrorText(). One thread at a time.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Printers.h"

class TCupsQueue;

class TCupsPrintingServices : public TPrintingServices {
 public:
  TCupsPrintingServices();
  ~TCupsPrintingServices() override;

  // Answers the print and setup dialogs: gets the record and returns whether
  // the user confirmed it. Null: every dialog is cancelled.
  void SetDialogHandler(std::function<bool(TPrintDlg&)> handler) { FDialogHandler = std::move(handler); }

  bool IsNTFamily() override { return true; }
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
  bool SendDocument(HDC dc, const char* format, const std::uint8_t* data, std::size_t size) override;
  String LastErrorText() override { return FLastError; }
  bool CheckJobOption(const String& deviceName, const TJobOption& option) override;
  bool SetJobOptions(HDC dc, const std::vector<TJobOption>& options) override;
  bool DescribeDocument(HDC dc, const TDocumentLayout& layout) override;
  int JobId(HDC dc) override;
  String PrinterState(const String& deviceName) override;
  String DefaultPrinterError() override { return FDefaultError; }
  bool PrintDlg(TPrintDlg& dialog) override;
  bool GetSystemPrinter(TSystemPrinter& printer) override;
  void SetSystemPrinter(TSystemPrinter printer) override;

 private:
  class TContext;

  // The destination named `name`, read from the server on first demand and
  // kept; null (with LastErrorText set) when the server does not know it.
  std::shared_ptr<TCupsQueue> Queue(const String& name);
  std::unique_ptr<TDeviceContext> MakeContext(const String& device, const TDevMode* devMode);
  bool Fail(const String& why);
  // Whether the queue takes jobs now; false with the reason when not.
  bool Accepting(const TCupsQueue& queue);
  // "The CUPS server at <where> does not answer (<why>): <what>".
  String ServerGone(const String& what);

  std::map<String, std::shared_ptr<TCupsQueue>> FQueues;
  std::map<std::uintptr_t, String> FOpen;  // handle -> printer name
  std::uintptr_t FNextHandle = 1;
  String FLastError;
  String FDefaultError;
  std::function<bool(TPrintDlg&)> FDialogHandler;
  TSystemPrinter FSystemPrinter;
};

// The CUPS backend when a CUPS server answers with at least one destination;
// null when none answers or it has no printers, with why in `whyNot` (where
// it looked for a server, or which server has no printers).
std::shared_ptr<TPrintingServices> TryCreateCupsPrintingServices(std::string* whyNot = nullptr);
