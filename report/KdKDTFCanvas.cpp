// The code routines that need a canvas: applying codes to the canvas base font
// and measuring coded text.
#include "KdKDTF.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Character.h"
#include "KdBase.h"
#include "detail/FontGuards.h"

using kd_detail::TFontScope;
using kd_detail::TSelectedFont;

namespace {

int ClampToInt(std::int64_t Value) {
  return static_cast<int>(std::clamp<std::int64_t>(Value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

void ApplyKDTFToFont(TBaseReport& Report, std::u16string_view Codes) {
  TSaveFont Font = Report.GetBaseFont();
  try {
    ApplyKDTFToSaveFont(Font, Codes, [&Report](const String& Address) {
      if (Address.empty())
        Report.EndLink();
      else
        Report.StartLink(Address);
    });
  } catch (const EConvertError&) {
    // The codes before the bad one stay applied, as they do on a format state.
    Report.SetBaseFont(Font);
    throw;
  }
  Report.SetBaseFont(Font);
}

void ApplyNextKDTFSegment(TBaseReport& Report, std::u16string_view Text, int& Pos, String& Plain) {
  String Codes;
  NextKDTFSegment(Text, Pos, Plain, Codes);
  if (!Codes.empty()) ApplyKDTFToFont(Report, Codes);
}

int TabbedTextWidth(TBaseReport& Report, std::u16string_view Text, int StartWidth) {
  std::int64_t W = StartWidth;
  std::size_t Start = 0;
  std::size_t TabPos = FindUnit(Text, u'\t');
  if (TabPos == std::u16string_view::npos) return ClampToInt(W + (Text.empty() ? 0 : Report.PlainTextWidth(Text)));
  const std::int64_t T = RoundHalfEven(Report.XU2I(Report.GetFixedTabWidth()) * Report.GetXDPI());
  const std::int64_t Reach = RoundHalfEven(KDTFTabReach * Report.GetXDPI());
  for (; TabPos != std::u16string_view::npos; TabPos = FindUnit(Text, u'\t', Start)) {
    if (TabPos > Start) W += Report.PlainTextWidth(Text.substr(Start, TabPos - Start));
    // On to the next stop beyond W + Reach: a W on a stop moves on too.
    if (T > 0) W = ((W + Reach) / T + 1) * T;
    Start = TabPos + 1;
  }
  if (Start < Text.size()) W += Report.PlainTextWidth(Text.substr(Start));
  return ClampToInt(W);
}

int KDTFDeviceWidth(TBaseReport& Report, std::u16string_view Text) {
  const TFontScope Scope(Report);
  const int Len = static_cast<int>(Text.size());
  int Pos = 1;
  int W = 0;
  String Plain;
  do {
    ApplyNextKDTFSegment(Report, Text, Pos, Plain);
    if (!Plain.empty()) {
      const TSelectedFont Selected(Report);
      W = TabbedTextWidth(Report, Plain, W);
    }
  } while (Pos <= Len);
  return W == 0 ? 1 : W;
}

double KDTFLineHeight(TBaseReport& Report, std::u16string_view Text) {
  const TFontScope Scope(Report);
  const int Len = static_cast<int>(Text.size());
  int Pos = 1;
  double H = 0.0;
  String Plain, Codes;
  do {
    NextKDTFSegment(Text, Pos, Plain, Codes);
    // The line's links are left to its printing: started here, a link would
    // also cover the text before it.
    if (!Codes.empty()) {
      TSaveFont Font = Report.GetBaseFont();
      ApplyKDTFToSaveFont(Font, Codes);
      Report.SetBaseFont(Font);
    }
    H = std::max(H, Report.GetFontHeight());
  } while (Pos <= Len);
  return H;
}
