// RTF to KDTF conversion.
//
// The reader keeps no recursion and no per-level copies: a group that opens
// only counts on the format state it shares with its parent, and a real copy
// is made when the group first changes the format. Thousands of nested groups
// therefore cost a counter, and every allocation is paid for by input read.
#include "KdKDTF.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace {

using View = std::u16string_view;

// Output is handed to the stream in pieces of this many characters.
constexpr std::size_t kFlushChars = 32768;

// Groups that start with one of these words (or with "\*") hold no text of
// the document. Sorted for binary search.
constexpr std::array<View, 32> kIgnoredDestinations{
    u"*",       u"author",  u"buptim",     u"comment",  u"creatim",  u"doccomm", u"footer",  u"footerf",
    u"footerl", u"footerr", u"footnote",   u"ftncn",    u"ftnsep",   u"ftnsepc", u"header",  u"headerf",
    u"headerl", u"headerr", u"info",       u"keywords", u"operator", u"pict",    u"printim", u"private1",
    u"revtim",  u"rxe",     u"stylesheet", u"subject",  u"tc",       u"title",   u"txe",     u"xe",
};

enum class TRtfWord : std::uint8_t {
  rwB,
  rwBullet,
  rwCf,
  rwColortbl,
  rwDeff,
  rwEmdash,
  rwEndash,
  rwF,
  rwFi,
  rwFonttbl,
  rwFs,
  rwI,
  rwLdblquote,
  rwLi,
  rwLquote,
  rwNosupersub,
  rwPar,
  rwPard,
  rwPlain,
  rwPntext,
  rwQc,
  rwQj,
  rwQl,
  rwQr,
  rwRdblquote,
  rwRi,
  rwRquote,
  rwStrike,
  rwSub,
  rwSuper,
  rwTab,
  rwUl,
  rwUlnone,
  rwV,
  rwUnknown
};

struct TWordEntry {
  View Name;
  TRtfWord Word;
};

// Sorted by name for binary search.
constexpr std::array<TWordEntry, 34> kWords{{
    {u"b", TRtfWord::rwB},
    {u"bullet", TRtfWord::rwBullet},
    {u"cf", TRtfWord::rwCf},
    {u"colortbl", TRtfWord::rwColortbl},
    {u"deff", TRtfWord::rwDeff},
    {u"emdash", TRtfWord::rwEmdash},
    {u"endash", TRtfWord::rwEndash},
    {u"f", TRtfWord::rwF},
    {u"fi", TRtfWord::rwFi},
    {u"fonttbl", TRtfWord::rwFonttbl},
    {u"fs", TRtfWord::rwFs},
    {u"i", TRtfWord::rwI},
    {u"ldblquote", TRtfWord::rwLdblquote},
    {u"li", TRtfWord::rwLi},
    {u"lquote", TRtfWord::rwLquote},
    {u"nosupersub", TRtfWord::rwNosupersub},
    {u"par", TRtfWord::rwPar},
    {u"pard", TRtfWord::rwPard},
    {u"plain", TRtfWord::rwPlain},
    {u"pntext", TRtfWord::rwPntext},
    {u"qc", TRtfWord::rwQc},
    {u"qj", TRtfWord::rwQj},
    {u"ql", TRtfWord::rwQl},
    {u"qr", TRtfWord::rwQr},
    {u"rdblquote", TRtfWord::rwRdblquote},
    {u"ri", TRtfWord::rwRi},
    {u"rquote", TRtfWord::rwRquote},
    {u"strike", TRtfWord::rwStrike},
    {u"sub", TRtfWord::rwSub},
    {u"super", TRtfWord::rwSuper},
    {u"tab", TRtfWord::rwTab},
    {u"ul", TRtfWord::rwUl},
    {u"ulnone", TRtfWord::rwUlnone},
    {u"v", TRtfWord::rwV},
}};

static_assert(std::is_sorted(kIgnoredDestinations.begin(), kIgnoredDestinations.end()));
static_assert(std::is_sorted(kWords.begin(), kWords.end(),
                             [](const TWordEntry& A, const TWordEntry& B) { return A.Name < B.Name; }));

TRtfWord FindWord(View Name) {
  const auto It =
      std::lower_bound(kWords.begin(), kWords.end(), Name, [](const TWordEntry& E, View N) { return E.Name < N; });
  return It != kWords.end() && It->Name == Name ? It->Word : TRtfWord::rwUnknown;
}

