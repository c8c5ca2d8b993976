// The report canvas core: units, page metrics, margins, cursor, saved
// positions, page events, the lifecycle, page selection and the status text.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KdBase.h"
#include "KdDevice.h"
#include "RecordingCanvas.h"

namespace {

using kdtest::RunReport;
using kdtest::TRecordingCanvas;

// The names of the logged calls, in order.
std::vector<std::string> Names(const TRecordingCanvas& Canvas) {
  std::vector<std::string> Result;
  // Keeps every call, lifecycle steps included, so tests can check their order.
  for (const kdtest::TRecordedCall& Call : Canvas.Calls) Result.push_back(Call.Name);
  return Result;
}

// Replaces the translation hook for one test.
class TTranslateScope {
 public:
  // Installs the hook and keeps the one it replaced.
  explicit TTranslateScope(TTranslateTextHook Hook) : FPrevious(SetTranslateText(std::move(Hook))) {}
  // Puts the previous hook back so later tests are not affected.
  ~TTranslateScope() { SetTranslateText(FPrevious); }

 private:
  TTranslateTextHook FPrevious;
};

TEST(KdBaseUnits, UnitsAndFactorFollowEachOther) {
  TRecordingCanvas Canvas;
  Canvas.SetUnits(unMM);
  // Each unit sets its factor per inch; millimetres give 25.4.
  EXPECT_EQ(Canvas.GetUnitsFactor(), 25.4);
  Canvas.SetXPos(25.4);
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 25.4);
  Canvas.SetUnits(unInch);
  // Positions are stored in inches, so 25.4 mm reads back as 1.0 once the units are inches.
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 1.0);  // stored as inches

  struct {
    double Factor;
    TPrintUnits Units;
  } const Cases[] = {{72.0, unPoint}, {2.54, unCM}, {1.0, unInch}, {72.0001, unUser}, {25.4, unMM}};
  for (const auto& Case : Cases) {
    // A factor matching a known unit sets that unit. 72.0001 matches none, so it becomes unUser.
    Canvas.SetUnitsFactor(Case.Factor);
    EXPECT_EQ(Canvas.GetUnits(), Case.Units) << Case.Factor;
    EXPECT_EQ(Canvas.GetUnitsFactor(), Case.Factor);
  }
  for (double Rejected : {0.0, -1.0}) {
    // Zero and negative factors are ignored; the last row left millimetres in force.
    Canvas.SetUnitsFactor(Rejected);
    EXPECT_EQ(Canvas.GetUnitsFactor(), 25.4);
    EXPECT_EQ(Canvas.GetUnits(), unMM);
  }
  // Switching to unUser keeps the current factor instead of resetting it.
  Canvas.SetUnits(unUser);
  EXPECT_EQ(Canvas.GetUnitsFactor(), 25.4);
}

TEST(KdBaseUnits, DeviceConversionsApplyOriginScaleAndRoundHalfEven) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    ASSERT_EQ(Canvas.GetXDPI(), 600);  // the render device of a printer-less report
    EXPECT_EQ(Canvas.XI2D(1.0), 600);
    // At 600 dpi, a quarter pixel rounds down to 0 and three quarters round up to 1.
    EXPECT_EQ(Canvas.XI2D(0.25 / 600), 0);  // 0.25 pixel
    EXPECT_EQ(Canvas.XI2D(0.75 / 600), 1);
    Canvas.SetUnits(unPoint);
    // 72 points make one inch, which is 600 pixels.
    EXPECT_EQ(Canvas.XU2D(72.0), 600);
    Canvas.SetOriginX(36.0);
    Canvas.SetOriginY(72.0);
    Canvas.SetScaleX(50.0);
    // The 36 pt X origin adds half an inch: 1.5 in × 600 × 0.5 = 450.
    EXPECT_EQ(Canvas.XU2D(72.0), 450);  // (1 + 0.5) inch at half scale
    // Y gets its 72 pt origin but not the X scale: 1 inch gives 600.
    EXPECT_EQ(Canvas.YU2D(0.0), 600);
    for (int Pixels : {0, 1, 299, 600, 4321}) {
      // Device to units and back gives the same pixel, origin and scale included.
      EXPECT_EQ(Canvas.XU2D(Canvas.XD2U(Pixels)), Pixels);
      EXPECT_EQ(Canvas.YU2D(Canvas.YD2U(Pixels)), Pixels);
    }
    const TRect Rect = Canvas.CreateRect(0.0, 0.0, 72.0, 72.0);
    // Left (0 + 0.5) × 300 = 150, top 600, right (1 + 0.5) × 300 = 450, bottom (1 + 1) × 600 =
    // 1200.
    EXPECT_EQ(Rect, (TRect{150, 600, 450, 1200}));
  });
}

