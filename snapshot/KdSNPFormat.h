#pragma once
// The byte layer of the report snapshot (SNP) stream, shared by the snapshot
// writer (KdFiler), the converter and the dump tool.
//
// Every multi-byte number is little-endian. Positions and sizes travel as
// inches in single precision; texts are UTF-16LE behind a one- or two-byte
// length. `TSNPByteWriter` encodes values into a byte buffer; `TSNPReader`
// decodes them from a stream and never reads or allocates past the stream's
// end: a record cut short raises EReadError before anything is allocated for it.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "Colors.h"
#include "KdDefine.h"
#include "SysUtils.h"

// Record codes: the first byte of every record. The three header codes select
// the stream version (see `TrySNPVersionOfHeaderCode`).
enum TSNPCode : std::uint8_t {
  rcArc = 1,
  rcBrushCopy = 2,
  rcChord = 3,
  rcCopyRect = 4,  // read only: rect, int32 (ignored), rect
  rcDraw = 5,
  rcDrawFocusRect = 6,
  rcEllipse = 7,
  rcFillRect = 8,
  rcFloodFill = 9,
  rcFrameRect = 10,
  rcLineTo = 11,
  rcMoveTo = 12,
  rcPie = 13,
  rcPolygon = 14,
  rcPolyline = 15,
  rcPrintBitmap = 16,
  rcPrintBitmapRect = 17,
  rcRectangle = 18,
  rcTabRectangle = 19,
  rcRoundRect = 20,
  rcStretchDraw = 21,
  rcTextRect = 22,
  rcCenterText = 23,
  rcLeftText = 24,
  rcRightText = 25,
  rcTextBKMode = 26,
  rcBKColor = 27,
  rcScaleX = 28,
  rcScaleY = 29,
  rcPrintData = 30,
  rcPrintDataStream = 31,
  rcPrintSpacesOld = 32,  // read only: the older form of rcPrintSpaces
  rcPrintSpaces = 33,
  rcTransBitmap = 34,
  rcFrameMode = 35,
  rcPrintImageRect = 36,
  rcVariableData = 37,
  rcHyperlink = 38,
  rcBrush = 40,  // read only: the whole brush of older streams
  rcBrushColor = 41,
  rcBrushStyle = 42,
  rcBrushBitmap = 43,
  rcFont = 50,  // read only: the whole font of older streams
  rcFontName = 51,
  rcFontColor = 52,
  rcFontPitch = 53,
  rcFontHeight = 54,
  rcFontBold = 55,
  rcFontUnderline = 56,
  rcFontItalic = 57,
  rcFontStrikeout = 58,
  rcFontSuperscript = 59,
  rcFontSubscript = 60,
  rcFontRotation = 61,
  rcFontAlign = 62,
  rcFontCharset = 63,
  rcPen = 70,  // read only: the whole pen of older streams
  rcPenColor = 71,
  rcPenMode = 72,
  rcPenStyle = 73,
  rcPenWidth = 74,
  rcPageHeader = 80,
  rcHeaderQ = 81,  // report header of version 1101, no version field
  rcEndPage = 82,
  rcResetLineHeight = 83,
  rcAllowPreviewOnly = 84,
  rcAllowPrinterOnly = 85,
  rcAllowAll = 86,
  rcOrientation = 87,
  rcBin = 88,
  rcHeaderY = 89,  // report header of version 2009, no version field
  rcHeaderZ = 90,  // report header followed by a uint16 version
};

// Stream versions and the thresholds at which the layout changes.
inline constexpr int SNPVersionQ = 1101;
inline constexpr int SNPVersionY = 2009;
inline constexpr int SNPVersionWritten = 5130;
inline constexpr int SNPVersionDeviceFields = 2000;     // from here: Bin/Collate/Duplex, font Width and rotation
inline constexpr int SNPVersionTitle = 2010;            // from here: report title
inline constexpr int SNPVersionLongText = 2016;         // from here: two-byte text lengths
inline constexpr int SNPVersionInt32Counts = 2018;      // from here: 32-bit page counts and numbers, font charset
inline constexpr int SNPVersionPageOrientation = 5130;  // from here: page headers end with Orientation and Bin

