// Rendering while recording: a renderer set on the writer replays the report
// while it is recorded, with the same calls as a replay of the finished
// stream, and failures on either side reach the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DateUtils.h"
#include "KdFiler.h"
#include "RecordingRender.h"
#include "TempFileStream.h"
#include "TestSupport.h"
#include "detail/LiveRender.h"

namespace {

using TBody = std::function<void(TZvSNPWriter&)>;

// Counts finished pages where the report's thread can see them.
class TCountingRender : public TRecordingRender {
 public:
  std::atomic<int> Finished{0};
  int FailOnPage = 0;
  void BeginPage() override {
    TRecordingRender::BeginPage();
    if (Conv()->GetPageNo() == FailOnPage) throw EWriteError(u"disk full on page " + IntToStr(FailOnPage));
  }
  void EndPage() override {
    TRecordingRender::EndPage();
    ++Finished;
  }
};

class KdLiveRender : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNowFunction([] { return 46000.5; });
  }
  void TearDown() override { SetNowFunction(nullptr); }

  static void Record(TZvSNPWriter& Writer, TStream& Stream, const TBody& Body) {
    Writer.SetStreamMode(smUser);
    Writer.SetStream(&Stream);
    Writer.SetOnPrint(TNotifyEvent([&Writer, Body](TObject*) { Body(Writer); }));
    Writer.Execute();
  }
  // The log of replaying the finished stream.
  static std::vector<std::string> Afterwards(const TBody& Body, const String& Selection = String()) {
    TMemoryStream Stream;
    TZvSNPWriter Writer;
    Record(Writer, Stream, Body);
    TRecordingRender R;
    R.LogState = true;
    R.SetSelection(Selection);
    R.SetSNPStream(&Stream);
    R.RenderPage(0);
    R.SetSNPStream(nullptr);
    return R.Log;
  }
  // Where the live recording goes: the caller's memory or temporary file
  // stream, or a file the writer makes (smFile).
  enum class TTarget { Memory, TempFile, NamedFile };

  // The bytes of the report recorded to a memory stream without a renderer.
  static std::vector<std::uint8_t> Recorded(const TBody& Body) {
    TMemoryStream Stream;
    TZvSNPWriter Writer;
    try {
      Record(Writer, Stream, Body);
    } catch (const Exception&) {
    }
    return StreamBytes(Stream);
  }
  static std::vector<std::uint8_t> StreamBytes(TStream& Stream) {
    std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(Stream.GetSize()));
    const std::int64_t Back = Stream.GetPosition();
    Stream.SetPosition(0);
    Stream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    Stream.SetPosition(Back);
    return Bytes;
  }
  // The log of rendering while recording; Bytes, when given, takes what the
  // caller's stream holds afterwards.
  static std::vector<std::string> Live(const TBody& Body, TTarget Target, const String& Selection = String(),
                                       std::vector<std::uint8_t>* Bytes = nullptr) {
    TMemoryStream Memory;
    TTempFileStream File;
    kdtest::TempDir Dir;
    TZvSNPWriter Writer;
    TCountingRender R;
    R.LogState = true;
    R.SetSelection(Selection);
    Writer.SetRenderer(&R);
    // After every hand-over the renderer gets time to catch up, so that it
    // renders all it may before the report ends.
    Writer.SetOnNewPage(TNotifyEvent([&](TObject*) {
      const int Page = Writer.GetCurrentPage();
      if (Page % TZvSNPWriter::HandOverPages != 1) return;
      for (int I = 0; I < 20 && R.Finished < Page - 1; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    if (Target == TTarget::NamedFile) {
      Writer.SetStreamMode(smFile);
      Writer.SetFileName(Utf8ToString((Dir / "report.snp").string()));
      Writer.SetOnPrint(TNotifyEvent([&Writer, Body](TObject*) { Body(Writer); }));
      Writer.Execute();
    } else {
      Record(Writer, Target == TTarget::TempFile ? static_cast<TStream&>(File) : Memory, Body);
    }
    EXPECT_EQ(R.GetSNPStream(), nullptr);
    if (Bytes != nullptr) {
      TStream& Stream = Target == TTarget::TempFile ? static_cast<TStream&>(File) : Memory;
      *Bytes = StreamBytes(Stream);
      // Where the report ended, as after recording without a renderer.
      EXPECT_EQ(Stream.GetPosition(), Stream.GetSize());
    }
    return R.Log;
  }

  // Waits until the renderer has finished Pages pages, at most 20 seconds.
  static bool AwaitPages(const TCountingRender& R, int Pages) {
    for (int I = 0; I < 2000 && R.Finished < Pages; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return R.Finished >= Pages;
  }
};

TBody Pages(int Count, const std::function<void(TZvSNPWriter&, int)>& Extra = nullptr) {
  return [Count, Extra](TZvSNPWriter& W) {
    TBitmap Bitmap(3, 2);
    for (int Page = 1; Page <= Count; ++Page) {
      W.SetFont(Page % 2 != 0 ? u"Arial" : u"Times New Roman", 10 + Page % 5);
      W.PrintXY(1, 1, u"Page " + IntToStr(Page));
      W.Rectangle(1, 2, 3, 4);
      if (Page == 1) {
        W.PrintBitmap(1, 5, 1, 1, &Bitmap);
        W.RegisterGraphic(1);
      } else {
        W.ReuseGraphic(1);
        W.PrintBitmap(1, 5, 1, 1, &Bitmap);
      }
      if (Extra) Extra(W, Page);
      if (Page < Count) W.NewPage();
    }
  };
}

TEST_F(KdLiveRender, RendersTheSameCallsAsAReplayOfTheFinishedStream) {
  struct TCase {
    const char* Name;
    TBody Body;
    String Selection;
  };
  const std::vector<TCase> Cases = {
      {"plain pages", Pages(20), u""},
      {"total page count on page 3",
       Pages(20,
             [](TZvSNPWriter& W, int Page) {
               if (Page == 3) W.PrintXY(1, 6, u"of " + W.Macro(midTotalPages));
             }),
       u""},
      {"variable printed on page 2, set on page 12",
       Pages(20,
             [](TZvSNPWriter& W, int Page) {
               if (Page == 2) W.PrintXY(1, 6, u"Total: " + W.PIVar(u"Sum"));
               if (Page == 12) W.SetPIVar(u"Sum", u"42");
               if (Page == 13) W.PrintXY(1, 6, u"Again: " + W.PIVar(u"Sum"));
             }),
       u""},
      {"aborted pages in the middle and at the end",
       Pages(20,
             [](TZvSNPWriter& W, int Page) {
               if (Page == 3 || Page == 20) W.AbortPage();
             }),
       u""},
      {"only page aborted",
       [](TZvSNPWriter& W) {
         W.PrintXY(1, 1, u"gone");
         W.AbortPage();
       },
       u""},
      {"selection", Pages(20), u"2,4-5,18-"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::vector<std::string> Expected = Afterwards(Case.Body, Case.Selection);
    ASSERT_GT(Expected.size(), 2U);
    for (const TTarget Target : {TTarget::Memory, TTarget::TempFile, TTarget::NamedFile})
      EXPECT_EQ(Live(Case.Body, Target, Case.Selection), Expected) << static_cast<int>(Target);
    // The renderer writes the caller's stream while the report runs;
    // afterwards it holds what the report alone would have written.
    const std::vector<std::uint8_t> Alone = Recorded(Case.Body);
    for (const TTarget Target : {TTarget::Memory, TTarget::TempFile}) {
      std::vector<std::uint8_t> Bytes;
      Live(Case.Body, Target, Case.Selection, &Bytes);
      EXPECT_EQ(Bytes, Alone) << static_cast<int>(Target);
    }
  }
}

TEST_F(KdLiveRender, PagesAreRenderedBeforeTheReportEnds) {
  TMemoryStream Stream;
  TZvSNPWriter Writer;
  TCountingRender R;
  Writer.SetRenderer(&R);
  bool SawEarlyPages = false;
  const int Count = TZvSNPWriter::HandOverPages + 2;
  Record(Writer, Stream, Pages(Count, [&](TZvSNPWriter&, int Page) {
           if (Page == Count) SawEarlyPages = AwaitPages(R, TZvSNPWriter::HandOverPages - 1);
         }));
  EXPECT_TRUE(SawEarlyPages);
  EXPECT_EQ(R.Pages.size(), static_cast<std::size_t>(Count));
}

TEST_F(KdLiveRender, TheRenderersFailureEndsTheReport) {
  TMemoryStream Stream;
  TZvSNPWriter Writer;
  TCountingRender R;
  R.FailOnPage = 2;
  Writer.SetRenderer(&R);
  int LastPage = 0;
  try {
    Record(Writer, Stream, [&](TZvSNPWriter& W) {
      for (int Page = 1; Page <= 1000; ++Page) {
        LastPage = Page;
        W.PrintXY(1, 1, u"Page " + IntToStr(Page));
        // Slow enough for the renderer to fail while the report still runs.
        if (Page == TZvSNPWriter::HandOverPages + 2) {
          AwaitPages(R, 1);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        W.NewPage();
      }
    });
    FAIL() << "no failure reached the caller";
  } catch (const EWriteError& E) {
    EXPECT_EQ(StringToUtf8(E.Message()), "disk full on page 2");
  }
  EXPECT_LT(LastPage, 1000);
  EXPECT_FALSE(Writer.GetPrinting());
  EXPECT_EQ(R.GetSNPStream(), nullptr);
  // The stream holds every page the report wrote, as if it had failed there
  // without a renderer: the renderer's failure came out of the next NewPage.
  EXPECT_EQ(StreamBytes(Stream), Recorded([&](TZvSNPWriter& W) {
              for (int Page = 1; Page <= LastPage; ++Page) {
                W.PrintXY(1, 1, u"Page " + IntToStr(Page));
                W.NewPage();
              }
              throw EWriteError(u"disk full on page 2");
            }));
}

TEST_F(KdLiveRender, AFailedOrAbortedReportStopsTheRenderer) {
  for (const bool Aborted : {false, true})
    for (const bool InFile : {false, true}) {
      SCOPED_TRACE(std::string(Aborted ? "aborted" : "failed") + (InFile ? ", temporary file" : ", memory"));
      TMemoryStream Memory;
      TTempFileStream File;
      TStream& Stream = InFile ? static_cast<TStream&>(File) : Memory;
      TZvSNPWriter Writer;
      TCountingRender R;
      Writer.SetRenderer(&R);
      try {
        const int Last = TZvSNPWriter::HandOverPages + 2;
        Record(Writer, Stream, Pages(Last, [&](TZvSNPWriter& W, int Page) {
                 if (Page < Last) return;
                 ASSERT_TRUE(AwaitPages(R, 1));
                 if (Aborted) {
                   W.Abort();
                   W.PrintXY(1, 1, u"after the abort");
                 }
                 throw EWriteError(u"report failed");
               }));
        FAIL() << "no failure reached the caller";
      } catch (const Exception& E) {
        EXPECT_EQ(StringToUtf8(E.Message()), Aborted ? "Operation aborted" : "report failed");
      }
      // The stream holds what the failed report wrote, renderer or not.
      EXPECT_EQ(StreamBytes(Stream), Recorded(Pages(TZvSNPWriter::HandOverPages + 2, [&](TZvSNPWriter& W, int Page) {
                  if (Page < TZvSNPWriter::HandOverPages + 2) return;
                  if (Aborted) {
                    W.Abort();
                    W.PrintXY(1, 1, u"after the abort");
                  }
                  throw EWriteError(u"report failed");
                })));
      // The renderer closed its document and saw no page after the failure.
      ASSERT_FALSE(R.Log.empty());
      EXPECT_EQ(R.Log.back(), "EndDocument");
      EXPECT_LT(R.Pages.size(), static_cast<std::size_t>(TZvSNPWriter::HandOverPages + 2));
      EXPECT_FALSE(Writer.GetPrinting());
    }
}

std::vector<std::uint8_t> Utf16Bytes(const String& Text) {
  std::vector<std::uint8_t> Bytes;
  for (const char16_t Unit : Text) {
    Bytes.push_back(static_cast<std::uint8_t>(Unit & 0xFF));
    Bytes.push_back(static_cast<std::uint8_t>(Unit >> 8));
  }
  return Bytes;
}

// Whether the stream sees the total page count printed in Text when the
// bytes arrive in pieces of the given sizes (the last piece takes the rest).
bool SeesPageTotal(const String& Text, std::vector<std::size_t> Pieces) {
  const std::vector<std::uint8_t> Bytes = Utf16Bytes(Text);
  TKDLiveStream Stream(true);
  std::size_t At = 0;
  Pieces.push_back(Bytes.size());
  for (const std::size_t Piece : Pieces) {
    const std::size_t Count = std::min(Piece, Bytes.size() - At);
    Stream.Append(std::vector<std::uint8_t>(Bytes.begin() + At, Bytes.begin() + At + Count));
    At += Count;
  }
  Stream.End(1);
  Stream.WaitForEnd();
  EXPECT_EQ(Stream.GetSize(), static_cast<std::int64_t>(Bytes.size()));
  return Stream.PrintsPageTotal();
}

TEST(KdLiveStream, FindsTheTotalPageCountWhereverTheHandOversSplitIt) {
  const String Text = u"Page 3 of " + MacroMarkerText(midTotalPages) + u" pages";
  for (std::size_t Split = 0; Split <= 2 * Text.size(); ++Split) EXPECT_TRUE(SeesPageTotal(Text, {Split})) << Split;
  EXPECT_TRUE(SeesPageTotal(Text, std::vector<std::size_t>(2 * Text.size(), 1)));
  // Other macros and a marker cut short hold nothing back.
  EXPECT_FALSE(SeesPageTotal(u"Page " + MacroMarkerText(midCurrentPage) + u" \u00FD$KDC", {7}));
}

}  // namespace