TEST(KdBasePage, PrinterlessPageSwapsWithOrientation) {
  // With no printers the page is Letter size.
  ASSERT_TRUE(TBaseReport::NoPrinters());
  TRecordingCanvas Canvas;
  EXPECT_EQ(Canvas.GetPageWidth(), 8.5);
  EXPECT_EQ(Canvas.GetPageHeight(), 11.0);
  Canvas.SetOrientation(poLandScape);
  EXPECT_EQ(Canvas.GetPageWidth(), 11.0);
  EXPECT_EQ(Canvas.GetPageHeight(), 8.5);
  Canvas.SetOrientation(poPortrait);
  EXPECT_EQ(Canvas.GetPageWidth(), 8.5);
  EXPECT_EQ(Canvas.GetPageHeight(), 11.0);
  // poDefault gives the portrait size, but the orientation reads back as poDefault.
  Canvas.SetOrientation(poDefault);
  EXPECT_EQ(Canvas.GetPageWidth(), 8.5);
  EXPECT_EQ(Canvas.GetOrientation(), poDefault);
}

TEST(KdBasePage, OrientationChangedWhileRunningAppliesAtTheNextPage) {
  TRecordingCanvas Canvas;
  std::vector<double> Widths;
  RunReport(Canvas, [&] {
    Canvas.SetOrientation(poLandScape);
    // Inside a run the current page keeps its width of 8.5 until NewPage.
    Widths.push_back(Canvas.GetPageWidth());
    Canvas.NewPage();
    Widths.push_back(Canvas.GetPageWidth());
    // With no right margin set, the section right equals the new page width.
    EXPECT_DOUBLE_EQ(Canvas.GetSectionRight(), 11.0);  // right margin re-derived on the new page
  });
  EXPECT_EQ(Widths, (std::vector<double>{8.5, 11.0}));
}

TEST(KdBasePage, MarginsBecomeAbsoluteLinesOfTheSection) {
  TRecordingCanvas Canvas;
  Canvas.SetMarginRight(0.5);
  Canvas.SetMarginBottom(1.0);
  Canvas.SetMarginLeft(0.75);
  Canvas.SetMarginTop(0.25);
  // Margins are stored as distances from the edges: section right 8.5 - 0.5 = 8, bottom 11 - 1 =
  // 10.
  EXPECT_DOUBLE_EQ(Canvas.GetSectionRight(), 8.0);
  EXPECT_DOUBLE_EQ(Canvas.GetSectionBottom(), 10.0);
  EXPECT_DOUBLE_EQ(Canvas.GetSectionLeft(), 0.75);
  EXPECT_DOUBLE_EQ(Canvas.GetSectionTop(), 0.25);
  EXPECT_DOUBLE_EQ(Canvas.GetMarginRight(), 0.5);

  Canvas.SetUnits(unCM);  // the page keeps its size in other units
  EXPECT_DOUBLE_EQ(Canvas.GetPageWidth(), 8.5 * 2.54);
  // 2.54 cm is one inch, so the section right is 7.5 inches, shown in cm.
  Canvas.SetMarginRight(2.54);
  EXPECT_DOUBLE_EQ(Canvas.GetSectionRight(), 7.5 * 2.54);

  Canvas.SetUnits(unInch);
  Canvas.SetXPos(9.0);
  // Moving a section edge also clamps the cursor into the section.
  Canvas.SetSectionRight(7.0);
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 7.0);  // pulled inside
  Canvas.SetXPos(0.1);
  Canvas.SetSectionLeft(1.0);
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 1.0);
}

