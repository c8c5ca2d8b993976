#pragma once
// The report canvas: a non-visual component that application code configures
// through properties and then executes. During Execute the canvas calls the
// application's print handler, which draws the document with the canvas's
// layout, text and drawing operations. The canvas keeps the whole layout state
// (units, page, margins, section, cursor, fonts and line metrics, tabs,
// columns, pens and brushes) and reduces every public call to a few protected
// primitives. TBaseReport itself produces no output: its primitives are
// abstract and a concrete canvas (the snapshot writer) implements them.
//
// Coordinates: every stored position and length is in inches from the page's
// top-left corner, y downwards; public operations take and return user units
// (UnitsFactor user units per inch). Device pixels are counted from the corner
// of the device's printable area.
//
// Threads: one canvas is used by one thread at a time and takes no locks; two
// canvases may run on two threads at once. The process-wide device and the
// font metrics cache have their own rules (KdDevice.h, KdFont.h).
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Classes.h"
#include "DateUtils.h"
#include "Graphics.h"
#include "KdBarcode.h"
#include "KdDefine.h"

struct TDevMode;
class TKDBaseDevice;
class TKDRenderDevice;
class TBaseReport;

// How FloodFill spreads: over the area of Color (fsSurface) or up to a
// border of Color (fsBorder).
enum TFillStyle : std::uint8_t { fsSurface, fsBorder };

// A text sink for the status line (StatusLabel). Every canvas that shows its
// status here is told when the label is freed and forgets it, whoever owns the
// label.
class TKdStatusLabel : public TComponent {
 public:
  using TComponent::TComponent;
  ~TKdStatusLabel() override;

  const String& GetCaption() const { return FCaption; }
  virtual void SetCaption(const String& Value) { FCaption = Value; }

 private:
  friend class TBaseReport;
  String FCaption;
  std::vector<TBaseReport*> FWatchers;  // non-owning: canvases showing their status here
};

// --- Text output, tabs and macros (KdBaseText.cpp) ---
// The memo buffer as the canvas sees it; TMemoBuf (KdMemo.h) implements it.
class TBaseMemoBuf : public TObject {
 public:
  TBaseReport* GetBaseReport() const { return FBaseReport; }
  void SetBaseReport(TBaseReport* Value) { FBaseReport = Value; }
  bool GetHardLines() const { return FHardLines; }
  void SetHardLines(bool Value) { FHardLines = Value; }
  TPrintJustify GetJustify() const { return FJustify; }
  void SetJustify(TPrintJustify Value) { FJustify = Value; }
  bool GetKeepSpaces() const { return FKeepSpaces; }
  void SetKeepSpaces(bool Value) { FKeepSpaces = Value; }
  double GetPrintStart() const { return FPrintStart; }
  void SetPrintStart(double Value) { FPrintStart = Value; }
  double GetPrintEnd() const { return FPrintEnd; }
  void SetPrintEnd(double Value) { FPrintEnd = Value; }
  std::uint8_t GetRTFMode() const { return FRTFMode; }
  void SetRTFMode(std::uint8_t Value) { FRTFMode = Value; }

  virtual String GetNextLine(bool& Eol) = 0;
  virtual int MemoLinesLeft() = 0;
  virtual double PrintLines(int Lines, bool PrintTabs) = 0;

 protected:
  TBaseReport* FBaseReport = nullptr;  // non-owning: the canvas measured and printed on
  bool FHardLines = false;
  TPrintJustify FJustify = pjLeft;
  bool FKeepSpaces = false;
  double FPrintStart = 0.0;  // report units
  double FPrintEnd = 0.0;    // report units; must exceed FPrintStart for printing
  std::uint8_t FRTFMode = 0;
};
// --- end of text output ---

// LastPage's default: every page from FirstPage to the end of the report.
constexpr std::int32_t kLastPageToEnd = 9999;

class TBaseReport : public TKDBaseComponent {
  friend class TKdStatusLabel;  // clears StatusLabel when the label goes

 public:
  // Reads the output device (ResetPrinter), so constructing a canvas creates
  // the process-wide device on first use.
  explicit TBaseReport(TComponent* AOwner = nullptr);
  ~TBaseReport() override;
  TBaseReport(const TBaseReport&) = delete;
  TBaseReport& operator=(const TBaseReport&) = delete;

  // Copies the report settings (not OnEndOfSection) to Dest, which must be a
  // TBaseReport; other destinations raise EConvertError.
  virtual void AssignTo(TPersistent* Dest) const;
  // From another TBaseReport through its AssignTo.
  void Assign(const TPersistent* Source) override;
  // Forgets StatusLabel when it is the component being freed.
  void Notification(TComponent* AComponent) override;

  // ---------------------------------------------------------------------------
  // Virtual operations, in slot order. The order is part of the design shared
  // with the concrete canvases; keep it when adding members elsewhere.
  // ---------------------------------------------------------------------------
 protected:
  virtual void DoPrint();
  // OnPrintPage(Self, CurrentPage); False when unassigned.
  virtual bool DoPrintPage();
  // OnBeforePrint, then the orientation requested so far is applied.
  virtual void DoBeforePrint();
  virtual void DoAfterPrint();
  virtual void DoNewPage();
  virtual void DoNewColumn();
  virtual void DoPrintHeader();
  virtual void DoPrintFooter();
  virtual void DoEndOfSection();

 public:
  // Change handler of the device canvas's font: chains the previous handler,
  // then (unless DisableFontChange) copies the canvas font into BaseFont.
  virtual void FontOnChange(TObject* Sender);

 protected:
  virtual void HyperlinkChanged();
  // Start installs FontOnChange on the canvas font and brings the canvas font
  // into line with BaseFont; Finish puts the previous handler back.
  virtual void HookCanvasFont();
  virtual void UnhookCanvasFont();

 public:
  virtual TReportDestination Destination();

