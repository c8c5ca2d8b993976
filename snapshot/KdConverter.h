#pragma once
// The snapshot converter: reads a report snapshot (SNP) stream and replays it
// onto a renderer.
//
// A renderer makes one converter per rendering run (RunKDConverter), and the
// converter calls the renderer's operations in stream order: SelectBinNumber
// while the report header is read, BeginDocument, for every rendered page
// BeginPage, its drawing and state calls and EndPage, and at last
// EndDocument, which also comes when reading fails. The converter owns the
// drawing state the stream describes (font, brush, pen, current position,
// report variables); the renderer reads it through its Converter reference.
//
// Units: every position and size handed on is in inches from the page's
// top-left corner, Y downwards, exactly as stored. Rect operands are handed on
// in device units (the renderer's XI2D / YI2D per corner).
//
// Damaged streams: every read is bounded by the stream's size, so a record cut
// short or a count larger than what remains raises ESNPDamaged (an EReadError)
// before anything is allocated for it. So do a page link that does not lead to
// a page header or does not move on in the walking direction (a loop), a
// variable reference that points outside the stream, at itself or into a
// cycle, and a graphic reference that does not point back to an earlier record
// (a variable reference to position 0 is the empty value, as the format says).
// An unknown record code raises EKalendo. Every one of these messages reads
// "damaged report file at byte N: " and the cause in words (SNPDamageMessage).
// Nothing is ever followed without a bound, so every stream ends in a result
// or one of these errors in time linear in its size.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Classes.h"
#include "DateUtils.h"
#include "Graphics.h"
#include "KdDefine.h"
#include "KdRender.h"
#include "KdSNPFormat.h"
#include "SysUtils.h"

struct TKDTFChange;
class TKDLiveStream;

// A rendering run whose selection takes no page of the report (Generate).
class EKDNoPageSelected : public EKalendo {
 public:
  using EKalendo::EKalendo;
};

// The report header as read (fields absent from older versions keep these
// defaults).
struct TKDReportHeader {
  std::uint16_t FileVer = 0;
  String Title;
  int PageNo = 0;
  int PageCount = 0;
  int FirstPage = 0;
  int LastPage = 0;
  double PaperWidth = 0.0;  // inches
  double PaperHeight = 0.0;
  double LeftWaste = 0.0;
  double RightWaste = 0.0;
  double TopWaste = 0.0;
  double BottomWaste = 0.0;
  TOrientation Orientation = poPortrait;
  std::int16_t Bin = 0;
  bool Collate = false;
  TDuplex Duplex = dupSimplex;
  std::int16_t Copies = 0;
  std::int16_t DMPaperSize = 0;
  std::int16_t DMPaperLength = 0;  // tenths of a millimetre
  std::int16_t DMPaperWidth = 0;
  String OutputName;
};

// The page header read last.
struct TKDPageHeader {
  int PrevPagePos = 0;  // stream positions of the neighbouring page headers; 0 = none
  int NextPagePos = 0;
  int PageNo = 0;
  double PaperWidth = 0.0;  // inches; versions from 2000
  double PaperHeight = 0.0;
  std::uint8_t OldOrientation = 0;  // versions before 2000
};

// Receives every record the converter reads, once it is complete: its
// position, its code, the handler's name ("ReportHeader", "PageHeader" and
// "EndPage" for the structure records) and its operands as UTF-8 text, each
// " Name=value", positions and sizes in inches, texts quoted with their
// markers expanded. Meant for debugging tools and golden tests.
using TKDTraceEvent =
    std::function<void(std::int64_t Position, std::uint8_t Code, std::string_view Handler, std::string_view Operands)>;

// The handler name of a command record code, or "" for a code that has none.
std::string_view KDConverterHandlerName(std::uint8_t Code);

class TKDConverter : public TKDReplayState {
 public:
  // Stream and renderer are not owned and must outlive the converter. Binds
  // the change notifications of Font, Brush and Pen to the renderer.
  TKDConverter(TStream& AStream, TKDRender& ARenderer);
  ~TKDConverter() override;

