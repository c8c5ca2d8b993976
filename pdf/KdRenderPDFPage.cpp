// Page content: the operators the renderer's drawing and text operations
// write into a page's content stream, and the graphics-state trackers that
// keep unchanged state from being written again.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "KdRenderPDF.h"
#include "detail/CidFont.h"
#include "detail/PdfOut.h"

using namespace kdpdf::detail;

namespace {

constexpr double BezierCircle = 0.5522847498;  // (sqrt 2 - 1) * 4/3
constexpr double Degree = std::numbers::pi / 180.0;

bool IsHatch(TBrushStyle Style) { return Style != bsSolid && Style != bsClear; }

std::string_view DashPattern(TPenStyle Style) {
  switch (Style) {
    case psDash:
      return "[13 6]";
    case psDot:
      return "[2]";
    case psDashDot:
      return "[8 4 1 4]";
    case psDashDotDot:
      return "[10 3 2 2 2 3]";
    default:
      return "[]";
  }
}

bool StartsWithHttp(const String& Text) {
  static constexpr std::u16string_view Prefix = u"http://";
  if (Text.size() < Prefix.size()) return false;
  for (std::size_t I = 0; I < Prefix.size(); ++I) {
    char16_t C = Text[I];
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C + 32);
    if (C != Prefix[I]) return false;
  }
  return true;
}

// Sets a brush or pen attribute of the replay for the length of a drawing
// call and puts it back afterwards, also when the drawing fails.
class TBrushOverride {
 public:
  TBrushOverride(TBrush& Brush, TBrushStyle Style) : FBrush(Brush), FStyle(Brush.GetStyle()), FColor(Brush.GetColor()) {
    FBrush.SetStyle(Style);
  }
  ~TBrushOverride() {
    FBrush.SetColor(FColor);
    FBrush.SetStyle(FStyle);
  }
  TBrushOverride(const TBrushOverride&) = delete;
  TBrushOverride& operator=(const TBrushOverride&) = delete;

 private:
  TBrush& FBrush;
  TBrushStyle FStyle;
  TColor FColor;
};

class TPenOverride {
 public:
  TPenOverride(TPen& Pen, TPenStyle Style) : FPen(Pen), FStyle(Pen.GetStyle()) { FPen.SetStyle(Style); }
  ~TPenOverride() { FPen.SetStyle(FStyle); }
  TPenOverride(const TPenOverride&) = delete;
  TPenOverride& operator=(const TPenOverride&) = delete;

 private:
  TPen& FPen;
  TPenStyle FStyle;
};

}  // namespace

namespace kdpdf {

double PointAngle(double CX, double CY, double PX, double PY) {
  if (PX == CX) return PY >= CY ? 270.0 : 90.0;
  const double T = std::atan((PY - CY) / (PX - CX)) / Degree;
  if (PX > CX) {
    double A = 360.0 - T;
    if (A > 360.0) A -= 360.0;
    return A;
  }
  return 180.0 - T;
}

}  // namespace kdpdf

// --- Renderer state of the replay ----------------------------------------------------

bool TZvRenderPDF::DoFill() const { return Replay().Brush->GetStyle() != bsClear; }
bool TZvRenderPDF::DoStroke() const { return Replay().Pen->GetStyle() != psClear; }
TPenStyle TZvRenderPDF::CurrentPenStyle() const { return Replay().Pen->GetStyle(); }
TBrushStyle TZvRenderPDF::CurrentBrushStyle() const { return Replay().Brush->GetStyle(); }
TColor TZvRenderPDF::CurrentBrushColor() const { return Replay().Brush->GetColor(); }

// --- Renderer drawing operations ----------------------------------------------------

void TZvRenderPDF::MoveTo(double X, double Y) {
  if (!DoStroke() && !DoFill()) return;
  // The colours of the path that follows, so that no state change falls
  // between its construction operators.
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  FCurrentPageObject->MoveTo(X, Y);
}