 protected:
  // Text primitives; X and Width in inches, the baseline is the cursor Y.
  virtual void PrintCenterInch(const String& Text, double X) = 0;
  virtual void PrintLeftInch(const String& Text, double X) = 0;
  virtual void PrintRightInch(const String& Text, double X) = 0;
  virtual void PrintBlockInch(const String& Text, double X, double Width) = 0;

 public:
  // The local device's canvas; raises EKalendo "Error!  Canvas not yet
  // active." while the device is not printing.
  virtual TCanvas* GetCanvas();
  virtual void SetFrameMode(TFrameMode Value);
  // Needs a running report.
  virtual void SetBKColor(TColor Value);
  virtual void SetScaleX(double Value);
  virtual void SetScaleY(double Value);
  virtual void SetTextBKMode(TBKMode Value);
  // Applied at once when no report runs, else at the next page.
  virtual void SetOrientation(TOrientation Value);
  // A filled rectangle without outline (tab shading); user units.
  virtual void TabRectangle(double X1, double Y1, double X2, double Y2) = 0;
  // Size of Value in device pixels in the canvas's current font.
  virtual TSize GetTextExtent(const String& Value);
  // The advances in device pixels of the characters below 256 in the
  // canvas's current font, as GetTextExtent adds them up, valid until the
  // font changes; null makes every text go through GetTextExtent. Tabbed
  // widths and word wrapping measure word by word from this table, so a
  // canvas that measures text its own way overrides it to return null.
  virtual const std::array<int, 256>* GetTextAdvances();
  // Width in device pixels of a text without tabs or codes in the canvas's
  // current font: the width of GetTextExtent.
  int PlainTextWidth(std::u16string_view Text);
  // Rectangles in device pixels (CreateRect); positions in user units.
  virtual void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) = 0;
  virtual void FloodFill(double X, double Y, TColor Color, TFillStyle FillStyle) = 0;
  virtual void FrameRect(const TRect& Rect) = 0;
  virtual void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) = 0;
  virtual void FillRect(const TRect& Rect) = 0;
  virtual void DrawFocusRect(const TRect& Rect) = 0;
  // Elliptic arc in the rectangle (X1, Y1)-(X2, Y2) from the radial through
  // (X3, Y3) to the one through (X4, Y4), counter-clockwise.
  virtual void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) = 0;
  virtual void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) = 0;
  virtual void Draw(double X, double Y, TGraphic* Graphic) = 0;
  virtual void Ellipse(double X1, double Y1, double X2, double Y2) = 0;
  // A concrete canvas offers every segment to BufferSegment unless
  // NoBufferLine is set, and draws only what was not buffered.
  virtual void LineTo(double X, double Y) = 0;
  // Concrete canvases call RememberLineStart.
  virtual void MoveTo(double X, double Y) = 0;
  virtual void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) = 0;
  // Points in device pixels (CreatePoint).
  virtual void Polygon(std::span<const TPoint> Points) = 0;
  virtual void Polyline(std::span<const TPoint> Points) = 0;
  virtual void PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) = 0;
  virtual void PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) = 0;
  // ImageStream is read from its current position; ImageType names the format.
  virtual void PrintImageRect(double X1, double Y1, double X2, double Y2, TStream* ImageStream,
                              const String& ImageType) = 0;
  virtual void Rectangle(double X1, double Y1, double X2, double Y2) = 0;
  // X3 and Y3: width and height of the corner ellipse.
  virtual void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
  virtual void StretchDraw(const TRect& Rect, TGraphic* Graphic) = 0;
  virtual void TextRect(const TRect& Rect, double X, double Y, const String& Text) = 0;
  // Raw data for the output device. BufSize 0 takes Stream from its position
  // to its end.
  virtual void PrintData(const String& Value) = 0;
  virtual void PrintDataStream(TStream* Stream, std::int64_t BufSize) = 0;
  virtual void AllowPreviewOnly();
  virtual void AllowPrinterOnly();
  virtual void AllowAll();
  // Graphic reuse slots; a recording canvas implements them.
  virtual void UnregisterGraphic(int Index);
  virtual void RegisterGraphic(int Index);
  virtual void ReuseGraphic(int Index);

  // Start and Finish follow the order of canvas steps and application events
  // that the helpers below spell out (StartReport ... EndReport); a concrete
  // canvas adds its own output steps in between.
  virtual void Start() = 0;
  virtual void Finish() = 0;
  // UpdateOrientation, Start, the print handlers, and Finish in every case.
  // A failure inside Start after the report began running also ends it
  // through Finish, so the canvas is idle again when the exception arrives.
  virtual void Execute();
  // The base page advance; a concrete canvas wraps it in the page events.
  virtual void NewPage();
  // Called at the end of every NewLine.
  virtual void NewPara();
  // The current page is neither output nor counted (CurrentPage and JobPages
  // go back by one); the next page reuses its number. Needs a running report.
  virtual void AbortPage();
  virtual bool SelectBin(const String& BinName);
  // Recomputes AscentHeight, DescentHeight and LineHeight; nothing unless a
  // report runs.
  virtual void ResetLineHeight();
  // Each argument -32768 means: as the tab itself defines.
  virtual void Tab(int LeftWidth, int RightWidth, int TopWidth, int BottomWidth, int ShadeOverride);
  // Width of Text in user units. Needs a running report.
  virtual double TextWidth(const String& Text);
  virtual void PrintMemo(TBaseMemoBuf* MemoBuf, int Lines, bool PrintTabs);
  virtual void PrintTab(const String& Text);
  virtual String PIVar(const String& VarName);
  virtual void SetPIVar(const String& VarName, const String& VarValue);
  virtual String GetPIVar(const String& VarName);
  // NewBitmap, when given, becomes the brush pattern (not owned); null keeps
  // a pattern set earlier.
  virtual void SetBrush(TColor NewColor, TBrushStyle NewStyle, const TBitmap* NewBitmap);
  // Ignored unless NewSize (points) > 0.
  virtual void SetFont(const String& NewName, double NewSize);
  // NewWidth >= 0: device pixels; -10000..-1: hundredths of an inch; below
  // -10000: (|NewWidth| - 10000) ten-thousandths of an inch. A negative width
  // that rounds to 0 becomes 1 pixel.
  virtual void SetPen(TColor NewColor, TPenStyle NewStyle, int NewWidth, TPenMode NewMode);

  // ---------------------------------------------------------------------------
  // Core: units, page, margins, section, cursor, lifecycle, device settings.
  // ---------------------------------------------------------------------------

  TPrintUnits GetUnits() const { return FUnits; }
  // unInch 1, unMM 25.4, unCM 2.54, unPoint 72; unUser keeps UnitsFactor.
  void SetUnits(TPrintUnits Value);
  double GetUnitsFactor() const { return FUnitsFactor; }
  // Values <= 0 are ignored; Units follows the factor (unUser for any other).
  void SetUnitsFactor(double Value);

  // Conversions of one position. I = inches, U = user units, D = device pixels.
  int XI2D(double Pos) const;
  int YI2D(double Pos) const;
  int XU2D(double Pos) const { return XI2D(XU2I(Pos)); }
  int YU2D(double Pos) const { return YI2D(YU2I(Pos)); }
  double XD2I(int Pos) const;
  double YD2I(int Pos) const;
  double XD2U(int Pos) const { return XI2U(XD2I(Pos)); }
  double YD2U(int Pos) const { return YI2U(YD2I(Pos)); }
  double XI2U(double Pos) const { return Pos * FUnitsFactor; }
  double YI2U(double Pos) const { return Pos * FUnitsFactor; }
  double XU2I(double Pos) const { return Pos / FUnitsFactor; }
  double YU2I(double Pos) const { return Pos / FUnitsFactor; }
  TPoint CreatePoint(double X, double Y) const { return TPoint{XU2D(X), YU2D(Y)}; }
  TRect CreateRect(double X1, double Y1, double X2, double Y2) const {
    return TRect{XU2D(X1), YU2D(Y1), XU2D(X2), YU2D(Y2)};
  }

  // Margins are widths from their page edge, user units. Setting one also
  // sets that side of the section.
  double GetMarginLeft() const { return FLeftMarginWidth; }
  void SetMarginLeft(double Value);
  double GetMarginRight() const { return FRightMarginWidth; }
  void SetMarginRight(double Value);
  double GetMarginTop() const { return FTopMarginWidth; }
  void SetMarginTop(double Value);
  double GetMarginBottom() const { return FBottomMarginWidth; }
  void SetMarginBottom(double Value);
  // The section (text area) as positions from the page's left or top edge;
  // a setter pulls the cursor inside when it lies beyond the new edge.
  double GetSectionLeft() const { return XI2U(FLeftSection); }
  void SetSectionLeft(double Value);
  double GetSectionRight() const { return XI2U(FRightSection); }
  void SetSectionRight(double Value);
  double GetSectionTop() const { return YI2U(FTopSection); }
  void SetSectionTop(double Value);
  double GetSectionBottom() const { return YI2U(FBottomSection); }
  void SetSectionBottom(double Value);
  void ResetSection();

  // The cursor; YPos is the baseline of the current line.
  double GetXPos() const { return XI2U(CursorX()); }
  void SetXPos(double Value);
  double GetYPos() const { return YI2U(FCursorYPos); }
  void SetYPos(double Value);
  int GetCursorXPos() const { return XI2D(CursorX()); }
  int GetCursorYPos() const { return YI2D(FCursorYPos); }
  void GotoXY(double NewXPos, double NewYPos);
  void Home();
  // A line printed next to the left of a position (PrintLeft of a recording
  // canvas) moves the cursor by its width; with DeferAdvance set, that width
  // is measured only when the cursor is next read, and not at all when the
  // cursor is placed anew first. The memo buffer sets it around each line it
  // prints, which the next line's start places anew, and settles what is
  // still pending before it returns. The setting applies to one line.
  void SetDeferAdvance(bool Value) { FDeferAdvance = Value; }
  // Moves the cursor by a deferred advance, if one is pending.
  void SettleCursor();
  void GotoHeader();
  void GotoFooter();
  // Left edge of the current column, inches.
  double LineStartPos() const { return (FColumnNum - 1) * FColumnWidth + FLeftSection; }

  // Saved positions: absolute inches, unaffected by later origin or units.
  bool PushPos();
  bool PopPos();
  bool SavePos(int Index);
  bool RestorePos(int Index);

  double GetOriginX() const { return XI2U(FOriginX); }
  void SetOriginX(double Value) { FOriginX = XU2I(Value); }
  double GetOriginY() const { return YI2U(FOriginY); }
  void SetOriginY(double Value) { FOriginY = YU2I(Value); }
  double GetScaleX() const { return FScaleX; }
  double GetScaleY() const { return FScaleY; }
  double GetZoom() const { return FZoom; }

  // Full page size, user units.
  double GetPageWidth();
  double GetPageHeight();
  double GetLeftWaste() const { return XI2U(FLeftWaste); }
  double GetRightWaste() const { return XI2U(FRightWaste); }
  double GetTopWaste() const { return YI2U(FTopWaste); }
  double GetBottomWaste() const { return YI2U(FBottomWaste); }
  int GetXDPI() const { return FXDPI; }
  int GetYDPI() const { return FYDPI; }
  // The page size used when NoPrinters is true, user units. Kept in inches
  // like every other length, so that changing Units does not resize the page.
  double GetNoPrinterPageWidth() const { return XI2U(FNoPrinterPageWidth); }
  void SetNoPrinterPageWidth(double Value) { FNoPrinterPageWidth = XU2I(Value); }
  double GetNoPrinterPageHeight() const { return YI2U(FNoPrinterPageHeight); }
  void SetNoPrinterPageHeight(double Value) { FNoPrinterPageHeight = YU2I(Value); }
  TOrientation GetOrientation() const { return FOrientation; }

  // True when there is no process-wide printer device or it reports an
  // invalid printer; page sizes then come from NoPrinterPageWidth/Height.
  static bool NoPrinters();
  // Needs an idle canvas: re-reads the device and re-applies the margins.
  void ResetPrinter();
  // Brush, pen, origin, columns, tabs, section and cursor to their start.
  void Reset();

  // Device settings, passed through to the output device.
  int GetCopies() const { return FCopies; }
  void SetCopies(int Value);
  TDuplex GetDuplex();
  void SetDuplex(TDuplex Value);
  bool GetCollate();
  void SetCollate(bool Value);
  int GetMaxCopies();
  // Lists owned by the device, or null.
  TStringList* GetBins();
  TStringList* GetPapers();
  TStringList* GetFonts();
  TStringList* GetPrinters();
  // The printer's settings record, or null without a printer device.
  TDevMode* GetDevMode();
  // The printer's names; "Preview"/"Preview"/"Screen" for a preview canvas
  // and "Render" for all three without a usable printer (translated).
  String GetDeviceName();
  String GetDriverName();
  String GetPort();
  int GetPrinterIndex();
  void SetPrinterIndex(int Value);
  const String& GetOutputName() const { return FOutputName; }
  void SetOutputName(const String& Value);
  // Width and Height in user units.
  bool SetPaperSize(int Size, double Width, double Height);
  bool SelectPaper(const String& PaperName);
  bool SelectPrinter(const String& PrinterName);
  bool SupportBin(int BinNum);
  bool SupportPaper(int PaperNum);
  bool SupportOrientation();
  bool SupportDuplex();
  bool SupportCollate();
  void ReleasePrinter();
  void RecoverPrinter();
  // False without a printer device.
  bool ShowPrintDialog();
  bool ShowPrinterSetupDialog();

  // Pages.
  int GetFirstPage() const { return FFirstPage; }
  void SetFirstPage(int Value) { FFirstPage = Value; }
  int GetLastPage() const { return FLastPage; }
  void SetLastPage(int Value) { FLastPage = Value; }
  const String& GetSelection() const { return FSelection; }
  void SetSelection(const String& Value) { FSelection = Value; }
  // Whether page PageNum is output. A Selection token that is neither a
  // keyword nor an integer raises EConvertError.
  bool PageInRange(int PageNum) const;
  int GetCurrentPage() const { return FCurrentPage; }
  int GetRelativePage() const { return FCurrentPage + FPageNumOffset; }
  int GetPageNumOffset() const { return FPageNumOffset; }
  void SetPageNumOffset(int Value) { FPageNumOffset = Value; }
  int GetJobPages() const { return FJobPages; }
  bool GetPageInvalid() const { return FPageInvalid; }
  bool GetOutputInvalid();
  bool GetAborted() const { return FAborted; }
  bool GetPrinting() const { return FPrinting; }
  // Marks the report aborted: the next operation that needs a running report
  // raises EAbort, which ends Execute through Finish.
  void Abort();

  const String& GetTitle() const { return FTitle; }
  void SetTitle(const String& Value) { FTitle = Value; }
  TKdStatusLabel* GetStatusLabel() const { return FStatusLabel; }
  void SetStatusLabel(TKdStatusLabel* Value);
  const String& GetStatusFormat() const { return FStatusFormat; }
  void SetStatusFormat(const String& Value) { FStatusFormat = Value; }
  TStringList& GetStatusText() { return FStatusText; }
  void SetStatusText(const TStringList& Value) { FStatusText.Assign(&Value); }
  int GetCurrentPass() const { return FCurrentPass; }
  void SetCurrentPass(int Value) { FCurrentPass = Value; }
  int GetTotalPasses() const { return FTotalPasses; }
  void SetTotalPasses(int Value) { FTotalPasses = Value; }
  // StatusFormat expanded, as UpdateStatus shows it.
  String StatusString();
  // Shows StatusString on the StatusLabel, when there is one.
  void UpdateStatus();
  bool GetThreaded() const { return FThreaded; }
  void SetThreaded(bool Value) { FThreaded = Value; }

  // The assigned device (not owned), or GlobalDevice() when none is.
  TKDBaseDevice* GetLocalDevice() const;
  void SetLocalDevice(TKDBaseDevice* Value) { FLocalDevice = Value; }
  TBKMode GetTextBKMode() const { return FTextBKMode; }
  TColor GetBKColor() const;
  TDateTime GetReportDateTime() const { return FReportDateTime; }
  void SetReportDateTime(TDateTime Value) { FReportDateTime = Value; }

  // Internal page events: the entry added last runs first.
  void AddReportEvent(TReportEventType ReportEventType, const TNotifyEvent& ReportEvent);
  void RemoveReportEvent(TReportEventType ReportEventType, const TNotifyEvent& ReportEvent);

  // Raise EKalendo (or EAbort once aborted) in the wrong state.
  void RequirePrinting() const;
  void RequireNotPrinting() const;

  // Application events.
  const TNotifyEvent& GetOnPrint() const { return FOnPrint; }
  void SetOnPrint(const TNotifyEvent& Value) { FOnPrint = Value; }
  const TPrintPageEvent& GetOnPrintPage() const { return FOnPrintPage; }
  void SetOnPrintPage(const TPrintPageEvent& Value) { FOnPrintPage = Value; }
  const TNotifyEvent& GetOnBeforePrint() const { return FOnBeforePrint; }
  void SetOnBeforePrint(const TNotifyEvent& Value) { FOnBeforePrint = Value; }
  const TNotifyEvent& GetOnAfterPrint() const { return FOnAfterPrint; }
  void SetOnAfterPrint(const TNotifyEvent& Value) { FOnAfterPrint = Value; }
  const TNotifyEvent& GetOnNewPage() const { return FOnNewPage; }
  void SetOnNewPage(const TNotifyEvent& Value) { FOnNewPage = Value; }
  const TNotifyEvent& GetOnNewColumn() const { return FOnNewColumn; }
  void SetOnNewColumn(const TNotifyEvent& Value) { FOnNewColumn = Value; }
  // Called when a page begins (after OnNewPage), the cursor at the section's
  // top. The font and cursor it leaves are where the page's body starts:
  // a header that sets a big bold font should set the body font back.
  const TNotifyEvent& GetOnPrintHeader() const { return FOnPrintHeader; }
  void SetOnPrintHeader(const TNotifyEvent& Value) { FOnPrintHeader = Value; }
  // Called when a page ends: at NewPage, and at the end of the report.
  const TNotifyEvent& GetOnPrintFooter() const { return FOnPrintFooter; }
  void SetOnPrintFooter(const TNotifyEvent& Value) { FOnPrintFooter = Value; }
  // Called when a new line (NewLine, SoftLine, the memo buffer's lines)
  // reaches the section bottom in the last column. The canvas never starts a
  // page by itself: without a handler that calls NewPage, text goes on below
  // the page, where nothing shows and nothing reports it.
  const TNotifyEvent& GetOnEndOfSection() const { return FOnEndOfSection; }
  void SetOnEndOfSection(const TNotifyEvent& Value) { FOnEndOfSection = Value; }

  // ---------------------------------------------------------------------------
  // Fonts, line metrics and columns (KdBaseFonts.cpp).
  // ---------------------------------------------------------------------------

  // Font properties read BaseFont. The plain setters write the canvas font
  // and so need a running report.
  const String& GetFontName() const { return BaseFont.Name; }
  void SetFontName(const String& Value);
  TColor GetFontColor() const { return BaseFont.Color; }
  void SetFontColor(TColor Value);
  TFontPitch GetFontPitch() const { return BaseFont.Pitch; }
  void SetFontPitch(TFontPitch Value);
  std::uint8_t GetFontCharset() const { return static_cast<std::uint8_t>(BaseFont.CharSet); }
  void SetFontCharset(std::uint8_t Value);
  // Points.
  double GetFontSize() const { return BaseFont.Size; }
  void SetFontSize(double Value);
  // User units.
  double GetFontHeight() const { return YI2U(BaseFont.Height); }
  void SetFontHeight(double Value);
  // Written in user units, read back in inches.
  double GetFontWidth() const { return BaseFont.Width; }
  void SetFontWidth(double Value);
  bool GetBold() const { return BaseFont.Bold; }
  void SetBold(bool Value);
  bool GetItalic() const { return BaseFont.Italic; }
  void SetItalic(bool Value);
  bool GetUnderline() const { return BaseFont.Underline; }
  void SetUnderline(bool Value);
  bool GetStrikeout() const { return BaseFont.Strikeout; }
  void SetStrikeout(bool Value);
  bool GetSuperscript() const { return BaseFont.Superscript; }
  void SetSuperscript(bool Value);
  bool GetSubscript() const { return BaseFont.Subscript; }
  void SetSubscript(bool Value);
  // Degrees; stored as Value mod 360 with the sign of Value.
  int GetFontRotation() const { return BaseFont.Rotation; }
  void SetFontRotation(int Value);
  TFontAlign GetFontAlign() const { return BaseFont.Align; }
  void SetFontAlign(TFontAlign Value);
  // The realised font of BaseFont (realising it when needed).
  HFONT GetFontHandle();

  // Font (a platform font) applied as the report font.
  void AssignFont(const TFont* Font);
  TSaveFont& GetBaseFont() { return BaseFont; }
  // Applies a saved font (all but its Width); its height keeps the scale it
  // was set under.
  void SetBaseFont(const TSaveFont& Font);
  // A new platform font, owned by the caller.
  static std::unique_ptr<TFont> CreateFont(const String& NewName, int NewSize);
  bool PushFont();
  bool PopFont();
  bool SaveFont(int Index);
  bool RestoreFont(int Index);
  // Realise BaseFont on the device canvas's context, and put the canvas's own
  // font back. Measuring brackets every measurement with the pair.
  void SelectKDFont();
  void SelectCanvasFont();
  // SelectKDFont + SelectCanvasFont when BaseFont changed since realised.
  void UpdateFont();
  // Drops the font cache and the handles it owns.
  void FreeFontCache();
  // The character set to realise for C: 1 (the default set) resolves through
  // the user's locale, the ANSI code page and the face's installed variants.
  static std::uint8_t ResolveCharset(std::uint8_t C, const String& FaceName);
  static std::uint8_t DefaultCharset();
  // Number of cached realised fonts.
  int FontCacheCount() const { return static_cast<int>(FontList.size()); }

  // Line properties, user units; every write but LineHeight first resets the
  // line metrics.
  double GetFontTop() const;
  void SetFontTop(double Value);
  double GetFontBaseline() const;
  void SetFontBaseline(double Value);
  double GetFontBottom() const;
  void SetFontBottom(double Value);
  double GetLineTop() const;
  void SetLineTop(double Value);
  double GetLineMiddle() const;
  void SetLineMiddle(double Value);
  double GetLineBottom() const { return GetFontBottom(); }
  void SetLineBottom(double Value) { SetFontBottom(Value); }
  double GetLineHeight() const { return YI2U(FLineHeight); }
  // Switches LineHeightMethod to lhmUser.
  void SetLineHeight(double Value);
  double GetAscentHeight() const { return YI2U(FAscentHeight); }
  double GetDescentHeight() const { return YI2U(FDescentHeight); }
  TLineHeightMethod GetLineHeightMethod() const { return FLineHeightMethod; }
  void SetLineHeightMethod(TLineHeightMethod Value) { FLineHeightMethod = Value; }
  int GetLinesPerInch() const { return FLinesPerInch; }
  void SetLinesPerInch(int Value);
  int GetLineNum() const { return FLineNum; }
  void SetLineNum(int Value);
  int GetColumnNum() const { return FColumnNum; }
  void SetColumnNum(int Value);
  int GetColumns() const { return FColumns; }
  double GetColumnStart() const { return XI2U(LineStartPos()); }
  double GetColumnEnd() const { return XI2U(LineStartPos() + FColumnWidth - FColumnBetween); }
  double GetColumnWidth() const { return XI2U(FColumnWidth - FColumnBetween); }
  bool GetNoNTColorFix() const { return FNoNTColorFix; }
  void SetNoNTColorFix(bool Value) { FNoNTColorFix = Value; }

  void Cr();
  void Lf();
  void CrLf() { NewLine(); }
  void NewLine();
  // To the next line, or from the last line of a column to the top of the
  // next column; fires OnEndOfSection once the line reaches the section bottom.
  void SoftLine();
  void AdjustLine();
  void SetTopOfPage();
  int LinesLeft();
  int ColumnLinesLeft();
  void SetColumns(int NewColumns, double Between);
  void SetColumnWidth(double Width, double Between);
  void ClearColumns();
  void NewColumn();

  // ---------------------------------------------------------------------------
  // Graphics state (KdBaseGraphics.cpp).
  // ---------------------------------------------------------------------------

  // A new pen owned by the caller; a negative width is hundredths of an inch.
  std::unique_ptr<TPen> CreatePen(TColor NewColor, TPenStyle NewStyle, int NewWidth, TPenMode NewMode) const;
  static std::unique_ptr<TBrush> CreateBrush(TColor NewColor, TBrushStyle NewStyle, const TBitmap* NewBitmap);
  // The other side of Graphic at its own aspect ratio; Graphic must not be empty.
  static double CalcGraphicWidth(double Height, const TGraphic* Graphic);
  static double CalcGraphicHeight(double Width, const TGraphic* Graphic);
  void StartLink(const String& AHyperlink);
  void EndLink();
  // Inline link text: a link code group, the display text, the closing group.
  static String MakeLink(const String& ADisplayText, const String& AHyperlink);
  const String& GetHyperLink() const { return FHyperLink; }
  TFrameMode GetFrameMode() const { return FFrameMode; }
  bool GetTransparentBitmaps() const { return FTransparentBitmaps; }
  void SetTransparentBitmaps(bool Value) { FTransparentBitmaps = Value; }
  bool GetNoBufferLine() const { return FNoBufferLine; }
  void SetNoBufferLine(bool Value) { FNoBufferLine = Value; }
  // Draws the buffered lines of the page (vertical first) with the pen each
  // was buffered with; the canvas pen is restored afterwards.
  void FlushLineLists();
  void CreateLineLists();
  void FreeLineLists();
  const std::vector<TLineList>& GetVLineList() const { return VLineList; }
  const std::vector<TLineList>& GetHLineList() const { return HLineList; }

  // --- Barcodes and payment codes (KdBaseBarcode.cpp, KdBarcode.h) ---
  // X, Y: user units, the top-left corner of the symbol with its quiet zone,
  // about which Options.Rotation turns it. The cursor does not move. Needs a
  // running report; bad data raises EKalendo before anything is drawn.
  void PrintBarcode(double X, double Y, TBarcodeKind Kind, const String& Data, const TBarcodeOptions& Options = {});
  // The size PrintBarcode takes, user units, width and height on the page
  // (swapped by a quarter turn). With human-readable text it measures the
  // current font and so needs a running report.
  TSizeD BarcodeExtent(TBarcodeKind Kind, const String& Data, const TBarcodeOptions& Options = {});
  // The payment part and receipt, A6 landscape (210 x 105 mm), at the bottom
  // left of the page, with the separation lines; fonts Arial 6 to 11 points.
  // The canvas's font, pen, brush and cursor are kept.
  void PrintSwissQRBill(const TSwissQRBill& Bill);
  // An EPC QR code (error correction M) at X, Y as PrintBarcode places it.
  void PrintEpcQRCode(double X, double Y, const TEpcPayment& Payment, const TBarcodeOptions& Options = {});

  // --- Text output, tabs and macros (KdBaseText.cpp) ---
  void Print(const String& Text);
  void Println(const String& Text);
  void PrintXY(double X, double Y, const String& Text);
  void PrintLeft(const String& Text, double Pos);
  void PrintCenter(const String& Text, double Pos);
  void PrintRight(const String& Text, double Pos);
  void PrintBlock(const String& Text, double Pos, double Width);
  // xPos, Margin and Width in inches.
  void PrintJustify(const String& Text, double xPos, TPrintJustify Justify, double Margin, double Width);
  void PrintCharJustify(const String& Text, char16_t Ch, double xPos);
  // On the first line of the section (below the top margin), justified
  // across the section; the cursor stays on that line.
  void PrintHeader(const String& Text, TPrintJustify Justify);
  // On the last line of the section: its baseline is a descent of the
  // current font above SectionBottom (the bottom margin), inside the area
  // the body prints in, so the body must stop a line or two early.
  void PrintFooter(const String& Text, TPrintJustify Justify);
  String TruncateText(const String& Value, double Width);
  // Appends a tab stop and makes it the current tab. NewPos: user units from
  // the page's left edge; a negative NewPos puts the stop right after the
  // current tab's cell, so SetTab(-1, ...) repeated builds a row of cells.
  // NewWidth: user units; 0 makes a plain stop, and then the other arguments
  // are not used. For a cell: NewMargin is its inner margin on both sides in
  // hundredths of an inch, whatever Units says; NewLines is a mask of
  // kBoxLineLeft, kBoxLineRight, kBoxLineTop and kBoxLineBottom (KdDefine.h),
  // the sides drawn as box lines when Tab or Print reaches the cell; NewShade
  // is the percent of TabColor the cell is shaded with, 0 for TabShade.
  void SetTab(double NewPos, TPrintJustify NewJustify, double NewWidth, double NewMargin, std::uint8_t NewLines,
              std::uint8_t NewShade);
  void ClearTabs();
  void ClearAllTabs();
  void ResetTabs();
  // Index 0 is the current tab; null when there is no such tab.
  TTab* GetTab(int Index);
  double TabStart(int Index);
  double TabEnd(int Index);
  double TabWidth(int Index);
  // On the line after a table's last row: a top line under every cell of the
  // tab list, Width as SetPen's pen width, which closes rows drawn without a
  // bottom line.
  void FinishTabBox(int Width);
  bool PushTabs();
  bool PopTabs();
  bool SaveTabs(int Index);
  bool RestoreTabs(int Index);
  String Macro(TMacroID MacroID);
  int MemoLines(TBaseMemoBuf* MemoBuf);
  String GetMemoLine(TBaseMemoBuf* MemoBuf, bool& Eol);
  TTabJustify GetTabJustify() const { return FTabJustify; }
  void SetTabJustify(TTabJustify Value) { FTabJustify = Value; }
  double GetFixedTabWidth() const { return FFixedTabWidth; }
  void SetFixedTabWidth(double Value) { FFixedTabWidth = Value; }
  int GetTabShade() const { return FTabShade; }
  // Clamped to 0..100.
  void SetTabShade(int Value);
  TColor GetTabColor() const { return FTabColor; }
  void SetTabColor(TColor Value) { FTabColor = Value; }
  TColor GetBoxLineColor() const { return FBoxLineColor; }
  void SetBoxLineColor(TColor Value) { FBoxLineColor = Value; }
  TStringList& GetMacroData() { return FMacroData; }
  void SetMacroData(const TStringList& Value) { FMacroData.Assign(&Value); }
  // --- end of text output ---

 protected:
  // ---------------------------------------------------------------------------
  // Lifecycle steps for the concrete canvases. Start, NewPage and Finish of a
  // concrete canvas call them in this order and add their output steps where
  // the comments say:
  //   Start:   StartReport, <open the output>, StartRunning, <report header>,
  //            StartDevice, <page header>, StartPageEvents
  //   NewPage: EndPageEvents, <end of page>, AdvancePage, <page header>,
  //            BeginPageEvents
  //   Finish:  FinishPageEvents, <end of page, close the output>,
  //            ReleaseReport, EndReport
  // Finish must reach ReleaseReport and EndReport also when an earlier step
  // raised, and then let the first exception continue.
  // ---------------------------------------------------------------------------

  // RequireNotPrinting; ReportDateTime, counters and Aborted reset; OnBeforePrint.
  void StartReport();
  // ResetPrinter; Printing := True.
  void StartRunning();
  // Resolution from the device (a render device is created when no usable
  // printer and no local device exist), line lists, font hook, Reset with
  // the tabs kept, page 1 validity and count, status.
  void StartDevice();
  // The begin-page events, OnNewPage and OnPrintHeader, each skipped once
  // the report is aborted.
  void StartPageEvents();
  // OnPrintFooter and the end-page events.
  void EndPageEvents();
  // The base page advance, device metrics, page count.
  void AdvancePage();
  // The begin-page events, OnNewPage, OnNewColumn (several columns), OnPrintHeader.
  void BeginPageEvents();
  // Unless aborted: OnPrintFooter and the end-page events.
  void FinishPageEvents();
  // Font hook, font cache, line lists and a render device made by
  // StartDevice are released. Does not throw.
  void ReleaseReport() noexcept;
  // Printing := False, then OnAfterPrint.
  void EndReport();
  // Whether the Finish in progress ends a report that failed (or was
  // aborted) rather than one that ran to its end.
  bool FinishingAfterFailure() const { return FFinishingAfterFailure; }

  void ReadDeviceMetrics();
  void UpdateOrientation();
  // Moves the cursor after text output of width W (user units, scaled).
  void AdvanceCursor(double W);
  // Moves the cursor after Text printed from its left end, or defers that
  // (SetDeferAdvance).
  void AdvanceCursorOver(const String& Text);
  // The cursor's X, absolute inches, with a deferred advance done first.
  double CursorX() const {
    // The position is determined already; only its measuring was put off.
    if (FAdvancePending) const_cast<TBaseReport*>(this)->SettleCursor();
    return FCursorXPos;
  }
  // Places the cursor's X, dropping a deferred advance.
  void PlaceCursorX(double X) {
    FCursorXPos = X;
    FAdvancePending = false;
  }
  // Runs every entry of List, first to last, with the canvas as Sender.
  void RunReportEvents(const std::vector<TNotifyEvent>& List);
  // Lets the host's message loop run unless Threaded; this system has no
  // message loop to pump, so it only marks the place.
  void PumpMessages() {}
  // The line buffer: MoveTo of a concrete canvas records the start, LineTo
  // offers the segment. True when the segment was buffered (drawn at the end
  // of the page); user units.
  void RememberLineStart(double X, double Y);
  bool BufferSegment(double X, double Y);
  // The pen width in device pixels that SetPen gives NewWidth.
  int PenWidthPixels(int NewWidth) const;

  // ---------------------------------------------------------------------------
  // Fields (inches unless said otherwise).
  // ---------------------------------------------------------------------------
  std::unique_ptr<TTabList> CurrentTabList;
  std::array<std::optional<TPosition>, 10> SavePosArr;
  std::array<std::unique_ptr<TTabList>, 10> SaveTabsArr;
  std::array<TSaveFont, 10> SaveFontArr;
  std::vector<TPosition> PosStack;
  std::vector<TSaveFont> FontStack;
  std::vector<std::unique_ptr<TTabList>> TabsStack;
  bool BlockTextOp = false;  // font push/pop are ignored while a tabbed text is split
  TSaveFont BaseFont;
  std::list<TSaveFont> FontList;  // the font cache, most recently used first; owns its handles
  TNotifyEvent FontSaveOnChange;
  bool BaseFontChanged = false;
  bool DisableFontChange = false;
  HFONT SaveCanvasFont;
  std::uint8_t ValidDestination = 0x07;  // bit n: TReportDestination n allowed
  std::int32_t FJobPages = 0;
  TStringList FMacroData;
  double FFixedTabWidth = 0.5;  // user units
  TFrameMode FFrameMode = fmInside;
  TTab* CurrentTab = nullptr;  // non-owning: an item of CurrentTabList
  bool OnTab = false;
  bool BeforeTabs = false;
  std::int32_t AddX = 0;  // device pixels
  std::int32_t AddY = 0;
  std::vector<TNotifyEvent> BeginPageList;
  std::vector<TNotifyEvent> EndPageList;
  std::vector<TLineList> VLineList;  // user units, origin included
  std::vector<TLineList> HLineList;
  double LastLineX = 0.0;  // user units, origin included
  double LastLineY = 0.0;
  bool FNoBufferLine = false;
  bool FNoNTColorFix = false;
  double FLeftWaste = 0.0;
  double FRightWaste = 0.0;
  double FTopWaste = 0.0;
  double FBottomWaste = 0.0;
  double FAscentHeight = 0.0;
  double FDescentHeight = 0.0;
  double FLineHeight = 0.0;
  String FOutputName;
  std::int32_t FPrinterIndex = -1;
  double FLeftMargin = 0.0;  // margin lines, absolute
  double FRightMargin = 0.0;
  double FTopMargin = 0.0;
  double FBottomMargin = 0.0;
  double FLeftSection = 0.0;  // the section, absolute
  double FRightSection = 0.0;
  double FTopSection = 0.0;
  double FBottomSection = 0.0;
  double FCursorYPos = 0.0;   // the baseline
  double FColumnWidth = 0.0;  // column pitch: width plus gap
  double FColumnBetween = 0.0;
  bool FThreaded = false;
  TDateTime FReportDateTime = 0.0;
  TTabJustify FTabJustify = tjNone;
  std::int32_t FCurrentPage = 0;
  bool FPageInvalid = false;
  std::int32_t FXDPI = 300;
  std::int32_t FYDPI = 300;
  std::int32_t FLineNum = 0;
  std::int32_t FColumnNum = 1;
  std::int32_t FColumns = 1;
  bool FAborted = false;
  bool FPrinting = false;
  bool FFinishingAfterFailure = false;
  double FOriginX = 0.0;
  double FOriginY = 0.0;
  std::int32_t FFirstPage = 1;
  std::int32_t FLastPage = kLastPageToEnd;
  String FSelection;
  TKdStatusLabel* FStatusLabel = nullptr;  // non-owning
  String FStatusFormat;
  TStringList FStatusText;
  TLineHeightMethod FLineHeightMethod = lhmFont;
  std::int32_t FLinesPerInch = 6;
  TPrintUnits FUnits = unInch;
  double FUnitsFactor = 1.0;
  double FLeftMarginWidth = 0.0;  // user units, as set
  double FRightMarginWidth = 0.0;
  double FTopMarginWidth = 0.0;
  double FBottomMarginWidth = 0.0;
  std::int32_t FTabShade = 0;
  TColor FTabColor = clBlack;
  TColor FBoxLineColor = clBlack;
  String FTitle;
  TBKMode FTextBKMode = bkTransparent;
  TOrientation FOrientation = poPortrait;
  TOrientation FNewOrientation = poPortrait;
  std::int32_t FCopies = 1;
  double FScaleX = 100.0;  // percent
  double FScaleY = 100.0;
  double FZoom = 100.0;
  double FNoPrinterPageHeight = 11.0;
  double FNoPrinterPageWidth = 8.5;
  bool FTransparentBitmaps = false;
  std::int32_t FCurrentPass = 1;
  std::int32_t FTotalPasses = 1;
  std::int32_t FPageNumOffset = 0;
  TKDBaseDevice* FLocalDevice = nullptr;  // non-owning; null means GlobalDevice()
  String FHyperLink;
  TNotifyEvent FOnPrint;
  TPrintPageEvent FOnPrintPage;
  TNotifyEvent FOnBeforePrint;
  TNotifyEvent FOnAfterPrint;
  TNotifyEvent FOnNewPage;
  TNotifyEvent FOnNewColumn;
  TNotifyEvent FOnPrintHeader;
  TNotifyEvent FOnPrintFooter;
  TNotifyEvent FOnEndOfSection;

  // The render device StartDevice made for this report; FLocalDevice points
  // at it while it lives.
  std::unique_ptr<TKDRenderDevice> FOwnedDevice;
  TColor FBKColor = clWhite;  // the text background colour (BKColor)

 private:
  double FCursorXPos = 0.0;  // CursorX and PlaceCursorX
  // The advance SetDeferAdvance put off: the text and the X scale it was
  // printed at.
  bool FDeferAdvance = false;
  bool FAdvancePending = false;
  String FAdvanceText;
  double FAdvanceScale = 100.0;
  // Finish, leaving the canvas idle even when Finish fails; after a failure
  // of the report (AfterFailure) an exception from Finish is dropped so that
  // the first one reaches the caller.
  void FinishExecute(bool AfterFailure);
  // The physical page size of the device, inches.
  double DevicePageWidthInches() const;
  double DevicePageHeightInches() const;
  void FlushLineListsEvent(TObject* Sender) {
    (void)Sender;
    FlushLineLists();
  }
  void AddBufferedLine(std::vector<TLineList>& List, double Lo, double Hi, double C);
  // Writes BaseFont's attributes into the canvas font without copying back.
  void ApplyBaseFontToCanvas(TFont* Font);
  // The canvas font's pixel height for a height in inches (scale included).
  void SetCanvasFontHeight(TFont* Font, double Height);
  TFont* CanvasFont() { return GetCanvas()->GetFont(); }

  TFont* FHookedFont = nullptr;  // non-owning: the canvas font FontOnChange watches

  // A barcode laid out in device pixels (KdBaseBarcode.cpp). ModulePixels 0
  // takes Options' module snapped to whole pixels; otherwise that many pixels
  // per module, each edge snapped on its own.
  struct TBarcodeLayout;
  TBarcodeLayout LayoutBarcode(TBarcodeKind Kind, const String& Data, const TBarcodeOptions& Options,
                               double ModulePixels, bool RawBytes = false);
  void DrawBarcode(const TBarcodeLayout& Layout, int OriginX, int OriginY, int Rotation);
  void FillBox(double X1, double Y1, double X2, double Y2, TColor Color);
};
