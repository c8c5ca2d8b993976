// The command records of a page: one handler per record code. Each handler
// reads all of its operands, also when the renderer does not allow drawing,
// so that the next record starts where the handler stopped.
#include "KdConverter.h"

#include <vector>

namespace {

// Byte ordinals beyond an enumeration's last member come only from damaged
// streams; they take the platform default so that renderers can index tables
// by the value.
template <typename E>
E Ordinal(std::uint8_t Value, E Last, E Fallback) {
  // Values up to Last's ordinal convert directly and anything larger becomes Fallback; for
  // example, with Last at ordinal 2, a byte of 3 or 255 yields Fallback.
  return Value <= static_cast<std::uint8_t>(Last) ? static_cast<E>(Value) : Fallback;
}

// A null graphic comes back as null without a failure, so callers just skip drawing; only a
// graphic that is present but not a TBitmap is reported at the record's start.
TBitmap* RequireBitmap(TGraphic* Graphic, const TSNPReader& Reader) {
  auto* Bitmap = dynamic_cast<TBitmap*>(Graphic);
  if (Graphic && !Bitmap)
    Reader.Fail(Reader.RecordStart(), "a record that draws a bitmap holds another kind of graphic");
  return Bitmap;
}

}  // namespace

// Codes that share a handler pass Code on so the handler can pick the call; any code not listed
// reaches the default case and raises an engine error naming the record start.
void TKDConverter::RunHandler(std::uint8_t Code) {
  switch (Code) {
    case rcArc:
    case rcChord:
    case rcPie:
      DoArc(Code);
      break;
    case rcBrushCopy:
      DoBrushCopy();
      break;
    case rcCopyRect:
      DoCopyRect();
      break;
    case rcDraw:
      DoDraw();
      break;
    case rcDrawFocusRect:
    case rcFillRect:
    case rcFrameRect:
      DoRectCall(Code);
      break;
    case rcEllipse:
      DoEllipse();
      break;
    case rcFloodFill:
      DoFloodFill();
      break;
    case rcLineTo:
      DoLineTo();
      break;
    case rcMoveTo:
      DoMoveTo();
      break;
    case rcPolygon:
    case rcPolyline:
      DoPolyPoints(Code);
      break;
    case rcPrintBitmap:
      DoPrintBitmap();
      break;
    case rcPrintBitmapRect:
      DoPrintBitmapRect();
      break;
    case rcRectangle:
    case rcTabRectangle:
      DoRectangle();
      break;
    case rcRoundRect:
      DoRoundRect();
      break;
    case rcStretchDraw:
      DoStretchDraw();
      break;
    case rcTextRect:
      DoTextRect();
      break;
    case rcCenterText:
    case rcLeftText:
    case rcRightText:
      DoText(Code);
      break;
    case rcTextBKMode:
      // A mode byte above bkOpaque's ordinal becomes bkTransparent.
      FRenderer.FTextBKMode = Ordinal(ReadB("Mode"), bkOpaque, bkTransparent);
      break;
    case rcBKColor:
      FRenderer.BKColorChanged(ReadColor("Color"));
      break;
    case rcScaleX:
    case rcScaleY:
      // The scale operand is read and dropped so that the next record still starts in the right
      // place.
      ReadF("Scale");
      break;  // positions arrive scaled already
    case rcPrintData:
      DoPrintData();
      break;
    case rcPrintDataStream:
      DoPrintDataStream();
      break;
    case rcPrintSpacesOld:
    case rcPrintSpaces:
      DoPrintSpaces();
      break;
    case rcTransBitmap:
      // Any nonzero byte turns transparency on.
      FRenderer.FTransparentBitmaps = ReadB("Transparent") != 0;
      break;
    case rcFrameMode:
      FRenderer.snFrameMode = Ordinal(ReadB("FrameMode"), fmOutside, fmInside);
      break;
    case rcPrintImageRect:
      DoPrintImageRect();
      break;
    case rcVariableData:
      DoVariableData();
      break;
    case rcHyperlink:
      DoSetHyperlink();
      break;
    case rcBrush:
      SetBrush();
      break;
    case rcBrushColor:
      SetBrushColor();
      break;
    case rcBrushStyle:
      SetBrushStyle();
      break;
    case rcBrushBitmap:
      SetBrushBitmap();
      break;
    case rcFont:
      SetFont();
      break;
    case rcFontHeight:
      SetFontHeight();
      break;
    case rcFontName:
    case rcFontColor:
    case rcFontPitch:
    case rcFontBold:
    case rcFontUnderline:
    case rcFontItalic:
    case rcFontStrikeout:
    case rcFontSuperscript:
    case rcFontSubscript:
    case rcFontRotation:
    case rcFontAlign:
    case rcFontCharset:
      SetFontAttribute(Code);
      break;
    case rcPen:
      SetPen();
      break;
    case rcPenColor:
    case rcPenMode:
    case rcPenStyle:
    case rcPenWidth:
      SetPenAttribute(Code);
      break;
    case rcResetLineHeight:
      DoResetLineHeight();
      break;
    case rcAllowPreviewOnly:
      FRenderer.AllowPreviewOnly();
      break;
    case rcAllowPrinterOnly:
      FRenderer.AllowPrinterOnly();
      break;
    case rcAllowAll:
      FRenderer.AllowAll();
      break;
    case rcOrientation:
      // Last and Fallback are both poDefault, so every byte above poDefault's ordinal maps to
      // poDefault.
      ReportHeader.Orientation = Ordinal(ReadB("Orientation"), poDefault, poDefault);
      break;
    case rcBin:
      FRenderer.SelectBin(ReadTxt("Bin"));
      break;
    default:
      RaiseEngineError(
          SNPDamageMessage(FReader.RecordStart(), Format(TranslateText(SSNPUnexpectedCode), {std::int64_t{Code}})));
  }
}

