/*
 * Realises logical fonts on a device context and answers the platform's text-metric queries by
 * scaling the font-unit metrics that FontServices keeps for each face. A TFontObject resolves its
 * TLogFont once through FindFontFace; a TDeviceContext holds the selected font, resolution, pen,
 * brush and text colour. Realise pairs the selected font's face with the context's vertical em and
 * horizontal scale, and each metric query scales through that pairing. Text measuring keeps a
 * per-context cache of the advances of UTF-16 units below 256, renewed when the font handle or
 * vertical resolution changes. TFont, TPen and TBrush are property holders that fire OnChange on
 * each real change; TFont also drops its handle when a property that reaches the logical font
 * changes.
 */
#include "Graphics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "Character.h"
#include "TextShaping.h"

namespace {

// Rounds to the nearest integer, halves away from zero, as the platform's
// font scaler does. Inline for the magnitudes text widths have (the library
// call costs more than the rest of measuring a character); v - trunc(v) is
// exact there, so the result is std::lround's. Values are held to the range of
// int so that a hostile size can never wrap into INT_MIN and be negated.
int RoundNearest(double v) {
  // NaN is mapped to 0 because the cast to long below would be undefined for it.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -2147483647.0, 2147483647.0);
  auto t = static_cast<long>(v);
  // The cast truncates toward zero, so rest has v's sign and a magnitude below 1: 2.5 gives t 2
  // and rest 0.5, hence 3; -2.5 gives -3.
  const double rest = v - static_cast<double>(t);
  if (rest >= 0.5) ++t;
  if (rest <= -0.5) --t;
  return static_cast<int>(t);
}

// The horizontal em in pixels: the vertical em, or the em that makes the
// face's average character width equal to a requested width.
double HorizontalEm(const TFontObject& font, const TFaceMetrics& m, int em) {
  const int width = font.LogFont().Width;
  // Example: Width 10 px, AvgCharWidth 1000, UnitsPerEm 2048 gives a 20.48 px horizontal em. A
  // zero Width, or a face without an average width, keeps the vertical em.
  if (width > 0 && m.AvgCharWidth > 0)
    return std::min(static_cast<double>(width) * m.UnitsPerEm / m.AvgCharWidth, double{1 << 24});
  return em;
}

// The scale of one font realised on one context.
struct TScaled {
  // Taken from the selected font's match without holding it, so it stays valid only while that
  // font object lives.
  const TFontFace* Face = nullptr;
  int Em = 0;     // pixels
  double Sx = 0;  // pixels per font unit, horizontally
  // Vertical values use the integer em; horizontal ones use Sx, which differs only when the
  // logical font asks for a width. Example: em 16, UnitsPerEm 2048, 1854 units gives 14.48, hence
  // 14.
  int Scale(int units) const { return ScaleFontUnits(units, Em, Face->Metrics().UnitsPerEm); }
  int ScaleX(int units) const { return RoundNearest(units * Sx); }
};

// Fails for a null context, a font with no matched face or an invalid face; every query below then
// reports failure or empty results.
bool Realise(HDC dc, TScaled& out) {
  if (!dc) return false;
  const HFONT& font = dc->GetFont();
  if (!font || !font->Match().Face || !font->Match().Face->Valid()) return false;
  out.Face = font->Match().Face.get();
  out.Em = font->EmPixels(dc->GetDpiY());
  out.Sx = HorizontalEm(*font, out.Face->Metrics(), out.Em) / out.Face->Metrics().UnitsPerEm;
  return true;
}

// The family nibble of tmPitchAndFamily, read from the PANOSE classification.
std::uint8_t FamilyBits(const TFaceMetrics& m) {
  constexpr std::uint8_t FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30, FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50;
  // A fixed-pitch face reports the modern family whatever its PANOSE says.
  if (m.FixedPitch) return FF_MODERN;
  switch (m.Panose[0]) {
    case 2:  // Latin text
      // PANOSE serif styles 11 to 13 are the sans-serif ones; a face with no PANOSE data (kind 0)
      // falls to the default, swiss.
      return (m.Panose[1] >= 11 && m.Panose[1] <= 13) ? FF_SWISS : FF_ROMAN;
    case 3:
      return FF_SCRIPT;
    case 4:
    case 5:
      return FF_DECORATIVE;
    default:
      return FF_SWISS;
  }
}

// The character set a realised font reports: the requested one when the face
// covers it, the face's ANSI set for the default request, otherwise the first
// set the face has.
std::uint8_t ReportedCharSet(const TFontFace& face, std::uint8_t requested) {
  // Example: a face covering ANSI and Greek answers ANSI for DEFAULT_CHARSET, Greek for Greek, and
  // ANSI, its first set, for Russian.
  const std::vector<std::uint8_t> sets = face.CharSets();
  if (sets.empty()) return ANSI_CHARSET;
  const std::uint8_t want = requested == DEFAULT_CHARSET ? ANSI_CHARSET : requested;
  if (std::find(sets.begin(), sets.end(), want) != sets.end()) return want;
  return sets.front();
}

const HFONT& StockFont() {
  // Built once on first use; it is each new context's font and what a null selection falls back
  // to, so a context's font is never null. Height 0 means 12 points in EmPixels.
  static const HFONT font = CreateFontIndirect(
      TLogFont{0, 0, 0, 0, FW_NORMAL, false, false, false, DEFAULT_CHARSET, DEFAULT_PITCH, u"Arial"});
  return font;
}

}  // namespace

