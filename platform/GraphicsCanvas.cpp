// The canvas: its device context, measuring and the simple drawing it does
// into a bitmap's pixels.
#include "Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Passes every point to SetPixel, which ignores points outside the image, so callers need not clip
// single pixels.
void PutPixel(TBitmap& bitmap, int x, int y, TColor color) { bitmap.SetPixel(x, y, color); }

// Fills the half-open span [x1, x2) of row y, cut to the bitmap. A row outside the image or a
// reversed span paints nothing. For example, x1 = -3 and x2 = 2 on a 10-pixel-wide bitmap paint x
// = 0 and 1.
void FillSpan(TBitmap& bitmap, int x1, int x2, int y, TColor color) {
  if (y < 0 || y >= bitmap.GetHeight()) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, bitmap.GetWidth());
  for (int x = x1; x < x2; ++x) bitmap.SetPixel(x, y, color);
}

// Whether the brush paints: a clear brush and the hatch styles paint nothing
// here (hatching is left to renderers that draw vectors).
// Coordinates are cut to a range in which sums and midpoints cannot overflow;
// that range lies far outside any surface.
constexpr int CoordLimit = 1 << 29;
// With both ends within ±2^29, sums such as x1 + x2 - 1 and differences such as x2 - x1 stay
// within ±2^30 and fit in an int.
int Clip(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -CoordLimit, CoordLimit)); }

// A non-empty pattern bitmap paints whatever the style is. Without one, only bsSolid paints.
bool BrushPaints(const TLogBrush& brush) {
  return (brush.Bitmap && !brush.Bitmap->GetEmpty()) || brush.Style == bsSolid;
}

// Fills a span with the brush: a pattern bitmap tiles from the surface's
// origin, otherwise the brush colour.
void PaintSpan(TBitmap& surface, int x1, int x2, int y, const TLogBrush& brush) {
  const TBitmap* pattern = brush.Bitmap;
  if (!pattern || pattern->GetEmpty()) {
    FillSpan(surface, x1, x2, y, ColorToRGB(brush.Color));
    return;
  }
  // This row check must come before ScanLine, which needs y in range. It also keeps y % height
  // non-negative, as the loop's max(x1, 0) does for x. Surface pixel (x, y) takes pattern pixel (x
  // mod w, y mod h): with an 8x8 pattern, (10, 3) takes (2, 3).
  if (y < 0 || y >= surface.GetHeight()) return;
  const std::uint8_t* row = pattern->ScanLine(y % pattern->GetHeight());
  std::uint8_t* dst = surface.ScanLine(y);
  for (int x = std::max(x1, 0); x < std::min(x2, surface.GetWidth()); ++x) {
    const std::uint8_t* p = row + (x % pattern->GetWidth()) * 4;
    dst[x * 4] = p[0], dst[x * 4 + 1] = p[1], dst[x * 4 + 2] = p[2], dst[x * 4 + 3] = 255;
  }
}
// Every other style, dashed ones included, is drawn solid.
bool PenPaints(const TLogPen& pen) { return pen.Style != psClear && pen.Mode != pmNop; }
TColor PenColor(const TLogPen& pen) {
  if (pen.Mode == pmBlack) return clBlack;
  if (pen.Mode == pmWhite) return clWhite;
  return ColorToRGB(pen.Color);
}

}  // namespace

TCanvas::TCanvas()
    : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  // The handlers only mark the object stale; RequireState selects it on the next use of the
  // context.
  FFont->OnChange = TNotifyEvent::Of<&TCanvas::FontChanged>(this);
  FPen->OnChange = TNotifyEvent::Of<&TCanvas::PenChanged>(this);
  FBrush->OnChange = TNotifyEvent::Of<&TCanvas::BrushChanged>(this);
}

TCanvas::~TCanvas() = default;

void TCanvas::FontChanged(TObject*) { FFontValid = false; }
void TCanvas::PenChanged(TObject*) { FPenValid = false; }
void TCanvas::BrushChanged(TObject*) { FBrushValid = false; }