// --- Shapes -------------------------------------------------------------------------

void TKDConverter::DoArc(std::uint8_t Code) {
  // All four points are read before the Allowed check, keeping the stream aligned when drawing is
  // suppressed.
  const TSNPPoint P1 = ReadPt("P1"), P2 = ReadPt("P2"), P3 = ReadPt("P3"), P4 = ReadPt("P4");
  if (!Allowed()) return;
  // From RunHandler only rcArc, rcChord and rcPie reach here, so the final else draws a pie.
  if (Code == rcArc)
    FRenderer.Arc(P1.X, P1.Y, P2.X, P2.Y, P3.X, P3.Y, P4.X, P4.Y);
  else if (Code == rcChord)
    FRenderer.Chord(P1.X, P1.Y, P2.X, P2.Y, P3.X, P3.Y, P4.X, P4.Y);
  else
    FRenderer.Pie(P1.X, P1.Y, P2.X, P2.Y, P3.X, P3.Y, P4.X, P4.Y);
}

void TKDConverter::DoRectCall(std::uint8_t Code) {
  const TRect R = ReadDeviceRect("Rect");
  if (!Allowed()) return;
  if (Code == rcDrawFocusRect)
    FRenderer.DrawFocusRect(R);
  else if (Code == rcFillRect)
    FRenderer.FillRect(R);
  else
    FRenderer.FrameRect(R);
}

void TKDConverter::DoCopyRect() {
  const TRect Dest = ReadDeviceRect("Dest");
  // A four-byte field between the two rectangles is read and ignored; CopyRect then gets nullptr
  // in place of a source.
  ReadI32("Unused");
  const TRect Source = ReadDeviceRect("Source");
  if (Allowed()) FRenderer.CopyRect(Dest, nullptr, Source);
}

void TKDConverter::DoEllipse() {
  const TSNPPoint P1 = ReadPt("P1"), P2 = ReadPt("P2");
  if (Allowed()) FRenderer.Ellipse(P1.X, P1.Y, P2.X, P2.Y);
}

