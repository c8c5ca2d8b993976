#pragma once
// Graphics objects of the platform layer: fonts, pens, brushes, device
// contexts, canvases and the bitmap, metafile and icon graphics.
//
// A device context (`TDeviceContext`) stands in for the platform's GDI device
// context: it has a resolution and the currently selected font, pen, brush and
// text colour, and may draw into a bitmap's pixels. The free functions below it
// (`GetTextMetrics`, `GetOutlineTextMetrics`, `GetCharABCWidths`,
// `GetFontData`, `GetTextExtentPoint32`) measure with the font selected into a
// context, from the installed font file (FontServices.h). All sizes they
// return are in device pixels of that font unless said otherwise.
//
// Objects here are used by one thread at a time; different objects may be used
// from different threads at once (the font services they share are locked).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "Classes.h"
#include "Colors.h"
#include "FontServices.h"
#include "SysUtils.h"

// --- Records ----------------------------------------------------------------

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and Bottom are exclusive, as on the platform. Width and Height are
// clamped to the int range for rectangles wider than it.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Clamp(std::int64_t{Right} - Left); }
  int Height() const { return Clamp(std::int64_t{Bottom} - Top); }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect&, const TRect&) = default;

 private:
  static int Clamp(std::int64_t v) {
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  }
};

inline TPoint Point(int x, int y) { return TPoint{x, y}; }
inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

// --- Enumerations (ordinals are stored in report streams) --------------------

enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };
enum TPenStyle : std::uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame,
  psUserStyle,
  psAlternate,
};
enum TPenMode : std::uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor,
};
enum TBrushStyle : std::uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross,
};

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of TFontStyle values.
class TFontStyles {
 public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) FBits = static_cast<std::uint8_t>(FBits | Bit(s));
  }
  constexpr bool Contains(TFontStyle s) const { return (FBits & Bit(s)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr void Include(TFontStyle s) { FBits = static_cast<std::uint8_t>(FBits | Bit(s)); }
  constexpr void Exclude(TFontStyle s) { FBits = static_cast<std::uint8_t>(FBits & ~Bit(s)); }
  constexpr std::uint8_t Bits() const { return FBits; }
  static constexpr TFontStyles FromBits(std::uint8_t bits) {
    TFontStyles r;
    r.FBits = static_cast<std::uint8_t>(bits & 0x0F);
    return r;
  }
  friend constexpr TFontStyles operator+(TFontStyles a, TFontStyles b) { return FromBits(a.FBits | b.FBits); }
  friend constexpr TFontStyles operator-(TFontStyles a, TFontStyles b) {
    return FromBits(static_cast<std::uint8_t>(a.FBits & ~b.FBits));
  }
  friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

 private:
  static constexpr std::uint8_t Bit(TFontStyle s) { return static_cast<std::uint8_t>(1u << s); }
  std::uint8_t FBits = 0;
};

enum TPixelFormat : std::uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// --- Graphic errors -----------------------------------------------------------

// A graphic stream that is not a valid image of its class.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
// An operation the graphic cannot perform (such as a bitmap too large to hold).
class EInvalidGraphicOperation : public Exception {
  using Exception::Exception;
};

// --- Realised objects -----------------------------------------------------------

// The description of a font to realise, as the platform's LOGFONT.
struct TLogFont {
  int Height = 0;       // device pixels: < 0 em height, > 0 cell height (em + internal leading), 0 = 12 pt
  int Width = 0;        // average character width in pixels; 0 = the face's natural width
  int Escapement = 0;   // tenths of a degree, counter-clockwise
  int Orientation = 0;  // tenths of a degree
  int Weight = FW_NORMAL;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  std::uint8_t CharSet = DEFAULT_CHARSET;
  std::uint8_t PitchAndFamily = DEFAULT_PITCH;  // low bits: DEFAULT_PITCH, FIXED_PITCH, VARIABLE_PITCH
  String FaceName;
  friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

// A realised font: a logical font bound to the installed face it resolved to.
// Immutable; shared by every holder of its handle.
class TFontObject {
 public:
  explicit TFontObject(const TLogFont& logFont);
  const TLogFont& LogFont() const { return FLogFont; }
  const TFontMatch& Match() const { return FMatch; }
  // The em height in pixels that `LogFont().Height` works out to for this face
  // at `dpiY` (used only when Height is 0); at least 1 and at most 2^20, so
  // that measuring a hostile height cannot overflow.
  int EmPixels(int dpiY) const;

 private:
  TLogFont FLogFont;
  TFontMatch FMatch;
};

// A font handle: shared, cheap to copy; the font lives while a handle does.
using HFONT = std::shared_ptr<const TFontObject>;

// Realises a logical font (resolves the face through the font services).
HFONT CreateFontIndirect(const TLogFont& logFont);

struct TLogPen {
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  int Width = 1;  // device pixels
  TColor Color = clBlack;
  friend bool operator==(const TLogPen&, const TLogPen&) = default;
};

class TBitmap;

struct TLogBrush {
  TBrushStyle Style = bsSolid;
  TColor Color = clWhite;
  const TBitmap* Bitmap = nullptr;  // pattern bitmap, non-owning
  friend bool operator==(const TLogBrush&, const TLogBrush&) = default;
};

// --- Device context ---------------------------------------------------------------

// The scale of a font realised on a device context, worked out when text is
// measured and kept while the context's font and resolution stay the same:
// measuring a text then costs a table look-up per character below 256.
struct TTextScale {
  HFONT Font;  // the font it belongs to (kept alive, so never mistaken for another)
  int DpiY = 0;
  bool Valid = false;              // the font resolved to a readable face
  int Em = 0;                      // pixels
  double Sx = 0.0;                 // pixels per font unit, horizontally
  int Height = 0;                  // pixels: ascent plus descent
  std::array<int, 256> Advance{};  // pixels; Unmeasured until first needed
  bool Complete = false;           // no Advance is Unmeasured
  static constexpr int Unmeasured = std::numeric_limits<int>::min();
};

// Values for TDeviceContext::NumColors.
constexpr int DC_TRUE_COLOR = -1;

// A device context: resolution, selected objects and an optional pixel
// surface. A context without a surface measures but draws nothing.
class TDeviceContext {
 public:
  TDeviceContext(int dpiX = 96, int dpiY = 96);
  TDeviceContext(const TDeviceContext&) = delete;
  TDeviceContext& operator=(const TDeviceContext&) = delete;
  virtual ~TDeviceContext() = default;

  int GetDpiX() const { return FDpiX; }
  int GetDpiY() const { return FDpiY; }
  // Values below 1 are taken as 1.
  void SetResolution(int dpiX, int dpiY);
  // Colours the device can show: DC_TRUE_COLOR, or a count (2 for a
  // monochrome printer).
  int GetNumColors() const { return FNumColors; }
  void SetNumColors(int n) { FNumColors = n; }

  // Selects a font and returns the one selected before. Selecting null selects
  // the stock font (Arial, 12 pt at the context's resolution).
  HFONT SelectFont(HFONT font);
  // The selected font; never null.
  const HFONT& GetFont() const { return FFont; }
  TLogPen SelectPen(const TLogPen& pen);  // returns the previous pen
  const TLogPen& GetPen() const { return FPen; }
  TLogBrush SelectBrush(const TLogBrush& brush);  // returns the previous brush
  const TLogBrush& GetBrush() const { return FBrush; }
  TColor SetTextColor(TColor color);  // returns the previous colour
  TColor GetTextColor() const { return FTextColor; }

  // The bitmap drawn into, or null. Non-owning; the bitmap outlives the context.
  TBitmap* GetSurface() const { return FSurface; }
  void SetSurface(TBitmap* bitmap) { FSurface = bitmap; }

  // The measuring state of the text functions below; valid only for the font
  // and resolution it names.
  TTextScale& TextScale() { return FTextScale; }

 private:
  int FDpiX;
  int FDpiY;
  int FNumColors = DC_TRUE_COLOR;
  HFONT FFont;
  TLogPen FPen;
  TLogBrush FBrush;
  TColor FTextColor = clBlack;
  TBitmap* FSurface = nullptr;
  TTextScale FTextScale;
};

using HDC = TDeviceContext*;

// --- Font services on a device context ------------------------------------------------

// Bits of tmPitchAndFamily. Note the platform's naming: TMPF_FIXED_PITCH set
// means the font is of *variable* pitch.
constexpr std::uint8_t TMPF_FIXED_PITCH = 0x01;
constexpr std::uint8_t TMPF_VECTOR = 0x02;
constexpr std::uint8_t TMPF_TRUETYPE = 0x04;
constexpr std::uint8_t TMPF_DEVICE = 0x08;

// Text metrics of the selected font, pixels at its size (TEXTMETRIC).
struct TTextMetric {
  int tmHeight = 0;  // ascent + descent
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;  // tmHeight - em height
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = 0;
  int tmOverhang = 0;
  int tmDigitizedAspectX = 0;  // the context's resolution
  int tmDigitizedAspectY = 0;
  char16_t tmFirstChar = 0;
  char16_t tmLastChar = 0;
  char16_t tmDefaultChar = 0;
  char16_t tmBreakChar = 0;
  std::uint8_t tmItalic = 0;
  std::uint8_t tmUnderlined = 0;
  std::uint8_t tmStruckOut = 0;
  std::uint8_t tmPitchAndFamily = 0;  // TMPF_* bits; family in the high nibble
  std::uint8_t tmCharSet = 0;
};

// Outline metrics of the selected font (OUTLINETEXTMETRIC). Values are pixels
// at the font's size except otmEMSquare (font units).
struct TOutlineTextMetric {
  TTextMetric otmTextMetrics;
  std::array<std::uint8_t, 10> otmPanoseNumber{};  // byte 0 family type, byte 3 proportion (9 = monospaced)
  unsigned otmfsSelection = 0;
  unsigned otmfsType = 0;  // embedding licence bits; bit 1 (value 2) restricted
  int otmsCharSlopeRise = 1;
  int otmsCharSlopeRun = 0;
  int otmItalicAngle = 0;  // tenths of a degree, negative when leaning right
  unsigned otmEMSquare = 0;
  int otmAscent = 0;   // typographic ascender
  int otmDescent = 0;  // typographic descender, negative below the baseline
  unsigned otmLineGap = 0;
  unsigned otmsCapEmHeight = 0;
  unsigned otmsXHeight = 0;
  TRect otmrcFontBox;  // Left = xMin, Top = yMax, Right = xMax, Bottom = yMin (y upwards)
  int otmMacAscent = 0;
  int otmMacDescent = 0;
  unsigned otmMacLineGap = 0;
  unsigned otmusMinimumPPEM = 0;
  int otmsStrikeoutSize = 0;
  int otmsStrikeoutPosition = 0;
  int otmsUnderscoreSize = 0;
  int otmsUnderscorePosition = 0;
  String otmpFamilyName;
  String otmpFaceName;  // full name
  String otmpStyleName;
  String otmpFullName;
};

// Character widths: A is the space before the glyph's ink, B the ink's width,
// C the space after; A + B + C is the advance.
struct TABC {
  int abcA = 0;
  unsigned abcB = 0;
  int abcC = 0;
};

// Text metrics of the font selected into `dc`; false when dc is null or the
// font's file cannot be read.
bool GetTextMetrics(HDC dc, TTextMetric& metrics);
// Outline metrics; false for a null dc, an unreadable file or a face without
// outlines.
bool GetOutlineTextMetrics(HDC dc, TOutlineTextMetric& metrics);
// ABC widths of the code points first..last (inclusive) into out[0 ..
// last-first]; false (out untouched) for a null dc, last < first, an
// unreadable file or a face without outlines.
bool GetCharABCWidths(HDC dc, char32_t first, char32_t last, TABC* out);
// The whole font file of the selected font; empty when it cannot be read.
std::vector<std::uint8_t> GetFontData(HDC dc);
// Width (sum of the characters' advances; surrogate pairs count as one
// character) and height (tmHeight) of `text`; {0, 0} for a null dc.
TSize GetTextExtentPoint32(HDC dc, std::u16string_view text);
// The advances in pixels of the characters below 256 in the selected font,
// every one measured, as GetTextExtentPoint32 adds them up; null when no font
// can be read. Valid until the context's font or resolution changes.
const std::array<int, 256>* GetTextAdvances(HDC dc);
// The character sets of the installed variants of `faceName`, in enumeration
// order (see EnumFontCharSets in FontServices.h).
std::vector<std::uint8_t> EnumFontFamilyCharSets(const String& faceName);

// --- Font, pen and brush objects --------------------------------------------------------

// A graphics object that tells its holder after every change.
class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;

 protected:
  // Fires OnChange with this object as sender.
  virtual void Changed();
};

// A font description. Height is in device pixels (negative: em height,
// positive: cell height); Size is in points at PixelsPerInch and is derived
// from Height: Size = -Height * 72 / PixelsPerInch, rounded. Setting Size sets
// Height = -Round(Size * PixelsPerInch / 72). Changing PixelsPerInch keeps
// Height. Defaults: "Arial", Height -13 (10 pt at 96 ppi), black, no styles,
// fpDefault, DEFAULT_CHARSET. OnChange fires after each change of a value.
class TFont : public TGraphicsObject {
 public:
  TFont();

  const String& GetName() const { return FName; }
  void SetName(const String& name);  // an empty name is ignored
  int GetSize() const;
  void SetSize(int points);
  int GetHeight() const { return FHeight; }
  void SetHeight(int pixels);
  int GetPixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int ppi);  // values below 1 are ignored
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TFontPitch GetPitch() const { return FPitch; }
  void SetPitch(TFontPitch pitch);
  std::uint8_t GetCharSet() const { return FCharSet; }
  void SetCharSet(std::uint8_t charSet);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor color);
  int GetOrientation() const { return FOrientation; }  // tenths of a degree
  void SetOrientation(int tenths);

  // The logical font of the current values.
  TLogFont GetLogFont() const;
  // The realised font of the current values; made on first use after a change
  // and shared until the next change.
  HFONT Handle() const;

  // Copies every value from a TFont and fires OnChange once; other sources
  // raise EConvertError.
  void Assign(const TPersistent* source) override;

 private:
  String FName = u"Arial";
  int FHeight = -13;
  int FPixelsPerInch = 96;
  TFontStyles FStyle;
  TFontPitch FPitch = fpDefault;
  std::uint8_t FCharSet = DEFAULT_CHARSET;
  TColor FColor = clBlack;
  int FOrientation = 0;
  mutable HFONT FHandle;
};