void TCanvas::CreateHandle() { AdoptHandle(std::make_unique<TDeviceContext>(96, 96)); }

// Marking all three stale makes the next RequireState select the canvas objects into the new
// context.
void TCanvas::AdoptHandle(std::unique_ptr<TDeviceContext> dc) {
  FOwnedHandle = std::move(dc);
  FHandle = FOwnedHandle.get();
  FFontValid = FPenValid = FBrushValid = false;
}

// Giving the same context again keeps the current selections. Switching away from an owned context
// destroys it, so an HDC taken earlier from Handle() no longer points to a live context.
void TCanvas::SetHandle(HDC dc) {
  if (dc == FHandle) return;
  if (FOwnedHandle.get() != dc) FOwnedHandle.reset();
  FHandle = dc;
  FFontValid = FPenValid = FBrushValid = false;
}

HDC TCanvas::Handle() {
  RequireState();
  return FHandle;
}

void TCanvas::RequireState() {
  // An override of CreateHandle may leave no context; the fallback makes FHandle non-null from
  // here on.
  if (!FHandle) CreateHandle();
  if (!FHandle) AdoptHandle(std::make_unique<TDeviceContext>(96, 96));
  // Only stale objects are selected. A font that was selected directly on the context therefore
  // stays until the canvas font changes. The text colour is set together with the font.
  if (!FFontValid) {
    FHandle->SelectFont(FFont->Handle());
    FHandle->SetTextColor(ColorToRGB(FFont->GetColor()));
    FFontValid = true;
  }
  if (!FPenValid) {
    FHandle->SelectPen(FPen->GetLogPen());
    FPenValid = true;
  }
  if (!FBrushValid) {
    FHandle->SelectBrush(FBrush->GetLogBrush());
    FBrushValid = true;
  }
}

int TCanvas::TextWidth(const String& text) { return TextExtent(text).cx; }
int TCanvas::TextHeight(const String& text) { return TextExtent(text).cy; }

TSize TCanvas::TextExtent(std::u16string_view text) {
  RequireState();
  return GetTextExtentPoint32(FHandle, text);
}

const std::array<int, 256>* TCanvas::TextAdvances() {
  RequireState();
  return GetTextAdvances(FHandle);
}

// MoveTo only moves the pen; it needs no context and draws nothing.
void TCanvas::MoveTo(int x, int y) { FPenPos = TPoint{Clip(x), Clip(y)}; }