void TKDConverter::DoRectangle() {
  const TSNPPoint P1 = ReadPt("P1"), P2 = ReadPt("P2");
  if (Allowed()) FRenderer.Rectangle(P1.X, P1.Y, P2.X, P2.Y);
}

void TKDConverter::DoRoundRect() {
  const TSNPPoint P1 = ReadPt("P1"), P2 = ReadPt("P2");
  const float W = ReadF("W"), H = ReadF("H");
  if (Allowed()) FRenderer.RoundRect(P1.X, P1.Y, P2.X, P2.Y, W, H);
}

void TKDConverter::DoFloodFill() {
  const TSNPPoint P = ReadPt("P");
  const TColor Color = ReadColor("Color");
  const std::int32_t Style = ReadI32("FillStyle");
  // Any FillStyle other than fsBorder is drawn as fsSurface.
  if (Allowed()) FRenderer.FloodFill(P.X, P.Y, Color, Style == fsBorder ? fsBorder : fsSurface);
}

void TKDConverter::DoLineTo() {
  const TSNPPoint P = ReadPt("P");
  if (Allowed()) {
    // A line never fills: the brush is clear while it is drawn.
    const TBrushStyle SavedStyle = Brush->GetStyle();
    // Both colour and style are saved and then restored in reverse order after the line is drawn.
    const TColor SavedColor = Brush->GetColor();
    Brush->SetStyle(bsClear);
    // The line starts at FXPos/FYPos, the position left by the previous MoveTo or LineTo record.
    FRenderer.MoveTo(FXPos, FYPos);
    FRenderer.LineTo(P.X, P.Y);
    Brush->SetColor(SavedColor);
    Brush->SetStyle(SavedStyle);
  }
  // The position moves even when drawing is not allowed, so a later allowed LineTo starts from the
  // correct point.
  FXPos = P.X;
  FYPos = P.Y;
}

void TKDConverter::DoMoveTo() {
  const TSNPPoint P = ReadPt("P");
  // Unlike DoLineTo, a move also updates CurrX and CurrY.
  CurrX = static_cast<float>(P.X);
  CurrY = static_cast<float>(P.Y);
  FXPos = P.X;
  FYPos = P.Y;
}

void TKDConverter::DoPolyPoints(std::uint8_t Code) {
  // The start is captured before High is read, so failures point at the record itself rather than
  // at its operands.
  const std::int64_t RecordStart = FReader.RecordStart();
  const std::int16_t High = ReadI16("High");
  // High is the index of the last point: -1 is an empty list, anything lower
  // is damage.
  const std::int64_t Count = std::int64_t{High} + 1;
  const std::string Shape = Code == rcPolygon ? "a polygon of " : "a polyline of ";
  // For example, High of -5 gives Count -4 and fails here, while High of -1 gives Count 0 and
  // passes.
  if (High < -1) FReader.Fail(RecordStart, Shape + std::to_string(Count) + " points");
  // The check counts 8 bytes per point: High 99 means 100 points needing 800 bytes, which fails if
  // only 500 remain.
  if (Count * 8 > FReader.Remaining())
    FReader.Fail(RecordStart, Shape + std::to_string(Count) + " points where " + std::to_string(FReader.Remaining()) +
                                  " bytes remain");
  std::vector<TFloatPoint> Points;
  // The reservation comes only after the count has been checked against the remaining bytes.
  Points.reserve(static_cast<std::size_t>(Count));
  for (std::int64_t I = 0; I < Count; ++I) {
    const TSNPPoint P = ReadPt("P");
    Points.push_back(TFloatPoint{P.X, P.Y});
    // The first point is the pen position whether or not drawing is allowed.
    if (I == 0) FRenderer.MoveTo(P.X, P.Y);
  }
  // An empty list (High of -1) reads nothing and draws nothing.
  if (Points.empty() || !Allowed()) return;
  if (Code == rcPolygon)
    FRenderer.Polygon(Points);
  else
    FRenderer.Polyline(Points);
}

