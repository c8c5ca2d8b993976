#pragma once
// The PDF renderer: turns a replayed report snapshot into a PDF 1.3 file.
//
// The converter calls the renderer's operations (begin/end of document and
// page, font, pen and brush changes, text, shapes); the renderer builds one
// content stream per page and the document's objects, and writes them, with
// the cross-reference table and trailer, to its output stream or file.
//
// Two writing modes:
// - buffered (BufferDocument, the default): every object stays in memory and
//   the whole document is written at EndDocument, objects numbered in write
//   order (catalog, outlines, pages, each page with its content and links,
//   procset, fonts, patterns, images, information dictionary);
// - streaming: objects are written as soon as they are complete; the page
//   tree's number is reserved when the document begins (after the catalog,
//   outlines and procset), and the tree is written at the end.
//
// Every line ends with CR LF. Numbers go through the platform's
// locale-independent formatter (AppendFixed / AppendGeneral); text reaches the
// file in Windows-1252 ("?" for what it lacks). Coordinates handed to the
// operations are inches from the page's top-left corner; the file has points
// (1/72 inch) with Y growing upwards from the page bottom.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "KdRender.h"

class TZvRenderPDF;
class TKDPDFPage;
class TJPEGImage;
namespace kdpdftest {
class TRenderPDFPeer;
}  // namespace kdpdftest
namespace kdpdf::detail {
struct TCompressJob;
class TCidGlyphs;
class TDocument;
class TPagePainter;
struct TPaintStyle;
struct TTextStyle;
}  // namespace kdpdf::detail

enum TPDFFontEncoding : std::uint8_t {
  feMacRomanEncoding,
  feMacExpertEncoding,
  feWinAnsiEncoding,
  fePDFDocEncoding,
  feStandardEncoding,
};

using TImageQualityRange = int;  // 1..100

namespace kdpdf {

// A PDF name as it stands after the "/", escaped when it is made. Only the
// factories below make one, and they are the one place that escapes names,
// so a raw text cannot reach a dictionary or an operator unescaped.
class TPdfName {
 public:
  TPdfName() = default;
  // Bytes (Windows-1252) outside "!".."~" and the delimiters become "#xx".
  static TPdfName FromBytes(std::string_view Bytes);
  // The text in Windows-1252 ("?" for what it lacks), escaped as FromBytes.
  static TPdfName FromText(std::u16string_view Text);
  // Every UTF-16 code unit as "#" and its upper-case hexadecimal value (at
  // least two digits), as composite fonts name their faces.
  static TPdfName FromHex(std::u16string_view Text);
  const std::string& Escaped() const { return FEscaped; }
  // This name behind Prefix, whose bytes are escaped as FromBytes escapes
  // them: the tag of a subset font.
  TPdfName Prefixed(std::string_view Prefix) const;
  bool operator==(const TPdfName& Other) const = default;

 private:
  explicit TPdfName(std::string Escaped) : FEscaped(std::move(Escaped)) {}
  std::string FEscaped;
};

}  // namespace kdpdf

// Compression hook: encodes all of InStream (positioned at 0) into OutStream;
// CompressMethod arrives preset to the filter name the object will carry and
// may be changed by the handler.
using TCompressEvent = TEvent<void(TStream& InStream, TStream& OutStream, String& CompressMethod)>;

namespace kdpdf {
// The built-in compressor's levels (libdeflate's): 1 fastest … 12 smallest.
// 9, the default, is the smallest output before the slow levels 10 to 12
// (which take about three times as long); it still takes less time than
// zlib's default.
inline constexpr int MinFlateLevel = 1;
inline constexpr int MaxFlateLevel = 12;
inline constexpr int DefaultFlateLevel = 9;
}  // namespace kdpdf

// A local date and time, as written into /CreationDate. UtcOffsetMinutes
// (east of Greenwich) is written where a conformance level asks for the time
// zone.
struct TPDFDateTime {
  int Year = 2000;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int UtcOffsetMinutes = 0;
};
using TPDFClock = std::function<TPDFDateTime()>;

