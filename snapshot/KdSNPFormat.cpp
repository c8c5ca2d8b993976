/*
 * Encodes and decodes the snapshot's little-endian values: numbers, single-precision positions,
 * and UTF-16 texts behind a one- or two-byte length. A writer appends into a byte vector that it
 * swaps with a buffer kept per thread, and gives that buffer back when it is small. A reader
 * checks each count taken from the stream against the bytes remaining before it allocates. Every
 * failure becomes an ESNPDamaged naming an offset, with the cut-short wording built from the
 * record set by SetRecord. Plain memory streams are read through TMemoryStream directly, and any
 * other stream through Read.
 */
#include "KdSNPFormat.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>

namespace {

// Narrowing a double beyond the float range is undefined in C++; the stream
// wants what IEEE rounding gives, so the edges are spelled out.
float ToFloat32(double Value) {
  constexpr double Max = std::numeric_limits<float>::max();
  // NaN is tested first because every comparison with NaN is false and would fall through to the
  // cast.
  if (std::isnan(Value)) return std::numeric_limits<float>::quiet_NaN();
  if (Value > Max) return std::numeric_limits<float>::infinity();
  if (Value < -Max) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(Value);
}

}  // namespace

String SNPDamageMessage(std::int64_t Offset, std::u16string_view Cause) {
  // The offset is written in decimal.
  return u"damaged report file at byte " + Utf8ToString(std::to_string(Offset)) + u": " + String(Cause);
}

ESNPDamaged::ESNPDamaged(std::int64_t Offset, std::string_view Cause)
    : EReadError(SNPDamageMessage(Offset, Utf8ToString(std::string(Cause)))), FOffset(Offset) {}

bool TrySNPVersionOfHeaderCode(std::uint8_t Code, int& Version) {
  // For example, rcHeaderY gives 2009. Any byte that is not a header code gives false and leaves
  // Version untouched.
  switch (Code) {
    case rcHeaderQ:
      Version = SNPVersionQ;
      return true;
    case rcHeaderY:
      Version = SNPVersionY;
      return true;
    case rcHeaderZ:
      Version = SNPVersionWritten;  // the caller reads the actual version field
      return true;
    default:
      return false;
  }
}

int EncodeSNPTextLength(std::int64_t Length, std::uint8_t (&Out)[2]) {
  // The check raises before anything is written to Out.
  if (Length < 0 || Length > SNPMaxTextLength)
    RaiseEngineError(Format(TranslateText(SSNPTextTooLong), {Length, std::int64_t{SNPMaxTextLength}}));
  if (Length < SNPShortTextLimit) {
    Out[0] = static_cast<std::uint8_t>(Length);
    return 1;
  }
  // The two-byte form always starts with a byte of 0xC0 or more, which is how the reader tells the
  // two forms apart. For example, 192 becomes 0xC0C0, written as 0xC0, 0xC0, and 16383 becomes
  // 0xFFFF.
  const unsigned V = static_cast<unsigned>(Length) + 0xC000u;
  Out[0] = static_cast<std::uint8_t>(V >> 8);
  Out[1] = static_cast<std::uint8_t>(V & 0xFFu);
  return 2;
}

// --- TSNPByteWriter -----------------------------------------------------------

namespace {

// The buffer kept for the next writer on this thread. One that a large
// record (an image) grew beyond the limit is freed instead.
constexpr std::size_t KeptBufferLimit = 4096;

std::vector<std::uint8_t>& KeptBuffer() {
  thread_local std::vector<std::uint8_t> Kept;
  return Kept;
}

}  // namespace

// The kept buffer is swapped in and an empty vector left in its place, so a second writer alive at
// the same time on this thread starts empty.
TSNPByteWriter::TSNPByteWriter() { FData.swap(KeptBuffer()); }

TSNPByteWriter::~TSNPByteWriter() {
  std::vector<std::uint8_t>& Kept = KeptBuffer();
  // A buffer is kept only when it is small and has more room than the one already kept; it is
  // cleared so the next writer starts with no bytes but keeps the room.
  if (FData.capacity() <= KeptBufferLimit && FData.capacity() > Kept.capacity()) {
    FData.clear();
    Kept.swap(FData);
  }
}

