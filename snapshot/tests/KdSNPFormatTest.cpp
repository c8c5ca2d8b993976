/*
 * Tests of the snapshot byte codec: a writer appends little-endian numbers and length-prefixed
 * UTF-16 texts to a byte vector, and a reader over a stream decodes them, picks the text length
 * form by stream version and raises EReadError on any short read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KdSNPFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rewinds so each reader starts at the first byte; empty data gives an empty stream.
TMemoryStream StreamOf(const Bytes& Data) {
  TMemoryStream S;
  if (!Data.empty()) S.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  S.SetPosition(0);
  return S;
}

TEST(SNPFormat, NumbersAreLittleEndianAndNarrowedSafely) {
  TSNPByteWriter W;
  W.WriteByte(0x5A);
  W.WriteUInt16(5130);
  W.WriteInt16(-2);
  W.WriteInt32(-0x12345678);
  W.WriteColor(0x00C08040);
  W.WriteFloat32(1.5);
  // Worked bytes: 5130 is 0x140A, so 0A 14; -0x12345678 is 0xEDCBA988 in two's complement, so 88
  // A9 CB ED; 1.5 as a float is 0x3FC00000, so 00 00 C0 3F.
  EXPECT_EQ(W.Data(), (Bytes{0x5A, 0x0A, 0x14, 0xFE, 0xFF, 0x88, 0xA9, 0xCB, 0xED, 0x40, 0x80, 0xC0, 0x00, 0x00, 0x00,
                             0xC0, 0x3F}));

  // Values outside the single-precision range must not be undefined behaviour.
  W.Clear();
  // 1e39 lies above the largest float, so it and its negative come back as infinities, and NaN
  // stays NaN.
  W.WriteFloat32(1e39);
  W.WriteFloat32(-1e39);
  W.WriteFloat32(std::numeric_limits<double>::quiet_NaN());
  TMemoryStream S = StreamOf(W.Data());
  TSNPReader R(S);
  EXPECT_EQ(R.ReadFloat32(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(R.ReadFloat32(), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(R.ReadFloat32()));
}

TEST(SNPFormat, TextLengthForms) {
  struct Case {
    int Length;
    Bytes Field;
  };
  // Up to 191 characters the length takes one byte; from 192 it takes two, the first 0xC0 plus the
  // high six bits, the second the low byte: 200 is 0x00C8, so C0 C8, and 16383 is 0x3FFF, so FF
  // FF, the largest length.
  for (const Case& C : {Case{0, {0x00}}, Case{1, {0x01}}, Case{191, {0xBF}}, Case{192, {0xC0, 0xC0}},
                        Case{200, {0xC0, 0xC8}}, Case{16383, {0xFF, 0xFF}}}) {
    SCOPED_TRACE(C.Length);
    // The euro sign's two bytes differ, so the test can see their order.
    const String Text(static_cast<std::size_t>(C.Length), u'\u20AC');
    TSNPByteWriter W;
    W.WriteText(Text);
    ASSERT_EQ(W.Size(), C.Field.size() + 2 * Text.size());
    EXPECT_EQ(Bytes(W.Data().begin(), W.Data().begin() + static_cast<std::ptrdiff_t>(C.Field.size())), C.Field);
    if (C.Length > 0) {
      EXPECT_EQ(W.Data()[C.Field.size()], 0xAC);  // UTF-16LE: low byte first
      EXPECT_EQ(W.Data()[C.Field.size() + 1], 0x20);
    }
    TMemoryStream S = StreamOf(W.Data());
    TSNPReader R(S);
    EXPECT_EQ(R.ReadText(), Text);
    EXPECT_EQ(R.Remaining(), 0);
  }
}

TEST(SNPFormat, TooLongTextIsRefusedBeforeAnythingIsAppended) {
  TSNPByteWriter W;
  W.WriteByte(24);
  // The message gives the text's own length, whatever it is.
  for (const int Length : {16384, 20000}) {
    try {
      W.WriteText(String(static_cast<std::size_t>(Length), u'x'));
      ADD_FAILURE() << "no error for " << Length;
    } catch (const EKalendo& E) {
      EXPECT_EQ(E.Message(),
                u"Text of " + IntToStr(Length) + u" characters is too long for the report snapshot (at most 16383).");
    }
  }
  EXPECT_EQ(W.Size(), 1u);
  std::uint8_t Field[2];
  // A negative length is refused as well.
  EXPECT_THROW(EncodeSNPTextLength(-1, Field), EKalendo);
}

TEST(SNPFormat, OldVersionsReadOneByteLengths) {
  // 0xC0 is 192 characters in an old stream, the start of a two-byte length in a new one.
  Bytes Data{0xC0, 0x01};
  for (int I = 0; I < 192; ++I) Data.insert(Data.end(), {0x41, 0x00});
  TMemoryStream S = StreamOf(Data);
  TSNPReader Old(S, SNPVersionLongText - 1);
  const String OldText = Old.ReadText();
  ASSERT_EQ(OldText.size(), 192u);
  EXPECT_EQ(OldText[0], u'\u4101');
  S.SetPosition(0);
  TSNPReader New(S, SNPVersionLongText);
  EXPECT_EQ(New.ReadText(), String(1, u'A'));
}

TEST(SNPFormat, HeaderCodesSelectVersions) {
  int Version = 0;
  EXPECT_TRUE(TrySNPVersionOfHeaderCode(81, Version));
  EXPECT_EQ(Version, 1101);
  EXPECT_TRUE(TrySNPVersionOfHeaderCode(89, Version));
  EXPECT_EQ(Version, 2009);
  EXPECT_TRUE(TrySNPVersionOfHeaderCode(90, Version));
  EXPECT_FALSE(TrySNPVersionOfHeaderCode(80, Version));
  EXPECT_FALSE(TrySNPVersionOfHeaderCode(0, Version));
}

// Every read that runs past the end raises EReadError, and lengths are checked
// before anything is allocated for them.
TEST(SNPFormat, ShortInputRaisesReadError) {
  struct Case {
    const char* Name;
    Bytes Data;
    void (*Read)(TSNPReader&);
  };
  const Case Cases[] = {
      {"empty byte", {}, [](TSNPReader& R) { R.ReadByte(); }},
      {"half int16", {0x01}, [](TSNPReader& R) { R.ReadInt16(); }},
      {"three-byte int32", {1, 2, 3}, [](TSNPReader& R) { R.ReadInt32(); }},
      {"half point", {0, 0, 0, 0}, [](TSNPReader& R) { R.ReadPoint(); }},
      {"text beyond end", {0x05, 0x41, 0x00}, [](TSNPReader& R) { R.ReadText(); }},
      {"long length as last byte", {0xC0}, [](TSNPReader& R) { R.ReadText(); }},
      {"largest length, few bytes", {0xFF, 0xFF, 0x41, 0x00}, [](TSNPReader& R) { R.ReadText(); }},
      {"odd byte of a character", {0x01, 0x41}, [](TSNPReader& R) { R.ReadText(); }},
      {"huge block", {1, 2}, [](TSNPReader& R) { R.ReadBytes(0x7FFFFFF0); }},
      {"negative block", {1, 2}, [](TSNPReader& R) { R.ReadBytes(-1); }},
      {"skip beyond end", {1, 2}, [](TSNPReader& R) { R.Skip(3); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMemoryStream S = StreamOf(C.Data);
    TSNPReader R(S);
    EXPECT_THROW(C.Read(R), EReadError);
  }
}

TEST(SNPFormat, RemainingIsZeroBeyondTheEnd) {
  TMemoryStream S = StreamOf({1, 2, 3});
  TSNPReader R(S);
  // Beyond the end Remaining is zero, not negative, and a read still fails; moving back makes the
  // stream readable again.
  R.SetPosition(10);
  EXPECT_EQ(R.Remaining(), 0);
  EXPECT_THROW(R.ReadByte(), EReadError);
  R.SetPosition(1);
  EXPECT_EQ(R.ReadBytes(2), (Bytes{2, 3}));
}

}  // namespace