void TZvRenderPDF::LineTo(double X, double Y) {
  if (!DoStroke()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  TBrushOverride Clear(*Replay().Brush, bsClear);
  FCurrentPageObject->LineTo(X, Y, true);
}

void TZvRenderPDF::Rectangle(double X1, double Y1, double X2, double Y2) {
  if (!DoStroke() && !DoFill()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  FCurrentPageObject->Rectangle(X1, Y1, X2, Y2, false);
}

void TZvRenderPDF::FillRect(const TRect& Rect) {
  if (!DoStroke() && !DoFill()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  TPenOverride Clear(*Replay().Pen, psClear);
  FCurrentPageObject->Rectangle(Rect.Left / 72.0, Rect.Top / 72.0, Rect.Right / 72.0, Rect.Bottom / 72.0, false);
}

void TZvRenderPDF::TextRect(const TRect& Rect, double X, double Y, const String& Text) {
  FCurrentPageObject->TextRect(Rect, X, Y, Text);
}

void TZvRenderPDF::Ellipse(double X1, double Y1, double X2, double Y2) {
  if (!DoStroke() && !DoFill()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  FCurrentPageObject->Ellipse(X1, Y1, X2, Y2);
}

void TZvRenderPDF::RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (!DoStroke() && !DoFill()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  FCurrentPageObject->RoundRect(X1, Y1, X2, Y2, X3, Y3);
}

void TZvRenderPDF::Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  if (!DoStroke()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  TBrushOverride Clear(*Replay().Brush, bsClear);
  FCurrentPageObject->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4, true, false);
}

void TZvRenderPDF::Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  if (!DoStroke() && !DoFill()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  if (DoFill()) {
    FCurrentPageObject->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4, true, true);
    return;
  }
  // A clear brush: the chord is closed and stroked, never filled.
  FCurrentPageObject->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4, false, false);
  OpCloseStroke(FCurrentPageObject->Out());
}

void TZvRenderPDF::Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  if (!DoStroke() && !DoFill()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  FCurrentPageObject->Pie(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TZvRenderPDF::Polyline(const std::vector<TFloatPoint>& Points) {
  if (!DoStroke()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  TBrushOverride Clear(*Replay().Brush, bsClear);
  FCurrentPageObject->PolyLine(Points);
}

void TZvRenderPDF::Polygon(const std::vector<TFloatPoint>& Points) {
  if (!DoStroke() && !DoFill()) return;
  FCurrentPageObject->FPenColor = Replay().Pen->GetColor();
  FCurrentPageObject->FBrushColor = Replay().Brush->GetColor();
  FCurrentPageObject->Polygon(Points);
}

void TZvRenderPDF::LeftText(const String& Text, double X, double Y) { PrintLeft(X, Y, Text); }
void TZvRenderPDF::CenterText(const String& Text, double X, double Y) { PrintCenter(X, Y, Text); }
void TZvRenderPDF::RightText(const String& Text, double X, double Y) { PrintRight(X, Y, Text); }

void TZvRenderPDF::PrintLeft(double AX, double AY, const String& AText) {
  FCurrentPageObject->PrintLeft(AX, AY, AText);
}
void TZvRenderPDF::PrintCenter(double AX, double AY, const String& AText) {
  FCurrentPageObject->PrintCenter(AX, AY, AText);
}
void TZvRenderPDF::PrintRight(double AX, double AY, const String& AText) {
  FCurrentPageObject->PrintRight(AX, AY, AText);
}

void TZvRenderPDF::PrintJPG(double AX1, double AY1, double AX2, double AY2, const std::string& AName) {
  FCurrentPageObject->PrintJPG(AX1, AY1, AX2, AY2, AName);
}

void TZvRenderPDF::PrintSpaces(const String& Text, double X, double Y, double Width) {
  TKDPDFFont* F = CurrentFont();
  const double S = CurrentFontSize();
  String T = Text;
  int G = CountSpaces(T);
  if (G == 0) {
    // A single word is spread out letter by letter.
    String Spread;
    for (std::size_t I = 0; I < T.size(); ++I) {
      if (I > 0 && T[I] != u' ' && T[I - 1] != u' ') {
        Spread += u' ';
        ++G;
      }
      Spread += T[I];
    }
    T = std::move(Spread);
  }
  const double Gap = F->GetTextWidth(u" ", S) + (Width - F->GetTextWidth(T, S)) / (G == 0 ? 1 : G);
  String Word;
  NextWord(T, Word);
  PrintLeft(X, Y, Word);
  AdvanceBaseline(X, Y, F->GetTextWidth(Word, S));
  String Blanks;
  while (!T.empty()) {
    LeadingSpaces(T, Blanks);
    NextWord(T, Word);
    AdvanceRightText(X, Y, F->GetTextWidth(Word, S) + static_cast<double>(Blanks.size()) * Gap, Blanks + Word);
  }
}

void TZvRenderPDF::AdvanceRightText(double& X, double& Y, double Width, const String& Text) {
  const double PieceWidth = CurrentFont()->GetTextWidth(Text, CurrentFontSize());
  AdvanceBaseline(X, Y, Width - PieceWidth);
  AdvanceBaseline(X, Y, PieceWidth);
  PrintRight(X, Y, Text);
}

// --- Page routines -------------------------------------------------------------------

void TKDPDFPage::ResetTrackers() {
  FLastTextColorDefined = false;
  FLastPenColorDefined = false;
  FLastBrushColorDefined = false;
  FLastPenWidthDefined = false;
  FLastPenStyleDefined = false;
  FLastBrushStyleDefined = false;
}

void TKDPDFPage::PrintPenColor() { OpStrokeColor(Out(), FPenColor); }
void TKDPDFPage::PrintBrushColor() { OpFillColor(Out(), FBrushColor); }
void TKDPDFPage::PrintTextColor() { OpFillColor(Out(), FTextColor); }

void TKDPDFPage::PaintPath() {
  const bool Stroke = FZvRenderPDF->DoStroke();
  const bool Fill = FZvRenderPDF->DoFill();
  if (Stroke && Fill)
    OpFillStroke(Out());
  else if (Fill)
    OpFill(Out());
  else if (Stroke)
    OpStroke(Out());
  else
    Line(Out(), "n");  // ends the path unpainted, so that it cannot leak into the next one
}

void TKDPDFPage::SetPenAndBrush() {
  TZvRenderPDF& R = *FZvRenderPDF;
  std::string& O = Out();
  const TPenStyle PenStyle = R.CurrentPenStyle();
  if (!FLastPenStyleDefined || PenStyle != FLastPenStyle) {
    OpDash(O, DashPattern(PenStyle));
    FLastPenStyle = PenStyle;
    FLastPenStyleDefined = true;
  }
  if (!FLastPenColorDefined || FPenColor != FLastPenColor) {
    PrintPenColor();
    FLastPenColor = FPenColor;
    FLastPenColorDefined = true;
    FLastTextColorDefined = false;
  }
  if (!FLastBrushColorDefined || FBrushColor != FLastBrushColor) {
    PrintBrushColor();
    FLastBrushColor = FBrushColor;
    FLastBrushColorDefined = true;
    FLastTextColorDefined = false;
    FLastBrushStyleDefined = false;
  }
  const TBrushStyle BrushStyle = R.CurrentBrushStyle();
  if (!FLastBrushStyleDefined || BrushStyle != FLastBrushStyle) {
    if (IsHatch(BrushStyle)) {
      const std::string Name = R.SelectPattern(BrushStyle, R.CurrentBrushColor());
      OpPatternColorSpace(O);
      OpSetPattern(O, Name);
    } else if (IsHatch(FLastBrushStyle)) {
      OpDeviceRGBColorSpace(O);
      PrintPenColor();
      PrintBrushColor();
    }
    FLastBrushStyle = BrushStyle;
    FLastBrushStyleDefined = true;
  }
  if (!FLastPenWidthDefined || R.snPenWidth != FLastPenWidth) {
    OpLineWidth(O, R.snPenWidth * 72.0);
    FLastPenWidth = R.snPenWidth;
    FLastPenWidthDefined = true;
  }
}

void TKDPDFPage::MoveTo(double AX, double AY) {
  SetPenAndBrush();
  OpMoveTo(Out(), XToPoints(AX), YToPoints(AY));
}

void TKDPDFPage::LineTo(double AX, double AY, bool DoClosePath) {
  SetPenAndBrush();
  OpLineTo(Out(), XToPoints(AX), YToPoints(AY));
  if (DoClosePath) PaintPath();
}

void TKDPDFPage::CurveTo(double AX1, double AY1, double AX2, double AY2, double AX3, double AY3) {
  OpCurveTo(Out(), XToPoints(AX1), YToPoints(AY1), XToPoints(AX2), YToPoints(AY2), XToPoints(AX3), YToPoints(AY3));
}

void TKDPDFPage::Rectangle(double AX1, double AY1, double AX2, double AY2, bool IsClipping) {
  const bool Paints = FZvRenderPDF->DoStroke() || FZvRenderPDF->DoFill();
  // A clipping rectangle applies whatever the pen and brush are.
  if (!Paints && !IsClipping) return;
  if (Paints) SetPenAndBrush();
  OpRectangle(Out(), XToPoints(AX1), YToPoints(AY1), (AX2 - AX1) * 72.0, YToPoints(AY2) - YToPoints(AY1));
  if (IsClipping)
    OpClip(Out());
  else
    PaintPath();
}

TEllipsePts TKDPDFPage::GetEllipsePts(double AX1, double AY1, double AX2, double AY2) {
  const TZvRenderPDF& R = *FZvRenderPDF;
  double D = 0.0;
  if (R.snFrameMode == fmInside) D = R.snPenWidth / 2.0;
  if (R.snFrameMode == fmOutside) D = -R.snPenWidth / 2.0;
  TEllipsePts P{};
  auto Axis = [D](double V1, double V2, double& A, double& B, double& C, double& Dd, double& E) {
    const double Pv = V2 - D;
    const double Qv = V1 + D;
    A = std::min(Pv, Qv);
    E = std::max(Pv, Qv);
    C = (Pv + Qv) / 2.0;
    B = C - BezierCircle * (C - A);
    Dd = C + BezierCircle * (C - A);
  };
  Axis(AX1, AX2, P.XA, P.XB, P.XC, P.XD, P.XE);
  Axis(AY1, AY2, P.YA, P.YB, P.YC, P.YD, P.YE);
  return P;
}

void TKDPDFPage::Ellipse(double AX1, double AY1, double AX2, double AY2) {
  SetPenAndBrush();
  const TEllipsePts P = GetEllipsePts(AX1, AY1, AX2, AY2);
  MoveTo(P.XC, P.YA);
  CurveTo(P.XD, P.YA, P.XE, P.YB, P.XE, P.YC);
  CurveTo(P.XE, P.YD, P.XD, P.YE, P.XC, P.YE);
  CurveTo(P.XB, P.YE, P.XA, P.YD, P.XA, P.YC);
  CurveTo(P.XA, P.YB, P.XB, P.YA, P.XC, P.YA);
  PaintPath();
}

void TKDPDFPage::RoundRect(double AX1, double AY1, double AX2, double AY2, double AX3, double AY3) {
  SetPenAndBrush();
  const TEllipsePts P = GetEllipsePts(AX1, AY1, AX1 + AX3, AY1 + AY3);
  const double A = AX2 - AX1 - AX3;
  const double C = AY2 - AY1 - AY3;
  MoveTo(P.XC, P.YA);
  LineTo(P.XC + A, P.YA, false);
  CurveTo(P.XD + A, P.YA, P.XE + A, P.YB, P.XE + A, P.YC);
  LineTo(P.XE + A, P.YC + C, false);
  CurveTo(P.XE + A, P.YD + C, P.XD + A, P.YE + C, P.XC + A, P.YE + C);
  LineTo(P.XC, P.YE + C, false);
  CurveTo(P.XB, P.YE + C, P.XA, P.YD + C, P.XA, P.YC + C);
  LineTo(P.XA, P.YC, false);
  CurveTo(P.XA, P.YB, P.XB, P.YA, P.XC, P.YA);
  PaintPath();
}

void TKDPDFPage::Arc(double pfX1, double pfY1, double pfX2, double pfY2, double pfX3, double pfY3, double pfX4,
                     double pfY4, bool DoClosePath, bool AllowFill) {
  SetPenAndBrush();
  Line(Out(), "% arc code");
  const double CX = (pfX1 + pfX2) / 2.0;
  const double CY = (pfY1 + pfY2) / 2.0;
  // The arc follows the ellipse inscribed in the box: angles are taken on the
  // box scaled to a unit circle, so the radial lines through the start and end
  // points meet the ellipse where the arc starts and ends.
  const double RX = std::abs(pfX2 - pfX1) / 2.0;
  const double RY = std::abs(pfY2 - pfY1) / 2.0;
  const double SX = RX > 0.0 ? RX : 1.0;
  const double SY = RY > 0.0 ? RY : 1.0;
  const double A1 = kdpdf::PointAngle(0.0, 0.0, (pfX3 - CX) / SX, (pfY3 - CY) / SY);
  const double A2 = kdpdf::PointAngle(0.0, 0.0, (pfX4 - CX) / SX, (pfY4 - CY) / SY);
  ArcPath(CX, CY, RX, RY, A1, A2);
  if (!DoClosePath) return;
  if (AllowFill)
    PaintPath();
  else
    OpStroke(Out());
}

void TKDPDFPage::ArcPath(double CX, double CY, double RX, double RY, double A1, double A2) {
  // Equal angles close the arc to a whole ellipse, as the platform draws it;
  // a painting operator without a path would be an error in the file.
  double Sweep = A1 == A2 ? 360.0 : A2 - A1;
  if (Sweep < 0) Sweep += 360.0;
  const int Dir = A2 >= A1 ? 1 : -1;
  int N = 1;
  while (N < 4 && !(std::abs(Sweep) / N <= 90.0)) ++N;
  const double S = Sweep / N;
  const double H = S / 2.0;
  double M = A1 + H;
  for (int J = 1; J <= N; ++J) {
    ArcSegment(J, CX, CY, RX, RY, M, H, Dir);
    M += S;
  }
  TZvRenderPDF& R = *FZvRenderPDF;
  if (A2 - A1 >= 0) {
    MoveTo(R.SmallArcData[0].X1, R.SmallArcData[0].Y1);
    for (int J = 0; J < N; ++J) {
      const TSmallArcRecord& Seg = R.SmallArcData[static_cast<std::size_t>(J)];
      CurveTo(Seg.X2, Seg.Y2, Seg.X3, Seg.Y3, Seg.X4, Seg.Y4);
    }
  } else {
    MoveTo(R.SmallArcData[static_cast<std::size_t>(N - 1)].X1, R.SmallArcData[static_cast<std::size_t>(N - 1)].Y1);
    for (int J = N - 1; J >= 0; --J) {
      const TSmallArcRecord& Seg = R.SmallArcData[static_cast<std::size_t>(J)];
      CurveTo(Seg.X2, Seg.Y2, Seg.X3, Seg.Y3, Seg.X4, Seg.Y4);
    }
  }
}

void TKDPDFPage::ArcSegment(int J, double CX, double CY, double RX, double RY, double M, double H, int Dir) {
  const double Phi = std::abs(H) * Degree;
  const double C = std::cos(Phi);
  const double S = std::sin(Phi);
  // Control points of a unit-circle segment around the x axis.
  const double Y2 = S == 0.0 ? 0.0 : Dir * (1.0 - C) * (C - 3.0) / (3.0 * S);
  const double LocalX[4] = {C, (4.0 - C) / 3.0, (4.0 - C) / 3.0, C};
  const double LocalY[4] = {-Dir * S, Y2, -Y2, Dir * S};
  const double CosM = std::cos(M * Degree);
  const double SinM = std::sin(M * Degree);
  double X[4], Y[4];
  for (int K = 0; K < 4; ++K) {
    const double Xr = LocalX[K] * CosM - LocalY[K] * SinM;
    const double Yr = LocalX[K] * SinM + LocalY[K] * CosM;
    X[K] = CX + RX * Xr;
    Y[K] = CY - RY * Yr;
  }
  TSmallArcRecord& Seg = FZvRenderPDF->SmallArcData[static_cast<std::size_t>(J - 1)];
  Seg = TSmallArcRecord{X[0], X[1], X[2], X[3], Y[0], Y[1], Y[2], Y[3]};
}

void TKDPDFPage::Pie(double pfX1, double pfY1, double pfX2, double pfY2, double pfX3, double pfY3, double pfX4,
                     double pfY4) {
  Arc(pfX1, pfY1, pfX2, pfY2, pfX3, pfY3, pfX4, pfY4, false, true);
  LineTo((pfX1 + pfX2) / 2.0, (pfY1 + pfY2) / 2.0, true);
}

void TKDPDFPage::PolyLine(const std::vector<TFloatPoint>& Points) {
  for (std::size_t I = 0; I < Points.size(); ++I) {
    LineTo(Points[I].X, Points[I].Y, false);
    if (I % 4 == 3) Out() += CRLF;
  }
  PaintPath();
}

void TKDPDFPage::Polygon(const std::vector<TFloatPoint>& Points) {
  for (const TFloatPoint& P : Points) LineTo(P.X, P.Y, false);
  // An outline only is closed too: a polygon's last edge is part of it.
  if (FZvRenderPDF->DoStroke() && !FZvRenderPDF->DoFill())
    OpCloseStroke(Out());
  else
    PaintPath();
}

void TKDPDFPage::TextRect(const TRect& Rect, double X1, double Y1, const String& S1) {
  TZvRenderPDF& R = *FZvRenderPDF;
  OpSaveClip(Out());
  const double PenWidth = R.snPenWidth;
  R.snPenWidth = 0.0;
  Rectangle(Rect.Left / 72.0, Rect.Top / 72.0, Rect.Right / 72.0, Rect.Bottom / 72.0, true);
  R.snPenWidth = PenWidth;
  PrintLeft(X1, Y1, S1);
  OpRestoreClip(Out());
  // " Q " brings back the state from before " q ": whatever was set inside
  // must be written again when it is needed next.
  ResetTrackers();
}

void TKDPDFPage::PrintJPG(double AX1, double AY1, double AX2, double AY2, const std::string& AName) {
  const String& Hyperlink = FZvRenderPDF->Replay().Hyperlink;
  if (!Hyperlink.empty()) AddLink(Hyperlink, AX1, AY1, AX2, AY2);
  std::string& O = Out();
  OpSave(O);
  OpConcat(O, (AX2 - AX1) * 72.0, (AY2 - AY1) * 72.0, AX1 * 72.0, (FPageHeight - AY2) * 72.0);
  OpDrawXObject(O, AName);
  OpRestore(O);
}

void TKDPDFPage::AddLink(const String& URI, double X1, double Y1, double X2, double Y2) {
  if (FZvRenderPDF->GetDisableHyperlinks()) return;
  auto Link = std::make_unique<TPDFLink>(FZvRenderPDF, this);
  Link->FURI = URI;
  Link->FAX1 = X1;
  Link->FAY1 = Y1;
  Link->FAX2 = X2;
  Link->FAy2 = Y2;
  FLinks.push_back(std::move(Link));
}

void TKDPDFPage::BackAlongBaseline(double& X, double& Y, double D) {
  const double Theta = FZvRenderPDF->CurrentRotation();
  if (Theta > 0.0 && Theta < 360.0) {
    X -= D * std::cos(Theta * Degree);
    Y += D * std::sin(Theta * Degree);
  } else {
    X -= D;
  }
}

void TKDPDFPage::TextLine(double AX, double AY, double Width, TColor Color, double PenWidth) {
  TZvRenderPDF& R = *FZvRenderPDF;
  const double SavedWidth = R.snPenWidth;
  const TColor SavedColor = FPenColor;
  R.snPenWidth = PenWidth;
  FPenColor = Color;
  MoveTo(AX, AY);
  LineTo(AX + Width, AY, true);
  R.snPenWidth = SavedWidth;
  FPenColor = SavedColor;
}

void TKDPDFPage::PrintLeft(double AX, double AY, const String& AText) {
  TZvRenderPDF& R = *FZvRenderPDF;
  TKDPDFFont* F = R.CurrentFont();
  const double S = R.CurrentFontSize();
  const double LH = R.CurrentLineHeight();
  const double Rotation = R.CurrentRotation();
  // The width only matters for links and lines; measuring is the costly part.
  const String& Hyperlink = R.Replay().Hyperlink;
  const bool Linked = StartsWithHttp(AText) || !Hyperlink.empty();
  const bool Lined = Rotation == 0.0 && (R.CurrentUnderline() || R.CurrentStrikeout());
  const double W = Linked || Lined ? F->GetTextWidth(AText, S) : 0.0;
  if (StartsWithHttp(AText)) AddLink(AText, AX, AY + 0.2 * LH, AX + W, AY - LH + 0.4 * LH);
  if (!Hyperlink.empty()) AddLink(Hyperlink, AX, AY + 0.2 * LH, AX + W, AY - LH + 0.4 * LH);

  std::string& O = Out();
  OpBeginText(O);
  if (!FLastTextColorDefined || FTextColor != FLastTextColor) {
    PrintTextColor();
    FLastTextColor = FTextColor;
    FLastTextColorDefined = true;
    FLastPenColorDefined = false;
    FLastBrushColorDefined = false;
  }
  OpFont(O, kdpdf::detail::FirstTextFontName(R, *F, AText), S);
  double Y = AY;
  if (R.CurrentSuperscript())
    Y = AY - LH / 2.0;
  else if (R.CurrentSubscript())
    Y = AY + LH / 2.0;
  OpTextPosition(O, XToPoints(AX), YToPoints(Y));
  if (Rotation != 0.0) {
    const double A = Rotation * Degree;
    OpTextMatrix(O, std::cos(A), std::sin(A), -std::sin(A), std::cos(A), XToPoints(AX), YToPoints(Y));
  }
  kdpdf::detail::ShowText(O, R, *F, AText, S);
  OpEndText(O);

  if (Rotation != 0.0) return;
  if (R.CurrentUnderline()) {
    const double P = (S + 1.0) * 0.0014;
    TextLine(AX, Y + 1.5 * P, W, FTextColor, P);
  }
  if (R.CurrentStrikeout()) {
    const double P = (S + 1.0) * 0.0006;
    TextLine(AX, Y - S / 72.0 * 0.22, W, FTextColor, P);
  }
}

void TKDPDFPage::PrintCenter(double AX, double AY, const String& AText) {
  TZvRenderPDF& R = *FZvRenderPDF;
  const double W = R.CurrentFont()->GetTextWidth(AText, R.CurrentFontSize());
  BackAlongBaseline(AX, AY, W / 2.0);
  PrintLeft(AX, AY, AText);
}

void TKDPDFPage::PrintRight(double AX, double AY, const String& AText) {
  TZvRenderPDF& R = *FZvRenderPDF;
  const double W = R.CurrentFont()->GetTextWidth(AText, R.CurrentFontSize());
  BackAlongBaseline(AX, AY, W);
  PrintLeft(AX, AY, AText);
}