// --- Graphics -----------------------------------------------------------------------

void TKDConverter::DoBrushCopy() {
  // The graphic operand comes first in the record, so it is read before the rectangles.
  const std::unique_ptr<TGraphic> Graphic = NewGraphic();
  const TRect Dest = ReadDeviceRect("Dest");
  const TRect Source = ReadDeviceRect("Source");
  const TColor Color = ReadColor("Color");
  // The bitmap check runs only after every operand has been read, so the position is already past
  // the record when it fails.
  TBitmap* Bitmap = RequireBitmap(Graphic.get(), FReader);
  if (Bitmap && Allowed()) FRenderer.BrushCopy(Dest, Bitmap, Source, Color);
}

void TKDConverter::DoDraw() {
  const std::unique_ptr<TGraphic> Graphic = NewGraphic();
  const TSNPPoint P = ReadPt("P");
  // Draw accepts any kind of graphic, whereas the bitmap handlers insist on a TBitmap.
  if (Graphic && Allowed()) FRenderer.Draw(P.X, P.Y, Graphic.get());
}

void TKDConverter::DoPrintBitmap() {
  const std::unique_ptr<TGraphic> Graphic = NewGraphic();
  const TSNPPoint P = ReadPt("P");
  const float ScaleX = ReadF("ScaleX"), ScaleY = ReadF("ScaleY");
  TBitmap* Bitmap = RequireBitmap(Graphic.get(), FReader);
  if (Bitmap && Allowed()) FRenderer.PrintBitmap(P.X, P.Y, ScaleX, ScaleY, Bitmap);
}

void TKDConverter::DoPrintBitmapRect() {
  const std::unique_ptr<TGraphic> Graphic = NewGraphic();
  const TSNPPoint P1 = ReadPt("P1"), P2 = ReadPt("P2");
  TBitmap* Bitmap = RequireBitmap(Graphic.get(), FReader);
  if (Bitmap && Allowed()) FRenderer.PrintBitmapRect(P1.X, P1.Y, P2.X, P2.Y, Bitmap);
}

void TKDConverter::DoStretchDraw() {
  const std::unique_ptr<TGraphic> Graphic = NewGraphic();
  const TRect R = ReadDeviceRect("Rect");
  if (Graphic && Allowed()) FRenderer.StretchDraw(R, Graphic.get());
}

void TKDConverter::DoPrintImageRect() {
  const std::int32_t Size = ReadI32("Size");
  // Size bytes of image data are read even when drawing is suppressed; the renderer gets them in a
  // memory stream rewound to 0.
  const std::vector<std::uint8_t> Data = FReader.ReadBytes(Size, "an image");
  const String ImageType = ReadTxt("ImageType");
  const TSNPPoint P1 = ReadPt("P1"), P2 = ReadPt("P2");
  if (!Allowed()) return;
  TMemoryStream Image;
  Image.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  Image.SetPosition(0);
  FRenderer.PrintImageRect(P1.X, P1.Y, P2.X, P2.Y, Image, ImageType);
}

// --- Text ---------------------------------------------------------------------------

void TKDConverter::DoText(std::uint8_t Code) {
  const float Y = ReadF("Y");
  bool Coded = false;
  // Text aliases the member FTextBuffer, so its storage is reused from one text record to the
  // next.
  String& Text = FTextBuffer;
  ReadTxt(Text, "Text", &Coded);
  const float X = ReadF("X");
  // Empty text ends the handler only after Y, the text and X have all been read.
  if (Text.empty()) return;
  // Coded text goes to PrintKDTFText ahead of the Allowed check, with an alignment letter; for
  // example, rcRightText passes 'R' and rcLeftText falls through to 'L'.
  if (Coded) {
    PrintKDTFText(Text, Code == rcCenterText ? u'C' : Code == rcRightText ? u'R' : u'L', X, Y);
    return;
  }
  if (!Allowed()) return;
  if (Code == rcCenterText)
    FRenderer.CenterText(Text, X, Y);
  else if (Code == rcLeftText)
    FRenderer.LeftText(Text, X, Y);
  else
    FRenderer.RightText(Text, X, Y);
}

