// Text output, tabs, macros and the memo entry points of the report canvas.
// Every print operation ends in one of the four inch primitives of the
// concrete canvas; KDTF code groups in the text pass through unchanged.
#include "KdBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Character.h"
#include "KdDevice.h"
#include "KdKDTF.h"

namespace {

// Tab arguments meaning "as the tab itself defines".
constexpr int TabDefault = -32768;

// Sets a flag of the canvas for a stretch of work and clears it on every way out.
class TFlagScope {
 public:
  TFlagScope(bool& Flag, bool Value) : FFlag(Flag) { FFlag = Value; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

// Puts the canvas pen (and brush, when asked) back on every way out.
class TPenBrushScope {
 public:
  TPenBrushScope(TCanvas* Canvas, bool WithBrush) : FCanvas(Canvas), FWithBrush(WithBrush) {
    FPen.Assign(Canvas->GetPen());
    if (WithBrush) FBrush.Assign(Canvas->GetBrush());
  }
  ~TPenBrushScope() {
    if (FWithBrush) FCanvas->GetBrush()->Assign(&FBrush);
    FCanvas->GetPen()->Assign(&FPen);
  }
  TPenBrushScope(const TPenBrushScope&) = delete;
  TPenBrushScope& operator=(const TPenBrushScope&) = delete;

  const TPen& SavedPen() const { return FPen; }

 private:
  TCanvas* FCanvas;
  bool FWithBrush;
  TPen FPen;
  TBrush FBrush;
};

}  // namespace

// --- Printing ---------------------------------------------------------------------------

void TBaseReport::PrintJustify(const String& Text, double xPos, TPrintJustify Justify, double Margin, double Width) {
  switch (Justify) {
    case pjCenter:
      PrintCenterInch(Text, xPos + Width / 2.0);
      return;
    case pjRight:
      PrintRightInch(Text, xPos + Width - Margin);
      return;
    case pjBlock:
      PrintBlockInch(Text, xPos + Margin, Width - 2.0 * Margin);
      return;
    case pjLeft:
      break;
  }
  // Left-justified text goes piece by piece to fixed stops measured from
  // xPos. Font push and pop stay off meanwhile, so that codes in one piece
  // carry on into the next. A piece that ends on a stop, or within
  // KDTFTabReach before it, goes on to the stop after it, as TabbedTextWidth
  // measures it.
  double X = xPos + Margin;
  std::size_t TabPos = FindUnit(Text, u'\t');
  if (TabPos != String::npos) {
    const TFlagScope Block(BlockTextOp, true);
    const double Stop = XU2I(FFixedTabWidth);
    std::size_t Start = 0;
    for (; TabPos != String::npos; TabPos = FindUnit(Text, u'\t', Start)) {
      if (TabPos > Start) {
        PrintLeftInch(Text.substr(Start, TabPos - Start), X);
        X = CursorX();
      }
      if (Stop > 0.0) X = xPos + (std::trunc((X - xPos + KDTFTabReach) / Stop) + 1.0) * Stop;
      Start = TabPos + 1;
    }
    BlockTextOp = false;
    PrintLeftInch(Text.substr(Start), X);
    return;
  }
  PrintLeftInch(Text, X);
}

void TBaseReport::Print(const String& Text) {
  // Text before a tab character goes where the walk stands, and every tab
  // character moves the walk on to the next tab stop.
  const auto PrintSegment = [this](const String& Piece) {
    if (OnTab && CurrentTab != nullptr && CurrentTabList && CurrentTabList->Count() > 0) {
      const TPrintJustify J = FTabJustify == tjNone ? CurrentTab->Justify : static_cast<TPrintJustify>(FTabJustify);
      PrintJustify(Piece, (FColumnNum - 1) * FColumnWidth + CurrentTab->Pos, J, CurrentTab->Margin, CurrentTab->Width);
      OnTab = false;
    } else {
      PrintJustify(Piece, CursorX(), pjLeft, 0.0, 0.0);
    }
  };
  std::size_t Start = 0;
  for (std::size_t TabPos = FindUnit(Text, u'\t'); TabPos != String::npos; TabPos = FindUnit(Text, u'\t', Start)) {
    if (TabPos > Start) PrintSegment(Text.substr(Start, TabPos - Start));
    Tab(TabDefault, TabDefault, TabDefault, TabDefault, TabDefault);
    Start = TabPos + 1;
  }
  PrintSegment(Start == 0 ? Text : Text.substr(Start));
}

void TBaseReport::Println(const String& Text) {
  Print(Text);
  NewLine();
}

void TBaseReport::PrintXY(double X, double Y, const String& Text) {
  SetYPos(Y);
  PrintJustify(Text, XU2I(X), pjLeft, 0.0, 0.0);
}

void TBaseReport::PrintLeft(const String& Text, double Pos) { PrintJustify(Text, XU2I(Pos), pjLeft, 0.0, 0.0); }

void TBaseReport::PrintCenter(const String& Text, double Pos) { PrintJustify(Text, XU2I(Pos), pjCenter, 0.0, 0.0); }

void TBaseReport::PrintRight(const String& Text, double Pos) { PrintJustify(Text, XU2I(Pos), pjRight, 0.0, 0.0); }

void TBaseReport::PrintBlock(const String& Text, double Pos, double Width) {
  PrintJustify(Text, XU2I(Pos), pjBlock, 0.0, XU2I(Width));
}

void TBaseReport::PrintCharJustify(const String& Text, char16_t Ch, double xPos) {
  const std::size_t I = Text.find(Ch);
  const double X = XU2I(xPos);
  PrintJustify(Text.substr(0, I), X, pjRight, 0.0, 0.0);
  if (I != String::npos) PrintJustify(Text.substr(I), X, pjLeft, 0.0, 0.0);
}

void TBaseReport::PrintHeader(const String& Text, TPrintJustify Justify) {
  GotoHeader();
  PrintJustify(Text, FLeftSection, Justify, 0.0, FRightSection - FLeftSection);
}

void TBaseReport::PrintFooter(const String& Text, TPrintJustify Justify) {
  GotoFooter();
  PrintJustify(Text, FLeftSection, Justify, 0.0, FRightSection - FLeftSection);
}

void TBaseReport::PrintTab(const String& Text) {
  Tab(TabDefault, TabDefault, TabDefault, TabDefault, TabDefault);
  // Only a cell has a width to keep to; text at a plain stop, or past the
  // last tab, prints whole rather than vanishing.
  if (OnTab && CurrentTab != nullptr && CurrentTab->Width > 0.0)
    Print(TruncateText(Text, TabWidth(0)));
  else
    Print(Text);
}

// --- Measuring --------------------------------------------------------------------------

double TBaseReport::TextWidth(const String& Text) {
  RequirePrinting();
  int Dots;
  if (FindUnit(Text, KDTFGroupStart) != String::npos) {
    Dots = KDTFDeviceWidth(*this, Text);
  } else if (Text.empty()) {
    Dots = 1;
  } else {
    SelectKDFont();
    try {
      Dots = GetLocalDevice()->TextWidth(Text);
    } catch (...) {
      SelectCanvasFont();
      throw;
    }
    SelectCanvasFont();
  }
  return XI2U(Dots * FScaleX / (FXDPI * 100.0));
}

String TBaseReport::TruncateText(const String& Value, double Width) {
  // A deferred value is only known later, so its width is not either.
  if (Value.find(DeferredMarker) != String::npos) return Value;
  if (Value.empty() || TextWidth(Value) <= Width) return Value;
  // The lengths the text passes through while it is shortened: code groups at
  // the end go as a whole, then one character (a surrogate pair as one).
  // Shorter prefixes are never wider, so the longest that fits is found by
  // bisection rather than by measuring every step.
  std::vector<std::size_t> Cuts{Value.size()};
  std::size_t Len = Value.size();
  while (Len > 0) {
    while (Len > 0 && Value[Len - 1] == KDTFGroupEnd) {
      const std::size_t GroupStart = Len >= 2 ? Value.rfind(KDTFGroupStart, Len - 2) : String::npos;
      Len = GroupStart == String::npos ? 0 : GroupStart;
    }
    if (Len == 0) break;
    Len -= Len >= 2 && IsSurrogatePair(Value[Len - 2], Value[Len - 1]) ? 2 : 1;
    Cuts.push_back(Len);
  }
  if (Cuts.back() != 0) Cuts.push_back(0);
  // Cuts[Low] is too wide, Cuts[High] fits (the empty text always does).
  std::size_t Low = 0;
  std::size_t High = Cuts.size() - 1;
  while (High - Low > 1) {
    const std::size_t Mid = Low + (High - Low) / 2;
    if (TextWidth(Value.substr(0, Cuts[Mid])) <= Width)
      High = Mid;
    else
      Low = Mid;
  }
  return Value.substr(0, Cuts[High]);
}

// --- Tab stops ----------------------------------------------------------------------------

void TBaseReport::SetTab(double NewPos, TPrintJustify NewJustify, double NewWidth, double NewMargin,
                         std::uint8_t NewLines, std::uint8_t NewShade) {
  if (!CurrentTabList) {
    CurrentTabList = std::make_unique<TTabList>();
    BeforeTabs = true;
  }
  auto NewTab = std::make_unique<TTab>();
  if (NewPos >= 0.0)
    NewTab->Pos = XU2I(NewPos);
  else if (CurrentTab != nullptr)
    NewTab->Pos = CurrentTab->Pos + CurrentTab->Width;
  else
    NewTab->Pos = FLeftMargin;
  NewTab->Justify = NewJustify;
  if (NewWidth > 0.0) {
    NewTab->Width = XU2I(NewWidth);
    NewTab->Margin = NewMargin / 100.0;  // hundredths of an inch whatever the units
    NewTab->Left = (NewLines & 1) != 0;
    NewTab->Right = (NewLines & 2) != 0;
    NewTab->Top = (NewLines & 4) != 0;
    NewTab->Bottom = (NewLines & 8) != 0;
    NewTab->Shade = NewShade;
  }
  CurrentTab = &CurrentTabList->Add(std::move(NewTab));
}

void TBaseReport::ResetTabs() {
  CurrentTab = nullptr;
  OnTab = false;
  BeforeTabs = true;
}

void TBaseReport::ClearTabs() {
  CurrentTabList.reset();
  ResetTabs();
}

void TBaseReport::ClearAllTabs() {
  ClearTabs();
  for (auto& Slot : SaveTabsArr) Slot.reset();
}

TTab* TBaseReport::GetTab(int Index) {
  if (Index == 0) return CurrentTab;
  return CurrentTabList ? CurrentTabList->Find(Index - 1) : nullptr;
}

double TBaseReport::TabStart(int Index) {
  const TTab* T = GetTab(Index);
  return T == nullptr ? 0.0 : XI2U(T->Pos + T->Margin);
}

double TBaseReport::TabEnd(int Index) {
  const TTab* T = GetTab(Index);
  return T == nullptr ? 0.0 : XI2U(T->Pos + T->Width - T->Margin);
}

double TBaseReport::TabWidth(int Index) {
  const TTab* T = GetTab(Index);
  return T == nullptr ? 0.0 : XI2U(T->Width - 2.0 * T->Margin);
}

void TBaseReport::SetTabShade(int Value) { FTabShade = std::clamp(Value, 0, 100); }

void TBaseReport::Tab(int LeftWidth, int RightWidth, int TopWidth, int BottomWidth, int ShadeOverride) {
  RequirePrinting();
  if (GetOutputInvalid()) return;
  if (BeforeTabs) {
    CurrentTab = CurrentTabList ? CurrentTabList->Find(0) : nullptr;
    BeforeTabs = false;
  } else if (CurrentTab != nullptr) {
    TTab* Next = nullptr;
    for (int I = 0; CurrentTabList && I < CurrentTabList->Count(); ++I) {
      if (&CurrentTabList->Items(I) == CurrentTab) {
        Next = CurrentTabList->Find(I + 1);
        break;
      }
    }
    CurrentTab = Next;
  }
  if (CurrentTab == nullptr) {
    OnTab = false;
    return;
  }
  OnTab = true;
  const TTab& Cell = *CurrentTab;
  if (Cell.Width <= 0.0) return;

  const double X0 = Cell.Pos + (FColumnNum - 1) * FColumnWidth;
  const int Shade = ShadeOverride == TabDefault ? (Cell.Shade != 0 ? Cell.Shade : FTabShade) : (ShadeOverride & 0xFF);
  TCanvas* Canvas = GetCanvas();
  if (Shade != 0) {
    const TPenBrushScope Saved(Canvas, true);
    TBrush* Brush = Canvas->GetBrush();
    Brush->SetBitmap(nullptr);
    Brush->SetColor(ShadeToColor(FTabColor, static_cast<std::uint8_t>(std::min(Shade, 255))));
    Brush->SetStyle(bsSolid);
    TPen* Pen = Canvas->GetPen();
    Pen->SetColor(FBoxLineColor);
    Pen->SetStyle(psClear);
    Pen->SetMode(pmMask);
    Pen->SetWidth(1);
    TabRectangle(XI2U(X0), GetLineTop(), XI2U(X0 + Cell.Width), GetLineBottom());
  }

  // Box lines go through MoveTo/LineTo and so through the line buffer, which
  // joins the borders of neighbouring cells into one line each.
  const TPenBrushScope Saved(Canvas, false);
  const double Top = YU2I(GetLineTop());
  const double Bottom = YU2I(GetLineBottom());
  // A line of the tab's own is drawn with the canvas pen in BoxLineColor; a
  // line given a width of its own is drawn black in that width.
  const auto DrawTabLine = [&](bool Side, int W, double X, double Y, double DX, double DY) {
    if (W == TabDefault) {
      if (!Side) return;
      TPen* Pen = Canvas->GetPen();
      Pen->Assign(&Saved.SavedPen());
      Pen->SetColor(FBoxLineColor);
    } else if (W == 0) {
      return;
    } else {
      const std::unique_ptr<TPen> Pen = CreatePen(clBlack, psSolid, W, pmCopy);
      Canvas->GetPen()->Assign(Pen.get());
    }
    MoveTo(XI2U(X), YI2U(Y));
    LineTo(XI2U(X + DX), YI2U(Y + DY));
  };
  DrawTabLine(Cell.Left, LeftWidth, X0, Bottom, 0.0, -FLineHeight);
  DrawTabLine(Cell.Right, RightWidth, X0 + Cell.Width, Top, 0.0, FLineHeight);
  DrawTabLine(Cell.Top, TopWidth, X0, Top, Cell.Width, 0.0);
  DrawTabLine(Cell.Bottom, BottomWidth, X0 + Cell.Width, Bottom, -Cell.Width, 0.0);
}

void TBaseReport::FinishTabBox(int Width) {
  RequirePrinting();
  if (GetOutputInvalid()) return;
  ResetTabs();
  OnTab = true;
  while (OnTab) Tab(0, 0, Width, 0, 0);
  ResetTabs();
}

// --- Tab stack and slots ------------------------------------------------------------------

bool TBaseReport::PushTabs() {
  if (!CurrentTabList) return false;
  TabsStack.push_back(std::make_unique<TTabList>(*CurrentTabList));
  return true;
}

bool TBaseReport::PopTabs() {
  if (TabsStack.empty()) return false;
  ResetTabs();
  CurrentTabList = std::move(TabsStack.back());
  TabsStack.pop_back();
  CurrentTab = CurrentTabList->Find(0);
  return true;
}

bool TBaseReport::SaveTabs(int Index) {
  if (!CurrentTabList || Index < 1 || Index > 10) return false;
  SaveTabsArr[static_cast<std::size_t>(Index - 1)] = std::make_unique<TTabList>(*CurrentTabList);
  return true;
}

bool TBaseReport::RestoreTabs(int Index) {
  if (Index < 1 || Index > 10) return false;
  const std::unique_ptr<TTabList>& Slot = SaveTabsArr[static_cast<std::size_t>(Index - 1)];
  if (!Slot) return false;
  CurrentTabList = std::make_unique<TTabList>(*Slot);
  ResetTabs();
  return true;
}

// --- Macros and report variables ----------------------------------------------------------

String TBaseReport::Macro(TMacroID MacroID) {
  if (MacroID > midUser20) return String();
  // A file is rendered later, when values such as the page count are known;
  // the relative page is fixed now because the offset may change meanwhile.
  if (Destination() == rdFile && MacroID != midRelativePage) return MacroMarkerText(MacroID);
  TMacroValues Values;
  Values.DateTime = FReportDateTime;
  Values.FirstPage = FFirstPage;
  Values.LastPage = FLastPage;
  Values.TotalPages = FJobPages;
  Values.CurrentPage = FCurrentPage;
  Values.RelativePage = GetRelativePage();
  Values.DeviceName = [this](TMacroID Id) {
    return Id == midPrinterName ? GetDeviceName() : Id == midDriverName ? GetDriverName() : GetPort();
  };
  Values.Data = &FMacroData;
  return MacroValue(MacroID, Values);
}

String TBaseReport::PIVar(const String& VarName) {
  (void)VarName;
  return String();
}

void TBaseReport::SetPIVar(const String& VarName, const String& VarValue) {
  (void)VarName;
  (void)VarValue;
}

String TBaseReport::GetPIVar(const String& VarName) { return VarName; }

// --- Memo buffers -------------------------------------------------------------------------

int TBaseReport::MemoLines(TBaseMemoBuf* MemoBuf) {
  RequirePrinting();
  if (MemoBuf == nullptr) return 0;
  MemoBuf->SetBaseReport(this);
  return MemoBuf->MemoLinesLeft();
}

String TBaseReport::GetMemoLine(TBaseMemoBuf* MemoBuf, bool& Eol) {
  RequirePrinting();
  if (MemoBuf == nullptr) {
    Eol = true;
    return String();
  }
  MemoBuf->SetBaseReport(this);
  return MemoBuf->GetNextLine(Eol);
}

void TBaseReport::PrintMemo(TBaseMemoBuf* MemoBuf, int Lines, bool PrintTabs) {
  RequirePrinting();
  if (MemoBuf == nullptr) return;
  MemoBuf->SetBaseReport(this);
  MemoBuf->PrintLines(Lines, PrintTabs);
}
