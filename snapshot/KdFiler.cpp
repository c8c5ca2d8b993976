#include "KdFiler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <typeinfo>
#include <utility>

#include "Character.h"
#include "FileUtils.h"
#include "Printers.h"
#include "TempFileStream.h"
#include "detail/LiveRender.h"
#include "detail/WindowStream.h"

namespace {

// Paper source written when the printer has no settings record: the report
// header and the page headers use different numbers, as readers expect.
constexpr std::int16_t NoSettingsHeaderBin = 265;
constexpr std::int16_t NoSettingsPageBin = 512;

// The text whose measured width the font height record carries, so that a
// renderer can match the recorded font's width with its own.
constexpr std::u16string_view ReferenceText = u"abcdefg hijklmnop qrstuv wxyz ABCDEFG HIJKLMNOP QRSTUV WXYZ 0123456789";

// Stream positions travel as int32: a recording beyond 2 GiB cannot be linked.
std::int32_t Pos32(std::int64_t Pos) {
  if (Pos > std::numeric_limits<std::int32_t>::max() || Pos < -std::numeric_limits<std::int32_t>::max())
    throw EWriteError(u"Report snapshot larger than 2 GiB: its positions cannot be recorded");
  return static_cast<std::int32_t>(Pos);
}

// Sets a bool for the lifetime of the object and puts the old value back.
class THold {
 public:
  THold(bool& Flag, bool Value) : FFlag(Flag), FPrevious(Flag) { FFlag = Value; }
  ~THold() { FFlag = FPrevious; }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  bool& FFlag;
  bool FPrevious;
};

}  // namespace

TZvSNPWriter::TZvSNPWriter(TComponent* AOwner) : TBaseReport(AOwner) {}

TZvSNPWriter::~TZvSNPWriter() {
  // A report left running (Start without Finish) must not leave the device
  // canvas calling into a freed writer.
  RemoveStateHandlers();
}

// --- Output buffer ---------------------------------------------------------------------

void TZvSNPWriter::WriteBuf(const void* Data, std::size_t Count) {
  if (FHoldOutput || Count == 0 || OutputStream == nullptr || !OutBuf) return;
  if (OutPos + Count > OutBufSize) FlushBuf();
  if (Count > OutBufSize) {
    OutputStream->WriteBuffer(Data, static_cast<std::int64_t>(Count));
    return;
  }
  std::memcpy(OutBuf.get() + OutPos, Data, Count);
  OutPos += Count;
}

void TZvSNPWriter::FlushBuf() {
  if (OutPos == 0 || OutputStream == nullptr) return;
  // The buffer is emptied first: a stream that fails part-way must not see
  // the same bytes again from a later flush.
  const std::size_t Count = OutPos;
  OutPos = 0;
  OutputStream->WriteBuffer(OutBuf.get(), static_cast<std::int64_t>(Count));
}

std::int64_t TZvSNPWriter::WritePos() {
  // The buffer always begins at the stream's position, so this is right also
  // in a caller's stream that holds older bytes beyond it.
  return OutputStream->GetPosition() + static_cast<std::int64_t>(OutPos);
}

void TZvSNPWriter::PatchBytes(std::int64_t Pos, const TSNPByteWriter& Bytes) {
  if (FHoldOutput || OutputStream == nullptr) return;
  FlushBuf();
  const auto Size = static_cast<std::int64_t>(Bytes.Size());
  // Only the header's page count and page links change behind the hand-over.
  const std::int64_t Behind = FLive ? std::clamp<std::int64_t>(FHandedOver - Pos, 0, Size) : 0;
  if (Behind > 0)
    FLive->Stream().Patch(Pos, std::vector<std::uint8_t>(Bytes.Data().begin(), Bytes.Data().begin() + Behind));
  // A window holds nothing behind the hand-over: those bytes are the renderer's.
  const std::int64_t Skip = FWindow ? Behind : 0;
  if (Skip == Size) return;
  const std::int64_t Back = OutputStream->GetPosition();
  OutputStream->SetPosition(Pos + Skip);
  try {
    OutputStream->WriteBuffer(Bytes.Data().data() + Skip, Size - Skip);
  } catch (...) {
    OutputStream->SetPosition(Back);
    throw;
  }
  OutputStream->SetPosition(Back);
}

