/*
 * Replays a report snapshot stream on a renderer whose drawing calls have empty bodies at this
 * level. Render chooses the input stream: either one it is given, or one it opens from
 * FInputFileName and then owns. RenderPage hands that stream and this renderer to RunKDConverter,
 * under a guard that sets FRendering and clears Converter afterwards. ValidDestination keeps one
 * bit per destination, and OutputInvalid tests it. The word helpers and AdvanceBaseline are the
 * steps PrintSpread uses to justify text. TKDRenderStream adds text output to an active stream,
 * which is either a file stream it owns or one it is handed.
 */
#include "KdRender.h"

#include <cmath>
#include <numbers>

#include "Character.h"
#include "Jpeg.h"
#include "KdRenderSpread.h"

// --- TKDReplayState -----------------------------------------------------------

TKDReplayState::TKDReplayState()
    : Font(std::make_unique<TFont>()), Brush(std::make_unique<TBrush>()), Pen(std::make_unique<TPen>()) {}

TKDReplayState::~TKDReplayState() = default;

// --- TKDRender ----------------------------------------------------------------

namespace {

// The bit index is the enumerator's value, so each destination owns one bit of the
// ValidDestination byte.
std::uint8_t DestinationBit(TReportDestination Dest) { return static_cast<std::uint8_t>(1u << Dest); }

// A position counts as a space only when its character is a single code unit and that unit is a
// space, so a multi-unit character never counts.
bool IsSpaceAt(const String& Text, std::size_t Index, std::size_t Next) {
  return Next == Index + 1 && Text[Index] == u' ';
}

// Clears the renderer's run state when a run ends, also by an exception.
class TRunGuard {
 public:
  // Render returns at once while FRendering is set, so a run cannot start inside another.
  TRunGuard(bool& Rendering, TKDReplayState*& Converter) : FRendering(Rendering), FConverter(Converter) {
    FRendering = true;
  }
  // Converter is only set to null here, not freed, so SetHyperlinkText and AdvanceBaseline see no
  // replay state once the run is over.
  ~TRunGuard() {
    FConverter = nullptr;
    FRendering = false;
  }
  TRunGuard(const TRunGuard&) = delete;
  TRunGuard& operator=(const TRunGuard&) = delete;

 private:
  bool& FRendering;
  TKDReplayState*& FConverter;
};

}  // namespace

TKDRender::TKDRender(TComponent* AOwner) : TKdComponent(AOwner), FMacroData(std::make_unique<TStringList>()) {}

TKDRender::~TKDRender() { FreeInternalSNPStream(); }

void TKDRender::BKColorChanged(TColor) {}

void TKDRender::AllowPreviewOnly() {
  // The printer bit is cleared and the preview bit is set; the other bits keep their values.
  ValidDestination =
      static_cast<std::uint8_t>((ValidDestination & ~DestinationBit(rdPrinter)) | DestinationBit(rdPreview));
}

void TKDRender::AllowPrinterOnly() {
  ValidDestination =
      static_cast<std::uint8_t>((ValidDestination & ~DestinationBit(rdPreview)) | DestinationBit(rdPrinter));
}

void TKDRender::AllowAll() {
  // Both bits are added and none are removed.
  ValidDestination =
      static_cast<std::uint8_t>(ValidDestination | DestinationBit(rdPrinter) | DestinationBit(rdPreview));
}

// At this level the destination is always the printer, so OutputInvalid tests the printer bit.
TReportDestination TKDRender::Destination() { return rdPrinter; }

void TKDRender::SetHyperlinkText(const String& Text) {
  // Outside a run there is no replay state, and the text is dropped.
  if (Converter) Converter->Hyperlink = Text;
}

