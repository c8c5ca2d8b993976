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
// - streaming: objects are written as soon as they are complete; the catalog
//   and the pages carry a blank placeholder for the page tree's number, which
//   is patched in place when the page tree is written at the end.
//
// Every line ends with CR LF. Numbers go through the platform's
// locale-independent formatter (AppendFixed / AppendGeneral); text reaches the
// file in Windows-1252 ("?" for what it lacks). Coordinates handed to the
// operations are inches from the page's top-left corner; the file has points
// (1/72 inch) with Y growing upwards from the page bottom.
#include <array>
#include <bitset>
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
namespace kdpdf::detail {
struct TCompressJob;
class TCompressor;
class TCidGlyphs;
}  // namespace kdpdf::detail

enum TPDFFontEncoding : std::uint8_t {
  feMacRomanEncoding,
  feMacExpertEncoding,
  feWinAnsiEncoding,
  fePDFDocEncoding,
  feStandardEncoding,
};

using TImageQualityRange = int;  // 1..100

// Compression hook: encodes all of InStream (positioned at 0) into OutStream;
// CompressMethod arrives preset to the filter name the object will carry and
// may be changed by the handler.
using TCompressEvent = TEvent<void(TStream& InStream, TStream& OutStream, String& CompressMethod)>;

// A local date and time, as written into /CreationDate.
struct TPDFDateTime {
  int Year = 2000;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};
using TPDFClock = std::function<TPDFDateTime()>;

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
  explicit TKDPDFObject(TZvRenderPDF* AOwner) : FZvRenderPDF(AOwner) {}
  TKDPDFObject(const TKDPDFObject&) = delete;
  TKDPDFObject& operator=(const TKDPDFObject&) = delete;

  virtual void InitData() = 0;
  // Appends this object and the sub-objects it owns, in the order in which
  // they are numbered and written.
  virtual void CollectObjects(std::vector<TKDPDFObject*>& Out) { Out.push_back(this); }

  TZvRenderPDF* FZvRenderPDF;  // non-owning back-link
  int FID = 0;                 // object number, 0 until assigned
  std::string FData;
  std::string FObjectName;  // resource name ("F1", "P1", "G1"), empty when none

 protected:
  // Writes FData, the stream dictionary, "stream" and Data, compressed when
  // the document compresses, to the document and empties FData;
  // "endstream" is the caller's.
  void AppendStream(std::string_view Data);
  // The same for data encoded already, with the filter Method; plain data
  // when Method is null.
  void AppendEncodedStream(std::string_view Bytes, const String* Method);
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
  explicit TKDPDFPageContent(TZvRenderPDF* AOwner);
  void InitData() override;
  std::string FPageStream;
  // A finished page of a buffered document keeps its operators in the
  // renderer's page store from FStoreOffset on; -1 while they are in
  // FPageStream.
  std::int64_t FStoreOffset = -1;
  std::size_t FStoreSize = 0;
  // Instead, with background compression: the job that encodes them.
  std::shared_ptr<kdpdf::detail::TCompressJob> FCompressJob;
};

// A link annotation; rectangle in inches on its page.
class TPDFLink : public TKDPDFObject {
 public:
  TPDFLink(TZvRenderPDF* AOwner, TKDPDFPage* APage) : TKDPDFObject(AOwner), FPage(APage) {}
  void InitData() override;
  TKDPDFPage* FPage;  // non-owning: the page the link is on
  String FURI;
  double FAX1 = 0, FAY1 = 0, FAX2 = 0, FAy2 = 0;
};

// Bézier points of an ellipse, inches.
struct TEllipsePts {
  double XA, XB, XC, XD, XE, YA, YB, YC, YD, YE;
};

// One arc segment: start, two control points, end; inches.
struct TSmallArcRecord {
  double X1, X2, X3, X4, Y1, Y2, Y3, Y4;
};
using TSmallArcBuffer = std::array<TSmallArcRecord, 4>;

// A page: its dictionary, its content and the graphics-state trackers that
// keep unchanged colours, dashes and widths from being written again.
class TKDPDFPage : public TKDPDFObject {
 public:
  explicit TKDPDFPage(TZvRenderPDF* AOwner);
  void InitData() override;
  void CollectObjects(std::vector<TKDPDFObject*>& Out) override;