void TZvSNPWriter::PatchInt32(std::int64_t Pos, std::int32_t Value) {
  TSNPByteWriter Bytes;
  Bytes.WriteInt32(Value);
  PatchBytes(Pos, Bytes);
}

// --- Opening and closing the output ----------------------------------------------------

void TZvSNPWriter::OpenOutput() {
  FInitialSize = 0;
  switch (FStreamMode) {
    case smMemory:
      FOwnedStream = std::make_unique<TMemoryStream>();
      break;
    case smFile:
      FOwnedStream = std::make_unique<TFileStream>(FOutputFileName, fmCreate);
      break;
    case smUser:
      if (FStream == nullptr) RaiseEngineError(TranslateText(SStreamModeUserNil));
      FStream->SetPosition(0);
      FInitialSize = FStream->GetSize();
      OutputStream = FStream;
      return;
    case smTempFile: {
      const String Name = CreateTempFile(String(), u"ZV");
      try {
        FOwnedStream = std::make_unique<TFileStream>(Name, fmOpenReadWrite);
      } catch (...) {
        DeleteFile(Name);
        throw;
      }
      FOutputFileName = Name;
      break;
    }
  }
  OutputStream = FOwnedStream.get();
}

void TZvSNPWriter::CloseOutput() {
  OutputStream = nullptr;
  std::unique_ptr<TStream> Stream = std::move(FOwnedStream);
  if (FStreamMode == smMemory && Stream) static_cast<TMemoryStream*>(Stream.get())->SaveToFile(FOutputFileName);
}

// --- Lifecycle -----------------------------------------------------------------------------

void TZvSNPWriter::Start() {
  StartReport();
  AllowMode = rcAllowAll;
  OutputStream = nullptr;
  PrevPagePos = 0;
  NextPagePos = 0;
  SaveJobPos = 0;
  AbsolutePage = 0;
  VarList.clear();
  GraphicPos.fill(0);
  LastGraphicPos = 0;
  ReuseGraphicPos = 0;
  FPageOpen = false;
  FPageStart = TPageStart();

  OpenOutput();
  OutBuf = std::make_unique<std::uint8_t[]>(OutBufSize);
  OutPos = 0;
  try {
    StartRunning();
  } catch (...) {
    // Not running yet, so no Finish follows: the output goes here.
    OutBuf.reset();
    OutputStream = nullptr;
    FOwnedStream.reset();
    throw;
  }
  // From here on Execute ends the report through Finish whatever fails.
  FHandedOver = 0;
  FPagesToHandOver = 0;
  if (FRenderer != nullptr) StartLive();
  WriteReportHeader();
  {
    THold Hold(FHoldOutput, true);
    StartDevice();
    InstallStateHandlers();
  }
  if (!FPageInvalid) ++AbsolutePage;
  WritePageHeader();
  StartPageEvents();
}

void TZvSNPWriter::NewPage() {
  EndPageEvents();
  EndPage(false);
  {
    THold Hold(FHoldOutput, true);
    AdvancePage();
  }
  if (!FPageInvalid) ++AbsolutePage;
  WritePageHeader();
  if (FOnRenderPage && OutputStream != nullptr) {
    FlushBuf();
    const std::int64_t Back = OutputStream->GetPosition();
    OutputStream->SetPosition(0);
    try {
      FOnRenderPage(this);
    } catch (...) {
      OutputStream->SetPosition(Back);
      throw;
    }
    OutputStream->SetPosition(Back);
  }
  if (FLive) {
    FLive->RaiseIfFailed();
    // A variable printed before its value is known changes bytes behind the
    // writer: nothing goes to the renderer until the value is in.
    if (FPageOpen) ++FPagesToHandOver;
    if (FPageOpen && !VariablePending() &&
        (FPagesToHandOver >= HandOverPages || PrevPagePos - FHandedOver >= HandOverBytes))
      HandOver(PrevPagePos);
  }
  BeginPageEvents();
}

bool TZvSNPWriter::VariablePending() const {
  return std::any_of(VarList.begin(), VarList.end(), [](const TVarEntry& Entry) { return Entry.Pos >= 0; });
}