bool IsIgnoredDestination(View Name) {
  return std::binary_search(kIgnoredDestinations.begin(), kIgnoredDestinations.end(), Name);
}

int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

enum class TTokenKind : std::uint8_t { End, Text, Word, Symbol, Open, Close };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  String Name;       // control word or symbol
  String ParamText;  // "-" or digits after a control word, as written
  int Param = 0;     // its value, clamped to the 32-bit range; 0 without one
  String Text;       // text token
};

// The format of one group. Name indexes the reader's name pool, so that a
// copy costs no allocation.
struct TRtfFormat {
  int Name = 0;
  double Size = 12.0;
  TFormatStyle Style;
  TFormatPara Para;
};

bool SameFormat(const TRtfFormat& A, const TRtfFormat& B) {
  const TFormatStyle& SA = A.Style;
  const TFormatStyle& SB = B.Style;
  return A.Name == B.Name && A.Size == B.Size && SA.Bold == SB.Bold && SA.Italic == SB.Italic &&
         SA.Underline == SB.Underline && SA.Strikeout == SB.Strikeout && SA.Subscript == SB.Subscript &&
         SA.Superscript == SB.Superscript && SA.Pitch == SB.Pitch && SA.Color == SB.Color &&
         A.Para.Justify == B.Para.Justify && A.Para.FirstIndent == B.Para.FirstIndent &&
         A.Para.LeftIndent == B.Para.LeftIndent && A.Para.RightIndent == B.Para.RightIndent;
}

class TRtfReader {
 public:
  TRtfReader(const char16_t* Text, int Count, TStream& Stream)
      : FText(Text), FCount(Text == nullptr || Count < 0 ? 0 : Count), FStream(Stream) {
    const TFormatState Default = NewFormatState();
    FNames.push_back(Default.Name);
    FReference.Size = Default.Size;
    FReference.Style = Default.Style;
    FReference.Para = Default.Para;
    FStack.push_back({FReference, 0});
    FLastEmitted = Default;
    FReferenceState = Default;
  }

  void Run() {
    for (;;) {
      const TToken& T = Read(false);
      if (T.Kind == TTokenKind::End) break;
      if (T.Kind == TTokenKind::Text) {
        Emit(T.Text);
      } else if (T.Kind == TTokenKind::Word) {
        const TRtfWord W = FindWord(T.Name);
        if (W == TRtfWord::rwFonttbl)
          ReadFontTable();
        else if (W == TRtfWord::rwColortbl)
          ReadColorTable();
        else
          ApplyWord(W, T);
      }
    }
    Flush();
  }

 private:
  struct TStackEntry {
    TRtfFormat Format;
    int Shared;  // groups opened inside this entry's group that still use it without a copy
  };

  char16_t At(int I) const { return I < FCount ? FText[I] : u'\0'; }

  // --- Tokens ---------------------------------------------------------------

  void ReadToken() {
    TToken& T = FToken;
    for (;;) {
      const char16_t C = At(FPos);
      if (C == u'\0') {
        T.Kind = TTokenKind::End;
        FSkipping = false;
        return;
      }
      if (C == u'{') {
        ++FPos;
        T.Kind = TTokenKind::Open;
        return;
      }
      if (C == u'}') {
        ++FPos;
        FHidden = false;
        T.Kind = TTokenKind::Close;
        return;
      }
      if (C == u'\\') {
        int P = FPos + 1;
        while (At(P) == u' ') ++P;
        const char16_t D = At(P);
        if (D >= u'a' && D <= u'z') {
          ReadControlWord(P);
          return;
        }
        if (D == u'\'') {
          // A broken escape (fewer than two hex digits) takes what digits it has.
          ++P;
          int Value = 0;
          int Digits = 0;
          for (int H; Digits < 2 && (H = HexValue(At(P))) >= 0; ++Digits, ++P) Value = Value * 16 + H;
          FPos = P;
          T.Text.clear();
          if (Digits > 0) AppendCodeChar(T.Text, Value);
          if (T.Text.empty()) continue;
          T.Kind = TTokenKind::Text;
          return;
        }
        if (D == u'\0') {
          FPos = P;
          continue;
        }
        FPos = P + 1;
        if (D != u'\\' && D != u'{' && D != u'}') {
          T.Kind = TTokenKind::Symbol;
          T.Name.assign(1, D);
          return;
        }
        // An escaped brace or backslash is text, also at the start of a token.
        T.Text.assign(1, D);
      } else {
        T.Text.clear();
      }
      ReadText();
      if (!T.Text.empty()) {
        T.Kind = TTokenKind::Text;
        return;
      }
    }
  }