void TKDConverter::DoPrintSpaces() {
  const float Y = ReadF("Y");
  bool Coded = false;
  const String Text = ReadTxt("Text", &Coded);
  const float X = ReadF("X");
  const float Width = ReadF("Width");
  if (Text.empty()) return;
  // Coded text is printed as a block with its width, again ahead of the Allowed check.
  if (Coded) {
    PrintKDTFBlock(Text, X, Y, Width);
    return;
  }
  if (Allowed()) FRenderer.PrintSpaces(Text, X, Y, Width);
}

void TKDConverter::DoTextRect() {
  const TRect R = ReadDeviceRect("Rect");
  const TSNPPoint P = ReadPt("P");
  const String Text = ReadTxt("Text");
  if (Allowed()) FRenderer.TextRect(R, P.X, P.Y, Text);
}

// The hyperlink text is handed to the renderer whether or not drawing is allowed.
void TKDConverter::DoSetHyperlink() { FRenderer.SetHyperlinkText(ReadTxt("Link")); }

// --- Device data --------------------------------------------------------------------

void TKDConverter::DoPrintData() {
  const String Text = ReadTxt("Data");
  if (Allowed()) FRenderer.PrintData(Text);
}

void TKDConverter::DoPrintDataStream() {
  const std::int32_t Size = ReadI32("Size");
  // A negative size or one beyond the remaining bytes fails; for example, 1000 bytes with 600 left
  // reports both numbers.
  if (Size < 0 || Size > FReader.Remaining())
    FReader.Fail(FReader.RecordStart(), "a data block of " + std::to_string(Size) + " bytes where " +
                                            std::to_string(FReader.Remaining()) + " remain");
  // The end of the block is computed before the renderer reads, and the position is then set to it
  // whatever the renderer consumed.
  const std::int64_t After = FReader.GetPosition() + Size;
  if (Allowed()) FRenderer.PrintDataStream(FStream, Size);
  // The renderer may have read any part of the block.
  FReader.SetPosition(After);
}

// --- Brush --------------------------------------------------------------------------

void TKDConverter::LoadBrushBitmap(const TGraphic* Graphic) {
  // A null graphic leaves the brush bitmap as it was; otherwise FBrushBitmap is created once,
  // reused, and handed to the brush by pointer.
  if (!Graphic) return;
  if (!FBrushBitmap) FBrushBitmap = std::make_unique<TBitmap>();
  FBrushBitmap->Assign(Graphic);
  Brush->SetBitmap(FBrushBitmap.get());
}

void TKDConverter::SetBrush() {
  const TColor Color = ReadColor("Color");
  const TBrushStyle Style = Ordinal(ReadB("Style"), bsDiagCross, bsSolid);
  const bool HasBitmap = ReadB("HasBitmap") != 0;
  // A graphic operand follows only when the HasBitmap byte is nonzero; with zero, the brush keeps
  // its current bitmap.
  const std::unique_ptr<TGraphic> Graphic = HasBitmap ? NewGraphic() : nullptr;
  {
    // All settings are made inside one TQuiet scope, and NotifyBrush is called once after that
    // scope closes.
    TQuiet Quiet(*this);
    Brush->SetColor(Color);
    Brush->SetStyle(Style);
    LoadBrushBitmap(Graphic.get());
  }
  NotifyBrush();
}

