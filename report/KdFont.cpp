#include "KdFont.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "Character.h"
#include "KdDefine.h"

namespace {

// FontSize points at DPI over an em of 600 pixels: 43200 = 600 * 72.
int ScaleWidth(double units, int DPI, double FontSize) {
  return RoundHalfEven(FontSize * units * DPI / (static_cast<double>(KdFontMeasureEm) * 72.0));
}

// A context with Font realised at an em of 600 pixels. The resolution does
// not matter for a negative height; 600 keeps it in step with the render device.
class TMeasureContext {
 public:
  explicit TMeasureContext(const TFont& Font) : FDC(KdFontMeasureEm, KdFontMeasureEm) {
    TLogFont logFont = Font.GetLogFont();
    logFont.Height = -KdFontMeasureEm;
    logFont.Width = 0;
    logFont.Escapement = 0;
    logFont.Orientation = 0;
    FDC.SelectFont(CreateFontIndirect(logFont));
  }
  HDC Handle() { return &FDC; }
  TFontFacePtr Face() const {
    const TFontFacePtr& face = FDC.GetFont()->Match().Face;
    return face && face->Valid() ? face : nullptr;
  }

 private:
  TDeviceContext FDC;
};

// The advance of one character: its ABC widths, or the text extent for a face
// that has no outlines to report them.
int MeasureAdvance(HDC dc, char32_t c) {
  TABC abc;
  if (GetCharABCWidths(dc, c, c, &abc)) return abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
  const char16_t unit = static_cast<char16_t>(c);
  return GetTextExtentPoint32(dc, std::u16string_view(&unit, 1)).cx;
}

// The advance, at an em of 600 pixels, of a character that text in Face
// does not draw from its own table: with the glyph DrawingFace chooses.
std::int64_t StandInAdvance(const TFontFacePtr& Face, char32_t c) {
  const TFontFacePtr drawing = DrawingFace(Face, c);
  return ScaleFontUnits(drawing->AdvanceWidth(c), KdFontMeasureEm, drawing->Metrics().UnitsPerEm);
}

}  // namespace

// --- Handlers -------------------------------------------------------------------

TKDBaseFontHandler::TKDBaseFontHandler(const TFont& Font) { (void)Font; }

int TKDBaseFontHandler::TextWidth(std::u16string_view Value, int DPI, double FontSize) const {
  (void)Value;
  (void)DPI;
  (void)FontSize;
  throw EAbstractError();
}

TKDTrueTypeFontHandler::TKDTrueTypeFontHandler(const TFont& Font) : TKDBaseFontHandler(Font) {
  TMeasureContext measure(Font);
  FFace = measure.Face();
  std::array<TABC, 256> abc{};
  if (GetCharABCWidths(measure.Handle(), 0, 255, abc.data())) {
    for (std::size_t c = 0; c < abc.size(); ++c)
      FFontTable[c] = abc[c].abcA + static_cast<std::int32_t>(abc[c].abcB) + abc[c].abcC;
  } else {
    for (char32_t c = 0; c < 256; ++c) FFontTable[c] = MeasureAdvance(measure.Handle(), c);
  }
  for (unsigned b = 0x80; b <= 0x9F; ++b) {
    const char16_t wide = AnsiCharToWide(static_cast<unsigned char>(b));
    if (wide > 0xFF) FFontTable[b] = MeasureAdvance(measure.Handle(), wide);
  }
  // A face that reports nothing at all still has to lay out: half an em per
  // character keeps lines from overflowing or collapsing.
  bool anyWidth = false;
  for (std::int32_t w : FFontTable) anyWidth = anyWidth || w != 0;
  if (!anyWidth) FFontTable.fill(KdFontMeasureEm / 2);
}

int TKDTrueTypeFontHandler::TextWidth(std::u16string_view Value, int DPI, double FontSize) const {
  std::int64_t sum = 0;
  // Text below U+0100 throughout, as most is, adds up straight from the
  // table; finding that out is one pass that needs no branch per character.
  unsigned bits = 0;
  for (char16_t c : Value) bits |= c;
  if (bits <= 0xFF) {
    for (char16_t c : Value) sum += FFontTable[c];
    return ScaleWidth(static_cast<double>(sum), DPI, FontSize);
  }
  for (std::size_t i = 0; i < Value.size();) {
    const char32_t c = NextCodePoint(Value, i);
    if (c <= 0xFF) {
      sum += FFontTable[c];
      continue;
    }
    const unsigned char ansi = IsAnsiDrawn(c) ? WideCharToAnsi(static_cast<char16_t>(c)) : 0;
    if (ansi >= 0x80 && ansi <= 0x9F)
      sum += FFontTable[ansi];
    else
      sum += FFace ? StandInAdvance(FFace, c) : FFontTable[1];
  }
  return ScaleWidth(static_cast<double>(sum), DPI, FontSize);
}

