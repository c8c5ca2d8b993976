/*
 * Writes SNP report streams field by field into the byte writer W. Header opens the report,
 * BeginPage and EndPage frame each page, and Text, Inline and Reference emit command records;
 * tests may also write raw records straight through W. Each new page header is chained to the one
 * before it, and the previous page's forward link is set through PatchInt32. Patches are only
 * recorded when made: Stream copies W's bytes, applies the patches in order and can cut the copy
 * short. This lets the builder keep writing after a patch and produce truncated streams.
 */
#include "KdConverterStreams.h"

#include <cstring>

// The fields depend on FVersion. Only the Z code is followed by a 16-bit version, and the title is
// written only from SNPVersionTitle on. The three page counts are int32 from SNPVersionInt32Counts
// and int16 before that, so older counts must fit 16 bits. The converter tests read the fifth of
// the six floats as TopWaste and the closing text as OutputName.
void TSNPStreamBuilder::Header(int PageCount, int FirstPage, int LastPage, std::u16string_view Title) {
  W.WriteByte(FHeaderCode);
  if (FHeaderCode == rcHeaderZ) W.WriteUInt16(static_cast<std::uint16_t>(FVersion));
  if (FVersion >= SNPVersionTitle) W.WriteText(Title);
  for (const int Count : {PageCount, FirstPage, LastPage}) {
    if (FVersion >= SNPVersionInt32Counts)
      W.WriteInt32(Count);
    else
      W.WriteInt16(static_cast<std::int16_t>(Count));
  }
  for (const double V : {8.5, 11.0, 0.25, 0.25, 0.2, 0.3}) W.WriteFloat32(V);
  W.WriteByte(poPortrait);
  // The device fields carry the bin that the recording renderer reports first, as SelectBinNumber
  // 265.
  if (FVersion >= SNPVersionDeviceFields) {
    W.WriteInt16(265);
    W.WriteByte(0);
    W.WriteByte(dupSimplex);
  }
  for (const int V : {1, 1, 0, 0}) W.WriteInt16(static_cast<std::int16_t>(V));
  W.WriteText(u"Out");
}

// Layout at Start: the code byte, the previous page's start at Start+1, the forward link at
// Start+5 (written as 0), then the page number. The first page's back link is 0. The last page's
// forward link stays 0, as in a stream still being written, until a later BeginPage patches it.
void TSNPStreamBuilder::BeginPage() {
  const std::size_t Start = W.Size();
  // This must run before push_back, while back() is still the previous page. The +5 steps over
  // that page's code byte and back link to reach its forward link.
  if (!FPageStarts.empty()) PatchInt32(FPageStarts.back() + 5, static_cast<std::int32_t>(Start));
  W.WriteByte(rcPageHeader);
  W.WriteInt32(FPageStarts.empty() ? 0 : static_cast<std::int32_t>(FPageStarts.back()));
  W.WriteInt32(0);
  FPageStarts.push_back(Start);
  // Pages count from 1 after the push, so the third BeginPage writes 3.
  const int PageNo = static_cast<int>(FPageStarts.size());
  if (FVersion >= SNPVersionInt32Counts)
    W.WriteInt32(PageNo);
  else
    W.WriteInt16(static_cast<std::int16_t>(PageNo));
  // From the device-field version on, each page stores a paper size in place of the single
  // orientation byte; the current-version test reads 11.0 as the paper height.
  if (FVersion >= SNPVersionDeviceFields) {
    W.WriteFloat32(8.5);
    W.WriteFloat32(11.0);
  } else {
    W.WriteByte(poPortrait);
  }
  // The converter tests read this 512 as the report's bin once the page is read, replacing the
  // header's 265.
  if (FVersion >= SNPVersionPageOrientation) {
    W.WriteByte(poPortrait);
    W.WriteInt16(512);
  }
}

void TSNPStreamBuilder::TextPage() {
  BeginPage();
  // Built after BeginPage, so the label carries the new page's 1-based number. Each ASCII byte
  // widens to one UTF-16 unit.
  const std::string Label = "Page " + std::to_string(FPageStarts.size());
  Text(rcLeftText, 2, std::u16string(Label.begin(), Label.end()), 1);
  EndPage();
}

