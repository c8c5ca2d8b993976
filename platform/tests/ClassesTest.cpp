/*
 * Exercises the platform's event, component, stream and string list classes, each test building
 * its own objects and checking them through their public calls. Events are compared by both the
 * bound object and the method, while lambda events compare equal only to copies of themselves.
 * Memory streams are driven through writes, seeks, shrinks, gaps and moves, small and past a few
 * MiB, checking that gaps read as zero. File streams must name the file in their errors, and the
 * temp file stream must read back what was written across its windows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "TempFileStream.h"
#include "TestSupport.h"

namespace {

// Handle counts its calls so a fired event can be observed; Other gives the same object a second
// method, so equality must weigh the method too.
struct TTarget : TObject {
  int Calls = 0;
  void Handle(TObject*) { ++Calls; }
  void Other(TObject*) {}
};

TEST(Classes, EventsBindAndCompare) {
  TTarget a, b;
  const auto e1 = TNotifyEvent::Of<&TTarget::Handle>(&a);
  const auto e2 = TNotifyEvent::Of<&TTarget::Handle>(&a);
  EXPECT_TRUE(e1 == e2);
  EXPECT_FALSE(e1 == TNotifyEvent::Of<&TTarget::Handle>(&b));
  EXPECT_FALSE(e1 == TNotifyEvent::Of<&TTarget::Other>(&a));
  e1(nullptr);
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(e1.Data(), &a);

  int lambdaCalls = 0;
  const TNotifyEvent l1([&](TObject*) { ++lambdaCalls; });
  // The copy is what is compared.
  const TNotifyEvent l2 = l1;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(l1 == l2);
  EXPECT_FALSE(l1 == TNotifyEvent([&](TObject*) { ++lambdaCalls; }));
  l2(nullptr);
  EXPECT_EQ(lambdaCalls, 1);
  EXPECT_FALSE(TNotifyEvent().Assigned());
}

TEST(Classes, OwnerFreesComponents) {
  // Static because the local struct's destructor cannot capture a local; it is reset below so a
  // repeated run starts from zero.
  static int freed = 0;
  struct TCounted : TComponent {
    using TComponent::TComponent;
    ~TCounted() override { ++freed; }
  };
  freed = 0;
  {
    TComponent owner;
    auto* a = new TCounted(&owner);
    a->SetName(u"A");
    auto* b = new TCounted(&owner);
    // Owned by b, not by owner, so owner lists two components; it is freed when b is freed, making
    // three in all.
    new TCounted(b);
    EXPECT_EQ(owner.ComponentCount(), 2);
    // "a" finds the component named "A", so the lookup ignores case.
    EXPECT_EQ(owner.FindComponent(u"a"), a);
    delete a;  // leaves the owner's list
    EXPECT_EQ(owner.ComponentCount(), 1);
  }
  EXPECT_EQ(freed, 3);
}

TEST(Classes, MemoryStreamReadWriteSeek) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.GetSize(), 5);
  s.SetPosition(1);
  char buffer[4] = {};
  EXPECT_EQ(s.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  // Reading four bytes from position 1 left the position at 5, the end, so ReadBuffer throws for
  // any further byte.
  EXPECT_THROW(s.ReadBuffer(buffer, 1), EReadError);
  // Position 3 is two before the end; "LOO" overwrites "lo" and grows the stream to six bytes.
  s.Seek(-2, soEnd);
  s.WriteBuffer("LOO", 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 6), "helLOO");

  TMemoryStream copy;
  // A count of 0 copies all six bytes of s, even though s's position is at its end.
  EXPECT_EQ(copy.CopyFrom(s, 0), 6);
  EXPECT_EQ(copy.GetSize(), 6);

  // A write past the end leaves zeroes in the gap, also where a shrink left
  // old bytes behind in the block; growing by SetSize zeroes as well.
  s.SetSize(2);
  s.SetPosition(4);
  // Size 2, position 4: bytes 2 and 3 become zero, giving "he\0\0!".
  s.WriteBuffer("!", 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 5), std::string("he\0\0!", 5));
  // Shrinking to 1 and growing to 3 must zero bytes 1 and 2, not bring back 'e' and the old zero.
  s.SetSize(1);
  s.SetSize(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 3), std::string("h\0\0", 3));
  // Growing far beyond the first block keeps what was written.
  const std::string Big(1 << 20, 'x');
  s.SetPosition(3);
  s.WriteBuffer(Big.data(), static_cast<std::int64_t>(Big.size()));
  EXPECT_EQ(s.GetSize(), 3 + static_cast<std::int64_t>(Big.size()));
  EXPECT_EQ(s.Memory()[0], 'h');
  EXPECT_EQ(s.Memory()[s.GetSize() - 1], 'x');

  TMemoryStream moved(std::move(s));
  EXPECT_EQ(moved.GetSize(), 3 + static_cast<std::int64_t>(Big.size()));
  // A moved-from stream is empty.
  EXPECT_EQ(s.GetSize(), 0);  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
}

TEST(Classes, LargeMemoryStreamsKeepTheirBytesAsTheyGrowAndMove) {
  // Past a few MiB a block is mapped and grows by remapping: the bytes
  // written in pieces, a gap zeroed past the end, and a move must all hold.
  TMemoryStream s;
  // Fifty pieces of 100000 bytes, 5000000 in all, each filled with its own letter.
  std::string Piece(100000, '\0');
  for (int I = 0; I < 50; ++I) {
    Piece.assign(Piece.size(), static_cast<char>('a' + I % 26));
    s.WriteBuffer(Piece.data(), static_cast<std::int64_t>(Piece.size()));
  }
  const std::int64_t Written = s.GetSize();
  // Three million bytes past the end, so the gap must read as zeroes.
  s.SetPosition(Written + 3000000);
  s.WriteBuffer("!", 1);
  ASSERT_EQ(s.GetSize(), Written + 3000001);
  auto At = [](const TMemoryStream& Stream, std::int64_t I) { return static_cast<char>(Stream.Memory()[I]); };
  for (int I = 0; I < 50; ++I) {
    EXPECT_EQ(At(s, I * 100000), static_cast<char>('a' + I % 26)) << I;
    EXPECT_EQ(At(s, I * 100000 + 99999), static_cast<char>('a' + I % 26)) << I;
  }
  EXPECT_EQ(At(s, Written), '\0');
  EXPECT_EQ(At(s, Written + 2999999), '\0');
  EXPECT_EQ(At(s, Written + 3000000), '!');

  TMemoryStream Other;
  Other.SetSize(3000000);  // mapped too; given back when assigned over
  Other = std::move(s);
  EXPECT_EQ(Other.GetSize(), Written + 3000001);
  // Byte 4999999 is the last of piece 49, whose letter is 'a' + 23.
  EXPECT_EQ(At(Other, 4999999), static_cast<char>('a' + 49 % 26));
  Other.SetSize(10);
  Other.SetSize(20);
  EXPECT_EQ(At(Other, 10), '\0');
  EXPECT_EQ(At(Other, 0), 'a');
}

TEST(Classes, FileStreamErrorsNameTheFile) {
  kdtest::TempDir dir;
  const String missing = Utf8ToString((dir / "missing.bin").string());
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(u"Cannot open file \"" + missing + u"\""), String::npos);
  }
  // A path beneath a regular file cannot be created; the file missing.bin is only written on the
  // next line, after the open test above.
  const String underFile = Utf8ToString((dir / "missing.bin" / "x").string());
  kdtest::WriteFileBytes(dir / "missing.bin", "x");
  EXPECT_THROW(TFileStream(underFile, fmCreate), EFCreateError);

  const String name = Utf8ToString((dir / "data.bin").string());
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abc", 3);
  }
  TFileStream f(name, fmOpenRead);
  EXPECT_EQ(f.GetSize(), 3);
  char buffer[3];
  f.ReadBuffer(buffer, 3);
  EXPECT_THROW(f.ReadBuffer(buffer, 1), EReadError);
}

TEST(Classes, StringListTextAndObjects) {
  TStringList list(true);
  // \r\n, \r and \n each end a line; GetText ends every line, the last included, with \r\n.
  list.SetText(u"a\r\nb\rc\nd");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetText(), u"a\r\nb\r\nc\r\nd\r\n");
  list.SetObject(0, new TObject);  // freed by the list
  // Finds "c" from "C": the search ignores case.
  EXPECT_EQ(list.IndexOf(u"C"), 2);
  list.Delete(0);
  EXPECT_EQ(list.GetString(0), u"b");
}

TEST(TempFileStream, PatchesBehindAndReadsAcrossWindows) {
  // Three and a half windows written in odd pieces, two patches far behind
  // the end, then read back in other pieces.
  const std::int64_t Size = TTempFileStream::WindowSize * 7 / 2;
  std::vector<std::uint8_t> Expected(static_cast<std::size_t>(Size));
  // The I / 251 term shifts the pattern so that windows do not hold identical bytes.
  for (std::size_t I = 0; I < Expected.size(); ++I) Expected[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
  TTempFileStream Stream;
  for (std::int64_t Pos = 0; Pos < Size; Pos += 1000)
    Stream.WriteBuffer(Expected.data() + Pos, std::min<std::int64_t>(1000, Size - Pos));
  // Both patches land far behind the end: one in the first window, one in the second.
  for (const std::int64_t At : {std::int64_t{3}, TTempFileStream::WindowSize + 5}) {
    const std::uint8_t Patch[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    Stream.SetPosition(At);
    Stream.WriteBuffer(Patch, 4);
    std::copy(Patch, Patch + 4, Expected.begin() + At);
  }
  Stream.Seek(0, soEnd);
  EXPECT_EQ(Stream.GetSize(), Size);
  Stream.SetPosition(0);
  std::vector<std::uint8_t> Back(Expected.size());
  for (std::int64_t Pos = 0; Pos < Size; Pos += 777)
    Stream.ReadBuffer(Back.data() + Pos, std::min<std::int64_t>(777, Size - Pos));
  EXPECT_EQ(Back, Expected);
  std::uint8_t Extra = 0;
  // At the end Read returns 0 instead of throwing as ReadBuffer does.
  EXPECT_EQ(Stream.Read(&Extra, 1), 0);
}

}  // namespace
