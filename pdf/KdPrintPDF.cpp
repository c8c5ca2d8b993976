#include "KdPrintPDF.h"

#include <algorithm>
#include <cmath>

#include "FileUtils.h"
#include "KdConverter.h"

// Compressed: a long report's document is a tenth of the size on its way to
// the spooler, with the same pages.
TZvRenderPrinter::TZvRenderPrinter(TComponent* AOwner) : TZvRenderPDF(AOwner) { SetFlateCompression(); }

TZvRenderPrinter::~TZvRenderPrinter() = default;

TKdPrinterDevice& TZvRenderPrinter::Device() {
  TKdPrinterDevice* device = FPrinter != nullptr ? FPrinter : GlobalPrinterDevice();
  if (device == nullptr || device->InvalidPrinter()) throw EPrinter(u"No printer is available to print on");
  return *device;
}

void TZvRenderPrinter::PrintSnapshot(TStream* ASNPStream) {
  TKdPrinterDevice& device = Device();
  if (GetRendering()) return;
  TMemoryStream document;
  FPagesPrinted = 0;
  FJobOpen = false;
  FLayout = TDocumentLayout();
  SetOutputStream(&document);
  try {
    Render(ASNPStream);
    if (!FJobOpen) return;  // there was nothing to render
    if (FPagesPrinted == 0) {
      throw EPrinter(GetSelection().empty() ? String(u"The report has no page to print")
                                            : u"No page of the report is in the selection \"" + GetSelection() + u"\"");
    }
    device.DescribeDocument(FLayout);
    device.SendDocument("application/pdf", document.Memory(), static_cast<std::size_t>(document.GetSize()));
  } catch (...) {
    SetOutputStream(nullptr);
    // Only the job begun here: one the application had open stays its own.
    if (FJobOpen && device.GetPrinting()) device.Abort();
    FJobOpen = false;
    throw;
  }
  SetOutputStream(nullptr);
  FJobOpen = false;
  device.EndDoc();
}

void TZvRenderPrinter::PrintSnapshot(const TFileName& AInputFileName) {
  TFileStream input(AInputFileName, fmOpenRead);
  FFileName = ExtractFileName(AInputFileName);
  try {
    PrintSnapshot(&input);
  } catch (...) {
    FFileName.clear();
    throw;
  }
  FFileName.clear();
}

void TZvRenderPrinter::PrintReport(TZvSNPWriter& Writer) {
  TMemoryStream snapshot;
  const TStreamMode mode = Writer.GetStreamMode();
  TStream* stream = Writer.GetStream();
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&snapshot);
  try {
    Writer.Execute();
  } catch (...) {
    Writer.SetStreamMode(mode);
    Writer.SetStream(stream);
    throw;
  }
  Writer.SetStreamMode(mode);
  Writer.SetStream(stream);
  snapshot.Seek(0, soBeginning);
  PrintSnapshot(&snapshot);
}

// The job starts before any page is rendered, so that a printer that refuses
// it costs no rendering.
void TZvRenderPrinter::BeginDocument() {
  TKdPrinterDevice& device = Device();
  String name = FJobName;
  if (name.empty()) {
    if (const auto* converter = dynamic_cast<const TKDConverter*>(Converter)) name = converter->ReportHeader.Title;
  }
  if (name.empty()) name = FFileName;
  if (!name.empty()) device.SetTitle(name);
  if (!FOutputFile.empty()) device.SetOutputFile(FOutputFile);
  device.BeginDocSelect();
  FJobOpen = true;
  TZvRenderPDF::BeginDocument();
}

void TZvRenderPrinter::BeginPage() {
  Device().NewPageSelect(true);
  const TPoint size{static_cast<int>(std::lround(GetPaperWidth() * 254.0)),
                    static_cast<int>(std::lround(GetPaperHeight() * 254.0))};
  if (FPagesPrinted == 0) {
    FLayout.Size = size;
  } else if (std::abs(size.X - FLayout.Size.X) > 10 || std::abs(size.Y - FLayout.Size.Y) > 10) {
    FLayout.Uniform = false;  // more than a millimetre apart
  }
  ++FPagesPrinted;
  TZvRenderPDF::BeginPage();
}