TEST(KdBaseCursor, HomeHeaderAndFooterBaselines) {
  TRecordingCanvas Canvas;
  Canvas.SetMarginTop(1.0);
  Canvas.SetMarginBottom(1.0);
  Canvas.SetMarginLeft(0.5);
  RunReport(Canvas, [&] {
    Canvas.SetFont(u"Arial", 12);
    Canvas.Home();
    const double LineHeight = Canvas.GetLineHeight();
    const double Descent = Canvas.GetDescentHeight();
    EXPECT_GT(Descent, 0.0);
    EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 0.5);
    // Home puts the cursor on the first baseline: top margin plus line height minus descent.
    EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 1.0 + LineHeight - Descent);
    Canvas.SetYPos(5.0);
    Canvas.GotoHeader();
    EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 1.0 + LineHeight - Descent);
    Canvas.GotoFooter();
    // The footer baseline is the descent above the section bottom at 11 - 1 = 10.
    EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 10.0 - Descent);
    EXPECT_DOUBLE_EQ(Canvas.GetLineBottom(), 10.0);
  });
}

TEST(KdBaseCursor, AdvanceCursorUndoesTheScaleAndFollowsTheRotation) {
  TRecordingCanvas Canvas;
  Canvas.GotoXY(1.0, 5.0);
  Canvas.SetScaleX(50.0);
  // At 50 percent scale, advancing by 1 moves the cursor 2, from 1 to 3.
  Canvas.AdvanceCursor(1.0);
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 3.0);
  Canvas.SetScaleX(100.0);
  Canvas.SetFontRotation(90);
  // At 90 degrees, the advance goes upward: Y moves from 5 to 3 and X stays.
  Canvas.AdvanceCursor(2.0);
  EXPECT_NEAR(Canvas.GetXPos(), 3.0, 1e-12);
  EXPECT_NEAR(Canvas.GetYPos(), 3.0, 1e-12);  // upwards along the text
}

TEST(KdBaseCursor, SavedPositions) {
  TRecordingCanvas Canvas;
  Canvas.GotoXY(1.0, 2.0);
  // Restoring slot 3 fails because nothing was saved there. Slots 0 and 11 are rejected, and
  // popping an empty stack fails. None of these move the cursor.
  EXPECT_FALSE(Canvas.RestorePos(3));
  EXPECT_FALSE(Canvas.SavePos(11));
  EXPECT_FALSE(Canvas.SavePos(0));
  EXPECT_FALSE(Canvas.RestorePos(0));
  EXPECT_FALSE(Canvas.PopPos());
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 1.0);
  EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 2.0);

  EXPECT_TRUE(Canvas.SavePos(3));
  for (int I = 0; I < 10; ++I) {
    // Ten pushes all succeed.
    EXPECT_TRUE(Canvas.PushPos());
    Canvas.GotoXY(3.0 + I, 4.0 + I);
  }
  for (int I = 0; I < 10; ++I) EXPECT_TRUE(Canvas.PopPos());
  // Ten pops bring the stack back to empty; the last one restores the position pushed first, (1,
  // 2).
  EXPECT_FALSE(Canvas.PopPos());
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 1.0);
  EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 2.0);

  // Saved positions are absolute inches whatever the units are later.
  Canvas.SetUnits(unMM);
  Canvas.GotoXY(0.0, 0.0);
  EXPECT_TRUE(Canvas.RestorePos(3));
  // Slot 3 holds 1 and 2 inches, which read as 25.4 and 50.8 mm.
  EXPECT_DOUBLE_EQ(Canvas.GetXPos(), 25.4);
  EXPECT_DOUBLE_EQ(Canvas.GetYPos(), 50.8);
}

