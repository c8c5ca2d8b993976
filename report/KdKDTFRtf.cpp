// RTF to KDTF conversion.
//
// The reader keeps no recursion and no per-level copies: a group that opens
// only counts on the format state it shares with its parent, and a real copy
// is made when the group first changes the format. Thousands of nested groups
// therefore cost a counter, and every allocation is paid for by input read.
//
// Characters reach the output by three roads: plain text, "\'hh" bytes in the
// code page of the current font (or of the document), and "\uN" code units
// followed by a fallback that is skipped. All three end in Emit, which keeps
// surrogate pairs whole and drops control characters, so none of them can
// inject KDTF codes.
#include "KdKDTF.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Character.h"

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
  rwAnsi,
  rwAnsicpg,
  rwB,
  rwBullet,
  rwCell,
  rwCellx,
  rwCf,
  rwColortbl,
  rwDeff,
  rwEmdash,
  rwEmspace,
  rwEndash,
  rwEnspace,
  rwF,
  rwFi,
  rwFonttbl,
  rwFs,
  rwI,
  rwIntbl,
  rwLdblquote,
  rwLi,
  rwLine,
  rwLquote,
  rwLtrmark,
  rwMac,
  rwNestcell,
  rwNestrow,
  rwNosupersub,
  rwPage,
  rwPagebb,
  rwPar,
  rwPard,
  rwPc,
  rwPca,
  rwPlain,
  rwPntext,
  rwQc,
  rwQj,
  rwQl,
  rwQmspace,
  rwQr,
  rwRdblquote,
  rwRi,
  rwRow,
  rwRquote,
  rwRtlmark,
  rwSbkcol,
  rwSbkeven,
  rwSbknone,
  rwSbkodd,
  rwSbkpage,
  rwSect,
  rwStrike,
  rwSub,
  rwSuper,
  rwTab,
  rwTrgaph,
  rwTrhdr,
  rwTrleft,
  rwTrowd,
  rwU,
  rwUc,
  rwUl,
  rwUlnone,
  rwV,
  rwZwj,
  rwZwnj,
  rwUnknown
};

struct TWordEntry {
  View Name;
  TRtfWord Word;
};