// The clock of a renderer without one of its own: with SOURCE_DATE_EPOCH set
// (seconds since 1970), that moment in UTC, so that the same report gives the
// same file wherever and whenever it is made; else the local time with its
// offset. EKalendo when SOURCE_DATE_EPOCH is set but not a number of seconds.
TPDFDateTime DefaultPDFClock();

// What a document claims to conform to; read when a document begins and
// applied to the whole document. pcNone writes plain PDF 1.3 (PDF 1.7 once a
// file is attached).
enum TPDFConformance : std::uint8_t {
  pcNone,
  pcPDFA1b,  // PDF/A-1b (ISO 19005-1), PDF 1.4
  pcPDFA2b,  // PDF/A-2b (ISO 19005-2), PDF 1.7
  pcPDFA3b,  // PDF/A-3b (ISO 19005-3), PDF 1.7; any file may be attached
};

// How an attached file relates to the document (PDF/A-3's /AFRelationship).
enum TAFRelationship : std::uint8_t { afSource, afData, afAlternative, afSupplement, afUnspecified };

// A file embedded in the document.
struct TPDFAttachment {
  String Name;           // the file name shown to the reader
  std::string Data;      // its bytes
  std::string MimeType;  // "text/xml", written as the stream's /Subtype
  TAFRelationship Relationship = afUnspecified;
  String Description;
  TPDFDateTime ModDate;
};

// The Factur-X / ZUGFeRD profiles: they decide the name of the attached
// invoice, its relationship to the document and the level named in the
// metadata.
enum TFacturXProfile : std::uint8_t { fxMinimum, fxBasicWL, fxBasic, fxEN16931, fxExtended, fxXRechnung };

// Texts of the information dictionary. Empty texts are left out.
class TKDPDFDocInfo : public TPersistent {
 public:
  TKDPDFDocInfo();
  const String& GetTitle() const { return FTitle; }
  void SetTitle(const String& Value) { FTitle = Value; }
  const String& GetAuthor() const { return FAuthor; }
  void SetAuthor(const String& Value) { FAuthor = Value; }
  const String& GetSubject() const { return FSubject; }
  void SetSubject(const String& Value) { FSubject = Value; }
  const String& GetKeyWords() const { return FKeyWords; }
  void SetKeyWords(const String& Value) { FKeyWords = Value; }
  const String& GetCreator() const { return FCreator; }
  void SetCreator(const String& Value) { FCreator = Value; }
  const String& GetProducer() const { return FProducer; }
  void SetProducer(const String& Value) { FProducer = Value; }
  void Assign(const TPersistent* Source) override;

 private:
  String FTitle, FAuthor, FSubject, FKeyWords, FCreator, FProducer;
};

// --- Object model -------------------------------------------------------------

// One PDF object. InitData serialises it, from "n 0 obj" to the empty line
// after "endobj", into FData (bytes, Windows-1252), which the writer copies to
// the document and then releases. InitData runs only while the writer writes
// the object: AppendStream hands what FData holds and the stream's data to
// the document directly.
class TKDPDFObject : public TObject {
 public:
  explicit TKDPDFObject(kdpdf::detail::TDocument* AOwner) : FDocument(AOwner) {}
  TKDPDFObject(const TKDPDFObject&) = delete;
  TKDPDFObject& operator=(const TKDPDFObject&) = delete;

  virtual void InitData() = 0;
  // Appends this object and the sub-objects it owns, in the order in which
  // they are numbered and written.
  virtual void CollectObjects(std::vector<TKDPDFObject*>& Out) { Out.push_back(this); }

  kdpdf::detail::TDocument* FDocument;  // non-owning: the document the object belongs to
  int FID = 0;                          // object number, 0 until assigned
  std::string FData;
  kdpdf::TPdfName FObjectName;  // resource name ("F1", "P1", "G1"), empty when none

