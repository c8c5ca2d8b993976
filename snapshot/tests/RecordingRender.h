/*
 * Each override turns its arguments into one log line headed by the operation name, with Num, Nums
 * and RectText giving numbers and rectangles a fixed form, and tests query the log by prefix
 * through Lines. Page begins also go to Pages with the converter's page number, the three
 * state-change hooks log only while LogState is set, and Dest decides the destination the renderer
 * reports. PrintDataStream consumes only as many bytes as ReadFromDataStream allows, leaving the
 * rest of the block to the converter.
 */
#pragma once
// A renderer that writes every operation it receives into a log, one line per
// call, numbers with up to 6 significant digits, so that tests compare
// replays as text.
#include <cstdio>
#include <string>
#include <vector>

#include "KdConverter.h"
#include "KdRender.h"

class TRecordingRender : public TKDRender {
 public:
  // Every call appends here in the order received; tests compare it whole or filter it with Lines.
  std::vector<std::string> Log;
  // Pages begun, by the number of the page header read last.
  std::vector<int> Pages;
  // When set, FontChanged, BrushChanged and PenChanged are logged too.
  bool LogState = false;
  // How many bytes PrintDataStream reads from the data block.
  int ReadFromDataStream = 0;
  // Returned by Destination; the printer unless a test sets another.
  TReportDestination Dest = rdPrinter;

