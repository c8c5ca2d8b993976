#pragma once
// Renderers: the base class every output format derives from, and the stream
// renderer that writes its output to a byte stream or file.
//
// A renderer takes an SNP stream and produces output from it. It creates a
// converter (`TKDConverter`) for one rendering run; the converter reads the
// stream and calls the renderer's virtual operations in stream order. Every
// operation has a base behaviour, mostly doing nothing, so a renderer overrides
// only what its format supports.
//
// Units: Double positions and sizes handed to the operations are inches from
// the page's top-left corner, Y downwards. Operations taking a TRect receive
// device units (XI2D / YI2D per corner); with the base's 72 dpi a device unit
// is a point.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "KdBase.h"  // TFillStyle
#include "KdDefine.h"
#include "SysUtils.h"

class TKDConverter;
class TKDRender;

using TFileName = String;

// A point of a polyline or polygon, inches.
struct TFloatPoint {
  double X = 0.0;
  double Y = 0.0;
};

// The application decodes an encoded image (ImageType such as "JPG") into Bitmap.
using TDecodeImageEvent = TEvent<void(TObject* Sender, TStream& ImageStream, const String& ImageType, TBitmap* Bitmap)>;

// The drawing state of a replay, as the converter keeps it while it reads the
// stream: the renderer reads it at any moment between BeginDocument and
// EndDocument through its `Converter` reference. `TKDConverter` derives from
// this class and binds the change notifications of Font, Brush and Pen to the
// renderer's FontChanged, BrushChanged and PenChanged.
class TKDReplayState : public TObject {
 public:
  TKDReplayState();
  ~TKDReplayState() override;
  TKDReplayState(const TKDReplayState&) = delete;
  TKDReplayState& operator=(const TKDReplayState&) = delete;

  std::unique_ptr<TFont> Font;    // current font (name, colour, style, charset)
  TSaveFont FontData;             // height, size (points), super/subscript, rotation...
  float LineHeight = 0.0f;        // inches, from the line-height record
  std::unique_ptr<TBrush> Brush;  // current brush
  std::unique_ptr<TPen> Pen;      // current pen; its width lives in the renderer's snPenWidth
  String Hyperlink;               // current link target, empty for none
};

// Replays `stream` onto `renderer`: creates a TKDConverter on them, calls its
// Generate(pageNum, 0) and frees it, also when Generate fails. Defined with
// the converter; the renderer base calls it from RenderPage.
void RunKDConverter(TStream& stream, TKDRender& renderer, int pageNum);

// The base of every renderer. A component: owned by a form or free-standing.
class TKDRender : public TKdComponent {
 public:
  explicit TKDRender(TComponent* AOwner = nullptr);
  ~TKDRender() override;

