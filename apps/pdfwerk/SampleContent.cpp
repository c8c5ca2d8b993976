#include "SampleContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kPictureWidth = 167;
constexpr int kPictureHeight = 137;

struct TRgb {
  std::uint8_t R, G, B;
};

void Put(TBitmap& Bitmap, int X, int Y, TRgb C) {
  std::uint8_t* pixel = Bitmap.ScanLine(Y) + 4 * X;
  pixel[0] = C.B;
  pixel[1] = C.G;
  pixel[2] = C.R;
  pixel[3] = 255;
}

void FillRect(TBitmap& Bitmap, int X1, int Y1, int X2, int Y2, TRgb C) {
  for (int y = Y1; y < Y2; ++y)
    for (int x = X1; x < X2; ++x) Put(Bitmap, x, y, C);
}

}  // namespace

String TLinesMemo::GetText() const {
  String text;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += FLines[i];
  }
  return text;
}

// A sheet of paper with a red title bar and grey text lines, half covered by
// a blue disc: shapes that stay recognisable at every scale the samples use.
std::unique_ptr<TBitmap> MakeSamplePicture() {
  auto bitmap = std::make_unique<TBitmap>(kPictureWidth, kPictureHeight);
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetTransparent(true);
  TBitmap& b = *bitmap;
  FillRect(b, 0, 0, kPictureWidth, kPictureHeight, {255, 255, 255});

  // The sheet, its outline and the folded top-right corner.
  constexpr int left = 36, top = 8, right = 124, bottom = 128, fold = 18;
  const TRgb outline{96, 96, 96};
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const bool cut = x - (right - fold) > y - top;
      if (cut) continue;
      const bool edge = x == left || x == right - 1 || y == top || y == bottom - 1 || x - (right - fold) == y - top;
      // A shade off the background's white, so that keying it out keeps the sheet.
      Put(b, x, y, edge ? outline : TRgb{253, 253, 253});
    }
  for (int y = top; y < top + fold; ++y)
    for (int x = right - fold; x < right - fold + (y - top); ++x) Put(b, x, y, TRgb{208, 208, 208});

  FillRect(b, left + 8, top + 14, right - fold - 4, top + 32, {200, 30, 30});
  for (int line = 0; line < 8; ++line) {
    const int y = top + 42 + 9 * line;
    const int end = right - 10 - (line * 23) % 37;
    FillRect(b, left + 8, y, end, y + 3, {110, 110, 110});
  }

  // The disc, lighter towards its upper left.
  constexpr double cx = 120.0, cy = 100.0, radius = 30.0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d > radius) continue;
      const double light = std::min(1.0, std::hypot(x + 0.5 - (cx - 10), y + 0.5 - (cy - 10)) / (radius + 15));
      const auto shade = static_cast<std::uint8_t>(120 * (1.0 - light));
      Put(b, x, y,
          TRgb{static_cast<std::uint8_t>(20 + shade / 2), static_cast<std::uint8_t>(80 + shade / 2),
               static_cast<std::uint8_t>(135 + shade)});
    }
  return bitmap;
}
