/*
 * Reads and writes KDTF codes. NextKDTFCode finds one code letter and its parameter, and
 * NextKDTFSegment splits text into code groups and plain runs. TryReadKDTFChange turns a letter
 * and parameter into a TKDTFChange, which the two ApplyKDTFChange overloads apply to a saved font
 * or to a format state. AppendKDTFCode, AppendStateChanges and FormatStateToKDTF write groups back
 * out, and KDTFRowParam and TryFindKDTFRow write and read the "T" row parameter in the same
 * format.
 */
#include "KdKDTF.h"

#include <algorithm>
#include <cmath>

#include "Character.h"

namespace {

using View = std::u16string_view;

// A group start inside a parameter does not end it; only a separator or a group end does.
constexpr View kCodeBreaks = u"\x02\x04";  // characters that end a parameter

// Only the exact text "1" means on, so "", "0", "2" and " 1" all mean off.
bool IsOn(const String& Param) { return Param == u"1"; }

// Turning one of the two on turns the other off: a text is never both.
void SetScript(bool& Target, bool& Other, bool On) {
  Target = On;
  if (On) Other = false;
}

// Face and size are left alone; kcReset sets those itself before calling this.
void ResetFontStyle(TSaveFont& Font) {
  Font.Bold = false;
  Font.Underline = false;
  Font.Italic = false;
  Font.Strikeout = false;
  Font.Subscript = false;
  Font.Superscript = false;
  Font.Color = clBlack;
  Font.Pitch = fpDefault;
  Font.CharSet = 1;
  Font.Rotation = 0;
  Font.Width = 0.0;
  Font.Align = faBaseline;
}

// Pitch by the first letter of Param; false for any other letter.
bool TryPitchLetter(const String& Param, TFontPitch& Pitch) {
  // On false, Pitch is unchanged. Only the first character counts, so "Fixed" reads the same as
  // "F".
  if (Param.empty()) return false;
  switch (Param[0]) {
    case u'D':
      Pitch = fpDefault;
      return true;
    case u'F':
      Pitch = fpFixed;
      return true;
    case u'V':
      Pitch = fpVariable;
      return true;
    default:
      return false;
  }
}

// Justification by the first letter of Param; false for any other letter.
bool TryJustifyLetter(const String& Param, TPrintJustify& Justify) {
  if (Param.empty()) return false;
  switch (Param[0]) {
    case u'B':
      Justify = pjBlock;
      return true;
    case u'C':
      Justify = pjCenter;
      return true;
    case u'L':
      Justify = pjLeft;
      return true;
    case u'R':
      Justify = pjRight;
      return true;
    default:
      return false;
  }
}

// pjLeft, and any value outside the four cases, gives 'L'.
char16_t JustifyLetter(TPrintJustify Justify) {
  switch (Justify) {
    case pjBlock:
      return u'B';
    case pjCenter:
      return u'C';
    case pjRight:
      return u'R';
    case pjLeft:
      break;
  }
  return u'L';
}

// Writes, for example, "B1". The first code written to an empty S opens the group, and later codes
// get a separator. No group end is ever written here.
void AppendFlag(String& S, char16_t Letter, bool Value) {
  const char16_t Code[2] = {Letter, Value ? u'1' : u'0'};
  AppendKDTFCode(S, View(Code, 2));
}

void AppendValue(String& S, char16_t Letter, const String& Value) {
  String Code(1, Letter);
  Code += Value;
  AppendKDTFCode(S, Code);
}

}  // namespace

