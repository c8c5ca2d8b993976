#pragma once
// The snapshot writer: a report canvas that records instead of drawing.
//
// TZvSNPWriter keeps all of TBaseReport's layout logic and turns every output
// primitive into one record of the report snapshot (SNP) stream
// (KdSNPFormat.h). When Execute returns, the stream holds the finished report:
// a report header, then for every recorded page a page header, the page's
// opening state, its drawing records and an end-of-page record. Positions are
// written in inches from the page's top-left corner with the canvas origin and
// scale already applied.
//
// Where the stream goes is chosen by StreamMode:
//   smMemory   built in memory and saved to FileName when the report finishes;
//   smFile     written straight to FileName (created or emptied);
//   smUser     written into the caller's Stream from position 0; the writer
//              never frees it, and bytes the stream held beyond the report's
//              end stay as they were;
//   smTempFile written to a new file in the system's temporary folder, named
//              "ZV..." by the platform; the full name is stored in FileName and
//              the file is left for the caller, who deletes it.
//
// Rendering while recording: with a Renderer set, Execute also renders the
// report through it on a second thread, each page as soon as the writer has
// finished it, and returns when the renderer's output is complete:
//
//   TZvRenderPDF Pdf;
//   Pdf.SetOutputFileName(u"report.pdf");
//   Writer.SetRenderer(&Pdf);
//   Writer.Execute();  // report.pdf is written
//
// The output is byte for byte what rendering the finished stream would give.
// The renderer renders into its OutputFileName (through PrintRender), or,
// when that is empty, into its own output stream (through Render). A page
// selection or range on the renderer, a page printing the total page count
// and a report variable set after it was printed make the renderer wait for
// the pages concerned or for the report's end; the stream is written as
// always. A failure of the renderer ends the report at its next page with
// that failure; a report that fails or is aborted leaves no output file.
// Recorded to a stream of the platform's that starts empty (smMemory, or
// smUser with an empty TMemoryStream or TTempFileStream), the renderer reads
// the pages where the second thread writes them into that stream, so
// rendering while recording takes no more memory or disk than recording; the
// stream is then the report's alone until Execute returns (OnRenderPage,
// which reads it, keeps it on the writer's thread).
//
// Failures: a text of more than 16383 code units cannot be recorded and raises
// EKalendo before any byte of its record is written (raw device data of
// PrintData is split into several records instead, which replay the same).
// Whatever ends a report, Finish releases the output buffer, the stream (unless
// smUser) and the handlers the writer installed on the device canvas.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "KdBase.h"
#include "KdDefine.h"
#include "KdSNPFormat.h"
#include "SysUtils.h"

using TFileName = String;

class TKDLiveRender;
class TSNPWindowStream;
class TKDRender;

class TZvSNPWriter : public TBaseReport {
 public:
  // Number of graphic reuse slots (RegisterGraphic and friends take 1 ... 10).
  static constexpr int GraphicSlots = 10;
  // Size of the output buffer: records are collected and written in blocks.
  static constexpr std::size_t OutBufSize = 16384;
  // A renderer set as Renderer receives finished pages in blocks of this
  // many pages, or fewer when they hold HandOverBytes: waking it for every
  // small page would cost more than it renders.
  static constexpr int HandOverPages = 8;
  static constexpr std::int64_t HandOverBytes = 65536;

  explicit TZvSNPWriter(TComponent* AOwner = nullptr);
  ~TZvSNPWriter() override;

  // --- Properties ---
  TAccuracyMethod GetAccuracyMethod() const { return FAccuracyMethod; }
  void SetAccuracyMethod(TAccuracyMethod Value) { FAccuracyMethod = Value; }
  const TFileName& GetFileName() const { return FOutputFileName; }
  void SetFileName(const TFileName& Value) { FOutputFileName = Value; }
  TStreamMode GetStreamMode() const { return FStreamMode; }
  void SetStreamMode(TStreamMode Value) { FStreamMode = Value; }
  // The caller's stream for smUser; not owned.
  TStream* GetStream() const { return FStream; }
  void SetStream(TStream* Value) { FStream = Value; }
  // While True nothing reaches the stream (the writer holds it around
  // measuring and device changes).
  bool GetHoldOutput() const { return FHoldOutput; }
  void SetHoldOutput(bool Value) { FHoldOutput = Value; }
  // Fired after each new page header with the stream positioned at 0; the
  // pages before the current one are complete in it. The handler must leave
  // the stream's size alone; the writer restores the position.
  const TNotifyEvent& GetOnRenderPage() const { return FOnRenderPage; }
  void SetOnRenderPage(const TNotifyEvent& Value) { FOnRenderPage = Value; }
  // The renderer that renders the report while it is recorded (see above);
  // not owned, null for none. Changing it while a report runs has no effect
  // on that report.
  TKDRender* GetRenderer() const { return FRenderer; }
  void SetRenderer(TKDRender* Value) { FRenderer = Value; }

