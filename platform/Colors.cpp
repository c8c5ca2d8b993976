/*
 * Turns a colour value into a plain RGB one: values whose top byte is all ones are system colour
 * numbers looked up in a fixed palette, and every other value passes through unchanged.
 */
#include "Colors.h"

namespace {
// The classic desktop palette, indexed by system colour number.
constexpr TColor kSystemPalette[31] = {RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
                                       RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
                                       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
                                       RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
                                       RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
                                       RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
                                       RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
                                       RGB(215, 228, 242), RGB(0, 120, 215),   RGB(240, 240, 240)};
}  // namespace

TColor ColorToRGB(TColor color) {
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0xFF000000u) return color;
  // Only the low byte picks the entry; the middle bytes are ignored. For example, 0xFF000005 gives
  // kSystemPalette[5], white.
  const int index = color & 0xFF;
  // Numbers 31 to 255 are past the palette's end and give clBlack.
  return index < 31 ? kSystemPalette[index] : clBlack;
}
