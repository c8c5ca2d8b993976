// Whole runs: a report recorded by the snapshot writer, replayed by the
// converter into a PDF file through PrintRender, and the snp2pdf tool.
#include <gtest/gtest.h>

#include "KdFiler.h"
#include "KdRenderPDFTestSupport.h"

using kdpdftest::CheckWithReaders;

namespace {

// Records a three-page report into Stream.
void RecordReport(TMemoryStream& Stream) {
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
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

std::string PagesOf(const std::filesystem::path& File) {
  const std::string Info = kdtest::RunCommand({"pdfinfo", File.string()}).Out;
  const std::size_t At = Info.find("Pages:");
  return At == std::string::npos ? "" : Info.substr(At, Info.find('\n', At) - At);
}

TEST(PdfReplay, PrintRenderWritesEveryPageInBothModes) {
  TMemoryStream Snp;
  RecordReport(Snp);
  for (bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered);
    kdtest::TempDir Dir;
    TZvRenderPDF Render;
    Render.SetBufferDocument(Buffered);
    Render.PrintRender(&Snp, Utf8ToString((Dir / "report").string()));
    EXPECT_FALSE(Render.GetRendering());
    EXPECT_EQ(Render.GetSNPStream(), &Snp);
    const std::string Pdf = kdtest::ReadFileBytes(Dir / "report.pdf");
    const std::string Text = CheckWithReaders(Pdf);
    for (const char* Line : {"Page 1 of the report", "Page 2 of the report", "Page 3 of the report"})
      EXPECT_NE(Text.find(Line), std::string::npos) << Line;
    EXPECT_NE(Pdf.find("/BaseFont /Times-Bold"), std::string::npos);
    EXPECT_EQ(PagesOf(Dir / "report.pdf"), "Pages:           3");
  }
}

// Writing and rendering agree on a report whose pages were all aborted: it
// renders as the empty document. A report that aborts its last page keeps
// the pages before it.
TEST(PdfReplay, AbortedPagesLeaveTheirReportRenderable) {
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
      Writer.AbortPage();
    }));
    Writer.Execute();
    EXPECT_EQ(Writer.GetJobPages(), Pages - 1);
    kdtest::TempDir Dir;
    TZvRenderPDF Render;
    Render.SetClock([] { return TPDFDateTime{2026, 12, 15, 3, 4, 5}; });
    Render.PrintRender(&Snp, Utf8ToString((Dir / "aborted").string()));
    const std::string Pdf = kdtest::ReadFileBytes(Dir / "aborted.pdf");
    const std::string Text = CheckWithReaders(Pdf);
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
  Render.SetSelection(u"1,3");
  Render.PrintRender(&Snp, Utf8ToString((Dir / "odd.pdf").string()));
  const std::string Text = CheckWithReaders(kdtest::ReadFileBytes(Dir / "odd.pdf"));
  EXPECT_NE(Text.find("Page 3"), std::string::npos);
  EXPECT_EQ(Text.find("Page 2"), std::string::npos);
}

TEST(PdfReplay, PrintRenderDuringARunIsIgnored) {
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
  const auto Run = kdtest::RunCommand(
      {KD_SNP2PDF, "--pages", "2-", "--stream", (Dir / "in.snp").string(), (Dir / "out.pdf").string()});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  const std::string Text = CheckWithReaders(kdtest::ReadFileBytes(Dir / "out.pdf"));
  EXPECT_NE(Text.find("Page 2"), std::string::npos);
  EXPECT_EQ(Text.find("Page 1"), std::string::npos);

  EXPECT_EQ(kdtest::RunCommand({KD_SNP2PDF, "only-one-name"}).ExitCode, 2);
  const auto Missing = kdtest::RunCommand({KD_SNP2PDF, (Dir / "none.snp").string(), (Dir / "x.pdf").string()});
  EXPECT_EQ(Missing.ExitCode, 1);
  EXPECT_NE(Missing.Err.find("none.snp"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Dir / "x.pdf"));
}

}  // namespace
