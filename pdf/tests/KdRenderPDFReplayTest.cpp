// Whole runs: a report recorded by the snapshot writer, replayed by the
// converter into a PDF file through PrintRender, and the snp2pdf tool.
#include <gtest/gtest.h>

#include "KdFiler.h"
#include "KdRenderPDFTestSupport.h"
#include "TempFileStream.h"

using kdpdftest::CheckWithReaders;

namespace {

// Records a three-page report into Stream.
void RecordReport(TMemoryStream& Stream) {
  // The writer records into the stream the caller passes in, and Execute calls the OnPrint handler
  // below to draw the report.
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
  // Each page after the first starts with NewPage, so the stream holds three pages, each with one
  // line of text, a rectangle and an ellipse; only page 2 is bold.
  Writer.SetOnPrint(TNotifyEvent([&Writer](TObject*) {
    for (int Page = 1; Page <= 3; ++Page) {
      if (Page > 1) Writer.NewPage();
      Writer.SetFontName(u"Times New Roman");
      Writer.SetFontSize(14);
      Writer.SetBold(Page == 2);
      Writer.PrintXY(1, 1, u"Page " + IntToStr(Page) + u" of the report");
      Writer.Rectangle(1, 2, 3, 3);
      Writer.Ellipse(4, 2, 6, 3);
    }
  }));
  Writer.Execute();
}

// Returns pdfinfo's "Pages:" line with its padding but without the newline, so callers compare it
// with the spacing pdfinfo prints; returns an empty string when that line is missing.
std::string PagesOf(const std::filesystem::path& File) {
  const std::string Info = kdtest::RunCommand({"pdfinfo", File.string()}).Out;
  const std::size_t At = Info.find("Pages:");
  return At == std::string::npos ? "" : Info.substr(At, Info.find('\n', At) - At);
}

TEST(PdfReplay, PrintRenderWritesEveryPageInBothModes) {
  TMemoryStream Snp;
  RecordReport(Snp);
  // The same recorded stream is replayed once per mode, so the second run must not depend on where
  // the first run left the stream.
  for (bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered);
    kdtest::TempDir Dir;
    TZvRenderPDF Render;
    Render.SetBufferDocument(Buffered);
    // The name has no extension, and the file is read back as report.pdf; the selection test
    // passes "odd.pdf" and reads that same name back.
    Render.PrintRender(&Snp, Utf8ToString((Dir / "report").string()));
    // After the run the rendering flag is clear again, and the renderer still refers to the stream
    // it was given.
    EXPECT_FALSE(Render.GetRendering());
    EXPECT_EQ(Render.GetSNPStream(), &Snp);
    const std::string Pdf = kdtest::ReadFileBytes(Dir / "report.pdf");
    const std::string Text = CheckWithReaders(Pdf);
    for (const char* Line : {"Page 1 of the report", "Page 2 of the report", "Page 3 of the report"})
      EXPECT_NE(Text.find(Line), std::string::npos) << Line;
    // The bold page maps Times New Roman to the standard Times-Bold font, which is found in the
    // raw bytes.
    EXPECT_NE(Pdf.find("/BaseFont /Times-Bold"), std::string::npos);
    EXPECT_EQ(PagesOf(Dir / "report.pdf"), "Pages:           3");
  }
}

// Writing and rendering agree on a report whose pages were all aborted: it
// renders as the empty document. A report that aborts its last page keeps
// the pages before it.
TEST(PdfReplay, AbortedPagesLeaveTheirReportRenderable) {
  // With one page the only page is aborted, leaving no job pages; with two pages only the second
  // is dropped.
  for (const int Pages : {1, 2}) {
    SCOPED_TRACE(Pages);
    TMemoryStream Snp;
    TZvSNPWriter Writer;
    Writer.SetStreamMode(smUser);
    Writer.SetStream(&Snp);
    Writer.SetOnPrint(TNotifyEvent([&Writer, Pages](TObject*) {
      for (int Page = 1; Page <= Pages; ++Page) {
        if (Page > 1) Writer.NewPage();
        Writer.PrintXY(1, 1, u"Page " + IntToStr(Page));
      }
      // Called after the loop, this aborts whichever page is current, which is always the last
      // one.
      Writer.AbortPage();
    }));
    Writer.Execute();
    EXPECT_EQ(Writer.GetJobPages(), Pages - 1);
    kdtest::TempDir Dir;
    TZvRenderPDF Render;
    // With a fixed clock, the empty report can be compared byte for byte with the stored
    // empty.pdf.
    Render.SetClock([] { return TPDFDateTime{2026, 12, 15, 3, 4, 5}; });
    Render.PrintRender(&Snp, Utf8ToString((Dir / "aborted").string()));
    const std::string Pdf = kdtest::ReadFileBytes(Dir / "aborted.pdf");
    const std::string Text = CheckWithReaders(Pdf);
    // Even a report with no pages gives a file with one page.
    EXPECT_EQ(PagesOf(Dir / "aborted.pdf"), "Pages:           1");
    if (Pages == 1) {
      EXPECT_EQ(Pdf, kdtest::ReadFileBytes(kdtest::TestDataDir() / "empty.pdf"));
    } else {
      EXPECT_NE(Text.find("Page 1"), std::string::npos);
      EXPECT_EQ(Text.find("Page 2"), std::string::npos);
    }
  }
}

