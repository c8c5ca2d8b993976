#pragma once
// What the window shows and the samples print besides their fixed texts: the
// five lines of Memo1, the long text of Memo2 and the picture of Image1. The
// window loads its controls from here and the command-line tool prints these
// same contents, so both produce the same five documents.
#include <array>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "MemoControls.h"
#include "SysUtils.h"

inline constexpr std::array<const char16_t*, 5> kMemo1Lines = {
    u"Lines from this memo will be printed to PDF.", u"This is sample line text number 2.",
    u"This is sample line text number 3.",           u"This is sample line text number 4.",
    u"This is sample line text number 5.",
};

// Memo2's placeholder text (Memo2.txt): 15 paragraphs of one line each,
// separated by empty lines. The memo buffer prints every line as a paragraph
// and wraps it at the print width, so a paragraph must not be broken into
// lines of its own: a line a little wider than the print area would leave a
// word or two on a line of their own.
std::vector<String> Memo2Lines();

// Image1's picture: 167 x 137 pixels, 32 bits per pixel, opaque, marked
// transparent as Image1 shows it. Its background is pure white: the window
// keys out the colour of the bottom-left pixel, and on a PDF page the
// background is the paper's own white.
std::unique_ptr<TBitmap> MakeSamplePicture();

// A memo control over a fixed list of lines, for printing without a window.
class TLinesMemo final : public TMemoControl {
 public:
  explicit TLinesMemo(std::vector<String> Lines) : FLines(std::move(Lines)) {}
  String GetText() const override;
  int GetLineCount() const override { return static_cast<int>(FLines.size()); }
  String GetLine(int Index) const override { return FLines.at(static_cast<std::size_t>(Index)); }

 private:
  std::vector<String> FLines;
};