 protected:
  // Writes FData, the stream dictionary, "stream" and Data, compressed when
  // the document compresses, to the document and empties FData;
  // "endstream" is the caller's.
  void AppendStream(std::string_view Data);
  // The same for data encoded already, with the filter Method; plain data
  // when Method is null.
  void AppendEncodedStream(std::string_view Bytes, const String* Method);
  // "endstream" after a stream's data, which has no line end of its own.
  void EndStream(std::string& O) const;
  // Runs the document's compression hook over Data, the filter preset to
  // Method; false when the data stays as it is.
  bool Compress(std::string_view Data, std::string& Encoded, String& Method);
};

class TKDPDFCatalog : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
  bool FShowOutlines = false;  // adds /PageMode /UseOutlines; nothing sets it
};

class TKDPDFOutlines : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
};

class TKDPDFPages : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
};

class TKDPDFProcSet : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
};

// A page's operators. FPageStream starts with "2 J".
class TKDPDFPageContent : public TKDPDFObject {
 public:
  explicit TKDPDFPageContent(kdpdf::detail::TDocument* AOwner);
  void InitData() override;
  std::string FPageStream;
  // A finished page of a buffered document keeps its operators in the
  // writer's page store from FStoreOffset on; -1 while they are in
  // FPageStream.
  std::int64_t FStoreOffset = -1;
  std::size_t FStoreSize = 0;
  // Instead, with background compression: the job that encodes them.
  std::shared_ptr<kdpdf::detail::TCompressJob> FCompressJob;
};

// A link annotation; rectangle in inches on its page.
class TPDFLink : public TKDPDFObject {
 public:
  TPDFLink(kdpdf::detail::TDocument* AOwner, TKDPDFPage* APage) : TKDPDFObject(AOwner), FPage(APage) {}
  void InitData() override;
  TKDPDFPage* FPage;  // non-owning: the page the link is on
  String FURI;
  double FAX1 = 0, FAY1 = 0, FAX2 = 0, FAy2 = 0;
};

// A page: its dictionary and its content. The page painter draws into the
// content; the document writes both.
class TKDPDFPage : public TKDPDFObject {
 public:
  explicit TKDPDFPage(kdpdf::detail::TDocument* AOwner);
  void InitData() override;
  void CollectObjects(std::vector<TKDPDFObject*>& Out) override;

  double XToPoints(double X) const { return X * 72.0; }
  double YToPoints(double Y) const { return (FPageHeight - Y) * 72.0; }

  std::unique_ptr<TKDPDFPageContent> FPageContent;
  double FPageWidth = 8.5;  // inches
  double FPageHeight = 11.0;
  std::vector<std::unique_ptr<TPDFLink>> FLinks;
};

// Descriptor of a TrueType font; values from the platform metrics of the
// measuring font (1/500 em) except MissingWidth (1/1000 em).
class TKDPDFFontDescriptor : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
  virtual void SetValues(const TOutlineTextMetric& M, int AMissingWidth);

  kdpdf::TPdfName FPDFFontName;
  String FFontName;
  int FFlags = 32;
  TRect FFontBBox;  // Left, Top, Right, Bottom (y upwards)
  int FMissingWidth = 0, FStemV = 80, FStemH = 80, FItalicAngle = 0, FCapHeight = 0, FXHeight = 0;
  int FAscent = 0, FDescent = 0, FLeading = 0, FMaxWidth = 0, FAvgWidth = 0;
  bool FIsEmbeddingAllowed = false;
  bool FHasFontFile = false;  // the font's file object exists
  std::array<std::uint8_t, 10> FPanose{};
};

class TKDPDFFontFile;

class TKDPDFFontDescriptorComposite : public TKDPDFFontDescriptor {
 public:
  using TKDPDFFontDescriptor::TKDPDFFontDescriptor;
  void InitData() override;
  void SetValues(const TOutlineTextMetric& M, int AMissingWidth) override;
  std::string FStyle;
  TKDPDFFontFile* FFontFileObject = nullptr;  // non-owning: the embedded font, or none
  TKDPDFObject* FCidSetObject = nullptr;      // non-owning: the CIDs of the subset, or none
};

