// Fonts, line metrics and columns of the report canvas.
#include "KdBase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "KdDevice.h"

namespace {

// Sets DisableFontChange for a group of font setters and puts the previous
// value back on every exit, so a setter that raises cannot leave the canvas
// deaf to later font changes, and a group inside a group keeps the outer one.
class TFontChangeGroup {
 public:
  explicit TFontChangeGroup(bool& Flag) : FFlag(Flag), FPrevious(Flag) { FFlag = true; }
  ~TFontChangeGroup() { FFlag = FPrevious; }
  TFontChangeGroup(const TFontChangeGroup&) = delete;
  TFontChangeGroup& operator=(const TFontChangeGroup&) = delete;

 private:
  bool& FFlag;
  bool FPrevious;
};

// Trunc of a count that a zero or tiny line height or column width could
// drive beyond the integer range.
int TruncCount(double Value) {
  if (std::isnan(Value)) return 0;
  constexpr double Limit = std::numeric_limits<int>::max() - 1;
  return static_cast<int>(std::trunc(std::clamp(Value, -Limit, Limit)));
}

// The face name is compared last: it is the one costly comparison.
bool SameRealisedFont(const TSaveFont& A, const TSaveFont& B) {
  return A.Height == B.Height && A.Bold == B.Bold && A.Italic == B.Italic && A.Underline == B.Underline &&
         A.Strikeout == B.Strikeout && A.Rotation == B.Rotation && A.Superscript == B.Superscript &&
         A.Subscript == B.Subscript && A.Pitch == B.Pitch && A.CharSet == B.CharSet && A.Name == B.Name;
}

// The character set that the user's locale asks for, or 1 when it asks for
// none in particular. The platform names the locale by LC_ALL, LC_CTYPE or
// LANG ("ru_RU.UTF-8"); the language (and for Chinese the territory) selects
// the set that the platform's locale identifier would.
std::uint8_t LocaleCharset() {
  static const std::uint8_t Charset = [] {
    const char* Name = nullptr;
    for (const char* Variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* Value = std::getenv(Variable);
      if (Value != nullptr && *Value != '\0') {
        Name = Value;
        break;
      }
    }
    if (Name == nullptr) return std::uint8_t{1};
    const std::string_view Locale(Name);
    const std::string_view Language = Locale.substr(0, Locale.find_first_of("_.@"));
    if (Language == "zh") {
      const bool Traditional =
          Locale.starts_with("zh_TW") || Locale.starts_with("zh_HK") || Locale.starts_with("zh_MO");
      return Traditional ? CHINESEBIG5_CHARSET : GB2312_CHARSET;
    }
    struct TLanguageCharset {
      std::string_view Language;
      std::uint8_t Charset;
    };
    static constexpr TLanguageCharset Table[] = {
        {"ar", ARABIC_CHARSET},     {"cs", EASTEUROPE_CHARSET}, {"hu", EASTEUROPE_CHARSET}, {"pl", EASTEUROPE_CHARSET},
        {"ro", EASTEUROPE_CHARSET}, {"hr", EASTEUROPE_CHARSET}, {"sk", EASTEUROPE_CHARSET}, {"sl", EASTEUROPE_CHARSET},
        {"el", GREEK_CHARSET},      {"he", HEBREW_CHARSET},     {"ja", SHIFTJIS_CHARSET},   {"ko", HANGEUL_CHARSET},
        {"ru", RUSSIAN_CHARSET},    {"th", THAI_CHARSET},       {"tr", TURKISH_CHARSET},    {"vi", VIETNAMESE_CHARSET},
    };
    for (const TLanguageCharset& Entry : Table)
      if (Entry.Language == Language) return Entry.Charset;
    return TBaseReport::DefaultCharset();
  }();
  return Charset;
}

}  // namespace

// --- Keeping BaseFont in step with the canvas font -------------------------------