TEST(KdBaseSelection, PageInRange) {
  TRecordingCanvas Canvas;
  struct {
    const char16_t* Selection;
    std::vector<int> Selected;  // among pages 1..8
  } const Cases[] = {
      {u"", {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"2,4-5", {2, 4, 5}},
      {u"EVEN", {2, 4, 6, 8}},
      {u"odd", {1, 3, 5, 7}},
      {u"3-", {3, 4, 5, 6, 7, 8}},
      {u"-3", {1, 2, 3}},
      {u"1-3,7", {1, 2, 3, 7}},
      {u"a", {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"R", {}},
      {u"2, 6 ,5-", {2, 5, 6, 7, 8}},
  };
  for (const auto& Case : Cases) {
    // Per the table, an empty selection or "a" keeps all pages and "R" keeps none. Tokens are
    // split by commas, with spaces allowed, and open-ended ranges reach to the first or last page.
    Canvas.SetSelection(Case.Selection);
    std::vector<int> Selected;
    for (int Page = 1; Page <= 8; ++Page)
      if (Canvas.PageInRange(Page)) Selected.push_back(Page);
    EXPECT_EQ(Selected, Case.Selected) << StringToUtf8(Case.Selection);
  }
  Canvas.SetSelection(u"");
  // With no selection, FirstPage and LastPage bound the range.
  Canvas.SetFirstPage(3);
  Canvas.SetLastPage(4);
  EXPECT_FALSE(Canvas.PageInRange(2));
  EXPECT_TRUE(Canvas.PageInRange(4));
  EXPECT_FALSE(Canvas.PageInRange(5));

  Canvas.SetSelection(u"x");
  // An unreadable token throws only when PageInRange reads it.
  EXPECT_THROW(Canvas.PageInRange(1), EConvertError);
  // An empty token is no number either; a page selected before it is read
  // does not reach it.
  Canvas.SetSelection(u"1,");
  EXPECT_TRUE(Canvas.PageInRange(1));
  // Page 1 is matched before the empty token is reached, but page 2 must read it and throws.
  EXPECT_THROW(Canvas.PageInRange(2), EConvertError);
  Canvas.SetSelection(u"1,,3");
  EXPECT_THROW(Canvas.PageInRange(3), EConvertError);
}

TEST(KdBaseSelection, UnreadableSelectionEndsTheReportIdle) {
  TRecordingCanvas Canvas;
  Canvas.SetSelection(u"x");
  bool AfterPrint = false;
  Canvas.SetOnAfterPrint(TNotifyEvent([&](TObject*) { AfterPrint = true; }));
  // The bad selection aborts the run, yet printing stops and OnAfterPrint still runs.
  EXPECT_THROW(RunReport(Canvas, [] {}), EConvertError);
  EXPECT_FALSE(Canvas.GetPrinting());
  EXPECT_TRUE(AfterPrint);
}

TEST(KdBaseSelection, PagesOutsideTheSelectionAreLaidOutButNotOutput) {
  TRecordingCanvas Canvas;
  Canvas.SetSelection(u"2");
  RunReport(Canvas, [&] {
    for (int Page = 1; Page <= 3; ++Page) {
      Canvas.Rectangle(Page, 1, 2, 2);
      if (Page < 3) Canvas.NewPage();
    }
  });
  const auto Drawn = Canvas.CallsNamed("Rectangle");
  ASSERT_EQ(Drawn.size(), 1u);
  // The first argument carries the page number, so only page 2's rectangle was output. The job
  // counts one page.
  EXPECT_EQ(Drawn[0].Args[0], 2.0);
  EXPECT_EQ(Canvas.GetJobPages(), 1);
}

TEST(KdBaseStatus, FormatExpansion) {
  TRecordingCanvas Canvas;
  TKdStatusLabel Label;
  Canvas.SetStatusLabel(&Label);
  Canvas.GetStatusText().Add(u"zero");
  Canvas.GetStatusText().Add(u"one");
  std::vector<String> Seen;
  RunReport(Canvas, [&] {
    // Two NewPage calls make page 3 current.
    Canvas.NewPage();
    Canvas.NewPage();
    struct {
      const char16_t* Format;
      const char16_t* Expected;
    } const Cases[] = {
        {u"Page %p of %l%", u"Page 3 of 9999%"}, {u"%q", u"<ERROR-%Q>"},      {u"%%p", u"%p"},
        {u"%1/%0/%5.", u"one/zero/."},           {u"%f-%c-%s%n", u"1-1-1\r"}, {u"%d|%r|%t", u"Render|Render|Render"},
    };
    for (const auto& Case : Cases) {
      Canvas.SetStatusFormat(Case.Format);
      // By the table: %p is the page, %l is LastPage (9999), and a trailing lone % stays. An
      // unknown code expands to an error marker, and %% is a literal percent. %0 and %1 are
      // StatusText lines, and a missing line (%5) is empty. %n gives a carriage return.
      EXPECT_EQ(Canvas.StatusString(), String(Case.Expected)) << StringToUtf8(Case.Format);
    }
    Canvas.SetStatusFormat(u"Printing page %p");
  });
  // The label keeps the last format, expanded at page 3.
  EXPECT_EQ(Label.GetCaption(), u"Printing page 3");
}

TEST(KdBaseStatus, LabelFreedFirstIsForgotten) {
  TRecordingCanvas Canvas;
  {
    // Owner frees the label at the end of this block, and the canvas drops its pointer.
    TComponent Owner;
    auto* Label = new TKdStatusLabel(&Owner);
    Canvas.SetStatusLabel(Label);
  }
  EXPECT_EQ(Canvas.GetStatusLabel(), nullptr);
  RunReport(Canvas, [] {});  // UpdateStatus must not reach the freed label
}

TEST(KdBaseLifecycle, ApplicationEventsInOrder) {
  TRecordingCanvas Canvas;
  std::vector<std::string> Events;
  const auto Log = [&Events](const char* Name) {
    return TNotifyEvent([&Events, Name](TObject*) { Events.push_back(Name); });
  };
  Canvas.SetOnBeforePrint(Log("BeforePrint"));
  Canvas.SetOnAfterPrint(Log("AfterPrint"));
  Canvas.SetOnNewPage(Log("NewPage"));
  Canvas.SetOnNewColumn(Log("NewColumn"));
  Canvas.SetOnPrintHeader(Log("Header"));
  Canvas.SetOnPrintFooter(Log("Footer"));
  RunReport(Canvas, [&] {
    Events.push_back("Print");
    EXPECT_TRUE(Canvas.GetPrinting());
    // With two columns, NewPage first fires NewColumn and then the footer.
    Canvas.SetColumns(2, 0.25);
    Canvas.NewPage();
  });
  // Each page raises NewPage and Header at its start and NewColumn and Footer at its end. The body
  // runs after page 1's header.
  EXPECT_EQ(Events, (std::vector<std::string>{"BeforePrint", "NewPage", "Header", "Print", "NewColumn", "Footer",
                                              "NewPage", "NewColumn", "Header", "Footer", "AfterPrint"}));
  EXPECT_EQ(Names(Canvas),
            (std::vector<std::string>{"Start", "BeginPage", "EndPage", "BeginPage", "EndPage", "Finish"}));
  EXPECT_EQ(Canvas.GetJobPages(), 2);
  EXPECT_FALSE(Canvas.GetPrinting());
}

TEST(KdBaseLifecycle, PrintPageHandlerDrivesThePages) {
  TRecordingCanvas Canvas;
  int Calls = 0;
  std::vector<int> PagesSeen;
  Canvas.SetOnPrintPage(TPrintPageEvent([&](TObject*, int& PageNum) {
    PagesSeen.push_back(PageNum);
    // Returning true asks for another page, so the third call ends the report at page 3.
    return ++Calls < 3;
  }));
  Canvas.Execute();
  EXPECT_EQ(PagesSeen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Canvas.CallsNamed("BeginPage").size(), 3u);
  EXPECT_EQ(Canvas.GetJobPages(), 3);

  // With OnPrint assigned as well, only OnPrint runs.
  TRecordingCanvas Both;
  bool PageHandlerRan = false;
  Both.SetOnPrintPage(TPrintPageEvent([&](TObject*, int&) { return PageHandlerRan = true; }));
  RunReport(Both, [] {});
  EXPECT_FALSE(PageHandlerRan);
}

TEST(KdBaseLifecycle, AbortPageUncountsThePageOnce) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.NewPage();
    EXPECT_EQ(Canvas.GetCurrentPage(), 2);
    Canvas.AbortPage();
    // A second AbortPage on the same page does not lower the count again: 2 becomes 1 once.
    Canvas.AbortPage();
    EXPECT_EQ(Canvas.GetCurrentPage(), 1);
    EXPECT_TRUE(Canvas.GetPageInvalid());
    EXPECT_TRUE(Canvas.GetOutputInvalid());
    // The aborted page is still laid out, but nothing from it is output.
    Canvas.Rectangle(0, 0, 1, 1);  // laid out, not output
    Canvas.NewPage();
    EXPECT_EQ(Canvas.GetCurrentPage(), 2);
    EXPECT_FALSE(Canvas.GetPageInvalid());
  });
  EXPECT_TRUE(Canvas.CallsNamed("Rectangle").empty());
  // The job has two output pages: page 1 and the page made after the abort.
  EXPECT_EQ(Canvas.GetJobPages(), 2);
  // Outside a run, AbortPage throws.
  EXPECT_THROW(Canvas.AbortPage(), EKalendo);
}

