// Graphics state of the report canvas: pens, brushes, graphic sizes,
// hyperlinks, the frame mode and the line buffer.
#include "KdBase.h"

#include <algorithm>
#include <cmath>

namespace {

// Ends of buffered segments closer than this (user units) count as touching.
constexpr double LineTolerance = 0.0001;

// True only when the pen matches in colour, mode, style and width, so lines drawn with different
// pens are never merged.
bool SamePen(const TLineList& Line, const TLogPen& Pen) {
  return Line.Color == Pen.Color && Line.Mode == Pen.Mode && Line.Style == Pen.Style && Line.Width == Pen.Width;
}

// Gives the canvas the pen an entry was buffered with, so FlushLineLists redraws each line as it
// was drawn.
void ApplyPen(TPen* Pen, const TLineList& Line) {
  Pen->SetColor(Line.Color);
  Pen->SetMode(Line.Mode);
  Pen->SetStyle(Line.Style);
  Pen->SetWidth(Line.Width);
}

}  // namespace

// --- Pens and brushes -----------------------------------------------------------------

int TBaseReport::PenWidthPixels(int NewWidth) const {
  // A width of zero or more is already in pixels. A negative width from -1 to -10000 is read as
  // magnitude / 100; anything below that is read as (magnitude - 10000) / 10000. The result is
  // then scaled by FXDPI, FScaleX and FZoom. For example, with values of 600, 100 and 100, a width
  // of -50 gives 0.5 * 600 * 100 * 100 / 10000 = 300 pixels.
  if (NewWidth >= 0) return NewWidth;
  const double Magnitude = -static_cast<double>(NewWidth);
  const double Inches = NewWidth >= -10000 ? Magnitude / 100.0 : (Magnitude - 10000.0) / 10000.0;
  const int Pixels = RoundHalfEven(Inches * FXDPI * FScaleX * FZoom / 10000.0);
  // A width that rounds to 0 becomes 1, so the pen never disappears.
  return Pixels == 0 ? 1 : Pixels;
}

void TBaseReport::SetPen(TColor NewColor, TPenStyle NewStyle, int NewWidth, TPenMode NewMode) {
  TPen* Pen = GetCanvas()->GetPen();
  Pen->SetColor(NewColor);
  Pen->SetMode(NewMode);
  Pen->SetWidth(PenWidthPixels(NewWidth));
  Pen->SetStyle(NewStyle);
}

// Returns a pen that the caller owns, and leaves the canvas pen alone. Every negative width uses
// magnitude * FXDPI * FScaleX * FZoom / 1000000, so -50 also gives 300 at the values above, and 0
// becomes 1.
std::unique_ptr<TPen> TBaseReport::CreatePen(TColor NewColor, TPenStyle NewStyle, int NewWidth,
                                             TPenMode NewMode) const {
  auto Pen = std::make_unique<TPen>();
  Pen->SetColor(NewColor);
  Pen->SetStyle(NewStyle);
  Pen->SetMode(NewMode);
  int Pixels = NewWidth;
  if (NewWidth < 0) {
    Pixels = RoundHalfEven(-static_cast<double>(NewWidth) * FXDPI * FScaleX * FZoom / 1000000.0);
    if (Pixels == 0) Pixels = 1;
  }
  Pen->SetWidth(Pixels);
  return Pen;
}

void TBaseReport::SetBrush(TColor NewColor, TBrushStyle NewStyle, const TBitmap* NewBitmap) {
  TBrush* Brush = GetCanvas()->GetBrush();
  Brush->SetColor(NewColor);
  Brush->SetStyle(NewStyle);
  // A null bitmap leaves the brush's current bitmap in place.
  if (NewBitmap != nullptr) Brush->SetBitmap(NewBitmap);
}

std::unique_ptr<TBrush> TBaseReport::CreateBrush(TColor NewColor, TBrushStyle NewStyle, const TBitmap* NewBitmap) {
  auto Brush = std::make_unique<TBrush>();
  Brush->SetColor(NewColor);
  Brush->SetStyle(NewStyle);
  if (NewBitmap != nullptr) Brush->SetBitmap(NewBitmap);
  return Brush;
}

// --- Graphic sizes ------------------------------------------------------------------------

namespace {
// Raises for a null graphic or one with no width or height, either of which would make the ratios
// below divide by zero.
void RequireSizedGraphic(const TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->GetWidth() <= 0 || Graphic->GetHeight() <= 0)
    throw EInvalidGraphicOperation(u"The graphic has no size to keep the aspect ratio of");
}
}  // namespace

double TBaseReport::CalcGraphicWidth(double Height, const TGraphic* Graphic) {
  RequireSizedGraphic(Graphic);
  // Keeps the aspect ratio: a 200 by 100 graphic drawn 2 units high comes out 4 units wide.
  return Graphic->GetWidth() * Height / Graphic->GetHeight();
}

double TBaseReport::CalcGraphicHeight(double Width, const TGraphic* Graphic) {
  RequireSizedGraphic(Graphic);
  return Graphic->GetHeight() * Width / Graphic->GetWidth();
}

// --- Hyperlinks and frame mode ---------------------------------------------------------------

void TBaseReport::HyperlinkChanged() {}

void TBaseReport::StartLink(const String& AHyperlink) {
  FHyperLink = AHyperlink;
  // HyperlinkChanged does nothing in this class, so it runs after every change of the link.
  HyperlinkChanged();
}

void TBaseReport::EndLink() {
  FHyperLink.clear();
  HyperlinkChanged();
}