void TZvSNPWriter::StartLive() {
  TMemoryStream* Memory = PlainMemoryStream(*OutputStream);
  // The renderer reads and writes the platform's memory and temporary-file
  // streams as well as the writer would. Another stream, one that holds
  // older bytes, or one that OnRenderPage reads while the report runs, stays
  // the writer's; the renderer then reads a copy of it, kept where the
  // stream itself is.
  const bool Shared = Memory != nullptr || typeid(*OutputStream) == typeid(TTempFileStream);
  if (!Shared || OutputStream->GetSize() != 0 || FOnRenderPage) {
    FLive = std::make_unique<TKDLiveRender>(*FRenderer, Memory != nullptr);
    return;
  }
  FWindow = std::make_unique<TSNPWindowStream>();
  FLive = std::make_unique<TKDLiveRender>(*FRenderer, *OutputStream);
  FLiveTarget = OutputStream;
  OutputStream = FWindow.get();
}

void TZvSNPWriter::SettleLive() {
  if (!FWindow) return;
  // The renderer has stopped: what it did not take in goes to the output, and
  // so does what was never handed over, as if the writer had written there.
  TStream* Target = std::exchange(FLiveTarget, nullptr);
  std::unique_ptr<TSNPWindowStream> Window = std::move(FWindow);
  OutputStream = Target;
  FLive->Settle();
  const std::int64_t End = Window->GetSize();
  Target->SetPosition(Window->Start());
  Target->WriteBuffer(Window->At(Window->Start()), End - Window->Start());
  Target->SetPosition(Window->GetPosition());
}

void TZvSNPWriter::HandOver(std::int64_t End) {
  if (End <= FHandedOver) return;
  FlushBuf();
  std::vector<std::uint8_t> Bytes;
  if (FWindow) {
    Bytes.assign(FWindow->At(FHandedOver), FWindow->At(End));
    FWindow->DropBefore(End);
  } else if (const TMemoryStream* Output = PlainMemoryStream(*OutputStream)) {
    const std::uint8_t* Memory = Output->Memory();
    Bytes.assign(Memory + FHandedOver, Memory + End);
  } else {
    Bytes.resize(static_cast<std::size_t>(End - FHandedOver));
    const std::int64_t Back = OutputStream->GetPosition();
    OutputStream->SetPosition(FHandedOver);
    try {
      OutputStream->ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    } catch (...) {
      OutputStream->SetPosition(Back);
      throw;
    }
    OutputStream->SetPosition(Back);
  }
  FHandedOver = End;
  FPagesToHandOver = 0;
  FLive->Stream().Append(std::move(Bytes));
}

void TZvSNPWriter::Finish() {
  std::exception_ptr First;
  const auto Keep = [&First] {
    if (!First) First = std::current_exception();
  };
  try {
    FinishPageEvents();
  } catch (...) {
    Keep();
  }
  try {
    if (OutputStream != nullptr && OutBuf) {
      EndPage(true);
      if (SaveJobPos > 0) PatchInt32(SaveJobPos, FJobPages);
      FlushBuf();
      // An aborted last page can leave its bytes past the report's end; they
      // go, but a caller's stream keeps whatever it held before the report.
      const std::int64_t KeepSize = std::max(OutputStream->GetPosition(), FInitialSize);
      if (OutputStream->GetSize() > KeepSize) OutputStream->SetSize(KeepSize);
      if (FLive && !First && !FinishingAfterFailure() && !FAborted) {
        HandOver(OutputStream->GetPosition());
        FLive->Finish(FJobPages);
      }
    }
  } catch (...) {
    Keep();
  }
  // A report that did not run to its end leaves no rendered output.
  if (FLive) FLive->Abandon();
  try {
    SettleLive();
  } catch (...) {
    Keep();
  }
  FLive.reset();
  OutBuf.reset();
  OutPos = 0;
  RemoveStateHandlers();
  ReleaseReport();
  try {
    CloseOutput();
  } catch (...) {
    Keep();
  }
  try {
    EndReport();
  } catch (...) {
    Keep();
  }
  if (First) std::rethrow_exception(First);
}

