#include "KdKDTF.h"

#include "Character.h"

namespace {

using View = std::u16string_view;

constexpr View kCodeBreaks = u"\x02\x04";  // characters that end a parameter

bool IsOn(const String& Param) { return Param == u"1"; }

// Turning one of the two on turns the other off: a font is never both.
void SetScript(bool& Target, bool& Other, bool On) {
  Target = On;
  if (On) Other = false;
}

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

// Pitch by the first letter of Param; any other letter leaves Pitch alone.
void ApplyPitch(TFontPitch& Pitch, const String& Param) {
  if (Param.empty()) return;
  switch (Param[0]) {
    case u'D':
      Pitch = fpDefault;
      break;
    case u'F':
      Pitch = fpFixed;
      break;
    case u'V':
      Pitch = fpVariable;
      break;
    default:
      break;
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

// Calls Apply(Code, Param) for every code of Codes, in order.
template <typename F>
void ForEachCode(View Codes, F&& Apply) {
  const int Len = static_cast<int>(Codes.size());
  int Pos = 0;
  char16_t Code = u' ';
  String Param;
  while (Pos <= Len) {
    NextKDTFCode(Codes, Pos, Code, Param);
    Apply(Code, Param);
  }
}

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
  if (Raw.find(KDTFIgnored) == View::npos) {
    Param.assign(Raw);
  } else {
    for (const char16_t C : Raw)
      if (C != KDTFIgnored) Param.push_back(C);
  }
  Pos = static_cast<int>(End) + 1;
}

void NextKDTFSegment(View Text, int& Pos, String& Plain, String& Codes) {
  Plain.clear();
  Codes.clear();
  const std::size_t Len = Text.size();
  std::size_t I = Pos < 1 ? 0 : static_cast<std::size_t>(Pos) - 1;
  while (I < Len) {
    if (Text[I] == KDTFGroupStart) {
      if (!Plain.empty()) break;
      const std::size_t GroupEnd = Text.find(KDTFGroupEnd, I);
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

int KDTFPlainLength(const char16_t* Buffer, int Count) {
  if (Buffer == nullptr || Count <= 0) return 0;
  return KDTFPlainLength(View(Buffer, static_cast<std::size_t>(Count)));
}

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

TFormatState NewFormatState() {
  TFormatState State;
  State.Name = u"Arial";
  State.Size = 12.0;
  State.Para.Justify = pjLeft;
  return State;
}

void ApplyKDTFToState(TFormatState& State, View Codes) {
  ForEachCode(Codes, [&State](char16_t Code, const String& Param) {
    TFormatStyle& Style = State.Style;
    switch (Code) {
      case u'B':
        Style.Bold = IsOn(Param);
        break;
      case u'C':
        Style.Color = StrToInt(Param);
        break;
      case u'F':
        State.Para.FirstIndent = StrToFloat(Param);
        break;
      case u'G':
        State.Para.RightIndent = StrToFloat(Param);
        break;
      case u'H':
        ApplyPitch(Style.Pitch, Param);
        break;
      case u'I':
        Style.Italic = IsOn(Param);
        break;
      case u'J':
        TryJustifyLetter(Param, State.Para.Justify);
        break;
      case u'K':
        Style.Strikeout = IsOn(Param);
        break;
      case u'L':
        State.Para.LeftIndent = StrToFloat(Param);
        break;
      case u'N':
        State.Name = Param;
        break;
      case u'P':
        SetScript(Style.Superscript, Style.Subscript, IsOn(Param));
        break;
      case u'R': {
        const TFormatState Default = NewFormatState();
        State.Name = Default.Name;
        State.Size = Default.Size;
        State.Style = Default.Style;
        State.Para = Default.Para;
        break;
      }
      case u'r':
        Style = TFormatStyle{};
        break;
      case u'S':
        SetScript(Style.Subscript, Style.Superscript, IsOn(Param));
        break;
      case u'U':
        Style.Underline = IsOn(Param);
        break;
      case u'Z':
        State.Size = StrToFloat(Param);
        break;
      default:
        break;
    }
  });
}

void AppendKDTFCode(String& S, View Code) {
  S.push_back(S.empty() ? KDTFGroupStart : KDTFCodeSeparator);
  S.append(Code);
}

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

void FormatStateToKDTF(const TFormatState& State, String& Codes) {
  String S{KDTFGroupStart, u'R'};
  AppendStateChanges(S, NewFormatState(), State, S);
  S.push_back(KDTFGroupEnd);
  Codes = std::move(S);
}

void ApplyKDTFToSaveFont(TSaveFont& Font, View Codes, const std::function<void(const String& Address)>& OnLink) {
  ForEachCode(Codes, [&Font, &OnLink](char16_t Code, const String& Param) {
    switch (Code) {
      case u'A':
        if (OnLink) OnLink(Param);
        break;
      case u'B':
        Font.Bold = IsOn(Param);
        break;
      case u'C':
        Font.Color = StrToInt(Param);
        break;
      case u'H':
        ApplyPitch(Font.Pitch, Param);
        break;
      case u'I':
        Font.Italic = IsOn(Param);
        break;
      case u'K':
        Font.Strikeout = IsOn(Param);
        break;
      case u'N':
        Font.Name = Param;
        break;
      case u'P':
        SetScript(Font.Superscript, Font.Subscript, IsOn(Param));
        break;
      case u'R':
        Font.Name = u"Arial";
        Font.Size = 12.0;
        Font.Height = 12.0 / 72.0;
        ResetFontStyle(Font);
        break;
      case u'r':
        ResetFontStyle(Font);
        break;
      case u'S':
        SetScript(Font.Subscript, Font.Superscript, IsOn(Param));
        break;
      case u'U':
        Font.Underline = IsOn(Param);
        break;
      case u'Z':
        Font.Size = StrToFloat(Param);
        Font.Height = Font.Size / 72.0;
        break;
      default:
        break;
    }
  });
}