// The display text goes between two frames of control units: the opening frame carries the
// hyperlink, and the closing frame has the same form with an empty link. Together they add the six
// units counted in the reserve.
String TBaseReport::MakeLink(const String& ADisplayText, const String& AHyperlink) {
  String Result;
  Result.reserve(ADisplayText.size() + AHyperlink.size() + 6);
  Result += u'\x01';
  Result += u'A';
  Result += AHyperlink;
  Result += u'\x04';
  Result += ADisplayText;
  Result +=
      u"\x01"
      u"A\x04";
  return Result;
}

void TBaseReport::SetFrameMode(TFrameMode Value) { FFrameMode = Value; }

// --- Line buffer ------------------------------------------------------------------------------

void TBaseReport::CreateLineLists() {
  // The lists are members and always exist; they only need to be empty when
  // a report starts.
  VLineList.clear();
  HLineList.clear();
}

void TBaseReport::FreeLineLists() {
  VLineList.clear();
  // Unlike CreateLineLists, this also gives back the memory of both lists.
  VLineList.shrink_to_fit();
  HLineList.clear();
  HLineList.shrink_to_fit();
}

void TBaseReport::RememberLineStart(double X, double Y) {
  // The start is kept with the origin added, like the buffered entries.
  LastLineX = X + GetOriginX();
  LastLineY = Y + GetOriginY();
}

// Buffers only an exactly vertical or horizontal segment, and only while buffering is on. A
// zero-length segment counts as vertical. A false result leaves the drawing to the caller. The end
// point is always remembered, so the next segment starts from it.
bool TBaseReport::BufferSegment(double X, double Y) {
  X += GetOriginX();
  Y += GetOriginY();
  bool Buffered = false;
  if (!FNoBufferLine) {
    if (X == LastLineX) {
      AddBufferedLine(VLineList, std::min(Y, LastLineY), std::max(Y, LastLineY), X);
      Buffered = true;
    } else if (Y == LastLineY) {
      AddBufferedLine(HLineList, std::min(X, LastLineX), std::max(X, LastLineX), Y);
      Buffered = true;
    }
  }
  LastLineX = X;
  LastLineY = Y;
  return Buffered;
}

void TBaseReport::AddBufferedLine(std::vector<TLineList>& List, double Lo, double Hi, double C) {
  const TLogPen& Pen = GetCanvas()->GetPen()->GetLogPen();
  // Walks backwards so that erasing an entry skips none. An entry on the same line (within
  // LineTolerance) with the same pen is handled as follows. If it already covers the new range,
  // nothing is added. If it overlaps one end or lies inside the new range, it is erased and the
  // range grows to include it. For example, an entry from 1 to 2 and a new range from 1.5 to 3
  // become one entry from 1 to 3.
  for (std::size_t I = List.size(); I-- > 0;) {
    const TLineList& Entry = List[I];
    if (std::abs(C - Entry.C1) > LineTolerance || !SamePen(Entry, Pen)) continue;
    const bool LoIn = Entry.P1 - LineTolerance <= Lo && Lo <= Entry.P2 + LineTolerance;
    const bool HiIn = Entry.P1 - LineTolerance <= Hi && Hi <= Entry.P2 + LineTolerance;
    if (LoIn && HiIn) return;
    if (LoIn) {
      Lo = Entry.P1;
    } else if (HiIn) {
      Hi = Entry.P2;
    } else if (!(Lo < Entry.P1 && Hi > Entry.P2)) {
      continue;
    }
    List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
  }
  List.push_back(TLineList{Lo, Hi, C, Pen.Color, Pen.Mode, Pen.Style, Pen.Width});
}

void TBaseReport::FlushLineLists() {
  if (VLineList.empty() && HLineList.empty()) return;
  TPen* Pen = GetCanvas()->GetPen();
  const TLogPen Saved = Pen->GetLogPen();
  const bool SavedNoBufferLine = FNoBufferLine;
  const auto Restore = [&] {
    FNoBufferLine = SavedNoBufferLine;
    Pen->SetColor(Saved.Color);
    Pen->SetMode(Saved.Mode);
    Pen->SetStyle(Saved.Style);
    Pen->SetWidth(Saved.Width);
  };
  // The concrete canvas draws directly while NoBufferLine holds, so nothing
  // is added to the lists being walked.
  FNoBufferLine = true;
  try {
    // The current origin is taken off each entry to turn the absolute coordinates back into
    // drawing coordinates.
    const double OriginX = GetOriginX();
    const double OriginY = GetOriginY();
    for (std::size_t I = 0; I < VLineList.size(); ++I) {
      const TLineList Line = VLineList[I];
      ApplyPen(Pen, Line);
      MoveTo(Line.C1 - OriginX, Line.P1 - OriginY);
      LineTo(Line.C1 - OriginX, Line.P2 - OriginY);
    }
    VLineList.clear();
    for (std::size_t I = 0; I < HLineList.size(); ++I) {
      const TLineList Line = HLineList[I];
      ApplyPen(Pen, Line);
      MoveTo(Line.P1 - OriginX, Line.C1 - OriginY);
      LineTo(Line.P2 - OriginX, Line.C1 - OriginY);
    }
    HLineList.clear();
  } catch (...) {
    // Both lists are emptied on failure so that a later flush never draws a line twice, and then
    // the pen is restored.
    VLineList.clear();
    HLineList.clear();
    Restore();
    throw;
  }
  Restore();
}
