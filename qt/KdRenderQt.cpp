#include "KdRenderQt.h"

#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "Character.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "KdBase.h"
#include "KdConverter.h"
#include "KdRenderSpread.h"

namespace {

constexpr double BezierCircle = 0.5522847498;  // (sqrt 2 - 1) * 4/3
constexpr double Degree = std::numbers::pi / 180.0;
// Text is measured, as the PDF renderer measures it, on an em of 500 pixels:
// widths come in steps of 2/1000 em, which is what the PDF's width tables hold.
constexpr int MeasureEmPixels = 500;
// Raster sizes of vector graphics, as the PDF renderer rasterises them.
constexpr int GraphicDpi = 300;
// Glyph fonts kept per face and size; a report uses a handful.
constexpr std::size_t MaxRawFonts = 256;

QColor ToQColor(TColor Color) {
  if (Color < 0) Color = 0;
  return QColor(GetRValue(Color), GetGValue(Color), GetBValue(Color));
}

bool IsHatch(TBrushStyle Style) { return Style != bsSolid && Style != bsClear; }

// The dash patterns of the PDF renderer, in points.
std::vector<double> DashPattern(TPenStyle Style) {
  switch (Style) {
    case psDash:
      return {13, 6};
    case psDot:
      return {2, 2};
    case psDashDot:
      return {8, 4, 1, 4};
    case psDashDotDot:
      return {10, 3, 2, 2, 2, 3};
    default:
      return {};
  }
}

bool SameAscii(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char16_t X = A[I], Y = B[I];
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

// The angle in degrees (counter-clockwise, Y down) of P seen from C.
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

struct TArcSegment {
  QPointF P[4];  // inches
};

// One segment of an arc around (CX, CY): its middle at M degrees, half its
// sweep H.
TArcSegment ArcSegment(double CX, double CY, double RX, double RY, double M, double H, int Dir) {
  const double Phi = std::abs(H) * Degree;
  const double C = std::cos(Phi);
  const double S = std::sin(Phi);
  const double Y2 = S == 0.0 ? 0.0 : Dir * (1.0 - C) * (C - 3.0) / (3.0 * S);
  const double LocalX[4] = {C, (4.0 - C) / 3.0, (4.0 - C) / 3.0, C};
  const double LocalY[4] = {-Dir * S, Y2, -Y2, Dir * S};
  const double CosM = std::cos(M * Degree);
  const double SinM = std::sin(M * Degree);
  TArcSegment Seg;
  for (int K = 0; K < 4; ++K) {
    const double Xr = LocalX[K] * CosM - LocalY[K] * SinM;
    const double Yr = LocalX[K] * SinM + LocalY[K] * CosM;
    Seg.P[K] = QPointF(CX + RX * Xr, CY - RY * Yr);
  }
  return Seg;
}

double Fixed(double Value, int Decimals) {
  const double Scale = std::pow(10.0, Decimals);
  return std::round(Value * Scale) / Scale;
}

QPointF Pt(double X, double Y) { return QPointF(X * 72.0, Y * 72.0); }
QPointF Pt(const QPointF& Inches) { return Inches * 72.0; }

// The opaque pixels of a bitmap as the PDF gets them: transparency shows
// the page's white (alpha blended over white; in a transparent bitmap the
// colour of its bottom-left pixel is white).
QImage ToQImage(const TBitmap& Bitmap, bool Transparent) {
  const int W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  QImage Image(W, H, QImage::Format_RGB32);
  if (Image.isNull()) return Image;
  const bool HasAlpha = Bitmap.GetPixelFormat() == pf32bit;
  const std::uint8_t* Key = Bitmap.ScanLine(H - 1);
  for (int Y = 0; Y < H; ++Y) {
    const std::uint8_t* In = Bitmap.ScanLine(Y);
    auto* Out = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    for (int X = 0; X < W; ++X, In += 4) {
      if (Transparent && In[0] == Key[0] && In[1] == Key[1] && In[2] == Key[2]) {
        Out[X] = qRgb(255, 255, 255);
        continue;
      }
      const int Alpha = HasAlpha ? In[3] : 255;
      const auto Blend = [Alpha](int C) { return (C * Alpha + 255 * (255 - Alpha) + 127) / 255; };
      Out[X] = qRgb(Blend(In[2]), Blend(In[1]), Blend(In[0]));
    }
  }
  return Image;
}

}  // namespace

namespace kdqt {

// The outline of a glyph at an em of one unit, Y down, read with FreeType:
// for faces of a collection beyond its first, which QRawFont cannot load.
class TOutlineReader {
 public:
  TOutlineReader() { FT_Init_FreeType(&FLibrary); }
  ~TOutlineReader() {
    if (FFace) FT_Done_Face(FFace);
    if (FLibrary) FT_Done_FreeType(FLibrary);
  }
  TOutlineReader(const TOutlineReader&) = delete;
  TOutlineReader& operator=(const TOutlineReader&) = delete;

