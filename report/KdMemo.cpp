#include "KdMemo.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Character.h"
#include "KdKDTF.h"
#include "MemoControls.h"
#include "TextShaping.h"
#include "detail/FontGuards.h"

using kd_detail::TFontScope;
using kd_detail::TSelectedFont;

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
constexpr char16_t FF = u'\f';  // a page break
constexpr char16_t ByteOrderMark = 0xFEFF;

// Spaces between words: dropped at the start of a wrapped line. The
// no-break spaces (U+00A0, U+2007, U+202F) are none: they hold the words on
// either side together ("100\u00A0\u20AC" never breaks).
bool IsSeparator(char16_t C) {
  if (C == u' ') return true;
  if (C < 0x0100 || (C >= 0xD800 && C <= 0xDFFF) || C == 0x2007 || C == 0x202F) return false;
  return IsWhiteSpace(C) && C != 0x0085;  // Zs, LS and PS from U+0100 up
}

// Whitespace that is neither a separator nor a line end (TAB, VT, NEL): it
// starts a new word and travels inside it, so reading always moves on and a
// TAB reaches the measuring and printing that expand it to tab stops. FF is
// one too for ScanWord, but a line end for BeginWord: a page break.
bool IsInnerSpace(char16_t C) { return C == u'\t' || C == 0x000B || C == 0x000C || C == 0x0085; }

// --- Text files ---

// Appends UTF-16 code units (little- or big-endian pairs of bytes), every lone
// surrogate and a last odd byte as U+FFFD.
void AppendUtf16(std::string_view Bytes, bool BigEndian, String& Out) {
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  const std::size_t Units = Bytes.size() / 2;
  Out.reserve(Out.size() + Units + 1);
  const auto Unit = [&](std::size_t I) {
    return static_cast<char16_t>(BigEndian ? (P[2 * I] << 8) | P[2 * I + 1] : P[2 * I] | (P[2 * I + 1] << 8));
  };
  for (std::size_t I = 0; I < Units; ++I) {
    const char16_t C = Unit(I);
    if (IsHighSurrogate(C) && I + 1 < Units && IsLowSurrogate(Unit(I + 1))) {
      Out.push_back(C);
      Out.push_back(Unit(++I));
    } else {
      Out.push_back(IsHighSurrogate(C) || IsLowSurrogate(C) ? char16_t{0xFFFD} : C);
    }
  }
  if (Bytes.size() % 2 != 0) Out.push_back(0xFFFD);
}

// The code point of the UTF-8 sequence at P and its length; 0 when the bytes
// there are no valid sequence (overlong forms, surrogates and values beyond
// U+10FFFF included).
int Utf8Sequence(const unsigned char* P, const unsigned char* End, char32_t& Code) {
  const unsigned char C = *P;
  int Length = 0;
  char32_t Min = 0;
  if (C >= 0xC2 && C <= 0xDF) {
    Length = 2;
    Code = C & 0x1F;
    Min = 0x80;
  } else if (C >= 0xE0 && C <= 0xEF) {
    Length = 3;
    Code = C & 0x0F;
    Min = 0x800;
  } else if (C >= 0xF0 && C <= 0xF4) {
    Length = 4;
    Code = C & 0x07;
    Min = 0x10000;
  } else {
    return 0;
  }
  if (End - P < Length) return 0;
  for (int I = 1; I < Length; ++I) {
    if ((P[I] & 0xC0) != 0x80) return 0;
    Code = (Code << 6) | (P[I] & 0x3F);
  }
  if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
  return Length;
}

// Appends UTF-8 as UTF-16. Strict: false at the first invalid byte (Out then
// holds the text before it); Lenient: an invalid byte becomes U+FFFD.
bool AppendUtf8(std::string_view Bytes, bool Strict, String& Out) {
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto* End = P + Bytes.size();
  Out.reserve(Out.size() + Bytes.size());
  while (P < End) {
    // ASCII eight bytes at a time: most text is.
    std::uint64_t Block = 0;
    if (End - P >= 8 && (std::memcpy(&Block, P, 8), (Block & 0x8080808080808080u) == 0)) {
      for (int I = 0; I < 8; ++I) Out.push_back(P[I]);
      P += 8;
      continue;
    }
    if (*P < 0x80) {
      Out.push_back(*P++);
      continue;
    }
    char32_t Code = 0;
    const int Length = Utf8Sequence(P, End, Code);
    if (Length == 0) {
      if (Strict) return false;
      Out.push_back(0xFFFD);
      ++P;
      continue;
    }
    if (Code >= 0x10000) {
      Out.push_back(HighSurrogateOf(Code));
      Out.push_back(LowSurrogateOf(Code));
    } else {
      Out.push_back(static_cast<char16_t>(Code));
    }
    P += Length;
  }
  return true;
}

int CheckedSize(std::int64_t Size) {
  if (Size > INT_MAX) throw EOutOfMemory();
  return static_cast<int>(Size);
}

// Applies Codes to the canvas base font for measuring: as ApplyKDTFToFont,
// but hyperlink codes are left to printing, so that measuring a line neither
// opens nor closes a link on the canvas.
void ApplyMeasuringCodes(TBaseReport& Report, std::u16string_view Codes) {
  TSaveFont Font = Report.GetBaseFont();
  try {
    ApplyKDTFToSaveFont(Font, Codes);
  } catch (const EConvertError&) {
    Report.SetBaseFont(Font);
    throw;
  }
  Report.SetBaseFont(Font);
}

String FullCodes(const TFormatState& State) {
  String Codes;
  FormatStateToKDTF(State, Codes);
  return Codes;
}

// A printed line of a paragraph in Direction, marked so that it is ordered
// in that direction: a line whose own first strong character says otherwise
// gets a right-to-left or left-to-right mark (invisible, without width)
// before its first plain text, after its leading code groups.
void MarkParagraphDirection(String& Line, TTextDirection Direction) {
  if (Direction == tdAuto ||
      (Direction == tdLeftToRight && !Line.empty() && static_cast<unsigned>((Line[0] | 0x20) - u'a') < 26u))
    return;
  std::size_t Plain = 0;
  while (Plain < Line.size() && Line[Plain] == KDTFGroupStart) {
    const std::size_t End = FindUnit(Line, KDTFGroupEnd, Plain);
    Plain = End == String::npos ? Line.size() : End + 1;
  }
  // The first strong character is mostly the line's first letter, so the
  // rest of the line, codes included, is rarely looked at.
  const std::u16string_view Text = std::u16string_view(Line).substr(Plain);
  const TTextDirection Own = FirstStrongDirection(Text);
  if (Own == Direction || (Own == tdAuto && Direction == tdLeftToRight)) return;
  Line.insert(Plain, 1, Direction == tdRightToLeft ? u'\u200F' : u'\u200E');
}

}  // namespace

// --- Items ----------------------------------------------------------------------------

void TKDTFItem::AddKDTF(const String& KDTFStr) {
  if (KDTFStr.empty()) return;
  if (Data.empty()) {
    Data = KDTFStr;
    return;
  }
  if (Data.back() == KDTFGroupEnd) Data.pop_back();
  const std::size_t At = Data.size();
  Data += KDTFStr;
  if (Data[At] == KDTFGroupStart) Data[At] = KDTFCodeSeparator;
}

// --- The line being built ---------------------------------------------------------------

// One line of GetLine: its text with the codes that belong to it, and its
// width, kept up to date as pieces of the buffer are added. The width of the
// text so far is never measured again: plain text continues from the width
// reached (TabbedTextWidth is a left-to-right walk over character widths, so
// the sum is exactly that of measuring from the start), and coded text
// continues from the width and the codes applied so far, as KDTFDeviceWidth
// would walk the whole line. A code group still open at the end waits until
// it is closed, because its parameter may go on.
class TMemoBuf::TLineBuilder {
 public:
  struct TMark {
    std::size_t TextSize = 0;  // the sizes of the line and of the codes applied: filled in by Mark
    int PlainCount = 0;
    bool InGroup = false;
    bool Coded = false;
    int W = 0;
    std::size_t AppliedSize = 0;
    String Pending;
    std::size_t NextItem = 0;
    bool BeforeDone = false;
    int LastItem = -1;
  };

