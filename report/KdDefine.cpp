/*
 * Shared routines of the report engine. TTabList owns its tabs through unique_ptr and copies them
 * deeply. A single translation hook is shared by the whole process and guarded by a mutex. Report
 * macros come out in one of two ways: either straight from MacroValue, or as a marker from
 * MacroMarkerText that ExpandMacroMarkers later replaces with the same MacroValue. The rest are
 * small helpers for rounding, UTF-16 output, shading and paper-size lookup.
 */
#include "KdDefine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "Character.h"

// --- TFormatState ---------------------------------------------------------------

TFormatState::~TFormatState() {
  // Unlink the chain node by node: a node whose only holder is this chain is
  // emptied of its own link before it dies, so no destructor recurses.
  std::shared_ptr<TFormatState> link = std::move(Prev);
  // The walk stops at a node that something else still holds, and leaves the rest of the chain to
  // that holder.
  while (link && link.use_count() == 1) {
    std::shared_ptr<TFormatState> next = std::move(link->Prev);
    link = std::move(next);
  }
}

// --- TTabList -----------------------------------------------------------------

TTab& TTabList::Items(int Index) const {
  // Raises for an index outside the list, where Find would return null.
  TTab* tab = Find(Index);
  if (!tab) throw Exception(Format(u"List index out of bounds (%d)", {std::int64_t{Index}}));
  return *tab;
}