void TKDRender::Arc(double, double, double, double, double, double, double, double) {}
void TKDRender::BrushChanged(TObject*) {}
void TKDRender::Chord(double, double, double, double, double, double, double, double) {}
void TKDRender::CenterText(const String&, double, double) {}
void TKDRender::Ellipse(double, double, double, double) {}
void TKDRender::FontChanged(TObject*) {}
void TKDRender::LeftText(const String&, double, double) {}
void TKDRender::LineTo(double, double) {}
void TKDRender::MoveTo(double, double) {}
void TKDRender::Pie(double, double, double, double, double, double, double, double) {}
void TKDRender::Polyline(const std::vector<TFloatPoint>&) {}
void TKDRender::Polygon(const std::vector<TFloatPoint>&) {}
void TKDRender::RightText(const String&, double, double) {}
void TKDRender::PenChanged(TObject*) {}

void TKDRender::PrintImageRect(double X1, double Y1, double X2, double Y2, TStream& ImageStream,
                               const String& ImageType) {
  TBitmap Bitmap;
  // A decode handler, when one is set, fills the bitmap for any image type; without one, only JPEG
  // data is drawn.
  if (FOnDecodeImage) {
    FOnDecodeImage(this, ImageStream, ImageType, &Bitmap);
  } else {
    const std::int64_t Start = ImageStream.GetPosition();
    std::uint8_t Signature[3] = {};
    const std::int64_t Read = ImageStream.Read(Signature, 3);
    // The position goes back to where it was, so the JPEG loader reads the image from its first
    // byte.
    ImageStream.SetPosition(Start);
    // Anything that does not start with the JPEG start-of-image bytes, or is shorter than three
    // bytes, returns without drawing.
    if (Read != 3 || Signature[0] != 0xFF || Signature[1] != 0xD8 || Signature[2] != 0xFF) return;
    TJPEGImage Jpeg;
    Jpeg.LoadFromStream(ImageStream);
    Jpeg.ToBitmap(Bitmap);
  }
  PrintBitmapRect(X1, Y1, X2, Y2, &Bitmap);
}

void TKDRender::PrintBitmapRect(double, double, double, double, TBitmap*) {}
void TKDRender::PrintBitmap(double, double, double, double, TBitmap*) {}
void TKDRender::StretchDraw(const TRect&, TGraphic*) {}
void TKDRender::Draw(double, double, TGraphic*) {}
void TKDRender::PrintSpaces(const String&, double, double, double) {}
void TKDRender::Rectangle(double, double, double, double) {}
void TKDRender::FillRect(const TRect&) {}
void TKDRender::TextRect(const TRect&, double, double, const String&) {}
void TKDRender::RoundRect(double, double, double, double, double, double) {}

// Leading spaces are skipped and trailing ones cut off, then the single-unit spaces between them
// are counted. For example, "  a b  c " keeps "a b  c" and counts 3.
int TKDRender::CountSpaces(const String& Text) {
  std::size_t First = 0;
  while (First < Text.size() && IsSpaceAt(Text, First, CharNext(Text, First))) ++First;
  std::size_t Last = Text.size();
  while (Last > First && Text[Last - 1] == u' ') --Last;
  int Count = 0;
  for (std::size_t I = First; I < Last;) {
    std::size_t Next = CharNext(Text, I);
    if (IsSpaceAt(Text, I, Next)) ++Count;
    I = Next;
  }
  return Count;
}

// Word gets any leading spaces plus the first word, and Text keeps the rest, which starts with its
// spaces. For example, "  ab cd" gives Word "  ab" and Text " cd". Text with no space after a word
// moves whole into Word.
void TKDRender::NextWord(String& Text, String& Word) {
  Word.clear();
  if (Text.empty()) return;
  bool InWord = false;
  for (std::size_t I = 0; I < Text.size();) {
    std::size_t Next = CharNext(Text, I);
    bool Space = IsSpaceAt(Text, I, Next);
    if (!Space) {
      InWord = true;
    } else if (InWord) {
      Word = Text.substr(0, I);
      Text.erase(0, I);
      return;
    }
    I = Next;
  }
  Word = std::move(Text);
  Text.clear();
}