void TZvSNPWriter::AbortPage() {
  const bool WasOpen = FPageOpen;
  TBaseReport::AbortPage();
  if (!WasOpen || !FPageInvalid || OutputStream == nullptr) return;
  // Nothing of this page may survive: its buffered bytes are dropped, the
  // next page header goes where this one began, and every reference into the
  // page (graphic slots, variables) is taken back to the page's start.
  OutPos = 0;
  OutputStream->SetPosition(PrevPagePos);
  const std::int64_t PagePos = PrevPagePos;
  PrevPagePos = FPageStart.PrevPagePos;
  NextPagePos = PrevPagePos > 0 ? PrevPagePos + 5 : 0;
  VarList = FPageStart.VarList;
  GraphicPos = FPageStart.GraphicPos;
  AllowMode = FPageStart.AllowMode;
  if (LastGraphicPos >= PagePos) LastGraphicPos = 0;
  if (ReuseGraphicPos >= PagePos) ReuseGraphicPos = 0;
  --AbsolutePage;
  FPageOpen = false;
}

// --- Headers ---------------------------------------------------------------------------------

void TZvSNPWriter::WriteReportHeader() {
  const TDevMode* DevMode = GetDevMode();
  TSNPByteWriter Rec;
  Rec.WriteByte(rcHeaderZ);
  Rec.WriteUInt16(SNPVersionWritten);
  Rec.WriteText(FTitle);
  const std::int64_t PageCountOffset = static_cast<std::int64_t>(Rec.Size());
  Rec.WriteInt32(0);
  Rec.WriteInt32(FFirstPage);
  Rec.WriteInt32(FLastPage);
  Rec.WriteFloat32(XU2I(GetPageWidth()));
  Rec.WriteFloat32(YU2I(GetPageHeight()));
  Rec.WriteFloat32(FLeftWaste);
  Rec.WriteFloat32(FRightWaste);
  Rec.WriteFloat32(FTopWaste);
  Rec.WriteFloat32(FBottomWaste);
  Rec.WriteByte(FOrientation);
  Rec.WriteInt16(DevMode != nullptr ? DevMode->dmDefaultSource : NoSettingsHeaderBin);
  Rec.WriteByte(GetCollate() ? 1 : 0);
  Rec.WriteByte(GetDuplex());
  Rec.WriteInt16(DevMode != nullptr ? DevMode->dmCopies : std::int16_t{1});
  Rec.WriteInt16(DevMode != nullptr ? DevMode->dmPaperSize : std::int16_t{1});
  Rec.WriteInt16(DevMode != nullptr ? DevMode->dmPaperWidth : std::int16_t{0});
  Rec.WriteInt16(DevMode != nullptr ? DevMode->dmPaperLength : std::int16_t{0});
  Rec.WriteText(FOutputName);
  FlushBuf();
  SaveJobPos = FHoldOutput ? 0 : WritePos() + PageCountOffset;
  Put(Rec);
}

void TZvSNPWriter::WritePageHeader() {
  if (FPageInvalid || FHoldOutput) return;
  FlushBuf();
  const std::int64_t Pos = WritePos();
  const TDevMode* DevMode = GetDevMode();
  TSNPByteWriter Rec;
  Rec.WriteByte(rcPageHeader);
  Rec.WriteInt32(Pos32(PrevPagePos));
  Rec.WriteInt32(0);  // NextPagePos, patched when the page ends
  Rec.WriteInt32(AbsolutePage);
  Rec.WriteFloat32(XU2I(GetPageWidth()));
  Rec.WriteFloat32(YU2I(GetPageHeight()));
  Rec.WriteByte(FOrientation);
  Rec.WriteInt16(DevMode != nullptr ? DevMode->dmDefaultSource : NoSettingsPageBin);
  Put(Rec);

  FPageStart.PrevPagePos = PrevPagePos;
  PrevPagePos = Pos;
  NextPagePos = Pos + 5;
  FPageOpen = true;

  // The opening state: a reader can start at any page and find the whole
  // drawing state there.
  {
    THold All(WriteAll, true);
    WriteBrushState();
    WriteFontState();
    WritePenState();
  }
  SetScaleX(FScaleX);
  SetScaleY(FScaleY);
  SetTextBKMode(FTextBKMode);
  SetBKColor(GetBKColor());
  for (const TVarEntry& Entry : VarList) {
    TSNPByteWriter Var;
    Var.WriteByte(rcVariableData);
    Var.WriteText(Entry.Name);
    Var.WriteByte(4);
    Var.WriteByte(SNPVarRedeclaration);
    Var.WriteInt32(Pos32(Entry.Pos));
    Put(Var);
  }
  FPageStart.VarList = VarList;
  FPageStart.GraphicPos = GraphicPos;
  FPageStart.AllowMode = AllowMode;
}