// --- Realised fonts --------------------------------------------------------------------------

TFontObject::TFontObject(const TLogFont& logFont) : FLogFont(logFont) {
  TFontRequest request;
  request.FaceName = logFont.FaceName;
  // A weight of zero or below is the logical font's "don't care" and is asked for as normal.
  request.Weight = logFont.Weight <= 0 ? FW_NORMAL : logFont.Weight;
  request.Italic = logFont.Italic;
  request.CharSet = logFont.CharSet;
  // Only the two pitch bits are passed; the family nibble does not take part in matching.
  request.Pitch = static_cast<std::uint8_t>(logFont.PitchAndFamily & 3);
  FMatch = FindFontFace(request);
}

int TFontObject::EmPixels(int dpiY) const {
  // Larger fonts than this are cut to it, so that no measurement can overflow.
  constexpr int MaxEm = 1 << 20;
  // A negative height is the em itself. Zero is 12 points: at 96 dpi, 12*96/72 = 16 px.
  const int height = std::clamp(FLogFont.Height, -MaxEm, MaxEm);
  if (height < 0) return -height;
  if (height == 0) return std::clamp(RoundNearest(12.0 * dpiY / 72.0), 1, MaxEm);
  // A positive height is the cell: em plus internal leading.
  if (FMatch.Face && FMatch.Face->Valid()) {
    const TFaceMetrics& m = FMatch.Face->Metrics();
    const int cell = m.WinAscent + m.WinDescent;
    // Example: height 20, UnitsPerEm 2048, cell 2400 gives 20*2048/2400 = 17.07, hence an em of
    // 17.
    if (cell > 0) return std::clamp(RoundNearest(static_cast<double>(height) * m.UnitsPerEm / cell), 1, MaxEm);
  }
  // Without a readable face or a nonzero cell, the cell height is taken as the em.
  return height;
}

// Each call makes a new object; the measuring cache compares handles by identity, so equal logical
// fonts created twice are cached apart.
HFONT CreateFontIndirect(const TLogFont& logFont) { return std::make_shared<const TFontObject>(logFont); }

// --- Device context ------------------------------------------------------------------------------

TDeviceContext::TDeviceContext(int dpiX, int dpiY)
    : FDpiX(std::max(1, dpiX)), FDpiY(std::max(1, dpiY)), FFont(StockFont()) {}

void TDeviceContext::SetResolution(int dpiX, int dpiY) {
  // Kept at least 1 so a zero resolution cannot yield a zero em. The measuring cache notices a new
  // vertical resolution on its next use.
  FDpiX = std::max(1, dpiX);
  FDpiY = std::max(1, dpiY);
}

HFONT TDeviceContext::SelectFont(HFONT font) {
  // The previous font, possibly the stock one, is returned so the caller can select it back.
  HFONT previous = std::move(FFont);
  if (font)
    FFont = std::move(font);
  else
    FFont = StockFont();
  return previous;
}