TEST(KdBaseLifecycle, AbortEndsTheReportSilently) {
  TRecordingCanvas Canvas;
  bool Footer = false;
  bool AfterPrint = false;
  Canvas.SetOnPrintFooter(TNotifyEvent([&](TObject*) { Footer = true; }));
  Canvas.SetOnAfterPrint(TNotifyEvent([&](TObject*) { AfterPrint = true; }));
  EXPECT_THROW(RunReport(Canvas,
                         [&] {
                           // Abort throws EAbort out of the body, so the rest of the body never
                           // runs.
                           Canvas.Abort();
                           EXPECT_TRUE(Canvas.GetPageInvalid());
                           Canvas.Rectangle(0, 0, 1, 1);
                           ADD_FAILURE() << "drawing after Abort went on";
                         }),
               EAbort);
  // The footer is skipped, but OnAfterPrint runs and printing ends.
  EXPECT_FALSE(Footer);
  EXPECT_TRUE(AfterPrint);
  EXPECT_FALSE(Canvas.GetPrinting());
}

TEST(KdBaseLifecycle, ThrowingHandlerLeavesTheCanvasIdle) {
  // Each row makes one application handler throw; the report must end with
  // Printing False and OnAfterPrint run, and the canvas must run again.
  enum TWhere { InPrint, InFirstHeader, InNewPage, InFooter, InEndPageEvent };
  for (TWhere Where : {InPrint, InFirstHeader, InNewPage, InFooter, InEndPageEvent}) {
    TRecordingCanvas Canvas;
    bool Armed = true;
    int AfterPrint = 0;
    const auto ThrowIf = [&](TWhere Here) {
      if (Armed && Where == Here) throw std::runtime_error("handler failed");
    };
    Canvas.SetOnPrintHeader(TNotifyEvent([&](TObject*) { ThrowIf(InFirstHeader); }));
    Canvas.SetOnNewPage(TNotifyEvent([&](TObject*) {
      // OnNewPage also fires for page 1, so only the second page's event throws.
      if (Canvas.GetCurrentPage() > 1) ThrowIf(InNewPage);
    }));
    Canvas.SetOnPrintFooter(TNotifyEvent([&](TObject*) { ThrowIf(InFooter); }));
    Canvas.SetOnAfterPrint(TNotifyEvent([&](TObject*) { ++AfterPrint; }));
    Canvas.AddReportEvent(reEndPage, TNotifyEvent([&](TObject*) { ThrowIf(InEndPageEvent); }));
    const auto Body = [&] {
      Canvas.SetFont(u"Arial", 14);
      Canvas.MoveTo(1, 1);
      Canvas.LineTo(3, 1);  // buffered, pending at the failure
      ThrowIf(InPrint);
      Canvas.NewPage();
      Canvas.MoveTo(1, 2);
      Canvas.LineTo(1, 3);
    };
    EXPECT_THROW(RunReport(Canvas, Body), std::runtime_error) << Where;
    EXPECT_FALSE(Canvas.GetPrinting()) << Where;
    EXPECT_EQ(AfterPrint, 1) << Where;
    // The font cache is emptied even when the run fails.
    EXPECT_EQ(Canvas.FontCacheCount(), 0) << Where;

    Armed = false;
    Canvas.Calls.clear();
    RunReport(Canvas, Body);
    EXPECT_EQ(AfterPrint, 2) << Where;
    // The second run, disarmed, flushes both lines: one on each page.
    EXPECT_EQ(Canvas.CallsNamed("LineTo").size(), 2u) << Where;
  }
}