  // Renders the renderer's selection (APageNo = 0) or the single page APageNo.
  // APageCount has no effect. Pages that the stream does not hold are not
  // rendered; when that leaves no page at all (a page, a Selection or a
  // FirstPage ... LastPage range that takes none), EKDNoPageSelected says
  // which selection took none and how many pages the report has. A header whose
  // PageCount is 0 (a stream still being written, seen from the writer's
  // OnRenderPage) counts the pages whose link to the next page is set, which
  // are the complete ones.
  void Generate(int APageNo, int APageCount);
  // Whether page PageNum belongs to the renderer's Selection (items separated
  // by commas, blanks around an item ignored); with an empty Selection,
  // whether it lies in the report header's FirstPage ... LastPage. An item that
  // is neither a keyword nor a number raises EConvertError.
  bool PageInRange(int PageNum);
  // Leaves the stream at the start of page APageNum's header, or of the last
  // page reachable in that direction; PageNo is then that page's number.
  void GotoPage(int APageNum);
  // Width in inches of a text with KDTF codes, each run in the font its codes
  // select. The font state is the same afterwards as before.
  double KDTFTextWidth(const String& Value);

  // --- Reading in smaller steps (Generate uses these; tools may too) --------
  // Seeks to 0 and reads the report header. Raises EKalendo for an unknown
  // header code.
  void ReadReportHeader();
  // Reads a page header at the current position, BeginPage, the page's
  // records up to the end-of-page record, EndPage.
  void ReadPage();
  // No byte is left after the current position.
  bool AtEnd() const { return FReader.Remaining() == 0; }
  // Replaces macro and variable markers in Text by their values.
  String ExpandMarkers(const String& Text);
  // The value of a report variable (names compared without regard to ASCII
  // case); empty when it was never declared.
  String VariableValue(const String& Name) const;

  // The texts of the printer-name, driver-name and port-name macros.
  virtual String PrinterName();
  virtual String DriverName();
  virtual String PortName();

  // --- Properties -------------------------------------------------------------
  int GetFileVer() const { return FFileVer; }
  TKDRender* GetRenderer() const { return &FRenderer; }
  int GetPageNo() const { return FPageNo; }
  int GetPageCount() const { return FPageCount; }
  const String& GetTitle() const { return FTitle; }
  bool GetReuseGraphic() const { return FReuseGraphic; }
  TDateTime GetReportDateTime() const { return FReportDateTime; }
  double GetXPos() const { return FXPos; }
  double GetYPos() const { return FYPos; }
  std::int64_t GetCurrPagePos() const { return FCurrPagePos; }
  std::int64_t GetPosition() const { return FReader.GetPosition(); }

  void SetOnTrace(TKDTraceEvent Value) { FOnTrace = std::move(Value); }
  // Reports a record whose reading failed half-way with the operands read so
  // far (handler name followed by " ..."); nothing when no record is open.
  void FlushTrace();

  TKDReportHeader ReportHeader;
  TKDPageHeader PageHeader;
  float CurrX = 0.0f;  // the point of the last move record, inches
  float CurrY = 0.0f;

 protected:
  // Reads a graphic record: its class by the kind byte, following a
  // reference to an earlier record. A graphic of another kind is a JPEG image
  // when its data is JPEG data; otherwise the result is null and the data is
  // skipped.
  virtual std::unique_ptr<TGraphic> NewGraphic();
  virtual void ReadGraphic(TGraphic* Graphic);

 private:
  // The Size and Data of a graphic record after its kind byte, following a
  // reference; DataStart receives the data's offset for error messages.
  std::vector<std::uint8_t> ReadGraphicData(std::int64_t& DataStart);
  // Loads Data into Graphic; data the graphic cannot read is damage at DataStart.
  void LoadGraphicAt(TGraphic& Graphic, const std::vector<std::uint8_t>& Data, std::int64_t DataStart);

  // Holds back the change notifications of Font, Brush and Pen while a
  // record changes several attributes, so that the renderer hears once.

  class TQuiet {
   public:
    explicit TQuiet(TKDConverter& Owner) : FOwner(Owner) { ++FOwner.FQuietDepth; }
    ~TQuiet() { --FOwner.FQuietDepth; }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;

   private:
    TKDConverter& FOwner;
  };

  // Renders every page of a report still being recorded as its pages
  // complete (the stream is a TKDLiveStream).
  void GenerateLive();
  void EndDocumentAfterFailure() noexcept;
  void ReadPageHeader();
  int CountCompletePages();
  bool ReachPage(int PageNum);
  std::int64_t MaxPagesInStream();
  // The error text for a run that rendered no page: which selection took none
  // (LastPage as the renderer asked for it).
  String NoPageSelected(int APageNo, int LastPage);
  void RunHandler(std::uint8_t Code);
  bool Allowed() { return !FRenderer.OutputInvalid(); }