// An embedded font program (the whole font file).
class TKDPDFFontFile : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
  // Reads the font file of the font selected into Handle.
  void LoadFontFile(HDC Handle);
  std::string FFontStream;
};

using TFontWidthTable = std::array<std::int16_t, 256>;

// A standard (Type1) font, and the base of the other font kinds.
class TKDPDFFont : public TKDPDFObject {
 public:
  explicit TKDPDFFont(kdpdf::detail::TDocument* AOwner);
  void InitData() override;
  // Width of AText in inches at AFontSize points, measured with the font's
  // measuring face.
  double GetTextWidth(const String& AText, double AFontSize);
  bool IsComposite() const { return FFontType == "Type0"; }

  std::string FFontType = "Type1";
  String FFontName;              // the platform font name
  kdpdf::TPdfName FPDFFontName;  // the /BaseFont; its escaped form is the key in the font list
  TFontStyles FFontStyles;
  std::uint8_t FFontCharset = DEFAULT_CHARSET;
  TFontWidthTable FontWidths{};
  int FFirstChar = 0;
  int FLastChar = 0;
  std::unique_ptr<TKDPDFFontFile> FFontFile;
  // The face that measures text: the font's own, or for a standard font a
  // face with the same metrics (Helvetica = Arial, Times = Times New Roman,
  // Courier = Courier New), so that computed widths match what readers show.
  HFONT FMeasureFont;
  // Archival files draw text meant for Symbol or ZapfDingbats with an
  // embedded face: its characters are first turned into the Unicode ones
  // those fonts show.
  enum TSymbolText : std::uint8_t { stNone, stSymbol, stDingbats } FSymbolText = stNone;

 protected:
  // Opens the object and writes the font dictionary's type and names, which
  // every font shares.
  void WriteFontNames(std::string& O) const;
  // WriteFontNames and the /Encoding of a simple font.
  void WriteFontHead(std::string& O) const;
};

class TKDPDFFontTrueType : public TKDPDFFont {
 public:
  explicit TKDPDFFontTrueType(kdpdf::detail::TDocument* AOwner);
  void InitData() override;
  void CollectObjects(std::vector<TKDPDFObject*>& Out) override;
  std::unique_ptr<TKDPDFFontDescriptor> FDescriptor;
  bool FIsEmbeddingAllowed = false;
  // The codes shown, which an embedded subset keeps. One byte a code, set by
  // a plain store: every character of every text passes here.
  std::array<bool, 256> FCodesUsed{};
};

class TKDPDFFontDescendant : public TKDPDFFont {
 public:
  TKDPDFFontDescendant(kdpdf::detail::TDocument* AOwner, class TKDPDFFontComposite* AFont);
  void InitData() override;
  TKDPDFFontComposite* FFont;                            // non-owning: the composite font
  TKDPDFFontDescriptorComposite* FDescriptor = nullptr;  // non-owning
  int FMaxCharWidth = 0, FAveCharWidth = 0;
  std::string FRegistry, FOrdering;
  int FSupplement = 0;
  int FCharset = 0;
};

// The glyph of every CID of a composite font in its embedded program, as a
// stream of two-byte glyph indices.
class TKdPdfCidToGidMap : public TKDPDFObject {
 public:
  TKdPdfCidToGidMap(kdpdf::detail::TDocument* AOwner, class TKDPDFFontComposite* AFont)
      : TKDPDFObject(AOwner), FCompositeFont(AFont) {}
  void InitData() override;
  TKDPDFFontComposite* FCompositeFont;  // non-owning back-link
};

// The CIDs an embedded subset holds, as PDF/A-1 asks.
class TKdPdfCidSet : public TKDPDFObject {
 public:
  TKdPdfCidSet(kdpdf::detail::TDocument* AOwner, class TKDPDFFontComposite* AFont)
      : TKDPDFObject(AOwner), FCompositeFont(AFont) {}
  void InitData() override;
  TKDPDFFontComposite* FCompositeFont;  // non-owning back-link
};

