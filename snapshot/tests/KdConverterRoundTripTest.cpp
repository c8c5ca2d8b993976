// The writer and the converter together: what a report draws reaches a
// renderer with the operands it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "DateUtils.h"
#include "KdConverter.h"
#include "KdConverterStreams.h"
#include "KdFiler.h"
#include "KdMemo.h"
#include "KdKDTF.h"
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

// What the codes decide about a font: the face, the size by height in points
// (the converter's Size follows only its own size records), styles, colour,
// pitch.
std::string CodedFont(const TSaveFont& F) {
  std::string S = StringToUtf8(F.Name) + " " + TRecordingRender::Num(std::round(F.Height * 72.0 * 100.0) / 100.0);
  for (const auto& [On, Tag] : {std::pair{F.Bold, " B"},
                                {F.Italic, " I"},
                                {F.Underline, " U"},
                                {F.Strikeout, " K"},
                                {F.Superscript, " sup"},
                                {F.Subscript, " sub"}})
    if (On) S += Tag;
  return S + " C" + std::to_string(F.Color) + " H" + std::to_string(F.Pitch);
}

struct TRun {
  std::string Text;
  std::string Font;
  double X;
};

// Logs every run the converter draws with the font state it draws it in.
class TRunRecordingRender : public TRecordingRender {
 public:
  std::vector<TRun> Runs;
  void LeftText(const String& Text, double X, double Y) override {
    Runs.push_back({StringToUtf8(Text), CodedFont(Conv()->FontData), X});
    TRecordingRender::LeftText(Text, X, Y);
  }
};

// The runs of Text as the canvas measures them (KDTFDeviceWidth's walk),
// placed for a print at X with Justify.
std::vector<TRun> CanvasRuns(TBaseReport& W, const String& Text, double X, TPrintJustify Justify) {
  const double Width = W.TextWidth(Text);
  const double Start = Justify == pjCenter ? X - Width / 2 : Justify == pjRight ? X - Width : X;
  const TSaveFont Saved = W.GetBaseFont();
  std::vector<std::pair<std::size_t, TRun>> Found;
  int Pos = 1;
  String Plain;
  while (Pos <= static_cast<int>(Text.size())) {
    ApplyNextKDTFSegment(W, Text, Pos, Plain);
    if (!Plain.empty())
      Found.push_back({static_cast<std::size_t>(Pos) - 1 - Plain.size(),
                       TRun{StringToUtf8(Plain), CodedFont(W.GetBaseFont()), 0.0}});
  }
  W.SetBaseFont(Saved);
  std::vector<TRun> Runs;
  for (auto& [Index, Run] : Found) {
    // A prefix of codes alone measures as one dot; the first run starts at Start.
    Run.X =
        Start +
        (KDTFPlainLength(std::u16string_view(Text).substr(0, Index)) > 0 ? W.TextWidth(Text.substr(0, Index)) : 0.0);
    Runs.push_back(Run);
  }
  return Runs;
}