TEST(PdfReplay, SelectionRendersOnlyTheChosenPages) {
  TMemoryStream Snp;
  RecordReport(Snp);
  kdtest::TempDir Dir;
  TZvRenderPDF Render;
  // "1,3" chooses pages 1 and 3, so Page 2 must be absent from the text.
  Render.SetSelection(u"1,3");
  Render.PrintRender(&Snp, Utf8ToString((Dir / "odd.pdf").string()));
  const std::string Text = CheckWithReaders(kdtest::ReadFileBytes(Dir / "odd.pdf"));
  EXPECT_NE(Text.find("Page 3"), std::string::npos);
  EXPECT_EQ(Text.find("Page 2"), std::string::npos);
}

TEST(PdfReplay, PrintRenderDuringARunIsIgnored) {
  // BeginPage calls PrintRender again in the middle of the first run; the test expects that inner
  // call to write no second.pdf, while the first file still gets all three pages.
  struct TReentering : TZvRenderPDF {
    void BeginPage() override {
      TZvRenderPDF::BeginPage();
      TMemoryStream Other;
      PrintRender(&Other, Second);
    }
    String Second;
  } Render;
  TMemoryStream Snp;
  RecordReport(Snp);
  kdtest::TempDir Dir;
  Render.Second = Utf8ToString((Dir / "second.pdf").string());
  Render.PrintRender(&Snp, Utf8ToString((Dir / "first.pdf").string()));
  EXPECT_FALSE(std::filesystem::exists(Dir / "second.pdf"));
  EXPECT_NE(CheckWithReaders(kdtest::ReadFileBytes(Dir / "first.pdf")).find("Page 3"), std::string::npos);
}

TEST(PdfReplay, Snp2PdfConvertsAFile) {
  TMemoryStream Snp;
  RecordReport(Snp);
  kdtest::TempDir Dir;
  Snp.SaveToFile(Utf8ToString((Dir / "in.snp").string()));
  // "--pages 2-" keeps page 2 and every page after it, so Page 1 must not appear in the output.
  const auto Run = kdtest::RunCommand(
      {KD_SNP2PDF, "--pages", "2-", "--stream", (Dir / "in.snp").string(), (Dir / "out.pdf").string()});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  const std::string Text = CheckWithReaders(kdtest::ReadFileBytes(Dir / "out.pdf"));
  EXPECT_NE(Text.find("Page 2"), std::string::npos);
  EXPECT_EQ(Text.find("Page 1"), std::string::npos);

  // A single file name gives exit code 2; a missing input gives exit code 1, names the file in the
  // error text and creates no output file.
  EXPECT_EQ(kdtest::RunCommand({KD_SNP2PDF, "only-one-name"}).ExitCode, 2);
  const auto Missing = kdtest::RunCommand({KD_SNP2PDF, (Dir / "none.snp").string(), (Dir / "x.pdf").string()});
  EXPECT_EQ(Missing.ExitCode, 1);
  EXPECT_NE(Missing.Err.find("none.snp"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Dir / "x.pdf"));
}

}  // namespace

// --- Rendering while recording ------------------------------------------------------------