// Pos is 1-based. Only a group start or a separator leads a code, so text after a group end is
// skipped until the next lead. Example: for u"\x01B1\x02Z14\x04x" from Pos 0, the first call gives
// 'B', "1" and Pos 4. The second gives 'Z', "14" and Pos 8. The third finds no lead and gives ' '
// with Pos 10 (Len + 1), which ends the callers' loops. Param is left as it was in that last case.
void NextKDTFCode(View Text, int& Pos, char16_t& Code, String& Param) {
  const std::size_t Len = Text.size();
  std::size_t I = Pos < 1 ? 0 : static_cast<std::size_t>(Pos) - 1;
  I = I < Len ? Text.find_first_of(u"\x01\x02", I) : View::npos;
  if (I == View::npos || I + 1 >= Len) {
    // No code, or a lead character with no letter after it.
    Pos = static_cast<int>(Len) + 1;
    Code = u' ';
    return;
  }
  Code = Text[I + 1];
  Param.clear();
  I += 2;
  std::size_t End = Text.find_first_of(kCodeBreaks, I);
  if (End == View::npos) End = Len;
  const View Raw = Text.substr(I, End - I);
  // The common case copies the parameter in one step. Only a parameter that holds an ignored
  // character is filtered one unit at a time.
  if (Raw.find(KDTFIgnored) == View::npos) {
    Param.assign(Raw);
  } else {
    for (const char16_t C : Raw)
      if (C != KDTFIgnored) Param.push_back(C);
  }
  // End + 1 is the 1-based index of the break character itself, so the next call starts its search
  // on that separator.
  Pos = static_cast<int>(End) + 1;
}

// Collects the code groups that come first, then the plain run up to the next group start.
// Example: "\x01B1\x04ab\x01B0\x04c" from Pos 1 gives Codes "\x01B1\x04", Plain "ab" and Pos 7,
// which is the second group start.
void NextKDTFSegment(View Text, int& Pos, String& Plain, String& Codes) {
  Plain.clear();
  Codes.clear();
  const std::size_t Len = Text.size();
  std::size_t I = Pos < 1 ? 0 : static_cast<std::size_t>(Pos) - 1;
  while (I < Len) {
    if (Text[I] == KDTFGroupStart) {
      // A group after plain text belongs to the next segment, so that each segment's codes come
      // before its text.
      if (!Plain.empty()) break;
      const std::size_t GroupEnd = Text.find(KDTFGroupEnd, I);
      // A group with no end takes the rest of the text as codes.
      const std::size_t Next = GroupEnd == View::npos ? Len : GroupEnd + 1;
      Codes.append(Text.substr(I, Next - I));
      I = Next;
    } else {
      std::size_t Next = FindUnit(Text, KDTFGroupStart, I);
      if (Next == View::npos) Next = Len;
      Plain.append(Text.substr(I, Next - I));
      I = Next;
    }
  }
  Pos = static_cast<int>(I) + 1;
}

// Counts UTF-16 units, so a surrogate pair counts as 2. A group start inside a group is passed
// over, and a group with no end hides everything after it. Example: "\x01B1\x04ab" gives 2.
int KDTFPlainLength(View Text) {
  int Count = 0;
  bool Outside = true;
  for (const char16_t C : Text) {
    if (Outside) {
      if (C == KDTFGroupStart)
        Outside = false;
      else
        ++Count;
    } else if (C == KDTFGroupEnd) {
      Outside = true;
    }
  }
  return Count;
}

// A null buffer or a Count of zero or less gives 0.
int KDTFPlainLength(const char16_t* Buffer, int Count) {
  if (Buffer == nullptr || Count <= 0) return 0;
  return KDTFPlainLength(View(Buffer, static_cast<std::size_t>(Count)));
}

// An "R" does not stop the scan, so a later "J" still overrides it. A "J" with an unknown letter
// ends the scan and keeps the value found so far.
TPrintJustify KDTFJustify(View Text, TPrintJustify Default) {
  TPrintJustify J = Default;
  const int Len = static_cast<int>(Text.size());
  int Pos = 0;
  char16_t Code = u' ';
  String Param;
  while (Pos <= Len) {
    NextKDTFCode(Text, Pos, Code, Param);
    if (Code == u'R') {
      J = pjLeft;
    } else if (Code == u'J') {
      TryJustifyLetter(Param, J);
      break;
    }
  }
  return J;
}