// Appending with insert, not resize: resize would clear the bytes first.
void TSNPByteWriter::WriteUInt16(std::uint16_t Value) {
  // Low byte first.
  const std::uint8_t Bytes[2] = {static_cast<std::uint8_t>(Value & 0xFFu), static_cast<std::uint8_t>(Value >> 8)};
  FData.insert(FData.end(), Bytes, Bytes + 2);
}

void TSNPByteWriter::WriteInt32(std::int32_t Value) {
  const auto U = static_cast<std::uint32_t>(Value);
  const std::uint8_t Bytes[4] = {static_cast<std::uint8_t>(U & 0xFFu), static_cast<std::uint8_t>((U >> 8) & 0xFFu),
                                 static_cast<std::uint8_t>((U >> 16) & 0xFFu), static_cast<std::uint8_t>(U >> 24)};
  FData.insert(FData.end(), Bytes, Bytes + 4);
}

void TSNPByteWriter::WriteFloat32(double Value) {
  // The bit pattern of the float is written as a 32-bit integer.
  WriteInt32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(ToFloat32(Value))));
}

void TSNPByteWriter::WritePoint(double X, double Y) {
  WriteFloat32(X);
  WriteFloat32(Y);
}

void TSNPByteWriter::WriteRect(double Left, double Top, double Right, double Bottom) {
  WritePoint(Left, Top);
  WritePoint(Right, Bottom);
}

void TSNPByteWriter::WriteText(std::u16string_view Text) {
  std::uint8_t Length[2];
  const int Count = EncodeSNPTextLength(static_cast<std::int64_t>(Text.size()), Length);
  FData.insert(FData.end(), Length, Length + Count);
  WriteChars(Text);
}

void TSNPByteWriter::WriteChars(std::u16string_view Text) {
  if constexpr (std::endian::native == std::endian::little) {
    // The code units are stored as they stand in memory.
    const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Text.data());
    // On a little-endian machine the memory layout is already UTF-16LE.
    FData.insert(FData.end(), Bytes, Bytes + 2 * Text.size());
  } else {
    FData.reserve(FData.size() + 2 * Text.size());
    for (const char16_t C : Text) {
      FData.push_back(static_cast<std::uint8_t>(C & 0xFFu));
      FData.push_back(static_cast<std::uint8_t>(C >> 8));
    }
  }
}

void TSNPByteWriter::WriteBytes(std::span<const std::uint8_t> Bytes) {
  FData.insert(FData.end(), Bytes.begin(), Bytes.end());
}

// --- TSNPReader ---------------------------------------------------------------

TMemoryStream* PlainMemoryStream(TStream& Stream) {
  // An exact type match leaves out derived streams.
  return typeid(Stream) == typeid(TMemoryStream) ? static_cast<TMemoryStream*>(&Stream) : nullptr;
}

TSNPReader::TSNPReader(TStream& Stream, int Version)
    : FStream(Stream), FMemory(PlainMemoryStream(Stream)), FSize(Stream.GetSize()), FVersion(Version) {}

std::int64_t TSNPReader::Remaining() const {
  const std::int64_t Position = FStream.GetPosition();
  // A position past the end gives 0 rather than a negative count.
  return Position >= FSize ? 0 : FSize - Position;
}

namespace {

std::string ByteCount(std::int64_t Count) { return std::to_string(Count) + (Count == 1 ? " byte" : " bytes"); }

}  // namespace

void TSNPReader::Fail(std::int64_t Offset, std::string_view Cause) const { throw ESNPDamaged(Offset, Cause); }

void TSNPReader::FailCutShort() const {
  // The end of an empty file is named first, then a value read with no record set, then a record
  // that should start at or past the end; otherwise the damage is placed at the record's start.
  if (FSize == 0) Fail(0, "the file is empty");
  const std::string End = "the end of the file at byte " + std::to_string(FSize);
  if (FRecordName.empty()) Fail(FSize, "a value is cut short by " + End);
  std::string Name = "the ";
  Name += FRecordName;
  if (FRecordIsCommand) Name += " record";
  if (FRecordStart >= FSize)
    Fail(FSize, "the file ends at byte " + std::to_string(FSize) + ", where " + Name + " should begin");
  Fail(FRecordStart, Name + " is cut short by " + End);
}

