// The renderer's drawing and text operations: each takes the pen, brush and
// font of the replay and hands them to the page painter of the open document.
#include "KdRenderPDF.h"

#include <cmath>
#include <numbers>

#include "KdRenderSpread.h"
#include "detail/Document.h"

using namespace kdpdf::detail;
using namespace std::literals;

namespace kdpdf {

// Angle of P around centre C in degrees, counter-clockwise from the right with Y growing
// downwards, in the range (0, 360]. P at (1, -1) from C: atan gives -45, 360 + 45 = 405, brought
// down to 45. P at (-1, 1) gives 180 + 45 = 225. P straight right gives 360, not 0. P straight
// above or below, or on C itself, avoids the division: 90 above, 270 below or on C.
double PointAngle(double CX, double CY, double PX, double PY) {
  constexpr double Degree = std::numbers::pi / 180.0;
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

// Every drawing call passes through here first, so a call made while no document is open raises an
// error naming that call instead of reaching a null document.
TDocument& TZvRenderPDF::Document(std::u16string_view Call) {
  if (!FDocument)
    throw EKalendo(u"TZvRenderPDF." + String(Call) +
                   u" was called outside a document; the expected order is BeginDocument, then BeginPage, the "
                   u"drawing calls and EndPage for each page, then EndDocument");
  return *FDocument;
}

TPagePainter& TZvRenderPDF::Painter(std::u16string_view Call) { return Document(Call).Painter(); }

// The pen colour is not part of this style: the shape calls below set it on the painter themselves
// before drawing.
TPaintStyle TZvRenderPDF::PaintStyle() const {
  const TKDReplayState& State = Replay();
  return TPaintStyle{State.Pen->GetStyle(), State.Brush->GetStyle(), State.Brush->GetColor(), snPenWidth, snFrameMode};
}

// The replay's hyperlink travels with the text style, so text drawn while one is set carries it to
// the painter.
TTextStyle TZvRenderPDF::TextStyle() {
  TTextStyle Text;
  Text.Font = CurrentFont();
  Text.Size = CurrentFontSize();
  Text.LineHeight = CurrentLineHeight();
  Text.Rotation = CurrentRotation();
  Text.Underline = CurrentUnderline();
  Text.Strikeout = CurrentStrikeout();
  Text.Superscript = CurrentSuperscript();
  Text.Subscript = CurrentSubscript();
  Text.Hyperlink = Replay().Hyperlink;
  return Text;
}

// --- Renderer drawing operations ----------------------------------------------------

void TZvRenderPDF::MoveTo(double X, double Y) {
  TPagePainter& P = Painter(u"MoveTo"sv);
  const TPaintStyle Style = PaintStyle();
  // When both pen and brush are clear nothing is drawn and no colour is set on the painter.
  if (!Style.Stroke() && !Style.Fill()) return;
  // The colours of the path that follows, so that no state change falls
  // between its construction operators.
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  P.MoveTo(Style, X, Y);
}

void TZvRenderPDF::LineTo(double X, double Y) {
  TPagePainter& P = Painter(u"LineTo"sv);
  TPaintStyle Style = PaintStyle();
  // A line is never filled: a clear pen ends the call, and the brush style is cleared before the
  // painter gets it.
  if (!Style.Stroke()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  Style.BrushStyle = bsClear;
  P.LineTo(Style, X, Y, true);
}

void TZvRenderPDF::Rectangle(double X1, double Y1, double X2, double Y2) {
  TPagePainter& P = Painter(u"Rectangle"sv);
  const TPaintStyle Style = PaintStyle();
  if (!Style.Stroke() && !Style.Fill()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  P.Rectangle(Style, X1, Y1, X2, Y2, false);
}

void TZvRenderPDF::FillRect(const TRect& Rect) {
  TPagePainter& P = Painter(u"FillRect"sv);
  TPaintStyle Style = PaintStyle();
  if (!Style.Stroke() && !Style.Fill()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  // Only the brush paints the rectangle.
  Style.PenStyle = psClear;
  // TRect values are divided by 72 before they reach the painter, as the image calls do: a Left of
  // 144 becomes 2.0.
  P.Rectangle(Style, Rect.Left / 72.0, Rect.Top / 72.0, Rect.Right / 72.0, Rect.Bottom / 72.0, false);
}

void TZvRenderPDF::TextRect(const TRect& Rect, double X, double Y, const String& Text) {
  TPagePainter& P = Painter(u"TextRect"sv);
  // No early return here: the painter gets both styles even when pen and brush are clear.
  P.TextRect(PaintStyle(), TextStyle(), Rect, X, Y, Text);
}

void TZvRenderPDF::Ellipse(double X1, double Y1, double X2, double Y2) {
  TPagePainter& P = Painter(u"Ellipse"sv);
  const TPaintStyle Style = PaintStyle();
  if (!Style.Stroke() && !Style.Fill()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  P.Ellipse(Style, X1, Y1, X2, Y2);
}

void TZvRenderPDF::RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  TPagePainter& P = Painter(u"RoundRect"sv);
  const TPaintStyle Style = PaintStyle();
  if (!Style.Stroke() && !Style.Fill()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  P.RoundRect(Style, X1, Y1, X2, Y2, X3, Y3);
}

void TZvRenderPDF::Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  TPagePainter& P = Painter(u"Arc"sv);
  TPaintStyle Style = PaintStyle();
  if (!Style.Stroke()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  // An arc is an open curve drawn by the pen alone; its brush is cleared although the brush colour
  // was set.
  Style.BrushStyle = bsClear;
  P.Arc(Style, X1, Y1, X2, Y2, X3, Y3, X4, Y4, true, false);
}

void TZvRenderPDF::Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  TPagePainter& P = Painter(u"Chord"sv);
  const TPaintStyle Style = PaintStyle();
  if (!Style.Stroke() && !Style.Fill()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  // With a visible brush the whole chord comes from one Arc call.
  if (Style.Fill()) {
    P.Arc(Style, X1, Y1, X2, Y2, X3, Y3, X4, Y4, true, true);
    return;
  }
  // A clear brush: the chord is closed and stroked, never filled.
  P.Arc(Style, X1, Y1, X2, Y2, X3, Y3, X4, Y4, false, false);
  P.CloseStroke();
}

void TZvRenderPDF::Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  TPagePainter& P = Painter(u"Pie"sv);
  const TPaintStyle Style = PaintStyle();
  if (!Style.Stroke() && !Style.Fill()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  P.Pie(Style, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TZvRenderPDF::Polyline(const std::vector<TFloatPoint>& Points) {
  TPagePainter& P = Painter(u"Polyline"sv);
  TPaintStyle Style = PaintStyle();
  if (!Style.Stroke()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  Style.BrushStyle = bsClear;
  P.PolyLine(Style, Points);
}

void TZvRenderPDF::Polygon(const std::vector<TFloatPoint>& Points) {
  TPagePainter& P = Painter(u"Polygon"sv);
  const TPaintStyle Style = PaintStyle();
  if (!Style.Stroke() && !Style.Fill()) return;
  P.SetPenColor(Replay().Pen->GetColor());
  P.SetBrushColor(Replay().Brush->GetColor());
  P.Polygon(Style, Points);
}

void TZvRenderPDF::LeftText(const String& Text, double X, double Y) {
  // The painter is fetched only for the open-document check: PrintLeft reaches FDocument without
  // one.
  Painter(u"LeftText"sv);
  PrintLeft(X, Y, Text);
}

void TZvRenderPDF::CenterText(const String& Text, double X, double Y) {
  TPagePainter& P = Painter(u"CenterText"sv);
  P.PrintCenter(PaintStyle(), TextStyle(), X, Y, Text);
}

void TZvRenderPDF::RightText(const String& Text, double X, double Y) {
  Painter(u"RightText"sv);
  PrintRight(X, Y, Text);
}

// Expects an open document, which LeftText checks before calling it; PrintRight below relies in
// the same way on RightText and AdvanceRightText.
void TZvRenderPDF::PrintLeft(double AX, double AY, const String& AText) {
  FDocument->Painter().PrintLeft(PaintStyle(), TextStyle(), AX, AY, AText);
}

void TZvRenderPDF::PrintRight(double AX, double AY, const String& AText) {
  FDocument->Painter().PrintRight(PaintStyle(), TextStyle(), AX, AY, AText);
}

void TZvRenderPDF::PrintJPG(double AX1, double AY1, double AX2, double AY2, const kdpdf::TPdfName& AName) {
  Painter(u"PrintJPG"sv).PrintJPG(AX1, AY1, AX2, AY2, AName, Replay().Hyperlink);
}

void TZvRenderPDF::PrintSpaces(const String& Text, double X, double Y, double Width) {
  Painter(u"PrintSpaces"sv);
  // Font and size are read once and captured, so every piece PrintSpread measures uses the font in
  // force at this call.
  TKDPDFFont* F = CurrentFont();
  const double S = CurrentFontSize();
  PrintSpread(*this, Text, X, Y, Width, [F, S](const String& Piece) { return F->GetTextWidth(Piece, S); });
}

void TZvRenderPDF::AdvanceRightText(double& X, double& Y, double Width, const String& Text) {
  Painter(u"AdvanceRightText"sv);
  // The position moves by Width in two steps, the space before the text and then the text itself.
  // With Width 100 and a text 30 wide, X and Y move 70 and then 30. The text is printed
  // right-aligned at that end, and the caller's X and Y stay there.
  const double PieceWidth = CurrentFont()->GetTextWidth(Text, CurrentFontSize());
  AdvanceBaseline(X, Y, Width - PieceWidth);
  AdvanceBaseline(X, Y, PieceWidth);
  PrintRight(X, Y, Text);
}