  TLineBuilder(TMemoBuf& Memo, TBaseReport& Report) : FMemo(Memo), FReport(Report), FText(std::move(Memo.FLineRoom)) {
    // Room for a typical line at once instead of growing word by word; the
    // room of the line printed last when there is one.
    FText.clear();
    FText.reserve(256);
  }

  // Starts the line with its leading format group. The first word begins at
  // AccStart, its first non-separator character at StartPos: the last item at
  // or before StartPos goes in front of the first character it can precede,
  // every later item right before its character.
  void Begin(const String& Codes, int AccStart, int StartPos) {
    const std::vector<TKDTFItem>& Items = FMemo.FKDTFList;
    const auto After = std::upper_bound(Items.begin(), Items.end(), StartPos,
                                        [](int P, const TKDTFItem& Item) { return P < Item.Pos; });
    F.NextItem = static_cast<std::size_t>(After - Items.begin());
    if (F.NextItem > 0) {
      FBeforeItem = F.NextItem - 1;
      FBeforeAt = std::max(Items[FBeforeItem].Pos, AccStart);
    } else {
      F.BeforeDone = true;
    }
    Add(Codes);
  }

  TMark Mark() const {
    TMark M = F;
    M.TextSize = FText.size();
    M.AppliedSize = FApplied.size();
    return M;
  }
  void Rollback(const TMark& M) {
    FText.resize(M.TextSize);
    FApplied.resize(M.AppliedSize);
    F = M;
  }

  // Adds the buffer characters [From, To) and the items before them.
  void AppendRange(int From, int To) {
    const std::vector<TKDTFItem>& Items = FMemo.FKDTFList;
    const char16_t* Buffer = FMemo.FBuffer.get();
    const std::size_t Start = FText.size();
    int P = From;
    while (P < To) {
      if (!F.BeforeDone && FBeforeAt == P) {
        FText += Items[FBeforeItem].Data;
        F.BeforeDone = true;
        if (F.LastItem < 0) F.LastItem = static_cast<int>(FBeforeItem);
      }
      while (F.NextItem < Items.size() && Items[F.NextItem].Pos <= P) {
        if (Items[F.NextItem].Pos == P) {
          FText += Items[F.NextItem].Data;
          F.LastItem = static_cast<int>(F.NextItem);
        }
        ++F.NextItem;
      }
      int Stop = To;
      if (F.NextItem < Items.size()) Stop = std::min(Stop, std::max(Items[F.NextItem].Pos, P + 1));
      if (!F.BeforeDone && FBeforeAt > P) Stop = std::min(Stop, FBeforeAt);
      FText.append(Buffer + P, Buffer + Stop);
      P = Stop;
    }
    Measure(std::u16string_view(FText).substr(Start));
  }

  // Nothing coded so far and no items anywhere: AppendPlain may be used.
  bool Plain() const { return FMemo.FKDTFList.empty() && !F.Coded; }
  // Adds text without codes or items, whose width with the line before it
  // the caller measured as Width.
  void AppendPlain(std::u16string_view Text, int Width) {
    FText.append(Text);
    F.PlainCount += static_cast<int>(Text.size());
    F.W = Width;
  }

  // The width KDTFDeviceWidth or TabbedTextWidth would give the whole line.
  int Width() const { return F.Coded && F.W == 0 ? 1 : F.W; }
  int PlainCount() const { return F.PlainCount; }
  // Moves the line's text out; the builder is not used afterwards.
  String TakeText() { return std::move(FText); }
  // Data of the item that was placed last, or null.
  const String* LastItemData() const {
    return F.LastItem < 0 ? nullptr : &FMemo.FKDTFList[static_cast<std::size_t>(F.LastItem)].Data;
  }

 private:
  void Add(const String& Codes) {
    const std::size_t Start = FText.size();
    FText += Codes;
    Measure(std::u16string_view(FText).substr(Start));
  }

  void CountPlain(std::u16string_view Piece) {
    for (char16_t C : Piece) {
      if (F.InGroup) {
        if (C == KDTFGroupEnd) F.InGroup = false;
      } else if (C == KDTFGroupStart) {
        F.InGroup = true;
      } else {
        ++F.PlainCount;
      }
    }
  }

  void Measure(std::u16string_view Piece) {
    if (!F.Coded) {
      // No group has opened yet, so everything before the first one is plain
      // and counted at once.
      const std::size_t First = FindUnit(Piece, KDTFGroupStart);
      const std::u16string_view Plain = Piece.substr(0, First);
      F.PlainCount += static_cast<int>(Plain.size());
      if (!Plain.empty()) F.W = TabbedTextWidth(FReport, Plain, F.W);
      if (First == std::u16string_view::npos) return;
      F.Coded = true;
      Piece.remove_prefix(First);
    }
    CountPlain(Piece);
    F.Pending.append(Piece);
    // The committed part ends where a group opens that is not closed yet.
    std::size_t Split = F.Pending.size();
    bool Inside = false;
    for (std::size_t I = 0; I < F.Pending.size(); ++I) {
      const char16_t C = F.Pending[I];
      if (!Inside && C == KDTFGroupStart) {
        Inside = true;
        Split = I;
      } else if (Inside && C == KDTFGroupEnd) {
        Inside = false;
        Split = F.Pending.size();
      }
    }
    if (!Inside) Split = F.Pending.size();
    if (Split == 0) return;
    const std::u16string_view Ready = std::u16string_view(F.Pending).substr(0, Split);
    const TFontScope Scope(FReport);
    if (!FApplied.empty()) ApplyMeasuringCodes(FReport, FApplied);
    const int Len = static_cast<int>(Ready.size());
    int Pos = 1;
    String Plain;
    String Codes;
    while (Pos <= Len) {
      NextKDTFSegment(Ready, Pos, Plain, Codes);
      if (!Codes.empty()) {
        ApplyMeasuringCodes(FReport, Codes);
        FApplied += Codes;
      }
      if (!Plain.empty()) {
        const TSelectedFont Selected(FReport);
        F.W = TabbedTextWidth(FReport, Plain, F.W);
      }
    }
    F.Pending.erase(0, Split);
  }

  TMemoBuf& FMemo;
  TBaseReport& FReport;
  String FText;
  String FApplied;  // every code group measured so far, in order
  std::size_t FBeforeItem = 0;
  int FBeforeAt = 0;
  TMark F;
};

// --- Life ------------------------------------------------------------------------------

TMemoBuf::TMemoBuf() = default;

TMemoBuf::~TMemoBuf() = default;

void TMemoBuf::ClearBuffer() {
  FBuffer.reset();
  FSize = 0;
  FMaxSize = 0;
  FKDTFList.clear();
  DropStateCache();
  Reset();
  LastKDTF.clear();
  // Indents belong to the text they were read from.
  LeftIndent = 0.0;
  RightIndent = 0.0;
}

void TMemoBuf::Reset() {
  FPos = 0;
  FNewParagraph = true;
  NewLine = true;
}

void TMemoBuf::SaveState() { FSavedState = GetReadState(); }

void TMemoBuf::RestoreState() { SetReadState(FSavedState); }

void TMemoBuf::SetReadState(const TReadState& State) {
  FPos = std::min(State.Pos, FSize);
  FNewParagraph = State.NewParagraph;
  NewLine = State.NewLine;
  FPageBreak = State.PageBreak;
}

// --- Loading ----------------------------------------------------------------------------