void TSNPReader::RequireRemaining(std::int64_t Count, std::string_view What) const {
  // A negative count always fails, and its message leaves out the bytes remaining. For example, 90
  // bytes with 12 left gives "a graphic of 90 bytes where 12 remain".
  if (Count >= 0 && Count <= Remaining()) return;
  std::string Cause(What);
  Cause += " of " + ByteCount(Count);
  if (Count >= 0) Cause += " where " + std::to_string(Remaining()) + " remain";
  Fail(GetPosition(), Cause);
}

void TSNPReader::ReadExact(void* Buffer, std::int64_t Count) {
  if (FMemory != nullptr) {
    // The negative count is rejected before the cast to size_t; a false result from the memory
    // stream means the read was short.
    if (Count < 0 || !FMemory->ReadExact(Buffer, static_cast<std::size_t>(Count))) FailCutShort();
    return;
  }
  // Any other stream fails when Read returns fewer bytes than asked for.
  if (FStream.Read(Buffer, Count) != Count) FailCutShort();
}

std::uint8_t TSNPReader::ReadByte() {
  std::uint8_t B = 0;
  ReadExact(&B, 1);
  return B;
}

std::uint16_t TSNPReader::ReadUInt16() {
  std::uint8_t B[2];
  ReadExact(B, 2);
  return static_cast<std::uint16_t>(B[0] | (B[1] << 8));
}

std::int32_t TSNPReader::ReadInt32() {
  std::uint8_t B[4];
  ReadExact(B, 4);
  const std::uint32_t U =
      std::uint32_t{B[0]} | (std::uint32_t{B[1]} << 8) | (std::uint32_t{B[2]} << 16) | (std::uint32_t{B[3]} << 24);
  return static_cast<std::int32_t>(U);
}

float TSNPReader::ReadFloat32() { return std::bit_cast<float>(static_cast<std::uint32_t>(ReadInt32())); }

TSNPPoint TSNPReader::ReadPoint() {
  TSNPPoint P;
  P.X = ReadFloat32();
  P.Y = ReadFloat32();
  return P;
}

TSNPRect TSNPReader::ReadRect() {
  TSNPRect R;
  R.Left = ReadFloat32();
  R.Top = ReadFloat32();
  R.Right = ReadFloat32();
  R.Bottom = ReadFloat32();
  return R;
}

String TSNPReader::ReadText() {
  String Text;
  ReadText(Text);
  return Text;
}

void TSNPReader::ReadText(String& Text) {
  const std::uint8_t B = ReadByte();
  int Length = B;
  // From SNPVersionLongText on, a first byte of 192 or more starts the two-byte form: 0xC0 then
  // 0xC0 gives 0xC0C0 - 0xC000 = 192. Before that version, the single byte is the length, up to
  // 255.
  if (FVersion >= SNPVersionLongText && B >= SNPShortTextLimit) Length = ((B << 8) | ReadByte()) - 0xC000;
  ReadChars(Length, Text);
}

String TSNPReader::ReadChars(std::int64_t Count) {
  String Text;
  ReadChars(Count, Text);
  return Text;
}

void TSNPReader::ReadChars(std::int64_t Count, String& Text) {
  // Checked before the resize, so a damaged length allocates nothing. For example, 100 code units
  // with 150 bytes left fails, because 150 / 2 is 75.
  if (Count < 0 || Count > Remaining() / 2)
    Fail(GetPosition(),
         "a text of " + std::to_string(Count) + " characters where " + ByteCount(Remaining()) + " remain");
  Text.resize(static_cast<std::size_t>(Count));
  if (Count > 0) ReadExact(Text.data(), 2 * Count);
  if constexpr (std::endian::native == std::endian::big)
    for (char16_t& C : Text) C = static_cast<char16_t>((C >> 8) | (C << 8));
}

std::vector<std::uint8_t> TSNPReader::ReadBytes(std::int64_t Count, std::string_view What) {
  RequireRemaining(Count, What);
  // The vector is allocated only after the count has passed RequireRemaining.
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(Count));
  if (Count > 0) ReadExact(Bytes.data(), Count);
  return Bytes;
}

void TSNPReader::Skip(std::int64_t Count, std::string_view What) {
  RequireRemaining(Count, What);
  // The relative seek follows the same count check, so a skip never goes past the end.
  FStream.Seek(Count, soCurrent);
}
