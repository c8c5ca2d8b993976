// The drawing and text records of the snapshot writer.
#include "KdFiler.h"

#include <algorithm>
#include <cstdint>

#include "Character.h"
#include "KdKDTF.h"

namespace {

// Polygon and polyline records count their points with an int16 last index.
constexpr std::size_t MaxPolyPoints = 32768;
// Filled in by PolyRecord with the actual point count and MaxPolyPoints, after TranslateText.
constexpr std::u16string_view STooManyPoints = u"Too many points for one polygon or polyline: %d (at most %d).";

// Raw device data is read in blocks of this size.
constexpr std::int64_t DataBlockSize = 4096;

}  // namespace

// --- Coordinates -------------------------------------------------------------------------------

void TZvSNPWriter::AddPoint(TSNPByteWriter& Rec, double X, double Y) {
  // The converted coordinate is shifted by the origin, then scaled by a percentage. For example,
  // if XU2I gives 2.0, FOriginX is 0.5 and FScaleX is 50, the result is (2.0 + 0.5) * 50 / 100 =
  // 1.25. A scale of 100 leaves the shifted value unchanged.
  Rec.WritePoint((XU2I(X) + FOriginX) * FScaleX / 100.0, (YU2I(Y) + FOriginY) * FScaleY / 100.0);
}

// A device point is turned back through XD2U/YD2U, so it gets the same origin and scale as points
// given in user units.
void TZvSNPWriter::AddDevicePoint(TSNPByteWriter& Rec, const TPoint& P) { AddPoint(Rec, XD2U(P.X), YD2U(P.Y)); }

// A rectangle is stored as two points: top-left first, then bottom-right.
void TZvSNPWriter::AddDeviceRect(TSNPByteWriter& Rec, const TRect& R) {
  AddDevicePoint(Rec, TPoint{R.Left, R.Top});
  AddDevicePoint(Rec, TPoint{R.Right, R.Bottom});
}

// FCursorYPos is combined with the origin directly, without YU2I, in the same way AddPoint
// combines an already converted coordinate.
double TZvSNPWriter::TextY() const { return (FCursorYPos + FOriginY) * FScaleY / 100.0; }

// --- Shapes ------------------------------------------------------------------------------------