String DecodeTextFile(std::string_view Bytes) {
  String Text;
  const auto Starts = [Bytes](std::string_view Prefix) { return Bytes.substr(0, Prefix.size()) == Prefix; };
  if (Starts("\xEF\xBB\xBF")) {
    AppendUtf8(Bytes.substr(3), false, Text);
  } else if (Starts("\xFF\xFE") || Starts("\xFE\xFF")) {
    AppendUtf16(Bytes.substr(2), Bytes[0] == '\xFE', Text);
  } else if (Bytes.size() >= 2 && Bytes[0] > 0 && Bytes[0] < 0x7F && Bytes[1] == 0) {
    AppendUtf16(Bytes, false, Text);
  } else if (!AppendUtf8(Bytes, true, Text)) {
    Text = AnsiToString(Bytes);
  }
  return Text;
}

void TMemoBuf::SetData(const char16_t* Buffer, int BufSize) {
  if (Buffer == nullptr || BufSize < 0) BufSize = 0;
  const int N = FProcessKDTF ? KDTFPlainLength(Buffer, BufSize) : BufSize;
  // Built apart first: Buffer may be this buffer's own text.
  auto Text = std::make_unique<char16_t[]>(static_cast<std::size_t>(std::max(N, 1)));
  std::vector<TKDTFItem> Items;
  if (N == BufSize) {
    if (N > 0) std::memcpy(Text.get(), Buffer, static_cast<std::size_t>(N) * sizeof(char16_t));
  } else {
    int Plain = 0;
    bool Inside = false;
    String Codes;
    for (int I = 0; I < BufSize; ++I) {
      const char16_t C = Buffer[I];
      if (Inside) {
        Codes += C;
        if (C == KDTFGroupEnd) Inside = false;
      } else if (C == KDTFGroupStart) {
        Codes += C;
        Inside = true;
      } else {
        if (!Codes.empty()) {
          Items.emplace_back(std::move(Codes), Plain);
          Codes.clear();
        }
        Text[static_cast<std::size_t>(Plain++)] = C;
      }
    }
    if (!Codes.empty()) Items.emplace_back(std::move(Codes), Plain);
  }
  ClearBuffer();
  FBuffer = std::move(Text);
  FSize = N;
  FMaxSize = N;
  FKDTFList = std::move(Items);
}

void TMemoBuf::SetRTF(const char16_t* Buffer, int BufSize) {
  if (Buffer == nullptr || BufSize < 0) BufSize = 0;
  TMemoryStream Stream;
  RTFToKDTF(Buffer, BufSize, Stream);
  LoadFromStream(Stream, static_cast<int>(std::min<std::int64_t>(Stream.GetSize() / 2, INT_MAX)));
}

void TMemoBuf::ReadStreamBytes(TStream& Stream, std::int64_t ByteCount, bool FromStart,
                               std::vector<std::uint8_t>& Bytes) {
  if (FromStart) Stream.SetPosition(0);
  Bytes.resize(static_cast<std::size_t>(ByteCount));
  if (ByteCount > 0) Stream.ReadBuffer(Bytes.data(), ByteCount);
}

void TMemoBuf::LoadFromStream(TStream& Stream, int BufSize) {
  const bool IsMemory = dynamic_cast<TMemoryStream*>(&Stream) != nullptr;
  const std::int64_t Remaining = Stream.GetSize() - (IsMemory ? 0 : Stream.GetPosition());
  // A byte-order mark in front is no text and is not counted.
  std::uint8_t Head[2] = {0, 0};
  const std::int64_t Start = IsMemory ? 0 : Stream.GetPosition();
  Stream.SetPosition(Start);
  const bool Bom = Remaining >= 2 && Stream.Read(Head, 2) == 2 && (Head[0] | (Head[1] << 8)) == ByteOrderMark;
  Stream.SetPosition(Start + (Bom ? 2 : 0));
  std::int64_t Count = (Remaining - (Bom ? 2 : 0)) / 2;
  // A memory stream never gives more than it holds; any other stream must
  // hold what is asked for, or the read fails.
  if (BufSize > 0) Count = IsMemory ? std::min<std::int64_t>(BufSize, Count) : BufSize;
  std::vector<std::uint8_t> Bytes;
  ReadStreamBytes(Stream, CheckedSize(Count) * std::int64_t{2}, false, Bytes);
  String Text(static_cast<std::size_t>(Count), u'\0');
  for (std::size_t I = 0; I < Text.size(); ++I) Text[I] = static_cast<char16_t>(Bytes[2 * I] | (Bytes[2 * I + 1] << 8));
  SetData(Text.data(), static_cast<int>(Text.size()));
}

void TMemoBuf::LoadFromFile(const String& FileName) {
  TFileStream Stream(FileName, fmOpenRead);
  LoadTextFromStream(Stream);
}