// Sorted by name for binary search.
constexpr std::array<TWordEntry, 67> kWords{{
    {u"ansi", TRtfWord::rwAnsi},
    {u"ansicpg", TRtfWord::rwAnsicpg},
    {u"b", TRtfWord::rwB},
    {u"bullet", TRtfWord::rwBullet},
    {u"cell", TRtfWord::rwCell},
    {u"cellx", TRtfWord::rwCellx},
    {u"cf", TRtfWord::rwCf},
    {u"colortbl", TRtfWord::rwColortbl},
    {u"deff", TRtfWord::rwDeff},
    {u"emdash", TRtfWord::rwEmdash},
    {u"emspace", TRtfWord::rwEmspace},
    {u"endash", TRtfWord::rwEndash},
    {u"enspace", TRtfWord::rwEnspace},
    {u"f", TRtfWord::rwF},
    {u"fi", TRtfWord::rwFi},
    {u"fonttbl", TRtfWord::rwFonttbl},
    {u"fs", TRtfWord::rwFs},
    {u"i", TRtfWord::rwI},
    {u"intbl", TRtfWord::rwIntbl},
    {u"ldblquote", TRtfWord::rwLdblquote},
    {u"li", TRtfWord::rwLi},
    {u"line", TRtfWord::rwLine},
    {u"lquote", TRtfWord::rwLquote},
    {u"ltrmark", TRtfWord::rwLtrmark},
    {u"mac", TRtfWord::rwMac},
    {u"nestcell", TRtfWord::rwNestcell},
    {u"nestrow", TRtfWord::rwNestrow},
    {u"nosupersub", TRtfWord::rwNosupersub},
    {u"page", TRtfWord::rwPage},
    {u"pagebb", TRtfWord::rwPagebb},
    {u"par", TRtfWord::rwPar},
    {u"pard", TRtfWord::rwPard},
    {u"pc", TRtfWord::rwPc},
    {u"pca", TRtfWord::rwPca},
    {u"plain", TRtfWord::rwPlain},
    {u"pntext", TRtfWord::rwPntext},
    {u"qc", TRtfWord::rwQc},
    {u"qj", TRtfWord::rwQj},
    {u"ql", TRtfWord::rwQl},
    {u"qmspace", TRtfWord::rwQmspace},
    {u"qr", TRtfWord::rwQr},
    {u"rdblquote", TRtfWord::rwRdblquote},
    {u"ri", TRtfWord::rwRi},
    {u"row", TRtfWord::rwRow},
    {u"rquote", TRtfWord::rwRquote},
    {u"rtlmark", TRtfWord::rwRtlmark},
    {u"sbkcol", TRtfWord::rwSbkcol},
    {u"sbkeven", TRtfWord::rwSbkeven},
    {u"sbknone", TRtfWord::rwSbknone},
    {u"sbkodd", TRtfWord::rwSbkodd},
    {u"sbkpage", TRtfWord::rwSbkpage},
    {u"sect", TRtfWord::rwSect},
    {u"strike", TRtfWord::rwStrike},
    {u"sub", TRtfWord::rwSub},
    {u"super", TRtfWord::rwSuper},
    {u"tab", TRtfWord::rwTab},
    {u"trgaph", TRtfWord::rwTrgaph},
    {u"trhdr", TRtfWord::rwTrhdr},
    {u"trleft", TRtfWord::rwTrleft},
    {u"trowd", TRtfWord::rwTrowd},
    {u"u", TRtfWord::rwU},
    {u"uc", TRtfWord::rwUc},
    {u"ul", TRtfWord::rwUl},
    {u"ulnone", TRtfWord::rwUlnone},
    {u"v", TRtfWord::rwV},
    {u"zwj", TRtfWord::rwZwj},
    {u"zwnj", TRtfWord::rwZwnj},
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

constexpr char16_t kReplacement = 0xFFFD;

// --- Code pages ---------------------------------------------------------------

// The iconv name of a Windows code page the reader knows, or null for
// Windows-1252 and for every number it does not know.
const char* CodePageName(int CodePage) {
  switch (CodePage) {
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 852:
      return "CP852";
    case 866:
      return "CP866";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 1361:
      return "CP1361";
    case 10000:
      return "MACINTOSH";
    default:
      return nullptr;
  }
}

// The code page of a font character set (\fcharset); 0 for the ANSI, default
// and symbol sets and unknown ones, which take the document's code page.
int CharsetCodePage(int Charset) {
  switch (Charset) {
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      return 0;
  }
}

// The bytes of one code page as UTF-16: single bytes from a table made once,
// a lead byte and the byte after it through iconv as they come. Bytes below
// 0x80 are ASCII in every code page here.
class TCodePage {
 public:
  // Name is an iconv name; null, or one iconv does not know, gives
  // Windows-1252.
  explicit TCodePage(const char* Name) {
    for (int B = 0; B < 256; ++B) FSingle[B] = AnsiCharToWide(static_cast<unsigned char>(B));
    if (Name == nullptr) return;
    const iconv_t Handle = iconv_open("UTF-16LE", Name);
    if (reinterpret_cast<std::intptr_t>(Handle) == -1) return;
    FIconv = Handle;
    for (int B = 0x80; B < 256; ++B) {
      const unsigned char Byte[1] = {static_cast<unsigned char>(B)};
      bool Incomplete = false;
      char16_t Units[kMaxUnits];
      const int Count = Convert(Byte, 1, Units, Incomplete);
      FLead[B] = Incomplete;
      FSingle[B] = Count == 1 ? Units[0] : kReplacement;
    }
  }
  ~TCodePage() {
    if (FIconv != nullptr) iconv_close(FIconv);
  }
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;

  bool IsLead(int Byte) const { return FLead[Byte]; }
  char16_t Single(int Byte) const { return FSingle[Byte]; }

  // Appends the character of Lead and Trail. A pair that makes none gives
  // U+FFFD, followed by an ASCII Trail as itself, so that the text after a
  // broken lead byte is not lost.
  void AppendDouble(int Lead, int Trail, String& Out) const {
    const unsigned char Bytes[2] = {static_cast<unsigned char>(Lead), static_cast<unsigned char>(Trail)};
    bool Incomplete = false;
    char16_t Units[kMaxUnits];
    const int Count = Convert(Bytes, 2, Units, Incomplete);
    if (Count == 0) {
      Out.push_back(kReplacement);
      if (Trail >= 0x20 && Trail < 0x80) Out.push_back(static_cast<char16_t>(Trail));
      return;
    }
    for (int I = 0; I < Count; ++I)
      if (Units[I] >= u' ') Out.push_back(Units[I]);
  }

 private:
  static constexpr int kMaxUnits = 4;

  // The UTF-16 units of Bytes converted from a fresh state, or 0 when they
  // do not convert (Incomplete: they start a longer character).
  int Convert(const unsigned char* Bytes, std::size_t Count, char16_t* Units, bool& Incomplete) const {
    iconv(FIconv, nullptr, nullptr, nullptr, nullptr);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): iconv takes char** and reads only.
    char* In = const_cast<char*>(reinterpret_cast<const char*>(Bytes));
    std::size_t InLeft = Count;
    std::array<char, 2 * kMaxUnits> Buffer{};
    char* Out = Buffer.data();
    std::size_t OutLeft = Buffer.size();
    if (iconv(FIconv, &In, &InLeft, &Out, &OutLeft) == static_cast<std::size_t>(-1)) {
      Incomplete = errno == EINVAL;
      return 0;
    }
    // Code pages that combine marks hold a character back until flushed.
    if (iconv(FIconv, nullptr, nullptr, &Out, &OutLeft) == static_cast<std::size_t>(-1)) return 0;
    const int Written = static_cast<int>((Buffer.size() - OutLeft) / 2);
    for (int I = 0; I < Written; ++I)
      Units[I] = static_cast<char16_t>(static_cast<unsigned char>(Buffer[2 * I]) |
                                       (static_cast<unsigned char>(Buffer[2 * I + 1]) << 8));
    return Written;
  }

  iconv_t FIconv = nullptr;
  std::array<char16_t, 256> FSingle{};
  std::array<bool, 256> FLead{};
};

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
  // Not part of the output's format: the code page of "\'hh" (0: the
  // document's) and the fallback characters skipped after "\uN".
  int CodePage = 0;
  int UnicodeSkip = 1;
  // The paragraph is in a table cell (\intbl, until \pard).
  bool InTable = false;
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
      } else if (T.Kind == TTokenKind::Symbol) {
        ApplySymbol(T.Name[0]);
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
    if (FPendingHigh != 0) FOut.push_back(kReplacement);
    Flush();
  }

 private:
  struct TFontEntry {
    int Name;      // index into FNames
    int CodePage;  // 0: the document's
  };

  struct TStackEntry {
    TRtfFormat Format;
    int Shared;  // groups opened inside this entry's group that still use it without a copy
  };

  char16_t At(int I) const { return I < FCount ? FText[I] : u'\0'; }

  // --- Tokens ---------------------------------------------------------------

  void ReadToken() {
    TToken& T = FToken;
    for (;;) {
      if (FLead != 0 && !NextIsByte()) {
        // A double-byte lead with nothing after it that could end it.
        FLead = 0;
        T.Kind = TTokenKind::Text;
        T.Text.assign(1, kReplacement);
        return;
      }
      const char16_t C = At(FPos);
      if (C == u'\0') {
        T.Kind = TTokenKind::End;
        FSkipping = false;
        FSkipChars = 0;
        return;
      }
      if (C == u'{' || C == u'}') {
        // A fallback being skipped ends with its group.
        ++FPos;
        FSkipChars = 0;
        if (C == u'}') FHidden = false;
        T.Kind = C == u'{' ? TTokenKind::Open : TTokenKind::Close;
        return;
      }
      T.Text.clear();
      if (C == u'\\') {
        int P = FPos + 1;
        while (At(P) == u' ') ++P;
        const char16_t D = At(P);
        if (D >= u'a' && D <= u'z') {
          FSkipChars = 0;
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
          if (Digits > 0) AppendByte(T.Text, Value);
        } else if (D == u'\0') {
          FPos = P;
          continue;
        } else {
          FPos = P + 1;
          if (D != u'\\' && D != u'{' && D != u'}') {
            FSkipChars = 0;
            T.Kind = TTokenKind::Symbol;
            T.Name.assign(1, D);
            return;
          }
          // An escaped brace or backslash is text, also at the start of a token.
          AppendRaw(T.Text, D);
        }
      }
      ReadText();
      if (!T.Text.empty()) {
        T.Kind = TTokenKind::Text;
        return;
      }
    }
  }

  // Whether what comes next can be the second byte of a double-byte
  // character: a raw character, a byte escape or an escaped character.
  bool NextIsByte() const {
    const char16_t C = At(FPos);
    if (C == u'\0' || C == u'{' || C == u'}') return false;
    if (C != u'\\') return true;
    int P = FPos + 1;
    while (At(P) == u' ') ++P;
    const char16_t D = At(P);
    return D == u'\'' || D == u'\\' || D == u'{' || D == u'}';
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
    // "\binN" is followed by N characters of binary data, passed over
    // unread, at most to the end of the input.
    if (T.Param > 0 && P < FCount && T.Name == u"bin") P += std::min(T.Param, FCount - P);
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
          AppendRaw(Out, N);
          FPos += 2;
          continue;
        }
        const int H1 = N == u'\'' ? HexValue(At(FPos + 2)) : -1;
        const int H2 = H1 >= 0 ? HexValue(At(FPos + 3)) : -1;
        if (H2 < 0) return;
        AppendByte(Out, H1 * 16 + H2);
        FPos += 4;
        continue;
      }
      AppendRaw(Out, C);
      ++FPos;
    }
  }

  // A character of the source. Control characters are not text; after a
  // double-byte lead, a character that fits in a byte is its second byte.
  void AppendRaw(String& Out, char16_t C) {
    if (C < u' ' || SkipFallback()) return;
    if (FLead != 0) {
      const int Lead = FLead;
      FLead = 0;
      if (C < 0x100) {
        ActivePage().AppendDouble(Lead, C, Out);
        return;
      }
      Out.push_back(kReplacement);
    }
    Out.push_back(C);
  }

  // A byte given as "\'hh", in the code page of the current font. Control
  // characters are dropped like raw ones, so escapes cannot smuggle KDTF codes
  // in.
  void AppendByte(String& Out, int Byte) {
    if (SkipFallback()) return;
    const TCodePage& Page = ActivePage();
    if (FLead != 0) {
      const int Lead = FLead;
      FLead = 0;
      Page.AppendDouble(Lead, Byte, Out);
      return;
    }
    if (Page.IsLead(Byte)) {
      FLead = Byte;
      return;
    }
    if (Page.Single(Byte) >= u' ') Out.push_back(Page.Single(Byte));
  }

  // True when the character at hand is part of the fallback of a "\uN" and
  // is passed over.
  bool SkipFallback() {
    if (FSkipChars == 0) return false;
    --FSkipChars;
    return true;
  }

  const TCodePage& ActivePage() {
    int Number = Current().CodePage != 0 ? Current().CodePage : FDocCodePage;
    const char* Name = CodePageName(Number);
    if (Name == nullptr) Number = 1252;
    std::unique_ptr<TCodePage>& Page = FCodePages[Number];
    if (!Page) Page = std::make_unique<TCodePage>(Name);
    return *Page;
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
    int CodePage = 0;
    for (;;) {
      const TToken& T = Read(true);
      if (T.Kind == TTokenKind::End || (T.Kind == TTokenKind::Close && ClosedGroupAt(TableLevel))) break;
      if (T.Kind == TTokenKind::Word) {
        if (T.Name == u"f") {
          Number = T.Param;
          CodePage = 0;
        } else if (T.Name == u"fcharset") {
          CodePage = CharsetCodePage(T.Param);
        } else if (T.Name == u"cpg") {
          CodePage = T.Param;
        }
      } else if (T.Kind == TTokenKind::Text) {
        View Name = T.Text;
        if (!Name.empty() && Name.back() == u';') Name.remove_suffix(1);
        if (Name.empty()) continue;
        FNames.emplace_back(Name.substr(0, RTFMaxFontName));
        FFonts[Number] = {static_cast<int>(FNames.size()) - 1, CodePage};
      }
    }
    if (FFonts.empty()) {
      FNames.emplace_back(u"Arial");
      FFonts[0] = {static_cast<int>(FNames.size()) - 1, 0};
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

  // Name and code page := those of the font with RTF number Number; an
  // unknown number changes nothing.
  void SetFont(int Number) {
    const auto It = FFonts.find(Number);
    if (It != FFonts.end()) SetFont(It->second);
  }

  void SetFont(const TFontEntry& Font) {
    if (Current().Name == Font.Name && Current().CodePage == Font.CodePage) return;
    TRtfFormat& F = Mutable();
    F.Name = Font.Name;
    F.CodePage = Font.CodePage;
  }

  // The first font of the table; nothing before any table.
  void SetFirstFont() {
    if (!FFonts.empty()) SetFont(FFonts.begin()->second);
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
        EndParagraph();
        break;
      case TRtfWord::rwLine:
        // The memo ends a line only with a paragraph; the lines after a
        // break go on without the paragraph's first-line indent.
        if (Current().InTable) {
          FCellSpace = true;
        } else {
          Emit(u"\r\n");
          FAfterLineBreak = true;
        }
        break;
      case TRtfWord::rwTab:
        // A cell ends at a TAB: one inside it is a space.
        Emit(Current().InTable ? u" " : u"\t");
        break;
      case TRtfWord::rwPage:
        FPageBreak = false;
        if (!FFirstEmission) Emit(u"\f");
        break;
      case TRtfWord::rwSect:
        // The next section starts on a new page unless it says otherwise
        // (\sbknone, \sbkcol) before its text.
        EndParagraph();
        FPageBreak = true;
        break;
      case TRtfWord::rwSbknone:
      case TRtfWord::rwSbkcol:
        FPageBreak = false;
        break;
      case TRtfWord::rwSbkpage:
      case TRtfWord::rwSbkeven:
      case TRtfWord::rwSbkodd:
        // A new page, as \sect gives by default.
        break;
      case TRtfWord::rwPagebb:
        if (!FFirstEmission) FPageBreak = true;
        break;
      case TRtfWord::rwTrowd:
        // A row's definition; word processors may repeat it before \row.
        FCellRights.clear();
        FRowLeft = 0;
        FRowGap = 0;
        FRowHeader = false;
        FRowOpen = true;
        break;
      case TRtfWord::rwCellx:
        if (FCellRights.size() < KDTFMaxCells) FCellRights.push_back(Twips(T.Param));
        break;
      case TRtfWord::rwTrleft:
        FRowLeft = Twips(T.Param);
        break;
      case TRtfWord::rwTrgaph:
        FRowGap = std::max(Twips(T.Param), 0);
        break;
      case TRtfWord::rwTrhdr:
        FRowHeader = On;
        break;
      case TRtfWord::rwIntbl:
        if (!Current().InTable) Mutable().InTable = true;
        FRowOpen = true;
        break;
      case TRtfWord::rwCell:
        ++FPendingCells;
        if (FCellJustify.size() < KDTFMaxCells) FCellJustify.push_back(FCellJust);
        FCellJust = pjLeft;
        FCellSpace = false;
        break;
      case TRtfWord::rwNestcell:
      case TRtfWord::rwNestrow:
        // A nested table's text goes on in the cell that holds it.
        FCellSpace = true;
        break;
      case TRtfWord::rwRow:
        EndRow();
        break;
      case TRtfWord::rwEmspace:
        Emit(u"\u2003");
        break;
      case TRtfWord::rwEnspace:
        Emit(u"\u2002");
        break;
      case TRtfWord::rwQmspace:
        Emit(u"\u2005");
        break;
      case TRtfWord::rwZwj:
        Emit(u"\u200D");
        break;
      case TRtfWord::rwZwnj:
        Emit(u"\u200C");
        break;
      case TRtfWord::rwLtrmark:
        Emit(u"\u200E");
        break;
      case TRtfWord::rwRtlmark:
        Emit(u"\u200F");
        break;
      case TRtfWord::rwU:
        // A signed 16-bit code unit, written as a number of any size.
        if (!T.ParamText.empty()) {
          const auto Unit = static_cast<char16_t>(static_cast<unsigned>(T.Param) & 0xFFFFu);
          if (Unit >= u' ') Emit(View(&Unit, 1));
          FSkipChars = Current().UnicodeSkip;
        }
        break;
      case TRtfWord::rwUc:
        if (Current().UnicodeSkip != std::max(T.Param, 0)) Mutable().UnicodeSkip = std::max(T.Param, 0);
        break;
      case TRtfWord::rwAnsi:
        FDocCodePage = 1252;
        break;
      case TRtfWord::rwAnsicpg:
        FDocCodePage = T.Param;
        break;
      case TRtfWord::rwMac:
        FDocCodePage = 10000;
        break;
      case TRtfWord::rwPc:
        FDocCodePage = 437;
        break;
      case TRtfWord::rwPca:
        FDocCodePage = 850;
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
      case TRtfWord::rwPard: {
        TRtfFormat& F = Mutable();
        F.Para = FReference.Para;
        F.InTable = false;
        break;
      }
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

  // Control symbols that stand for characters; the others are ignored.
  void ApplySymbol(char16_t Symbol) {
    switch (Symbol) {
      case u'~':
        Emit(u"\u00A0");
        break;
      case u'_':
        Emit(u"\u2011");
        break;
      case u'\r':
      case u'\n':
        // A backslash before a line end is a paragraph mark.
        EndParagraph();
        break;
      default:
        // Among them "\-", an optional hyphen: the memo breaks lines only
        // between words, so it would never show.
        break;
    }
  }

  // A paragraph in a table cell ends in the cell: its text and the next
  // paragraph's are one line there, a space apart.
  void EndParagraph() {
    if (Current().InTable) {
      FCellSpace = true;
      return;
    }
    Emit(u"\r\n");
    FAfterLineBreak = false;
  }

  static int Twips(int Value) { return std::clamp(Value, -kMaxTwips, kMaxTwips); }

  // Ends a table row: a row with a definition gets its "T" code in front of
  // its first text, the cells' places from the \cellx edges and \trgaph,
  // their justification from the text in them.
  void EndRow() {
    // The tab of the row's last cell would only trail the line.
    FPendingCells = 0;
    FCellSpace = false;
    if (FRowStart >= 0 && !FCellRights.empty()) {
      TKDTFRow Row;
      Row.Header = FRowHeader;
      int Left = FRowLeft;
      for (std::size_t I = 0; I < FCellRights.size(); ++I) {
        const int Right = FCellRights[I];
        TKDTFCell Cell;
        Cell.Left = (Left + FRowGap) / 1440.0;
        Cell.Right = std::max(Right - FRowGap, Left + FRowGap) / 1440.0;
        Cell.Justify = I < FCellJustify.size() ? FCellJustify[I] : pjLeft;
        Row.Cells.push_back(Cell);
        Left = Right;
      }
      String Group{KDTFGroupStart, KDTFRowCode};
      Group += KDTFRowParam(Row);
      Group += KDTFGroupEnd;
      FOut.insert(static_cast<std::size_t>(FRowStart), Group);
    }
    FRowOpen = false;
    FRowStart = -1;
    FCellJustify.clear();
    FCellJust = pjLeft;
    Emit(u"\r\n");
    FAfterLineBreak = false;
  }

  // --- Output ---------------------------------------------------------------

  // Writes Text preceded by the codes that bring the reader of the output from
  // the last emitted format to the current one: a full reset when that is
  // shorter (always for the first text), else only the changes. Hidden text,
  // and the marks and symbols inside it, are left out. Tabs of table cells
  // wait for what follows them, so that a row's last cell adds none.
  void Emit(View Text) {
    if (Text.empty() || FHidden) return;
    if (FPageBreak) {
      FPageBreak = false;
      EmitRun(u"\f");
    }
    if (FRowOpen) {
      if (FRowStart < 0) FRowStart = static_cast<std::ptrdiff_t>(FOut.size());
      FCellJust = Current().Para.Justify;
    }
    if (FPendingCells > 0) {
      const int Cells = FPendingCells;
      FPendingCells = 0;
      FCellSpace = false;
      for (int I = 0; I < Cells; ++I) EmitRun(u"\t");
    }
    if (FCellSpace) {
      FCellSpace = false;
      EmitRun(u" ");
    }
    EmitRun(Text);
  }

  void EmitRun(View Text) {
    if (FPendingHigh != 0) {
      // The high half of a pair waits for its low half under the same format.
      const bool Pair = IsLowSurrogate(Text.front()) && SameFormat(EffectiveFormat(), FLastFormat);
      FOut.push_back(Pair ? FPendingHigh : kReplacement);
      FPendingHigh = 0;
      if (Pair) {
        FOut.push_back(Text.front());
        Text.remove_prefix(1);
        if (Text.empty()) return;
      }
    }
    WriteFormatChange();
    AppendText(Text);
  }

  // The current format as the output gets it.
  TRtfFormat EffectiveFormat() const {
    TRtfFormat F = Current();
    if (FAfterLineBreak) F.Para.FirstIndent = 0.0;
    return F;
  }

  void WriteFormatChange() {
    const TRtfFormat F = EffectiveFormat();
    if (!FFirstEmission && SameFormat(F, FLastFormat)) return;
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
  }

  // Appends Text with every lone surrogate as U+FFFD and no control
  // characters but line ends and tabs; a high surrogate at its end waits for
  // the next text.
  void AppendText(View Text) {
    for (std::size_t I = 0; I < Text.size(); ++I) {
      const char16_t C = Text[I];
      if (IsHighSurrogate(C)) {
        if (I + 1 == Text.size()) {
          FPendingHigh = C;
        } else if (IsLowSurrogate(Text[I + 1])) {
          FOut.push_back(C);
          FOut.push_back(Text[++I]);
        } else {
          FOut.push_back(kReplacement);
        }
      } else if (IsLowSurrogate(C)) {
        FOut.push_back(kReplacement);
      } else if (C >= u' ' || C == u'\t' || C == u'\r' || C == u'\n' || C == u'\f') {
        FOut.push_back(C);
      }
    }
    // A row's text stays until the row's code goes in front of it.
    if (FOut.size() >= kFlushChars && FRowStart < 0) Flush();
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

  std::vector<String> FNames;        // every font name ever defined; formats refer to them by index
  std::map<int, TFontEntry> FFonts;  // by RTF font number
  std::vector<TColor> FColors;       // colour table
  int FDefaultFont = 0;
  int FDocCodePage = 1252;
  std::map<int, std::unique_ptr<TCodePage>> FCodePages;  // made when first used, by number
  int FLead = 0;                                         // a double-byte lead byte waiting for its second byte; 0: none
  int FSkipChars = 0;                                    // fallback characters of a "\uN" still to pass over
  char16_t FPendingHigh = 0;                             // a high surrogate waiting for its low half; 0: none
  int FPendingCells = 0;                                 // table cells ended whose tab is not written yet
  bool FAfterLineBreak = false;                          // a \line came after the paragraph's start
  bool FPageBreak = false;                               // a page break waits for the next text (\sect, \pagebb)

  // Table rows: the definition read since the last \trowd (twips), and the
  // row being read.
  static constexpr int kMaxTwips = 31680;   // 22 inches
  std::vector<int> FCellRights;             // \cellx: the cells' right edges
  int FRowLeft = 0;                         // \trleft: the first cell's left edge
  int FRowGap = 0;                          // \trgaph: half the space between two cells' texts
  bool FRowHeader = false;                  // \trhdr
  bool FRowOpen = false;                    // a row has begun and not ended (\row)
  std::ptrdiff_t FRowStart = -1;            // where its text begins in FOut; -1 before its first text
  std::vector<TPrintJustify> FCellJustify;  // the justification of each cell ended
  TPrintJustify FCellJust = pjLeft;         // of the cell being read: that of its last text
  bool FCellSpace = false;                  // a paragraph ended in the cell: a space before its next text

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