  // P is on the first letter of the word.
  void ReadControlWord(int P) {
    TToken& T = FToken;
    T.Kind = TTokenKind::Word;
    const int NameStart = P;
    while (At(P) >= u'a' && At(P) <= u'z') ++P;
    T.Name.assign(FText + NameStart, FText + P);
    T.ParamText.clear();
    T.Param = 0;
    if (At(P) == u'-' || IsDigit(At(P))) {
      const int ParamStart = P;
      const bool Negative = At(P) == u'-';
      if (Negative) ++P;
      std::int64_t Value = 0;
      constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<int>::max()} + 1;
      for (; IsDigit(At(P)); ++P) Value = std::min(Value * 10 + (At(P) - u'0'), kLimit);
      if (Negative) Value = -Value;
      T.Param = static_cast<int>(
          std::clamp<std::int64_t>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
      T.ParamText.assign(FText + ParamStart, FText + P);
    }
    if (At(P) == u' ') ++P;
    FPos = P;
  }

  // Adds a run of text to the token's text; stops at a brace, the end or a
  // backslash that does not escape a character.
  void ReadText() {
    String& Out = FToken.Text;
    for (;;) {
      const char16_t C = At(FPos);
      if (C == u'\0' || C == u'{' || C == u'}') return;
      if (C == u'\\') {
        const char16_t N = At(FPos + 1);
        if (N == u'\\' || N == u'{' || N == u'}') {
          Out.push_back(N);
          FPos += 2;
          continue;
        }
        const int H1 = N == u'\'' ? HexValue(At(FPos + 2)) : -1;
        const int H2 = H1 >= 0 ? HexValue(At(FPos + 3)) : -1;
        if (H2 < 0) return;
        AppendCodeChar(Out, H1 * 16 + H2);
        FPos += 4;
        continue;
      }
      if (C >= u' ') Out.push_back(C);
      ++FPos;
    }
  }

  // A character given by its code in the Windows code page. Control characters
  // are dropped like raw ones, so escapes cannot smuggle KDTF codes in.
  static void AppendCodeChar(String& Out, int Code) {
    if (Code >= 0x20) Out.push_back(AnsiCharToWide(static_cast<unsigned char>(Code)));
  }

  // --- Groups ---------------------------------------------------------------

  // Reads tokens, keeping the group level, the state stack and skipping up to
  // date. With AllKinds every token is returned, group marks included;
  // otherwise only text, control words and symbols. End is always returned.
  const TToken& Read(bool AllKinds) {
    for (;;) {
      ReadToken();
      TToken& T = FToken;
      if (FFirstOfGroup) {
        FFirstOfGroup = false;
        if ((T.Kind == TTokenKind::Word || T.Kind == TTokenKind::Symbol) && IsIgnoredDestination(T.Name)) {
          FSkipping = true;
          FSkipLevel = FLevel - 1;
          continue;
        }
        ++FStack.back().Shared;
      }
      FClosedLevel = -1;
      if (T.Kind == TTokenKind::Open) {
        ++FLevel;
        if (!FSkipping) FFirstOfGroup = true;
      } else if (T.Kind == TTokenKind::Close) {
        // A close without an open keeps level 0 and the bottom state.
        FClosedLevel = FLevel;
        if (FLevel > 0) {
          --FLevel;
          if (!FSkipping) PopState();
        }
        if (FSkipLevel >= FLevel) {
          FSkipping = false;
          FSkipLevel = 0;
        }
        if (FSkipping) continue;
        if (AllKinds) return T;
        continue;
      }
      if (T.Kind == TTokenKind::End) return T;
      if (FSkipping) continue;
      if (AllKinds || T.Kind != TTokenKind::Open) return T;
    }
  }

  void PopState() {
    TStackEntry& Top = FStack.back();
    if (Top.Shared > 0)
      --Top.Shared;
    else if (FStack.size() > 1)
      FStack.pop_back();
  }

  const TRtfFormat& Current() const { return FStack.back().Format; }

  // The current format, made private to the innermost group before it changes.
  TRtfFormat& Mutable() {
    TStackEntry& Top = FStack.back();
    if (Top.Shared > 0) {
      --Top.Shared;
      FStack.push_back({Top.Format, 0});
    }
    return FStack.back().Format;
  }

  // True when the close just read ended the group at Level (or had no group).
  bool ClosedGroupAt(int Level) const { return FClosedLevel >= 0 && FClosedLevel <= Level; }