TEST(KdBaseLifecycle, EndPageEventRunsBeforeTheLineFlush) {
  TRecordingCanvas Canvas;
  Canvas.AddReportEvent(
      reEndPage, TNotifyEvent([&Canvas](TObject* Sender) {
        EXPECT_EQ(Sender, &Canvas);
        // A marker logged with the page shows where the event runs among the canvas calls.
        Canvas.Calls.push_back(kdtest::TRecordedCall{"AppEndPage", {}, {}, Canvas.GetCurrentPage(), {}});
      }));
  RunReport(Canvas, [&] {
    Canvas.MoveTo(1, 1);
    Canvas.LineTo(2, 1);
  });
  EXPECT_EQ(Names(Canvas),
            (std::vector<std::string>{"Start", "BeginPage", "AppEndPage", "MoveTo", "LineTo", "EndPage", "Finish"}));
}

TEST(KdBaseLifecycle, ReportEventsRunLastAddedFirstAndCanBeRemoved) {
  TRecordingCanvas Canvas;
  std::string Order;
  struct TListener : TObject {
    std::string* Order;
    char Tag;
    void Run(TObject*) { *Order += Tag; }
  };
  TListener A;
  A.Order = &Order;
  A.Tag = 'a';
  TListener B = A;
  B.Tag = 'b';
  Canvas.AddReportEvent(reBeginPage, TNotifyEvent::Of<&TListener::Run>(&A));
  Canvas.AddReportEvent(reBeginPage, TNotifyEvent::Of<&TListener::Run>(&B));
  RunReport(Canvas, [&] { Canvas.NewPage(); });
  // Listeners run last-added first, once per page: two pages give "baba".
  EXPECT_EQ(Order, "baba");
  // Removal matches the same object and method pair.
  Canvas.RemoveReportEvent(reBeginPage, TNotifyEvent::Of<&TListener::Run>(&B));
  Order.clear();
  RunReport(Canvas, [] {});
  EXPECT_EQ(Order, "a");
}

