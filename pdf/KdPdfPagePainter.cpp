// The page painter (detail/PagePainter.h): operators of the drawing and text
// operations, and the graphics-state trackers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "detail/CidFont.h"
#include "detail/Document.h"
#include "detail/PagePainter.h"
#include "detail/PdfOut.h"

using namespace kdpdf::detail;

namespace {

constexpr double BezierCircle = 0.5522847498;  // (sqrt 2 - 1) * 4/3
constexpr double Degree = std::numbers::pi / 180.0;

// Any style other than solid or clear is drawn with a pattern.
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
      // "[]" turns dashing off, so a solid pen after a dashed one is drawn solid again.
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

// One arc segment: start, two control points, end; inches.
struct TSmallArcRecord {
  // Fields X1 and Y1 are the start, X2, Y2 and X3, Y3 the control points, and X4, Y4 the end.
  double X1, X2, X3, X4, Y1, Y2, Y3, Y4;
};

// Segment J (1-based) of an arc around (CX, CY) with radii RX, RY: the
// segment's middle at M degrees, half its sweep H.
TSmallArcRecord ArcSegment(double CX, double CY, double RX, double RY, double M, double H, int Dir) {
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
    // Each point is rotated to the segment's middle angle M, then scaled by the radii.
    const double Yr = LocalX[K] * SinM + LocalY[K] * CosM;
    X[K] = CX + RX * Xr;
    // Y is subtracted, so a positive angle moves up on a page whose y grows downward.
    Y[K] = CY - RY * Yr;
  }
  return TSmallArcRecord{X[0], X[1], X[2], X[3], Y[0], Y[1], Y[2], Y[3]};
}

}  // namespace