TKDNonProportionalFontHandler::TKDNonProportionalFontHandler(const TFont& Font) : TKDBaseFontHandler(Font) {
  TMeasureContext measure(Font);
  FFace = measure.Face();
  FFontWidth = MeasureAdvance(measure.Handle(), U'A');
  if (FFontWidth == 0) FFontWidth = KdFontMeasureEm / 2;
}

int TKDNonProportionalFontHandler::TextWidth(std::u16string_view Value, int DPI, double FontSize) const {
  std::int64_t characters = 0;
  std::int64_t standIns = 0;
  for (std::size_t i = 0; i < Value.size();) {
    const char32_t c = Value[i] <= 0xFF ? Value[i++] : NextCodePoint(Value, i);
    if (c <= 0xFF || !FFace || DrawingFace(FFace, c) == FFace)
      ++characters;
    else
      standIns += StandInAdvance(FFace, c);
  }
  return ScaleWidth(static_cast<double>(characters * FFontWidth + standIns), DPI, FontSize);
}

// --- Keys -------------------------------------------------------------------------

namespace {

void AppendFontKey(String& key, const TFont& Font) {
  key.assign(Font.GetName());
  key += u'|';
  unsigned charSet = Font.GetCharSet();
  char16_t digits[3];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + charSet % 10);
    charSet /= 10;
  } while (charSet != 0);
  while (n > 0) key += digits[--n];
  const TFontStyles style = Font.GetStyle();
  if (style.Contains(fsBold)) key += u"|B";
  if (style.Contains(fsItalic)) key += u"|I";
  if (Font.GetPitch() == fpVariable) key += u"|V";
  if (Font.GetPitch() == fpFixed) key += u"|F";
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

std::atomic<std::uint64_t> NextManagerId{1};

// The handlers each thread used last: measuring in the few fonts a report
// alternates between then needs neither the lock nor the map. Entries are
// never stale, because a manager's handlers live as long as it does and
// manager ids are never reused.
struct TRecentHandler {
  std::uint64_t ManagerId = 0;
  String Key;
  TKDBaseFontHandler* Handler = nullptr;
};
constexpr std::size_t RecentCount = 8;
thread_local std::array<TRecentHandler, RecentCount> Recent;
thread_local std::size_t RecentNext = 0;
thread_local String KeyBuffer;

}  // namespace

String GetFontKey(const TFont& Font) {
  String key;
  AppendFontKey(key, Font);
  return key;
}

bool TKDFontManager::TKeyLess::operator()(const String& a, const String& b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = FoldAscii(a[i]);
    const char16_t y = FoldAscii(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// --- Manager ------------------------------------------------------------------------

TKDFontManager::TKDFontManager() : FId(NextManagerId.fetch_add(1)) {}

TKDFontManager::~TKDFontManager() = default;

int TKDFontManager::Count() const {
  std::shared_lock lock(FLock);
  return static_cast<int>(FFontList.size());
}

TKDBaseFontHandler* TKDFontManager::Lookup(const String& Key) const {
  std::shared_lock lock(FLock);
  const auto found = FFontList.find(Key);
  return found == FFontList.end() ? nullptr : found->second.get();
}

TKDBaseFontHandler* TKDFontManager::GetFontHandler(const TFont& Font) {
  AppendFontKey(KeyBuffer, Font);
  for (const TRecentHandler& recent : Recent)
    if (recent.ManagerId == FId && recent.Key == KeyBuffer) return recent.Handler;

  TKDBaseFontHandler* handler = Lookup(KeyBuffer);
  if (!handler) {
    String key = KeyBuffer;  // CreateHandler may measure on this thread and reuse the buffer
    std::unique_ptr<TKDBaseFontHandler> created = CreateHandler(Font);
    {
      std::unique_lock lock(FLock);
      // A thread that measured the same key meanwhile has won; ours is freed
      // below, outside the lock.
      handler = FFontList.try_emplace(key, std::move(created)).first->second.get();
    }
    KeyBuffer = std::move(key);
  }
  TRecentHandler& slot = Recent[RecentNext++ % RecentCount];
  slot.ManagerId = FId;
  slot.Key.assign(KeyBuffer);  // reuses the slot's capacity
  slot.Handler = handler;
  return handler;
}

int TKDFontManager::TextWidth(const TFont& Font, std::u16string_view Value) {
  const int pixelsPerInch = Font.GetPixelsPerInch();
  const int height = Font.GetHeight();
  const double fontSize = std::abs(static_cast<double>(height)) * 72.0 / pixelsPerInch;
  return GetFontHandler(Font)->TextWidth(Value, pixelsPerInch, fontSize);
}

std::unique_ptr<TKDBaseFontHandler> TKDFontManager::CreateHandler(const TFont& Font) {
  TMeasureContext measure(Font);
  TTextMetric metrics;
  const bool variablePitch =
      GetTextMetrics(measure.Handle(), metrics) && (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
  if (variablePitch) return std::make_unique<TKDTrueTypeFontHandler>(Font);
  return std::make_unique<TKDNonProportionalFontHandler>(Font);
}

TKDFontManager& FontManager() {
  static TKDFontManager manager;
  return manager;
}