class TKdPdfUnicode : public TKDPDFObject {
 public:
  TKdPdfUnicode(kdpdf::detail::TDocument* AOwner, class TKDPDFFontComposite* AFont)
      : TKDPDFObject(AOwner), FCompositeFont(AFont) {}
  void InitData() override;
  TKDPDFFontComposite* FCompositeFont;  // non-owning back-link
};

// A font for two-byte text of one face: the string codes are CIDs handed out
// in order of first use (Identity-H), the ToUnicode CMap maps each back to
// its character. Readers draw such a font only from an embedded font
// program, so the face's program, subset unless SubsetFonts is off, is
// embedded (when its licence allows) together with a map from CIDs to its
// glyphs; both follow the four objects of the font.
class TKDPDFFontComposite : public TKDPDFFont {
 public:
  explicit TKDPDFFontComposite(kdpdf::detail::TDocument* AOwner);
  void InitData() override;
  void CollectObjects(std::vector<TKDPDFObject*>& Out) override;
  ~TKDPDFFontComposite() override;
  // Binds the font to the face whose glyphs it shows and, when the face may
  // be embedded, creates its font file and CIDToGIDMap objects (filled when
  // written). Before the font is numbered.
  void AttachFace(const TFontFacePtr& Face);
  // The font program, subset or whole, the glyph of every CID in it and the
  // subset's name: once, when the font is first written.
  void PrepareFontProgram();

  std::unique_ptr<TKDPDFFontDescriptorComposite> FDescriptor;
  std::unique_ptr<TKDPDFFontDescendant> FDescendant;
  std::unique_ptr<TKdPdfUnicode> FUnicode;
  std::unique_ptr<TKdPdfCidToGidMap> FCidToGidMap;  // with FFontFile only
  std::unique_ptr<TKdPdfCidSet> FCidSet;            // with FFontFile under PDF/A-1 only
  TFontFacePtr FFace;                               // null when the face could not be read
  std::unique_ptr<kdpdf::detail::TCidGlyphs> FCids;
  std::vector<std::uint16_t> FCidGlyphs;  // glyph in the embedded program of each CID
  bool FProgramPrepared = false;
};

// A tiling pattern for a hatched brush, and its (empty) resource dictionary.
class TKDPDFPatternResource : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
};

class TKDPDFPattern : public TKDPDFObject {
 public:
  explicit TKDPDFPattern(kdpdf::detail::TDocument* AOwner);
  void InitData() override;
  void CollectObjects(std::vector<TKDPDFObject*>& Out) override;
  void SetPattern(TBrushStyle AStyle, TColor AFillColor);
  std::string FPatternStream;
  std::unique_ptr<TKDPDFPatternResource> FPatternResource;
};

// An image: a baseline colour JPEG (8 bits per component) of Width x Height
// pixels, kept as encoded bytes from the moment it is drawn, so that an image
// costs its compressed size, not its pixels, until it is written.
class TKDPDFXObject : public TKDPDFObject {
 public:
  TKDPDFXObject(kdpdf::detail::TDocument* AOwner, std::string AJpeg, int AWidth, int AHeight)
      : TKDPDFObject(AOwner), FImageStream(std::move(AJpeg)), FWidth(AWidth), FHeight(AHeight) {}
  void InitData() override;
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  std::string FImageStream;  // the JPEG file's bytes

 private:
  int FWidth;
  int FHeight;
};

// An ordered list of objects with their keys (font names, pattern keys, image
// names); keys compare without regard to ASCII case.
template <typename T>
class TKDPDFObjectList {
 public:
  struct TEntry {
    std::string Key;
    std::unique_ptr<T> Object;
  };
  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  T* Find(std::string_view Key) const;
  T* Add(std::string Key, std::unique_ptr<T> Object) {
    FItems.push_back(TEntry{std::move(Key), std::move(Object)});
    return FItems.back().Object.get();
  }
  void Clear() { FItems.clear(); }
  const std::vector<TEntry>& Items() const { return FItems; }