// pjBlock is written as "L" because TryFindKDTFRow rejects "B". Example: a header row with L
// 0..1.4 and R 1.6..3 gives "HL0:1.4;R1.6:3", with the locale's decimal separator. A row with no
// cells and no header gives "", which the reader rejects.
String KDTFRowParam(const TKDTFRow& Row) {
  String Param;
  if (Row.Header) Param += u'H';
  const std::size_t Count = std::min<std::size_t>(Row.Cells.size(), KDTFMaxCells);
  for (std::size_t I = 0; I < Count; ++I) {
    const TKDTFCell& Cell = Row.Cells[I];
    if (I > 0) Param += u';';
    Param += Cell.Justify == pjBlock ? u'L' : JustifyLetter(Cell.Justify);
    Param += FloatToStr(Cell.Left);
    Param += u':';
    Param += FloatToStr(Cell.Right);
  }
  return Param;
}

// The do loop reads codes until it meets a "T". It gives up only when the scan has passed the end
// with no code.
bool TryFindKDTFRow(View Text, TKDTFRow& Row) {
  const int Len = static_cast<int>(Text.size());
  int Pos = 0;
  char16_t Code = u' ';
  String Param;
  do {
    NextKDTFCode(Text, Pos, Code, Param);
    if (Pos > Len && Code == u' ') return false;
  } while (Code != KDTFRowCode);
  Row.Header = !Param.empty() && Param[0] == u'H';
  Row.Cells.clear();
  const View Cells = View(Param).substr(Row.Header ? 1 : 0);
  constexpr double kLimit = 1000.0;  // inches
  // Rejects NaN, infinity and any edge beyond ±1000 inches, so a parsed row always has finite,
  // bounded edges.
  const auto ReadEdge = [](View Number, double& Value) {
    return TryStrToFloat(String(Number), Value) && std::isfinite(Value) && std::fabs(Value) <= kLimit;
  };
  // The condition uses <= so that an empty parameter or a trailing ";" yields an empty entry,
  // which fails. The cell count is checked before each push, so a 257th entry fails.
  for (std::size_t Start = 0; Start <= Cells.size();) {
    std::size_t End = Cells.find(u';', Start);
    if (End == View::npos) End = Cells.size();
    const View Entry = Cells.substr(Start, End - Start);
    const std::size_t Colon = Entry.find(u':');
    TKDTFCell Cell;
    if (Row.Cells.size() == KDTFMaxCells || Entry.empty() || Colon == View::npos ||
        !TryJustifyLetter(String(Entry.substr(0, 1)), Cell.Justify) || Cell.Justify == pjBlock ||
        !ReadEdge(Entry.substr(1, Colon - 1), Cell.Left) || !ReadEdge(Entry.substr(Colon + 1), Cell.Right))
      return false;
    Cell.Right = std::max(Cell.Right, Cell.Left);
    Row.Cells.push_back(Cell);
    // At the last entry End equals the size, so Start passes it and the loop ends.
    Start = End + 1;
  }
  return true;
}

// Change is reused from call to call, so any field this kind does not set keeps its earlier value.
// "H" and "J" set Kind even when they return false. StrToInt and StrToFloat can raise before
// Change is complete.
bool TryReadKDTFChange(char16_t Letter, const String& Param, TKDTFScope Scope, TKDTFChange& Change) {
  const bool Paragraph = Scope == ksFormat;
  switch (Letter) {
    case u'A':
      Change.Kind = kcLink;
      // Text is a view into the caller's Param. It stays valid only until Param is next assigned.
      Change.Text = Param;
      return true;
    case u'B':
      Change.Kind = kcBold;
      Change.On = IsOn(Param);
      return true;
    case u'C':
      Change.Kind = kcColor;
      Change.Color = StrToInt(Param);
      return true;
    case u'F':
      if (!Paragraph) return false;
      Change.Kind = kcFirstIndent;
      Change.Number = StrToFloat(Param);
      return true;
    case u'G':
      if (!Paragraph) return false;
      Change.Kind = kcRightIndent;
      Change.Number = StrToFloat(Param);
      return true;
    case u'H':
      Change.Kind = kcPitch;
      return TryPitchLetter(Param, Change.Pitch);
    case u'I':
      Change.Kind = kcItalic;
      Change.On = IsOn(Param);
      return true;
    case u'J':
      Change.Kind = kcJustify;
      return Paragraph && TryJustifyLetter(Param, Change.Justify);
    case u'K':
      Change.Kind = kcStrikeout;
      Change.On = IsOn(Param);
      return true;
    case u'L':
      if (!Paragraph) return false;
      Change.Kind = kcLeftIndent;
      Change.Number = StrToFloat(Param);
      return true;
    case u'N':
      Change.Kind = kcName;
      Change.Text = Param;
      return true;
    case u'P':
      Change.Kind = kcSuperscript;
      Change.On = IsOn(Param);
      return true;
    case u'R':
      Change.Kind = kcReset;
      return true;
    case u'r':
      Change.Kind = kcResetStyle;
      return true;
    case u'S':
      Change.Kind = kcSubscript;
      Change.On = IsOn(Param);
      return true;
    case u'U':
      Change.Kind = kcUnderline;
      Change.On = IsOn(Param);
      return true;
    case u'Z':
      Change.Kind = kcSize;
      Change.Number = StrToFloat(Param);
      return true;
    default:
      return false;
  }
}