  QPainterPath Outline(const TFontFace& Face, std::uint32_t Glyph) {
    const auto Key = std::make_pair(&Face, Glyph);
    if (auto Found = FCache.find(Key); Found != FCache.end()) return Found->second;
    if (FCache.size() > 4096) FCache.clear();
    QPainterPath Path;
    if (Select(Face) && FT_Load_Glyph(FFace, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 &&
        FFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      const double Unit = 1.0 / std::max<FT_UShort>(1, FFace->units_per_EM);
      TWalk Walk{&Path, Unit};
      FT_Outline_Funcs Funcs{};
      Funcs.move_to = [](const FT_Vector* To, void* W) {
        auto* T = static_cast<TWalk*>(W);
        T->Path->moveTo(T->Point(To));
        return 0;
      };
      Funcs.line_to = [](const FT_Vector* To, void* W) {
        auto* T = static_cast<TWalk*>(W);
        T->Path->lineTo(T->Point(To));
        return 0;
      };
      Funcs.conic_to = [](const FT_Vector* C, const FT_Vector* To, void* W) {
        auto* T = static_cast<TWalk*>(W);
        T->Path->quadTo(T->Point(C), T->Point(To));
        return 0;
      };
      Funcs.cubic_to = [](const FT_Vector* C1, const FT_Vector* C2, const FT_Vector* To, void* W) {
        auto* T = static_cast<TWalk*>(W);
        T->Path->cubicTo(T->Point(C1), T->Point(C2), T->Point(To));
        return 0;
      };
      FT_Outline_Decompose(&FFace->glyph->outline, &Funcs, &Walk);
      Path.setFillRule(Qt::WindingFill);
    }
    return FCache.emplace(Key, Path).first->second;
  }

 private:
  struct TWalk {
    QPainterPath* Path;
    double Unit;
    QPointF Point(const FT_Vector* V) const { return QPointF(V->x * Unit, -V->y * Unit); }
  };
  bool Select(const TFontFace& Face) {
    if (FSelected == &Face) return FFace != nullptr;
    if (FFace) FT_Done_Face(FFace);
    FFace = nullptr;
    FSelected = &Face;
    return FLibrary && FT_New_Face(FLibrary, Face.FilePath().c_str(), Face.FaceIndex(), &FFace) == 0;
  }

  FT_Library FLibrary = nullptr;
  FT_Face FFace = nullptr;
  const TFontFace* FSelected = nullptr;
  std::map<std::pair<const TFontFace*, std::uint32_t>, QPainterPath> FCache;
};

}  // namespace kdqt

// The face that draws a font of the replay and the font that measures it,
// chosen as the PDF renderer chooses the font it names.
struct TKDRenderQt::TFontChoice {
  HFONT Measure;
  TFontFacePtr Primary;  // null when no face could be read
  bool Composite = false;
  // A standard font is not embedded: readers advance by its own metrics,
  // which are the face's widths in whole thousandths of the em.
  bool Standard = false;
};

TKDRenderQt::TKDRenderQt(TComponent* AOwner)
    : TKDRender(AOwner), FMeasureDC(std::make_unique<TDeviceContext>(72, 72)) {}

TKDRenderQt::~TKDRenderQt() = default;

void TKDRenderQt::BeginDocument() { FChoices.clear(); }

void TKDRenderQt::EndDocument() {
  // A run that failed inside a page leaves the painter as it found it.
  if (FPainter) FPainter->restore();
  FPainter = nullptr;
}

void TKDRenderQt::BeginPage() {
  const auto* Conv = dynamic_cast<const TKDConverter*>(Converter);
  FPageNo = Conv ? Conv->GetPageNo() : FPageNo + 1;
  FPathOpen = false;
  FPageText.clear();
  FPainter = FOnBeginPage ? FOnBeginPage(FPageNo, snPaperWidth, snPaperHeight) : nullptr;
  if (!FPainter) return;
  FPainter->save();
  FPainter->setRenderHint(QPainter::Antialiasing);
  FPainter->setRenderHint(QPainter::SmoothPixmapTransform);
  FPainter->setPen(Qt::NoPen);
  FPainter->setBrush(Qt::NoBrush);
}

void TKDRenderQt::EndPage() {
  if (FPainter) FPainter->restore();
  FPainter = nullptr;
  if (FOnEndPage) FOnEndPage(FPageNo);
}

// --- Fonts and text -------------------------------------------------------------------

const TKDRenderQt::TFontChoice& TKDRenderQt::CurrentChoice() {
  const TFont& Font = *Converter->Font;
  const String& Name = Font.GetName();
  const TFontStyles Style = Font.GetStyle();
  const auto Key = std::make_tuple(Name, static_cast<std::uint8_t>(Style.Bits() & 0x03), Font.GetCharSet());
  auto Found = FChoices.find(Key);
  if (Found != FChoices.end()) return *Found->second;

  const std::uint8_t Charset = TBaseReport::ResolveCharset(Font.GetCharSet(), Name);
  TLogFont Log;
  Log.Height = -MeasureEmPixels;
  Log.Weight = Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  Log.Italic = Style.Contains(fsItalic);
  Log.CharSet = Charset;
  const auto Installed = [&](const String& Face) {
    TLogFont Probe = Log;
    Probe.FaceName = Face;
    const HFONT F = CreateFontIndirect(Probe);
    const TFontMatch& M = F->Match();
    return (M.Kind == mkExact || M.Kind == mkAlias) && M.Face && M.Face->Metrics().TrueType;
  };
  auto Choice = std::make_unique<TFontChoice>();
  Choice->Composite = Charset == SHIFTJIS_CHARSET || Charset == HANGEUL_CHARSET || Charset == JOHAB_CHARSET ||
                      Name == u"Arial Unicode MS";
  // Standard fonts are shown with the face of the same metrics; a face that
  // is not installed falls back to Helvetica, that is Arial.
  String Face = u"Arial";
  if (Choice->Composite)
    Face = Name;
  else if (SameAscii(Name, u"Courier") || SameAscii(Name, u"Courier New"))
    Face = u"Courier New";
  else if (SameAscii(Name, u"Times New Roman") || SameAscii(Name, u"TimesRoman"))
    Face = u"Times New Roman";
  else if (SameAscii(Name, u"Arial"))
    Face = u"Arial";
  else if (SameAscii(Name, u"Symbol") || SameAscii(Name, u"ZapfDingbats") || Installed(Name))
    Face = Name;
  Choice->Standard = !Choice->Composite && Face != Name;
  if (SameAscii(Name, u"Arial") || SameAscii(Name, u"Courier") || SameAscii(Name, u"TimesRoman"))
    Choice->Standard = true;
  Log.FaceName = Face;
  Choice->Measure = CreateFontIndirect(Log);
  Choice->Primary = Choice->Measure->Match().Face;
  if (Choice->Primary && !Choice->Primary->Valid()) Choice->Primary = nullptr;
  return *FChoices.emplace(Key, std::move(Choice)).first->second;
}

double TKDRenderQt::FontSize() {
  const TSaveFont& Data = Converter->FontData;
  const double Size = Data.Height > 0 ? Data.Height * 72.0 : Data.Size;
  return Data.Superscript || Data.Subscript ? Size * 0.62 : Size;
}

double TKDRenderQt::TextWidth(const String& Text) {
  if (Text.empty() || !Converter) return 0.0;
  FMeasureDC->SelectFont(CurrentChoice().Measure);
  return GetTextExtentPoint32(FMeasureDC.get(), Text).cx * 2.0 / 1000.0 * FontSize() / 72.0;
}

void TKDRenderQt::Layout(const TFontChoice& Choice, const String& Text, std::vector<kdqt::TGlyphPlace>& Places) {
  Places.clear();
  const TFontFace* Primary = Choice.Primary.get();
  for (std::size_t I = 0; I < Text.size();) {
    const char32_t C = NextCodePoint(Text, I);
    TFontFacePtr Face = Choice.Primary;
    // A simple font shows the code page's characters itself; anything else
    // is drawn by the face that has it, as the PDF's composite fonts do.
    if (Primary && (Choice.Composite || !IsAnsiDrawn(C))) Face = DrawingFace(Choice.Primary, C);
    kdqt::TGlyphPlace Place;
    if (Face) {
      const TFaceMetrics& M = Face->Metrics();
      Place.Face = Face.get();
      Place.Glyph = Face->GlyphIndex(C);
      const int Units = std::max(1, M.UnitsPerEm);
      if (Choice.Standard && Face == Choice.Primary)
        Place.Advance = std::round(Face->AdvanceWidth(C) * 1000.0 / Units) / 1000.0;
      else
        Place.Advance = 2.0 * ScaleFontUnits(Face->AdvanceWidth(C), MeasureEmPixels, Units) / 1000.0;
    }
    Places.push_back(Place);
  }
}

const QRawFont& TKDRenderQt::RawFont(const TFontFace& Face, double PixelSize) {
  const auto Key = std::make_pair(&Face, PixelSize);
  auto Found = FRawFonts.find(Key);
  if (Found != FRawFonts.end()) return Found->second;
  if (FRawFonts.size() >= MaxRawFonts) FRawFonts.clear();
  auto Base = FFaceFonts.find(&Face);
  if (Base == FFaceFonts.end())
    Base = FFaceFonts.emplace(&Face, QRawFont(QString::fromStdString(Face.FilePath()), 12.0, QFont::PreferNoHinting))
               .first;
  QRawFont Sized = Base->second;
  if (Sized.isValid()) Sized.setPixelSize(PixelSize);
  return FRawFonts.emplace(Key, std::move(Sized)).first->second;
}

void TKDRenderQt::BackAlongBaseline(double& X, double& Y, double D) const {
  const double Theta = Converter->FontData.Rotation;
  if (Theta > 0.0 && Theta < 360.0) {
    X -= D * std::cos(Theta * Degree);
    Y += D * std::sin(Theta * Degree);
  } else {
    X -= D;
  }
}

void TKDRenderQt::TextLine(double X, double Y, double Width, double PenWidth, TColor Color) {
  const TPenStyle Style = Converter->Pen->GetStyle();
  if (Style == psClear) return;
  QPainterPath Line;
  Line.moveTo(Pt(X, Y));
  Line.lineTo(Pt(X + Width, Y));
  StrokePath(Line, StrokePen(Color, PenWidth * 72.0, Style));
}

void TKDRenderQt::PrintLeft(double X, double Y, const String& Text) {
  if (Text.empty() || (!FPainter && !FCollectText)) return;
  const TFontChoice& Choice = CurrentChoice();
  const TKDReplayState& State = *Converter;
  const double Size = FontSize();
  const double LH = State.LineHeight;
  const double Rotation = State.FontData.Rotation;
  const TFontStyles Style = State.Font->GetStyle();
  const TColor Color = State.Font->GetColor();
  const bool Underline = Style.Contains(fsUnderline), Strikeout = Style.Contains(fsStrikeOut);
  if (State.FontData.Superscript)
    Y -= LH / 2.0;
  else if (State.FontData.Subscript)
    Y += LH / 2.0;

  if (FPainter) {
    Layout(Choice, Text, FPlaces);
    // The PDF holds the origin in points to four decimals (Y upwards) and the
    // size to two; a baseline on a pixel boundary falls on the same side then.
    const double PageHeight = snPaperHeight * 72.0;
    const QPointF Origin(Fixed(X * 72.0, 4), PageHeight - Fixed(PageHeight - Y * 72.0, 4));
    const double GlyphSize = Fixed(Size, 2);
    const QTransform Page = FPainter->deviceTransform();
    const double OriginX = Fixed(X * 72.0, 4), OriginUp = Fixed(PageHeight - Y * 72.0, 4);
    FPainter->save();
    FPainter->translate(Origin);
    if (Rotation != 0.0) FPainter->rotate(-Rotation);
    // Upright text on a device without rotation is placed as PDF rasterisers
    // place glyphs: the baseline on a whole pixel row (rounded down) and each
    // glyph on a quarter pixel (rounded down), drawn at the device's size.
    const QTransform Device = FPainter->deviceTransform();
    const bool Snap = Device.type() <= QTransform::TxScale && Device.m11() > 0 && Device.m22() > 0;
    const double Scale = Snap ? Device.m22() : 1.0;
    if (Snap) FPainter->resetTransform();
    FPainter->setPen(ToQColor(Color));
    double Pen = 0.0;  // points along the baseline
    std::size_t I = 0;
    while (I < FPlaces.size()) {
      const TFontFace* Face = FPlaces[I].Face;
      QVector<quint32> Glyphs;
      QVector<QPointF> Positions;
      for (; I < FPlaces.size() && FPlaces[I].Face == Face; ++I) {
        Glyphs.push_back(FPlaces[I].Glyph);
        if (Snap) {
          // In the order a PDF reader computes it: page matrix times the
          // text position, Y upwards from the page's bottom.
          const double DX = (OriginX + Pen) * Page.m11() + Page.dx();
          const double DY = Page.dy() + PageHeight * Page.m22() - OriginUp * Page.m22();
          Positions.push_back(QPointF(std::floor(DX * 4.0) / 4.0, std::floor(DY)));
        } else {
          Positions.push_back(QPointF(Pen, 0.0));
        }
        Pen += FPlaces[I].Advance * GlyphSize;
      }
      if (!Face) continue;
      if (Face->FaceIndex() != 0) {
        if (!FOutlines) FOutlines = std::make_unique<kdqt::TOutlineReader>();
        QPainterPath Outlines;
        for (qsizetype K = 0; K < Glyphs.size(); ++K)
          Outlines.addPath(QTransform::fromScale(GlyphSize * Scale, GlyphSize * Scale)
                               .map(FOutlines->Outline(*Face, Glyphs[K]))
                               .translated(Positions[K]));
        FPainter->fillPath(Outlines, ToQColor(Color));
        continue;
      }
      const QRawFont& Raw = RawFont(*Face, GlyphSize * Scale);
      if (!Raw.isValid()) continue;
      // Vector devices (SVG, PDF printers) get the glyphs' outlines: they
      // cannot embed a font loaded from a file by its glyph numbers.
      if (FPainter->paintEngine() && FPainter->paintEngine()->type() != QPaintEngine::Raster) {
        QPainterPath Outlines;
        for (qsizetype K = 0; K < Glyphs.size(); ++K)
          Outlines.addPath(Raw.pathForGlyph(Glyphs[K]).translated(Positions[K]));
        FPainter->fillPath(Outlines, ToQColor(Color));
        continue;
      }
      QGlyphRun Run;
      Run.setRawFont(Raw);
      Run.setGlyphIndexes(Glyphs);
      Run.setPositions(Positions);
      FPainter->drawGlyphRun(QPointF(0.0, 0.0), Run);
    }
    FPainter->restore();
  }

  const bool Lined = Rotation == 0.0 && (Underline || Strikeout);
  if (FCollectText || Lined) {
    const double W = TextWidth(Text);
    if (FCollectText) {
      QTransform T;
      T.translate(X * 72.0, Y * 72.0);
      T.rotate(-Rotation);
      FPageText.push_back(TTextPiece{Text, T.mapRect(QRectF(0.0, -Size * 0.8, W * 72.0, Size))});
    }
    if (Rotation != 0.0 || !FPainter) return;
    if (Underline) {
      const double P = (Size + 1.0) * 0.0014;
      TextLine(X, Y + 1.5 * P, W, P, Color);
    }
    if (Strikeout) TextLine(X, Y - Size / 72.0 * 0.22, W, (Size + 1.0) * 0.0006, Color);
  }
}

void TKDRenderQt::LeftText(const String& Text, double X, double Y) { PrintLeft(X, Y, Text); }

void TKDRenderQt::CenterText(const String& Text, double X, double Y) {
  BackAlongBaseline(X, Y, TextWidth(Text) / 2.0);
  PrintLeft(X, Y, Text);
}

void TKDRenderQt::RightText(const String& Text, double X, double Y) {
  BackAlongBaseline(X, Y, TextWidth(Text));
  PrintLeft(X, Y, Text);
}

void TKDRenderQt::PrintSpaces(const String& Text, double X, double Y, double Width) {
  PrintSpread(*this, Text, X, Y, Width, [this](const String& Piece) { return TextWidth(Piece); });
}

void TKDRenderQt::AdvanceRightText(double& X, double& Y, double Width, const String& Text) {
  const double PieceWidth = TextWidth(Text);
  AdvanceBaseline(X, Y, Width - PieceWidth);
  AdvanceBaseline(X, Y, PieceWidth);
  double LX = X, LY = Y;
  BackAlongBaseline(LX, LY, PieceWidth);
  PrintLeft(LX, LY, Text);
}

void TKDRenderQt::TextRect(const TRect& Rect, double X, double Y, const String& Text) {
  if (!FPainter) return;
  FPainter->save();
  FPainter->setClipRect(QRectF(Rect.Left, Rect.Top, double(Rect.Right) - Rect.Left, double(Rect.Bottom) - Rect.Top),
                        Qt::IntersectClip);
  PrintLeft(X, Y, Text);
  FPainter->restore();
}

// --- Pens, brushes and paths ------------------------------------------------------------

bool TKDRenderQt::Strokes() const { return Converter->Pen->GetStyle() != psClear; }
bool TKDRenderQt::Fills() const { return Converter->Brush->GetStyle() != bsClear; }

QPen TKDRenderQt::StrokePen(TColor Color, double WidthPoints, TPenStyle Style) const {
  QPen Pen(ToQColor(Color));
  Pen.setWidthF(WidthPoints);  // 0: the thinnest line the device shows, as in a PDF
  Pen.setCapStyle(Qt::SquareCap);
  Pen.setJoinStyle(Qt::MiterJoin);
  Pen.setMiterLimit(5.0);  // the PDF's limit of 10 counts the whole miter, Qt's half of it
  std::vector<double> Dashes = DashPattern(Style);
  if (!Dashes.empty()) {
    // Qt counts dashes in pen widths, a PDF in points; a hairline's pen
    // width is one device pixel.
    const QTransform& T = FPainter->worldTransform();
    const double Unit = WidthPoints > 0.0 ? WidthPoints : 1.0 / std::max(1e-9, std::sqrt(std::abs(T.determinant())));
    QList<qreal> Pattern;
    for (double D : Dashes) Pattern.push_back(D / Unit);
    Pen.setDashPattern(Pattern);
  }
  return Pen;
}

void TKDRenderQt::FillHatch(const QPainterPath& Path, TBrushStyle Style, TColor Color) {
  // The PDF's tiling pattern: an 8-point cell of 0.5-point lines in the
  // brush's colour, repeated from the page's bottom-left corner. As PDF
  // rasterisers do, the cell is drawn once at whole device pixels and the
  // picture is repeated at the cell's exact size.
  const QTransform& T = FPainter->deviceTransform();
  const int Side = std::clamp(static_cast<int>(std::ceil(8.0 * std::sqrt(std::abs(T.determinant())))), 2, 4096);
  QImage Cell(Side, Side, QImage::Format_ARGB32_Premultiplied);
  Cell.fill(Qt::transparent);
  {
    QPainter P(&Cell);
    P.setRenderHint(QPainter::Antialiasing);
    P.scale(Side / 8.0, Side / 8.0);
    // Cell coordinates with Y upwards, as the pattern's own.
    P.translate(0.0, 8.0);
    P.scale(1.0, -1.0);
    QPainterPath Lines;
    const auto Segment = [&Lines](double X1, double Y1, double X2, double Y2) {
      Lines.moveTo(X1, Y1);
      Lines.lineTo(X2, Y2);
    };
    const bool Forward = Style == bsFDiagonal || Style == bsDiagCross;
    const bool Backward = Style == bsBDiagonal || Style == bsDiagCross;
    if (Style == bsHorizontal || Style == bsCross) Segment(0, 4, 8, 4);
    if (Style == bsVertical || Style == bsCross) Segment(4, 0, 4, 8);
    if (Forward) {
      Segment(0, 0, 8, -8);
      Segment(0, 8, 8, 0);
      Segment(8, 8, 16, 0);
    }
    if (Backward) {
      Segment(0, 0, 8, 8);
      Segment(0, -8, 8, 0);
      Segment(0, 8, 8, 16);
    }
    QPen Pen(ToQColor(Color), 0.5);
    Pen.setCapStyle(Qt::RoundCap);
    P.setClipRect(QRectF(0, 0, 8, 8));
    P.strokePath(Lines, Pen);
  }
  QBrush Brush(Cell);
  QTransform Place;
  Place.translate(0.0, snPaperHeight * 72.0 - 8.0);
  Place.scale(8.0 / Side, 8.0 / Side);
  Brush.setTransform(Place);
  FPainter->fillPath(Path, Brush);
}

void TKDRenderQt::PaintPath(const QPainterPath& Source, bool Fill, bool Stroke) {
  FPathOpen = false;
  if (!FPainter) return;
  QPainterPath Path = Source;
  Path.setFillRule(Qt::WindingFill);
  if (Fill) {
    const TBrush& Brush = *Converter->Brush;
    if (IsHatch(Brush.GetStyle()))
      FillHatch(Path, Brush.GetStyle(), Brush.GetColor());
    else
      FPainter->fillPath(Path, ToQColor(Brush.GetColor()));
  }
  // Filled and stroked, the PDF's path is closed first ("b").
  if (Fill && Stroke) Path.closeSubpath();
  if (Stroke) StrokePath(Path, StrokePen(Converter->Pen->GetColor(), snPenWidth * 72.0, Converter->Pen->GetStyle()));
}

// The device rectangle a stroke of Width (device pixels) covers along one
// axis-parallel segment, square caps included, its edges on whole pixels and
// at least one pixel across: PDF rasterisers adjust rules and box edges so,
// and a rule drawn as a faint grey blur would not look like its PDF.
QRect TKDRenderQt::AdjustedSegment(const QPointF& A, const QPointF& B, double Width) {
  const double H = Width / 2.0;
  const auto Span = [](double Lo, double Hi) {
    int L = static_cast<int>(std::lround(Lo)), R = static_cast<int>(std::lround(Hi));
    if (R <= L) {
      L = static_cast<int>(std::floor((Lo + Hi) / 2.0));
      R = L + 1;
    }
    return std::make_pair(L, R);
  };
  const auto [X0, X1] = Span(std::min(A.x(), B.x()) - H, std::max(A.x(), B.x()) + H);
  const auto [Y0, Y1] = Span(std::min(A.y(), B.y()) - H, std::max(A.y(), B.y()) + H);
  return QRect(QPoint(X0, Y0), QPoint(X1 - 1, Y1 - 1));
}

void TKDRenderQt::StrokePath(const QPainterPath& Path, const QPen& Pen) {
  const QTransform T = FPainter->deviceTransform();
  if (Pen.widthF() == 0.0) {
    // The thinnest line: one pixel, not anti-aliased.
    FPainter->save();
    FPainter->setRenderHint(QPainter::Antialiasing, false);
    FPainter->strokePath(Path, Pen);
    FPainter->restore();
    return;
  }
  // Rules and rectangles (straight segments along the axes, solid) are
  // adjusted to whole pixels; anything else is anti-aliased at its width.
  bool Adjust = Pen.style() == Qt::SolidLine && T.type() <= QTransform::TxScale && Path.elementCount() >= 2;
  std::vector<std::pair<QPointF, QPointF>> Segments;
  for (int I = 1; Adjust && I < Path.elementCount(); ++I) {
    const QPainterPath::Element E = Path.elementAt(I);
    const QPainterPath::Element P = Path.elementAt(I - 1);
    if (E.isMoveTo()) continue;
    if (!E.isLineTo()) {
      Adjust = false;
      break;
    }
    const QPointF A = T.map(QPointF(P.x, P.y)), B = T.map(QPointF(E.x, E.y));
    if (std::abs(A.x() - B.x()) > 1e-6 && std::abs(A.y() - B.y()) > 1e-6) Adjust = false;
    Segments.emplace_back(A, B);
  }
  if (!Adjust || Segments.empty()) {
    FPainter->strokePath(Path, Pen);
    return;
  }
  const double Width = Pen.widthF() * std::sqrt(std::abs(T.determinant()));
  FPainter->save();
  FPainter->resetTransform();
  FPainter->setRenderHint(QPainter::Antialiasing, false);
  for (const auto& [A, B] : Segments) FPainter->fillRect(AdjustedSegment(A, B, Width), Pen.color());
  FPainter->restore();
}

void TKDRenderQt::MoveTo(double X, double Y) {
  if (!Strokes() && !Fills()) return;
  FPath = QPainterPath();
  FPath.moveTo(Pt(X, Y));
  FPathOpen = true;
}

void TKDRenderQt::LineTo(double X, double Y) {
  if (!Strokes()) return;
  // A line without a start point draws nothing in a PDF reader either.
  if (!FPathOpen) return;
  FPath.lineTo(Pt(X, Y));
  PaintPath(FPath, false, true);
}

void TKDRenderQt::Rectangle(double X1, double Y1, double X2, double Y2) {
  if (!Strokes() && !Fills()) return;
  QPainterPath Path;
  Path.addRect(QRectF(Pt(X1, Y1), Pt(X2, Y2)));
  PaintPath(Path, Fills(), Strokes());
}

void TKDRenderQt::FillRect(const TRect& Rect) {
  if (!Strokes() && !Fills()) return;
  QPainterPath Path;
  Path.addRect(QRectF(QPointF(Rect.Left, Rect.Top), QPointF(Rect.Right, Rect.Bottom)));
  PaintPath(Path, Fills(), false);
}

QPainterPath TKDRenderQt::EllipsePath(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                      bool Round) const {
  // The pen's frame mode moves the outline inwards or outwards by half the
  // pen, as in the PDF.
  double D = 0.0;
  if (snFrameMode == fmInside) D = snPenWidth / 2.0;
  if (snFrameMode == fmOutside) D = -snPenWidth / 2.0;
  struct TAxis {
    double A, B, C, D, E;
  };
  const auto Axis = [D](double V1, double V2) {
    const double P = V2 - D, Q = V1 + D;
    TAxis R{};
    R.A = std::min(P, Q);
    R.E = std::max(P, Q);
    R.C = (P + Q) / 2.0;
    R.B = R.C - BezierCircle * (R.C - R.A);
    R.D = R.C + BezierCircle * (R.C - R.A);
    return R;
  };
  QPainterPath Path;
  if (!Round) {
    const TAxis X = Axis(X1, X2), Y = Axis(Y1, Y2);
    Path.moveTo(Pt(X.C, Y.A));
    Path.cubicTo(Pt(X.D, Y.A), Pt(X.E, Y.B), Pt(X.E, Y.C));
    Path.cubicTo(Pt(X.E, Y.D), Pt(X.D, Y.E), Pt(X.C, Y.E));
    Path.cubicTo(Pt(X.B, Y.E), Pt(X.A, Y.D), Pt(X.A, Y.C));
    Path.cubicTo(Pt(X.A, Y.B), Pt(X.B, Y.A), Pt(X.C, Y.A));
    return Path;
  }
  const TAxis X = Axis(X1, X1 + X3), Y = Axis(Y1, Y1 + Y3);
  const double A = X2 - X1 - X3, C = Y2 - Y1 - Y3;
  Path.moveTo(Pt(X.C, Y.A));
  Path.lineTo(Pt(X.C + A, Y.A));
  Path.cubicTo(Pt(X.D + A, Y.A), Pt(X.E + A, Y.B), Pt(X.E + A, Y.C));
  Path.lineTo(Pt(X.E + A, Y.C + C));
  Path.cubicTo(Pt(X.E + A, Y.D + C), Pt(X.D + A, Y.E + C), Pt(X.C + A, Y.E + C));
  Path.lineTo(Pt(X.C, Y.E + C));
  Path.cubicTo(Pt(X.B, Y.E + C), Pt(X.A, Y.D + C), Pt(X.A, Y.C + C));
  Path.lineTo(Pt(X.A, Y.C));
  Path.cubicTo(Pt(X.A, Y.B), Pt(X.B, Y.A), Pt(X.C, Y.A));
  return Path;
}

void TKDRenderQt::Ellipse(double X1, double Y1, double X2, double Y2) {
  if (!Strokes() && !Fills()) return;
  PaintPath(EllipsePath(X1, Y1, X2, Y2), Fills(), Strokes());
}

void TKDRenderQt::RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (!Strokes() && !Fills()) return;
  PaintPath(EllipsePath(X1, Y1, X2, Y2, X3, Y3, true), Fills(), Strokes());
}

void TKDRenderQt::ArcPath(QPainterPath& Path, double X1, double Y1, double X2, double Y2, double X3, double Y3,
                          double X4, double Y4) const {
  const double CX = (X1 + X2) / 2.0, CY = (Y1 + Y2) / 2.0;
  // Angles are taken on the box scaled to a unit circle, so that the arc
  // starts and ends where the radial lines meet the ellipse.
  const double RX = std::abs(X2 - X1) / 2.0, RY = std::abs(Y2 - Y1) / 2.0;
  const double SX = RX > 0.0 ? RX : 1.0, SY = RY > 0.0 ? RY : 1.0;
  const double A1 = PointAngle(0.0, 0.0, (X3 - CX) / SX, (Y3 - CY) / SY);
  const double A2 = PointAngle(0.0, 0.0, (X4 - CX) / SX, (Y4 - CY) / SY);
  double Sweep = A1 == A2 ? 360.0 : A2 - A1;
  if (Sweep < 0) Sweep += 360.0;
  const int Dir = A2 >= A1 ? 1 : -1;
  int N = 1;
  while (N < 4 && !(std::abs(Sweep) / N <= 90.0)) ++N;
  const double S = Sweep / N, H = S / 2.0;
  double M = A1 + H;
  std::vector<TArcSegment> Segments;
  for (int J = 0; J < N; ++J, M += S) Segments.push_back(ArcSegment(CX, CY, RX, RY, M, H, Dir));
  if (A2 - A1 < 0) std::reverse(Segments.begin(), Segments.end());
  Path.moveTo(Pt(Segments.front().P[0]));
  for (const TArcSegment& Seg : Segments) Path.cubicTo(Pt(Seg.P[1]), Pt(Seg.P[2]), Pt(Seg.P[3]));
}

void TKDRenderQt::Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  if (!Strokes()) return;
  QPainterPath Path;
  ArcPath(Path, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  PaintPath(Path, false, true);
}

void TKDRenderQt::Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  if (!Strokes() && !Fills()) return;
  QPainterPath Path;
  ArcPath(Path, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  if (Fills()) {
    PaintPath(Path, true, Strokes());
    return;
  }
  Path.closeSubpath();
  PaintPath(Path, false, true);
}

void TKDRenderQt::Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  if (!Strokes() && !Fills()) return;
  QPainterPath Path;
  ArcPath(Path, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Path.lineTo(Pt((X1 + X2) / 2.0, (Y1 + Y2) / 2.0));
  PaintPath(Path, Fills(), Strokes());
}

void TKDRenderQt::Polyline(const std::vector<TFloatPoint>& Points) {
  if (!Strokes() || !FPathOpen) return;
  for (const TFloatPoint& P : Points) FPath.lineTo(Pt(P.X, P.Y));
  PaintPath(FPath, false, true);
}

void TKDRenderQt::Polygon(const std::vector<TFloatPoint>& Points) {
  if ((!Strokes() && !Fills()) || !FPathOpen) return;
  for (const TFloatPoint& P : Points) FPath.lineTo(Pt(P.X, P.Y));
  // An outline only is closed: a polygon's last edge is part of it.
  if (Strokes() && !Fills()) FPath.closeSubpath();
  PaintPath(FPath, Fills(), Strokes());
}

// --- Images ---------------------------------------------------------------------------

void TKDRenderQt::DrawImage(double X1, double Y1, double X2, double Y2, const TBitmap& Bitmap) {
  if (!FPainter || Bitmap.GetEmpty()) return;
  const QImage Image = ToQImage(Bitmap, FTransparentBitmaps || Bitmap.GetTransparent());
  if (Image.isNull()) return;
  FPainter->save();
  FPainter->translate(Pt(X1, Y1));
  FPainter->scale((X2 - X1) * 72.0 / Image.width(), (Y2 - Y1) * 72.0 / Image.height());
  FPainter->drawImage(QPointF(0.0, 0.0), Image);
  FPainter->restore();
}

void TKDRenderQt::PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) {
  if (Bitmap) DrawImage(X1, Y1, X2, Y2, *Bitmap);
}