void TZvSNPWriter::EndPage(bool Final) {
  if (FPageOpen) {
    const std::uint8_t Code = rcEndPage;
    WriteBuf(&Code, 1);
    FPageOpen = false;
  }
  if (NextPagePos > 0 && !FHoldOutput) {
    FlushBuf();
    PatchInt32(NextPagePos, Final ? 0 : Pos32(WritePos()));
  }
}

// --- State records ---------------------------------------------------------------------------

bool TZvSNPWriter::Recording() { return FPrinting && !FHoldOutput && OutputStream != nullptr && !GetOutputInvalid(); }

bool TZvSNPWriter::BeginDraw() {
  RequirePrinting();
  return Recording();
}

void TZvSNPWriter::InstallStateHandlers() {
  TCanvas* Canvas = GetCanvas();
  FHookedBrush = Canvas->GetBrush();
  FHookedPen = Canvas->GetPen();
  BrushSaveOnChange = FHookedBrush->OnChange;
  PenSaveOnChange = FHookedPen->OnChange;
  FHookedBrush->OnChange = TNotifyEvent::Of<&TZvSNPWriter::BrushOnChange>(this);
  FHookedPen->OnChange = TNotifyEvent::Of<&TZvSNPWriter::PenOnChange>(this);
}

void TZvSNPWriter::RemoveStateHandlers() noexcept {
  if (FHookedBrush != nullptr) FHookedBrush->OnChange = BrushSaveOnChange;
  if (FHookedPen != nullptr) FHookedPen->OnChange = PenSaveOnChange;
  FHookedBrush = nullptr;
  FHookedPen = nullptr;
  BrushSaveOnChange = nullptr;
  PenSaveOnChange = nullptr;
}

void TZvSNPWriter::BrushOnChange(TObject* Sender) {
  if (BrushSaveOnChange) BrushSaveOnChange(Sender);
  WriteBrushState();
}

void TZvSNPWriter::PenOnChange(TObject* Sender) {
  if (PenSaveOnChange) PenSaveOnChange(Sender);
  WritePenState();
}

void TZvSNPWriter::WriteBrushState() {
  if (!Recording() || FHookedBrush == nullptr) return;
  const TBrush& Brush = *FHookedBrush;
  TSaveBrush Next = SaveBrush;
  TSNPByteWriter Rec;
  if (WriteAll || Brush.GetColor() != Next.Color) {
    Rec.WriteByte(rcBrushColor);
    Rec.WriteColor(Brush.GetColor());
    Next.Color = Brush.GetColor();
  }
  if (WriteAll || Brush.GetStyle() != Next.Style) {
    Rec.WriteByte(rcBrushStyle);
    Rec.WriteByte(Brush.GetStyle());
    Next.Style = Brush.GetStyle();
  }
  const TBitmap* Bitmap = Brush.GetBitmap();
  if (Bitmap != nullptr && !Bitmap->GetEmpty()) {
    // A pattern bitmap is not compared: it is recorded on every change.
    Rec.WriteByte(rcBrushBitmap);
    Rec.WriteByte(1);
    WriteGraphic(Rec, Bitmap);
    Next.Bitmap = true;
  } else if (Next.Bitmap || WriteAll) {
    Rec.WriteByte(rcBrushBitmap);
    Rec.WriteByte(0);
    Next.Bitmap = false;
  }
  Put(Rec);
  SaveBrush = Next;
}

void TZvSNPWriter::FontOnChange(TObject* Sender) {
  TBaseReport::FontOnChange(Sender);
  if (!DisableFontChange) WriteFontState();
}