// Defaults: black, psSolid, width 1, pmCopy.
class TPen : public TGraphicsObject {
 public:
  TColor GetColor() const { return FPen.Color; }
  void SetColor(TColor color);
  TPenStyle GetStyle() const { return FPen.Style; }
  void SetStyle(TPenStyle style);
  int GetWidth() const { return FPen.Width; }
  void SetWidth(int pixels);  // values below 1 become 1
  TPenMode GetMode() const { return FPen.Mode; }
  void SetMode(TPenMode mode);
  const TLogPen& GetLogPen() const { return FPen; }
  void Assign(const TPersistent* source) override;

 private:
  TLogPen FPen;
};

// Defaults: white, bsSolid, no bitmap. A brush with a bitmap paints with the
// bitmap's pixels; the bitmap is not owned and must outlive its use.
class TBrush : public TGraphicsObject {
 public:
  TColor GetColor() const { return FBrush.Color; }
  void SetColor(TColor color);
  TBrushStyle GetStyle() const { return FBrush.Style; }
  void SetStyle(TBrushStyle style);
  const TBitmap* GetBitmap() const { return FBrush.Bitmap; }
  void SetBitmap(const TBitmap* bitmap);
  const TLogBrush& GetLogBrush() const { return FBrush; }
  void Assign(const TPersistent* source) override;