void TBaseReport::FontOnChange(TObject* Sender) {
  if (FontSaveOnChange) FontSaveOnChange(Sender);
  // Only a hooked canvas font belongs to the report; between reports the
  // setters that change BaseFont alone have nothing to compare with.
  if (DisableFontChange || FHookedFont == nullptr) return;
  const TFont& Font = *FHookedFont;
  if (Font.GetName() != BaseFont.Name) {
    BaseFont.Name = Font.GetName();
    BaseFontChanged = true;
  }
  if (Font.GetColor() != BaseFont.Color) {
    BaseFont.Color = Font.GetColor();
    BaseFontChanged = true;
  }
  if (Font.GetCharSet() != static_cast<std::uint8_t>(BaseFont.CharSet)) {
    BaseFont.CharSet = Font.GetCharSet();
    BaseFontChanged = true;
  }
  if (Font.GetPitch() != BaseFont.Pitch) {
    BaseFont.Pitch = Font.GetPitch();
    BaseFontChanged = true;
  }
  const int Height = std::abs(Font.GetHeight());
  if (Height != RoundHalfEven(FYDPI * BaseFont.Height * FZoom / 100.0)) {
    BaseFont.Height = Height * 100.0 / (FYDPI * FZoom);
    BaseFont.Size = BaseFont.Height * 72.0;
    BaseFontChanged = true;
  }
  const TFontStyles Style = Font.GetStyle();
  const auto Sync = [this, Style](TFontStyle Which, bool& Field) {
    if (Style.Contains(Which) != Field) {
      Field = Style.Contains(Which);
      BaseFontChanged = true;
    }
  };
  Sync(fsBold, BaseFont.Bold);
  Sync(fsItalic, BaseFont.Italic);
  Sync(fsUnderline, BaseFont.Underline);
  Sync(fsStrikeOut, BaseFont.Strikeout);
}

void TBaseReport::HookCanvasFont() {
  if (FHookedFont != nullptr) UnhookCanvasFont();
  TFont* Font = GetCanvas()->GetFont();
  FHookedFont = Font;
  FontSaveOnChange = Font->OnChange;
  Font->OnChange = TNotifyEvent::Of<&TBaseReport::FontOnChange>(this);
  // The device's canvas font starts with its own values; it takes the report
  // font here, so that a later single change (Bold, say) copies that change
  // and not the device's size and face along with it.
  {
    TFontChangeGroup Group(DisableFontChange);
    Font->SetPixelsPerInch(FYDPI);
    ApplyBaseFontToCanvas(Font);
  }
  DisableFontChange = false;
}

void TBaseReport::UnhookCanvasFont() {
  if (FHookedFont != nullptr) FHookedFont->OnChange = FontSaveOnChange;
  FHookedFont = nullptr;
  FontSaveOnChange = nullptr;
}

void TBaseReport::SetCanvasFontHeight(TFont* Font, double Height) {
  Font->SetHeight(-std::max(1, RoundHalfEven(FYDPI * Height * FZoom / 100.0)));
}

void TBaseReport::ApplyBaseFontToCanvas(TFont* Font) {
  Font->SetName(BaseFont.Name);
  Font->SetColor(BaseFont.Color);
  Font->SetPitch(BaseFont.Pitch);
  Font->SetCharSet(static_cast<std::uint8_t>(BaseFont.CharSet));
  SetCanvasFontHeight(Font, BaseFont.Height);
  TFontStyles Style;
  if (BaseFont.Bold) Style.Include(fsBold);
  if (BaseFont.Italic) Style.Include(fsItalic);
  if (BaseFont.Underline) Style.Include(fsUnderline);
  if (BaseFont.Strikeout) Style.Include(fsStrikeOut);
  Font->SetStyle(Style);
}

// --- Font properties ---------------------------------------------------------------

void TBaseReport::SetFontName(const String& Value) { CanvasFont()->SetName(Value); }

void TBaseReport::SetFontColor(TColor Value) { CanvasFont()->SetColor(Value); }

void TBaseReport::SetFontPitch(TFontPitch Value) { CanvasFont()->SetPitch(Value); }

void TBaseReport::SetFontCharset(std::uint8_t Value) { CanvasFont()->SetCharSet(Value); }

// A pixel height of 0 would realise the platform's default size instead of a
// tiny font, so both height setters keep at least one pixel.
void TBaseReport::SetFontSize(double Value) {
  const int Pixels = RoundHalfEven(FYDPI * Value / 72.0 * FScaleY * FZoom / 10000.0);
  CanvasFont()->SetHeight(-std::max(1, Pixels));
}

void TBaseReport::SetFontHeight(double Value) {
  const int Pixels = RoundHalfEven(YU2I(Value) * FYDPI * FScaleY * FZoom / 10000.0);
  CanvasFont()->SetHeight(-std::max(1, Pixels));
}

