// The writer and the converter together: what a report draws reaches a
// renderer with the operands it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "DateUtils.h"
#include "KdConverter.h"
#include "KdConverterStreams.h"
#include "KdFiler.h"
#include "KdMemo.h"
#include "RecordingRender.h"

namespace {

// Logs, with every text, the font it is drawn in and the current link.
class TFontRecordingRender : public TRecordingRender {
 public:
  void LeftText(const String& Text, double X, double Y) override {
    Add("Font " + StringToUtf8(Converter->Font->GetName()) +
        (Converter->Font->GetStyle().Contains(fsBold) ? " bold" : "") + " link=" + StringToUtf8(Converter->Hyperlink));
    TRecordingRender::LeftText(Text, X, Y);
  }
};

class KdConverterRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNowFunction([] { return 46000.5; });
    Writer.SetStreamMode(smUser);
    Writer.SetStream(&Stream);
  }
  void TearDown() override { SetNowFunction(nullptr); }

  void Run(const std::function<void(TZvSNPWriter&)>& Body) {
    Writer.SetOnPrint(TNotifyEvent([this, Body](TObject*) { Body(Writer); }));
    Writer.Execute();
  }
  void Replay(TKDRender& R) {
    R.SetSNPStream(&Stream);
    R.RenderPage(0);
    R.SetSNPStream(nullptr);
  }
  static bool Has(const TRecordingRender& R, const std::string& Line) {
    return std::find(R.Log.begin(), R.Log.end(), Line) != R.Log.end();
  }

  TMemoryStream Stream;
  TZvSNPWriter Writer;
};

TEST_F(KdConverterRoundTrip, ShapesAndGraphicsKeepTheirOperands) {
  TBitmap Bitmap(2, 1);
  TMemoryStream Image;
  Image.WriteBuffer("\xFF\xD8\xFF\xD9", 4);
  TMemoryStream Data;
  Data.WriteBuffer("raw block", 9);
  Run([&](TZvSNPWriter& W) {
    W.SetNoBufferLine(true);
    W.Rectangle(1, 2, 3, 4);
    W.TabRectangle(1.5, 2, 3, 4.5);
    W.Ellipse(1, 1, 2, 2);
    W.RoundRect(1, 1, 2, 2, 0.25, 0.5);
    W.Arc(1, 2, 3, 4, 5, 6, 7, 8);
    W.Chord(1, 2, 3, 4, 5, 6, 7, 8);
    W.Pie(1, 2, 3, 4, 5, 6, 7, 8);
    W.MoveTo(1, 1);
    W.LineTo(2, 1);
    W.FloodFill(1, 1, clRed, fsBorder);
    W.PrintBitmap(1, 1, 2, 3, &Bitmap);
    W.RegisterGraphic(1);
    W.ReuseGraphic(1);
    W.PrintBitmapRect(1, 1, 2, 2, &Bitmap);
    W.Draw(3, 3, &Bitmap);
    Image.SetPosition(0);
    W.PrintImageRect(1, 1, 2, 2, &Image, u"JPG");
    W.PrintData(u"device");
    Data.SetPosition(0);
    W.PrintDataStream(&Data, 0);
    W.AllowPreviewOnly();
    W.Rectangle(5, 5, 6, 6);
    W.AllowAll();
    W.Ellipse(5, 5, 6, 6);
  });
  TRecordingRender R;
  R.ReadFromDataStream = 9;
  Replay(R);
  for (const char* Line :
       {"Rectangle 1,2,3,4", "Rectangle 1.5,2,3,4.5", "Ellipse 1,1,2,2", "RoundRect 1,1,2,2,0.25,0.5",
        "Arc 1,2,3,4,5,6,7,8", "Chord 1,2,3,4,5,6,7,8", "Pie 1,2,3,4,5,6,7,8", "MoveTo 1,1", "LineTo 2,1 brush=1",
        "FloodFill 1,1 255 1", "PrintBitmap 1,1,2,3 2x1", "PrintBitmapRect 1,1,2,2 2x1", "Draw 3,3 2x1",
        "PrintImageRect 1,1,2,2 JPG 4@0", "PrintData \"device\"", "PrintDataStream 9 \"raw block\"", "Ellipse 5,5,6,6"})
    EXPECT_TRUE(Has(R, Line)) << Line;
  // Drawn for the preview only: the printer renderer leaves it out.
  EXPECT_FALSE(Has(R, "Rectangle 5,5,6,6"));
  EXPECT_EQ(R.Pages, std::vector<int>{1});
}

TEST_F(KdConverterRoundTrip, TextsFontsVariablesAndMacros) {
  Run([](TZvSNPWriter& W) {
    W.SetFontName(u"Courier New");
    W.SetBold(true);
    W.PrintXY(1, 1,
              u"Total: " + W.PIVar(u"sum") + u" on page " + W.Macro(midCurrentPage) + u" of " + W.Macro(midTotalPages));
    W.SetBold(false);
    W.StartLink(u"https://example.org");
    W.PrintXY(2, 2, u"link");
    W.EndLink();
    W.SetPIVar(u"sum", u"42");
    W.NewPage();
    W.PrintXY(1, 1, u"again " + W.PIVar(u"SUM"));
  });
  TFontRecordingRender R;
  Replay(R);
  const std::vector<std::string> Texts = R.Lines("LeftText \"");
  ASSERT_EQ(Texts.size(), 3u);
  EXPECT_EQ(Texts[0].substr(0, 37), "LeftText \"Total: 42 on page 1 of 2\" 1");
  EXPECT_EQ(Texts[1].substr(0, 16), "LeftText \"link\" ");
  EXPECT_EQ(Texts[2].substr(0, 20), "LeftText \"again 42\" ");
  const std::vector<std::string> Fonts = R.Lines("Font ");
  ASSERT_EQ(Fonts.size(), 3u);
  EXPECT_EQ(Fonts[0], "Font Courier New bold link=");
  EXPECT_EQ(Fonts[1], "Font Courier New link=https://example.org");
  EXPECT_EQ(R.Pages, (std::vector<int>{1, 2}));
}

