#pragma once
// Driving the PDF renderer the way the converter does, and checking what it
// writes: with the external readers (qpdf, poppler) and with the structural
// rules no reader enforces.
#include <filesystem>
#include <functional>
#include <string>

#include "KdRenderPDF.h"
#include "TestSupport.h"
#include "detail/Document.h"

namespace kdpdftest {

// What tests read of the renderer's private drawing state.
class TRenderPDFPeer {
 public:
  // The open document; the renderer must be between BeginDocument and
  // EndDocument.
  static kdpdf::detail::TDocument& Document(TZvRenderPDF& Render) { return *Render.FDocument; }
  static bool HasDocument(const TZvRenderPDF& Render) { return Render.FDocument != nullptr; }
  static TKDPDFFont* CurrentFont(TZvRenderPDF& Render) { return Render.CurrentFont(); }
};

// A renderer with a fixed creation date, bound to a replay state that stands
// in for the converter's, writing into memory.
class TPdfHarness {
 public:
  TPdfHarness();
  ~TPdfHarness();

  TZvRenderPDF Render;
  TKDReplayState State;
  TMemoryStream Output;

  // The font state the converter sets before text: name, size in points,
  // styles; FontChanged follows.
  void SetFont(const String& Name, double Size, TFontStyles Style = {}, TColor Color = clBlack);
  // BeginDocument, Draw per page (BeginPage/EndPage around it), EndDocument;
  // returns the bytes written.
  std::string Run(int Pages, const std::function<void(int Page)>& Draw);
  // The operators of page 1's content stream as written so far.
  const std::string& PageContent() { return TRenderPDFPeer::Document(Render).CurrentPage().FPageContent->FPageStream; }
};

// A compression hook's work for a filter that every reader knows: all of In
// written to Out as ASCII hex, ended by ">".
void AsciiHexEncode(TStream& In, TStream& Out);

// The content between "stream\r\n" and "endstream" of the object "Id 0 obj".
std::string ObjectText(const std::string& Pdf, int Id);

// Writes Pdf to a file and checks it with qpdf, poppler and MuPDF: qpdf
// --check without warnings, pdftotext and pdftoppm without messages, mutool
// draw without failure, plus the
// structural rules (xref entries of 20 bytes, "%%EOF" at the end, BT/ET and
// q/Q balanced, no "nan", "inf" or exponent in numbers). Returns the text
// pdftotext extracts (layout mode).
std::string CheckWithReaders(const std::string& Pdf);

// Compares Pdf with tests/data/Name byte for byte; with KD_UPDATE_GOLDEN=1 in
// the environment the golden file is rewritten instead.
void ExpectGolden(const std::string& Pdf, const std::string& Name);

}  // namespace kdpdftest
