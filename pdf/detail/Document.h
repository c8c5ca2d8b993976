#pragma once
// One PDF document, from the renderer's BeginDocument to its EndDocument: the
// four single objects, the pages, the registries of fonts, patterns and
// images, the page painter and the writer. The objects read what they need
// of their document through the narrow calls below while they are written.
//
// Buffered documents number every object at the end, in write order (catalog,
// outlines, page tree, each page with its content and links, procset, fonts,
// patterns, images, information dictionary). Streaming documents write each
// object as soon as it is complete: header, catalog, outlines and procset at
// the start, fonts and patterns when created, each page with its images and
// links when it ends, the rest at the end.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KdRenderPDF.h"
#include "detail/Archive.h"
#include "detail/DocWriter.h"
#include "detail/FontRegistry.h"
#include "detail/PagePainter.h"

namespace kdpdf::detail {

class TDocument {
 public:
  // Settings and Info: the renderer's, read while the document is written;
  // they must outlive the document. ImageCounter: the renderer's count of
  // images named in streaming documents, which goes on across documents.
  // Replay: the replay state whose font the font lookups read.
  TDocument(const TKDPDFSettings& Settings, const TKDPDFDocInfo& Info, int& ImageCounter,
            std::function<const TKDReplayState&()> Replay);
  ~TDocument();
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  const TKDPDFSettings& Settings() const { return FSettings; }
  const TKDPDFDocInfo& Info() const { return FInfo; }
  // The level the document conforms to, as it was when the document began,
  // and what it implies for fonts: under a PDF/A level every font is
  // embedded as a subset, the standard faces too.
  TPDFConformance Conformance() const { return FConformance; }
  bool EmbedFonts() const { return FSettings.EmbedFonts || FConformance != pcNone; }
  bool SubsetFonts() const { return FSettings.SubsetFonts || FConformance != pcNone; }
  bool EmbedBaseFonts() const { return FSettings.EmbedBaseFonts || FConformance != pcNone; }
  // The moment the document was made, from the renderer's clock, read once.
  const TPDFDateTime& Now();
  // The metadata, output intent and attachments; null when there are none.
  TArchiveParts* Archive() const { return FArchive.get(); }
  // The number of the page being drawn, from 1.
  int PageNumber() const { return static_cast<int>(FWrittenPages.size() + FPageList.size()); }
  TDocWriter& Writer() { return FWriter; }
  bool Buffered() const { return FWriter.Buffered(); }
  TFontRegistry& Fonts() { return FFonts; }
  TPagePainter& Painter() { return FPainter; }

  // --- Lifecycle -----------------------------------------------------------------
  // Streaming documents: Target receives everything from now on.
  void Begin(TStream* Target);
  // The first call keeps the page that exists from the start; sizes in inches.
  void BeginPage(double Width, double Height);
  void EndPage();
  // Writes what is left; a buffered document goes to Target (a streaming
  // one has it already).
  void End(TStream& Target);

  // --- Resources ---------------------------------------------------------------------
  // Registers an image object and returns its resource name: "G" and the
  // list's count + 1 in buffered documents, the renderer's image counter in
  // streaming documents (where the list is emptied after every page).
  TPdfName AddImage(std::unique_ptr<TKDPDFObject> Image);
  // The resource name of the pattern for a hatch style and colour, created
  // (and in streaming documents written) on first use.
  TPdfName SelectPattern(TBrushStyle Style, TColor Color);
  const TKDPDFObjectList<TKDPDFPattern>& Patterns() const { return FPatternList; }
  const TKDPDFObjectList<TKDPDFObject>& Images() const { return FXObjectList; }
  TKDPDFPage& CurrentPage() { return *FPageList.back(); }

  // --- What the objects read ------------------------------------------------------------
  int OutlinesID() const { return FOutlines->FID; }
  int PagesID() const { return FPages->FID; }
  int ProcSetID() const { return FProcSet->FID; }
  int OutlineCount() const { return 0; }  // nothing adds outline entries
  // The numbers of all pages, in page order.
  std::vector<int> PageIDs() const;
  // The file header's PDF version: 1.3, or what the level or attachments ask.
  std::string_view HeaderVersion() const;
  bool HasImages() const { return !FXObjectList.Empty(); }
  // The "/Font", "/Pattern" and "/XObject" dictionaries of a page's resources.
  void WriteResources(std::string& O) const;

 private:
  void NumberAll();
  void WriteStreamingPage(TKDPDFPage& Page);
  void WriteImages();
  void WriteDocInfo();

  const TKDPDFSettings& FSettings;
  const TKDPDFDocInfo& FInfo;
  const TPDFConformance FConformance;
  std::optional<TPDFDateTime> FNow;
  int& FImageCounter;
  TDocWriter FWriter;
  std::unique_ptr<TKDPDFCatalog> FCatalog;
  std::unique_ptr<TKDPDFOutlines> FOutlines;
  std::unique_ptr<TKDPDFPages> FPages;
  std::unique_ptr<TKDPDFProcSet> FProcSet;
  std::vector<std::unique_ptr<TKDPDFPage>> FPageList;
  // Streaming documents: the numbers of the pages written and released, in
  // page order before those of FPageList, for the page tree. A long
  // document then holds a few bytes per page.
  std::vector<int> FWrittenPages;
  bool FFirstPage = true;
  TKDPDFObjectList<TKDPDFPattern> FPatternList;
  // Images (resource name -> object): part of every page's /XObject resources
  // in buffered documents, of the current page's in streaming ones.
  TKDPDFObjectList<TKDPDFObject> FXObjectList;
  TFontRegistry FFonts;
  TPagePainter FPainter;
  std::unique_ptr<TArchiveParts> FArchive;
};

}  // namespace kdpdf::detail