void TMemoBuf::LoadTextFromStream(TStream& Stream) {
  const bool IsMemory = dynamic_cast<TMemoryStream*>(&Stream) != nullptr;
  const std::int64_t Remaining = Stream.GetSize() - (IsMemory ? 0 : Stream.GetPosition());
  String Text;
  {
    std::vector<std::uint8_t> Bytes;
    ReadStreamBytes(Stream, std::max<std::int64_t>(Remaining, 0), IsMemory, Bytes);
    Text = DecodeTextFile(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
  }
  SetData(Text.data(), CheckedSize(static_cast<std::int64_t>(Text.size())));
}

void TMemoBuf::RTFLoadFromStream(TStream& Stream, int BufSize) {
  const bool IsMemory = dynamic_cast<TMemoryStream*>(&Stream) != nullptr;
  const std::int64_t Start = IsMemory ? 0 : Stream.GetPosition();
  const std::int64_t Remaining = Stream.GetSize() - Start;
  // UTF-16LE when it starts with a byte-order mark or an ASCII character
  // followed by a zero byte; else one character per byte.
  std::uint8_t Head[2] = {0, 0};
  if (IsMemory) Stream.SetPosition(0);
  const std::int64_t HeadLen = Stream.Read(Head, 2);
  Stream.SetPosition(Start);
  const bool Bom = HeadLen == 2 && Head[0] == 0xFF && Head[1] == 0xFE;
  const bool Wide = Bom || (HeadLen == 2 && Head[0] != 0 && Head[0] < 0x80 && Head[1] == 0);
  const int Unit = Wide ? 2 : 1;
  std::int64_t Count = Remaining / Unit;
  if (BufSize > 0) Count = IsMemory ? std::min<std::int64_t>(BufSize, Count) : BufSize;
  std::vector<std::uint8_t> Bytes;
  ReadStreamBytes(Stream, CheckedSize(Count) * Unit, IsMemory, Bytes);
  String Text;
  Text.reserve(static_cast<std::size_t>(Count));
  for (std::size_t I = Bom ? 2 : 0; I + Unit <= Bytes.size(); I += Unit)
    Text.push_back(Wide ? static_cast<char16_t>(Bytes[I] | (Bytes[I + 1] << 8)) : static_cast<char16_t>(Bytes[I]));
  SetRTF(Text.data(), static_cast<int>(Text.size()));
}

void TMemoBuf::RTFLoadFromFile(const String& FileName) {
  TFileStream Stream(FileName, fmOpenRead);
  RTFLoadFromStream(Stream, 0);
}

void TMemoBuf::SaveToStream(TStream& Stream) const {
  // Files written before the mark began with an ASCII character and a zero
  // byte, and DecodeTextFile still reads them so.
  WriteUnicodeText(Stream, std::u16string_view(&ByteOrderMark, 1));
  WriteUnicodeText(Stream, std::u16string_view(FBuffer.get(), static_cast<std::size_t>(FSize)));
}

String TMemoBuf::GetText() const { return String(FBuffer.get(), FBuffer.get() + std::min(FSize, MaxPiece)); }

void TMemoBuf::SetText(const String& Value) {
  if (Value.empty()) {
    ClearBuffer();
    return;
  }
  SetData(Value.data(), CheckedSize(static_cast<std::int64_t>(Value.size())));
}

void TMemoBuf::SetRTFText(const String& Value) {
  if (Value.empty()) {
    ClearBuffer();
    return;
  }
  SetRTF(Value.data(), CheckedSize(static_cast<std::int64_t>(Value.size())));
}

void TMemoBuf::SetMemo(const TMemoControl& Memo) {
  const String Text = Memo.GetText();
  SetData(Text.data(), CheckedSize(static_cast<std::int64_t>(Text.size())));
}

void TMemoBuf::SetRichEdit(const TRichEditControl& RichEdit) {
  TMemoryStream Stream;
  RichEdit.StreamOutRTF(Stream);
  String Text(static_cast<std::size_t>(Stream.GetSize()), u'\0');
  for (std::size_t I = 0; I < Text.size(); ++I) Text[I] = Stream.Memory()[I];
  SetRTF(Text.data(), CheckedSize(static_cast<std::int64_t>(Text.size())));
}

// --- Storage ----------------------------------------------------------------------------

void TMemoBuf::Reallocate(int Capacity) {
  auto Block = std::make_unique<char16_t[]>(static_cast<std::size_t>(std::max(Capacity, 1)));
  if (FSize > 0) std::memcpy(Block.get(), FBuffer.get(), static_cast<std::size_t>(FSize) * sizeof(char16_t));
  FBuffer = std::move(Block);
  FMaxSize = Capacity;
}

void TMemoBuf::Reserve(std::int64_t Needed) {
  if (Needed <= FMaxSize) return;
  const std::int64_t Target = std::max<std::int64_t>(Needed, FMaxSize + FMaxSize / 2);
  Reallocate(CheckedSize(FBufferInc * ((Target - 1) / FBufferInc + 1)));
}

void TMemoBuf::SetMaxSize(int Value) {
  if (Value < 0) Value = 0;
  if (Value == FMaxSize) return;
  if (Value < FSize) {
    FSize = Value;
    FPos = std::min(FPos, Value);
  }
  Reallocate(Value == 0 ? 0 : CheckedSize(FBufferInc * ((std::int64_t{Value} - 1) / FBufferInc + 1)));
}

void TMemoBuf::SetSize(int Value) {
  if (Value < 0) Value = 0;
  if (Value > FMaxSize) SetMaxSize(Value);
  if (Value > FSize) std::fill(FBuffer.get() + FSize, FBuffer.get() + Value, u'\0');
  FSize = Value;
  FPos = std::min(FPos, FSize);
}

// --- Items -------------------------------------------------------------------------------

void TMemoBuf::AddKDTFItem(const String& Codes, int P) {
  const bool Replace = ReplaceKDTF;
  ReplaceKDTF = false;
  if (Codes.empty()) return;
  DropStateCache();
  if (FKDTFList.empty() || FKDTFList.back().Pos < P) {
    FKDTFList.emplace_back(Codes, P);
    return;
  }
  const auto It = std::lower_bound(FKDTFList.begin(), FKDTFList.end(), P,
                                   [](const TKDTFItem& Item, int Value) { return Item.Pos < Value; });
  if (It != FKDTFList.end() && It->Pos == P) {
    if (Replace)
      It->SetKDTF(Codes);
    else
      It->AddKDTF(Codes);
  } else {
    FKDTFList.insert(It, TKDTFItem(Codes, P));
  }
}

void TMemoBuf::ShiftItems(int From, int By) {
  DropStateCache();
  for (TKDTFItem& Item : FKDTFList)
    if (Item.Pos >= From) Item.Pos += By;
}

TFormatState TMemoBuf::FormatStateAt(int P) {
  const int Count = static_cast<int>(FKDTFList.size());
  if (FStateCacheCount < 0 || (FStateCacheCount > 0 && FKDTFList[FStateCacheCount - 1].Pos > P)) {
    FStateCache = NewFormatState();
    FStateCacheCount = 0;
  }
  while (FStateCacheCount < Count && FKDTFList[FStateCacheCount].Pos <= P) {
    const int Next = FStateCacheCount;
    FStateCacheCount = -1;  // stays dropped if the codes do not convert
    ApplyKDTFToState(FStateCache, FKDTFList[Next].Data);
    FStateCacheCount = Next + 1;
  }
  return FStateCache;
}

// --- Editing -------------------------------------------------------------------------------

void TMemoBuf::Insert(int BufPos, const String& Text) {
  if (Text.empty()) return;
  BufPos = std::clamp(BufPos, 0, FSize);
  const int Len = CheckedSize(static_cast<std::int64_t>(Text.size()));
  Reserve(std::int64_t{FSize} + Len);
  ShiftItems(BufPos, Len);
  char16_t* Buffer = FBuffer.get();
  std::memmove(Buffer + BufPos + Len, Buffer + BufPos, static_cast<std::size_t>(FSize - BufPos) * sizeof(char16_t));
  std::memcpy(Buffer + BufPos, Text.data(), static_cast<std::size_t>(Len) * sizeof(char16_t));
  FSize += Len;
}

void TMemoBuf::Delete(int BufPos, int DelLen) {
  if (DelLen <= 0 || BufPos < 0 || BufPos >= FSize) return;
  DelLen = std::min(DelLen, FSize - BufPos);
  const int End = BufPos + DelLen;
  if (HasKDTF()) {
    // The text after the range keeps the format it had.
    const String Codes = FullCodes(FormatStateAt(End));
    ReplaceKDTF = true;
    AddKDTFItem(Codes, End);
    std::erase_if(FKDTFList, [&](const TKDTFItem& Item) { return Item.Pos >= BufPos && Item.Pos < End; });
    ShiftItems(End, -DelLen);
  }
  char16_t* Buffer = FBuffer.get();
  std::memmove(Buffer + BufPos, Buffer + End, static_cast<std::size_t>(FSize - End) * sizeof(char16_t));
  FSize -= DelLen;
  FPos = std::min(FPos, FSize);
}

void TMemoBuf::InsertMemoBuf(int BufPos, const TMemoBuf& MemoBuf) {
  // Copies first: MemoBuf may be this buffer.
  const String Text(MemoBuf.FBuffer.get(), MemoBuf.FBuffer.get() + MemoBuf.FSize);
  const std::vector<TKDTFItem> Items = MemoBuf.FKDTFList;
  BufPos = std::clamp(BufPos, 0, FSize);
  const int Len = static_cast<int>(Text.size());
  Reserve(std::int64_t{FSize} + Len);
  ShiftItems(BufPos, Len);
  if (!Items.empty()) {
    // The text after the insertion keeps its format: the restoring group is
    // merged in after the inserted items, so it has the last word there.
    const String Restore = FullCodes(FormatStateAt(BufPos + Len));
    for (const TKDTFItem& Item : Items) AddKDTFItem(Item.Data, BufPos + Item.Pos);
    AddKDTFItem(Restore, BufPos + Len);
  }
  if (Len == 0) return;
  char16_t* Buffer = FBuffer.get();
  std::memmove(Buffer + BufPos + Len, Buffer + BufPos, static_cast<std::size_t>(FSize - BufPos) * sizeof(char16_t));
  std::memcpy(Buffer + BufPos, Text.data(), static_cast<std::size_t>(Len) * sizeof(char16_t));
  FSize += Len;
}

// --- Searching -------------------------------------------------------------------------------

char16_t TMemoBuf::FoldCase(char16_t C) const {
  if (FCaseMatters || (C >= 0xD800 && C <= 0xDFFF)) return C;
  const char32_t Upper = UnicodeToUpper(C);
  return Upper <= 0xFFFF ? static_cast<char16_t>(Upper) : C;
}

bool TMemoBuf::MatchAt(int P) const {
  const char16_t* Buffer = FBuffer.get() + P;
  for (int I = 0; I < FSearchLen; ++I)
    if (FoldCase(Buffer[I]) != FSearchText[static_cast<std::size_t>(I)]) return false;
  return true;
}

bool TMemoBuf::SearchFirst(const String& SearchText, bool CaseMatters) {
  const int Remembered = FPos;
  FCaseMatters = CaseMatters;
  FSearchText = SearchText;
  for (char16_t& C : FSearchText) C = FoldCase(C);
  FSearchLen = static_cast<int>(FSearchText.size());
  FPos = -1;
  if (SearchNext()) return true;
  FPos = Remembered;
  return false;
}

bool TMemoBuf::SearchNext() {
  if (FSearchLen == 0 || FSearchLen > FSize) return false;
  const int Last = FSize - FSearchLen;
  if (FCaseMatters) {
    const std::u16string_view Text(FBuffer.get(), static_cast<std::size_t>(FSize));
    const std::size_t Found = Text.find(FSearchText, static_cast<std::size_t>(FPos) + 1);
    if (Found == std::u16string_view::npos) return false;
    FPos = static_cast<int>(Found);
    return true;
  }
  for (int P = FPos + 1; P <= Last; ++P) {
    if (MatchAt(P)) {
      FPos = P;
      return true;
    }
  }
  return false;
}

void TMemoBuf::ReplaceAll(const String& SearchText, const String& ReplaceText, bool CaseMatters) {
  if (SearchText.empty()) return;
  const int Remembered = FPos;
  // Matches of the original text, left to right and not overlapping: the
  // search resumes after each replacement, which is the original text after
  // the match.
  std::vector<int> Matches;
  if (SearchFirst(SearchText, CaseMatters)) {
    do {
      Matches.push_back(FPos);
      FPos += FSearchLen - 1;
    } while (SearchNext());
  }
  FPos = Remembered;
  if (Matches.empty()) return;

  const int Len = FSearchLen;
  const int RLen = CheckedSize(static_cast<std::int64_t>(ReplaceText.size()));
  const std::int64_t Delta = std::int64_t{RLen} - Len;
  const int NewSize = CheckedSize(FSize + Delta * static_cast<std::int64_t>(Matches.size()));

  std::vector<TKDTFItem> Items;
  if (HasKDTF()) {
    // The replacement takes the format of its match's start, the text after
    // it keeps its own; items inside a match go. A later group at the same
    // position replaces an earlier one.
    auto Put = [&Items](const String& Data, std::int64_t Pos) {
      if (!Items.empty() && Items.back().Pos == Pos)
        Items.back().Data = Data;
      else
        Items.emplace_back(Data, static_cast<int>(Pos));
    };
    std::size_t K = 0;
    std::int64_t Shift = 0;
    int PrevEnd = -1;
    for (const int M : Matches) {
      for (; K < FKDTFList.size() && FKDTFList[K].Pos < M; ++K)
        if (FKDTFList[K].Pos != PrevEnd) Put(FKDTFList[K].Data, FKDTFList[K].Pos + Shift);
      for (; K < FKDTFList.size() && FKDTFList[K].Pos < M + Len; ++K) {
      }
      String StartCodes = FullCodes(FormatStateAt(M));
      String EndCodes = FullCodes(FormatStateAt(M + Len));
      if (RLen > 0) Put(StartCodes, M + Shift);
      Put(EndCodes, M + Shift + RLen);
      Shift += Delta;
      PrevEnd = M + Len;
    }
    for (; K < FKDTFList.size(); ++K)
      if (FKDTFList[K].Pos != PrevEnd) Put(FKDTFList[K].Data, FKDTFList[K].Pos + Shift);
  }

  auto Block = std::make_unique<char16_t[]>(static_cast<std::size_t>(std::max(NewSize, 1)));
  const char16_t* From = FBuffer.get();
  char16_t* To = Block.get();
  int Copied = 0;
  for (const int M : Matches) {
    To = std::copy(From + Copied, From + M, To);
    To = std::copy(ReplaceText.begin(), ReplaceText.end(), To);
    Copied = M + Len;
  }
  std::copy(From + Copied, From + FSize, To);
  FBuffer = std::move(Block);
  FSize = NewSize;
  FMaxSize = std::max(NewSize, 1);
  if (HasKDTF()) FKDTFList = std::move(Items);
  DropStateCache();
  FPos = std::min(Remembered, FSize);
}

// --- Saved copy --------------------------------------------------------------------------------

void TMemoBuf::SaveBuffer() {
  FreeSaved();
  FSaveBuffer = std::make_unique<char16_t[]>(static_cast<std::size_t>(std::max(FSize, 1)));
  if (FSize > 0) std::memcpy(FSaveBuffer.get(), FBuffer.get(), static_cast<std::size_t>(FSize) * sizeof(char16_t));
  FSaveSize = FSize;
  FSaveKDTFList = FKDTFList;
  FHasSaved = true;
}

void TMemoBuf::RestoreBuffer() {
  if (!FHasSaved) return;
  SetMaxSize(FSaveSize);
  if (FSaveSize > FMaxSize) Reallocate(FSaveSize);
  if (FSaveSize > 0)
    std::memcpy(FBuffer.get(), FSaveBuffer.get(), static_cast<std::size_t>(FSaveSize) * sizeof(char16_t));
  FSize = FSaveSize;
  FKDTFList = FSaveKDTFList;
  DropStateCache();
  Reset();
}

void TMemoBuf::FreeSaved() {
  FSaveBuffer.reset();
  FSaveSize = 0;
  FSaveKDTFList.clear();
  FHasSaved = false;
}

// --- Reading -------------------------------------------------------------------------------------

String TMemoBuf::GetWord() {
  FSepEnd = -1;
  int Start = 0;
  switch (BeginWord(Start)) {
    case wkEnd:
      return String();
    case wkLineEnd:
      return String(1, CR);
    case wkWord:
      break;
  }
  const char16_t* Buffer = FBuffer.get();
  const int PieceEnd = PieceLimit(Start);
  int End = ScanWord(FPos, PieceEnd, true);
  if (End == PieceEnd && End < FSize && End - 1 > FPos && IsSurrogatePair(Buffer[End - 1], Buffer[End])) --End;
  FPos = End;
  return String(Buffer + Start, Buffer + End);
}

int TMemoBuf::PieceLimit(int Start) const {
  return static_cast<int>(std::min<std::int64_t>(FSize, std::int64_t{Start} + MaxPiece));
}

int TMemoBuf::SkipSeparators(int From, int Limit) {
  const char16_t* Buffer = FBuffer.get();
  int P = From;
  // A run scanned before need not be scanned again: with KeepSpaces a long
  // run of spaces is read again at the start of every line it spreads over.
  const bool Known = FSepEnd >= 0 && FSepFrom <= From && From < FSepEnd;
  if (Known) P = FSepEnd;
  if (P >= Limit) return Limit;
  while (P < Limit && IsSeparator(Buffer[P])) ++P;
  if (!Known) FSepFrom = From;
  FSepEnd = P;
  return P;
}

TMemoBuf::TWordKind TMemoBuf::BeginWord(int& Start) {
  Start = FPos;
  if (!FBuffer || FPos >= FSize) return wkEnd;
  const char16_t* Buffer = FBuffer.get();
  FPos = SkipSeparators(FPos, PieceLimit(FPos));
  NonSpacePos = FPos;
  if (NewLine) {
    if (!FNewParagraph && !FKeepSpaces) Start = FPos;
    FNewParagraph = false;
    NewLine = false;
  }
  // Separators at the end of the text, like those before a line end, belong
  // to no line.
  if (FPos >= FSize) return wkEnd;
  const char16_t C = Buffer[FPos];
  if (C == CR || C == LF || C == FF) {
    FNewParagraph = true;
    ++FPos;
    if (C == CR && FPos < FSize && Buffer[FPos] == LF) ++FPos;
    // A page break right after a line end goes with it: the line before
    // the break is the last of its page, with no empty line after it.
    if (C != FF && FPos < FSize && Buffer[FPos] == FF) ++FPos;
    FPageBreak = C == FF || Buffer[FPos - 1] == FF;
    Start = FPos;
    return wkLineEnd;
  }
  return wkWord;
}

int TMemoBuf::ScanWord(int From, int Limit, bool AtStart) const {
  const char16_t* Buffer = FBuffer.get();
  int P = From;
  if (AtStart && P < Limit) {
    // The first character is always taken, so that reading moves on also at
    // a TAB, VT, FF or NEL; each of those begins a word of its own.
    ++P;
    if (P < FSize && IsSurrogatePair(Buffer[P - 1], Buffer[P])) ++P;
  }
  while (P < Limit) {
    const char16_t C = Buffer[P];
    // Printable ASCII, most of any text, ends no word.
    if ((C <= u' ' || C >= 0x7F) && (IsSeparator(C) || C == CR || C == LF || IsInnerSpace(C))) break;
    ++P;
  }
  return P;
}

// What the quick readers make of a character below U+0100, as bits.
constexpr std::uint8_t RunWord = 1;
constexpr std::uint8_t RunBreak = 2;  // ends a word: a separator or a line end
constexpr std::uint8_t RunStop = 4;   // a line end, or a character for the long way

constexpr std::array<std::uint8_t, 256> RunClasses = [] {
  std::array<std::uint8_t, 256> Classes{};
  Classes.fill(RunWord);
  // Controls may begin words of their own or be codes: the long way.
  for (unsigned C = 0; C < 0x20; ++C) Classes[C] = RunStop;
  Classes[u' '] = RunBreak;
  Classes[CR] = RunBreak | RunStop;
  Classes[LF] = RunBreak | RunStop;
  Classes[0x0085] = RunStop;
  return Classes;
}();

int TMemoBuf::QuickWord(const std::array<int, 256>& Advances, int From, int Content, int PieceEnd,
                        std::int64_t& Width) const {
  const char16_t* Buffer = FBuffer.get();
  if (Content - From > MaxQuickWord) return 0;
  const int Limit = std::min(PieceEnd, Content + MaxQuickWord);
  std::int64_t W = Width;
  // The separators in front: spaces, else the long way.
  for (int P = From; P < Content; ++P) {
    const char16_t C = Buffer[P];
    if (C >= Advances.size()) return 0;
    W += Advances[C];
  }
  int P = Content;
  for (; P < Limit; ++P) {
    const char16_t C = Buffer[P];
    const unsigned Class = C < RunClasses.size() ? RunClasses[C] : RunStop;
    if ((Class & RunWord) != 0) {
      W += Advances[C];
      continue;
    }
    // A word ends at a separator, a line end or NEL; tabs and other controls
    // (codes among them), and characters from U+0100 on, take the long way.
    if ((Class & RunBreak) != 0 || C == 0x0085) break;
    return 0;
  }
  // A word that reaches the limit, or none at all, takes the long way too.
  if (P == Limit || P == Content) return 0;
  Width = std::min<std::int64_t>(W, INT_MAX);
  return P;
}

bool TMemoBuf::QuickRun(const std::array<int, 256>& Advances, int Avail, TLineBuilder& Line) {
  const char16_t* Buffer = FBuffer.get();
  const int Start = FPos;
  const int Limit = std::min(FSize, Start + MaxQuickRun);
  const auto ClassAt = [Buffer](int P) -> unsigned {
    const char16_t C = Buffer[P];
    return C < RunClasses.size() ? RunClasses[C] : RunStop;
  };
  // Characters are added while they are plain and fit; the word ends on the
  // way are found afterwards, walking back from where the run stopped, so
  // that the loop does nothing per character but measure.
  std::int64_t W = Line.Width();
  int P = Start;
#if defined(__SSE2__)
  // Eight characters at a time while none of them stops the run and all of
  // them fit; the loop below finds the exact place in the eight that do not.
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Space = _mm_set1_epi16(0x20);
  const __m128i Span = _mm_set1_epi16(0xFF - 0x20);
  const __m128i Nel = _mm_set1_epi16(0x85);
  while (Limit - P >= 8) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Buffer + P));
    // U+0020..U+00FF, NEL excepted: unsigned V - 0x20 <= 0xDF.
    const __m128i InRange = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(V, Space), Span), Zero);
    if (_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi16(V, Nel), InRange)) != 0xFFFF) break;
    const char16_t* C = Buffer + P;
    const std::int64_t Eight = std::int64_t{Advances[C[0]]} + Advances[C[1]] + Advances[C[2]] + Advances[C[3]] +
                               Advances[C[4]] + Advances[C[5]] + Advances[C[6]] + Advances[C[7]];
    if (W + Eight > Avail) break;
    W += Eight;
    P += 8;
  }