  // --- Canvas operations recorded as SNP records ---
  TReportDestination Destination() override { return rdFile; }
  void FontOnChange(TObject* Sender) override;
  void SetFrameMode(TFrameMode Value) override;
  void SetBKColor(TColor Value) override;
  void SetScaleX(double Value) override;
  void SetScaleY(double Value) override;
  void SetTextBKMode(TBKMode Value) override;
  void SetOrientation(TOrientation Value) override;
  bool SelectBin(const String& BinName) override;
  void ResetLineHeight() override;

  void TabRectangle(double X1, double Y1, double X2, double Y2) override;
  void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) override;
  void FloodFill(double X, double Y, TColor Color, TFillStyle FillStyle) override;
  void FrameRect(const TRect& Rect) override;
  // Raises EKalendo: a recording has no canvas pixels to copy.
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) override;
  void FillRect(const TRect& Rect) override;
  void DrawFocusRect(const TRect& Rect) override;
  void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Draw(double X, double Y, TGraphic* Graphic) override;
  void Ellipse(double X1, double Y1, double X2, double Y2) override;
  void LineTo(double X, double Y) override;
  void MoveTo(double X, double Y) override;
  void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  // At most 32768 points: the record counts them in 16 bits. More raise EKalendo.
  void Polygon(std::span<const TPoint> Points) override;
  void Polyline(std::span<const TPoint> Points) override;
  void PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) override;
  void PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) override;
  void PrintImageRect(double X1, double Y1, double X2, double Y2, TStream* ImageStream,
                      const String& ImageType) override;
  void Rectangle(double X1, double Y1, double X2, double Y2) override;
  void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void StretchDraw(const TRect& Rect, TGraphic* Graphic) override;
  void TextRect(const TRect& Rect, double X, double Y, const String& Text) override;
  void PrintData(const String& Value) override;
  void PrintDataStream(TStream* Stream, std::int64_t BufSize) override;
  void AllowPreviewOnly() override;
  void AllowPrinterOnly() override;
  void AllowAll() override;
  // Slots 1 ... 10; another Index raises EKalendo.
  void UnregisterGraphic(int Index) override;
  void RegisterGraphic(int Index) override;
  void ReuseGraphic(int Index) override;

  void Start() override;
  void Finish() override;
  void NewPage() override;
  // The current page's bytes are dropped: the next page header is written
  // where this page's header began, and the page links skip it.
  void AbortPage() override;

  // Report variables: PIVar returns the marker text to print in place of the
  // value; SetPIVar supplies the value before or after the marker was printed.
  // Names compare without regard to case; values keep their first 64 code units.
  String PIVar(const String& VarName) override;
  void SetPIVar(const String& VarName, const String& VarValue) override;

 protected:
  void HyperlinkChanged() override;
  void PrintCenterInch(const String& Text, double X) override;
  void PrintLeftInch(const String& Text, double X) override;
  void PrintRightInch(const String& Text, double X) override;
  void PrintBlockInch(const String& Text, double X, double Width) override;

 private:
  // A report variable: Pos >= 0 is the position of its pending slot's first
  // byte, Pos < 0 the negated position of its inline value record.
  struct TVarEntry {
    String Name;
    std::int64_t Pos = 0;
  };
  // What a page header saved, so that AbortPage can take the page back.
  struct TPageStart {
    std::int64_t PrevPagePos = 0;  // the previous page header's position, 0 for none
    std::vector<TVarEntry> VarList;
    std::array<std::int64_t, GraphicSlots> GraphicPos{};
    std::uint8_t AllowMode = rcAllowAll;
  };

  // --- Output ---
  void OpenOutput();
  void CloseOutput();
  // Every byte passes here; nothing while HoldOutput.
  void WriteBuf(const void* Data, std::size_t Count);
  void Put(const TSNPByteWriter& Record) { WriteBuf(Record.Data().data(), Record.Size()); }
  void FlushBuf();
  // Starts the renderer of a live report.
  void StartLive();
  // Hands the bytes up to End to the live renderer; they are final but for
  // patches, which PatchBytes passes on.
  void HandOver(std::int64_t End);
  // Puts what the renderer has not written into the output, which becomes
  // OutputStream again.
  void SettleLive();
  bool VariablePending() const;
  // The stream position the next byte written lands on.
  std::int64_t WritePos();
  // Writes Value at Pos in place and returns to the write position.
  void PatchInt32(std::int64_t Pos, std::int32_t Value);
  void PatchBytes(std::int64_t Pos, const TSNPByteWriter& Bytes);

  // --- Records ---
  bool Recording();  // printing, output valid
  bool BeginDraw();  // RequirePrinting, then Recording
  void WriteReportHeader();
  void WritePageHeader();
  void EndPage(bool Final);
  void WriteBrushState();
  void WriteFontState();
  void WritePenState();
  void BrushOnChange(TObject* Sender);
  void PenOnChange(TObject* Sender);
  void InstallStateHandlers();
  void RemoveStateHandlers() noexcept;
  void WriteGraphic(TSNPByteWriter& Rec, const TGraphic* Graphic);
  void WriteTextRecord(TSNPCode Code, const String& Text, double X);
  // Raises EConvertError for a KDTF code of Text whose parameter the replay
  // could not convert, before any of the text is recorded.
  void CheckTextCodes(const String& Text) const;
  void WriteSimple(TSNPCode Code, std::uint8_t Value);
  // Points in report units, device pixels and inches, as the stream wants them.
  void AddPoint(TSNPByteWriter& Rec, double X, double Y);
  void AddDevicePoint(TSNPByteWriter& Rec, const TPoint& P);
  void AddDeviceRect(TSNPByteWriter& Rec, const TRect& R);
  void ShapeRecord(TSNPCode Code, std::initializer_list<double> Coords);
  void PolyRecord(TSNPCode Code, std::span<const TPoint> Points);
  void RectRecord(TSNPCode Code, const TRect& Rect);
  void BitmapPrefix(TSNPByteWriter& Rec);
  double TextY() const;
  bool UseBlockText(const String& Text) const;
  void AllowRecord(TSNPCode Code);
  int FindVar(const String& VarName) const;
  void WritePendingSlot(const String& VarName, std::int64_t PreviousPos);
  void RequireSlot(int Index, std::u16string_view Message) const;

  TSaveBrush SaveBrush;
  TSaveFont SaveFont;
  TSavePen SavePen;
  bool WriteAll = false;
  std::unique_ptr<std::uint8_t[]> OutBuf;  // OutBufSize bytes while a report runs
  std::size_t OutPos = 0;
  std::uint8_t AllowMode = rcAllowAll;
  TNotifyEvent BrushSaveOnChange;
  TNotifyEvent PenSaveOnChange;
  TBrush* FHookedBrush = nullptr;  // non-owning: the device canvas's brush while hooked
  TPen* FHookedPen = nullptr;      // non-owning
  std::array<std::int64_t, GraphicSlots> GraphicPos{};
  std::int64_t LastGraphicPos = 0;
  std::int64_t ReuseGraphicPos = 0;
  std::unique_ptr<TStream> FOwnedStream;  // the output in every mode but smUser
  TStream* OutputStream = nullptr;        // FOwnedStream or the caller's FStream
  TStream* FStream = nullptr;             // non-owning: the caller's stream for smUser
  std::int64_t FInitialSize = 0;          // bytes the output held before the report
  TFileName FOutputFileName;
  TStreamMode FStreamMode = smMemory;
  TAccuracyMethod FAccuracyMethod = amAppearance;
  bool FHoldOutput = false;
  std::int64_t PrevPagePos = 0;  // the current page header's position
  std::int64_t NextPagePos = 0;  // its NextPagePos field, 0 when there is none to patch
  std::int64_t SaveJobPos = 0;   // the report header's PageCount field
  std::int32_t AbsolutePage = 0;
  bool FPageOpen = false;  // a page header was written and its end record is due
  std::vector<TVarEntry> VarList;
  TPageStart FPageStart;
  TNotifyEvent FOnRenderPage;
  TKDRender* FRenderer = nullptr;        // non-owning
  std::unique_ptr<TKDLiveRender> FLive;  // while a report renders as it records
  std::int64_t FHandedOver = 0;          // bytes the live renderer has
  int FPagesToHandOver = 0;              // pages begun since the last hand-over
  // While a report recorded to a memory or temporary-file stream renders as
  // it records: OutputStream, the bytes not yet handed over; the render
  // thread writes the others into FLiveTarget (the output), which the writer
  // takes back at the end.
  std::unique_ptr<TSNPWindowStream> FWindow;
  TStream* FLiveTarget = nullptr;  // non-owning
};