// Recorded only, so an offset beyond what is written so far is accepted here. Stream applies every
// patch, and a later one overwrites an earlier one at the same offset.
void TSNPStreamBuilder::PatchInt32(std::size_t Offset, std::int32_t Value) { FPatches.emplace_back(Offset, Value); }

// Y comes before the text and X after it; the recording renderer logs the pair as X,Y.
void TSNPStreamBuilder::Text(std::uint8_t Code, double Y, std::u16string_view Text, double X) {
  W.WriteByte(Code);
  W.WriteFloat32(Y);
  W.WriteText(Text);
  W.WriteFloat32(X);
}

// The byte after the name is the payload size in bytes (two per UTF-16 unit) and the next is the
// character count. Value must therefore stay under 128 units for both to fit in a byte.
void TSNPStreamBuilder::Inline(std::u16string_view Name, std::u16string_view Value) {
  W.WriteByte(rcVariableData);
  W.WriteText(Name);
  W.WriteByte(static_cast<std::uint8_t>(2 * Value.size()));
  W.WriteByte(static_cast<std::uint8_t>(Value.size()));
  W.WriteChars(Value);
}

// The payload is four bytes: the SNPVarRedeclaration marker, then the int32 position of an earlier
// value record. The variable tests also store that position negated.
void TSNPStreamBuilder::Reference(std::u16string_view Name, std::int32_t Position) {
  W.WriteByte(rcVariableData);
  W.WriteText(Name);
  W.WriteByte(4);
  W.WriteByte(SNPVarRedeclaration);
  W.WriteInt32(Position);
}

// Works on a copy, so the builder's own bytes, and Bytes(), never show the patches.
std::unique_ptr<TMemoryStream> TSNPStreamBuilder::Stream(std::size_t Length) const {
  std::vector<std::uint8_t> Data = W.Data();
  for (const auto& [Offset, Value] : FPatches) {
    // Each patch is written low byte first. Bytes that fall past the data are dropped one at a
    // time, so a patch straddling the end writes only its leading bytes.
    const auto U = static_cast<std::uint32_t>(Value);
    for (int I = 0; I < 4; ++I)
      if (Offset + I < Data.size()) Data[Offset + I] = static_cast<std::uint8_t>((U >> (8 * I)) & 0xFFu);
  }
  auto Stream = std::make_unique<TMemoryStream>();
  // A Length past the data yields all of it, and a shorter one yields a prefix, which lets the
  // prefix test cut the stream at every byte. The position is rewound so the reader starts at the
  // header.
  Stream->WriteBuffer(Data.data(), static_cast<std::int64_t>(std::min(Length, Data.size())));
  Stream->SetPosition(0);
  return Stream;
}

TSNPStreamBuilder SixPages() {
  TSNPStreamBuilder B;
  // The header promises exactly the six pages that follow.
  B.Header(6);
  for (int I = 0; I < 6; ++I) B.TextPage();
  return B;
}

std::vector<std::uint8_t> TinyBmp() {
  // 14-byte file header, 40-byte info header, one row of 2 pixels padded to 8 bytes.
  std::vector<std::uint8_t> B(14 + 40 + 8, 0);
  // Stores V low byte first, as the BMP format requires.
  const auto Put32 = [&B](std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) B[At + I] = static_cast<std::uint8_t>(V >> (8 * I));
  };
  B[0] = 'B';
  B[1] = 'M';
  // The file size is 62, and pixel data starts at 54 after the 40-byte info header. The image is 2
  // wide and 1 high, with one plane, 24 bits per pixel and 8 image bytes: two pixels take 6 bytes,
  // padded to the 4-byte row boundary.
  Put32(2, static_cast<std::uint32_t>(B.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, 2);
  Put32(22, 1);
  B[26] = 1;
  B[28] = 24;
  Put32(34, 8);
  B[54] = 0xFF;  // first pixel blue
  return B;
}