namespace kdpdf::detail {

void TPagePainter::StartPage(TKDPDFPage& Page) {
  FPage = &Page;
  // Every tracker is reset to undefined, so the first operation on a page writes the whole state.
  FLast = TTrackers{};
}

void TPagePainter::ResetTrackers() {
  // Only the defined flags are cleared, so the next drawing writes each setting again whatever
  // value is remembered.
  FLast.TextColorDefined = false;
  FLast.PenColorDefined = false;
  FLast.BrushColorDefined = false;
  FLast.PenWidthDefined = false;
  FLast.PenStyleDefined = false;
  FLast.BrushStyleDefined = false;
}

void TPagePainter::PaintPath(const TPaintStyle& Style) {
  if (Style.Stroke() && Style.Fill())
    OpFillStroke(Out());
  else if (Style.Fill())
    OpFill(Out());
  else if (Style.Stroke())
    OpStroke(Out());
  else
    Line(Out(), "n");  // ends the path unpainted, so that it cannot leak into the next one
}

void TPagePainter::SetPenAndBrush(const TPaintStyle& Style) {
  std::string& O = Out();
  // Each setting is written only when it is undefined or has changed since the last one written.
  if (!FLast.PenStyleDefined || Style.PenStyle != FLast.PenStyle) {
    OpDash(O, DashPattern(Style.PenStyle));
    FLast.PenStyle = Style.PenStyle;
    FLast.PenStyleDefined = true;
  }
  if (!FLast.PenColorDefined || FPenColor != FLast.PenColor) {
    OpStrokeColor(O, FPenColor);
    FLast.PenColor = FPenColor;
    FLast.PenColorDefined = true;
    // The text colour is cleared with it, since setting it writes colour too.
    FLast.TextColorDefined = false;
  }
  if (!FLast.BrushColorDefined || FBrushColor != FLast.BrushColor) {
    OpFillColor(O, FBrushColor);
    FLast.BrushColor = FBrushColor;
    FLast.BrushColorDefined = true;
    // rg sets the fill colour that text also uses, so the text colour must be written again.
    FLast.TextColorDefined = false;
    // rg also leaves the pattern colour space, so a hatch pattern must be selected again.
    FLast.BrushStyleDefined = false;
  }
  if (!FLast.BrushStyleDefined || Style.BrushStyle != FLast.BrushStyle) {
    if (IsHatch(Style.BrushStyle)) {
      const TPdfName Name = FDocument.SelectPattern(Style.BrushStyle, Style.BrushColor);
      OpPatternColorSpace(O);
      OpSetPattern(O, Name);
    } else if (IsHatch(FLast.BrushStyle)) {
      OpDeviceRGBColorSpace(O);
      OpStrokeColor(O, FPenColor);
      OpFillColor(O, FBrushColor);
    }
    FLast.BrushStyle = Style.BrushStyle;
    FLast.BrushStyleDefined = true;
  }
  if (!FLast.PenWidthDefined || Style.PenWidth != FLast.PenWidth) {
    // Pen widths are in inches, and the operator takes points (×72).
    OpLineWidth(O, Style.PenWidth * 72.0);
    FLast.PenWidth = Style.PenWidth;
    FLast.PenWidthDefined = true;
  }
}

void TPagePainter::MoveTo(const TPaintStyle& Style, double AX, double AY) {
  SetPenAndBrush(Style);
  OpMoveTo(Out(), XToPoints(AX), YToPoints(AY));
}

void TPagePainter::LineTo(const TPaintStyle& Style, double AX, double AY, bool DoClosePath) {
  SetPenAndBrush(Style);
  OpLineTo(Out(), XToPoints(AX), YToPoints(AY));
  if (DoClosePath) PaintPath(Style);
}

void TPagePainter::CurveTo(double AX1, double AY1, double AX2, double AY2, double AX3, double AY3) {
  // No pen or brush is set here; the MoveTo that started the path has already written them.
  OpCurveTo(Out(), XToPoints(AX1), YToPoints(AY1), XToPoints(AX2), YToPoints(AY2), XToPoints(AX3), YToPoints(AY3));
}

void TPagePainter::CloseStroke() { OpCloseStroke(Out()); }

void TPagePainter::Rectangle(const TPaintStyle& Style, double AX1, double AY1, double AX2, double AY2,
                             bool IsClipping) {
  const bool Paints = Style.Stroke() || Style.Fill();
  // A clipping rectangle applies whatever the pen and brush are.
  if (!Paints && !IsClipping) return;
  if (Paints) SetPenAndBrush(Style);
  // The width is an inch distance turned into points. The height is the difference of the
  // converted edges, so it follows the page's y direction.
  OpRectangle(Out(), XToPoints(AX1), YToPoints(AY1), (AX2 - AX1) * 72.0, YToPoints(AY2) - YToPoints(AY1));
  if (IsClipping)
    OpClip(Out());
  else
    PaintPath(Style);
}

TEllipsePts TPagePainter::GetEllipsePts(const TPaintStyle& Style, double AX1, double AY1, double AX2,
                                        double AY2) const {
  double D = 0.0;
  // fmInside moves each edge inward by half the pen width, and fmOutside moves it outward.
  if (Style.FrameMode == fmInside) D = Style.PenWidth / 2.0;
  if (Style.FrameMode == fmOutside) D = -Style.PenWidth / 2.0;
  TEllipsePts P{};
  auto Axis = [D](double V1, double V2, double& A, double& B, double& C, double& Dd, double& E) {
    const double Pv = V2 - D;
    const double Qv = V1 + D;
    A = std::min(Pv, Qv);
    E = std::max(Pv, Qv);
    C = (Pv + Qv) / 2.0;
    // B and Dd sit BezierCircle of the radius either side of the centre. With V1 = 0, V2 = 2 and D
    // = 0: A = 0, C = 1, E = 2, B ≈ 0.4477 and Dd ≈ 1.5523.
    B = C - BezierCircle * (C - A);
    Dd = C + BezierCircle * (C - A);
  };
  Axis(AX1, AX2, P.XA, P.XB, P.XC, P.XD, P.XE);
  Axis(AY1, AY2, P.YA, P.YB, P.YC, P.YD, P.YE);
  return P;
}

void TPagePainter::Ellipse(const TPaintStyle& Style, double AX1, double AY1, double AX2, double AY2) {
  SetPenAndBrush(Style);
  const TEllipsePts P = GetEllipsePts(Style, AX1, AY1, AX2, AY2);
  // The outline starts at the middle of one edge and goes round the box in four quarter curves.
  // MoveTo's own SetPenAndBrush writes nothing, since the trackers are already current.
  MoveTo(Style, P.XC, P.YA);
  CurveTo(P.XD, P.YA, P.XE, P.YB, P.XE, P.YC);
  CurveTo(P.XE, P.YD, P.XD, P.YE, P.XC, P.YE);
  CurveTo(P.XB, P.YE, P.XA, P.YD, P.XA, P.YC);
  CurveTo(P.XA, P.YB, P.XB, P.YA, P.XC, P.YA);
  PaintPath(Style);
}

void TPagePainter::RoundRect(const TPaintStyle& Style, double AX1, double AY1, double AX2, double AY2, double AX3,
                             double AY3) {
  SetPenAndBrush(Style);
  const TEllipsePts P = GetEllipsePts(Style, AX1, AY1, AX1 + AX3, AY1 + AY3);
  // A and C are the straight lengths between corners. A box 4 wide with corner width 1 gives A =
  // 3, and each corner curve is a quarter of the corner ellipse shifted by A and/or C.
  const double A = AX2 - AX1 - AX3;
  const double C = AY2 - AY1 - AY3;
  MoveTo(Style, P.XC, P.YA);
  LineTo(Style, P.XC + A, P.YA, false);
  CurveTo(P.XD + A, P.YA, P.XE + A, P.YB, P.XE + A, P.YC);
  LineTo(Style, P.XE + A, P.YC + C, false);
  CurveTo(P.XE + A, P.YD + C, P.XD + A, P.YE + C, P.XC + A, P.YE + C);
  LineTo(Style, P.XC, P.YE + C, false);
  CurveTo(P.XB, P.YE + C, P.XA, P.YD + C, P.XA, P.YC + C);
  LineTo(Style, P.XA, P.YC, false);
  CurveTo(P.XA, P.YB, P.XB, P.YA, P.XC, P.YA);
  PaintPath(Style);
}

void TPagePainter::Arc(const TPaintStyle& Style, double pfX1, double pfY1, double pfX2, double pfY2, double pfX3,
                       double pfY3, double pfX4, double pfY4, bool DoClosePath, bool AllowFill) {
  SetPenAndBrush(Style);
  // A PDF comment line in the content stream that marks where the arc begins.
  Line(Out(), "% arc code");
  const double CX = (pfX1 + pfX2) / 2.0;
  const double CY = (pfY1 + pfY2) / 2.0;
  // The arc follows the ellipse inscribed in the box: angles are taken on the
  // box scaled to a unit circle, so the radial lines through the start and end
  // points meet the ellipse where the arc starts and ends.
  const double RX = std::abs(pfX2 - pfX1) / 2.0;
  const double RY = std::abs(pfY2 - pfY1) / 2.0;
  // A zero radius is replaced by 1, so the angle is still taken without dividing by zero.
  const double SX = RX > 0.0 ? RX : 1.0;
  const double SY = RY > 0.0 ? RY : 1.0;
  const double A1 = kdpdf::PointAngle(0.0, 0.0, (pfX3 - CX) / SX, (pfY3 - CY) / SY);
  const double A2 = kdpdf::PointAngle(0.0, 0.0, (pfX4 - CX) / SX, (pfY4 - CY) / SY);
  ArcPath(Style, CX, CY, RX, RY, A1, A2);
  // An open arc is left unpainted, so Pie can continue its path.
  if (!DoClosePath) return;
  if (AllowFill)
    PaintPath(Style);
  else
    OpStroke(Out());
}

void TPagePainter::ArcPath(const TPaintStyle& Style, double CX, double CY, double RX, double RY, double A1, double A2) {
  // Equal angles close the arc to a whole ellipse, as the platform draws it;
  // a painting operator without a path would be an error in the file.
  double Sweep = A1 == A2 ? 360.0 : A2 - A1;
  // The sweep is brought into 0..360. With A1 = 200 and A2 = 10 it becomes 170, and Dir is -1.
  if (Sweep < 0) Sweep += 360.0;
  const int Dir = A2 >= A1 ? 1 : -1;
  int N = 1;
  while (N < 4 && !(std::abs(Sweep) / N <= 90.0)) ++N;
  const double S = Sweep / N;
  const double H = S / 2.0;
  double M = A1 + H;
  std::array<TSmallArcRecord, 4> Segments{};
  for (int J = 0; J < N; ++J) {
    Segments[static_cast<std::size_t>(J)] = ArcSegment(CX, CY, RX, RY, M, H, Dir);
    M += S;
  }
  if (A2 - A1 >= 0) {
    MoveTo(Style, Segments[0].X1, Segments[0].Y1);
    for (int J = 0; J < N; ++J) {
      const TSmallArcRecord& Seg = Segments[static_cast<std::size_t>(J)];
      CurveTo(Seg.X2, Seg.Y2, Seg.X3, Seg.Y3, Seg.X4, Seg.Y4);
    }
  } else {
    const TSmallArcRecord& Last = Segments[static_cast<std::size_t>(N - 1)];
    // With Dir -1 each piece runs from its higher angle to its lower one, so the pieces are
    // emitted from the last to the first to form one continuous path.
    MoveTo(Style, Last.X1, Last.Y1);
    for (int J = N - 1; J >= 0; --J) {
      const TSmallArcRecord& Seg = Segments[static_cast<std::size_t>(J)];
      CurveTo(Seg.X2, Seg.Y2, Seg.X3, Seg.Y3, Seg.X4, Seg.Y4);
    }
  }
}

void TPagePainter::Pie(const TPaintStyle& Style, double pfX1, double pfY1, double pfX2, double pfY2, double pfX3,
                       double pfY3, double pfX4, double pfY4) {
  Arc(Style, pfX1, pfY1, pfX2, pfY2, pfX3, pfY3, pfX4, pfY4, false, true);
  // Closing with a line to the centre turns the open arc into a wedge, which LineTo then paints.
  LineTo(Style, (pfX1 + pfX2) / 2.0, (pfY1 + pfY2) / 2.0, true);
}

void TPagePainter::PolyLine(const TPaintStyle& Style, const std::vector<TFloatPoint>& Points) {
  for (std::size_t I = 0; I < Points.size(); ++I) {
    LineTo(Style, Points[I].X, Points[I].Y, false);
    // A line break after every fourth point keeps lines short, since each segment ends with a
    // space.
    if (I % 4 == 3) Out() += CRLF;
  }
  PaintPath(Style);
}

void TPagePainter::Polygon(const TPaintStyle& Style, const std::vector<TFloatPoint>& Points) {
  for (const TFloatPoint& P : Points) LineTo(Style, P.X, P.Y, false);
  // An outline only is closed too: a polygon's last edge is part of it.
  if (Style.Stroke() && !Style.Fill())
    OpCloseStroke(Out());
  else
    PaintPath(Style);
}

void TPagePainter::TextRect(const TPaintStyle& Style, const TTextStyle& Text, const TRect& Rect, double X1, double Y1,
                            const String& S1) {
  OpSaveClip(Out());
  TPaintStyle Clip = Style;
  // A clip rectangle with zero pen width; Rect is in points and is turned into inches here.
  Clip.PenWidth = 0.0;
  Rectangle(Clip, Rect.Left / 72.0, Rect.Top / 72.0, Rect.Right / 72.0, Rect.Bottom / 72.0, true);
  PrintLeft(Style, Text, X1, Y1, S1);
  OpRestoreClip(Out());
  // " Q " brings back the state from before " q ": whatever was set inside
  // must be written again when it is needed next.
  ResetTrackers();
}

void TPagePainter::PrintJPG(double AX1, double AY1, double AX2, double AY2, const TPdfName& AName,
                            const String& Hyperlink) {
  if (!Hyperlink.empty()) AddLink(Hyperlink, AX1, AY1, AX2, AY2);
  std::string& O = Out();
  OpSave(O);
  // The image's unit square is scaled to the box in points. It is placed at its lower-left corner,
  // measured up from the page bottom.
  OpConcat(O, (AX2 - AX1) * 72.0, (AY2 - AY1) * 72.0, AX1 * 72.0, (FPage->FPageHeight - AY2) * 72.0);
  OpDrawXObject(O, AName);
  OpRestore(O);
}

void TPagePainter::AddLink(const String& URI, double X1, double Y1, double X2, double Y2) {
  // No link is made when hyperlinks are turned off; otherwise the page owns it and numbers it when
  // written.
  if (FDocument.Settings().DisableHyperlinks) return;
  auto Link = std::make_unique<TPDFLink>(&FDocument, FPage);
  Link->FURI = URI;
  Link->FAX1 = X1;
  Link->FAY1 = Y1;
  Link->FAX2 = X2;
  Link->FAy2 = Y2;
  FPage->FLinks.push_back(std::move(Link));
}

void TPagePainter::BackAlongBaseline(const TTextStyle& Text, double& X, double& Y, double D) const {
  const double Theta = Text.Rotation;
  // For rotations strictly between 0 and 360 the point moves back along the rotated baseline; y is
  // added because page y grows downward. At 90 degrees, X barely moves and Y grows by D.
  if (Theta > 0.0 && Theta < 360.0) {
    X -= D * std::cos(Theta * Degree);
    Y += D * std::sin(Theta * Degree);
  } else {
    X -= D;
  }
}

void TPagePainter::TextLine(const TPaintStyle& Style, double AX, double AY, double Width, TColor Color,
                            double PenWidth) {
  TPaintStyle Rule = Style;
  Rule.PenWidth = PenWidth;
  // The pen colour is swapped in only for this line and restored afterwards, so later shapes use
  // the caller's pen.
  const TColor SavedColor = FPenColor;
  FPenColor = Color;
  MoveTo(Rule, AX, AY);
  // Closing paints the line at once with its own width and colour.
  LineTo(Rule, AX + Width, AY, true);
  FPenColor = SavedColor;
}

void TPagePainter::PrintLeft(const TPaintStyle& Style, const TTextStyle& Text, double AX, double AY,
                             const String& AText) {
  TKDPDFFont* F = Text.Font;
  const double S = Text.Size;
  const double LH = Text.LineHeight;
  const double Rotation = Text.Rotation;
  // The width only matters for links and lines; measuring is the costly part.
  const std::u16string_view Hyperlink = Text.Hyperlink;
  const bool Linked = StartsWithHttp(AText) || !Hyperlink.empty();
  const bool Lined = Rotation == 0.0 && (Text.Underline || Text.Strikeout);
  const double W = Linked || Lined ? F->GetTextWidth(AText, S) : 0.0;
  // Link boxes run from 0.2 of the line height below the baseline to 0.6 of it above.
  if (StartsWithHttp(AText)) AddLink(AText, AX, AY + 0.2 * LH, AX + W, AY - LH + 0.4 * LH);
  if (!Hyperlink.empty()) AddLink(String(Hyperlink), AX, AY + 0.2 * LH, AX + W, AY - LH + 0.4 * LH);

  std::string& O = Out();
  OpBeginText(O);
  if (!FLast.TextColorDefined || FTextColor != FLast.TextColor) {
    // Text is painted in the fill colour, which changes what the pen and brush trackers assume, so
    // both are rewritten on the next shape.
    OpFillColor(O, FTextColor);
    FLast.TextColor = FTextColor;
    FLast.TextColorDefined = true;
    FLast.PenColorDefined = false;
    FLast.BrushColorDefined = false;
  }
  OpFont(O, FirstTextFontName(FDocument, *F, AText), S);
  double Y = AY;
  // Y grows downward, so superscript moves the baseline up by half a line and subscript moves it
  // down.
  if (Text.Superscript)
    Y = AY - LH / 2.0;
  else if (Text.Subscript)
    Y = AY + LH / 2.0;
  OpTextPosition(O, XToPoints(AX), YToPoints(Y));
  if (Rotation != 0.0) {
    const double A = Rotation * Degree;
    // Tm replaces the text matrix, so the rotated origin is given again as its translation.
    OpTextMatrix(O, std::cos(A), std::sin(A), -std::sin(A), std::cos(A), XToPoints(AX), YToPoints(Y));
  }
  ShowText(O, FDocument, *F, AText, S);
  OpEndText(O);

  // Rotated text gets no underline or strikeout.
  if (Rotation != 0.0) return;
  if (Text.Underline) {
    // Thickness in inches grows with size: S = 10 gives 0.0154 in (about 1.1 pt), and the rule
    // lies 1.5 thicknesses below the baseline.
    const double P = (S + 1.0) * 0.0014;
    TextLine(Style, AX, Y + 1.5 * P, W, FTextColor, P);
  }
  if (Text.Strikeout) {
    const double P = (S + 1.0) * 0.0006;
    // The strikeout lies 0.22 of the font size above the baseline: S = 10 gives about 0.031 in.
    TextLine(Style, AX, Y - S / 72.0 * 0.22, W, FTextColor, P);
  }
}

void TPagePainter::PrintCenter(const TPaintStyle& Style, const TTextStyle& Text, double AX, double AY,
                               const String& AText) {
  const double W = Text.Font->GetTextWidth(AText, Text.Size);
  // The start moves back half the measured width along the baseline, so the text is centred on the
  // given point.
  BackAlongBaseline(Text, AX, AY, W / 2.0);
  PrintLeft(Style, Text, AX, AY, AText);
}

void TPagePainter::PrintRight(const TPaintStyle& Style, const TTextStyle& Text, double AX, double AY,
                              const String& AText) {
  const double W = Text.Font->GetTextWidth(AText, Text.Size);
  BackAlongBaseline(Text, AX, AY, W);
  PrintLeft(Style, Text, AX, AY, AText);
}

}  // namespace kdpdf::detail