  // Operand readers: each reads one field and adds it to the trace.
  std::uint8_t ReadB(const char* Name);
  std::int16_t ReadI16(const char* Name);
  std::int32_t ReadI32(const char* Name);
  float ReadF(const char* Name);
  TColor ReadColor(const char* Name);
  TSNPPoint ReadPt(const char* Name);
  TRect ReadDeviceRect(const char* Name);
  // A text field with its markers expanded; Coded, when given, tells whether
  // the text holds a code group.
  String ReadTxt(const char* Name, bool* Coded = nullptr);
  // The same into Text, whose room is used again: a text record per line.
  void ReadTxt(String& Text, const char* Name, bool* Coded = nullptr);
  String ReadVariableValue();
  void NoteRaw(const char* Name, const std::string& Value);
  void BeginTrace(std::int64_t Position, std::uint8_t Code);
  void EndTrace(std::string_view Handler);

  String ExpandVariables(const String& Text);
  String ExpandMacros(const String& Text);
  void SetVariable(const String& Name, const String& Value);

  // Drawing state changes, one renderer notification per record.
  void NotifyFont() { FRenderer.FontChanged(Font.get()); }
  void NotifyBrush() { FRenderer.BrushChanged(Brush.get()); }
  void NotifyPen() { FRenderer.PenChanged(Pen.get()); }
  void SetFontStyle(TFontStyle Style, bool On);
  // Whole points for the platform font, held to a range its pixel heights
  // can take at any resolution (a hostile height must not overflow them).
  static int FontPoints(double Points);
  void LoadBrushBitmap(const TGraphic* Graphic);

  // Puts Font and FontData (and, when asked, Hyperlink) back as they were on
  // every way out, without telling the renderer.
  class TFontStateScope;

  // KDTF text, run by run. A change goes to FontData as it goes to the
  // canvas's saved font, and from there into Font. The codes of a text act
  // within that text only: the canvas measured the next text in the font it
  // had before, and the writer records no font change in between.
  void ApplyKDTFCodes(const String& Codes);
  void ApplyKDTFChange(const TKDTFChange& Change);
  double RunWidth(const String& Plain);
  void PrintKDTFText(const String& Text, char16_t Kind, double X, double Y);
  void PrintKDTFBlock(const String& Text, double X, double Y, double Width);

  // Command handlers, one per record code; each reads its operands.
  void DoArc(std::uint8_t Code);
  void DoBrushCopy();
  void DoCopyRect();
  void DoDraw();
  void DoRectCall(std::uint8_t Code);
  void DoEllipse();
  void DoFloodFill();
  void DoLineTo();
  void DoMoveTo();
  void DoPolyPoints(std::uint8_t Code);
  void DoPrintBitmap();
  void DoPrintBitmapRect();
  void DoRectangle();
  void DoRoundRect();
  void DoStretchDraw();
  void DoTextRect();
  void DoText(std::uint8_t Code);
  void DoPrintData();
  void DoPrintDataStream();
  void DoPrintSpaces();
  void DoPrintImageRect();
  void DoVariableData();
  void DoSetHyperlink();
  void SetBrush();
  void SetBrushColor();
  void SetBrushStyle();
  void SetBrushBitmap();
  void SetFont();
  void SetFontAttribute(std::uint8_t Code);
  void SetFontHeight();
  void SetPen();
  void SetPenAttribute(std::uint8_t Code);
  void DoResetLineHeight();

  TKDLiveStream* FLive;  // non-owning: the stream when it is a report still being recorded
  TStream& FStream;      // the bytes read: the live stream's copy, or the stream
  TKDRender& FRenderer;
  TSNPReader FReader;
  String FTextBuffer;                     // the text of the last text record
  std::unique_ptr<TBitmap> FontBitmap;    // measuring surface, 1248 pixels per inch
  std::unique_ptr<TBitmap> FBrushBitmap;  // the brush's pattern, when it has one
  TDateTime FReportDateTime = 0.0;
  int FFirstPage = 0;
  int FLastPage = 0;
  int FPageNo = 0;
  int FPageCount = 0;
  String FTitle;
  bool FReuseGraphic = false;
  int FFileVer = 0;
  std::int64_t FCurrPagePos = 0;
  std::int64_t FHeaderEnd = 0;
  int FPrevPagePos = 0;
  int FNextPagePos = 0;
  double FXPos = 0.0;
  double FYPos = 0.0;
  // Report variables by ASCII-upper-cased name: a hash keeps a stream of many
  // declarations linear.
  std::unordered_map<String, String> FVariables;
  int FQuietDepth = 0;  // > 0: Font/Brush/Pen changes do not notify the renderer

  TKDTraceEvent FOnTrace;
  bool FTraceOpen = false;
  std::int64_t FTracePos = 0;
  std::uint8_t FTraceCode = 0;
  std::string FTraceText;
};