  // --- Operations called by the converter (see the file comment for units) --
  virtual void BKColorChanged(TColor Color);
  virtual void AllowPreviewOnly();
  virtual void AllowPrinterOnly();
  virtual void AllowAll();
  virtual TReportDestination Destination();
  virtual void SetHyperlinkText(const String& Text);
  virtual void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4);
  virtual void BrushChanged(TObject* Sender);
  virtual void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4);
  virtual void CenterText(const String& Text, double X, double Y);
  virtual void Ellipse(double X1, double Y1, double X2, double Y2);
  virtual void FontChanged(TObject* Sender);
  virtual void LeftText(const String& Text, double X, double Y);
  virtual void LineTo(double X, double Y);
  virtual void MoveTo(double X, double Y);
  virtual void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4);
  virtual void Polyline(const std::vector<TFloatPoint>& Points);
  virtual void Polygon(const std::vector<TFloatPoint>& Points);
  // X is where the text ends.
  virtual void RightText(const String& Text, double X, double Y);
  virtual void PenChanged(TObject* Sender);
  // Decodes the image into a bitmap and draws it with PrintBitmapRect: with
  // OnDecodeImage assigned through the handler, without one JPEG data (known
  // by its first bytes, whatever ImageType says) through the platform's JPEG
  // decoder, which raises EInvalidGraphic for damaged data. Other data
  // without a handler draws nothing.
  virtual void PrintImageRect(double X1, double Y1, double X2, double Y2, TStream& ImageStream,
                              const String& ImageType);
  virtual void PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap);
  virtual void PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap);
  virtual void StretchDraw(const TRect& Rect, TGraphic* Graphic);
  virtual void Draw(double X, double Y, TGraphic* Graphic);
  virtual void PrintSpaces(const String& Text, double X, double Y, double Width);
  virtual void Rectangle(double X1, double Y1, double X2, double Y2);
  virtual void FillRect(const TRect& Rect);
  virtual void TextRect(const TRect& Rect, double X, double Y, const String& Text);
  // X3, Y3: width and height of the corner ellipse.
  virtual void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3);

  // --- Text routines of block-justified text ---------------------------------
  // Spaces that are neither leading nor trailing.
  virtual int CountSpaces(const String& Text);
  // Word := leading spaces and the first word; Text keeps the space after it
  // and the rest, or becomes empty when no space follows.
  virtual void NextWord(String& Text, String& Word);
  // Spaces := the leading spaces of Text; Text := the rest.
  virtual void LeadingSpaces(String& Text, String& Spaces);
  // Moves (X, Y) by Width inches along the baseline of the current rotation.
  virtual void AdvanceBaseline(double& X, double& Y, double Width);
  virtual void AdvanceRightText(double& X, double& Y, double Width, const String& Text);

  virtual void SelectBin(const String& BinName);
  virtual void SelectBinNumber(std::int16_t Bin);
  virtual void PrintData(const String& Value);
  // Stream is positioned at the data; a renderer may read up to BufSize bytes.
  virtual void PrintDataStream(TStream& Stream, int BufSize);
  virtual void FrameRect(const TRect& Rect);
  virtual void FloodFill(double X, double Y, TColor Color, TFillStyle FillStyle);
  virtual void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color);
  virtual void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
  virtual void DrawFocusRect(const TRect& Rect);
  virtual void BeginDocument();
  virtual void EndDocument();
  virtual void BeginPage();
  virtual void EndPage();
  virtual int GetXDPI();
  virtual int GetYDPI();
  virtual String GetFileExtension();

  // --- Rendering run ---------------------------------------------------------
  // Renders ASNPStream (or the current SNPStream, or InputFileName opened for
  // reading) unless a run is in progress. The stream stays the caller's.
  virtual void Render(TStream* ASNPStream);
  // Runs a converter over SNPStream: PageNum 0 renders every selected page.
  virtual void RenderPage(int PageNum);
  virtual void PrintRender(TStream* ASNPStream, const TFileName& AOutputFileName);
  void Render(const TFileName& AInputFileName);

  int XI2D(double Pos);  // Round(XDPI x Pos), halves to even
  int YI2D(double Pos);
  // True when Destination is not among the valid destinations.
  bool OutputInvalid();

  // --- Properties ------------------------------------------------------------
  bool GetActive() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  const String& GetDisplayName() const { return FDisplayName; }
  void SetDisplayName(const String& Value) { FDisplayName = Value; }
  void SetFileExtension(const String& Value) { FFileExtension = Value; }
  const String& GetSelection() const { return FSelection; }
  void SetSelection(const String& Value) { FSelection = Value; }
  int GetFirstPage() const { return FFirstPage; }
  void SetFirstPage(int Value) { FFirstPage = Value; }
  int GetLastPage() const { return FLastPage; }
  void SetLastPage(int Value) { FLastPage = Value; }
  TFrameMode GetFrameMode() const { return snFrameMode; }
  void SetFrameMode(TFrameMode Value) { snFrameMode = Value; }
  double GetPenWidth() const { return snPenWidth; }
  void SetPenWidth(double Value) { snPenWidth = Value; }
  double GetPaperWidth() const { return snPaperWidth; }
  void SetPaperWidth(double Value) { snPaperWidth = Value; }
  double GetPaperHeight() const { return snPaperHeight; }
  void SetPaperHeight(double Value) { snPaperHeight = Value; }
  TStringList* GetMacroData() const { return FMacroData.get(); }
  const TFileName& GetInputFileName() const { return FInputFileName; }
  void SetInputFileName(const TFileName& Value) { FInputFileName = Value; }
  const TFileName& GetOutputFileName() const { return FOutputFileName; }
  void SetOutputFileName(const TFileName& Value) { FOutputFileName = Value; }
  bool GetRendering() const { return FRendering; }
  TStream* GetSNPStream() const { return FSNPStream; }
  // Replaces the stream to render; a stream the renderer opened itself is freed.
  void SetSNPStream(TStream* Value);
  const TDecodeImageEvent& GetOnDecodeImage() const { return FOnDecodeImage; }
  void SetOnDecodeImage(const TDecodeImageEvent& Value) { FOnDecodeImage = Value; }

  // Bit n set: destination n (0..7) may draw.
  std::uint8_t ValidDestination = 0x1F;
  double snPaperWidth = 8.5;  // inches, set from each page header before BeginPage
  double snPaperHeight = 11.0;
  double snPenWidth = 0.0;  // inches
  TFrameMode snFrameMode = fmInside;
  // The drawing state of the current run (a TKDConverter), or null outside a
  // run. Non-owning.
  TKDReplayState* Converter = nullptr;
  TBKMode FTextBKMode = bkTransparent;
  bool FTransparentBitmaps = false;

 protected:
  // Frees the SNP stream when the renderer opened it itself.
  void FreeInternalSNPStream();

  bool FActive = true;
  String FDisplayName;
  String FFileExtension;
  std::unique_ptr<TStringList> FMacroData;
  TFileName FOutputFileName;
  TFileName FInputFileName;
  bool FRendering = false;
  TStream* FSNPStream = nullptr;  // owned only when FIsInternalSNPStream
  bool FIsInternalSNPStream = false;
  String FSelection;
  int FFirstPage = 0;
  int FLastPage = 0;
  TDecodeImageEvent FOnDecodeImage;
};

// A renderer that writes bytes: to OutputStream, set by the application and
// never freed here, or to a file it creates itself (OwnedStream).
class TKDRenderStream : public TKDRender {
 public:
  explicit TKDRenderStream(TComponent* AOwner = nullptr);
  ~TKDRenderStream() override;

  // Writes Text in the ANSI code page to the active stream; nothing for "".
  virtual void Print(const String& Text);
  virtual void PrintF(const String& Fmt, std::initializer_list<TVarRec> Args);
  // Print(Text + CR LF).
  virtual void PrintLn(const String& Text);
  virtual void PrintLnF(const String& Fmt, std::initializer_list<TVarRec> Args);
  // Frees the owned stream, clears OutputStream and frees an SNP stream the
  // renderer opened itself.
  virtual void CloseOutput();

  // Creates (or empties) the file AFileName, owned by the renderer, and makes
  // it the OutputStream. Raises EFCreateError naming the file.
  void InitFileStream(const TFileName& AFileName);

  TStream* GetOutputStream() const { return FOutputStream; }
  void SetOutputStream(TStream* Value) {
    FOutputStream = Value;
    FActiveStream = Value;
  }
  TStream* GetOwnedStream() const { return FOwnedStream.get(); }

 protected:
  TStream* FActiveStream = nullptr;  // non-owning: where Print writes
  TStream* FOutputStream = nullptr;  // non-owning unless it is FOwnedStream
  std::unique_ptr<TStream> FOwnedStream;
};