  // --- Tables ---------------------------------------------------------------

  void ReadFontTable() {
    const int TableLevel = FLevel;
    int Number = 0;
    for (;;) {
      const TToken& T = Read(true);
      if (T.Kind == TTokenKind::End || (T.Kind == TTokenKind::Close && ClosedGroupAt(TableLevel))) break;
      if (T.Kind == TTokenKind::Word && T.Name == u"f") {
        Number = T.Param;
      } else if (T.Kind == TTokenKind::Text) {
        View Name = T.Text;
        if (!Name.empty() && Name.back() == u';') Name.remove_suffix(1);
        if (Name.empty()) continue;
        FNames.emplace_back(Name.substr(0, RTFMaxFontName));
        FFonts[Number] = static_cast<int>(FNames.size()) - 1;
      }
    }
    if (FFonts.empty()) {
      FNames.emplace_back(u"Arial");
      FFonts[0] = static_cast<int>(FNames.size()) - 1;
    }
    SetFont(FDefaultFont);
  }

  void ReadColorTable() {
    const int TableLevel = FLevel;
    int Red = 0, Green = 0, Blue = 0;
    for (;;) {
      const TToken& T = Read(true);
      if (T.Kind == TTokenKind::End || (T.Kind == TTokenKind::Close && ClosedGroupAt(TableLevel))) break;
      if (T.Kind == TTokenKind::Word) {
        const int Component = std::clamp(T.Param, 0, 255);
        if (T.Name == u"red")
          Red = Component;
        else if (T.Name == u"green")
          Green = Component;
        else if (T.Name == u"blue")
          Blue = Component;
      } else if (T.Kind == TTokenKind::Text && T.Text.find(u';') != String::npos) {
        FColors.push_back(Red + Green * 256 + Blue * 65536);
        Red = Green = Blue = 0;
      }
    }
  }

  // Name := the font with RTF number Number; an unknown number changes nothing.
  void SetFont(int Number) {
    const auto It = FFonts.find(Number);
    if (It != FFonts.end() && Current().Name != It->second) Mutable().Name = It->second;
  }

  // Name := the first font of the table; nothing before any table.
  void SetFirstFont() {
    if (!FFonts.empty()) Mutable().Name = FFonts.begin()->second;
  }

  // --- Control words --------------------------------------------------------

  void ApplyWord(TRtfWord W, const TToken& T) {
    const bool On = T.ParamText != u"0";
    switch (W) {
      case TRtfWord::rwB:
        Mutable().Style.Bold = On;
        break;
      case TRtfWord::rwI:
        Mutable().Style.Italic = On;
        break;
      case TRtfWord::rwStrike:
        Mutable().Style.Strikeout = On;
        break;
      case TRtfWord::rwUl:
        Mutable().Style.Underline = On;
        break;
      case TRtfWord::rwUlnone:
        Mutable().Style.Underline = false;
        break;
      case TRtfWord::rwSub: {
        TFormatStyle& S = Mutable().Style;
        S.Subscript = true;
        S.Superscript = false;
        break;
      }
      case TRtfWord::rwSuper: {
        TFormatStyle& S = Mutable().Style;
        S.Superscript = true;
        S.Subscript = false;
        break;
      }
      case TRtfWord::rwNosupersub: {
        TFormatStyle& S = Mutable().Style;
        S.Subscript = false;
        S.Superscript = false;
        break;
      }
      case TRtfWord::rwV:
        FHidden = On;
        break;
      case TRtfWord::rwF:
        SetFont(T.Param);
        break;
      case TRtfWord::rwFs:
        Mutable().Size = T.Param / 2.0;
        break;
      case TRtfWord::rwCf: {
        const int Index = T.Param;
        Mutable().Style.Color =
            Index >= 0 && static_cast<std::size_t>(Index) < FColors.size() ? FColors[Index] : clBlack;
        break;
      }
      case TRtfWord::rwPlain: {
        TRtfFormat& F = Mutable();
        F.Style = FReference.Style;
        F.Size = FReference.Size;
        SetFirstFont();
        break;
      }
      case TRtfWord::rwPntext:
        Mutable().Style = FReference.Style;
        SetFirstFont();
        break;
      case TRtfWord::rwDeff:
        FDefaultFont = T.Param;
        break;
      case TRtfWord::rwPar:
        Emit(u"\r\n");
        break;
      case TRtfWord::rwTab:
        Emit(u"\t");
        break;
      case TRtfWord::rwQl:
        Mutable().Para.Justify = pjLeft;
        break;
      case TRtfWord::rwQc:
        Mutable().Para.Justify = pjCenter;
        break;
      case TRtfWord::rwQr:
        Mutable().Para.Justify = pjRight;
        break;
      case TRtfWord::rwQj:
        Mutable().Para.Justify = pjBlock;
        break;
      case TRtfWord::rwPard:
        Mutable().Para = FReference.Para;
        break;
      case TRtfWord::rwFi:
        Mutable().Para.FirstIndent = T.Param / 1440.0;
        break;
      case TRtfWord::rwLi:
        Mutable().Para.LeftIndent = T.Param / 1440.0;
        break;
      case TRtfWord::rwRi:
        Mutable().Para.RightIndent = T.Param / 1440.0;
        break;
      case TRtfWord::rwBullet:
        Emit(u"\u2022");
        break;
      case TRtfWord::rwEndash:
        Emit(u"\u2013");
        break;
      case TRtfWord::rwEmdash:
        Emit(u"\u2014");
        break;
      case TRtfWord::rwLquote:
        Emit(u"\u2018");
        break;
      case TRtfWord::rwRquote:
        Emit(u"\u2019");
        break;
      case TRtfWord::rwLdblquote:
        Emit(u"\u201C");
        break;
      case TRtfWord::rwRdblquote:
        Emit(u"\u201D");
        break;
      case TRtfWord::rwColortbl:
      case TRtfWord::rwFonttbl:
      case TRtfWord::rwUnknown:
        break;
    }
  }