#endif
  for (; P < Limit; ++P) {
    const char16_t C = Buffer[P];
    if (C >= RunClasses.size() || (RunClasses[C] & RunStop) != 0 || W + Advances[C] > Avail) break;
    W += Advances[C];
  }
  // What stopped the run: the end of the text or of the run (no word end
  // there, the word may go on), a character for the long way, or one that
  // does not fit.
  const unsigned Stopper = P < Limit ? ClassAt(P) : RunStop;
  // Overflowing inside a word, the word cannot fit whatever follows; in
  // separators it may yet be a line end that takes them, so the long way
  // decides.
  const bool Full = (Stopper & RunWord) != 0;
  // The last word end: a word character followed by a separator or a line end.
  int End = P;
  bool AtBreak = (Stopper & RunBreak) != 0;
  while (End > Start && !(AtBreak && (ClassAt(End - 1) & RunWord) != 0)) {
    --End;
    W -= Advances[Buffer[End]];
    AtBreak = (ClassAt(End) & RunBreak) != 0;
  }
  if (End > Start)
    Line.AppendPlain(std::u16string_view(Buffer + Start, static_cast<std::size_t>(End - Start)), static_cast<int>(W));
  FPos = End;
  // Where BeginWord leaves the separators in front of the word that does
  // not fit.
  if (Full) NonSpacePos = SkipSeparators(End, PieceLimit(End));
  return Full;
}