// Texts: lengths below SNPShortTextLimit take one byte, longer ones two bytes
// (0xC000 + N, high byte first) up to SNPMaxTextLength code units.
inline constexpr int SNPShortTextLimit = 192;
inline constexpr int SNPMaxTextLength = 16383;

// Graphic records: the kind byte's class numbers and its reference flag.
inline constexpr std::uint8_t SNPGraphicBitmap = 1;
inline constexpr std::uint8_t SNPGraphicMetafile = 2;
inline constexpr std::uint8_t SNPGraphicIcon = 3;
inline constexpr std::uint8_t SNPGraphicOther = 4;
inline constexpr std::uint8_t SNPGraphicReference = 128;

// Variable value records: the two reference marks in the length byte, the
// payload size of a pending slot and the longest value kept (code units).
inline constexpr std::uint8_t SNPVarRedeclaration = 254;
inline constexpr std::uint8_t SNPVarPendingSlot = 255;
inline constexpr std::uint8_t SNPVarSlotPayload = 128;
inline constexpr int SNPVarMaxValueLength = 64;

// The format's error messages for unknown codes, untranslated: Format
// patterns with the byte's value in place of %d (SUnexpectedHeaderCode,
// KdDefine). The reader raises them behind SNPDamageMessage's offset.
inline constexpr std::u16string_view SSNPUnexpectedHeaderCode = SUnexpectedHeaderCode;
inline constexpr std::u16string_view SSNPUnexpectedCode = u"Unexpected code [%d] found in report file.";
// Raised by the encoder for a text the length field cannot hold; translated.
inline constexpr std::u16string_view SSNPTextTooLong =
    u"Text of %d characters is too long for the report snapshot (at most %d).";

// A damaged stream: the message names the byte offset where reading met the
// damage and the cause in words, as SNPDamageMessage words it ("damaged report
// file at byte 184: variable reference loops back to itself"). It is a read
// error, so that callers catching the stream's read errors catch it as before.
class ESNPDamaged : public EReadError {
 public:
  ESNPDamaged(std::int64_t Offset, std::string_view Cause);
  std::int64_t Offset() const { return FOffset; }

 private:
  std::int64_t FOffset;
};

// "damaged report file at byte <Offset>: <Cause>", also the text of the
// engine errors (EKalendo) for codes the format does not know.
String SNPDamageMessage(std::int64_t Offset, std::u16string_view Cause);

// The version a report header's first byte selects; false for any other byte.
bool TrySNPVersionOfHeaderCode(std::uint8_t Code, int& Version);

// The bytes of the length field for a text of Length code units (1 or 2 bytes
// written to Out, count returned). Raises EKalendo (SSNPTextTooLong) for a
// length beyond SNPMaxTextLength or below 0.
int EncodeSNPTextLength(std::int64_t Length, std::uint8_t (&Out)[2]);

// Appends little-endian values to a growing byte buffer. Doubles are narrowed
// to single precision: out-of-range values become ±infinity, NaN stays NaN.
//
// A report writes a few small records for every line, so a writer starts
// with the buffer the last one on its thread left behind instead of
// allocating a new one.
class TSNPByteWriter {
 public:
  TSNPByteWriter();
  ~TSNPByteWriter();
  TSNPByteWriter(const TSNPByteWriter&) = default;
  TSNPByteWriter& operator=(const TSNPByteWriter&) = default;

  void WriteByte(std::uint8_t Value) { FData.push_back(Value); }
  void WriteUInt16(std::uint16_t Value);
  void WriteInt16(std::int16_t Value) { WriteUInt16(static_cast<std::uint16_t>(Value)); }
  void WriteInt32(std::int32_t Value);
  void WriteFloat32(double Value);
  void WriteColor(TColor Value) { WriteInt32(Value); }
  void WritePoint(double X, double Y);
  void WriteRect(double Left, double Top, double Right, double Bottom);
  // Length field, then the code units; raises EKalendo (SSNPTextTooLong)
  // before appending anything when the text is too long.
  void WriteText(std::u16string_view Text);
  // The code units alone, no length.
  void WriteChars(std::u16string_view Text);
  void WriteBytes(std::span<const std::uint8_t> Bytes);
  void WriteZeros(std::size_t Count) { FData.insert(FData.end(), Count, 0); }