TSNPStreamBuilder EveryRecord() {
  TSNPStreamBuilder B;
  B.Header(1);
  B.BeginPage();
  auto& W = B.W;
  // The brush, font, pen, scale and background-mode records leave converter state without a log
  // line of their own; the replay test sees BKColorChanged as the first line after BeginPage.
  W.WriteByte(rcBrushColor);
  W.WriteColor(0x00FF00);
  W.WriteByte(rcBrushStyle);
  W.WriteByte(bsSolid);
  W.WriteByte(rcBrushBitmap);
  W.WriteByte(0);
  W.WriteByte(rcFontName);
  W.WriteText(u"Arial");
  W.WriteByte(rcFontColor);
  W.WriteColor(0x0000FF);
  // Every flag is 0 except the charset, which is set to 1.
  for (const std::uint8_t Code : {rcFontPitch, rcFontCharset, rcFontBold, rcFontItalic, rcFontUnderline,
                                  rcFontStrikeout, rcFontSuperscript, rcFontSubscript, rcFontAlign}) {
    W.WriteByte(Code);
    W.WriteByte(Code == rcFontCharset ? 1 : 0);
  }
  W.WriteByte(rcFontRotation);
  W.WriteInt16(0);
  W.WriteByte(rcFontHeight);
  W.WriteFloat32(10.0 / 72);
  W.WriteFloat32(4.5);
  W.WriteByte(rcPenColor);
  W.WriteColor(0);
  W.WriteByte(rcPenMode);
  W.WriteByte(pmCopy);
  W.WriteByte(rcPenStyle);
  W.WriteByte(psSolid);
  W.WriteByte(rcPenWidth);
  W.WriteFloat32(0.01);
  W.WriteByte(rcScaleX);
  W.WriteFloat32(100);
  W.WriteByte(rcScaleY);
  W.WriteFloat32(100);
  W.WriteByte(rcTextBKMode);
  W.WriteByte(bkTransparent);
  W.WriteByte(rcBKColor);
  W.WriteColor(0xFFFFFF);
  // For the five-character name this is 1 code byte, 1 length byte and 10 bytes of UTF-16, so Slot
  // lies 12 bytes past the record's start.
  const std::size_t Slot = B.Size() + 1 + 1 + 2 * 5;  // the value record after code and name
  W.WriteByte(rcVariableData);
  W.WriteText(u"Total");
  // The payload is SNPVarSlotPayload bytes: a count of 3 and six bytes of text, with zeros filling
  // the rest so the record has its full size.
  W.WriteByte(SNPVarSlotPayload);
  W.WriteByte(3);
  W.WriteChars(u"123");
  W.WriteZeros(SNPVarSlotPayload - 6);
  // Points at Total's value record, so the tests read 123 through the name Again, looked up as
  // again.
  B.Reference(u"Again", static_cast<std::int32_t>(Slot));
  W.WriteByte(rcFrameMode);
  W.WriteByte(fmSplit);
  W.WriteByte(rcHyperlink);
  W.WriteText(u"https://example.org");
  // Replays as Sum 123 of 1: the variable Total, then the page count of this one-page report.
  B.Text(rcLeftText, 1, u"Sum \u00FD$KDCV\u00FCTotal\u00FB of \u00FD$KDCM10", 0.5);
  B.Text(rcCenterText, 1.2, u"\u0001B1\u0004Bold\u0001B0\u0004 plain", 4);
  B.Text(rcRightText, 1.4, u"right", 8);
  W.WriteByte(rcPrintSpaces);
  W.WriteFloat32(1.6);
  W.WriteText(u"a b c");
  W.WriteFloat32(0.5);
  W.WriteFloat32(3);
  W.WriteByte(rcResetLineHeight);
  W.WriteFloat32(0.1);
  W.WriteFloat32(0.03);
  W.WriteFloat32(0.15);
  W.WriteByte(rcMoveTo);
  W.WritePoint(1, 1);
  W.WriteByte(rcLineTo);
  W.WritePoint(2, 1);
  for (const std::uint8_t Code : {rcRectangle, rcTabRectangle, rcEllipse}) {
    W.WriteByte(Code);
    W.WriteRect(1, 2, 3, 4);
  }
  W.WriteByte(rcRoundRect);
  W.WriteRect(1, 2, 3, 4);
  W.WritePoint(0.1, 0.2);
  for (const std::uint8_t Code : {rcArc, rcChord, rcPie}) {
    W.WriteByte(Code);
    W.WriteRect(1, 2, 3, 4);
    W.WriteRect(5, 6, 7, 8);
  }
  for (const std::uint8_t Code : {rcFillRect, rcFrameRect, rcDrawFocusRect}) {
    W.WriteByte(Code);
    W.WriteRect(1, 1, 2, 2);
  }
  W.WriteByte(rcFloodFill);
  W.WritePoint(1, 1);
  W.WriteColor(0xFF);
  W.WriteInt32(fsBorder);
  for (const std::uint8_t Code : {rcPolygon, rcPolyline}) {
    W.WriteByte(Code);
    W.WriteInt16(2);
    W.WritePoint(1, 1);
    W.WritePoint(2, 2);
    W.WritePoint(3, 1);
  }
  const std::vector<std::uint8_t> Bmp = TinyBmp();
  // There are two transparency records; the second one, set to 1, is the one in force afterwards.
  W.WriteByte(rcTransBitmap);
  W.WriteByte(0);
  W.WriteByte(rcPrintBitmap);
  W.WriteByte(SNPGraphicBitmap);
  // This is the position of the size field written next. The reference records below carry this
  // position in place of a size, flagged by SNPGraphicReference.
  const auto SizeField = static_cast<std::int32_t>(B.Size());
  W.WriteInt32(static_cast<std::int32_t>(Bmp.size()));
  W.WriteBytes(Bmp);
  W.WritePoint(1, 1);
  W.WriteFloat32(1);
  W.WriteFloat32(1);
  W.WriteByte(rcTransBitmap);
  W.WriteByte(1);
  W.WriteByte(rcPrintBitmapRect);
  W.WriteByte(SNPGraphicBitmap | SNPGraphicReference);
  W.WriteInt32(SizeField);
  W.WritePoint(1, 1);
  W.WritePoint(2, 2);
  W.WriteByte(rcDraw);
  W.WriteByte(SNPGraphicBitmap | SNPGraphicReference);
  W.WriteInt32(SizeField);
  W.WritePoint(3, 3);
  // A graphic kind with no class behind it is skipped, so this record leaves no line in the log.
  W.WriteByte(rcStretchDraw);
  W.WriteByte(SNPGraphicOther);
  W.WriteInt32(3);
  W.WriteBytes(std::vector<std::uint8_t>{1, 2, 3});
  W.WriteRect(0, 0, 1, 1);
  W.WriteByte(rcBrushCopy);
  W.WriteByte(SNPGraphicBitmap | SNPGraphicReference);
  W.WriteInt32(SizeField);
  W.WriteRect(0, 0, 1, 1);
  W.WriteRect(0, 0, 2, 1);
  W.WriteColor(0xFFFFFF);
  W.WriteByte(rcTextRect);
  W.WriteRect(1, 1, 2, 2);
  W.WritePoint(1, 1.5);
  W.WriteText(u"clipped");
  W.WriteByte(rcPrintData);
  W.WriteText(u"raw");
  W.WriteByte(rcPrintDataStream);
  W.WriteInt32(4);
  W.WriteBytes(std::vector<std::uint8_t>{'d', 'a', 't', 'a'});
  W.WriteByte(rcPrintImageRect);
  W.WriteInt32(2);
  W.WriteBytes(std::vector<std::uint8_t>{0xFF, 0xD8});
  W.WriteText(u"JPG");
  W.WritePoint(1, 1);
  W.WritePoint(2, 2);
  W.WriteByte(rcAllowPreviewOnly);
  W.WriteByte(rcAllowPrinterOnly);
  W.WriteByte(rcAllowAll);
  // Landscape here becomes the report header's orientation once the page is read.
  W.WriteByte(rcOrientation);
  W.WriteByte(poLandScape);
  W.WriteByte(rcBin);
  W.WriteText(u"Tray 2");
  B.EndPage();
  return B;
}