  // Page routines; coordinates in inches.
  void MoveTo(double AX, double AY);
  void LineTo(double AX, double AY, bool DoClosePath);
  void CurveTo(double AX1, double AY1, double AX2, double AY2, double AX3, double AY3);
  void Rectangle(double AX1, double AY1, double AX2, double AY2, bool IsClipping);
  void Ellipse(double AX1, double AY1, double AX2, double AY2);
  void RoundRect(double AX1, double AY1, double AX2, double AY2, double AX3, double AY3);
  void Arc(double pfX1, double pfY1, double pfX2, double pfY2, double pfX3, double pfY3, double pfX4, double pfY4,
           bool DoClosePath, bool AllowFill);
  void Pie(double pfX1, double pfY1, double pfX2, double pfY2, double pfX3, double pfY3, double pfX4, double pfY4);
  void PolyLine(const std::vector<TFloatPoint>& Points);
  void Polygon(const std::vector<TFloatPoint>& Points);
  // Rect in points.
  void TextRect(const TRect& Rect, double X1, double Y1, const String& S1);
  // Draws the image resource AName into the rectangle (inches); with a
  // hyperlink set, the image is a link too.
  void PrintJPG(double AX1, double AY1, double AX2, double AY2, const std::string& AName);
  void PrintLeft(double AX, double AY, const String& AText);
  void PrintCenter(double AX, double AY, const String& AText);
  void PrintRight(double AX, double AY, const String& AText);
  void SetPenAndBrush();
  void PrintPenColor();
  void PrintBrushColor();
  void PrintTextColor();
  TEllipsePts GetEllipsePts(double AX1, double AY1, double AX2, double AY2);
  // Adds a link annotation unless hyperlinks are disabled.
  void AddLink(const String& URI, double X1, double Y1, double X2, double Y2);
  // Forgets every written state, so that the next drawing writes it again
  // (after " Q " restored the graphics state).
  void ResetTrackers();

  double XToPoints(double X) const { return X * 72.0; }
  double YToPoints(double Y) const { return (FPageHeight - Y) * 72.0; }
  std::string& Out() { return FPageContent->FPageStream; }

  std::unique_ptr<TKDPDFPageContent> FPageContent;
  double FPageWidth = 8.5;  // inches
  double FPageHeight = 11.0;
  std::int64_t FFileOffset = 0;  // streaming mode: where the page object starts
  std::vector<std::unique_ptr<TPDFLink>> FLinks;

  TColor FTextColor = clBlack;
  TColor FPenColor = clBlack;
  TColor FBrushColor = clWhite;
  TColor FLastTextColor = clBlack;
  bool FLastTextColorDefined = false;
  TColor FLastPenColor = clBlack;
  bool FLastPenColorDefined = false;
  TColor FLastBrushColor = clWhite;
  bool FLastBrushColorDefined = false;
  double FLastPenWidth = 0.0;  // inches
  bool FLastPenWidthDefined = false;
  TPenStyle FLastPenStyle = psSolid;
  bool FLastPenStyleDefined = false;
  TBrushStyle FLastBrushStyle = bsSolid;
  bool FLastBrushStyleDefined = false;

 private:
  void PaintPath();
  void ArcPath(double CX, double CY, double RX, double RY, double A1, double A2);
  void ArcSegment(int J, double CX, double CY, double RX, double RY, double M, double H, int Dir);
  void BackAlongBaseline(double& X, double& Y, double D);
  void TextLine(double AX, double AY, double Width, TColor Color, double PenWidth);
};

// Descriptor of a TrueType font; values from the platform metrics of the
// measuring font (1/500 em) except MissingWidth (1/1000 em).
class TKDPDFFontDescriptor : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
  virtual void SetValues(const TOutlineTextMetric& M, int AMissingWidth);

  std::string FPDFFontName;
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
  explicit TKDPDFFont(TZvRenderPDF* AOwner);
  void InitData() override;
  // Width of AText in inches at AFontSize points, measured with the font's
  // measuring face.
  double GetTextWidth(const String& AText, double AFontSize);
  bool IsComposite() const { return FFontType == "Type0"; }

  std::string FFontType = "Type1";
  String FFontName;          // the platform font name
  std::string FPDFFontName;  // the /BaseFont, also the key in the font list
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

 protected:
  // Opens the object and writes the font dictionary's type and names, which
  // every font shares.
  void WriteFontNames(std::string& O) const;
  // WriteFontNames and the /Encoding of a simple font.
  void WriteFontHead(std::string& O) const;
};