// A code the replay could not convert fails the print operation at once, and
// nothing of its text reaches the stream, which still renders.
TEST_F(KdConverterRoundTrip, EveryPrintOperationRefusesABadCodeBeforeRecording) {
  const String Bad = u"a\x01Zx\x04b";
  const std::vector<std::pair<const char*, std::function<void(TZvSNPWriter&)>>> Operations = {
      {"PrintXY", [&](TZvSNPWriter& W) { W.PrintXY(1, 1, Bad); }},
      {"PrintLeft", [&](TZvSNPWriter& W) { W.PrintLeft(Bad, 1); }},
      {"PrintCenter", [&](TZvSNPWriter& W) { W.PrintCenter(Bad, 4); }},
      {"PrintRight", [&](TZvSNPWriter& W) { W.PrintRight(Bad, 7); }},
      {"PrintBlock", [&](TZvSNPWriter& W) { W.PrintBlock(Bad, 1, 3); }},
      {"Print", [&](TZvSNPWriter& W) { W.Print(Bad); }},
      {"Print at a right-aligned tab",
       [&](TZvSNPWriter& W) {
         W.SetTab(5, pjRight, 0, 0, 0, 0);
         W.Print(u"\t" + Bad);
       }},
  };
  for (const auto& Operation : Operations) {
    SCOPED_TRACE(Operation.first);
    Stream.Clear();
    Run([&](TZvSNPWriter& W) {
      W.PrintXY(1, 2, u"before");
      EXPECT_THROW(Operation.second(W), EConvertError);
      W.PrintXY(1, 3, u"after");
    });
    TRecordingRender R;
    Replay(R);
    EXPECT_EQ(R.Lines("LeftText \"b"), std::vector<std::string>{"LeftText \"before\" 1,2"});
    EXPECT_EQ(R.Lines("LeftText \"a"), std::vector<std::string>{"LeftText \"after\" 1,3"});
    EXPECT_TRUE(R.Lines("RightText").empty());
  }
}

// A link that a memo wraps covers its own words on each line and nothing else.
TEST_F(KdConverterRoundTrip, AWrappedLinkCoversOnlyItsOwnText) {
  Run([](TZvSNPWriter& W) {
    W.SetFont(u"Arial", 12);
    TMemoBuf Memo;
    Memo.SetBaseReport(&W);
    Memo.SetPrintStart(1);
    Memo.SetPrintEnd(1 + W.TextWidth(u"Before the link text here link wo"));
    Memo.SetText(u"Before the link text here " + W.MakeLink(u"link words", u"https://example.org") + u" after it");
    Memo.PrintLines(0, false);
  });
  TFontRecordingRender R;
  Replay(R);
  std::vector<std::string> Runs;
  std::string Link;
  for (const std::string& Line : R.Log) {
    if (Line.starts_with("Font ")) Link = Line.substr(Line.find(" link=") + 6);
    if (Line.starts_with("LeftText \""))
      Runs.push_back(Line.substr(10, Line.find('"', 10) - 10) + (Link.empty() ? "" : " @" + Link));
  }
  EXPECT_EQ(Runs, (std::vector<std::string>{"Before the link text here ", "link @https://example.org",
                                            "words @https://example.org", " after it"}));
}

// The writer's OnRenderPage hands over the stream at position 0 with the
// earlier pages complete; a renderer started there renders exactly those.
TEST_F(KdConverterRoundTrip, RenderPageHandlerRendersTheEarlierPages) {
  std::vector<std::vector<int>> Seen;
  Writer.SetOnRenderPage(TNotifyEvent([this, &Seen](TObject*) {
    EXPECT_EQ(Stream.GetPosition(), 0);
    TRecordingRender R;
    R.SetSNPStream(&Stream);
    R.RenderPage(0);
    R.SetSNPStream(nullptr);
    Seen.push_back(R.Pages);
    EXPECT_EQ(R.Lines("LeftText").size(), R.Pages.size());
  }));
  Run([](TZvSNPWriter& W) {
    for (int Page = 1; Page <= 3; ++Page) {
      W.PrintXY(1, 1, u"Page " + IntToStr(Page));
      if (Page < 3) W.NewPage();
    }
  });
  EXPECT_EQ(Seen, (std::vector<std::vector<int>>{{1}, {1, 2}}));
  TRecordingRender R;
  Replay(R);
  EXPECT_EQ(R.Pages, (std::vector<int>{1, 2, 3}));
}

TEST(KdConverterScale, HundredThousandPagesStayLinear) {
  TSNPStreamBuilder B;
  B.Header(100000);
  for (int I = 0; I < 100000; ++I) {
    B.BeginPage();
    B.EndPage();
  }
  auto Stream = B.Stream();
  TRecordingRender R;
  R.SetSelection(u"99999-");
  R.SetSNPStream(Stream.get());
  R.RenderPage(0);
  EXPECT_EQ(R.Pages, (std::vector<int>{99999, 100000}));
  // A header promising far more pages than the stream holds.
  B.PatchInt32(4 + 2 * 5, INT32_MAX);
  Stream = B.Stream();
  TRecordingRender Odd;
  Odd.SetSelection(u"1");
  Odd.SetSNPStream(Stream.get());
  Odd.RenderPage(0);
  EXPECT_EQ(Odd.Pages, std::vector<int>{1});
}

}  // namespace