void TCanvas::LineTo(int x, int y) {
  x = Clip(x);
  y = Clip(y);
  RequireState();
  TBitmap* surface = FHandle->GetSurface();
  const TLogPen& pen = FHandle->GetPen();
  if (surface && PenPaints(pen)) {
    // Bresenham's line; the end point itself is not drawn, as on the platform.
    const TColor color = PenColor(pen);
    int x0 = FPenPos.X, y0 = FPenPos.Y;
    // These are 64-bit because 2 * err can reach about 2^31 when the ends are up to 2^30 apart.
    const std::int64_t dx = std::llabs(std::int64_t{x} - x0), dy = -std::llabs(std::int64_t{y} - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    std::int64_t err = dx + dy;
    // Steps beyond the surface draw nothing; the budget keeps far-away
    // coordinates from costing time.
    std::int64_t budget = std::int64_t{surface->GetWidth()} + surface->GetHeight() + 4;
    // The walk takes at most the line's length, max(dx, |dy|), or four times (W + H + 4). On a
    // 100x50 surface, a line to x = 10^8 stops after 616 steps.
    budget = std::min<std::int64_t>(std::max(dx, -dy), budget * 4);
    while ((x0 != x || y0 != y) && budget-- > 0) {
      PutPixel(*surface, x0, y0, color);
      const std::int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // The pen moves to the clipped end point even when no surface or pen painted anything.
  FPenPos = TPoint{x, y};
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  x1 = Clip(x1), y1 = Clip(y1), x2 = Clip(x2), y2 = Clip(y2);
  RequireState();
  TBitmap* surface = FHandle->GetSurface();
  if (!surface) return;
  // Corners are swapped so that a reversed rectangle covers the same pixels.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const TLogPen& pen = FHandle->GetPen();
  const bool outline = PenPaints(pen);
  // With an outline, the fill is inset by one pixel. For Rectangle(0, 0, 4, 3), the fill covers
  // only row 1, x 1..2. The outline covers rows 0 and 2 and columns 0 and 3.
  const int inset = outline ? 1 : 0;
  if (BrushPaints(FHandle->GetBrush())) {
    for (int y = std::max(y1 + inset, 0); y < std::min(y2 - inset, surface->GetHeight()); ++y)
      PaintSpan(*surface, x1 + inset, x2 - inset, y, FHandle->GetBrush());
  }
  if (outline) {
    const TColor color = PenColor(pen);
    FillSpan(*surface, x1, x2, y1, color);
    FillSpan(*surface, x1, x2, y2 - 1, color);
    for (int y = std::max(y1, 0); y < std::min(y2, surface->GetHeight()); ++y) {
      PutPixel(*surface, x1, y, color);
      PutPixel(*surface, x2 - 1, y, color);
    }
  }
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  x1 = Clip(x1), y1 = Clip(y1), x2 = Clip(x2), y2 = Clip(y2);
  RequireState();
  TBitmap* surface = FHandle->GetSurface();
  if (!surface) return;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // A rectangle with zero width or zero height draws nothing.
  if (x2 - x1 < 1 || y2 - y1 < 1) return;
  // The centre lies on pixel centres: for x1 = 0 and x2 = 10, cx = 4.5 and rx = 5. For rows 0..4,
  // row 0 gives t = -0.75 and half ≈ 3.31, so the span runs from x = 1 to x = 8.
  const double cx = (x1 + x2 - 1) / 2.0, cy = (y1 + y2 - 1) / 2.0;
  const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
  const bool fill = BrushPaints(FHandle->GetBrush());
  const bool outline = PenPaints(FHandle->GetPen());
  const TColor penColor = PenColor(FHandle->GetPen());
  for (int y = std::max(y1, 0); y < std::min(y2, surface->GetHeight()); ++y) {
    const double t = (y - cy) / ry;
    const double half = rx * std::sqrt(std::max(0.0, 1 - t * t));
    const int left = static_cast<int>(std::lround(cx - half)), right = static_cast<int>(std::lround(cx + half));
    // The right end is inclusive here, hence right + 1.
    if (fill) PaintSpan(*surface, left, right + 1, y, FHandle->GetBrush());
    if (outline) {
      // Each row gets one outline pixel at each end, drawn after the fill so it lies on top.
      PutPixel(*surface, left, y, penColor);
      PutPixel(*surface, right, y, penColor);
    }
  }
}

// FillRect ignores the pen. The rectangle is not normalised, so Top > Bottom or Left > Right
// paints nothing.
void TCanvas::FillRect(const TRect& r) {
  RequireState();
  TBitmap* surface = FHandle->GetSurface();
  if (!surface || !BrushPaints(FHandle->GetBrush())) return;
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, surface->GetHeight()); ++y)
    PaintSpan(*surface, r.Left, r.Right, y, FHandle->GetBrush());
}

void TCanvas::TextOut(int x, int y, const String& text) {
  // TextWidth selects the canvas state and measures the text. The sum is formed in 64 bits before
  // it is clipped.
  FPenPos = TPoint{Clip(std::int64_t{x} + TextWidth(text)), Clip(y)};
}

void TCanvas::Draw(int x, int y, const TGraphic* graphic) {
  if (!graphic || graphic->GetEmpty()) return;
  // The destination takes the graphic's own size, so the graphic is drawn unstretched.
  graphic->Draw(*this, TRect{Clip(x), Clip(y), Clip(std::int64_t{x} + graphic->GetWidth()),
                             Clip(std::int64_t{y} + graphic->GetHeight())});
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic* graphic) {
  if (!graphic || graphic->GetEmpty()) return;
  // The rectangle is passed on as given, without clipping or normalising.
  graphic->Draw(*this, r);
}