class TKDPDFFontTrueType : public TKDPDFFont {
 public:
  explicit TKDPDFFontTrueType(TZvRenderPDF* AOwner);
  void InitData() override;
  void CollectObjects(std::vector<TKDPDFObject*>& Out) override;
  std::unique_ptr<TKDPDFFontDescriptor> FDescriptor;
  bool FIsEmbeddingAllowed = false;
  std::bitset<256> FCodesUsed;  // the codes shown, which an embedded subset keeps
};

class TKDPDFFontDescendant : public TKDPDFFont {
 public:
  TKDPDFFontDescendant(TZvRenderPDF* AOwner, class TKDPDFFontComposite* AFont);
  void InitData() override;
  TKDPDFFontComposite* FFont;                            // non-owning: the composite font
  TKDPDFFontDescriptorComposite* FDescriptor = nullptr;  // non-owning
  int FMaxCharWidth = 0, FAveCharWidth = 0;
  std::string FRegistry, FOrdering;
  int FSupplement = 0;
  int FCharset = 0;
};

// The glyph of every code (UTF-16 code unit) of a composite font, as a
// stream of two-byte glyph indices up to the highest code shown.
class TKdPdfCidToGidMap : public TKDPDFObject {
 public:
  TKdPdfCidToGidMap(TZvRenderPDF* AOwner, class TKDPDFFontComposite* AFont)
      : TKDPDFObject(AOwner), FCompositeFont(AFont) {}
  void InitData() override;
  TKDPDFFontComposite* FCompositeFont;  // non-owning back-link
};

class TKdPdfUnicode : public TKDPDFObject {
 public:
  TKdPdfUnicode(TZvRenderPDF* AOwner, class TKDPDFFontComposite* AFont) : TKDPDFObject(AOwner), FCompositeFont(AFont) {}
  void InitData() override;
  TKDPDFFontComposite* FCompositeFont;  // non-owning back-link
};

// A font for two-byte text: the string codes are the UTF-16 code units
// (Identity-H), the ToUnicode CMap maps each code used back to its character.
// Readers draw such a font only from an embedded font program, so the font
// file is embedded (when its licence allows) together with a map from codes
// to its glyphs; both follow the four objects of the font.
class TKDPDFFontComposite : public TKDPDFFont {
 public:
  explicit TKDPDFFontComposite(TZvRenderPDF* AOwner);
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
  explicit TKDPDFPattern(TZvRenderPDF* AOwner);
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
  TKDPDFXObject(TZvRenderPDF* AOwner, std::string AJpeg, int AWidth, int AHeight)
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

// Drawing and text operations are valid between BeginDocument and
// EndDocument, which the converter guarantees.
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

  // Document structure.
  void CreatePDFObjects();
  void FreePDFObjects();
  void InitData();
  void FreeData();
  void ClearXObjects();
  void SetIDs();
  void WriteHeader();
  void WriteDocInfo();
  void WriteCatalog();
  void WriteOutlinesObject();
  void WritePagesObject();
  void WritePages();
  void WriteProcSet();
  void WriteFont(TKDPDFFont* Font);
  void WriteFonts();
  void WritePattern(TKDPDFPattern* Pattern);
  void WritePatterns();
  void WriteXObjects();
  void WriteXRef();
  void WriteTrailer();
  void WriteStartXRef();
  void WriteEof();
  // Records the document position as the offset of object AID.
  void RegisterObject(int AID);
  void GenerateBook();
  void PrintLeft(double AX, double AY, const String& AText);
  void PrintCenter(double AX, double AY, const String& AText);
  void PrintRight(double AX, double AY, const String& AText);
  // Registers an image object and returns its resource name: "G" and the
  // list's count + 1 in buffered mode, the document-wide image counter in
  // streaming mode (where the list is emptied after every page).
  std::string AddXObject(std::unique_ptr<TKDPDFObject> Image);
  // Registers an image object holding AImage, encoded at ImageQuality unless
  // it holds JPEG data already, and returns its resource name. Raises
  // EInvalidGraphic for an empty image and the codec's error when it cannot
  // be encoded; nothing is registered then.
  std::string AddJPG(const TJPEGImage& AImage);
  // Draws the named image on the current page (inches).
  void PrintJPG(double AX1, double AY1, double AX2, double AY2, const std::string& AName);