TTab* TTabList::Find(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

// A null tab is replaced by a default one. The returned reference stays valid as the list grows,
// because each tab lives in its own allocation; SetTab keeps it as CurrentTab.
TTab& TTabList::Add(std::unique_ptr<TTab> Tab) {
  if (!Tab) Tab = std::make_unique<TTab>();
  FItems.push_back(std::move(Tab));
  return *FItems.back();
}

void TTabList::Delete(int Index) {
  Items(Index);  // raises for a bad index
  FItems.erase(FItems.begin() + Index);
}

// Copies into a separate vector first, so if a copy fails the list is left unchanged.
void TTabList::Assign(const TTabList& AValue) {
  if (&AValue == this) return;
  std::vector<std::unique_ptr<TTab>> copies;
  copies.reserve(AValue.FItems.size());
  for (const auto& tab : AValue.FItems) copies.push_back(std::make_unique<TTab>(*tab));
  FItems = std::move(copies);
}

// --- Components ---------------------------------------------------------------

TKdComponent::TKdComponent(TComponent* AOwner) : TComponent(AOwner), FVersion(u"9.0.0 (VCL2011)") {}

// --- Errors and translation -------------------------------------------------------

void RaiseEngineError(const String& Msg) { throw EKalendo(Msg); }

namespace {

// The hook is copied out under the lock and called outside it, so a slow or
// re-entrant translator never blocks other threads or a replacement.
std::mutex& TranslateMutex() {
  // Local statics are built on first use, whatever order the program starts in.
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<const TTranslateTextHook>& TranslateHook() {
  static std::shared_ptr<const TTranslateTextHook> hook;
  return hook;
}

}  // namespace

String TranslateText(std::u16string_view Text) {
  std::shared_ptr<const TTranslateTextHook> hook;
  {
    std::lock_guard lock(TranslateMutex());
    hook = TranslateHook();
  }
  String text(Text);
  // With no hook set, the text comes back unchanged.
  if (!hook) return text;
  return (*hook)(text);
}

// An empty hook clears the hook. Returns the previous hook, or an empty function if none was set.
TTranslateTextHook SetTranslateText(TTranslateTextHook Hook) {
  std::shared_ptr<const TTranslateTextHook> next;
  if (Hook) next = std::make_shared<const TTranslateTextHook>(std::move(Hook));
  std::shared_ptr<const TTranslateTextHook> previous;
  {
    std::lock_guard lock(TranslateMutex());
    previous = std::exchange(TranslateHook(), std::move(next));
  }
  return previous ? *previous : TTranslateTextHook();
}

// --- Routines -----------------------------------------------------------------

int RoundHalfEven(double Value) {
  // NaN gives 0, and values beyond the int range are clamped to its limits.
  if (std::isnan(Value)) return 0;
  constexpr double lowest = std::numeric_limits<int>::min();
  constexpr double highest = std::numeric_limits<int>::max();
  if (Value <= lowest) return std::numeric_limits<int>::min();
  if (Value >= highest) return std::numeric_limits<int>::max();
  // Truncating through an integer is exact in this range, and cheaper than a
  // call to floor.
  double whole = static_cast<double>(static_cast<std::int64_t>(Value));
  // The cast truncates toward zero, so negative values step down one. For example, -2.5 gives a
  // whole part of -3 with a fraction of 0.5; -3 is odd, so the result is -2. Likewise 2.5 gives 2
  // and 3.5 gives 4.
  if (whole > Value) whole -= 1.0;
  const double fraction = Value - whole;
  double rounded = whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) rounded = whole + 1.0;
  return static_cast<int>(rounded);
}

String EngineUpperCase(const String& S) { return AnsiUpperCase(S); }

void WriteUnicodeText(TStream& Stream, std::u16string_view S) {
  std::string bytes;
  bytes.reserve(S.size() * 2);
  for (char16_t unit : S) {
    // Writes the low byte first (UTF-16LE) with no byte order mark.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

TColor ShadeToColor(TColor Color, std::uint8_t Percent) {
  const int kept = std::min<int>(Percent, 100);
  const TColor rgb = ColorToRGB(Color);
  // Moves each channel toward 255 by (100 - kept) percent. For example, with 25 percent a channel
  // of 0 becomes 255 * 75 / 100 = 191, 100 keeps the colour and 0 gives white.
  const auto lighten = [kept](int c) { return c + (255 - c) * (100 - kept) / 100; };
  return RGB(lighten(GetRValue(rgb)), lighten(GetGValue(rgb)), lighten(GetBValue(rgb)));
}

// --- Report macros --------------------------------------------------------------

String MacroValue(int Id, const TMacroValues& Values) {
  // By ordinal, midCurrDateShort to midCurrTime24.
  static constexpr std::u16string_view DatePictures[] = {u"ddddd", u"dddddd", u"mm/dd/yy",   u"dd/mm/yy",
                                                         u"t",     u"tt",     u"hh:nn ampm", u"hh:nn"};
  if (Id < midCurrDateShort || Id > midUser20) return String();
  // The table is indexed by Id itself, so it only lines up while midCurrDateShort is ordinal 0.
  if (Id <= midCurrTime24) return FormatDateTime(String(DatePictures[Id]), Values.DateTime);
  switch (Id) {
    case midFirstPage:
      return IntToStr(Values.FirstPage);
    case midLastPage:
      return IntToStr(Values.LastPage);
    case midTotalPages:
      return IntToStr(Values.TotalPages);
    case midCurrentPage:
      return IntToStr(Values.CurrentPage);
    case midRelativePage:
      return Values.RelativePage ? IntToStr(*Values.RelativePage) : String();
    case midPrinterName:
    case midDriverName:
    case midPortName:
      return Values.DeviceName ? Values.DeviceName(static_cast<TMacroID>(Id)) : String();
    default:
      break;
  }
  const int Line = Id - midUser01;
  return Values.Data != nullptr && Line < Values.Data->Count() ? Values.Data->GetString(Line) : String();
}

String MacroMarkerText(TMacroID Id) {
  String S(MacroMarker);
  // Id 7 gives the digits "07"; only the last two decimal digits are kept.
  S.push_back(static_cast<char16_t>(u'0' + Id / 10 % 10));
  S.push_back(static_cast<char16_t>(u'0' + Id % 10));
  return S;
}

String ExpandMacroMarkers(const String& Text, const TMacroValues& Values) {
  const auto IsDigit = [](char16_t C) { return C >= u'0' && C <= u'9'; };
  String Out;
  std::size_t Pos = 0;
  for (;;) {
    const std::size_t Found = Text.find(MacroMarker, Pos);
    if (Found == String::npos) break;
    Out.append(Text, Pos, Found - Pos);
    const std::size_t Digits = Found + MacroMarker.size();
    const String Number = Text.substr(Digits, 2);
    if (Number.size() != 2 || !IsDigit(Number[0]) || !IsDigit(Number[1]))
      throw EConvertError(Format(u"'%s' is not a valid integer value", {Number}));
    Out += MacroValue((Number[0] - u'0') * 10 + (Number[1] - u'0'), Values);
    Pos = Digits + 2;
  }
  // When no marker was found, the text comes back as it is.
  if (Pos == 0) return Text;
  Out.append(Text, Pos, String::npos);
  return Out;
}

const TPaperSizeName* FindPaperSizeName(TZephraPaperSize PaperSize) {
  // A linear search that returns null for a size not in the table.
  for (const TPaperSizeName& row : PaperSizeNames)
    if (row.PaperSize == PaperSize) return &row;
  return nullptr;
}
