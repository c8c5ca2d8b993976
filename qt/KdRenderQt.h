#pragma once
// The Qt renderer: replays snapshot pages onto a QPainter, so that a report
// can be drawn on any Qt paint device (an image, a widget, a printer, an SVG
// generator) looking as its PDF does.
//
// It draws what the PDF renderer writes, the way a PDF reader shows it: the
// same faces (the engine's font services pick them, and the glyphs are
// loaded from the very same files), text placed glyph by glyph at the widths
// the PDF carries, the same pens with their dash patterns and square caps,
// the same hatch patterns anchored at the page's bottom-left corner, images
// over white and the same clipping of TextRect. Hyperlinks are not drawn.
//
// Pages reach the painter through OnBeginPage: it is asked, for every page,
// for the painter to draw that page on, set up so that one unit is a point
// (1/72 inch) from the page's top-left corner; OnEndPage follows when the
// page is drawn. Both run on the rendering thread.
//
// Units: as every renderer, inches from the page's top-left corner, Y down;
// TRect operands in device units of 72 per inch (points).
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "FontServices.h"
#include "KdRender.h"

class TDeviceContext;

namespace kdqt {

// Which face draws a character and its advance: what measuring and drawing
// share.
struct TGlyphPlace {
  const TFontFace* Face = nullptr;  // non-owning: kept alive by the font services' caches
  std::uint32_t Glyph = 0;
  double Advance = 0.0;  // em
};

}  // namespace kdqt

class TKDRenderQt : public TKDRender {
 public:
  // The painter for page PageNo of PaperWidth x PaperHeight inches, or null to
  // skip the page. Non-owning; it must stay active until OnEndPage.
  using TBeginPageEvent = std::function<QPainter*(int PageNo, double PaperWidth, double PaperHeight)>;
  using TEndPageEvent = std::function<void(int PageNo)>;

  explicit TKDRenderQt(TComponent* AOwner = nullptr);
  ~TKDRenderQt() override;

  void SetOnBeginPage(TBeginPageEvent Value) { FOnBeginPage = std::move(Value); }
  void SetOnEndPage(TEndPageEvent Value) { FOnEndPage = std::move(Value); }
  // What the report sees as its destination: rdPrinter by default, as for the
  // PDF renderer, rdPreview for a preview window.
  void SetDestination(TReportDestination Value) { FDestination = Value; }
  TReportDestination Destination() override { return FDestination; }

  // Text of the page being drawn, with where each piece stands (points), for
  // searching; filled only while CollectText is on.
  struct TTextPiece {
    String Text;
    QRectF Box;  // points, page coordinates
  };
  void SetCollectText(bool Value) { FCollectText = Value; }
  const std::vector<TTextPiece>& PageText() const { return FPageText; }

  void BeginDocument() override;
  void EndDocument() override;
  void BeginPage() override;
  void EndPage() override;
  void LeftText(const String& Text, double X, double Y) override;
  void CenterText(const String& Text, double X, double Y) override;
  void RightText(const String& Text, double X, double Y) override;
  void PrintSpaces(const String& Text, double X, double Y, double Width) override;
  void AdvanceRightText(double& X, double& Y, double Width, const String& Text) override;
  void TextRect(const TRect& Rect, double X, double Y, const String& Text) override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void Rectangle(double X1, double Y1, double X2, double Y2) override;
  void FillRect(const TRect& Rect) override;
  void Ellipse(double X1, double Y1, double X2, double Y2) override;
  void RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void Polyline(const std::vector<TFloatPoint>& Points) override;
  void Polygon(const std::vector<TFloatPoint>& Points) override;
  void PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) override;
  void PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) override;
  void StretchDraw(const TRect& Rect, TGraphic* Graphic) override;
  void Draw(double X, double Y, TGraphic* Graphic) override;

  // Width of Text in inches in the current font, as the PDF renderer measures it.
  double TextWidth(const String& Text);

 private:
  struct TFontChoice;
  const TFontChoice& CurrentChoice();
  double FontSize();  // points, after super- and subscript
  // Lays Text out glyph by glyph in Choice: each piece's face and glyph, and
  // the advance in em.
  void Layout(const TFontChoice& Choice, const String& Text, std::vector<kdqt::TGlyphPlace>& Places);
  const QRawFont& RawFont(const TFontFace& Face, double PixelSize);
  void PrintLeft(double X, double Y, const String& Text);
  void BackAlongBaseline(double& X, double& Y, double D) const;
  void TextLine(double X, double Y, double Width, double PenWidth, TColor Color);

  QPen StrokePen(TColor Color, double WidthPoints, TPenStyle Style) const;
  bool Strokes() const;
  bool Fills() const;
  // Fills and strokes Path as the current pen and brush say.
  void PaintPath(const QPainterPath& Path, bool Fill, bool Stroke);
  void StrokePath(const QPainterPath& Path, const QPen& Pen);
  static QRect AdjustedSegment(const QPointF& A, const QPointF& B, double Width);
  void FillHatch(const QPainterPath& Path, TBrushStyle Style, TColor Color);
  QPainterPath EllipsePath(double X1, double Y1, double X2, double Y2, double X3 = 0, double Y3 = 0,
                           bool Round = false) const;
  void ArcPath(QPainterPath& Path, double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
               double Y4) const;
  void DrawImage(double X1, double Y1, double X2, double Y2, const TBitmap& Bitmap);

  TBeginPageEvent FOnBeginPage;
  TEndPageEvent FOnEndPage;
  TReportDestination FDestination = rdPrinter;
  QPainter* FPainter = nullptr;  // non-owning: the page's painter, null between pages
  int FPageNo = 0;
  QPainterPath FPath;  // the path begun by MoveTo
  bool FPathOpen = false;
  bool FCollectText = false;
  std::vector<TTextPiece> FPageText;

  std::unique_ptr<TDeviceContext> FMeasureDC;
  std::map<std::tuple<String, std::uint8_t, std::uint8_t>, std::unique_ptr<TFontChoice>> FChoices;
  std::map<std::pair<const TFontFace*, double>, QRawFont> FRawFonts;
  std::map<const TFontFace*, QRawFont> FFaceFonts;
  std::vector<kdqt::TGlyphPlace> FPlaces;
};