// Size is in points and Height in inches (points / 72). For example, a size of 12 gives a height
// of 0.1667.
void ApplyKDTFChange(TSaveFont& Font, const TKDTFChange& Change) {
  switch (Change.Kind) {
    case kcBold:
      Font.Bold = Change.On;
      break;
    case kcColor:
      Font.Color = Change.Color;
      break;
    case kcPitch:
      Font.Pitch = Change.Pitch;
      break;
    case kcItalic:
      Font.Italic = Change.On;
      break;
    case kcStrikeout:
      Font.Strikeout = Change.On;
      break;
    case kcName:
      // The canvas's font keeps its face when given none, and so does the replay's.
      if (!Change.Text.empty()) Font.Name = Change.Text;
      break;
    case kcSuperscript:
      SetScript(Font.Superscript, Font.Subscript, Change.On);
      break;
    case kcReset:
      Font.Name = KDTFDefaultFontName;
      Font.Size = KDTFDefaultFontSize;
      Font.Height = KDTFDefaultFontSize / 72.0;
      ResetFontStyle(Font);
      break;
    case kcResetStyle:
      ResetFontStyle(Font);
      break;
    case kcSubscript:
      SetScript(Font.Subscript, Font.Superscript, Change.On);
      break;
    case kcUnderline:
      Font.Underline = Change.On;
      break;
    case kcSize:
      Font.Size = Change.Number;
      Font.Height = Change.Number / 72.0;
      break;
    case kcLink:
    case kcFirstIndent:
    case kcRightIndent:
    case kcJustify:
    case kcLeftIndent:
      break;
  }
}

// Unlike the font overload, an empty "N" sets an empty name here.
void ApplyKDTFChange(TFormatState& State, const TKDTFChange& Change) {
  TFormatStyle& Style = State.Style;
  switch (Change.Kind) {
    case kcBold:
      Style.Bold = Change.On;
      break;
    case kcColor:
      Style.Color = Change.Color;
      break;
    case kcFirstIndent:
      State.Para.FirstIndent = Change.Number;
      break;
    case kcRightIndent:
      State.Para.RightIndent = Change.Number;
      break;
    case kcPitch:
      Style.Pitch = Change.Pitch;
      break;
    case kcItalic:
      Style.Italic = Change.On;
      break;
    case kcJustify:
      State.Para.Justify = Change.Justify;
      break;
    case kcStrikeout:
      Style.Strikeout = Change.On;
      break;
    case kcLeftIndent:
      State.Para.LeftIndent = Change.Number;
      break;
    case kcName:
      State.Name = Change.Text;
      break;
    case kcSuperscript:
      SetScript(Style.Superscript, Style.Subscript, Change.On);
      break;
    // The fields are copied one by one so that the other members of State, such as the Prev link,
    // survive the reset.
    case kcReset: {
      const TFormatState Default = NewFormatState();
      State.Name = Default.Name;
      State.Size = Default.Size;
      State.Style = Default.Style;
      State.Para = Default.Para;
      break;
    }
    case kcResetStyle:
      Style = TFormatStyle{};
      break;
    case kcSubscript:
      SetScript(Style.Subscript, Style.Superscript, Change.On);
      break;
    case kcUnderline:
      Style.Underline = Change.On;
      break;
    case kcSize:
      State.Size = Change.Number;
      break;
    case kcLink:
      break;
  }
}