// The leading spaces move into Spaces as plain spaces, and Text keeps what follows.
void TKDRender::LeadingSpaces(String& Text, String& Spaces) {
  std::size_t I = 0;
  while (I < Text.size() && IsSpaceAt(Text, I, CharNext(Text, I))) ++I;
  Spaces.assign(I, u' ');
  Text.erase(0, I);
}

void TKDRender::AdvanceBaseline(double& X, double& Y, double Width) {
  // The rotation is in degrees and counts as 0 when no replay state exists.
  const int Rotation = Converter ? Converter->FontData.Rotation : 0;
  if (Rotation == 0) {
    X += Width;
    return;
  }
  // The step follows the text direction. For example, at 90 degrees X barely changes and Y drops
  // by Width.
  const double Angle = Rotation * std::numbers::pi / 180.0;
  X += Width * std::cos(Angle);
  Y -= Width * std::sin(Angle);
}

void TKDRender::AdvanceRightText(double&, double&, double, const String&) {}
void TKDRender::SelectBin(const String&) {}
void TKDRender::SelectBinNumber(std::int16_t) {}
void TKDRender::PrintData(const String&) {}
void TKDRender::PrintDataStream(TStream&, int) {}
void TKDRender::FrameRect(const TRect&) {}
void TKDRender::FloodFill(double, double, TColor, TFillStyle) {}
void TKDRender::BrushCopy(const TRect&, TBitmap*, const TRect&, TColor) {}
void TKDRender::CopyRect(const TRect&, TCanvas*, const TRect&) {}
void TKDRender::DrawFocusRect(const TRect&) {}
void TKDRender::BeginDocument() {}
void TKDRender::EndDocument() {}
void TKDRender::BeginPage() {}
void TKDRender::EndPage() {}
// Device units per inch at this level, used by XI2D and YI2D.
int TKDRender::GetXDPI() { return 72; }
int TKDRender::GetYDPI() { return 72; }
String TKDRender::GetFileExtension() { return FFileExtension; }

void TKDRender::Render(TStream* ASNPStream) {
  if (FRendering) return;
  // A given stream replaces the current one; with none given and none set, FInputFileName is
  // opened read-only.
  if (ASNPStream) SetSNPStream(ASNPStream);
  if (!FSNPStream) {
    auto Stream = std::make_unique<TFileStream>(FInputFileName, fmOpenRead);
    // The stream is held by a raw pointer plus a flag, so that FreeInternalSNPStream deletes only
    // streams opened here.
    FSNPStream = Stream.release();
    FIsInternalSNPStream = true;
  }
  // Only page 0 is rendered.
  RenderPage(0);
}

void TKDRender::Render(const TFileName& AInputFileName) {
  FInputFileName = AInputFileName;
  // Dropping the current stream, and freeing it if it is owned, makes the next call open the new
  // file.
  SetSNPStream(nullptr);
  Render(static_cast<TStream*>(nullptr));
}

void TKDRender::RenderPage(int PageNum) {
  if (!FSNPStream) return;
  // The guard resets FRendering and Converter even when the converter throws.
  TRunGuard Guard(FRendering, Converter);
  RunKDConverter(*FSNPStream, *this, PageNum);
}

void TKDRender::PrintRender(TStream* ASNPStream, const TFileName& AOutputFileName) {
  FOutputFileName = AOutputFileName;
  Render(ASNPStream);
}

// Converts inches to device units: 1.5 inches at 72 per inch gives 108.
int TKDRender::XI2D(double Pos) { return RoundHalfEven(GetXDPI() * Pos); }
int TKDRender::YI2D(double Pos) { return RoundHalfEven(GetYDPI() * Pos); }

bool TKDRender::OutputInvalid() { return (ValidDestination & DestinationBit(Destination())) == 0; }