TLogPen TDeviceContext::SelectPen(const TLogPen& pen) { return std::exchange(FPen, pen); }
TLogBrush TDeviceContext::SelectBrush(const TLogBrush& brush) { return std::exchange(FBrush, brush); }
TColor TDeviceContext::SetTextColor(TColor color) { return std::exchange(FTextColor, color); }

// --- Font services on a context ---------------------------------------------------------------------

bool GetTextMetrics(HDC dc, TTextMetric& metrics) {
  TScaled s;
  if (!Realise(dc, s)) return false;
  const TFontObject& font = *dc->GetFont();
  const TFaceMetrics& m = s.Face->Metrics();
  TTextMetric tm;
  tm.tmAscent = s.Scale(m.WinAscent);
  tm.tmDescent = s.Scale(m.WinDescent);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // Internal leading is the rounded cell less the em rather than the scaled face value, so that
  // height minus leading is exactly the em.
  tm.tmInternalLeading = std::max(0, tm.tmHeight - s.Em);
  tm.tmExternalLeading = s.Scale(m.ExternalLeading);
  tm.tmAveCharWidth = s.ScaleX(m.AvgCharWidth);
  tm.tmMaxCharWidth = s.ScaleX(m.MaxAdvance);
  // A bold request served by a regular face reports bold weight, matching the simulated drawing.
  tm.tmWeight = font.Match().SimulatedBold ? FW_BOLD : m.Weight;
  tm.tmDigitizedAspectX = dc->GetDpiX();
  tm.tmDigitizedAspectY = dc->GetDpiY();
  tm.tmFirstChar = m.FirstChar;
  tm.tmLastChar = m.LastChar;
  tm.tmDefaultChar = 0;
  tm.tmBreakChar = u' ';
  tm.tmItalic = (m.Italic || font.Match().SimulatedItalic) ? 1 : 0;
  tm.tmUnderlined = font.LogFont().Underline ? 1 : 0;
  tm.tmStruckOut = font.LogFont().StrikeOut ? 1 : 0;
  std::uint8_t pitch = FamilyBits(m);
  if (!m.FixedPitch) pitch |= TMPF_FIXED_PITCH;  // the platform's bit for variable pitch
  if (m.Scalable) pitch |= TMPF_VECTOR;
  if (m.TrueType) pitch |= TMPF_TRUETYPE;
  tm.tmPitchAndFamily = pitch;
  tm.tmCharSet = ReportedCharSet(*s.Face, font.LogFont().CharSet);
  metrics = tm;
  return true;
}

bool GetOutlineTextMetrics(HDC dc, TOutlineTextMetric& metrics) {
  TScaled s;
  // Bitmap faces have no outline metrics, so the query fails for them.
  if (!Realise(dc, s) || !s.Face->Metrics().Scalable) return false;
  TOutlineTextMetric otm;
  if (!GetTextMetrics(dc, otm.otmTextMetrics)) return false;
  const TFaceMetrics& m = s.Face->Metrics();
  otm.otmPanoseNumber = m.Panose;
  otm.otmfsSelection = m.FsSelection;
  otm.otmfsType = m.FsType;
  // The platform gives the angle in tenths of a degree: -12 degrees becomes -120.
  otm.otmItalicAngle = RoundNearest(m.ItalicAngle * 10);
  if (m.ItalicAngle != 0) {
    constexpr double Pi = 3.14159265358979323846;
    otm.otmsCharSlopeRise = 1000;
    // Example: angle -12 gives -tan(-12°)*1000 = 212.56, so a run of 213 per rise of 1000 leans
    // right.
    otm.otmsCharSlopeRun = RoundNearest(-std::tan(m.ItalicAngle * Pi / 180) * 1000);
  }
  otm.otmEMSquare = static_cast<unsigned>(m.UnitsPerEm);
  otm.otmAscent = s.Scale(m.TypoAscender);
  otm.otmDescent = s.Scale(m.TypoDescender);
  otm.otmLineGap = static_cast<unsigned>(std::max(0, s.Scale(m.TypoLineGap)));
  otm.otmsCapEmHeight = static_cast<unsigned>(std::max(0, s.Scale(m.CapHeight)));
  otm.otmsXHeight = static_cast<unsigned>(std::max(0, s.Scale(m.XHeight)));
  // The box is y-up: its top is the face's YMax and its bottom YMin.
  otm.otmrcFontBox = TRect{s.ScaleX(m.XMin), s.Scale(m.YMax), s.ScaleX(m.XMax), s.Scale(m.YMin)};
  otm.otmMacAscent = s.Scale(m.MacAscent);
  otm.otmMacDescent = s.Scale(m.MacDescent);
  otm.otmMacLineGap = static_cast<unsigned>(std::max(0, s.Scale(m.MacLineGap)));
  otm.otmusMinimumPPEM = static_cast<unsigned>(std::max(0, m.LowestRecPPEM));
  otm.otmsStrikeoutSize = s.Scale(m.StrikeoutSize);
  otm.otmsStrikeoutPosition = s.Scale(m.StrikeoutPosition);
  otm.otmsUnderscoreSize = s.Scale(m.UnderlineThickness);
  otm.otmsUnderscorePosition = s.Scale(m.UnderlinePosition);
  otm.otmpFamilyName = s.Face->FamilyName();
  // The face name reported is the full name, as is the full name.
  otm.otmpFaceName = s.Face->FullName();
  otm.otmpStyleName = s.Face->StyleName();
  otm.otmpFullName = s.Face->FullName();
  metrics = std::move(otm);
  return true;
}