 private:
  TLogBrush FBrush;
};

// --- Canvas -------------------------------------------------------------------------------

class TGraphic;

// A drawing surface with its own font, pen and brush and a device context.
//
// The context is made on first use of Handle() through the virtual
// CreateHandle hook. Handle() and the measuring and drawing operations select
// the canvas's font, pen and brush into the context when they changed since
// they were last selected; a font that someone else selected into the context
// (SelectFont on Handle()) stays in use until the canvas font changes. This is
// what lets the report engine realise its own font on the context and measure
// with the canvas's TextWidth.
class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont* GetFont() const { return FFont.get(); }
  void SetFont(const TFont* font) { FFont->Assign(font); }  // copies the values
  TPen* GetPen() const { return FPen.get(); }
  void SetPen(const TPen* pen) { FPen->Assign(pen); }
  TBrush* GetBrush() const { return FBrush.get(); }
  void SetBrush(const TBrush* brush) { FBrush->Assign(brush); }

  // The device context, made when needed; never null.
  HDC Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  // Uses `dc` (not owned) from now on; null drops the context, and the next
  // Handle() makes a new one. Releases an owned context.
  void SetHandle(HDC dc);

  // Measuring in device pixels with the font in use on the context.
  int TextWidth(const String& text);
  int TextHeight(const String& text);
  TSize TextExtent(std::u16string_view text);
  // GetTextAdvances for the font in use on the context.
  const std::array<int, 256>* TextAdvances();

  // Drawing, in device pixels. On a context with a pixel surface the shapes
  // are drawn: lines 1 pixel wide whatever the pen width, pen modes other
  // than pmBlack/pmWhite/pmNop drawn as pmCopy, fills with a solid colour or
  // the brush's pattern bitmap, hatch styles not painted. Elsewhere they only
  // move the pen. TextOut draws no glyphs; it moves the pen position to the
  // end of the text.
  TPoint GetPenPos() const { return FPenPos; }
  void SetPenPos(TPoint p) { FPenPos = p; }
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int x1, int y1, int x2, int y2);
  void FillRect(const TRect& r);  // with the brush, no outline
  void TextOut(int x, int y, const String& text);
  void Draw(int x, int y, const TGraphic* graphic);
  void StretchDraw(const TRect& r, const TGraphic* graphic);

 protected:
  // Makes the device context on first use of Handle(); the default makes an
  // owned 96 dpi context without a surface. Overrides call SetHandle or
  // AdoptHandle.
  virtual void CreateHandle();
  void AdoptHandle(std::unique_ptr<TDeviceContext> dc);
  // Selects changed font, pen and brush into the context.
  void RequireState();

 private:
  void FontChanged(TObject* sender);
  void PenChanged(TObject* sender);
  void BrushChanged(TObject* sender);

  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  std::unique_ptr<TDeviceContext> FOwnedHandle;
  HDC FHandle = nullptr;  // FOwnedHandle.get() or a foreign context
  bool FFontValid = false;
  bool FPenValid = false;
  bool FBrushValid = false;
  TPoint FPenPos;
};