String TMemoBuf::GetLine(int Width, bool& Eol) {
  // Words are measured in chunks that start small and double, and a word
  // stops being read once the line is full, so a line costs time in
  // proportion to what it holds even when the word at its end is megabytes
  // long.
  constexpr int FirstChunk = 16;
  constexpr int MaxChunk = 4096;
  TBaseReport& Report = *FBaseReport;
  Eol = false;
  NewLine = true;
  FPageBreak = false;
  const bool FirstOfPara = FNewParagraph;
  const char16_t* Buffer = FBuffer.get();
  TLineBuilder Line(*this, Report);
  // Words of plain text are measured from the font's advances while they are
  // scanned; the canvas font does not change while a plain line is read.
  const std::array<int, 256>* Advances = HasKDTF() ? nullptr : Report.GetTextAdvances();
  int Avail = Width;
  bool FirstWord = true;
  for (;;) {
    const int Saved = FPos;
    int WordStart = 0;
    const TWordKind Kind = BeginWord(WordStart);
    if (FirstWord) {
      FirstWord = false;
      String Codes;
      if (HasKDTF()) {
        const TFormatState State = FormatStateAt(Saved);
        FormatStateToKDTF(State, Codes);
        LeftIndent = State.Para.LeftIndent + (FirstOfPara ? State.Para.FirstIndent : 0.0);
        RightIndent = State.Para.RightIndent;
        const int XDPI = Report.GetXDPI();
        const std::int64_t Indents = RoundHalfEven((LeftIndent + RightIndent) * XDPI);
        Avail = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{Width} - Indents, XDPI, INT_MAX));
        // A table row is one line, its cells printed at their own places.
        if (RowAt(Saved, NonSpacePos)) Avail = INT_MAX;
      }
      Line.Begin(Codes, WordStart, NonSpacePos);
    }
    if (Kind != wkWord) {
      Eol = true;
      break;
    }
    const int Content = FPos;
    const int PieceEnd = PieceLimit(WordStart);
    if (Advances != nullptr && Line.Plain()) {
      std::int64_t W = Line.Width();
      const int E = QuickWord(*Advances, WordStart, Content, PieceEnd, W);
      if (E > 0) {
        if (W <= Avail) {
          Line.AppendPlain(std::u16string_view(Buffer + WordStart, static_cast<std::size_t>(E - WordStart)),
                           static_cast<int>(W));
          FPos = E;
          if (QuickRun(*Advances, Avail, Line)) break;
          continue;
        }
        if (Line.PlainCount() > 0) {
          FPos = Saved;
          break;
        }
      }
    }
    const TLineBuilder::TMark Before = Line.Mark();
    bool Fits = true;
    int Chunk = FirstChunk;
    // Read but not yet measured from From on. A long run of separators is
    // measured in chunks; what is left of it goes with the first chunk of the
    // word, so that a word with its spaces in front costs one measurement
    // (widths add up, so the sum is the same).
    int From = WordStart;
    for (; Fits && Content - From > Chunk; Chunk = std::min(2 * Chunk, MaxChunk)) {
      Line.AppendRange(From, From + Chunk);
      From += Chunk;
      Fits = Line.Width() <= Avail;
    }
    int Q = Content;
    bool Ended = Content >= PieceEnd;
    for (bool AtStart = true; Fits && !Ended; AtStart = false, Chunk = std::min(2 * Chunk, MaxChunk)) {
      const int ChunkEnd = std::min(PieceEnd, Q + Chunk);
      int E = ScanWord(Q, ChunkEnd, AtStart);
      Ended = E != ChunkEnd || ChunkEnd == PieceEnd;
      // Chunks and pieces never end inside a surrogate pair.
      if (E == ChunkEnd && E < FSize && E - 1 > Q && IsSurrogatePair(Buffer[E - 1], Buffer[E])) --E;
      Line.AppendRange(From, E);
      From = Q = E;
      Fits = Line.Width() <= Avail;
    }
    // A piece of separators alone.
    if (Fits && From < Q) {
      Line.AppendRange(From, Q);
      Fits = Line.Width() <= Avail;
    }
    if (Fits) {
      FPos = Q;
      continue;
    }
    Line.Rollback(Before);
    FPos = Saved;
    if (Line.PlainCount() > 0) break;

    // Not even the first word fits: it is broken between characters, never
    // inside a surrogate pair or between a character and its combining
    // marks, and the first character goes on the line whatever its width.
    auto InWord = [&](int At) {
      if (At >= PieceEnd) return false;
      const char16_t C = Buffer[At];
      return At <= Content || !(IsSeparator(C) || C == CR || C == LF || IsInnerSpace(C));
    };
    int P = WordStart;
    bool Forced = true;
    while (InWord(P)) {
      int E = P;
      while (InWord(E) && Buffer[E] == KDTFGroupStart) {
        while (InWord(E) && Buffer[E] != KDTFGroupEnd) ++E;
        if (InWord(E)) ++E;
      }
      if (InWord(E)) {
        E = CodePointEnd(E);
        while (InWord(E) && IsCombiningMark(CodePointAt(E))) E = CodePointEnd(E);
      }
      const TLineBuilder::TMark Mark = Line.Mark();
      Line.AppendRange(P, E);
      if (!Forced && Line.Width() > Avail) {
        Line.Rollback(Mark);
        break;
      }
      Forced = false;
      P = E;
    }
    FPos = P;
    // A word that went whole (one character wider than the line) lets the
    // line go on, so that a line end right after it is part of this line.
    if (InWord(P)) break;
  }
  if (const String* Last = Line.LastItemData()) LastKDTF = *Last;
  return Line.TakeText();
}