  // --- Output ---------------------------------------------------------------

  // Writes Text preceded by the codes that bring the reader of the output from
  // the last emitted format to the current one: a full reset when that is
  // shorter (always for the first text), else only the changes. Hidden text,
  // and the marks and symbols inside it, are left out.
  void Emit(View Text) {
    if (Text.empty() || FHidden) return;
    const TRtfFormat& F = Current();
    if (!FFirstEmission && SameFormat(F, FLastFormat)) {
      AppendOutput(Text);
      return;
    }
    FLastFormat = F;
    FCurrentState.Name = FNames[F.Name];
    FCurrentState.Size = F.Size;
    FCurrentState.Style = F.Style;
    FCurrentState.Para = F.Para;
    FFull.assign({KDTFGroupStart, u'R'});
    AppendStateChanges(FFull, FReferenceState, FCurrentState, FFull);
    const String* Choice = &FFull;
    if (!FFirstEmission) {
      FIncremental.clear();
      AppendStateChanges(FIncremental, FLastEmitted, FCurrentState, FIncremental);
      if (FFull.size() >= FIncremental.size()) Choice = &FIncremental;
    }
    FFirstEmission = false;
    if (!Choice->empty()) {
      FOut.append(*Choice);
      FOut.push_back(KDTFGroupEnd);
    }
    FLastEmitted.Name = FCurrentState.Name;
    FLastEmitted.Size = FCurrentState.Size;
    FLastEmitted.Style = FCurrentState.Style;
    FLastEmitted.Para = FCurrentState.Para;
    AppendOutput(Text);
  }

  void AppendOutput(View Text) {
    FOut.append(Text);
    if (FOut.size() >= kFlushChars) Flush();
  }

  void Flush() {
    WriteUnicodeText(FStream, FOut);
    FOut.clear();
  }

  const char16_t* FText;
  int FCount;
  TStream& FStream;
  int FPos = 0;
  TToken FToken;

  int FLevel = 0;
  int FSkipLevel = 0;
  bool FSkipping = false;
  bool FFirstOfGroup = false;  // the next token is the first of a group just opened
  int FClosedLevel = -1;       // level of the group the last token closed, -1 for other tokens
  bool FHidden = false;

  std::vector<String> FNames;   // every font name ever defined; formats refer to them by index
  std::map<int, int> FFonts;    // RTF font number -> index into FNames
  std::vector<TColor> FColors;  // colour table
  int FDefaultFont = 0;

  TRtfFormat FReference;
  std::vector<TStackEntry> FStack;

  TFormatState FReferenceState;
  TRtfFormat FLastFormat;  // the format of the last emission, to skip unchanged ones quickly
  TFormatState FLastEmitted;
  TFormatState FCurrentState;
  bool FFirstEmission = true;
  String FFull;
  String FIncremental;
  String FOut;
};

}  // namespace

void RTFToKDTF(const char16_t* Text, int Count, TStream& Stream) { TRtfReader(Text, Count, Stream).Run(); }