void TZvSNPWriter::WriteFontState() {
  if (!Recording()) return;
  const TSaveFont& Font = BaseFont;
  TSaveFont Next = SaveFont;
  TSNPByteWriter Rec;
  bool ShapeChanged = false;  // name, pitch, charset or a style: the width changes
  const auto Flag = [&](TSNPCode Code, bool Value, bool& Saved, bool Shape) {
    if (!WriteAll && Value == Saved) return;
    Rec.WriteByte(Code);
    Rec.WriteByte(Value ? 1 : 0);
    Saved = Value;
    ShapeChanged = ShapeChanged || Shape;
  };
  if (WriteAll || Font.Name != Next.Name) {
    Rec.WriteByte(rcFontName);
    Rec.WriteText(Font.Name);
    Next.Name = Font.Name;
    ShapeChanged = true;
  }
  if (WriteAll || Font.Color != Next.Color) {
    Rec.WriteByte(rcFontColor);
    Rec.WriteColor(Font.Color);
    Next.Color = Font.Color;
  }
  if (WriteAll || Font.Pitch != Next.Pitch) {
    Rec.WriteByte(rcFontPitch);
    Rec.WriteByte(Font.Pitch);
    Next.Pitch = Font.Pitch;
    ShapeChanged = true;
  }
  if (WriteAll || Font.CharSet != Next.CharSet) {
    Rec.WriteByte(rcFontCharset);
    Rec.WriteByte(static_cast<std::uint8_t>(Font.CharSet & 0xFF));
    Next.CharSet = Font.CharSet;
    ShapeChanged = true;
  }
  Flag(rcFontBold, Font.Bold, Next.Bold, true);
  Flag(rcFontItalic, Font.Italic, Next.Italic, true);
  Flag(rcFontUnderline, Font.Underline, Next.Underline, true);
  Flag(rcFontStrikeout, Font.Strikeout, Next.Strikeout, true);
  Flag(rcFontSuperscript, Font.Superscript, Next.Superscript, false);
  Flag(rcFontSubscript, Font.Subscript, Next.Subscript, false);
  if (WriteAll || Font.Rotation != Next.Rotation) {
    Rec.WriteByte(rcFontRotation);
    Rec.WriteInt16(Font.Rotation);
    Next.Rotation = Font.Rotation;
  }
  if (WriteAll || Font.Align != Next.Align) {
    Rec.WriteByte(rcFontAlign);
    Rec.WriteByte(Font.Align);
    Next.Align = Font.Align;
  }
  if (WriteAll || ShapeChanged || Font.Height != Next.Height) {
    double Width;
    {
      // Measuring realises the font, which must not record anything itself.
      THold Hold(FHoldOutput, true);
      Width = XU2I(TextWidth(String(ReferenceText))) * 100.0 / FScaleX;
    }
    Rec.WriteByte(rcFontHeight);
    Rec.WriteFloat32(Font.Height);
    Rec.WriteFloat32(Width);
    Next.Size = Font.Size;
    Next.Height = Font.Height;
  }
  Put(Rec);
  SaveFont = Next;
}

void TZvSNPWriter::WritePenState() {
  if (!Recording() || FHookedPen == nullptr) return;
  const TPen& Pen = *FHookedPen;
  TSavePen Next = SavePen;
  TSNPByteWriter Rec;
  if (WriteAll || Pen.GetColor() != Next.Color) {
    Rec.WriteByte(rcPenColor);
    Rec.WriteColor(Pen.GetColor());
    Next.Color = Pen.GetColor();
  }
  if (WriteAll || Pen.GetMode() != Next.Mode) {
    Rec.WriteByte(rcPenMode);
    Rec.WriteByte(Pen.GetMode());
    Next.Mode = Pen.GetMode();
  }
  if (WriteAll || Pen.GetStyle() != Next.Style) {
    Rec.WriteByte(rcPenStyle);
    Rec.WriteByte(Pen.GetStyle());
    Next.Style = Pen.GetStyle();
  }
  const double Width = Pen.GetWidth() / static_cast<double>(FXDPI);
  if (WriteAll || Width != Next.Width) {
    Rec.WriteByte(rcPenWidth);
    Rec.WriteFloat32(Width);
    Next.Width = Width;
  }
  Put(Rec);
  SavePen = Next;
}

// --- Setters that record -------------------------------------------------------------------

void TZvSNPWriter::WriteSimple(TSNPCode Code, std::uint8_t Value) {
  if (!Recording()) return;
  const std::uint8_t Bytes[2] = {Code, Value};
  WriteBuf(Bytes, 2);
}