void TBaseReport::SetFontWidth(double Value) {
  BaseFont.Width = XU2I(Value);
  BaseFontChanged = true;
  FontOnChange(this);
}

namespace {
void SetStyleMember(TFont* Font, TFontStyle Which, bool Value) {
  TFontStyles Style = Font->GetStyle();
  if (Value) {
    Style.Include(Which);
  } else {
    Style.Exclude(Which);
  }
  Font->SetStyle(Style);
}
}  // namespace

void TBaseReport::SetBold(bool Value) { SetStyleMember(CanvasFont(), fsBold, Value); }

void TBaseReport::SetItalic(bool Value) { SetStyleMember(CanvasFont(), fsItalic, Value); }

void TBaseReport::SetUnderline(bool Value) { SetStyleMember(CanvasFont(), fsUnderline, Value); }

void TBaseReport::SetStrikeout(bool Value) { SetStyleMember(CanvasFont(), fsStrikeOut, Value); }

void TBaseReport::SetSuperscript(bool Value) {
  if (Value) BaseFont.Subscript = false;
  BaseFont.Superscript = Value;
  BaseFontChanged = true;
  FontOnChange(this);
}

void TBaseReport::SetSubscript(bool Value) {
  if (Value) BaseFont.Superscript = false;
  BaseFont.Subscript = Value;
  BaseFontChanged = true;
  FontOnChange(this);
}

void TBaseReport::SetFontRotation(int Value) {
  BaseFont.Rotation = static_cast<std::int16_t>(Value % 360);
  BaseFontChanged = true;
  FontOnChange(this);
}

void TBaseReport::SetFontAlign(TFontAlign Value) {
  BaseFont.Align = Value;
  FontOnChange(this);
}

HFONT TBaseReport::GetFontHandle() {
  if (!BaseFont.Handle || BaseFontChanged) {
    SelectKDFont();
    SelectCanvasFont();
  }
  return BaseFont.Handle;
}

// --- Font operations -------------------------------------------------------------------

void TBaseReport::SetFont(const String& NewName, double NewSize) {
  if (!(NewSize > 0.0)) return;
  {
    TFontChangeGroup Group(DisableFontChange);
    SetFontName(NewName);
    SetFontColor(clBlack);
    SetFontPitch(fpDefault);
    SetFontCharset(1);
    SetFontSize(NewSize);
    SetBold(false);
    SetUnderline(false);
    SetItalic(false);
    SetStrikeout(false);
  }
  // These live in BaseFont alone; the canvas font cannot tell that a script
  // or rotated font was in use, so the realised font is renewed here.
  if (BaseFont.Superscript || BaseFont.Subscript || BaseFont.Rotation != 0 || BaseFont.Width != 0.0)
    BaseFontChanged = true;
  BaseFont.Superscript = false;
  BaseFont.Subscript = false;
  BaseFont.Rotation = 0;
  BaseFont.Width = 0.0;
  BaseFont.Align = faBaseline;
  FontOnChange(this);
}

void TBaseReport::AssignFont(const TFont* Font) {
  {
    TFontChangeGroup Group(DisableFontChange);
    SetFontName(Font->GetName());
    SetFontColor(Font->GetColor());
    SetFontPitch(Font->GetPitch());
    SetFontCharset(Font->GetCharSet());
    SetFontSize(Font->GetSize());
    const TFontStyles Style = Font->GetStyle();
    SetBold(Style.Contains(fsBold));
    SetUnderline(Style.Contains(fsUnderline));
    SetItalic(Style.Contains(fsItalic));
    SetStrikeout(Style.Contains(fsStrikeOut));
  }
  SetSubscript(false);
  SetSuperscript(false);
  SetFontRotation(0);
  BaseFontChanged = true;
  FontOnChange(this);
}

