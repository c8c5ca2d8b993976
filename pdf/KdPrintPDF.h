#pragma once
// Printing a report: a renderer that prints a snapshot on a printer as one
// print job, its pages made by the PDF renderer.
//
// A spooler that takes documents (CUPS, platform/CupsPrinters.h) prints PDF
// better than anything drawn page by page on a context, and the engine makes
// PDF already. So the printer device's job steps frame the rendering: the
// document begins as a job on the device (BeginDocSelect, with the report's
// title as its name), each rendered page is a page of the job
// (NewPageSelect), and the finished PDF goes to the spooler in one piece
// (SendDocument) before EndDoc; the spooler makes its job only then, with
// the document, and the job asks for the paper and orientation of the pages
// printed (DescribeDocument). The device's settings record and its job
// options give the job's other options (copies, collation, sides, media
// source, and whatever SetJobOption added); the PDF is compressed.
// Selection, FirstPage and LastPage choose the pages, which the PDF then
// holds alone. OutputFile, when set, writes the PDF to that file instead
// (print to file).
//
// Any failure cancels the job (the device's Abort) and passes on: a refused
// job, a damaged snapshot, a selection without pages. Nothing is printed in
// part.
//
//   TZvRenderPrinter Printer;
//   Printer.SetSelection(u"1,3");
//   Printer.PrintSnapshot(&SnapshotStream);  // a recorded snapshot
//   Printer.PrintReport(Writer);              // a report as the writer records it
#include <memory>

#include "KdFiler.h"
#include "KdPrinter.h"
#include "KdRenderPDF.h"

class TZvRenderPrinter : public TZvRenderPDF {
 public:
  explicit TZvRenderPrinter(TComponent* AOwner = nullptr);
  ~TZvRenderPrinter() override;

  // The device that prints; null (the default) means the process-wide
  // printer device. Not owned.
  TKdPrinterDevice* GetPrinter() const { return FPrinter; }
  void SetPrinter(TKdPrinterDevice* Value) { FPrinter = Value; }
  // Print to file: the PDF goes to this file, not to the printer. Empty (the
  // default) prints.
  const String& GetOutputFile() const { return FOutputFile; }
  void SetOutputFile(const String& Value) { FOutputFile = Value; }
  // The job's name; empty (the default) takes the report's title, a report
  // without one printed from a file that file's name (as lp names a job),
  // and otherwise the device's Title.
  const String& GetJobName() const { return FJobName; }
  void SetJobName(const String& Value) { FJobName = Value; }

  // Prints the snapshot in ASNPStream (from its start) as one job. Raises
  // EPrinter without a usable printer, when the spooler refuses the job or
  // its document, and when no page is selected; a damaged snapshot raises
  // as the converter does. The stream stays the caller's.
  void PrintSnapshot(TStream* ASNPStream);
  void PrintSnapshot(const TFileName& AInputFileName);
  // Runs Writer (Execute) into a snapshot in memory and prints that; the
  // writer's stream mode and stream are put back afterwards.
  void PrintReport(TZvSNPWriter& Writer);

  // Renderer operations that drive the print job.
  void BeginDocument() override;
  void BeginPage() override;

 private:
  TKdPrinterDevice& Device();

  TKdPrinterDevice* FPrinter = nullptr;  // not owned; null: the process-wide device
  String FOutputFile;
  String FJobName;
  String FFileName;         // of the snapshot file being printed, the job's name when nothing else names it
  TDocumentLayout FLayout;  // of the pages printed so far
  int FPagesPrinted = 0;
  bool FJobOpen = false;  // the device's job was begun by this run
};