bool GetCharABCWidths(HDC dc, char32_t first, char32_t last, TABC* out) {
  TScaled s;
  // out must hold last - first + 1 entries.
  if (!out || last < first || !Realise(dc, s) || !s.Face->Metrics().Scalable) return false;
  for (char32_t c = first;; ++c) {
    const TGlyphMetrics g = s.Face->GlyphMetrics(c);
    const int advance = s.ScaleX(g.Advance);
    TABC abc;
    // A blank glyph leaves A and B at TABC's defaults and puts the rest of the advance in C.
    if (g.XMax > g.XMin) {
      abc.abcA = s.ScaleX(g.XMin);
      abc.abcB = static_cast<unsigned>(std::max(0, s.ScaleX(g.XMax) - abc.abcA));
    }
    // C comes from the rounded advance, so A+B+C always equals it. Example: advance 1000, XMin
    // 100, XMax 900, Sx 0.01 gives A 1, B 8, C 1.
    abc.abcC = advance - abc.abcA - static_cast<int>(abc.abcB);
    out[c - first] = abc;
    // Stopping after last, not testing c <= last, keeps the loop from wrapping when last is the
    // largest code point.
    if (c == last) break;
  }
  return true;
}

std::vector<std::uint8_t> GetFontData(HDC dc) {
  if (!dc || !dc->GetFont() || !dc->GetFont()->Match().Face) return {};
  // The whole file is returned, not one table.
  return dc->GetFont()->Match().Face->FileData();
}

namespace {

// The context's measuring cache, renewed when its font or resolution changed;
// null when the font cannot be read.
TTextScale* ReadyTextScale(HDC dc) {
  if (!dc) return nullptr;
  TTextScale& cache = dc->TextScale();
  // Only the vertical resolution is compared, since the em is derived from it alone.
  if (cache.Font != dc->GetFont() || cache.DpiY != dc->GetDpiY()) {
    TScaled s;
    cache.Font = dc->GetFont();
    cache.DpiY = dc->GetDpiY();
    cache.Valid = Realise(dc, s);
    // Complete is cleared so GetTextAdvances refills; the sentinel fill makes each entry measured
    // lazily.
    cache.Complete = false;
    if (cache.Valid) {
      cache.Em = s.Em;
      cache.Sx = s.Sx;
      // Ascent and descent are rounded apart, giving the same height GetTextMetrics reports.
      cache.Height = s.Scale(s.Face->Metrics().WinAscent) + s.Scale(s.Face->Metrics().WinDescent);
      cache.Advance.fill(TTextScale::Unmeasured);
    }
  }
  return cache.Valid ? &cache : nullptr;
}

}  // namespace