  // At most six significant digits: 2.0 gives "2", 1.0/3 gives "0.333333" and 1234567 gives
  // "1.23457e+06", so float noise below that does not show.
  static std::string Num(double V) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%.6g", V);
    return Buffer;
  }
  // Joins with commas and no spaces: {1, 2.5} gives "1,2.5".
  static std::string Nums(std::initializer_list<double> Values) {
    std::string Out;
    for (const double V : Values) {
      if (!Out.empty()) Out += ',';
      Out += Num(V);
    }
    return Out;
  }
  // Each side is printed with std::to_string, in the order Left,Top,Right,Bottom.
  static std::string RectText(const TRect& R) {
    return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
           std::to_string(R.Bottom);
  }
  void Add(const std::string& Line) { Log.push_back(Line); }
  // Assumes Converter is a TKDConverter; static_cast does not check it.
  TKDConverter* Conv() const { return static_cast<TKDConverter*>(Converter); }
  // The lines of the log that start with Prefix.
  std::vector<std::string> Lines(const std::string& Prefix) const {
    std::vector<std::string> Out;
    for (const auto& L : Log)
      if (L.rfind(Prefix, 0) == 0) Out.push_back(L);
    return Out;
  }

  TReportDestination Destination() override { return Dest; }
  void BeginDocument() override { Add("BeginDocument"); }
  void EndDocument() override { Add("EndDocument"); }
  void BeginPage() override {
    // With no converter attached the page is logged as 0.
    const int PageNo = Converter ? Conv()->GetPageNo() : 0;
    Pages.push_back(PageNo);
    Add("BeginPage " + std::to_string(PageNo));
  }
  void EndPage() override { Add("EndPage"); }
  void SelectBinNumber(std::int16_t Bin) override { Add("SelectBinNumber " + std::to_string(Bin)); }
  void SelectBin(const String& Name) override { Add("SelectBin " + StringToUtf8(Name)); }
  void BKColorChanged(TColor Color) override { Add("BKColorChanged " + std::to_string(Color)); }
  void FontChanged(TObject*) override {
    if (LogState) Add("FontChanged");
  }
  void BrushChanged(TObject*) override {
    // The brush style is logged as its number, or "?" with no converter.
    if (LogState) Add("BrushChanged style=" + BrushStyle());
  }
  void PenChanged(TObject*) override {
    if (LogState) Add("PenChanged");
  }
  void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override {
    Add("Arc " + Nums({X1, Y1, X2, Y2, X3, Y3, X4, Y4}));
  }
  void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override {
    Add("Chord " + Nums({X1, Y1, X2, Y2, X3, Y3, X4, Y4}));
  }
  void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override {
    Add("Pie " + Nums({X1, Y1, X2, Y2, X3, Y3, X4, Y4}));
  }
  void Ellipse(double X1, double Y1, double X2, double Y2) override { Add("Ellipse " + Nums({X1, Y1, X2, Y2})); }
  void Rectangle(double X1, double Y1, double X2, double Y2) override { Add("Rectangle " + Nums({X1, Y1, X2, Y2})); }
  void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Add("RoundRect " + Nums({X1, Y1, X2, Y2, X3, Y3}));
  }
  void MoveTo(double X, double Y) override { Add("MoveTo " + Nums({X, Y})); }
  // Adds the current brush style to the line.
  void LineTo(double X, double Y) override { Add("LineTo " + Nums({X, Y}) + " brush=" + BrushStyle()); }
  void Polyline(const std::vector<TFloatPoint>& Points) override { Add("Polyline " + PointsText(Points)); }
  void Polygon(const std::vector<TFloatPoint>& Points) override { Add("Polygon " + PointsText(Points)); }
  void CenterText(const String& Text, double X, double Y) override { AddText("CenterText", Text, X, Y); }
  void LeftText(const String& Text, double X, double Y) override { AddText("LeftText", Text, X, Y); }
  void RightText(const String& Text, double X, double Y) override { AddText("RightText", Text, X, Y); }
  void PrintSpaces(const String& Text, double X, double Y, double Width) override {
    Add("PrintSpaces \"" + StringToUtf8(Text) + "\" " + Nums({X, Y, Width}));
  }
  void TextRect(const TRect& R, double X, double Y, const String& Text) override {
    Add("TextRect " + RectText(R) + " " + Nums({X, Y}) + " \"" + StringToUtf8(Text) + "\"");
  }
  void FillRect(const TRect& R) override { Add("FillRect " + RectText(R)); }
  void FrameRect(const TRect& R) override { Add("FrameRect " + RectText(R)); }
  void DrawFocusRect(const TRect& R) override { Add("DrawFocusRect " + RectText(R)); }
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) override {
    // The source canvas is logged only as present or absent.
    Add("CopyRect " + RectText(Dest) + " " + RectText(Source) + (Canvas ? " canvas" : ""));
  }
  void FloodFill(double X, double Y, TColor Color, TFillStyle Style) override {
    Add("FloodFill " + Nums({X, Y}) + " " + std::to_string(Color) + " " + std::to_string(Style));
  }
  void PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) override {
    Add("PrintBitmap " + Nums({X, Y, ScaleX, ScaleY}) + " " + Size(Bitmap));
  }
  void PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) override {
    Add("PrintBitmapRect " + Nums({X1, Y1, X2, Y2}) + " " + Size(Bitmap));
  }
  void Draw(double X, double Y, TGraphic* Graphic) override { Add("Draw " + Nums({X, Y}) + " " + Size(Graphic)); }
  void StretchDraw(const TRect& R, TGraphic* Graphic) override {
    Add("StretchDraw " + RectText(R) + " " + Size(Graphic));
  }
  void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) override {
    Add("BrushCopy " + RectText(Dest) + " " + Size(Bitmap) + " " + RectText(Source) + " " + std::to_string(Color));
  }
  void PrintImageRect(double X1, double Y1, double X2, double Y2, TStream& Image, const String& Type) override {
    // Logs the image stream's size and position, such as "JPG 120@0", not its bytes.
    Add("PrintImageRect " + Nums({X1, Y1, X2, Y2}) + " " + StringToUtf8(Type) + " " + std::to_string(Image.GetSize()) +
        "@" + std::to_string(Image.GetPosition()));
  }
  void PrintData(const String& Value) override { Add("PrintData \"" + StringToUtf8(Value) + "\""); }
  void PrintDataStream(TStream& Stream, int BufSize) override {
    // With the default of 0 nothing is read, so the whole block is left for the converter to skip;
    // bytes that are read go into the log as they are, unescaped.
    std::string Bytes(static_cast<std::size_t>(std::min(ReadFromDataStream, BufSize)), '\0');
    Stream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    Add("PrintDataStream " + std::to_string(BufSize) + " \"" + Bytes + "\"");
  }
  void SetHyperlinkText(const String& Text) override {
    // The base call comes first, so its handling of the text happens before the log line.
    TKDRender::SetHyperlinkText(Text);
    Add("SetHyperlinkText \"" + StringToUtf8(Text) + "\"");
  }

 private:
  std::string BrushStyle() const { return Converter ? std::to_string(Converter->Brush->GetStyle()) : "?"; }
  void AddText(const char* Op, const String& Text, double X, double Y) {
    Add(std::string(Op) + " \"" + StringToUtf8(Text) + "\" " + Nums({X, Y}));
  }
  static std::string PointsText(const std::vector<TFloatPoint>& Points) {
    std::string Out;
    for (const auto& P : Points) {
      if (!Out.empty()) Out += ' ';
      // Points are separated by spaces and their coordinates by commas: "1,2 3,4".
      Out += Nums({P.X, P.Y});
    }
    return Out;
  }
  static std::string Size(const TGraphic* G) {
    // A null graphic logs as "none", others as width x height, such as "7x3".
    return G ? std::to_string(G->GetWidth()) + "x" + std::to_string(G->GetHeight()) : "none";
  }
};