void TZvSNPWriter::ShapeRecord(TSNPCode Code, std::initializer_list<double> Coords) {
  // When BeginDraw fails, no record is written at all, not even the code byte.
  if (!BeginDraw()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(Code);
  // Coordinates are taken in pairs, so 8 values give 4 points. An odd trailing value is skipped by
  // the It + 1 < end test.
  for (auto It = Coords.begin(); It + 1 < Coords.end(); It += 2) AddPoint(Rec, It[0], It[1]);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::RectRecord(TSNPCode Code, const TRect& Rect) {
  if (!BeginDraw()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(Code);
  AddDeviceRect(Rec, Rect);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::PolyRecord(TSNPCode Code, std::span<const TPoint> Points) {
  // An empty point list writes nothing.
  if (!BeginDraw() || Points.empty()) return;
  // The limit matches the int16 last index. 32768 points give an index of 32767, the int16
  // maximum, while 32769 points raise an error before anything is written.
  if (Points.size() > MaxPolyPoints)
    RaiseEngineError(Format(TranslateText(STooManyPoints),
                            {static_cast<std::int64_t>(Points.size()), static_cast<std::int64_t>(MaxPolyPoints)}));
  TSNPByteWriter Rec;
  Rec.WriteByte(Code);
  // The record stores the last index, not the count: 3 points are written as 2.
  Rec.WriteInt16(static_cast<std::int16_t>(Points.size() - 1));
  for (const TPoint& P : Points) AddDevicePoint(Rec, P);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::TabRectangle(double X1, double Y1, double X2, double Y2) {
  ShapeRecord(rcTabRectangle, {X1, Y1, X2, Y2});
}

void TZvSNPWriter::Rectangle(double X1, double Y1, double X2, double Y2) { ShapeRecord(rcRectangle, {X1, Y1, X2, Y2}); }

void TZvSNPWriter::Ellipse(double X1, double Y1, double X2, double Y2) { ShapeRecord(rcEllipse, {X1, Y1, X2, Y2}); }

void TZvSNPWriter::Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  ShapeRecord(rcArc, {X1, Y1, X2, Y2, X3, Y3, X4, Y4});
}

void TZvSNPWriter::Chord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  ShapeRecord(rcChord, {X1, Y1, X2, Y2, X3, Y3, X4, Y4});
}

void TZvSNPWriter::Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
  ShapeRecord(rcPie, {X1, Y1, X2, Y2, X3, Y3, X4, Y4});
}

void TZvSNPWriter::RoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (!BeginDraw()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcRoundRect);
  AddPoint(Rec, X1, Y1);
  AddPoint(Rec, X2, Y2);
  // The corner ellipse is a size, not a position: no origin and no scale.
  Rec.WriteFloat32(XU2I(X3));
  Rec.WriteFloat32(YU2I(Y3));
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::FloodFill(double X, double Y, TColor Color, TFillStyle FillStyle) {
  if (!BeginDraw()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcFloodFill);
  AddPoint(Rec, X, Y);
  Rec.WriteColor(Color);
  // The fill style is stored as a 32-bit integer, after the colour.
  Rec.WriteInt32(FillStyle);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::FrameRect(const TRect& Rect) { RectRecord(rcFrameRect, Rect); }

void TZvSNPWriter::FillRect(const TRect& Rect) { RectRecord(rcFillRect, Rect); }

void TZvSNPWriter::DrawFocusRect(const TRect& Rect) { RectRecord(rcDrawFocusRect, Rect); }

void TZvSNPWriter::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
  (void)Dest;
  (void)Canvas;
  (void)Source;
  // CopyRect always raises the translated SCopyRectFileMode error and writes no record.
  RaiseEngineError(TranslateText(SCopyRectFileMode));
}

void TZvSNPWriter::Polygon(std::span<const TPoint> Points) { PolyRecord(rcPolygon, Points); }

void TZvSNPWriter::Polyline(std::span<const TPoint> Points) { PolyRecord(rcPolyline, Points); }

// --- Lines -------------------------------------------------------------------------------------

void TZvSNPWriter::MoveTo(double X, double Y) {
  // Lines check RequirePrinting rather than BeginDraw, so the start position is tracked even when
  // nothing is recorded.
  RequirePrinting();
  // Unbuffered lines get their own MoveTo record at once. Otherwise the move is only remembered,
  // and LineTo writes it together with the segment.
  if (FNoBufferLine && Recording()) {
    TSNPByteWriter Rec;
    Rec.WriteByte(rcMoveTo);
    AddPoint(Rec, X, Y);
    Put(Rec);
  }
  // The start is remembered in both modes and even when not recording, so the next LineTo
  // continues from here.
  RememberLineStart(X, Y);
  PumpMessages();
}

void TZvSNPWriter::LineTo(double X, double Y) {
  RequirePrinting();
  // When not recording, only the position moves.
  if (!Recording()) {
    RememberLineStart(X, Y);
    return;
  }
  TSNPByteWriter Rec;
  if (FNoBufferLine) {
    Rec.WriteByte(rcLineTo);
    AddPoint(Rec, X, Y);
    RememberLineStart(X, Y);
  } else {
    // The start is read before BufferSegment runs, relative to GetOriginX/GetOriginY, and AddPoint
    // then applies its own origin and scale.
    const double FromX = LastLineX - GetOriginX();
    const double FromY = LastLineY - GetOriginY();
    // If the page buffer takes the segment, nothing is written here and PumpMessages is not
    // reached.
    if (BufferSegment(X, Y)) return;  // drawn with the page's line buffer
    // Otherwise the segment is stored as a self-contained MoveTo plus LineTo in one buffer, so it
    // does not depend on an earlier MoveTo record.
    Rec.WriteByte(rcMoveTo);
    AddPoint(Rec, FromX, FromY);
    Rec.WriteByte(rcLineTo);
    AddPoint(Rec, X, Y);
  }
  Put(Rec);
  PumpMessages();
}

// --- Graphics ----------------------------------------------------------------------------------

void TZvSNPWriter::BitmapPrefix(TSNPByteWriter& Rec) {
  // The transparency setting goes in front of the main code in the same buffer. Only the
  // PrintBitmap, PrintBitmapRect and PrintImageRect records carry it; Draw, StretchDraw and
  // BrushCopy do not.
  Rec.WriteByte(rcTransBitmap);
  Rec.WriteByte(FTransparentBitmaps ? 1 : 0);
}

void TZvSNPWriter::BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) {
  // A null bitmap writes nothing.
  if (!BeginDraw() || Bitmap == nullptr) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcBrushCopy);
  // The graphic comes first, then the destination and source rectangles, then the colour.
  WriteGraphic(Rec, Bitmap);
  AddDeviceRect(Rec, Dest);
  AddDeviceRect(Rec, Source);
  Rec.WriteColor(Color);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::Draw(double X, double Y, TGraphic* Graphic) {
  if (!BeginDraw() || Graphic == nullptr) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcDraw);
  WriteGraphic(Rec, Graphic);
  AddPoint(Rec, X, Y);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  if (!BeginDraw() || Graphic == nullptr) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcStretchDraw);
  WriteGraphic(Rec, Graphic);
  AddDeviceRect(Rec, Rect);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) {
  if (!BeginDraw() || Bitmap == nullptr) return;
  TSNPByteWriter Rec;
  BitmapPrefix(Rec);
  Rec.WriteByte(rcPrintBitmap);
  WriteGraphic(Rec, Bitmap);
  AddPoint(Rec, X, Y);
  // The scale factors are stored as given, without origin or percentage scaling.
  Rec.WriteFloat32(ScaleX);
  Rec.WriteFloat32(ScaleY);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) {
  if (!BeginDraw() || Bitmap == nullptr) return;
  TSNPByteWriter Rec;
  BitmapPrefix(Rec);
  Rec.WriteByte(rcPrintBitmapRect);
  WriteGraphic(Rec, Bitmap);
  AddPoint(Rec, X1, Y1);
  AddPoint(Rec, X2, Y2);
  Put(Rec);
  PumpMessages();
}