void TKDRender::SetSNPStream(TStream* Value) {
  // Passing the current stream again does nothing, so an owned stream is not freed while still in
  // use.
  if (Value == FSNPStream) return;
  FreeInternalSNPStream();
  FSNPStream = Value;
}

void TKDRender::FreeInternalSNPStream() {
  if (!FIsInternalSNPStream) return;
  delete FSNPStream;
  FSNPStream = nullptr;
  FIsInternalSNPStream = false;
}

// --- TKDRenderStream ------------------------------------------------------------

TKDRenderStream::TKDRenderStream(TComponent* AOwner) : TKDRender(AOwner) {}

TKDRenderStream::~TKDRenderStream() {
  // The owned output stream is destroyed before the input stream is released.
  FOwnedStream.reset();
  FreeInternalSNPStream();
}

void TKDRenderStream::Print(const String& Text) {
  // Empty text writes nothing, even when there is no stream; any other text needs an active stream
  // and is written as ANSI bytes.
  if (Text.empty()) return;
  if (!FActiveStream) throw EStreamError(u"No output stream to write to");
  const AnsiString Bytes = StringToAnsi(Text);
  FActiveStream->WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

void TKDRenderStream::PrintF(const String& Fmt, std::initializer_list<TVarRec> Args) { Print(Format(Fmt, Args)); }

void TKDRenderStream::PrintLn(const String& Text) { Print(Text + u"\r\n"); }

void TKDRenderStream::PrintLnF(const String& Fmt, std::initializer_list<TVarRec> Args) { PrintLn(Format(Fmt, Args)); }

void TKDRenderStream::CloseOutput() {
  // The active pointer is cleared only when it points at one of the streams being dropped, so any
  // other active stream stays.
  if (FActiveStream == FOwnedStream.get() || FActiveStream == FOutputStream) FActiveStream = nullptr;
  FOwnedStream.reset();
  FOutputStream = nullptr;
  FreeInternalSNPStream();
}

void TKDRenderStream::InitFileStream(const TFileName& AFileName) {
  // fmCreate creates the file; the stream is owned here and handed to SetOutputStream.
  auto Stream = std::make_unique<TFileStream>(AFileName, fmCreate);
  FOwnedStream = std::move(Stream);
  SetOutputStream(FOwnedStream.get());
}

void PrintSpread(TKDRender& Render, const String& Text, double X, double Y, double Width,
                 const std::function<double(const String&)>& Measure) {
  String T = Text;
  // G is the number of gaps to widen.
  int G = Render.CountSpaces(T);
  if (G == 0) {
    // A single word is spread out letter by letter.
    String Spread;
    for (std::size_t I = 0; I < T.size(); ++I) {
      // A space goes between each pair of adjacent non-space characters and is counted, so "abc"
      // becomes "a b c" with G 2.
      if (I > 0 && T[I] != u' ' && T[I - 1] != u' ') {
        Spread += u' ';
        ++G;
      }
      Spread += T[I];
    }
    T = std::move(Spread);
  }
  // Each blank gets the width of a space plus an equal share of the spare width. For example, with
  // Width 3, text width 2.4, G 2 and a space 0.1, Gap is 0.4. A one-character text leaves G at 0,
  // so the share is divided by 1.
  const double Gap = Measure(u" ") + (Width - Measure(T)) / (G == 0 ? 1 : G);
  String Word;
  Render.NextWord(T, Word);
  // The first word, with any leading spaces, is drawn plainly at the start point.
  Render.LeftText(Word, X, Y);
  Render.AdvanceBaseline(X, Y, Measure(Word));
  String Blanks;
  while (!T.empty()) {
    Render.LeadingSpaces(T, Blanks);
    Render.NextWord(T, Word);
    // Each further word is passed with its blanks, and the width it advances counts every blank as
    // Gap.
    Render.AdvanceRightText(X, Y, Measure(Word) + static_cast<double>(Blanks.size()) * Gap, Blanks + Word);
  }
}
