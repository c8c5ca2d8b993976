// Fuzz target for the memo buffer: loading (plain, coded or RTF), wrapping
// every line on a recording canvas, searching and replacing. The first byte
// chooses the options and the print width; the rest is the text, one
// character per byte below 0x80 and a UTF-16 unit from two bytes above it,
// so that surrogates, combining marks and code characters all occur.
#include <cstdint>
#include <cstdlib>

#include "KdKDTF.h"
#include "KdMemo.h"
#include "RecordingCanvas.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::uint8_t Options = Data[0];
  String Text;
  for (std::size_t I = 1; I < Size; ++I) {
    if (Data[I] < 0x80 || I + 1 == Size) {
      Text.push_back(Data[I]);
    } else {
      Text.push_back(static_cast<char16_t>((Data[I] << 8) | Data[I + 1]));
      ++I;
    }
  }
  TMemoBuf Memo;
  Memo.SetProcessKDTF((Options & 1) == 0);
  Memo.SetKeepSpaces((Options & 2) != 0);
  Memo.SetJustify(static_cast<TPrintJustify>((Options >> 2) & 3));
  try {
    if (Options & 0x10)
      Memo.SetRTFText(Text);
    else
      Memo.SetText(Text);
  } catch (const EConvertError&) {
    return 0;
  }
  const std::vector<TKDTFItem>& Items = Memo.GetKDTFList();
  for (std::size_t I = 1; I < Items.size(); ++I) Check(Items[I - 1].Pos < Items[I].Pos);

  static kdtest::TRecordingCanvas Canvas;
  Canvas.Calls.clear();
  Canvas.SetOnPrint(TNotifyEvent([&](TObject*) {
    Memo.SetBaseReport(&Canvas);
    Memo.SetPrintStart(1.0);
    Memo.SetPrintEnd(1.0 + (Options >> 5) * 0.4 + 0.01);
    try {
      const int Left = Memo.MemoLinesLeft();
      Check(Left <= Memo.GetSize() + 1);
      Check(Memo.GetPos() == 0);
      int Lines = 0;
      bool Eol = false;
      while (!Memo.Empty()) {
        const int Before = Memo.GetPos();
        Memo.GetNextLine(Eol);
        Check(Memo.GetPos() > Before);
        ++Lines;
      }
      Check(Lines == Left);
      Memo.Reset();
      while (!Memo.Empty()) {
        Memo.PrintHeight(Canvas.GetSectionBottom() - Canvas.GetLineTop(), false);
        if (!Memo.Empty()) Canvas.NewPage();
      }
    } catch (const EConvertError&) {
      // A code parameter that does not convert reaches the caller.
    }
  }));
  Canvas.Execute();

  const String Search = Text.substr(Text.size() / 2, 2);
  try {
    Memo.ReplaceAll(Search, Search + Search, Options & 0x20);
    Check(Memo.GetPos() <= Memo.GetSize());
    Memo.SaveBuffer();
    Memo.Delete(Memo.GetSize() / 3, Memo.GetSize() / 3);
    Memo.Insert(1, Search);
    Memo.InsertMemoBuf(Memo.GetSize() / 2, Memo);
    if (Memo.SearchFirst(Search, false))
      Check(Memo.GetPos() + static_cast<int>(Search.size()) <= Memo.GetSize() && !Search.empty());
    Memo.RestoreBuffer();
  } catch (const EConvertError&) {
    // Pinning a format applies the codes before it.
  }
  return 0;
}
