#pragma once
// The fonts of one document: maps the replay's platform fonts to PDF font
// objects (created on first use, in streaming documents written or numbered
// at once), and realises the measuring fonts that compute text widths.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KdRenderPDF.h"

namespace kdpdf::detail {

class TDocument;

class TFontRegistry {
 public:
  // Replay: the replay state whose font the lookups read.
  TFontRegistry(TDocument& ADocument, std::function<const TKDReplayState&()> Replay)
      : FDocument(ADocument), FReplay(std::move(Replay)) {}

  // The PDF font of the replay's current font.
  TKDPDFFont* FindFontObject();
  // The composite font that shows characters in Face, created on first use.
  TKDPDFFontComposite& FaceFont(const TFontFacePtr& Face);
  // The measuring font (3000 dpi, 12 pt: an em of 500 pixels) for a face,
  // realised once per document and face.
  HFONT MeasureFont(const String& Name, TFontStyles Style, std::uint8_t Charset);
  HDC MeasureDC() { return &FMeasureDC; }
  const TKDPDFObjectList<TKDPDFFont>& Fonts() const { return FFontList; }
  // Buffered documents: numbers the fonts in list order.
  void NumberFonts();
  // Writes every font (buffered) or the fonts whose writing waited for the
  // end of the document (streaming).
  void WriteFonts();

 private:
  const TKDReplayState& Replay() const { return FReplay(); }
  TPdfName GetPDFFontName(const String& Name, TFontStyles Style, std::uint8_t Charset);
  bool IsTrueTypeFont(const String& Name, TFontStyles Style, std::uint8_t Charset);
  bool NeedsCompositeFont();
  // The installed face whose program an archival file embeds for Name: the
  // face itself, or the one with the metrics of the standard font it stands
  // for.
  String ArchiveFaceName(const String& Name, TFontStyles Style, std::uint8_t Charset);
  // Whether Name stands for the standard Symbol or ZapfDingbats font, whose
  // text an archival file shows through a text face.
  TKDPDFFont::TSymbolText ArchivalSymbolText(const String& Name, TFontStyles Style, std::uint8_t Charset);
  TKDPDFFont* CreateFontObject(const TPdfName& Key, TFontStyles Style, std::uint8_t Charset);
  // Names a new font object and adds it to the font list under Key; in
  // streaming documents writes it, or reserves its numbers when what it
  // holds depends on the text still to come.
  TKDPDFFont* AddFontObject(std::string Key, std::unique_ptr<TKDPDFFont> Font);
  void LoadTrueTypeMetrics(TKDPDFFontTrueType& Font);
  void LoadCompositeMetrics(TKDPDFFontComposite& Font);
  void NumberObjects(TKDPDFObject& Root);
  // Writes a font created in a streaming document, numbered first.
  void WriteFont(TKDPDFFont* Font);

  TDocument& FDocument;
  const std::function<const TKDReplayState&()> FReplay;
  TKDPDFObjectList<TKDPDFFont> FFontList;
  std::vector<TKDPDFFont*> FDeferredFonts;  // streaming: written at the end
  TDeviceContext FMeasureDC{3000, 3000};
  struct TMeasureEntry {
    String Name;
    std::uint8_t Style;
    std::uint8_t Charset;
    HFONT Font;
  };
  std::vector<TMeasureEntry> FMeasureFonts;
};

}  // namespace kdpdf::detail
