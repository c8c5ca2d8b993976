#pragma once
// The page painter: writes the operators of the renderer's drawing and text
// operations into the current page's content stream, and tracks the graphics
// state written so far so that unchanged colours, dashes and widths are not
// written again. It reads the replay only through the styles each call hands
// in, and reaches the document only for hatch patterns and link annotations.
#include <string>
#include <string_view>
#include <vector>

#include "KdRenderPDF.h"

namespace kdpdf::detail {

class TDocument;

// Pen and brush of one drawing call. Pen width in inches.
struct TPaintStyle {
  TPenStyle PenStyle = psSolid;
  TBrushStyle BrushStyle = bsSolid;
  TColor BrushColor = clWhite;
  double PenWidth = 0.0;
  TFrameMode FrameMode = fmInside;
  bool Stroke() const { return PenStyle != psClear; }
  bool Fill() const { return BrushStyle != bsClear; }
};

// Font state of one text call. Size in points, super/subscript reduction
// applied; line height in inches; rotation in degrees.
struct TTextStyle {
  TKDPDFFont* Font = nullptr;  // non-owning
  double Size = 12.0;
  double LineHeight = 0.0;
  double Rotation = 0.0;
  bool Underline = false;
  bool Strikeout = false;
  bool Superscript = false;
  bool Subscript = false;
  // The replay's link target, empty for none; a view of the replay state's,
  // valid for the drawing call it is handed to.
  std::u16string_view Hyperlink;
};

// Bézier points of an ellipse, inches.
struct TEllipsePts {
  double XA, XB, XC, XD, XE, YA, YB, YC, YD, YE;
};

class TPagePainter {
 public:
  explicit TPagePainter(TDocument& ADocument) : FDocument(ADocument) {}

  // Draws on Page from now on: the colours carry over, the trackers start
  // undefined as on every new content stream.
  void StartPage(TKDPDFPage& Page);

  // The colours the next drawing uses; text colour from the font.
  void SetPenColor(TColor Color) { FPenColor = Color; }
  void SetBrushColor(TColor Color) { FBrushColor = Color; }
  void SetTextColor(TColor Color) { FTextColor = Color; }
  TColor PenColor() const { return FPenColor; }
  TColor BrushColor() const { return FBrushColor; }
  TColor TextColor() const { return FTextColor; }

  // Coordinates in inches from the page's top-left corner.
  void MoveTo(const TPaintStyle& Style, double AX, double AY);
  void LineTo(const TPaintStyle& Style, double AX, double AY, bool DoClosePath);
  void Rectangle(const TPaintStyle& Style, double AX1, double AY1, double AX2, double AY2, bool IsClipping);
  void Ellipse(const TPaintStyle& Style, double AX1, double AY1, double AX2, double AY2);
  void RoundRect(const TPaintStyle& Style, double AX1, double AY1, double AX2, double AY2, double AX3, double AY3);
  void Arc(const TPaintStyle& Style, double pfX1, double pfY1, double pfX2, double pfY2, double pfX3, double pfY3,
           double pfX4, double pfY4, bool DoClosePath, bool AllowFill);
  void Pie(const TPaintStyle& Style, double pfX1, double pfY1, double pfX2, double pfY2, double pfX3, double pfY3,
           double pfX4, double pfY4);
  void PolyLine(const TPaintStyle& Style, const std::vector<TFloatPoint>& Points);
  void Polygon(const TPaintStyle& Style, const std::vector<TFloatPoint>& Points);
  // "s": closes and strokes the path drawn.
  void CloseStroke();
  // Text clipped to Rect (points).
  void TextRect(const TPaintStyle& Style, const TTextStyle& Text, const TRect& Rect, double X1, double Y1,
                const String& S1);
  // Draws the image resource AName into the rectangle; with a hyperlink, the
  // image is a link too.
  void PrintJPG(double AX1, double AY1, double AX2, double AY2, const TPdfName& AName, const String& Hyperlink);
  void PrintLeft(const TPaintStyle& Style, const TTextStyle& Text, double AX, double AY, const String& AText);
  void PrintCenter(const TPaintStyle& Style, const TTextStyle& Text, double AX, double AY, const String& AText);
  void PrintRight(const TPaintStyle& Style, const TTextStyle& Text, double AX, double AY, const String& AText);

 private:
  // What the current content stream has set last; undefined values must be
  // written before use.
  struct TTrackers {
    TColor TextColor = clBlack;
    bool TextColorDefined = false;
    TColor PenColor = clBlack;
    bool PenColorDefined = false;
    TColor BrushColor = clWhite;
    bool BrushColorDefined = false;
    double PenWidth = 0.0;  // inches
    bool PenWidthDefined = false;
    TPenStyle PenStyle = psSolid;
    bool PenStyleDefined = false;
    TBrushStyle BrushStyle = bsSolid;
    bool BrushStyleDefined = false;
  };

  std::string& Out() { return FPage->FPageContent->FPageStream; }
  double XToPoints(double X) const { return X * 72.0; }
  double YToPoints(double Y) const { return (FPage->FPageHeight - Y) * 72.0; }
  void SetPenAndBrush(const TPaintStyle& Style);
  void PaintPath(const TPaintStyle& Style);
  void CurveTo(double AX1, double AY1, double AX2, double AY2, double AX3, double AY3);
  TEllipsePts GetEllipsePts(const TPaintStyle& Style, double AX1, double AY1, double AX2, double AY2) const;
  void ArcPath(const TPaintStyle& Style, double CX, double CY, double RX, double RY, double A1, double A2);
  void BackAlongBaseline(const TTextStyle& Text, double& X, double& Y, double D) const;
  void TextLine(const TPaintStyle& Style, double AX, double AY, double Width, TColor Color, double PenWidth);
  // Forgets every written state, so that the next drawing writes it again
  // (after " Q " restored the graphics state).
  void ResetTrackers();
  void AddLink(const String& URI, double X1, double Y1, double X2, double Y2);

  TDocument& FDocument;
  TKDPDFPage* FPage = nullptr;  // non-owning: the page drawn on
  TColor FTextColor = clBlack;
  TColor FPenColor = clBlack;
  TColor FBrushColor = clWhite;
  TTrackers FLast;
};

}  // namespace kdpdf::detail