namespace {

// The width of shaped text in pixels: each glyph's advance rounded as a
// character's is, in the em of the primary face.
std::int64_t ShapedWidth(const TScaled& s, const TFontFacePtr& primary, std::u16string_view text) {
  std::int64_t width = 0;
  const double primaryUnits = s.Face->Metrics().UnitsPerEm;
  for (const TShapedRun& run : ShapeText(primary, text)->Runs) {
    // A run's face may not be the primary; its units are scaled to the primary's em. Example: Sx
    // 16/2048, primary 2048 units, run face 1000 units gives 16/1000 pixels per unit, so 500 units
    // is 8 px.
    const double scale = s.Sx * primaryUnits / std::max(1, run.Face->Metrics().UnitsPerEm);
    for (const TShapedGlyph& glyph : run.Glyphs) width += RoundNearest(glyph.Advance * scale);
  }
  return width;
}

}  // namespace

TSize GetTextExtentPoint32(HDC dc, std::u16string_view text) {
  TTextScale* cache = ReadyTextScale(dc);
  if (!cache) return TSize{};
  const TScaled s{cache->Font->Match().Face.get(), cache->Em, cache->Sx};
  std::int64_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char16_t unit = text[i];
    // Units below 256 are always measured with the primary face and cached per context.
    if (unit < cache->Advance.size()) {
      int& advance = cache->Advance[unit];
      if (advance == TTextScale::Unmeasured) advance = s.ScaleX(s.Face->AdvanceWidth(unit));
      width += advance;
      ++i;
      continue;
    }
    const TFontFacePtr& primary = cache->Font->Match().Face;
    // Text the shaper must see is measured as its glyphs, as it is drawn.
    if (unit >= 0x300 && NeedsShaping(text.substr(i))) {
      width = ShapedWidth(s, primary, text);
      break;
    }
    // NextCodePoint advances i past a surrogate pair as one character.
    const char32_t c = NextCodePoint(text, i);
    // A character the face lacks is drawn, and so measured, with the face
    // that stands in for it, at the same em.
    const TFontFacePtr face = DrawingFace(primary, c);
    if (face == primary)
      width += s.ScaleX(s.Face->AdvanceWidth(c));
    else
      width += RoundNearest(face->AdvanceWidth(c) * s.Sx * s.Face->Metrics().UnitsPerEm /
                            std::max(1, face->Metrics().UnitsPerEm));
  }
  // The width is capped at INT_MAX; the height is the font's line height whatever the text, so
  // empty text gives width 0 and full height.
  return TSize{static_cast<int>(std::min<std::int64_t>(width, INT_MAX)), cache->Height};
}

const std::array<int, 256>* GetTextAdvances(HDC dc) {
  TTextScale* cache = ReadyTextScale(dc);
  if (!cache) return nullptr;
  // Measures every entry still unmeasured once; after that the same array is returned until the
  // cache is renewed, which rewrites its contents.
  if (!cache->Complete) {
    const TScaled s{cache->Font->Match().Face.get(), cache->Em, cache->Sx};
    for (std::size_t c = 0; c < cache->Advance.size(); ++c)
      if (cache->Advance[c] == TTextScale::Unmeasured) cache->Advance[c] = s.ScaleX(s.Face->AdvanceWidth(char32_t(c)));
    cache->Complete = true;
  }
  return &cache->Advance;
}

std::vector<std::uint8_t> EnumFontFamilyCharSets(const String& faceName) { return EnumFontCharSets(faceName); }

// --- Font, pen and brush objects ---------------------------------------------------------------------

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

TFont::TFont() = default;

void TFont::SetName(const String& name) {
  // An empty name is ignored and the current name kept.
  if (name.empty() || name == FName) return;
  FName = name;
  FHandle.reset();
  Changed();
}

// A negative height (em) gives a positive size: -16 at 96 ppi is 12 points.
int TFont::GetSize() const { return -RoundNearest(static_cast<double>(FHeight) * 72 / FPixelsPerInch); }

// Example: 12 points at 96 ppi is a height of -16.
void TFont::SetSize(int points) { SetHeight(-RoundNearest(static_cast<double>(points) * FPixelsPerInch / 72)); }

