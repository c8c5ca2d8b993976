#pragma once
// The font metrics cache: text widths without a platform call per string.
//
// One width handler per font key measures the font's character widths once,
// at an em of 600 pixels, and afterwards gives the width of any string at any
// size and resolution by arithmetic. The process-wide manager is shared by
// every thread: lookups of known fonts run concurrently; measuring a new font
// happens outside the lock, so two threads may measure the same key at once,
// and then the first handler to be stored wins and the other is freed.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "Classes.h"
#include "Graphics.h"
#include "SysUtils.h"

// The em height, in pixels, at which handlers measure.
inline constexpr int KdFontMeasureEm = 600;

// A width handler; the base measures nothing.
class TKDBaseFontHandler : public TObject {
 public:
  // Stores nothing; derived handlers measure Font here.
  explicit TKDBaseFontHandler(const TFont& Font);
  // Width of Value in pixels at DPI for a font of FontSize points; the base
  // raises EAbstractError.
  virtual int TextWidth(std::u16string_view Value, int DPI, double FontSize) const;
};

// Proportional fonts. FFontTable holds the advance of each character code
// 0..255 at an em of 600 pixels, except that slots 0x80..0x9F (control codes
// that are never drawn) hold the characters the ANSI code page puts there, so
// that typographic quotes, dashes, the euro sign and the like measure right.
// Other characters are as wide as the glyph that draws them: the face's own,
// or that of the face standing in for it (DrawingFace), or the face's missing
// glyph when no installed face has one; a surrogate pair is one character
// and a lone surrogate is measured as U+FFFD, as both are drawn.
class TKDTrueTypeFontHandler : public TKDBaseFontHandler {
 public:
  explicit TKDTrueTypeFontHandler(const TFont& Font);
  int TextWidth(std::u16string_view Value, int DPI, double FontSize) const override;
  const std::array<std::int32_t, 256>& FontTable() const { return FFontTable; }

 private:
  std::array<std::int32_t, 256> FFontTable{};
  TFontFacePtr FFace;  // the face measured; null when none could be read
};

// Fixed-pitch fonts: every character the face draws itself is as wide as "A"
// (FFontWidth, at an em of 600 pixels); others as the glyph of the face that
// stands in for them; a surrogate pair counts once.
class TKDNonProportionalFontHandler : public TKDBaseFontHandler {
 public:
  explicit TKDNonProportionalFontHandler(const TFont& Font);
  int TextWidth(std::u16string_view Value, int DPI, double FontSize) const override;
  std::int32_t FontWidth() const { return FFontWidth; }

 private:
  std::int32_t FFontWidth = 0;
  TFontFacePtr FFace;
};

// "Name|CharSet" then "|B" (bold), "|I" (italic), "|V" (fpVariable) or "|F"
// (fpFixed). Size, colour, underline and strikeout are not part of it.
String GetFontKey(const TFont& Font);

// The cache of handlers by font key (keys compare without regard to ASCII
// case, as face names do). Owns its handlers; the cache only grows, so a
// handler returned stays valid while the manager lives.
class TKDFontManager : public TObject {
 public:
  TKDFontManager();
  ~TKDFontManager() override;
  TKDFontManager(const TKDFontManager&) = delete;
  TKDFontManager& operator=(const TKDFontManager&) = delete;

  // Width of Value in pixels at the font's own PixelsPerInch; the size is
  // the absolute font Height (a positive cell height is taken as the em).
  int TextWidth(const TFont& Font, std::u16string_view Value);
  // The handler for Font, from the cache or newly measured; never null.
  TKDBaseFontHandler* GetFontHandler(const TFont& Font);
  // Number of cached handlers.
  int Count() const;

 protected:
  // Measures a font not yet cached: a proportional handler when the
  // platform's text metrics say variable pitch, else a fixed-pitch one.
  // Runs without the lock held.
  virtual std::unique_ptr<TKDBaseFontHandler> CreateHandler(const TFont& Font);

 private:
  struct TKeyLess {
    bool operator()(const String& a, const String& b) const;
  };

  TKDBaseFontHandler* Lookup(const String& Key) const;

  const std::uint64_t FId;  // distinguishes managers in the per-thread last-hit memo
  mutable std::shared_mutex FLock;
  std::map<String, std::unique_ptr<TKDBaseFontHandler>, TKeyLess> FFontList;
};

// The process-wide manager, made on first use and freed at the end of the
// process.
TKDFontManager& FontManager();