void TZvSNPWriter::SetFrameMode(TFrameMode Value) {
  TBaseReport::SetFrameMode(Value);
  WriteSimple(rcFrameMode, Value);
}

void TZvSNPWriter::SetTextBKMode(TBKMode Value) {
  TBaseReport::SetTextBKMode(Value);
  WriteSimple(rcTextBKMode, Value);
}

void TZvSNPWriter::SetOrientation(TOrientation Value) {
  TBaseReport::SetOrientation(Value);
  WriteSimple(rcOrientation, Value);
}

void TZvSNPWriter::SetBKColor(TColor Value) {
  TBaseReport::SetBKColor(Value);
  if (!Recording()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcBKColor);
  Rec.WriteColor(GetBKColor());
  Put(Rec);
}

void TZvSNPWriter::SetScaleX(double Value) {
  TBaseReport::SetScaleX(Value);
  if (!Recording()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcScaleX);
  Rec.WriteFloat32(FScaleX);
  Put(Rec);
}

void TZvSNPWriter::SetScaleY(double Value) {
  TBaseReport::SetScaleY(Value);
  if (!Recording()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcScaleY);
  Rec.WriteFloat32(FScaleY);
  Put(Rec);
}

bool TZvSNPWriter::SelectBin(const String& BinName) {
  const bool Result = TBaseReport::SelectBin(BinName);
  if (Recording()) {
    TSNPByteWriter Rec;
    Rec.WriteByte(rcBin);
    Rec.WriteText(BinName);
    Put(Rec);
  }
  return Result;
}

void TZvSNPWriter::ResetLineHeight() {
  TBaseReport::ResetLineHeight();
  if (!Recording()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcResetLineHeight);
  Rec.WriteFloat32(FAscentHeight);
  Rec.WriteFloat32(FDescentHeight);
  Rec.WriteFloat32(FLineHeight);
  Put(Rec);
}

void TZvSNPWriter::HyperlinkChanged() {
  TBaseReport::HyperlinkChanged();
  if (!Recording()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcHyperlink);
  Rec.WriteText(FHyperLink);
  Put(Rec);
}

void TZvSNPWriter::AllowRecord(TSNPCode Code) {
  if (!Recording() || AllowMode == Code) return;
  const std::uint8_t Byte = Code;
  WriteBuf(&Byte, 1);
  AllowMode = Code;
}

void TZvSNPWriter::AllowPreviewOnly() {
  TBaseReport::AllowPreviewOnly();
  AllowRecord(rcAllowPreviewOnly);
}

void TZvSNPWriter::AllowPrinterOnly() {
  TBaseReport::AllowPrinterOnly();
  AllowRecord(rcAllowPrinterOnly);
}

void TZvSNPWriter::AllowAll() {
  TBaseReport::AllowAll();
  AllowRecord(rcAllowAll);
}

// --- Graphics ----------------------------------------------------------------------------------

void TZvSNPWriter::WriteGraphic(TSNPByteWriter& Rec, const TGraphic* Graphic) {
  std::uint8_t Kind = SNPGraphicOther;
  if (dynamic_cast<const TBitmap*>(Graphic) != nullptr)
    Kind = SNPGraphicBitmap;
  else if (dynamic_cast<const TMetafile*>(Graphic) != nullptr)
    Kind = SNPGraphicMetafile;
  else if (dynamic_cast<const TIcon*>(Graphic) != nullptr)
    Kind = SNPGraphicIcon;
  if (ReuseGraphicPos != 0) {
    Rec.WriteByte(static_cast<std::uint8_t>(Kind | SNPGraphicReference));
    Rec.WriteInt32(Pos32(ReuseGraphicPos));
    LastGraphicPos = ReuseGraphicPos;
    ReuseGraphicPos = 0;
    return;
  }
  Rec.WriteByte(Kind);
  // The record is put right after it is built, so its bytes land at the
  // write position; a held output lands nowhere and registers nothing.
  const std::int64_t SizePos = FHoldOutput ? 0 : WritePos() + static_cast<std::int64_t>(Rec.Size());
  TMemoryStream Data;
  Graphic->SaveToStream(Data);
  LastGraphicPos = SizePos;
  Rec.WriteInt32(Pos32(Data.GetSize()));
  Rec.WriteBytes(std::span<const std::uint8_t>(Data.Memory(), static_cast<std::size_t>(Data.GetSize())));
}