int TMemoBuf::CodePointEnd(int P) const {
  const char16_t* Buffer = FBuffer.get();
  return P + 1 < FSize && IsSurrogatePair(Buffer[P], Buffer[P + 1]) ? P + 2 : P + 1;
}

char32_t TMemoBuf::CodePointAt(int P) const {
  const char16_t* Buffer = FBuffer.get();
  if (CodePointEnd(P) == P + 2) return CombineSurrogates(Buffer[P], Buffer[P + 1]);
  return Buffer[P];
}

// --- Printing ----------------------------------------------------------------------------------------

void TMemoBuf::RequireReport() const {
  if (FBaseReport == nullptr) RaiseEngineError(TranslateText(SMemoBufNoReport));
}

int TMemoBuf::PrintWidth() const {
  const std::int64_t Width =
      std::int64_t{FBaseReport->XU2D(FPrintEnd)} - std::int64_t{FBaseReport->XU2D(FPrintStart)} + 1;
  return static_cast<int>(std::clamp<std::int64_t>(Width, INT_MIN, INT_MAX));
}

String TMemoBuf::GetNextLine(bool& Eol) {
  RequireReport();
  FSepEnd = -1;
  const int Width = PrintWidth();
  const TSelectedFont Selected(*FBaseReport);
  return GetLine(Width, Eol);
}

// Puts the read state, the indents and the last item of a look-ahead back on
// every way out.
class TMemoBuf::TKeepReadState {
 public:
  explicit TKeepReadState(TMemoBuf& Memo)
      : FMemo(Memo),
        FRead(Memo.GetReadState()),
        FLeft(Memo.LeftIndent),
        FRight(Memo.RightIndent),
        FLast(Memo.LastKDTF) {}
  ~TKeepReadState() {
    FMemo.SetReadState(FRead);
    FMemo.LeftIndent = FLeft;
    FMemo.RightIndent = FRight;
    FMemo.LastKDTF = FLast;
  }
  TKeepReadState(const TKeepReadState&) = delete;
  TKeepReadState& operator=(const TKeepReadState&) = delete;

 private:
  TMemoBuf& FMemo;
  TReadState FRead;
  double FLeft;
  double FRight;
  String FLast;
};

int TMemoBuf::MemoLinesLeft() {
  RequireReport();
  FSepEnd = -1;
  const int Width = PrintWidth();
  const TKeepReadState Keep(*this);
  const TSelectedFont Selected(*FBaseReport);
  int Count = 0;
  bool Eol = false;
  while (FPos < FSize) {
    GetLine(Width, Eol);
    ++Count;
  }
  return Count;
}

double TMemoBuf::PrintLines(int Lines, bool PrintTabs) {
  if (Lines < 0) return 0.0;
  RequireReport();
  if (!(FPrintEnd > FPrintStart)) RaiseEngineError(TranslateText(SMemoBufPrintEnd));
  return PrintSome(Lines, PrintTabs, false);
}

double TMemoBuf::PrintSome(int Lines, bool PrintTabs, bool StopAtEnd) {
  double Total = 0.0;
  try {
    Total = PrintEachLine(Lines, PrintTabs, StopAtEnd);
  } catch (...) {
    // The line printed last still moves the cursor; should measuring it
    // fail as well, the first error is the one the caller gets.
    try {
      FBaseReport->SettleCursor();
    } catch (...) {
    }
    throw;
  }
  FBaseReport->SettleCursor();
  return Total;
}

std::uint8_t TMemoBuf::ParagraphDirection(int LineStart, bool StartsParagraph) {
  if (!FBuffer || LineStart >= FSize) return tdAuto;
  if (!StartsParagraph && FDirectionFrom >= 0 && FDirectionFrom <= LineStart && FDirectionSize == FSize)
    return FDirection;
  const char16_t* Buffer = FBuffer.get();
  int From = LineStart;
  if (!StartsParagraph)
    while (From > 0 && Buffer[From - 1] != CR && Buffer[From - 1] != LF) --From;
  FDirectionFrom = From;
  FDirectionSize = FSize;
  // The first strong character decides, and it mostly comes first.
  FDirection = FirstStrongDirection(std::u16string_view(Buffer + From, static_cast<std::size_t>(FSize - From)));
  return FDirection;
}