void TKDConverter::SetBrushColor() {
  const TColor Color = ReadColor("Color");
  {
    TQuiet Quiet(*this);
    // The brush lets go of the bitmap before FBrushBitmap is freed, so it never keeps a pointer to
    // a destroyed bitmap.
    Brush->SetBitmap(nullptr);
    FBrushBitmap.reset();
    Brush->SetColor(Color);
  }
  NotifyBrush();
}

void TKDConverter::SetBrushStyle() {
  const TBrushStyle Style = Ordinal(ReadB("Style"), bsDiagCross, bsSolid);
  {
    TQuiet Quiet(*this);
    Brush->SetStyle(Style);
  }
  NotifyBrush();
}

void TKDConverter::SetBrushBitmap() {
  // With a zero flag nothing more is read and no notification follows.
  if (ReadB("HasBitmap") == 0) return;
  const std::unique_ptr<TGraphic> Graphic = NewGraphic();
  {
    TQuiet Quiet(*this);
    LoadBrushBitmap(Graphic.get());
  }
  NotifyBrush();
}

// --- Font ---------------------------------------------------------------------------

void TKDConverter::SetFont() {
  const String Name = ReadTxt("Name");
  const TColor Color = ReadColor("Color");
  const TFontPitch Pitch = Ordinal(ReadB("Pitch"), fpFixed, fpDefault);
  // The charset byte exists only from SNPVersionInt32Counts on; older files get DEFAULT_CHARSET
  // without reading a byte.
  const std::uint8_t Charset = FFileVer >= SNPVersionInt32Counts ? ReadB("Charset") : DEFAULT_CHARSET;
  const float Height = ReadF("Height");
  const bool Bold = ReadB("Bold") != 0;
  const bool Italic = ReadB("Italic") != 0;
  const bool Strikeout = ReadB("Strikeout") != 0;
  // One byte is read and dropped so that Rotation is read from the right place.
  ReadB("Unused");
  // Rotation is present only from SNPVersionDeviceFields on; older files use 0.
  const std::int16_t Rotation = FFileVer >= SNPVersionDeviceFields ? ReadI16("Rotation") : std::int16_t{0};
  {
    TQuiet Quiet(*this);
    Font->SetName(Name);
    Font->SetColor(Color);
    Font->SetPitch(Pitch);
    Font->SetCharSet(Charset);
    FontData.Name = Name;
    FontData.Color = Color;
    FontData.Pitch = Pitch;
    FontData.CharSet = Charset;
    FontData.Height = Height;
    // Here the size comes from Height times the renderer's X resolution, whereas SetFontHeight
    // uses Height times 72; FontData.Size is not set by this record.
    Font->SetSize(FontPoints(FRenderer.GetXDPI() * static_cast<double>(Height)));
    // A whole-font record sets each of its styles, off as well as on.
    SetFontStyle(fsBold, Bold);
    SetFontStyle(fsItalic, Italic);
    SetFontStyle(fsStrikeOut, Strikeout);
    FontData.Bold = Bold;
    FontData.Italic = Italic;
    FontData.Strikeout = Strikeout;
    FontData.Rotation = Rotation;
  }
  NotifyFont();
}

void TKDConverter::SetFontHeight() {
  const float Height = ReadF("Height");
  // For older files no Width is read and FontData.Width keeps its previous value.
  const float Width = FFileVer >= SNPVersionDeviceFields ? ReadF("Width") : 0.0f;
  {
    TQuiet Quiet(*this);
    FontData.Height = Height;
    if (FFileVer >= SNPVersionDeviceFields) FontData.Width = Width;
    // Height is in inches: for example, 0.1667 times 72 gives about 12 points.
    FontData.Size = static_cast<double>(Height) * 72.0;
    Font->SetSize(FontPoints(FontData.Size));
  }
  NotifyFont();
}