// Every guard message, and the default status format and device name, go through the translate
// hook.
TEST(KdBaseGuards, MisuseMessagesPassThroughTranslateText) {
  TTranslateScope Scope([](const String& Text) { return u"T:" + Text; });
  TRecordingCanvas Canvas;
  const auto MessageOf = [](const std::function<void()>& Action) {
    try {
      Action();
    } catch (const EKalendo& Error) {
      return StringToUtf8(Error.Message());
    }
    return std::string("no EKalendo");
  };
  EXPECT_EQ(MessageOf([&] { Canvas.Rectangle(0, 0, 1, 1); }), "T:Invalid method call.  Kalendo is not printing.");
  EXPECT_EQ(MessageOf([&] { Canvas.GetCanvas(); }), "T:Error!  Canvas not yet active.");
  std::string Inside;
  // Settings that need an idle canvas throw while a report runs.
  RunReport(Canvas, [&] { Inside = MessageOf([&] { Canvas.SetCopies(2); }); });
  EXPECT_EQ(Inside, "T:Invalid method call.  Kalendo already printing.");
  EXPECT_EQ(Canvas.GetStatusFormat(), u"T:Printing page %p");
  EXPECT_EQ(Canvas.GetDeviceName(), u"T:Render");
}

TEST(KdBaseGuards, ExecuteInsideARunningReportRaises) {
  TRecordingCanvas Canvas;
  // A nested Execute throws, and the outer run still ends idle.
  RunReport(Canvas, [&] { EXPECT_THROW(Canvas.Execute(), EKalendo); });
  EXPECT_FALSE(Canvas.GetPrinting());
}