// --- Graphics -------------------------------------------------------------------------------

// An image that can be stored in a stream and drawn onto a canvas.
class TGraphic : public TPersistent {
 public:
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual bool GetEmpty() const = 0;
  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool value);

  // Reads the graphic's stream form from the current position; raises
  // EInvalidGraphic or EReadError with what is wrong and leaves the graphic
  // as it was.
  virtual void LoadFromStream(TStream& stream) = 0;
  // Writes the graphic's stream form at the current position.
  virtual void SaveToStream(TStream& stream) const = 0;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;

  // Draws the graphic stretched onto `rect` of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

  TNotifyEvent OnChange;

 protected:
  virtual void Changed();

 private:
  bool FTransparent = false;
};

// A 32-bit BGRA pixel image, top row first; the pixels are always held as
// 32-bit. Stream form: a BMP file with a 40-byte header, bottom-up, saved with
// 32 bits (alpha kept) when PixelFormat is pf32bit and with 24 bits otherwise;
// PixelFormat is pf24bit by default. Loading reads uncompressed BMPs of 1, 4
// and 8 bits (paletted), 16, 24 and 32 bits (with or without bit-field masks,
// V4/V5 headers), bottom-up and top-down, and sets PixelFormat to the file's
// depth. 32-bit files whose alpha bytes are all zero load as opaque.
class TBitmap : public TGraphic {
 public:
  // Upper bound of Width * Height, so that no image takes more than 1 GiB.
  static constexpr std::int64_t MaxPixels = std::int64_t{1} << 28;

  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }
  // New pixels are white (opaque); kept pixels stay. Negative sizes count as
  // 0; more than MaxPixels raises EInvalidGraphicOperation.
  void SetSize(int width, int height);
  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat format);

  // The canvas on the pixels; its context draws into this bitmap at 96 dpi.
  TCanvas* Canvas();
  // Row y: Width pixels of 4 bytes (B, G, R, A). y must be in range.
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;
  TColor GetPixel(int x, int y) const;        // clNone outside the image
  void SetPixel(int x, int y, TColor color);  // ignored outside the image

  void Assign(const TPersistent* source) override;  // from a TBitmap or TIcon
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  void Draw(TCanvas& canvas, const TRect& rect) const override;

  // Reads a device-independent bitmap (BITMAPINFOHEADER, palette, pixels) of
  // `size` bytes from the current position, as stored in BMP and ICO files.
  // With `iconMask` the height in the header is twice the image height and
  // the 1-bit AND mask after the pixels sets transparent pixels (alpha 0)
  // unless the image has its own alpha.
  void LoadDIB(TStream& stream, std::int64_t size, bool iconMask = false);

 private:
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = pf24bit;
  std::vector<std::uint8_t> FPixels;
  std::unique_ptr<TCanvas> FCanvas;
};