  // Room for Count more bytes, so that a record of known size grows once.
  void Reserve(std::size_t Count) { FData.reserve(FData.size() + Count); }
  const std::vector<std::uint8_t>& Data() const { return FData; }
  std::size_t Size() const { return FData.size(); }
  void Clear() { FData.clear(); }

 private:
  std::vector<std::uint8_t> FData;
};

// A decoded point or rectangle, inches.
struct TSNPPoint {
  double X = 0.0;
  double Y = 0.0;
};
struct TSNPRect {
  double Left = 0.0;
  double Top = 0.0;
  double Right = 0.0;
  double Bottom = 0.0;
};

// Stream itself when it is a plain memory stream, whose bytes can be used in
// place; null for any other stream, a derived one reading its own way included.
TMemoryStream* PlainMemoryStream(TStream& Stream);

// Reads little-endian values from Stream (non-owning) at its current position.
// Every read raises ESNPDamaged when fewer bytes remain than it needs; reads
// driven by a count taken from the stream (texts, byte blocks) check the count
// against the remaining bytes before allocating. The stream's size is taken at
// construction and again by SizeChanged after the stream has grown (a stream
// still being written); otherwise it must not grow or shrink while the reader
// uses it. The record being read (SetRecord) names the place in those messages.
class TSNPReader {
 public:
  // Version decides the text length form (see SNPVersionLongText).
  explicit TSNPReader(TStream& Stream, int Version = SNPVersionWritten);

  int GetVersion() const { return FVersion; }
  void SetVersion(int Version) { FVersion = Version; }
  TStream& Stream() const { return FStream; }
  std::int64_t GetSize() const { return FSize; }
  std::int64_t GetPosition() const { return FStream.GetPosition(); }
  void SetPosition(std::int64_t Position) { FStream.SetPosition(Position); }
  // Takes the stream's size again, after it has grown.
  void SizeChanged() { FSize = FStream.GetSize(); }
  // Bytes between the position and the end; 0 when the position lies beyond it.
  std::int64_t Remaining() const;

  std::uint8_t ReadByte();
  std::uint16_t ReadUInt16();
  std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
  std::int32_t ReadInt32();
  float ReadFloat32();
  TColor ReadColor() { return ReadInt32(); }
  TSNPPoint ReadPoint();
  TSNPRect ReadRect();
  // A length field in the form the version allows, then the code units.
  String ReadText();
  // The same into Text, whose room is used again.
  void ReadText(String& Text);
  // Count code units without a length field.
  String ReadChars(std::int64_t Count);
  void ReadChars(std::int64_t Count, String& Text);
  // Count bytes; a negative Count or one beyond Remaining raises ESNPDamaged
  // naming What ("a graphic of 90 bytes where 12 remain").
  std::vector<std::uint8_t> ReadBytes(std::int64_t Count, std::string_view What = "a block");
  void Skip(std::int64_t Count, std::string_view What = "a block");

  // The record that the next reads belong to: where it starts and what it is
  // ("report header", "page header", or a command's handler name with
  // Command set, "TextRect" read as "the TextRect record"). Name must outlive
  // the reader (a literal).
  void SetRecord(std::int64_t Start, std::string_view Name, bool Command = false) {
    FRecordStart = Start;
    FRecordName = Name;
    FRecordIsCommand = Command;
  }
  std::int64_t RecordStart() const { return FRecordStart; }
  // Raises ESNPDamaged for damage found at Offset.
  [[noreturn]] void Fail(std::int64_t Offset, std::string_view Cause) const;

 private:
  void ReadExact(void* Buffer, std::int64_t Count);
  void RequireRemaining(std::int64_t Count, std::string_view What) const;
  // Raises ESNPDamaged for a read that runs past the end: at the start of the
  // record being read, or at the end when no record is set.
  [[noreturn]] void FailCutShort() const;

  TStream& FStream;
  TMemoryStream* FMemory;  // FStream when it is a plain memory stream: read without a call per field
  std::int64_t FSize;
  int FVersion;
  std::int64_t FRecordStart = -1;
  std::string_view FRecordName;
  bool FRecordIsCommand = false;
};