void TKDConverter::SetFontAttribute(std::uint8_t Code) {
  // The TQuiet scope covers the operand read as well as the change, and NotifyFont is called after
  // it on every path.
  TQuiet Quiet(*this);
  switch (Code) {
    case rcFontName: {
      const String Name = ReadTxt("Name");
      Font->SetName(Name);
      FontData.Name = Name;
      break;
    }
    case rcFontColor:
      FontData.Color = ReadColor("Color");
      Font->SetColor(FontData.Color);
      break;
    case rcFontPitch:
      // Only Font's pitch changes; FontData.Pitch keeps the value from the last whole-font record.
      Font->SetPitch(Ordinal(ReadB("Pitch"), fpFixed, fpDefault));
      break;
    case rcFontBold:
      FontData.Bold = ReadB("Bold") != 0;
      SetFontStyle(fsBold, FontData.Bold);
      break;
    case rcFontUnderline:
      FontData.Underline = ReadB("Underline") != 0;
      SetFontStyle(fsUnderline, FontData.Underline);
      break;
    case rcFontItalic:
      FontData.Italic = ReadB("Italic") != 0;
      SetFontStyle(fsItalic, FontData.Italic);
      break;
    case rcFontStrikeout:
      FontData.Strikeout = ReadB("Strikeout") != 0;
      SetFontStyle(fsStrikeOut, FontData.Strikeout);
      break;
    // Superscript, subscript, rotation and alignment are stored only in FontData and leave Font
    // untouched.
    case rcFontSuperscript:
      FontData.Superscript = ReadB("Superscript") != 0;
      break;
    case rcFontSubscript:
      FontData.Subscript = ReadB("Subscript") != 0;
      break;
    case rcFontRotation:
      FontData.Rotation = ReadI16("Rotation");
      break;
    case rcFontAlign:
      FontData.Align = Ordinal(ReadB("Align"), faBottom, faBaseline);
      break;
    // Of the codes RunHandler sends here, only rcFontCharset reaches the default case.
    default:
      FontData.CharSet = ReadB("Charset");
      Font->SetCharSet(static_cast<std::uint8_t>(FontData.CharSet));
      break;
  }
  NotifyFont();
}

// --- Pen and line metrics -----------------------------------------------------------

void TKDConverter::SetPen() {
  const TColor Color = ReadColor("Color");
  const TPenMode Mode = Ordinal(ReadB("Mode"), pmNotXor, pmCopy);
  const TPenStyle Style = Ordinal(ReadB("Style"), psAlternate, psSolid);
  // Ten-thousandths of a device pixel.
  const float Width = ReadF("Width");
  {
    TQuiet Quiet(*this);
    Pen->SetColor(Color);
    Pen->SetMode(Mode);
    Pen->SetStyle(Style);
    // The width is divided by 10000 and rounded half to even: 25000 gives 2.5 and becomes 2, while
    // 35000 gives 3.5 and becomes 4.
    Pen->SetWidth(RoundHalfEven(static_cast<double>(Width) / 10000.0));
  }
  NotifyPen();
}

void TKDConverter::SetPenAttribute(std::uint8_t Code) {
  {
    TQuiet Quiet(*this);
    switch (Code) {
      case rcPenColor:
        Pen->SetColor(ReadColor("Color"));
        break;
      case rcPenMode:
        Pen->SetMode(Ordinal(ReadB("Mode"), pmNotXor, pmCopy));
        break;
      case rcPenStyle:
        Pen->SetStyle(Ordinal(ReadB("Style"), psAlternate, psSolid));
        break;
      default:
        // Only rcPenWidth reaches here; its float goes unconverted into the renderer's snPenWidth
        // rather than the Pen width that SetPen sets.
        FRenderer.snPenWidth = ReadF("Width");
        break;
    }
  }
  NotifyPen();
}

// Line metrics are stored as state with no Allowed check, since no drawing happens here.
void TKDConverter::DoResetLineHeight() {
  FontData.Ascent = ReadF("Ascent");
  FontData.Descent = ReadF("Descent");
  LineHeight = ReadF("LineHeight");
}