// A recorded picture with its size. The picture's records are kept as read
// and written back unchanged; drawing paints nothing. Stream form: an
// enhanced metafile (EMF); a placeable Windows metafile (WMF) is read too.
class TMetafile : public TGraphic {
 public:
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  bool GetEmpty() const override { return FData.empty() && FWidth == 0 && FHeight == 0; }
  // Size in pixels at 96 dpi.
  void SetWidth(int width);
  void SetHeight(int height);
  // Size in 0.01 mm.
  int GetMMWidth() const;
  int GetMMHeight() const;
  // Whether the stream form is EMF (true) or placeable WMF (false).
  bool GetEnhanced() const { return FEnhanced; }

  void Assign(const TPersistent* source) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  void Draw(TCanvas& canvas, const TRect& rect) const override;

 private:
  int FWidth = 0;
  int FHeight = 0;
  bool FEnhanced = true;
  std::vector<std::uint8_t> FData;  // the file image as read; empty: made on save
};

// An icon: one image with transparency. Stream form: an ICO file with one
// 32-bit image; loading takes the largest image of the file (BMP-coded
// entries only; a PNG-coded entry raises EInvalidGraphic).
class TIcon : public TGraphic {
 public:
  TIcon();
  ~TIcon() override;
  int GetWidth() const override { return FImage->GetWidth(); }
  int GetHeight() const override { return FImage->GetHeight(); }
  bool GetEmpty() const override { return FImage->GetEmpty(); }
  void SetSize(int width, int height);
  // The icon's pixels (with alpha).
  TBitmap& Image() { return *FImage; }
  const TBitmap& Image() const { return *FImage; }

  void Assign(const TPersistent* source) override;  // from a TIcon or TBitmap
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  void Draw(TCanvas& canvas, const TRect& rect) const override;

 private:
  std::unique_ptr<TBitmap> FImage;
};