// Every field not set here keeps TFormatState's own default.
TFormatState NewFormatState() {
  TFormatState State;
  State.Name = KDTFDefaultFontName;
  State.Size = KDTFDefaultFontSize;
  State.Para.Justify = pjLeft;
  return State;
}

void ApplyKDTFToState(TFormatState& State, View Codes) {
  ForEachKDTFChange(Codes, ksFormat, [&State](const TKDTFChange& Change) { ApplyKDTFChange(State, Change); });
}

// No group end is ever appended; whoever builds the group closes it.
void AppendKDTFCode(String& S, View Code) {
  S.push_back(S.empty() ? KDTFGroupStart : KDTFCodeSeparator);
  S.append(Code);
}

// Codes come out in a fixed order: indents, name, size, style flags, colour, then justification.
// Names that differ only in case, such as "arial" and "Arial", write nothing. The copy to Result
// is skipped when Result and S are the same string.
void AppendStateChanges(String& S, const TFormatState& FromState, const TFormatState& ToState, String& Result) {
  const TFormatPara& FP = FromState.Para;
  const TFormatPara& TP = ToState.Para;
  const TFormatStyle& FS = FromState.Style;
  const TFormatStyle& TS = ToState.Style;
  if (FP.FirstIndent != TP.FirstIndent) AppendValue(S, u'F', FloatToStr(TP.FirstIndent));
  if (FP.LeftIndent != TP.LeftIndent) AppendValue(S, u'L', FloatToStr(TP.LeftIndent));
  if (FP.RightIndent != TP.RightIndent) AppendValue(S, u'G', FloatToStr(TP.RightIndent));
  if (!SameText(FromState.Name, ToState.Name)) AppendValue(S, u'N', ToState.Name);
  if (FromState.Size != ToState.Size) AppendValue(S, u'Z', FloatToStr(ToState.Size));
  if (FS.Bold != TS.Bold) AppendFlag(S, u'B', TS.Bold);
  if (FS.Italic != TS.Italic) AppendFlag(S, u'I', TS.Italic);
  if (FS.Underline != TS.Underline) AppendFlag(S, u'U', TS.Underline);
  if (FS.Strikeout != TS.Strikeout) AppendFlag(S, u'K', TS.Strikeout);
  if (FS.Subscript != TS.Subscript) AppendFlag(S, u'S', TS.Subscript);
  if (FS.Superscript != TS.Superscript) AppendFlag(S, u'P', TS.Superscript);
  if (FS.Color != TS.Color) AppendValue(S, u'C', IntToStr(TS.Color));
  if (FP.Justify != TP.Justify) {
    const char16_t Code[2] = {u'J', JustifyLetter(TP.Justify)};
    AppendKDTFCode(S, View(Code, 2));
  }
  if (&Result != &S) Result = S;
}

// Starting S with "\x01R" makes it non-empty, so every change after it gets a separator. Example:
// the default state with Bold on gives "\x01R\x02B1\x04".
void FormatStateToKDTF(const TFormatState& State, String& Codes) {
  String S{KDTFGroupStart, u'R'};
  AppendStateChanges(S, NewFormatState(), State, S);
  S.push_back(KDTFGroupEnd);
  Codes = std::move(S);
}

// The ksFont scope means paragraph codes are never converted, so a bad indent cannot raise here.
// The link text is copied into a String before the view goes stale.
void ApplyKDTFToSaveFont(TSaveFont& Font, View Codes, const std::function<void(const String& Address)>& OnLink) {
  ForEachKDTFChange(Codes, ksFont, [&Font, &OnLink](const TKDTFChange& Change) {
    if (Change.Kind != kcLink)
      ApplyKDTFChange(Font, Change);
    else if (OnLink)
      OnLink(String(Change.Text));
  });
}