void TBaseReport::SetBaseFont(const TSaveFont& Font) {
  // Font may be BaseFont itself or an entry that the setters below replace.
  const TSaveFont Source = Font;
  {
    TFontChangeGroup Group(DisableFontChange);
    SetFontName(Source.Name);
    SetFontColor(Source.Color);
    SetFontPitch(Source.Pitch);
    SetFontCharset(static_cast<std::uint8_t>(Source.CharSet));
    // The saved height already holds the ScaleY it was set under; going
    // through FontHeight would apply the scale a second time, and a font
    // popped under ScaleY 50 would come back at half its size.
    SetCanvasFontHeight(CanvasFont(), Source.Height);
    SetBold(Source.Bold);
    SetUnderline(Source.Underline);
    SetItalic(Source.Italic);
    SetStrikeout(Source.Strikeout);
  }
  // The canvas font now has the saved font's pixel height, which a height
  // comparison finds equal; BaseFont takes the saved height itself, so that a
  // saved font comes back exactly and not rounded to the device's pixels.
  BaseFont.Height = Source.Height;
  BaseFont.Size = Source.Size;
  SetSubscript(Source.Subscript);
  SetSuperscript(Source.Superscript);
  SetFontRotation(Source.Rotation);
  SetFontAlign(Source.Align);
  BaseFontChanged = true;
  FontOnChange(this);
}

std::unique_ptr<TFont> TBaseReport::CreateFont(const String& NewName, int NewSize) {
  auto Font = std::make_unique<TFont>();
  Font->SetName(NewName);
  Font->SetSize(NewSize);
  Font->SetPitch(fpDefault);
  Font->SetColor(clBlack);
  Font->SetStyle(TFontStyles());
  return Font;
}

bool TBaseReport::PushFont() {
  if (BlockTextOp) return true;
  FontStack.push_back(BaseFont);
  return true;
}

bool TBaseReport::PopFont() {
  if (BlockTextOp) return true;
  if (FontStack.empty()) return false;
  SetBaseFont(FontStack.back());
  FontStack.pop_back();
  return true;
}

bool TBaseReport::SaveFont(int Index) {
  if (Index < 1 || Index > 10) return false;
  SaveFontArr[static_cast<std::size_t>(Index - 1)] = BaseFont;
  return true;
}

bool TBaseReport::RestoreFont(int Index) {
  if (Index < 1 || Index > 10) return false;
  const TSaveFont& Slot = SaveFontArr[static_cast<std::size_t>(Index - 1)];
  if (Slot.Name.empty()) return false;
  SetBaseFont(Slot);
  return true;
}

// --- Realising the font ----------------------------------------------------------------

std::uint8_t TBaseReport::DefaultCharset() {
  // The character set of the system's ANSI code page. This platform's code
  // page is always Windows-1252, whose set is the default one; the sets of
  // the other code pages (874 Thai, 932 Japanese, 1251 Cyrillic, ...) cannot
  // come up here.
  return DEFAULT_CHARSET;
}

std::uint8_t TBaseReport::ResolveCharset(std::uint8_t C, const String& FaceName) {
  if (C != DEFAULT_CHARSET) return C;
  const std::uint8_t ByLocale = LocaleCharset();
  if (ByLocale != DEFAULT_CHARSET) return ByLocale;
  // A face installed in one character set only (a symbol face) gets that set.
  const std::vector<std::uint8_t> Sets = EnumFontFamilyCharSets(FaceName);
  if (Sets.empty()) return DEFAULT_CHARSET;
  for (std::uint8_t Set : Sets)
    if (Set != Sets.front()) return DEFAULT_CHARSET;
  return Sets.front();
}