void TZvSNPWriter::PrintImageRect(double X1, double Y1, double X2, double Y2, TStream* ImageStream,
                                  const String& ImageType) {
  if (!BeginDraw() || ImageStream == nullptr) return;
  // The image is what lies between the stream's position and its end. This is clamped to 0 if the
  // position is past the size.
  const std::int64_t Count = std::max<std::int64_t>(0, ImageStream->GetSize() - ImageStream->GetPosition());
  // The byte count is written as an int32, so larger images are refused before any record is
  // built.
  if (Count > INT32_MAX) throw EWriteError(u"Image larger than 2 GiB cannot be recorded");
  TSNPByteWriter Rec;
  BitmapPrefix(Rec);
  Rec.WriteByte(rcPrintImageRect);
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(Count));
  // An empty image skips the read but still records a count of 0 and the type.
  if (Count > 0) ImageStream->ReadBuffer(Data.data(), Count);
  // Layout: count, raw bytes, type text, then the two corner points.
  Rec.WriteInt32(static_cast<std::int32_t>(Count));
  Rec.WriteBytes(Data);
  Rec.WriteText(ImageType);
  AddPoint(Rec, X1, Y1);
  AddPoint(Rec, X2, Y2);
  Put(Rec);
  PumpMessages();
}

// --- Text --------------------------------------------------------------------------------------

bool TZvSNPWriter::UseBlockText(const String& Text) const {
  // Block text is used only with positioning accuracy, an unrotated font, no deferred marker and
  // no \x01 unit, and only if at least one space is present. For example, "Total 12" qualifies,
  // but "Total" does not.
  return FAccuracyMethod == amPositioning && BaseFont.Rotation == 0 && Text.find(DeferredMarker) == String::npos &&
         Text.find(u'\x01') == String::npos && Text.find(u' ') != String::npos;
}

void TZvSNPWriter::CheckTextCodes(const String& Text) const {
  // Text without a KDTF group start has nothing to check.
  if (FindUnit(Text, KDTFGroupStart) == String::npos) return;
  // The codes are applied to a copy of the font as measuring applies them:
  // a text whose codes fail there would fail again when the stream is
  // replayed, and then the whole document would be lost.
  TSaveFont Font = BaseFont;
  // Pos is 1-based. NextKDTFSegment advances it, which is what ends the loop.
  const int Length = static_cast<int>(Text.size());
  String Plain, Codes;
  for (int Pos = 1; Pos <= Length;) {
    NextKDTFSegment(Text, Pos, Plain, Codes);
    ApplyKDTFToSaveFont(Font, Codes);
  }
}

void TZvSNPWriter::WriteTextRecord(TSNPCode Code, const String& Text, double X) {
  TSNPByteWriter Rec;
  // This is the size of the fields written below, counting two bytes per text unit.
  Rec.Reserve(1 + 4 + 2 + 2 * Text.size() + 4);
  Rec.WriteByte(Code);
  Rec.WriteFloat32(TextY());
  Rec.WriteText(Text);
  // X is combined with FOriginX directly, with no XU2I, unlike AddPoint.
  Rec.WriteFloat32((X + FOriginX) * FScaleX / 100.0);
  Put(Rec);
}

void TZvSNPWriter::PrintCenterInch(const String& Text, double X) {
  RequirePrinting();
  CheckTextCodes(Text);
  if (UseBlockText(Text)) {
    // Spread to the width measured here, so every renderer places it alike.
    const double W = XU2I(TextWidth(Text)) * 10000.0 / (FScaleX * FScaleX);
    // Centred text starts half the width to the left of X.
    PrintBlockInch(Text, X - W / 2.0, W);
    return;
  }
  // The cursor moves even when nothing is recorded.
  if (Recording()) WriteTextRecord(rcCenterText, Text, X);
  PlaceCursorX(X * FScaleX / 100.0);
  // Advancing half the scaled width from the centre leaves the cursor at the text's right end.
  AdvanceCursor(TextWidth(Text) * FScaleX / 100.0 / 2.0);
  PumpMessages();
}