void TKDRenderQt::PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->GetEmpty()) return;
  DrawImage(X, Y, X + Bitmap->GetWidth() / 72.0 * ScaleX, Y + Bitmap->GetHeight() / 72.0 * ScaleY, *Bitmap);
}

void TKDRenderQt::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  if (!Graphic || Graphic->GetEmpty()) return;
  const double X1 = Rect.Left / 72.0, Y1 = Rect.Top / 72.0, X2 = Rect.Right / 72.0, Y2 = Rect.Bottom / 72.0;
  TBitmap Bitmap;
  if (const auto* Jpeg = dynamic_cast<const TJPEGImage*>(Graphic)) {
    Jpeg->ToBitmap(Bitmap);
  } else {
    const auto Pixels = [](double Points) {
      return static_cast<int>(std::clamp(std::nearbyint(Points / 72.0 * GraphicDpi), 0.0, 1e5));
    };
    const int W = Pixels(double(Rect.Right) - Rect.Left), H = Pixels(double(Rect.Bottom) - Rect.Top);
    if (W < 1 || H < 1) return;
    Bitmap.SetSize(W, H);
    Bitmap.Canvas()->StretchDraw(TRect{0, 0, W, H}, Graphic);
  }
  DrawImage(X1, Y1, X2, Y2, Bitmap);
}

void TKDRenderQt::Draw(double X, double Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->GetEmpty()) return;
  const int W = Graphic->GetWidth(), H = Graphic->GetHeight();
  if (W < 1 || H < 1) return;
  TBitmap Bitmap;
  if (const auto* Jpeg = dynamic_cast<const TJPEGImage*>(Graphic)) {
    Jpeg->ToBitmap(Bitmap);
  } else {
    Bitmap.SetSize(W, H);
    Bitmap.Canvas()->Draw(0, 0, Graphic);
  }
  DrawImage(X, Y, X + W / 72.0, Y + H / 72.0, Bitmap);
}