// The canvas measures a coded text run by run in the fonts its codes select;
// the converter replays it run by run. Both must find the same runs in the
// same fonts at the same places, or a centred or continued text lands beside
// where the layout put it.
TEST_F(KdConverterRoundTrip, CodedTextsAreDrawnInTheFontsTheyWereMeasuredIn) {
  const std::u16string_view Texts[] = {
      u"\u0001S1\u0004x\u0001P1\u0004y",                                    // one script turns the other off
      u"a\u0001P1\u0004b\u0001S1\u0004c\u0001S0\u0004d\u0001P0\u0004e",     // and off again
      u"\u0001NCourier New\u0002Z14\u0004mono\u0001R\u0004 reset",          // face, size, full reset
      u"\u0001B1\u0002I1\u0004bold italic\u0001r\u0004 plain",              // style reset
      u"\u0001U1\u0002K1\u0004lined\u0001U0\u0004 struck",                  // underline, strikeout
      u"\u0001C255\u0004red\u0001C16711680\u0004 blue\u0001r\u0004 black",  // colours
      u"\u0001Z9\u0004small \u0001Z20\u0002B1\u0004large",                  // sizes
      u"\u0001Z10.5\u0004half \u0001Z7.25\u0004quarter",                    // sizes between whole points
      u"\u0001HF\u0004fixed\u0001Hx\u0004 same\u0001HV\u0004 variable",     // pitch; an unknown letter keeps it
      u"\u0001B2\u0002Pyes\u0002Fabc\u0002Jx\u0002Q1\u0002\u0003I\u00031\u0004odd",  // off, ignored, and U+0003 left
                                                                                     // out
      u"\u0001G\u0002L-\u0002N\u0004no face",  // paragraph codes do not touch a font
      u"open\u0001B1",                         // a group that runs to the end
      u"last\u0001",                           // a lead character at the end
  };
  const struct {
    TPrintJustify Justify;
    double X;
  } Places[] = {{pjLeft, 1.0}, {pjCenter, 4.0}, {pjRight, 7.5}};
  const auto Start = [](TZvSNPWriter& W) {
    W.SetFontName(u"Times New Roman");
    W.SetFontSize(10);
  };
  // Measured on a canvas of its own, so that measuring records nothing into
  // the stream that is replayed.
  std::vector<TRun> Measured;
  TMemoryStream MeasureStream;
  TZvSNPWriter Measure;
  Measure.SetStreamMode(smUser);
  Measure.SetStream(&MeasureStream);
  Measure.SetOnPrint(TNotifyEvent([&](TObject*) {
    Start(Measure);
    for (const std::u16string_view Text : Texts)
      for (const auto& P : Places) {
        const std::vector<TRun> Runs = CanvasRuns(Measure, String(Text), P.X, P.Justify);
        Measured.insert(Measured.end(), Runs.begin(), Runs.end());
      }
  }));
  Measure.Execute();
  Run([&](TZvSNPWriter& W) {
    Start(W);
    double Y = 1.0;
    for (const std::u16string_view Text : Texts)
      for (const auto& P : Places) {
        W.SetYPos(Y);
        Y += 0.25;
        if (P.Justify == pjLeft)
          W.PrintLeft(String(Text), P.X);
        else if (P.Justify == pjCenter)
          W.PrintCenter(String(Text), P.X);
        else
          W.PrintRight(String(Text), P.X);
      }
  });
  TRunRecordingRender R;
  Replay(R);
  ASSERT_EQ(R.Runs.size(), Measured.size());
  for (std::size_t I = 0; I < Measured.size(); ++I) {
    SCOPED_TRACE("run " + std::to_string(I) + " \"" + Measured[I].Text + "\"");
    EXPECT_EQ(R.Runs[I].Text, Measured[I].Text);
    EXPECT_EQ(R.Runs[I].Font, Measured[I].Font);
    // The two measure on different devices; a run in the wrong size is off
    // by far more than their rounding.
    EXPECT_NEAR(R.Runs[I].X, Measured[I].X, 0.01);
  }
}

// Hands the replay's converter to a test at the first text, in the font the
// canvas printed that text in.
class TConverterProbe : public TRecordingRender {
 public:
  std::function<void(TKDConverter&)> OnFirstText;
  void LeftText(const String& Text, double X, double Y) override {
    TRecordingRender::LeftText(Text, X, Y);
    if (OnFirstText) std::exchange(OnFirstText, nullptr)(*Conv());
  }
};

// A parameter that does not convert fails the measuring of the canvas and of
// the replay alike, and leaves each font as it was. A long text of codes is
// measured alike and in linear time by both.
TEST_F(KdConverterRoundTrip, CodedTextsFailAndScaleAlikeOnCanvasAndReplay) {
  const std::u16string_view Bad[] = {u"a\u0001B1\u0002Cabc\u0004b", u"\u0001Z\u0004x",  u"\u0001Z1e999\u0004x",
                                     u"\u0001C-2147483649\u0004x",  u"\u0001Z-\u0004x", u"\u0001Z1.2.3\u0004x",
                                     u"\u0001L1\u0002Zabc\u0004x"};
  String Long;
  // Runs of some length, so that the canvas's rounding of each run to its
  // pixels does not add up to more than the tolerance.
  for (int I = 0; I < 100000; ++I)
    Long += I % 2 == 0 ? u"\u0001B1\u0002S1\u0004abcdefghij" : u"\u0001B0\u0002P1\u0004klmnopqrst";
  double CanvasWidth = 0.0;
  Run([&](TZvSNPWriter& W) {
    W.SetFontName(u"Times New Roman");
    for (const std::u16string_view Text : Bad) {
      EXPECT_THROW(W.TextWidth(String(Text)), EConvertError) << StringToUtf8(String(Text));
      EXPECT_EQ(CodedFont(W.GetBaseFont()), "Times New Roman 10 C0 H0");
    }
    CanvasWidth = W.TextWidth(Long);
    W.PrintXY(1, 1, u"x");
  });
  double ReplayWidth = 0.0;
  TConverterProbe R;
  R.OnFirstText = [&](TKDConverter& C) {
    const std::string Before = CodedFont(C.FontData);
    for (const std::u16string_view Text : Bad) {
      EXPECT_THROW(C.KDTFTextWidth(String(Text)), EConvertError) << StringToUtf8(String(Text));
      EXPECT_EQ(CodedFont(C.FontData), Before);
    }
    ReplayWidth = C.KDTFTextWidth(Long);
  };
  Replay(R);
  EXPECT_GT(CanvasWidth, 100.0);
  EXPECT_NEAR(ReplayWidth, CanvasWidth, CanvasWidth * 0.02);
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
