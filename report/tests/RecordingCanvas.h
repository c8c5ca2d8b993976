#pragma once
// A concrete report canvas for tests: every output primitive is logged
// instead of drawn, and Start, NewPage and Finish run the canvas's lifecycle
// steps in the documented order, logging "Start", "BeginPage", "EndPage" and
// "Finish" where a recording canvas would write its output.
//
// Primitives behave like the snapshot writer's: each first calls
// RequirePrinting, logs nothing on an invalid page, and the text primitives
// move the cursor (through TextWidth) also on an invalid page. LineTo offers
// its segment to the line buffer unless NoBufferLine is set; a segment that
// is not buffered is logged as a MoveTo from the previous point and a LineTo.
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KdBase.h"

namespace kdtest {

struct TRecordedCall {
  std::string Name;          // the primitive or lifecycle step
  std::vector<double> Args;  // numeric arguments as passed (rectangles as Left, Top, Right, Bottom)
  String Text;               // the text argument, when there is one
  int Page = 0;              // CurrentPage when the call was logged
  TLogPen Pen;               // the canvas pen at the time of a drawing primitive
};

class TRecordingCanvas : public TBaseReport {
 public:
  using TBaseReport::TBaseReport;

  std::vector<TRecordedCall> Calls;
  // What Destination answers; the base canvas answers rdPrinter.
  TReportDestination FakeDestination = rdPrinter;

  // The calls named Name, in order.
  std::vector<TRecordedCall> CallsNamed(std::string_view Name) const {
    std::vector<TRecordedCall> Result;
    for (const TRecordedCall& Call : Calls)
      if (Call.Name == Name) Result.push_back(Call);
    return Result;
  }

  // One call as Name(arg,arg,...) with %g numbers, then ":text" when the
  // call has a text, and a line end.
  static std::string FormatCall(const TRecordedCall& Call) {
    std::string Result = Call.Name + '(';
    for (std::size_t I = 0; I < Call.Args.size(); ++I) {
      char Buffer[32];
      std::snprintf(Buffer, sizeof Buffer, "%g", Call.Args[I]);
      if (I > 0) Result += ',';
      Result += Buffer;
    }
    Result += ')';
    if (!Call.Text.empty()) {
      Result += ':';
      Result += StringToUtf8(Call.Text);
    }
    return Result + '\n';
  }

  // Every call, formatted.
  std::string Log() const {
    std::string Result;
    for (const TRecordedCall& Call : Calls) Result += FormatCall(Call);
    return Result;
  }

  // The lifecycle and drawing helpers, reachable from tests.
  using TBaseReport::AdvanceCursor;
  using TBaseReport::BufferSegment;
  using TBaseReport::PenWidthPixels;
  using TBaseReport::ReadDeviceMetrics;
  using TBaseReport::RememberLineStart;
  using TBaseReport::RunReportEvents;
  using TBaseReport::UpdateOrientation;

  TReportDestination Destination() override { return FakeDestination; }

  void Start() override {
    StartReport();
    Note("Start");
    StartRunning();
    StartDevice();
    Note("BeginPage");
    StartPageEvents();
  }

  void NewPage() override {
    EndPageEvents();
    Note("EndPage");
    AdvancePage();
    Note("BeginPage");
    BeginPageEvents();
  }