 private:
  std::vector<TEntry> FItems;
};

// --- The renderer ---------------------------------------------------------------

// The settings of the renderer that a document reads. The writing mode and
// the compression (BufferDocument, UseCompression, OnCompress,
// CompressThreads) are taken when a document begins; the others are read
// while it is drawn and written.
struct TKDPDFSettings {
  bool BufferDocument = true;
  bool UseCompression = false;
  TCompressEvent OnCompress;
  int FlateLevel = 0;  // the built-in compressor's level; 0: off
  int CompressThreads = 0;
  bool EmbedFonts = false;
  bool EmbedBaseFonts = false;
  bool SubsetFonts = true;
  TImageQualityRange ImageQuality = 90;
  int MetafileDPI = 300;
  TPDFFontEncoding FontEncoding = feWinAnsiEncoding;
  bool DisableHyperlinks = false;
  TPDFClock Clock;
  TPDFConformance Conformance = pcNone;
  // The trailer's /ID; empty: none in plain files, derived from the
  // document's bytes under a conformance level.
  std::string DocumentID;
  std::vector<TPDFAttachment> Attachments;
  bool FacturX = false;  // the first attachment is the Factur-X invoice
  TFacturXProfile FacturXProfile = fxEN16931;
};

// The component: its properties and the renderer operations. A document
// exists from BeginDocument to EndDocument; drawing and text operations
// outside it raise EKalendo naming the expected call order (the converter
// always calls them in that order).
class TZvRenderPDF : public TKDRenderStream {
 public:
  explicit TZvRenderPDF(TComponent* AOwner = nullptr);
  ~TZvRenderPDF() override;