void TFont::SetHeight(int pixels) {
  if (pixels == FHeight) return;
  FHeight = pixels;
  FHandle.reset();
  Changed();
}

void TFont::SetPixelsPerInch(int ppi) {
  // The handle is kept because the logical font does not read the resolution; only later size
  // conversions use it.
  if (ppi < 1 || ppi == FPixelsPerInch) return;
  FPixelsPerInch = ppi;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == FStyle) return;
  FStyle = style;
  FHandle.reset();
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == FPitch) return;
  FPitch = pitch;
  FHandle.reset();
  Changed();
}

void TFont::SetCharSet(std::uint8_t charSet) {
  if (charSet == FCharSet) return;
  FCharSet = charSet;
  FHandle.reset();
  Changed();
}

void TFont::SetColor(TColor color) {
  // Colour is not part of the logical font, so the handle is kept.
  if (color == FColor) return;
  FColor = color;
  Changed();
}

void TFont::SetOrientation(int tenths) {
  if (tenths == FOrientation) return;
  FOrientation = tenths;
  FHandle.reset();
  Changed();
}

TLogFont TFont::GetLogFont() const {
  TLogFont lf;
  lf.Height = FHeight;
  // Both angles come from the one orientation, in tenths of a degree.
  lf.Escapement = FOrientation;
  lf.Orientation = FOrientation;
  lf.Weight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.Italic = FStyle.Contains(fsItalic);
  lf.Underline = FStyle.Contains(fsUnderline);
  lf.StrikeOut = FStyle.Contains(fsStrikeOut);
  lf.CharSet = FCharSet;
  lf.PitchAndFamily = FPitch == fpFixed ? FIXED_PITCH : FPitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  lf.FaceName = FName;
  return lf;
}

HFONT TFont::Handle() const {
  // Created on first use after any setter reset it.
  if (!FHandle) FHandle = CreateFontIndirect(GetLogFont());
  return FHandle;
}

void TFont::Assign(const TPersistent* source) {
  const auto* font = dynamic_cast<const TFont*>(source);
  if (!font) {
    TPersistent::Assign(source);
    return;
  }
  if (font == this) return;
  FName = font->FName;
  FHeight = font->FHeight;
  FPixelsPerInch = font->FPixelsPerInch;
  FStyle = font->FStyle;
  FPitch = font->FPitch;
  FCharSet = font->FCharSet;
  FColor = font->FColor;
  FOrientation = font->FOrientation;
  // Settings are equal after the copy, so the same realised font serves both.
  FHandle = font->FHandle;
  Changed();
}

void TPen::SetColor(TColor color) {
  if (color == FPen.Color) return;
  FPen.Color = color;
  Changed();
}

void TPen::SetStyle(TPenStyle style) {
  if (style == FPen.Style) return;
  FPen.Style = style;
  Changed();
}

// Width 0 is the thinnest line the device draws; only negative widths are
// lifted to it.
void TPen::SetWidth(int pixels) {
  pixels = std::max(0, pixels);
  if (pixels == FPen.Width) return;
  FPen.Width = pixels;
  Changed();
}

void TPen::SetMode(TPenMode mode) {
  if (mode == FPen.Mode) return;
  FPen.Mode = mode;
  Changed();
}

void TPen::Assign(const TPersistent* source) {
  const auto* pen = dynamic_cast<const TPen*>(source);
  if (!pen) {
    TPersistent::Assign(source);
    return;
  }
  if (pen == this) return;
  FPen = pen->FPen;
  Changed();
}

void TBrush::SetColor(TColor color) {
  if (color == FBrush.Color) return;
  FBrush.Color = color;
  Changed();
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style == FBrush.Style) return;
  FBrush.Style = style;
  Changed();
}

void TBrush::SetBitmap(const TBitmap* bitmap) {
  // Only the pointer is kept and compared.
  if (bitmap == FBrush.Bitmap) return;
  FBrush.Bitmap = bitmap;
  Changed();
}

void TBrush::Assign(const TPersistent* source) {
  const auto* brush = dynamic_cast<const TBrush*>(source);
  if (!brush) {
    TPersistent::Assign(source);
    return;
  }
  if (brush == this) return;
  FBrush = brush->FBrush;
  Changed();
}