double TMemoBuf::PrintEachLine(int Lines, bool PrintTabs, bool StopAtEnd) {
  TBaseReport& Report = *FBaseReport;
  FSepEnd = -1;
  String TabPrefix;
  if (PrintTabs)
    for (int I = 1; Report.GetTab(I) != nullptr; ++I) TabPrefix += u'\t';
  const int Width = PrintWidth();
  const bool Budgeted = FMaxHeight > 0;
  double Total = 0.0;
  int Done = 0;
  bool OverBudget = false;
  auto Advance = [&Report](bool Hard) {
    if (Hard)
      Report.NewLine();
    else
      Report.SoftLine();
  };
  while ((Lines > 0 && Done < Lines && !(StopAtEnd && FPos >= FSize)) || (Lines == 0 && FPos < FSize)) {
    const TReadState Before = GetReadState();
    const bool AtEnd = FPos >= FSize;
    const bool StartsParagraph = FNewParagraph;
    const int LineStart = FPos;
    bool Eol = false;
    String Line;
    {
      const TSelectedFont Selected(Report);
      Line = GetLine(Width, Eol);
    }
    if (HasKDTF() && Report.GetLineHeightMethod() == lhmFont) {
      const double H = KDTFLineHeight(Report, Line);
      if (Budgeted) {
        FMaxHeight -= 1.2 * H;
        if (FMaxHeight + 0.001 < 0) {
          SetReadState(Before);
          OverBudget = true;
          break;
        }
      }
      if (Done > 0) Advance(FNewParagraph || FHardLines);
      Report.SetFontHeight(H);
      Total += H;
      Report.AdjustLine();
    } else {
      if (Done > 0) Advance(FNewParagraph || FHardLines);
      Total += Report.GetLineHeight();
    }
    if (!TabPrefix.empty()) Report.Print(TabPrefix);
    if (HasKDTF()) FJustify = KDTFJustify(Line, FJustify);
    TPrintJustify Justify = Eol && FJustify == pjBlock ? pjLeft : FJustify;
    // A right-to-left paragraph starts at the right margin; its lines are
    // ordered in its direction, not in that of their own first word.
    const auto Direction = static_cast<TTextDirection>(ParagraphDirection(LineStart, StartsParagraph));
    // Block justification places a line word by word from the left, which
    // would put right-to-left words in stored order: such a paragraph is set
    // flush right instead.
    if (Direction == tdRightToLeft && (Justify == pjLeft || Justify == pjBlock)) Justify = pjRight;
    MarkParagraphDirection(Line, Direction);
    // Lines past the end of the text only move the canvas. A blank line of
    // the text is printed all the same: its codes take effect here.
    if (!AtEnd) {
      const double XPos =
          Report.XU2I(FPrintStart) + LeftIndent + (Report.LineStartPos() - Report.XU2I(Report.GetSectionLeft()));
      const double W = Report.XU2I(FPrintEnd - FPrintStart) - (LeftIndent + RightIndent);
      // The next line starts anew, so the cursor advance past this one is
      // wanted only when something reads it first. Codes may change the
      // font between here and there, so their lines are measured at once.
      struct TDeferred {
        TBaseReport& Report;
        ~TDeferred() { Report.SetDeferAdvance(false); }
      } Deferred{Report};
      Report.SetDeferAdvance(!HasKDTF());
      TKDTFRow Row;
      if (HasKDTF() && TryFindKDTFRow(Line, Row))
        PrintRow(Line, Row, XPos, W);
      else
        Report.PrintJustify(Line, XPos, Justify, 0.0, W);
    }
    FLineRoom = std::move(Line);
    ++Done;
    if (FPageBreak) break;
  }
  // Nothing printed because not even one line fitted: the canvas stays.
  if (!FNoNewLine && !(OverBudget && Done == 0)) Advance(FNewParagraph || FHardLines || FPos >= FSize);
  return Total;
}

bool TMemoBuf::RowAt(int From, int To) const {
  auto It = std::lower_bound(FKDTFList.begin(), FKDTFList.end(), From,
                             [](const TKDTFItem& Item, int P) { return Item.Pos < P; });
  TKDTFRow Row;
  for (; It != FKDTFList.end() && It->Pos <= To; ++It)
    if (TryFindKDTFRow(It->Data, Row)) return true;
  return false;
}

void TMemoBuf::PrintRow(const String& Line, TKDTFRow Row, double XPos, double Width) {
  TBaseReport& Report = *FBaseReport;
  // A table laid out for a wider page keeps its proportions in a narrower
  // print area (a column, say) rather than running off it.
  double Right = 0.0;
  for (const TKDTFCell& Cell : Row.Cells) Right = std::max(Right, Cell.Right);
  const double Scale = Width > 0.0 && Right > Width ? Width / Right : 1.0;
  for (TKDTFCell& Cell : Row.Cells) {
    Cell.Left = std::max(Cell.Left * Scale, 0.0);
    Cell.Right = std::max(Cell.Right * Scale, Cell.Left);
  }
  const std::u16string_view Text(Line);
  String Codes;  // every group before the cell, so that it starts in the format it is in
  String Cell;
  std::size_t Index = 0;
  const auto PrintCell = [&] {
    if (KDTFPlainLength(Cell) > 0) {
      const TKDTFCell& Place = Row.Cells[Index];
      Report.PrintJustify(Codes + Cell, XPos + Place.Left, Place.Justify, 0.0, Place.Right - Place.Left);
    }
    for (std::size_t I = 0; I < Cell.size();) {
      if (Cell[I] != KDTFGroupStart) {
        ++I;
        continue;
      }
      std::size_t End = Cell.find(KDTFGroupEnd, I);
      End = End == String::npos ? Cell.size() : End + 1;
      Codes.append(Cell, I, End - I);
      I = End;
    }
    Cell.clear();
  };
  bool InGroup = false;
  for (const char16_t C : Text) {
    // Cells past the row's last place go on in the last one.
    if (C == u'\t' && !InGroup && Index + 1 < Row.Cells.size()) {
      PrintCell();
      ++Index;
      continue;
    }
    if (C == KDTFGroupStart) InGroup = true;
    if (C == KDTFGroupEnd) InGroup = false;
    Cell.push_back(C);
  }
  PrintCell();
}

double TMemoBuf::PrintHeight(double Height, bool PrintTabs) {
  RequireReport();
  if (!(FPrintEnd > FPrintStart)) RaiseEngineError(TranslateText(SMemoBufPrintEnd));
  TBaseReport& Report = *FBaseReport;
  Report.AdjustLine();
  if (!(Height > 0.0) || (HasKDTF() && Empty())) return 0.0;
  if (HasKDTF() && Report.GetLineHeightMethod() == lhmFont) {
    FMaxHeight = Height;
    struct TClear {
      double& Value;
      ~TClear() { Value = 0.0; }
    } Clear{FMaxHeight};
    return PrintSome(0, PrintTabs, true);
  }
  FMaxHeight = 0.0;
  const double LineHeight = Report.GetLineHeight();
  if (!(LineHeight > 0.0)) return Empty() ? 0.0 : PrintSome(0, PrintTabs, true);
  const double Count = std::trunc(Height / LineHeight + 0.00001);
  if (Count < 1.0) return 0.0;
  // Plain text fills the whole height with lines, empty ones after its end,
  // so the cursor ends at the bottom of the height asked for. Coded text
  // stops at its end, as it does under the height budget.
  return PrintSome(Count >= INT_MAX ? INT_MAX : static_cast<int>(Count), PrintTabs, HasKDTF());
}

double TMemoBuf::ConstrainHeightLeft(double Constraint) {
  RequireReport();
  FSepEnd = -1;
  TBaseReport& Report = *FBaseReport;
  if (HasKDTF() && Report.GetLineHeightMethod() == lhmFont) {
    const int Width = PrintWidth();
    const TKeepReadState Keep(*this);
    const TSelectedFont Selected(Report);
    double Sum = 0.0;
    bool Eol = false;
    while (FPos < FSize) {
      const String Line = GetLine(Width, Eol);
      const double H = 1.2 * KDTFLineHeight(Report, Line);
      if (Sum + H > Constraint) break;
      Sum += H;
    }
    return Sum;
  }
  const double LineHeight = Report.GetLineHeight();
  double Result = LineHeight * MemoLinesLeft();
  if (Result > Constraint) Result = LineHeight > 0.0 ? LineHeight * std::trunc(Constraint / LineHeight) : 0.0;
  return std::max(Result, 0.0);
}