void TZvSNPWriter::RequireSlot(int Index, std::u16string_view Message) const {
  if (Index < 1 || Index > GraphicSlots) RaiseEngineError(String(Message) + IntToStr(GraphicSlots));
}

void TZvSNPWriter::RegisterGraphic(int Index) {
  RequireSlot(Index, SRegisterGraphicIndex);
  GraphicPos[static_cast<std::size_t>(Index - 1)] = LastGraphicPos;
}

void TZvSNPWriter::ReuseGraphic(int Index) {
  RequireSlot(Index, SReuseGraphicIndex);
  ReuseGraphicPos = GraphicPos[static_cast<std::size_t>(Index - 1)];
}

void TZvSNPWriter::UnregisterGraphic(int Index) {
  RequireSlot(Index, SUnregisterGraphicIndex);
  GraphicPos[static_cast<std::size_t>(Index - 1)] = 0;
}

// --- Report variables ----------------------------------------------------------------------

int TZvSNPWriter::FindVar(const String& VarName) const {
  for (std::size_t I = 0; I < VarList.size(); ++I)
    if (SameText(VarList[I].Name, VarName)) return static_cast<int>(I);
  return -1;
}

void TZvSNPWriter::WritePendingSlot(const String& VarName, std::int64_t PreviousPos) {
  TSNPByteWriter Rec;
  Rec.WriteByte(rcVariableData);
  Rec.WriteText(VarName);
  const std::int64_t SlotPos = WritePos() + static_cast<std::int64_t>(Rec.Size());
  Rec.WriteByte(SNPVarSlotPayload);
  Rec.WriteByte(SNPVarPendingSlot);
  Rec.WriteInt32(Pos32(PreviousPos));
  Rec.WriteZeros(SNPVarSlotPayload - 4);
  Put(Rec);
  VarList.push_back(TVarEntry{VarName, SlotPos});
}

String TZvSNPWriter::PIVar(const String& VarName) {
  if (!Recording()) return String();
  String Marker(VariableMarker);
  Marker += VariableNameStart;
  Marker += VarName;
  Marker += VariableNameEnd;
  const int I = FindVar(VarName);
  if (I < 0) {
    WritePendingSlot(VarName, 0);
  } else if (VarList[static_cast<std::size_t>(I)].Pos < 0) {
    const std::int64_t ValuePos = -VarList[static_cast<std::size_t>(I)].Pos;
    VarList.erase(VarList.begin() + I);
    WritePendingSlot(VarName, ValuePos);
  }
  return Marker;
}

void TZvSNPWriter::SetPIVar(const String& VarName, const String& VarValue) {
  if (!Recording()) return;
  std::size_t Length = std::min<std::size_t>(VarValue.size(), SNPVarMaxValueLength);
  // The cut never leaves half a surrogate pair.
  if (Length < VarValue.size() && IsSurrogatePair(VarValue[Length - 1], VarValue[Length])) --Length;
  const std::u16string_view Value(VarValue.data(), Length);
  const int I = FindVar(VarName);
  if (I >= 0 && VarList[static_cast<std::size_t>(I)].Pos >= 0) {
    // Fill the pending slot in place; it is a value record from now on, so
    // later pages and markers refer to it as the variable's current value.
    TVarEntry& Entry = VarList[static_cast<std::size_t>(I)];
    TSNPByteWriter Fill;
    Fill.WriteByte(SNPVarSlotPayload);
    Fill.WriteByte(static_cast<std::uint8_t>(Length));
    Fill.WriteChars(Value);
    PatchBytes(Entry.Pos, Fill);
    Entry.Pos = -Entry.Pos;
    return;
  }
  if (I >= 0) VarList.erase(VarList.begin() + I);
  TSNPByteWriter Rec;
  Rec.WriteByte(rcVariableData);
  Rec.WriteText(VarName);
  const std::int64_t ValuePos = WritePos() + static_cast<std::int64_t>(Rec.Size());
  Rec.WriteByte(static_cast<std::uint8_t>(2 * Length));
  Rec.WriteByte(static_cast<std::uint8_t>(Length));
  Rec.WriteChars(Value);
  Put(Rec);
  VarList.push_back(TVarEntry{VarName, -ValuePos});
}
