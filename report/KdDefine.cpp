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
  while (link && link.use_count() == 1) {
    std::shared_ptr<TFormatState> next = std::move(link->Prev);
    link = std::move(next);
  }
}

// --- TTabList -----------------------------------------------------------------

TTab& TTabList::Items(int Index) const {
  TTab* tab = Find(Index);
  if (!tab) throw Exception(Format(u"List index out of bounds (%d)", {std::int64_t{Index}}));
  return *tab;
}

TTab* TTabList::Find(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

TTab& TTabList::Add(std::unique_ptr<TTab> Tab) {
  if (!Tab) Tab = std::make_unique<TTab>();
  FItems.push_back(std::move(Tab));
  return *FItems.back();
}

void TTabList::Delete(int Index) {
  Items(Index);  // raises for a bad index
  FItems.erase(FItems.begin() + Index);
}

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
  if (!hook) return text;
  return (*hook)(text);
}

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
  if (std::isnan(Value)) return 0;
  constexpr double lowest = std::numeric_limits<int>::min();
  constexpr double highest = std::numeric_limits<int>::max();
  if (Value <= lowest) return std::numeric_limits<int>::min();
  if (Value >= highest) return std::numeric_limits<int>::max();
  // Truncating through an integer is exact in this range, and cheaper than a
  // call to floor.
  double whole = static_cast<double>(static_cast<std::int64_t>(Value));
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
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

TColor ShadeToColor(TColor Color, std::uint8_t Percent) {
  const int kept = std::min<int>(Percent, 100);
  const TColor rgb = ColorToRGB(Color);
  const auto lighten = [kept](int c) { return c + (255 - c) * (100 - kept) / 100; };
  return RGB(lighten(GetRValue(rgb)), lighten(GetGValue(rgb)), lighten(GetBValue(rgb)));
}

const TPaperSizeName* FindPaperSizeName(TZephraPaperSize PaperSize) {
  for (const TPaperSizeName& row : PaperSizeNames)
    if (row.PaperSize == PaperSize) return &row;
  return nullptr;
}