void TZvSNPWriter::PrintLeftInch(const String& Text, double X) {
  RequirePrinting();
  CheckTextCodes(Text);
  if (UseBlockText(Text)) {
    const double W = XU2I(TextWidth(Text)) * 10000.0 / (FScaleX * FScaleX);
    PrintBlockInch(Text, X, W);
    return;
  }
  if (Recording()) WriteTextRecord(rcLeftText, Text, X);
  PlaceCursorX(X * FScaleX / 100.0);
  AdvanceCursorOver(Text);
  PumpMessages();
}

void TZvSNPWriter::PrintRightInch(const String& Text, double X) {
  RequirePrinting();
  CheckTextCodes(Text);
  if (UseBlockText(Text)) {
    const double W = XU2I(TextWidth(Text)) * 10000.0 / (FScaleX * FScaleX);
    // Right-aligned text starts one full width left of X.
    PrintBlockInch(Text, X - W, W);
    return;
  }
  if (Recording()) WriteTextRecord(rcRightText, Text, X);
  // The cursor stays at X, the right end; it is not advanced.
  PlaceCursorX(X * FScaleX / 100.0);
  PumpMessages();
}

void TZvSNPWriter::PrintBlockInch(const String& Text, double X, double Width) {
  RequirePrinting();
  CheckTextCodes(Text);
  if (Recording()) {
    TSNPByteWriter Rec;
    // Layout: code, Y, text, X, then the width, each of the last two scaled by FScaleX / 100.
    Rec.WriteByte(rcPrintSpaces);
    Rec.WriteFloat32(TextY());
    Rec.WriteText(Text);
    Rec.WriteFloat32((X + FOriginX) * FScaleX / 100.0);
    Rec.WriteFloat32(Width * FScaleX / 100.0);
    Put(Rec);
  }
  PlaceCursorX(X * FScaleX / 100.0);
  // The scaled width is passed through XI2U before advancing, unlike PrintCenterInch, which
  // advances by the scaled TextWidth directly.
  AdvanceCursor(XI2U(Width * FScaleX / 100.0));
  PumpMessages();
}

void TZvSNPWriter::TextRect(const TRect& Rect, double X, double Y, const String& Text) {
  if (!BeginDraw()) return;
  TSNPByteWriter Rec;
  Rec.WriteByte(rcTextRect);
  AddDeviceRect(Rec, Rect);
  AddPoint(Rec, X, Y);
  Rec.WriteText(Text);
  Put(Rec);
  PumpMessages();
}

// --- Raw device data ---------------------------------------------------------------------------

void TZvSNPWriter::PrintData(const String& Value) {
  if (!BeginDraw()) return;
  // Device data has no length limit of its own: a long block becomes several
  // records, which a device receives back to back as one.
  std::size_t Pos = 0;
  do {
    // Each record holds at most SNPMaxTextLength units. A value one unit longer than twice that
    // limit gives three records, the last with 1 unit. Because the loop is a do-while, an empty
    // value still writes one empty record.
    const std::size_t Count = std::min<std::size_t>(Value.size() - Pos, SNPMaxTextLength);
    TSNPByteWriter Rec;
    Rec.WriteByte(rcPrintData);
    Rec.WriteText(std::u16string_view(Value).substr(Pos, Count));
    Put(Rec);
    Pos += Count;
  } while (Pos < Value.size());
  PumpMessages();
}

void TZvSNPWriter::PrintDataStream(TStream* Stream, std::int64_t BufSize) {
  if (!BeginDraw() || Stream == nullptr) return;
  // This is the data left from the stream's position, clamped to 0.
  const std::int64_t Available = std::max<std::int64_t>(0, Stream->GetSize() - Stream->GetPosition());
  // A BufSize of 0 means all remaining data.
  const std::int64_t Count = BufSize == 0 ? Available : BufSize;
  // The count is written before the data: a block the stream cannot supply
  // would leave a record that swallows the records after it.
  if (Count < 0 || Count > Available || Count > INT32_MAX) throw EReadError();
  TSNPByteWriter Head;
  Head.WriteByte(rcPrintDataStream);
  Head.WriteInt32(static_cast<std::int32_t>(Count));
  // The header is its own record. The data follows as raw bytes through WriteBuf, with no record
  // code per block.
  Put(Head);
  std::uint8_t Block[DataBlockSize];
  for (std::int64_t Left = Count; Left > 0;) {
    // Example: 10000 bytes are copied as blocks of 4096, 4096 and 1808.
    const std::int64_t Part = std::min(Left, DataBlockSize);
    Stream->ReadBuffer(Block, Part);
    WriteBuf(Block, static_cast<std::size_t>(Part));
    Left -= Part;
  }
  PumpMessages();
}