void TBaseReport::SelectKDFont() {
  if (BaseFontChanged) {
    BaseFont.Handle.reset();
    BaseFontChanged = false;
  }
  if (!BaseFont.Handle) {
    for (auto It = FontList.begin(); It != FontList.end(); ++It) {
      if (!SameRealisedFont(*It, BaseFont)) continue;
      BaseFont.Handle = It->Handle;
      BaseFont.Ascent = It->Ascent;
      BaseFont.Descent = It->Descent;
      BaseFont.InternalLeading = It->InternalLeading;
      BaseFont.Index = It->Index;
      // Alternating fonts are then found at the first comparison.
      FontList.splice(FontList.begin(), FontList, It);
      break;
    }
  }
  HDC DC = GetCanvas()->Handle();
  if (BaseFont.Handle) {
    SaveCanvasFont = DC->SelectFont(BaseFont.Handle);
  } else {
    const bool Script = BaseFont.Superscript || BaseFont.Subscript;
    double Height = FZoom / 100.0 * FYDPI * BaseFont.Height;
    if (Script) Height /= ScriptReduction;
    TLogFont LogFont;
    LogFont.Height = -RoundHalfEven(Height);
    LogFont.Width = RoundHalfEven(FXDPI * BaseFont.Width * FZoom / 100.0);
    LogFont.Escapement = BaseFont.Rotation * 10;
    LogFont.Orientation = 0;
    LogFont.Weight = BaseFont.Bold ? FW_BOLD : FW_NORMAL;
    LogFont.Italic = BaseFont.Italic;
    LogFont.Underline = BaseFont.Underline;
    LogFont.StrikeOut = BaseFont.Strikeout;
    LogFont.FaceName = BaseFont.Name;
    LogFont.PitchAndFamily = BaseFont.Pitch == fpVariable ? VARIABLE_PITCH
                             : BaseFont.Pitch == fpFixed  ? FIXED_PITCH
                                                          : DEFAULT_PITCH;
    LogFont.CharSet = ResolveCharset(static_cast<std::uint8_t>(BaseFont.CharSet), BaseFont.Name);
    HFONT Font = CreateFontIndirect(LogFont);
    SaveCanvasFont = DC->SelectFont(Font);
    TTextMetric Metrics;
    if (!GetTextMetrics(DC, Metrics)) {
      DC->SelectFont(SaveCanvasFont);
      RaiseLastOSError(ENOENT);  // the face's font file could not be read
    }
    const double Scale = 10000.0 / (FYDPI * FScaleY * FZoom);
    BaseFont.Ascent = Metrics.tmAscent * Scale;
    BaseFont.Descent = Metrics.tmDescent * Scale;
    BaseFont.InternalLeading = Metrics.tmInternalLeading * Scale;
    if (Script) {
      BaseFont.Ascent /= 2.0;
      BaseFont.Descent /= 2.0;
      BaseFont.InternalLeading /= 2.0;
    }
    BaseFont.Handle = std::move(Font);
    BaseFont.Index = static_cast<std::uint16_t>(std::min<std::size_t>(FontList.size(), 0xFFFF));
    FontList.push_back(BaseFont);
  }
  const TColor Color = ColorToRGB(BaseFont.Color);
  const bool Monochrome = !FNoNTColorFix && DC->GetNumColors() == 2 && Destination() == rdPrinter;
  DC->SetTextColor(Monochrome && Color != clWhite ? clBlack : Color);
}

void TBaseReport::SelectCanvasFont() {
  HDC DC = GetCanvas()->Handle();
  DC->SelectFont(SaveCanvasFont);
  DC->SetTextColor(ColorToRGB(GetCanvas()->GetFont()->GetColor()));
}

void TBaseReport::UpdateFont() {
  if (!BaseFontChanged) return;
  SelectKDFont();
  SelectCanvasFont();
}

void TBaseReport::FreeFontCache() {
  BaseFont.Handle.reset();
  SaveCanvasFont.reset();
  FontList.clear();
}

// --- Line metrics -------------------------------------------------------------------------

void TBaseReport::ResetLineHeight() {
  if (!FPrinting) return;
  UpdateFont();
  FAscentHeight = BaseFont.Ascent;
  FDescentHeight = BaseFont.Descent;
  switch (FLineHeightMethod) {
    case lhmLinesPerInch:
      FLineHeight = 1.0 / FLinesPerInch;
      break;
    case lhmFont:
      FLineHeight = BaseFont.Size / 60.0;
      break;
    case lhmUser:
      break;
  }
}

double TBaseReport::GetFontTop() const { return YI2U(FCursorYPos - FAscentHeight); }

void TBaseReport::SetFontTop(double Value) {
  ResetLineHeight();
  FCursorYPos = YU2I(Value) + FAscentHeight;
}

double TBaseReport::GetFontBaseline() const { return YI2U(FCursorYPos); }

void TBaseReport::SetFontBaseline(double Value) {
  ResetLineHeight();
  FCursorYPos = YU2I(Value);
}

double TBaseReport::GetFontBottom() const { return YI2U(FCursorYPos + FDescentHeight); }

void TBaseReport::SetFontBottom(double Value) {
  ResetLineHeight();
  FCursorYPos = YU2I(Value) - FDescentHeight;
}

double TBaseReport::GetLineTop() const { return GetFontBottom() - YI2U(FLineHeight); }