  void Finish() override {
    std::exception_ptr First;
    try {
      FinishPageEvents();
      Note("EndPage");
      Note("Finish");
    } catch (...) {
      First = std::current_exception();
    }
    ReleaseReport();
    try {
      EndReport();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
    if (First) std::rethrow_exception(First);
  }

  // --- Text primitives ---
  void PrintCenterInch(const String& Text, double X) override {
    PrintText("PrintCenterInch", Text, {X});
    PlaceCursorX(X * FScaleX / 100.0);
    AdvanceCursor(TextWidth(Text) * FScaleX / 100.0 / 2.0);
  }
  void PrintLeftInch(const String& Text, double X) override {
    PrintText("PrintLeftInch", Text, {X});
    PlaceCursorX(X * FScaleX / 100.0);
    AdvanceCursor(TextWidth(Text) * FScaleX / 100.0);
  }
  void PrintRightInch(const String& Text, double X) override {
    PrintText("PrintRightInch", Text, {X});
    PlaceCursorX(X * FScaleX / 100.0);
  }
  void PrintBlockInch(const String& Text, double X, double Width) override {
    PrintText("PrintBlockInch", Text, {X, Width});
    PlaceCursorX(X * FScaleX / 100.0);
    AdvanceCursor(XI2U(Width * FScaleX / 100.0));
  }
  void TextRect(const TRect& Rect, double X, double Y, const String& Text) override {
    Record("TextRect", {double(Rect.Left), double(Rect.Top), double(Rect.Right), double(Rect.Bottom), X, Y}, Text);
  }

  // --- Lines and shapes ---
  void MoveTo(double X, double Y) override {
    RequirePrinting();
    if (GetOutputInvalid()) return;
    if (FNoBufferLine) Record("MoveTo", {X, Y});
    RememberLineStart(X, Y);
  }
  void LineTo(double X, double Y) override {
    RequirePrinting();
    if (GetOutputInvalid()) return;
    if (FNoBufferLine) {
      Record("LineTo", {X, Y});
      RememberLineStart(X, Y);
      return;
    }
    const double FromX = LastLineX - GetOriginX();
    const double FromY = LastLineY - GetOriginY();
    if (BufferSegment(X, Y)) return;
    Record("MoveTo", {FromX, FromY});
    Record("LineTo", {X, Y});
  }
  void TabRectangle(double X1, double Y1, double X2, double Y2) override { Record("TabRectangle", {X1, Y1, X2, Y2}); }
  void Rectangle(double X1, double Y1, double X2, double Y2) override { Record("Rectangle", {X1, Y1, X2, Y2}); }
  void Ellipse(double X1, double Y1, double X2, double Y2) override { Record("Ellipse", {X1, Y1, X2, Y2}); }
  void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Record("RoundRect", {X1, Y1, X2, Y2, X3, Y3});
  }
  void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override {
    Record("Arc", {X1, Y1, X2, Y2, X3, Y3, X4, Y4});
  }
  void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override {
    Record("Chord", {X1, Y1, X2, Y2, X3, Y3, X4, Y4});
  }
  void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override {
    Record("Pie", {X1, Y1, X2, Y2, X3, Y3, X4, Y4});
  }
  void Polygon(std::span<const TPoint> Points) override { Record("Polygon", Flatten(Points)); }
  void Polyline(std::span<const TPoint> Points) override { Record("Polyline", Flatten(Points)); }
  void FloodFill(double X, double Y, TColor Color, TFillStyle FillStyle) override {
    Record("FloodFill", {X, Y, double(Color), double(FillStyle)});
  }
  void FrameRect(const TRect& Rect) override { Record("FrameRect", RectArgs(Rect)); }
  void FillRect(const TRect& Rect) override { Record("FillRect", RectArgs(Rect)); }
  void DrawFocusRect(const TRect& Rect) override { Record("DrawFocusRect", RectArgs(Rect)); }
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) override {
    (void)Canvas;
    std::vector<double> Args = RectArgs(Dest);
    for (double V : RectArgs(Source)) Args.push_back(V);
    Record("CopyRect", Args);
  }

  // --- Graphics ---
  void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) override {
    (void)Bitmap;
    std::vector<double> Args = RectArgs(Dest);
    for (double V : RectArgs(Source)) Args.push_back(V);
    Args.push_back(double(Color));
    Record("BrushCopy", Args);
  }
  void Draw(double X, double Y, TGraphic* Graphic) override {
    Record("Draw", {X, Y, double(Graphic->GetWidth()), double(Graphic->GetHeight())});
  }
  void StretchDraw(const TRect& Rect, TGraphic* Graphic) override {
    (void)Graphic;
    Record("StretchDraw", RectArgs(Rect));
  }
  void PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) override {
    (void)Bitmap;
    Record("PrintBitmap", {X, Y, ScaleX, ScaleY});
  }
  void PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) override {
    (void)Bitmap;
    Record("PrintBitmapRect", {X1, Y1, X2, Y2});
  }
  void PrintImageRect(double X1, double Y1, double X2, double Y2, TStream* ImageStream,
                      const String& ImageType) override {
    (void)ImageStream;
    Record("PrintImageRect", {X1, Y1, X2, Y2}, ImageType);
  }
  void PrintData(const String& Value) override { Record("PrintData", {}, Value); }
  void PrintDataStream(TStream* Stream, std::int64_t BufSize) override {
    (void)Stream;
    Record("PrintDataStream", {double(BufSize)});
  }

 protected:
  void HyperlinkChanged() override { Note("Hyperlink", GetHyperLink()); }

 private:
  // Logs a lifecycle step or notification.
  void Note(const char* Name, const String& Text = String()) {
    Calls.push_back(TRecordedCall{Name, {}, Text, FCurrentPage, TLogPen{}});
  }

  void PrintText(const char* Name, const String& Text, std::vector<double> Args) {
    RequirePrinting();
    if (GetOutputInvalid()) return;
    Calls.push_back(TRecordedCall{Name, std::move(Args), Text, FCurrentPage, GetCanvas()->GetPen()->GetLogPen()});
    PumpMessages();
  }

  void Record(const char* Name, std::vector<double> Args, const String& Text = String()) {
    RequirePrinting();
    if (GetOutputInvalid()) return;
    Calls.push_back(TRecordedCall{Name, std::move(Args), Text, FCurrentPage, GetCanvas()->GetPen()->GetLogPen()});
    PumpMessages();
  }

  static std::vector<double> RectArgs(const TRect& Rect) {
    return {double(Rect.Left), double(Rect.Top), double(Rect.Right), double(Rect.Bottom)};
  }

  static std::vector<double> Flatten(std::span<const TPoint> Points) {
    std::vector<double> Args;
    for (const TPoint& Point : Points) {
      Args.push_back(Point.X);
      Args.push_back(Point.Y);
    }
    return Args;
  }
};

// Executes the report on Canvas with Body as its print event.
inline void RunReport(TRecordingCanvas& Canvas, const std::function<void()>& Body) {
  Canvas.SetOnPrint(TNotifyEvent([&Body](TObject*) { Body(); }));
  Canvas.Execute();
}

}  // namespace kdtest