  // Fonts.
  std::string GetPDFFontName(const String& Name, TFontStyles Style, std::uint8_t Charset);
  bool IsTrueTypeFont(const String& Name, TFontStyles Style, std::uint8_t Charset);
  bool NeedsCompositeFont();
  TKDPDFFont* FindFontObject();
  // The composite font that shows characters in Face, created on first use.
  TKDPDFFontComposite& FaceFont(const TFontFacePtr& Face);
  // The measuring font (3000 dpi, 12 pt: an em of 500 pixels) for a face,
  // realised once per document and face.
  HFONT MeasureFont(const String& Name, TFontStyles Style, std::uint8_t Charset);
  HDC MeasureDC() { return &FMeasureDC; }
  // The replay's drawing state: the converter's, or defaults outside a run.
  const TKDReplayState& Replay() const { return Converter ? *Converter : FDefaultState; }
  TKDReplayState& Replay() { return Converter ? *Converter : FDefaultState; }
  // The current font state; each applies a pending font change first.
  TKDPDFFont* CurrentFont();
  double CurrentFontSize();  // points, super/subscript reduction applied
  double CurrentRotation();  // degrees
  bool CurrentUnderline();
  bool CurrentStrikeout();
  bool CurrentSuperscript();
  bool CurrentSubscript();
  double CurrentLineHeight();  // inches

  // Patterns (hatched brushes): the resource name of the pattern for a style
  // and colour, created on first use.
  std::string SelectPattern(TBrushStyle Style, TColor Color);

  // The replay's current pen and brush styles.
  bool DoFill() const;
  bool DoStroke() const;
  TPenStyle CurrentPenStyle() const;
  TBrushStyle CurrentBrushStyle() const;
  TColor CurrentBrushColor() const;

  // Document bytes: appended here; in streaming mode flushed to the output
  // stream as they grow.
  void DocWrite(std::string_view Bytes);
  std::int64_t DocPosition() const { return FDocBase + static_cast<std::int64_t>(FDoc.size()); }
  // Writes one object (registered, serialised, copied, released).
  void WriteObject(TKDPDFObject& Object);
  // Streaming mode: numbers an object group consecutively.
  void NumberObjects(TKDPDFObject& Root);

  // --- Properties ---
  TKDPDFDocInfo* GetDocInfo() const { return FDocInfo.get(); }
  bool GetBufferDocument() const { return FBufferDocument; }
  void SetBufferDocument(bool Value) { FBufferDocument = Value; }
  bool GetUseCompression() const { return FUseCompression; }
  void SetUseCompression(bool Value) { FUseCompression = Value; }
  const TCompressEvent& GetOnCompress() const { return FOnCompress; }
  void SetOnCompress(const TCompressEvent& Value) { FOnCompress = Value; }
  // Buffered documents: how many worker threads compress finished pages
  // while the next ones are drawn (0, the default: each page is compressed
  // when the document is written). With workers the hook runs on them, on
  // several threads at once, and must be safe for that. Taken at
  // BeginDocument; the bytes written are the same either way.
  int GetCompressThreads() const { return FCompressThreads; }
  void SetCompressThreads(int Value);
  bool GetEmbedFonts() const { return FEmbedFonts; }
  void SetEmbedFonts(bool Value) { FEmbedFonts = Value; }
  // Embedded TrueType programs hold only the glyphs the document shows
  // (default); off, whole font files are embedded.
  bool GetSubsetFonts() const { return FSubsetFonts; }
  void SetSubsetFonts(bool Value) { FSubsetFonts = Value; }
  bool GetEmbedBaseFonts() const { return FEmbedBaseFonts; }
  void SetEmbedBaseFonts(bool Value) { FEmbedBaseFonts = Value; }
  TImageQualityRange GetImageQuality() const { return FImageQuality; }
  void SetImageQuality(TImageQualityRange Value);
  int GetMetafileDPI() const { return FMetafileDPI; }
  void SetMetafileDPI(int Value) { FMetafileDPI = Value; }
  TPDFFontEncoding GetFontEncoding() const { return FFontEncoding; }
  void SetFontEncoding(TPDFFontEncoding Value) { FFontEncoding = Value; }
  bool GetDisableHyperlinks() const { return FDisableHyperlinks; }
  void SetDisableHyperlinks(bool Value) { FDisableHyperlinks = Value; }
  // The clock of /CreationDate; the local time when unset.
  void SetClock(TPDFClock Clock) { FClock = std::move(Clock); }
  // Runs the compression hook when it applies; false when the data stays as it is.
  bool Compress(std::string_view Data, std::string& Encoded, String& Method);
  // The operators of a finished page kept in the page store.
  std::string_view StoredPage(const TKDPDFPageContent& Content) const;
  // Waits for a page compressed in the background; rethrows the hook's error.
  void AwaitCompressed(kdpdf::detail::TCompressJob& Job);