  // Renderer operations.
  void BeginDocument() override;
  void EndDocument() override;
  void BeginPage() override;
  void EndPage() override;
  void FontChanged(TObject* Sender) override;
  void LeftText(const String& Text, double X, double Y) override;
  void CenterText(const String& Text, double X, double Y) override;
  void RightText(const String& Text, double X, double Y) override;
  void PrintSpaces(const String& Text, double X, double Y, double Width) override;
  void AdvanceRightText(double& X, double& Y, double Width, const String& Text) override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void Rectangle(double X1, double Y1, double X2, double Y2) override;
  void FillRect(const TRect& Rect) override;
  void TextRect(const TRect& Rect, double X, double Y, const String& Text) override;
  void Ellipse(double X1, double Y1, double X2, double Y2) override;
  void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Polyline(const std::vector<TFloatPoint>& Points) override;
  void Polygon(const std::vector<TFloatPoint>& Points) override;
  // Images (KdRenderPDFImages.cpp).
  void PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) override;
  void PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) override;
  void StretchDraw(const TRect& Rect, TGraphic* Graphic) override;
  void Draw(double X, double Y, TGraphic* Graphic) override;
  // Formats with "." as decimal separator whatever the locale.
  void PrintF(const String& Fmt, std::initializer_list<TVarRec> Args) override;
  void PrintLnF(const String& Fmt, std::initializer_list<TVarRec> Args) override;
  // Appends the extension of FileExtension to a name without any ".", creates
  // the file and replays ASNPStream into it.
  void PrintRender(TStream* ASNPStream, const TFileName& AOutputFileName) override;

  // Registers an image object holding AImage, encoded at ImageQuality unless
  // it holds JPEG data already, and returns its resource name. Raises
  // EInvalidGraphic for an empty image and the codec's error when it cannot
  // be encoded; nothing is registered then.
  kdpdf::TPdfName AddJPG(const TJPEGImage& AImage);
  // Draws the named image on the current page (inches).
  void PrintJPG(double AX1, double AY1, double AX2, double AY2, const kdpdf::TPdfName& AName);

  // The JPEG bytes of the image objects the open document holds (0 outside
  // a document): a buffered document keeps them until it is written.
  std::int64_t HeldImageBytes() const;

  // The replay's current pen and brush styles.
  bool DoFill() const;
  bool DoStroke() const;

  // --- Properties ---
  TKDPDFDocInfo* GetDocInfo() const { return FDocInfo.get(); }
  bool GetBufferDocument() const { return FSettings.BufferDocument; }
  void SetBufferDocument(bool Value) { FSettings.BufferDocument = Value; }
  bool GetUseCompression() const { return FSettings.UseCompression; }
  void SetUseCompression(bool Value) { FSettings.UseCompression = Value; }
  const TCompressEvent& GetOnCompress() const { return FSettings.OnCompress; }
  void SetOnCompress(const TCompressEvent& Value) { FSettings.OnCompress = Value; }
  // The built-in compressor (KdPdfFlate.h): Level 1 (fastest) to 12
  // (smallest), clamped, turns UseCompression on and compresses with
  // libdeflate wherever no OnCompress hook is set (a hook still wins);
  // 0 or less turns both off again. GetFlateCompression: the level, 0 off.
  void SetFlateCompression(int Level = kdpdf::DefaultFlateLevel);
  int GetFlateCompression() const { return FSettings.FlateLevel; }
  // Buffered documents: how many worker threads compress finished pages
  // while the next ones are drawn (0, the default: each page is compressed
  // when the document is written). With workers the hook runs on them, on
  // several threads at once, and must be safe for that. The bytes written
  // are the same either way.
  int GetCompressThreads() const { return FSettings.CompressThreads; }
  void SetCompressThreads(int Value);
  bool GetEmbedFonts() const { return FSettings.EmbedFonts; }
  void SetEmbedFonts(bool Value) { FSettings.EmbedFonts = Value; }
  // Embedded TrueType programs hold only the glyphs the document shows
  // (default); off, whole font files are embedded.
  bool GetSubsetFonts() const { return FSettings.SubsetFonts; }
  void SetSubsetFonts(bool Value) { FSettings.SubsetFonts = Value; }
  bool GetEmbedBaseFonts() const { return FSettings.EmbedBaseFonts; }
  void SetEmbedBaseFonts(bool Value) { FSettings.EmbedBaseFonts = Value; }
  TImageQualityRange GetImageQuality() const { return FSettings.ImageQuality; }
  void SetImageQuality(TImageQualityRange Value);
  int GetMetafileDPI() const { return FSettings.MetafileDPI; }
  void SetMetafileDPI(int Value) { FSettings.MetafileDPI = Value; }
  TPDFFontEncoding GetFontEncoding() const { return FSettings.FontEncoding; }
  void SetFontEncoding(TPDFFontEncoding Value) { FSettings.FontEncoding = Value; }
  bool GetDisableHyperlinks() const { return FSettings.DisableHyperlinks; }
  void SetDisableHyperlinks(bool Value) { FSettings.DisableHyperlinks = Value; }
  // The clock of /CreationDate; DefaultPDFClock when unset.
  void SetClock(TPDFClock Clock) { FSettings.Clock = std::move(Clock); }

  // The conformance level of the documents begun from now on. Under a PDF/A
  // level every font is embedded as a subset (the standard faces through
  // the metric-compatible faces that measure them), the file carries XMP
  // metadata, an sRGB output intent and an /ID, and whatever the level
  // cannot hold (a character no face draws, a CMYK image, an attachment
  // PDF/A-1 forbids) ends the document with EKalendo naming the object and
  // the rule: no file claims a level it breaks.
  TPDFConformance GetConformance() const { return FSettings.Conformance; }
  void SetConformance(TPDFConformance Value) { FSettings.Conformance = Value; }
  // The trailer's /ID (both halves); empty: derived from the document's
  // bytes under a conformance level, none in a plain file.
  void SetDocumentID(std::string Bytes) { FSettings.DocumentID = std::move(Bytes); }

  // Embeds a file in the documents begun from now on (a name tree entry and
  // a Filespec dictionary with /F and /UF; under PDF/A-3 also in the
  // catalog's /AF with its relationship). PDF/A-1 holds no attachment and
  // PDF/A-2 only PDF/A files: the document is refused at its beginning.
  void AttachFile(const String& Name, std::string Data, const std::string& MimeType, TAFRelationship Relationship,
                  const String& Description, const TPDFDateTime& ModDate);
  void ClearAttachments();
  // Attaches a Factur-X / ZUGFeRD invoice (UN/CEFACT CII XML) as
  // factur-x.xml (xrechnung.xml for XRECHNUNG) with the relationship its
  // profile requires, and names it in the XMP metadata. Raises EKalendo,
  // keeping nothing, when the XML is not well-formed or its root is not a
  // CII CrossIndustryInvoice. The document must be PDF/A-3.
  void SetFacturX(std::string Xml, TFacturXProfile Profile, const TPDFDateTime& ModDate);

 private:
  friend class kdpdftest::TRenderPDFPeer;

  // The open document, or EKalendo naming Call and the expected call order.
  kdpdf::detail::TDocument& Document(std::u16string_view Call);
  kdpdf::detail::TPagePainter& Painter(std::u16string_view Call);
  // Closes the document and the output, written or not.
  void CloseDocument();
  // The replay's drawing state: the converter's, or defaults outside a run.
  const TKDReplayState& Replay() const { return Converter ? *Converter : FDefaultState; }
  kdpdf::detail::TPaintStyle PaintStyle() const;
  kdpdf::detail::TTextStyle TextStyle();
  void PrintLeft(double AX, double AY, const String& AText);
  void PrintRight(double AX, double AY, const String& AText);
  // Encodes opaque pixels at ImageQuality, registers them as an image and
  // draws it into the rectangle (inches); a bitmap without pixels draws nothing.
  void PlaceBitmap(double X1, double Y1, double X2, double Y2, const TBitmap& Bitmap);

  // The current font state (KdRenderPDFFonts.cpp); each applies a pending
  // font change first.
  void ApplyFontChange();
  TKDPDFFont* CurrentFont();
  double CurrentFontSize();  // points, super/subscript reduction applied
  double CurrentRotation();  // degrees
  bool CurrentUnderline();
  bool CurrentStrikeout();
  bool CurrentSuperscript();
  bool CurrentSubscript();
  double CurrentLineHeight();  // inches

  TKDPDFSettings FSettings;
  std::unique_ptr<TKDPDFDocInfo> FDocInfo;
  std::unique_ptr<kdpdf::detail::TDocument> FDocument;  // from BeginDocument to EndDocument
  // Streaming documents name images by this count, never reset.
  int FXObjectCurrentID = 0;

  // The font state of the replay as last applied.
  TKDPDFFont* FCurrentFontObject = nullptr;  // non-owning
  bool FFontChanged = false;
  double FFontSize = 12.0;
  double FFontRotation = 0.0;
  bool FUnderlineFont = false;
  bool FStrikeoutFont = false;
  TKDReplayState FDefaultState;
};

// Helpers shared by the writer and its tests.
namespace kdpdf {
// "%d 0 obj" style helpers and escaping live in detail/; these are the few
// that tests check directly.
// The colour text "r g b" (components 0..1, three significant digits).
std::string GetKDPDFColor(TColor Color);
// A PDF literal string body: Windows-1252 bytes with "\" before "(", ")" and "\".
std::string EscapeText(std::u16string_view Text);
// "#" and the upper-case hexadecimal value (at least two digits) of every
// UTF-16 code unit.
std::string HexName(std::u16string_view Name);
// Counter-clockwise angle (degrees, Y upwards) of P around C, in (0, 360].
double PointAngle(double CX, double CY, double PX, double PY);
// Whether a font's OS/2 licence bits allow embedding it.
bool IsEmbeddingAllowed(unsigned FsType);
}  // namespace kdpdf
