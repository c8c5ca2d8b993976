/*
 * Tests of the base renderer and its stream subclass: word and space helpers, baseline advance
 * under rotation, the destination mask, inch-to-device rounding, image decoding by callback, the
 * render entry points, and text output to a caller's or an owned file. A small recording subclass
 * overrides the draw and page hooks so tests can see what reached them.
 */
#include <gtest/gtest.h>

#include "KdRender.h"
#include "support/TestSupport.h"

namespace {

// The word keeps the blanks before it, and the blank after it stays at the head of the rest, so
// repeated calls split a line without losing spacing; empty text gives an empty word.
TEST(KdRenderTextRoutines, NextWordKeepsLeadingSpacesAndLeavesTheSeparator) {
  TKDRender R;
  String Text = u"  one two";
  String Word;
  R.NextWord(Text, Word);
  EXPECT_EQ(Word, u"  one");
  EXPECT_EQ(Text, u" two");
  R.NextWord(Text, Word);
  EXPECT_EQ(Word, u" two");
  EXPECT_EQ(Text, u"");
  R.NextWord(Text, Word);
  EXPECT_EQ(Word, u"");
}

TEST(KdRenderTextRoutines, CountSpacesIgnoresLeadingAndTrailing) {
  TKDRender R;
  const struct {
    String Text;
    int Count;
  } Cases[] = {{u" a b  c ", 3}, {u"abc", 0}, {u"   ", 0}, {u"", 0}, {u"a\u0301 b", 1}};
  for (const auto& C : Cases) EXPECT_EQ(R.CountSpaces(C.Text), C.Count) << StringToUtf8(C.Text);
}

TEST(KdRenderTextRoutines, LeadingSpacesSplitsOffTheBlanks) {
  TKDRender R;
  String Text = u"   x y";
  String Spaces;
  R.LeadingSpaces(Text, Spaces);
  EXPECT_EQ(Spaces, u"   ");
  EXPECT_EQ(Text, u"x y");
  Text = u"  ";
  R.LeadingSpaces(Text, Spaces);
  EXPECT_EQ(Spaces, u"  ");
  EXPECT_EQ(Text, u"");
}

TEST(KdRenderTextRoutines, AdvanceBaselineFollowsTheRotation) {
  TKDRender R;
  TKDReplayState State;
  R.Converter = &State;
  double X = 1, Y = 1;
  R.AdvanceBaseline(X, Y, 2);
  EXPECT_DOUBLE_EQ(X, 3);
  EXPECT_DOUBLE_EQ(Y, 1);
  // At 90 degrees an advance of 2 takes Y from 1 to -1, while X only gets rounding noise from the
  // cosine, hence the tolerance.
  State.FontData.Rotation = 90;
  R.AdvanceBaseline(X, Y, 2);
  EXPECT_NEAR(X, 3, 1e-12);
  EXPECT_DOUBLE_EQ(Y, -1);
}

TEST(KdRenderDestinations, PreviewOnlyInvalidatesPrinterOutputUntilAllowed) {
  TKDRender R;
  EXPECT_FALSE(R.OutputInvalid());
  R.AllowPreviewOnly();
  EXPECT_TRUE(R.OutputInvalid());
  R.AllowAll();
  EXPECT_FALSE(R.OutputInvalid());
  R.AllowPreviewOnly();
  R.AllowPrinterOnly();
  EXPECT_FALSE(R.OutputInvalid());
  EXPECT_EQ(R.ValidDestination & (1 << rdPreview), 0);
}

TEST(KdRenderDevice, DeviceUnitsRoundHalvesToEven) {
  TKDRender R;
  // The default scale is 72 units an inch; halves round to even, so 0.5 and 2.5 units give 0 and
  // 2, while 1.5 gives 2.
  EXPECT_EQ(R.XI2D(1.0), 72);
  EXPECT_EQ(R.XI2D(0.5 / 72), 0);
  EXPECT_EQ(R.YI2D(1.5 / 72), 2);
  EXPECT_EQ(R.YI2D(2.5 / 72), 2);
}

// Records the draws that reach the renderer.
class TRecordingRender : public TKDRenderStream {
 public:
  void PrintBitmapRect(double X1, double, double, double, TBitmap* Bitmap) override {
    Draws.push_back(X1);
    BitmapWidth = Bitmap->GetWidth();
  }
  // Keeps the page number asked for and whether the rendering flag is set while pages are drawn.
  void RenderPage(int PageNum) override {
    RenderedPage = PageNum;
    Rendering = GetRendering();
  }
  std::vector<double> Draws;
  int BitmapWidth = 0;
  int RenderedPage = -1;
  bool Rendering = true;
};

TEST(KdRenderImages, PrintImageRectDrawsOnlyThroughTheDecoder) {
  TRecordingRender R;
  TMemoryStream Image;
  // Without a decode handler the image is dropped; with one, the handler fills the bitmap that
  // then gets drawn.
  R.PrintImageRect(1, 2, 3, 4, Image, u"JPG");
  EXPECT_TRUE(R.Draws.empty());
  R.SetOnDecodeImage([](TObject*, TStream&, const String& Type, TBitmap* Bitmap) {
    EXPECT_EQ(Type, u"JPG");
    Bitmap->SetSize(7, 3);
  });
  R.PrintImageRect(1, 2, 3, 4, Image, u"JPG");
  ASSERT_EQ(R.Draws.size(), 1u);
  EXPECT_EQ(R.BitmapWidth, 7);
}

TEST(KdRenderRun, PrintRenderKeepsTheCallersStreamAndRendersEveryPage) {
  TRecordingRender R;
  TMemoryStream Snp;
  R.PrintRender(&Snp, u"out.pdf");
  // PrintRender passes page 0 to RenderPage and leaves the given stream and file name readable.
  EXPECT_EQ(R.RenderedPage, 0);
  EXPECT_EQ(R.GetOutputFileName(), u"out.pdf");
  EXPECT_EQ(R.GetSNPStream(), &Snp);
}

TEST(KdRenderRun, MissingInputFileRaisesTheOpenError) {
  TKDRender R;
  kdtest::TempDir Dir;
  EXPECT_THROW(R.Render(Utf8ToString((Dir / "missing.snp").string())), EFOpenError);
  EXPECT_FALSE(R.GetRendering());
}

TEST(KdRenderStreamOutput, PrintWritesAnsiBytesAndEmptyTextWritesNothing) {
  TKDRenderStream R;
  TMemoryStream Out;
  R.SetOutputStream(&Out);
  R.Print(u"");
  EXPECT_EQ(Out.GetSize(), 0);
  R.PrintLn(u"");
  R.Print(u"\u20AC\u4E2D");
  R.PrintLnF(u"%d-%s", {std::int64_t{5}, String(u"x")});
  std::string Bytes(reinterpret_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.GetSize()));
  // Text goes out as single bytes: the euro sign becomes 0x80, a character with no such byte
  // becomes a question mark, and each line ends in CR LF.
  EXPECT_EQ(Bytes, "\r\n\x80?5-x\r\n");
}

TEST(KdRenderStreamOutput, InitFileStreamCreatesAnOwnedFileAndCloseOutputReleasesIt) {
  kdtest::TempDir Dir;
  TKDRenderStream R;
  const String Name = Utf8ToString((Dir / "out.txt").string());
  R.InitFileStream(Name);
  ASSERT_NE(R.GetOwnedStream(), nullptr);
  EXPECT_EQ(R.GetOutputStream(), R.GetOwnedStream());
  R.Print(u"abc");
  R.CloseOutput();
  EXPECT_EQ(R.GetOwnedStream(), nullptr);
  EXPECT_EQ(R.GetOutputStream(), nullptr);
  EXPECT_EQ(kdtest::ReadFileBytes(Dir / "out.txt"), "abc");

  try {
    R.InitFileStream(Utf8ToString((Dir / "no" / "such" / "x.txt").string()));
    FAIL() << "no error";
  } catch (const EFCreateError& E) {
    EXPECT_NE(E.Message().find(u"x.txt"), String::npos);
  }
}

}  // namespace