  // --- State (read by the objects) ---
  int FCurrentID = 0;
  int FXObjectCurrentID = 0;
  std::vector<std::unique_ptr<TKDPDFPage>> FPageList;
  // Streaming mode: what the page tree and the patches at the end still need
  // of the pages that were written and released, in page order before those
  // of FPageList. A long document then holds a few bytes per page.
  struct TWrittenPage {
    int FID = 0;
    std::int64_t FFileOffset = 0;
  };
  std::vector<TWrittenPage> FWrittenPages;
  TKDPDFObjectList<TKDPDFFont> FFontList;
  TKDPDFObjectList<TKDPDFPattern> FPatternList;
  // Images (resource name -> object); serialised and numbered like the other
  // objects. Part of every page's /XObject resources in buffered mode, of the
  // current page's in streaming mode.
  TKDPDFObjectList<TKDPDFObject> FXObjectList;
  std::vector<String> FOutlineList;
  std::vector<std::int64_t> FXRefList;  // entry i: offset of object i + 1
  std::unique_ptr<TKDPDFCatalog> FCatalogObject;
  std::unique_ptr<TKDPDFOutlines> FOutlinesObject;
  std::unique_ptr<TKDPDFPages> FPagesObject;
  std::unique_ptr<TKDPDFProcSet> FProcSetObject;
  TKDPDFPage* FCurrentPageObject = nullptr;  // non-owning: the last of FPageList
  TKDPDFFont* FCurrentFontObject = nullptr;  // non-owning
  std::int64_t XRefPos = 0;
  bool FirstNewPage = true;
  bool FFontChanged = false;
  double FFontSize = 12.0;
  double FFontRotation = 0.0;
  bool FUnderlineFont = false;
  bool FStrikeoutFont = false;
  TSmallArcBuffer SmallArcData{};

 private:
  TKDPDFFont* CreateFontObject(const std::string& Key, TFontStyles Style, std::uint8_t Charset);
  // Names a new font object and adds it to the font list under Key; in
  // streaming mode writes it, or reserves its numbers when what it holds
  // depends on the text still to come.
  TKDPDFFont* AddFontObject(const std::string& Key, std::unique_ptr<TKDPDFFont> Font);
  void ApplyFontChange();
  void LoadTrueTypeMetrics(TKDPDFFontTrueType& Font);
  void LoadCompositeMetrics(TKDPDFFontComposite& Font);
  void NewPageObject();
  void FlushDoc();
  void PatchPagesNumber();
  void WriteStreamingPage(TKDPDFPage& Page);
  // Encodes opaque pixels at ImageQuality, registers them as an image and
  // draws it into the rectangle (inches); a bitmap without pixels draws nothing.
  void PlaceBitmap(double X1, double Y1, double X2, double Y2, const TBitmap& Bitmap);

  std::unique_ptr<TKDPDFDocInfo> FDocInfo;
  bool FBufferDocument = true;
  bool FUseCompression = false;
  TCompressEvent FOnCompress;
  int FCompressThreads = 0;
  std::unique_ptr<kdpdf::detail::TCompressor> FCompressor;  // while a document is open
  bool FEmbedFonts = false;
  bool FEmbedBaseFonts = false;
  bool FSubsetFonts = true;
  TImageQualityRange FImageQuality = 90;
  int FMetafileDPI = 300;
  TPDFFontEncoding FFontEncoding = feWinAnsiEncoding;
  bool FDisableHyperlinks = false;
  TPDFClock FClock;

  // Buffered documents: the operators of every finished page, one after the
  // other, until the document is written. One large block instead of a
  // buffer per page, and the page being drawn reuses the last one's buffer.
  TMemoryStream FPageStore;
  // The document stream: pending bytes, and the document offset of FDoc[0].
  std::string FDoc;
  std::int64_t FDocBase = 0;
  TStream* FDocStream = nullptr;     // streaming mode: the output stream
  std::int64_t FDocStreamStart = 0;  // its position when the document began
  bool FDocStreamOwned = false;      // BeginDocument created the file
  bool FDocumentOpen = false;
  std::vector<TKDPDFFont*> FDeferredFonts;  // streaming: written at the end

  TKDReplayState FDefaultState;
  TDeviceContext FMeasureDC{3000, 3000};
  struct TMeasureEntry {
    String Name;
    std::uint8_t Style;
    std::uint8_t Charset;
    HFONT Font;
  };
  std::vector<TMeasureEntry> FMeasureFonts;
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