TEST(KdBaseSettings, AssignToCopiesSettingsButNotOnEndOfSection) {
  TRecordingCanvas Source;
  TRecordingCanvas Dest;
  bool DestSection = false;
  Dest.SetOnEndOfSection(TNotifyEvent([&](TObject*) { DestSection = true; }));
  Source.SetOnEndOfSection(TNotifyEvent([](TObject*) {}));
  Source.SetOnPrint(TNotifyEvent([](TObject*) {}));
  Source.SetUnits(unMM);
  Source.SetMarginLeft(25.4);
  Source.SetMarginRight(12.7);
  Source.SetSelection(u"1-2");
  Source.SetTitle(u"Copied");
  Source.SetScaleX(50.0);
  Source.GetMacroData().Add(u"macro");
  // AssignTo copies units, margins, selection, title, scale, macro lines and OnPrint. Dest keeps
  // its own OnEndOfSection.
  Source.AssignTo(&Dest);
  EXPECT_EQ(Dest.GetUnits(), unMM);
  EXPECT_DOUBLE_EQ(Dest.GetMarginLeft(), 25.4);
  // 8.5 in × 25.4 minus the 12.7 mm margin.
  EXPECT_DOUBLE_EQ(Dest.GetSectionRight(), 8.5 * 25.4 - 12.7);
  EXPECT_EQ(Dest.GetSelection(), u"1-2");
  EXPECT_EQ(Dest.GetTitle(), u"Copied");
  EXPECT_EQ(Dest.GetScaleX(), 50.0);
  // Macro text joins its lines with CRLF endings.
  EXPECT_EQ(Dest.GetMacroData().GetText(), u"macro\r\n");
  EXPECT_TRUE(Dest.GetOnPrint().Assigned());
  Dest.GetOnEndOfSection()(&Dest);
  EXPECT_TRUE(DestSection);
  // Nowhere to copy to is an error, not a crash.
  EXPECT_THROW(Source.AssignTo(nullptr), EConvertError);
}

TEST(KdBaseSettings, DeviceSettingsWithoutAPrinter) {
  TRecordingCanvas Canvas;
  // With no printer, the index is -1, both dialogs return false and there is no DevMode.
  EXPECT_EQ(Canvas.GetPrinterIndex(), -1);
  EXPECT_FALSE(Canvas.ShowPrintDialog());
  EXPECT_FALSE(Canvas.ShowPrinterSetupDialog());
  EXPECT_EQ(Canvas.GetDevMode(), nullptr);
  Canvas.SetCopies(3);
  EXPECT_EQ(Canvas.GetCopies(), 3);
  // SetPaperSize with size 0 sets a custom 5 × 7 page.
  EXPECT_TRUE(Canvas.SetPaperSize(0, 5.0, 7.0));
  EXPECT_EQ(Canvas.GetPageWidth(), 5.0);
  EXPECT_EQ(Canvas.GetPageHeight(), 7.0);
  Canvas.FakeDestination = rdPreview;
  // With the preview destination, the device reads "Preview" on port "Screen".
  EXPECT_EQ(Canvas.GetDeviceName(), u"Preview");
  EXPECT_EQ(Canvas.GetPort(), u"Screen");
}

TEST(KdBaseSettings, AllowedDestinations) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    EXPECT_FALSE(Canvas.GetOutputInvalid());
    Canvas.AllowPreviewOnly();
    // The canvas reports rdPrinter, so allowing preview only makes the output invalid.
    EXPECT_TRUE(Canvas.GetOutputInvalid());  // the canvas answers rdPrinter
    Canvas.AllowAll();
    EXPECT_FALSE(Canvas.GetOutputInvalid());
    Canvas.FakeDestination = rdPreview;
    Canvas.AllowPrinterOnly();
    EXPECT_TRUE(Canvas.GetOutputInvalid());
    Canvas.FakeDestination = rdFile;
    EXPECT_FALSE(Canvas.GetOutputInvalid());  // files are never excluded
  });
}

TEST(KdBaseThreads, TwoCanvasesOnTwoThreads) {
  const auto Work = [](int& Lines) {
    TRecordingCanvas Canvas;
    Canvas.SetOnPrintPage(TPrintPageEvent([&](TObject*, int& Page) {
      // Each thread has its own canvas; font changes per page exercise the font cache while the
      // other thread runs.
      Canvas.SetFont(Page % 2 ? u"Arial" : u"Courier New", 10 + Page % 3);
      for (int Row = 0; Row < 20; ++Row) {
        Canvas.MoveTo(1, 1 + Row * 0.1);
        Canvas.LineTo(2 + Row * 0.5, 1 + Row * 0.1 + 0.3);  // slanted: reaches the canvas at once
      }
      return Page < 50;
    }));
    Canvas.Execute();
    Lines = static_cast<int>(Canvas.CallsNamed("LineTo").size());
  };
  int First = 0;
  int Second = 0;
  std::thread A(Work, std::ref(First));
  std::thread B(Work, std::ref(Second));
  A.join();
  B.join();
  // 50 pages × 20 slanted lines give 1000 LineTo calls on each thread.
  EXPECT_EQ(First, 1000);
  EXPECT_EQ(Second, 1000);
}

}  // namespace
