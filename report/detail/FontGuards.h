#pragma once
// Scoped font changes on a report canvas: the matching call runs on every way
// out, exceptions included.
#include "KdBase.h"

namespace kd_detail {

// Pushes the canvas font; pops it again at the end of the scope.
class TFontScope {
 public:
  explicit TFontScope(TBaseReport& Report) : FReport(Report) { FReport.PushFont(); }
  ~TFontScope() { FReport.PopFont(); }
  TFontScope(const TFontScope&) = delete;
  TFontScope& operator=(const TFontScope&) = delete;

 private:
  TBaseReport& FReport;
};

// Realises the base font for measuring; puts the canvas font back at the end
// of the scope.
class TSelectedFont {
 public:
  explicit TSelectedFont(TBaseReport& Report) : FReport(Report) { FReport.SelectKDFont(); }
  ~TSelectedFont() { FReport.SelectCanvasFont(); }
  TSelectedFont(const TSelectedFont&) = delete;
  TSelectedFont& operator=(const TSelectedFont&) = delete;

 private:
  TBaseReport& FReport;
};

}  // namespace kd_detail