void TBaseReport::SetLineTop(double Value) {
  ResetLineHeight();
  FCursorYPos = YU2I(Value) + FLineHeight - FDescentHeight;
}

double TBaseReport::GetLineMiddle() const { return GetFontBottom() - YI2U(FLineHeight) / 2.0; }

void TBaseReport::SetLineMiddle(double Value) {
  ResetLineHeight();
  FCursorYPos = YU2I(Value) + FLineHeight / 2.0 - FDescentHeight;
}

void TBaseReport::SetLineHeight(double Value) {
  FLineHeightMethod = lhmUser;
  FLineHeight = YU2I(Value);
}

void TBaseReport::SetLinesPerInch(int Value) {
  if (Value <= 0) return;
  FLinesPerInch = Value;
  ResetLineHeight();
}

// --- Lines ------------------------------------------------------------------------------

void TBaseReport::SetLineNum(int Value) {
  FLineNum = Value;
  ResetLineHeight();
  ResetTabs();
  PlaceCursorX(LineStartPos());
  FCursorYPos = Value * FLineHeight + FTopSection - FDescentHeight;
}

void TBaseReport::SetColumnNum(int Value) {
  FColumnNum = Value;
  PlaceCursorX(LineStartPos());
  ResetTabs();
}

void TBaseReport::Cr() { PlaceCursorX(LineStartPos()); }

void TBaseReport::Lf() {
  ResetLineHeight();
  ++FLineNum;
  FCursorYPos += FLineHeight;
}

void TBaseReport::SoftLine() {
  if (FColumnNum >= FColumns || LinesLeft() > 1) {
    Cr();
    Lf();
  } else {
    SetLineNum(1);
    SetColumnNum(FColumnNum + 1);
    DoNewColumn();
  }
  ResetTabs();
  if (!(GetSectionBottom() > GetLineBottom())) DoEndOfSection();
}

void TBaseReport::NewLine() {
  SoftLine();
  NewPara();
}

void TBaseReport::AdjustLine() {
  if (FPrinting) SetLineTop(GetLineTop());
}

void TBaseReport::SetTopOfPage() {
  FTopSection = YU2I(GetFontBottom());
  SetLineNum(0);
}

int TBaseReport::LinesLeft() {
  const double Bottom = YU2I(GetFontBottom());
  if (Bottom > FBottomSection) return 0;
  return TruncCount((FBottomSection - Bottom) / FLineHeight) + 1;
}

int TBaseReport::ColumnLinesLeft() {
  const double Bottom = YU2I(GetFontBottom());
  if (Bottom > FBottomSection && FColumnNum >= FColumns) return 0;
  std::int64_t Result = LinesLeft();
  if (FColumns > FColumnNum)
    Result += std::int64_t{FColumns - FColumnNum} * TruncCount((FBottomSection - FTopSection) / FLineHeight);
  return static_cast<int>(std::min<std::int64_t>(Result, std::numeric_limits<int>::max()));
}

// --- Columns ------------------------------------------------------------------------------

void TBaseReport::SetColumns(int NewColumns, double Between) {
  if (NewColumns < 1) NewColumns = 1;
  FColumnWidth = (XU2I(Between) + FRightSection - FLeftSection) / NewColumns;
  FColumnBetween = XU2I(Between);
  FColumns = NewColumns;
  SetColumnNum(1);
  DoNewColumn();
}

void TBaseReport::SetColumnWidth(double Width, double Between) {
  FColumnWidth = XU2I(Width + Between);
  if (FColumnWidth <= 0.0) FColumnWidth = FRightSection - FLeftSection;
  FColumnBetween = XU2I(Between);
  FColumns = FColumnWidth > 0.0 ? TruncCount((FRightSection - FLeftSection) / FColumnWidth) : 0;
  SetColumnNum(1);
  DoNewColumn();
}

void TBaseReport::ClearColumns() {
  FColumnWidth = FRightSection - FLeftSection;
  FColumnBetween = 0.0;
  FColumns = 1;
  SetColumnNum(1);
}

void TBaseReport::NewColumn() {
  if (FColumnNum >= FColumns) {
    NewPage();
    return;
  }
  SetLineNum(1);
  SetColumnNum(FColumnNum + 1);
  DoNewColumn();
}