namespace {

// A report with something of everything a page can hold: standard and
// composite fonts, a link, a bitmap drawn again from its slot, shapes, and the
// total page count on a late page, which holds the renderer back to the end.
void LiveReport(TZvSNPWriter& W, int Pages, int FailOnPage = 0) {
  TBitmap Bitmap(4, 3);
  Bitmap.Canvas()->GetBrush()->SetColor(clRed);
  Bitmap.Canvas()->FillRect(TRect{0, 0, 4, 3});
  for (int Page = 1; Page <= Pages; ++Page) {
    // The exception is thrown before the page is drawn and leaves through Writer.Execute to the
    // caller.
    if (Page == FailOnPage) throw EWriteError(u"the report failed on page " + IntToStr(Page));
    // Face, size and boldness change from page to page, so the file holds several font resources.
    W.SetFont(Page % 3 == 0 ? u"Times New Roman" : u"Arial", 10 + Page % 4);
    W.SetBold(Page % 2 == 0);
    W.PrintXY(1, 1, u"Page " + IntToStr(Page));
    W.PrintXY(1, 1.5, u"\u0394\u03B5\u03BB\u03C4\u03B1 \u65E5\u672C\u8A9E \u0416\u0443\u043A");
    W.StartLink(u"https://example.org/" + IntToStr(Page));
    W.PrintXY(1, 2, u"a link");
    W.EndLink();
    W.Rectangle(1, 3, 3, 4);
    W.Ellipse(4, 3, 6, 4);
    // Page 1 draws the bitmap and then registers it in slot 1; later pages call ReuseGraphic(1)
    // before drawing, so that slot is used again.
    if (Page == 1) {
      W.PrintBitmap(1, 5, 1, 1, &Bitmap);
      W.RegisterGraphic(1);
    } else {
      W.ReuseGraphic(1);
      W.PrintBitmap(1, 5, 1, 1, &Bitmap);
    }
    // With 30 pages, the total-pages macro is printed on page 28.
    if (Page == Pages - 2) W.PrintXY(1, 7, u"of " + W.Macro(midTotalPages));
    if (Page < Pages) W.NewPage();
  }
}

// These three switches pick buffered or streaming output, a temporary file or memory for the
// snapshot, and whether Flate compression is used.
struct TLiveCase {
  bool Buffered;
  bool SnapshotInFile;
  bool Compressed;
};

void SetUpRender(TZvRenderPDF& Render, const TLiveCase& Case) {
  // A fixed clock keeps the creation date the same in both runs, which the byte comparison of the
  // live and replayed files needs.
  Render.SetClock([] { return TPDFDateTime{2026, 12, 15, 3, 4, 5}; });
  Render.SetBufferDocument(Case.Buffered);
  if (Case.Compressed) Render.SetFlateCompression();
}

// Records the report; with Live set the renderer renders it meanwhile,
// otherwise it renders the finished stream.
void WriteReport(const TLiveCase& Case, bool Live, const std::filesystem::path& File, int FailOnPage = 0) {
  TMemoryStream Memory;
  TTempFileStream Temp;
  // Both streams are locals that live until the function returns, so this reference stays valid
  // for the whole run.
  TStream& Snapshot = Case.SnapshotInFile ? static_cast<TStream&>(Temp) : Memory;
  TZvRenderPDF Render;
  SetUpRender(Render, Case);
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Snapshot);
  Writer.SetOnPrint(TNotifyEvent([&](TObject*) { LiveReport(Writer, 30, FailOnPage); }));
  const String Name = Utf8ToString(File.string());
  // In live mode the output name must be set and the renderer handed to the writer before Execute;
  // otherwise the finished snapshot is replayed with PrintRender.
  if (Live) {
    Render.SetOutputFileName(Name);
    Writer.SetRenderer(&Render);
    Writer.Execute();
  } else {
    Writer.Execute();
    Render.PrintRender(&Snapshot, Name);
  }
}

}  // namespace

TEST(PdfLive, RenderingWhileRecordingWritesTheSameFile) {
  // Five combinations of the three switches are tried, and each one compares a replayed file with
  // a live one.
  const TLiveCase Cases[] = {
      {true, false, false}, {false, false, false}, {true, true, true}, {false, true, true}, {false, false, true}};
  for (const TLiveCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Buffered ? "buffered" : "streaming") + (Case.SnapshotInFile ? ", file" : "") +
                 (Case.Compressed ? ", compressed" : ""));
    kdtest::TempDir Dir;
    WriteReport(Case, false, Dir / "after.pdf");
    WriteReport(Case, true, Dir / "live.pdf");
    const std::string Expected = kdtest::ReadFileBytes(Dir / "after.pdf");
    ASSERT_GT(Expected.size(), 1000U);
    EXPECT_TRUE(kdtest::ReadFileBytes(Dir / "live.pdf") == Expected);
    // Only the first case also runs the readers and checks the total-page text, the CJK text and
    // the count of 30 pages.
    if (&Case == &Cases[0]) {
      const std::string Text = CheckWithReaders(Expected);
      EXPECT_NE(Text.find("of 30"), std::string::npos);
      EXPECT_NE(Text.find("\u65E5\u672C\u8A9E"), std::string::npos);
      EXPECT_EQ(PagesOf(Dir / "after.pdf"), "Pages:           30");
    }
  }
}

TEST(PdfLive, AFailedReportLeavesNoFileAndKeepsTheOldOne) {
  for (const bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered ? "buffered" : "streaming");
    kdtest::TempDir Dir;
    kdtest::WriteFileBytes(Dir / "report.pdf", "the old report");
    try {
      // Far enough for the renderer to have pages in hand.
      WriteReport({Buffered, false, false}, true, Dir / "report.pdf", TZvSNPWriter::HandOverPages * 2 + 1);
      FAIL() << "the failure did not reach the caller";
    } catch (const EWriteError& E) {
      EXPECT_EQ(StringToUtf8(E.Message()), "the report failed on page 17");
    }
    EXPECT_EQ(kdtest::ReadFileBytes(Dir / "report.pdf"), "the old report");
    // Only the old file is left in the directory, so the failed run left neither a partial nor a
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
  }
}
