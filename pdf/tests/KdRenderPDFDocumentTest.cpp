// Document structure: objects, numbering, both writing modes, links, the
// information dictionary, the file and the compression hook.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "Jpeg.h"
#include "KdRenderPDFTestSupport.h"

using kdpdftest::AsciiHexEncode;
using kdpdftest::CheckWithReaders;
using kdpdftest::ExpectGolden;
using kdpdftest::ObjectText;
using kdpdftest::TPdfHarness;

namespace {

// The search restarts one character after each match, so overlapping matches count: CountOf("aaa",
// "aa") is 2.
std::size_t CountOf(const std::string& Text, const std::string& Part) {
  std::size_t N = 0;
  for (std::size_t Pos = Text.find(Part); Pos != std::string::npos; Pos = Text.find(Part, Pos + 1)) ++N;
  return N;
}

void DrawTextAndRectangle(TPdfHarness& H) {
  H.SetFont(u"Arial", 12);
  H.Render.snPenWidth = 0.01;
  // Parentheses and a backslash have to be escaped in a PDF string and must come back intact from
  // text extraction.
  H.Render.LeftText(u"Hello (PDF) \\ world", 1.0, 1.0);
  H.Render.Rectangle(1.0, 1.5, 3.0, 2.5);
}

TEST(PdfDocument, EmptyDocumentHasOneLetterPageAndSevenObjects) {
  TPdfHarness H;
  H.Render.BeginDocument();
  H.Render.EndDocument();
  const std::string Pdf(reinterpret_cast<const char*>(H.Output.Memory()), static_cast<std::size_t>(H.Output.GetSize()));
  ExpectGolden(Pdf, "empty.pdf");
  // Seven objects plus the free entry 0 give an xref section of eight entries starting at 0.
  EXPECT_NE(Pdf.find("xref\r\n0 8\r\n0000000000 65535 f\r\n"), std::string::npos);
  // The trailer points to the catalog as object 1 and to the information dictionary as object 7.
  EXPECT_NE(Pdf.find("/Size 8\r\n/Root 1 0 R\r\n/Info 7 0 R\r\n"), std::string::npos);
  // The default paper is US Letter: 8.5 by 11 inches at 72 points an inch is 612 by 792.
  EXPECT_NE(Pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);
  // An empty page's content is only "2 J" and CRLF, five bytes, which is the /Length 5.
  EXPECT_NE(ObjectText(Pdf, 5).find("<< /Length 5 >>\r\nstream\r\n2 J\r\nendstream"), std::string::npos);
  // With no images drawn, the procedure set lists only PDF and Text.
  EXPECT_NE(ObjectText(Pdf, 6).find("[/PDF /Text]"), std::string::npos);
  CheckWithReaders(Pdf);
}

TEST(PdfDocument, DrawingOutsideADocumentRaisesAndNamesTheCallOrder) {
  TBitmap Bitmap(2, 2);
  const struct {
    const char* Call;
    std::function<void(TZvRenderPDF&)> Run;
  } Calls[] = {
      {"BeginPage", [](TZvRenderPDF& R) { R.BeginPage(); }},
      {"EndPage", [](TZvRenderPDF& R) { R.EndPage(); }},
      {"LeftText", [](TZvRenderPDF& R) { R.LeftText(u"x", 1, 1); }},
      {"CenterText", [](TZvRenderPDF& R) { R.CenterText(u"x", 1, 1); }},
      {"PrintSpaces", [](TZvRenderPDF& R) { R.PrintSpaces(u"a b", 1, 1, 2); }},
      {"TextRect",
       [](TZvRenderPDF& R) {
         R.TextRect(TRect{0, 0, 72, 72}, 1, 1, u"x");
       }},
      {"Rectangle", [](TZvRenderPDF& R) { R.Rectangle(1, 1, 2, 2); }},
      {"Polyline",
       [](TZvRenderPDF& R) {
         R.Polyline({{1, 1}, {2, 2}});
       }},
      {"PrintBitmap", [&](TZvRenderPDF& R) { R.PrintBitmap(1, 1, 1, 1, &Bitmap); }},
      {"PrintJPG", [](TZvRenderPDF& R) { R.PrintJPG(1, 1, 2, 2, kdpdf::TPdfName::FromBytes("G1")); }},
  };
  for (const auto& C : Calls) {
    SCOPED_TRACE(C.Call);
    for (bool AfterADocument : {false, true}) {
      TPdfHarness H;
      // The second round first renders a whole one-page document, so calls after EndDocument count
      // as outside a document too.
      if (AfterADocument) H.Run(1, nullptr);
      try {
        C.Run(H.Render);
        ADD_FAILURE() << "no error";
      } catch (const EKalendo& E) {
        const std::string Message = StringToUtf8(E.Message());
        EXPECT_NE(Message.find(std::string("TZvRenderPDF.") + C.Call + " was called outside a document"),
                  std::string::npos)
            << Message;
        // The message names the call order a caller has to keep, not only the method that was
        // misused.
        EXPECT_NE(Message.find("BeginDocument, then BeginPage"), std::string::npos) << Message;
      }
      // The renderer is still usable: a document in the right order follows.
      H.Output.Clear();
      // The renderer is reused after the error, and a correctly ordered document still comes out
      // with its text.
      EXPECT_NE(H.Run(1, [&](int) { H.Render.LeftText(u"after", 1, 1); }).find("(after)Tj"), std::string::npos);
    }
  }
  // The converter's cleanup may end a document that never began.
  TPdfHarness H;
  EXPECT_NO_THROW(H.Render.EndDocument());
}

TEST(PdfDocument, TextAndRectangleBuffered) {
  TPdfHarness H;
  const std::string Pdf = H.Run(1, [&](int) { DrawTextAndRectangle(H); });
  ExpectGolden(Pdf, "text-rect.pdf");
  // Without embedding, Arial is written as the standard Helvetica and no font program goes into
  // the file.
  EXPECT_NE(Pdf.find("/BaseFont /Helvetica\r\n"), std::string::npos);
  const std::string Text = CheckWithReaders(Pdf);
  // Extracted text shows the string unescaped, so the escaping in the file was correct.
  EXPECT_NE(Text.find("Hello (PDF) \\ world"), std::string::npos);
}

TEST(PdfDocument, TextAndRectangleStreamingReservesThePagesNumber) {
  TPdfHarness H;
  H.Render.SetBufferDocument(false);
  const std::string Pdf = H.Run(2, [&](int) { DrawTextAndRectangle(H); });
  ExpectGolden(Pdf, "text-rect-stream.pdf");
  // Catalog 1, outlines 2, procset 3, the page tree reserved as 4, font 5,
  // page 1 (6, 7), page 2 (8, 9); the tree is written last, before the
  // information dictionary.
  EXPECT_NE(ObjectText(Pdf, 1).find("/Pages 4 0 R\r\n"), std::string::npos);
  // Each of the two pages names the reserved object 4 as its parent before that object is written.
  EXPECT_EQ(CountOf(Pdf, "/Parent 4 0 R\r\n"), 2u);
  EXPECT_NE(ObjectText(Pdf, 4).find("/Kids [ 6 0 R 8 0 R ] "), std::string::npos);
  // Object 9, the second page's content, comes before object 4 in the file: in streaming mode the
  // page tree can only be written once the page count is known.
  EXPECT_LT(Pdf.find("9 0 obj"), Pdf.find("4 0 obj"));
  // A streaming document cannot know in advance whether images will follow, so its procedure set
  // lists the image procedures too.
  EXPECT_NE(ObjectText(Pdf, 3).find("[/PDF /Text /ImageB /ImageC /ImageI]"), std::string::npos);
  const std::string Text = CheckWithReaders(Pdf);
  EXPECT_EQ(CountOf(Text, "Hello (PDF)"), 2u);
}

TEST(PdfDocument, PageReferencesBreakAfterEvery25th) {
  {
    TPdfHarness H;
    const std::string Pdf = H.Run(27, nullptr);
    // In buffered mode the page tree is object 3.
    const std::string Pages = ObjectText(Pdf, 3);
    const std::size_t Kids = Pages.find("/Kids");
    ExpectGolden(Pages.substr(Kids, Pages.find(">>", Kids) - Kids), "kids-27.txt");
    // With 27 pages the 26th reference, 54, is followed by a line break and the 27th, 56, closes
    // the list.
    EXPECT_NE(Pages.find("54 0 R \r\n56 0 R ] \r\n"), std::string::npos);
    CheckWithReaders(Pdf);
    kdtest::TempDir Dir;
    kdtest::WriteFileBytes(Dir / "p.pdf", Pdf);
    // pdfinfo must count all 27 pages, so line breaks in the kids array do not hide any page.
    EXPECT_NE(kdtest::RunCommand({"pdfinfo", (Dir / "p.pdf").string()}).Out.find("Pages:           27\n"),
              std::string::npos);
  }
  {
    // With 26 pages the final removal takes the LF of the break after the
    // 26th reference: the list ends with a blank and a lone CR.
    TPdfHarness H;
    const std::string Pdf = H.Run(26, nullptr);
    // The 26th reference, 54, is followed by only a CR before the closing bracket.
    EXPECT_NE(ObjectText(Pdf, 3).find("54 0 R \r ] \r\n"), std::string::npos);
    CheckWithReaders(Pdf);
  }
}

TEST(PdfDocument, PageSizesComeFromThePaperOfEachPage) {
  TPdfHarness H;
  // The handler draws nothing, so both pages keep the default Letter media box.
  const std::string Pdf = H.Run(2, [&](int Page) { (void)Page; });
  EXPECT_EQ(CountOf(Pdf, "/MediaBox [0 0 612 792]"), 2u);
  TPdfHarness L;
  // An 11 by 8.5 inch paper gives 792 by 612 points, so width and height come from the paper and
  // are not swapped.
  L.Render.snPaperWidth = 11.0;
  L.Render.snPaperHeight = 8.5;
  const std::string Landscape = L.Run(1, nullptr);
  kdtest::TempDir Dir;
  kdtest::WriteFileBytes(Dir / "l.pdf", Landscape);
  EXPECT_NE(kdtest::RunCommand({"pdfinfo", (Dir / "l.pdf").string()}).Out.find("792 x 612 pts"), std::string::npos);
}

TEST(PdfDocument, LinksFromTextAndHyperlinks) {
  TPdfHarness H;
  const std::string Pdf = H.Run(2, [&](int Page) {
    if (Page == 1) {
      // The paper height is set before drawing so the link rectangle on page 1 is measured from an
      // 11-inch page.
      H.Render.snPaperHeight = 11.0;
      H.Render.LeftText(u"HTTP://example.com/a(b)", 1.0, 1.0);
    } else {
      // The backslash in the hyperlink must be doubled in the URI string.
      H.State.Hyperlink = u"http://example.com/x\\y";
      H.Render.LeftText(u"http://example.com/two", 1.0, 2.0);
      H.State.Hyperlink.clear();
    }
  });
  // A text starting with "http://" in any letter case is a link, and so is a
  // text drawn while a hyperlink is set; URIs are escaped like any string.
  EXPECT_NE(Pdf.find("/URI (HTTP://example.com/a\\(b\\))"), std::string::npos);
  EXPECT_NE(Pdf.find("/URI (http://example.com/x\\\\y)"), std::string::npos);
  EXPECT_EQ(CountOf(Pdf, "/Subtype /Link"), 3u);
  EXPECT_NE(Pdf.find("/Annots [\r\n"), std::string::npos);
  CheckWithReaders(Pdf);
}

TEST(PdfDocument, LinkRectangleUsesItsOwnPageHeight) {
  TPdfHarness H;
  H.State.LineHeight = 0.2f;
  H.Render.BeginDocument();
  H.Render.snPaperHeight = 11.0;
  H.Render.BeginPage();
  H.Render.LeftText(u"http://a", 1.0, 1.0);
  H.Render.EndPage();
  // The second page is shorter, but the link on page 1 must still be placed on its own 11-inch
  // height and not on the 5 inches in force when the document ends.
  H.Render.snPaperHeight = 5.0;
  H.Render.BeginPage();
  H.Render.EndPage();
  H.Render.EndDocument();
  const std::string Pdf(reinterpret_cast<const char*>(H.Output.Memory()), static_cast<std::size_t>(H.Output.GetSize()));
  // Y1 = 1 + 0.2 * 0.2 inches on an 11-inch page: (11 - 1.04) * 72 = 717.12.
  EXPECT_NE(Pdf.find("/Rect [72.0000 717.1200 "), std::string::npos) << Pdf;
}

TEST(PdfDocument, DisableHyperlinksWritesNoAnnotations) {
  TPdfHarness H;
  H.Render.SetDisableHyperlinks(true);
  H.State.Hyperlink = u"http://x";
  const std::string Pdf = H.Run(1, [&](int) { H.Render.LeftText(u"http://example.com", 1, 1); });
  EXPECT_EQ(Pdf.find("/Annots"), std::string::npos);
  EXPECT_EQ(Pdf.find("/Link"), std::string::npos);
}

TEST(PdfDocument, InformationDictionaryEscapesAndOmitsEmptyTexts) {
  TPdfHarness H;
  H.Render.GetDocInfo()->SetTitle(u"A (b) \\ c \u00E9\u4E2D");
  // The empty creator is left out of the dictionary rather than written as an empty string.
  H.Render.GetDocInfo()->SetCreator(u"");
  H.Render.GetDocInfo()->SetProducer(u"Maker");
  const std::string Pdf = H.Run(1, nullptr);
  // In the expected text é is written as the single byte E9 and the Chinese character, which has
  // no such byte, as "?"; the creation date comes from the harness's clock.
  const std::string Info = ObjectText(Pdf, 7);
  EXPECT_EQ(Info,
            "7 0 obj\r\n<<\r\n/Title (A \\(b\\) \\\\ c \xE9?)\r\n/Producer (Maker)\r\n"
            "/CreationDate (D:20261215030405)\r\n>>\r\nendobj\r\n");
  CheckWithReaders(Pdf);
  kdtest::TempDir Dir;
  kdtest::WriteFileBytes(Dir / "i.pdf", Pdf);
  EXPECT_NE(kdtest::RunCommand({"pdfinfo", (Dir / "i.pdf").string()}).Out.find("Producer:        Maker"),
            std::string::npos);
}

TEST(PdfDocument, CompressionHookEncodesContentAndFontStreams) {
  TPdfHarness H;
  int Calls = 0;
  H.Render.SetUseCompression(true);
  // The hook gets each stream to encode with FlateDecode proposed as the method; setting Method
  // changes the filter name written for that stream.
  H.Render.SetOnCompress([&](TStream& In, TStream& Out, String& Method) {
    ++Calls;
    EXPECT_EQ(Method, u"FlateDecode");
    // The input arrives rewound to 0, so a hook can read it without seeking first.
    EXPECT_EQ(In.GetPosition(), 0);
    AsciiHexEncode(In, Out);
    Method = u"ASCIIHexDecode";
  });
  H.Render.SetEmbedFonts(true);
  const std::string Pdf = H.Run(1, [&](int) {
    DrawTextAndRectangle(H);
    H.SetFont(u"DejaVu Sans", 12);
    H.Render.LeftText(u"Embedded", 1, 4);
  });
  // The content stream and the embedded font program.
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(CountOf(Pdf, "/Filter [/ASCIIHexDecode]"), 2u);
  // /Length1 is present only for the embedded DejaVu Sans program, the second compressed stream.
  EXPECT_NE(Pdf.find("/Length1 "), std::string::npos);
  const std::string Text = CheckWithReaders(Pdf);
  EXPECT_NE(Text.find("Hello"), std::string::npos);
  EXPECT_NE(Text.find("Embedded"), std::string::npos);
}

// A hook as an application writes it for several threads: zlib for most
// pages, ASCII hex (and its filter name) for those with "Odd" in them.
void DeflateOrHex(TStream& In, TStream& Out, String& Method) {
  std::string Data(static_cast<std::size_t>(In.GetSize()), '\0');
  // The whole input is read to decide the encoding, which leaves In at its end.
  In.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  if (Data.find("Odd") != std::string::npos) {
    // The hex encoder reads from the current position, so In must be rewound first or it would
    // encode nothing.
    In.SetPosition(0);
    AsciiHexEncode(In, Out);
    Method = u"ASCIIHexDecode";
    return;
  }
  // compressBound gives the largest size compress may need, and compress then sets Size to the
  // bytes actually written; Method stays FlateDecode.
  uLongf Size = compressBound(static_cast<uLong>(Data.size()));
  std::string Packed(Size, '\0');
  // ASSERT_EQ in a void function only returns from it, so a failed compress fails the test without
  // writing anything.
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Data.data()),
                     static_cast<uLong>(Data.size())),
            Z_OK);
  Out.WriteBuffer(Packed.data(), static_cast<std::int64_t>(Size));
}

void DrawNumberedPage(TPdfHarness& H, int Page) {
  H.SetFont(u"Arial", 12);
  // Odd pages contain "Odd" and get hex from DeflateOrHex, even pages get zlib.
  H.Render.LeftText(String(Page % 2 != 0 ? u"Odd page " : u"Even page ") + IntToStr(Page), 1.0, 1.0);
  // The rectangle grows by 0.1 inch a page, so no two pages have the same content stream.
  H.Render.Rectangle(1.0, 1.5, 3.0, 2.5 + Page * 0.1);
}

TEST(PdfDocument, BackgroundCompressionWritesTheSameBytes) {
  const std::thread::id Caller = std::this_thread::get_id();
  // Write renders nine pages with the given number of compression threads and reports whether the
  // hook ran anywhere but the calling thread.
  auto Write = [&](int Threads, bool& OtherThread) {
    TPdfHarness H;
    std::mutex Lock;
    std::set<std::thread::id> Seen;
    // The counter is atomic because the hook may run on several worker threads at once.
    std::atomic<int> Calls = 0;
    H.Render.SetUseCompression(true);
    H.Render.SetCompressThreads(Threads);
    H.Render.SetOnCompress([&](TStream& In, TStream& Out, String& Method) {
      {
        const std::lock_guard Guard(Lock);
        Seen.insert(std::this_thread::get_id());
      }
      DeflateOrHex(In, Out, Method);
      ++Calls;
    });
    std::string Pdf = H.Run(9, [&](int Page) {
      DrawNumberedPage(H, Page);
      // Finished pages are compressed before the document ends.
      const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Only with worker threads, and only on page 9, the test waits up to 10 seconds for a first
      // hook call, showing that finished pages are compressed while the document is still open.
      while (Threads > 0 && Page == 9 && Calls == 0 && std::chrono::steady_clock::now() < Until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(Calls, 9);
    // OtherThread is true when the hook ran on more than one thread or never on the caller.
    OtherThread = Seen.size() > 1 || !Seen.contains(Caller);
    return Pdf;
  };
  bool OtherThread = false;
  const std::string InTheCaller = Write(0, OtherThread);
  EXPECT_FALSE(OtherThread);
  // Of pages 1 to 9, the five odd pages 1, 3, 5, 7 and 9 are hex-encoded and the four even pages
  // deflated.
  EXPECT_EQ(CountOf(InTheCaller, "/Filter [/ASCIIHexDecode]"), 5u);
  EXPECT_EQ(CountOf(InTheCaller, "/Filter [/FlateDecode]"), 4u);
  const std::string Text = CheckWithReaders(InTheCaller);
  EXPECT_NE(Text.find("Odd page 9"), std::string::npos);
  EXPECT_NE(Text.find("Even page 8"), std::string::npos);
  for (int Threads : {1, 3}) {
    // One or three worker threads must produce exactly the bytes of the run in the caller, so
    // streams are written in page order whichever thread encodes them.
    EXPECT_EQ(Write(Threads, OtherThread), InTheCaller) << Threads;
    EXPECT_TRUE(OtherThread) << Threads;
  }
}

TEST(PdfDocument, BackgroundCompressionFailureReachesTheCaller) {
  TPdfHarness H;
  std::atomic<int> Calls = 0;
  H.Render.SetUseCompression(true);
  H.Render.SetCompressThreads(2);
  H.Render.SetOnCompress([&](TStream& In, TStream& Out, String& Method) {
    // The third encoding fails on a worker thread; the exception must reach Run in the caller with
    // its type and message.
    if (++Calls == 3) throw std::runtime_error("encoder failed");
    DeflateOrHex(In, Out, Method);
  });
  try {
    H.Run(8, [&](int Page) { DrawNumberedPage(H, Page); });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "encoder failed");
  }
  // The next document is whole.
  H.Output.Clear();
  // Starting the counter at 10 means ++Calls never reaches 3 again, so the next document encodes
  // without failing.
  Calls = 10;
  const std::string Text = CheckWithReaders(H.Run(4, [&](int Page) { DrawNumberedPage(H, Page); }));
  EXPECT_NE(Text.find("Even page 4"), std::string::npos);
}

// A renderer that writes one empty page without reading the snapshot.
struct TOneEmptyPage : TZvRenderPDF {
  // RenderPage ignores the snapshot and writes one empty page, so PrintRender's file handling can
  // be tested without recorded content.
  void RenderPage(int) override {
    BeginDocument();
    BeginPage();
    EndPage();
    EndDocument();
  }
};

TEST(PdfDocument, PrintRenderCreatesTheFileWithTheExtension) {
  kdtest::TempDir Dir;
  TOneEmptyPage R;
  TMemoryStream Snp;
  // A name without an extension gets ".pdf" appended.
  R.PrintRender(&Snp, Utf8ToString((Dir / "report").string()));
  EXPECT_TRUE(std::filesystem::exists(Dir / "report.pdf"));
  CheckWithReaders(kdtest::ReadFileBytes(Dir / "report.pdf"));
  // A folder with a "." keeps the name as it is.
  std::filesystem::create_directory(Dir / "v1.2");
  TOneEmptyPage R2;
  // Only the last path part is checked for an extension: "out" has none, yet no ".pdf" is added
  // because the folder name holds a dot.
  R2.PrintRender(&Snp, Utf8ToString((Dir / "v1.2" / "out").string()));
  EXPECT_TRUE(std::filesystem::exists(Dir / "v1.2" / "out"));
}

TEST(PdfDocument, AFailedRunLeavesAnEarlierFileAsItWas) {
  kdtest::TempDir Dir;
  const std::filesystem::path File = Dir / "report.pdf";
  {
    std::ofstream Earlier(File, std::ios::binary);
    Earlier << "earlier";
  }
  for (bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered);
    struct TFailing : TZvRenderPDF {
      // The failure comes after a whole page has been written, in the middle of a document, so a
      // partial file exists in streaming mode.
      void RenderPage(int) override {
        BeginDocument();
        BeginPage();
        LeftText(u"some text", 1.0, 1.0);
        EndPage();
        throw EWriteError(u"disk full");
      }
    } R;
    R.SetBufferDocument(Buffered);
    TMemoryStream Snp;
    EXPECT_THROW(R.PrintRender(&Snp, Utf8ToString(File.string())), EWriteError);
    // The earlier file keeps its bytes in both modes.
    EXPECT_EQ(kdtest::ReadFileBytes(File), "earlier");
    // Nothing but the earlier file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
  }
  // A run that succeeds replaces it.
  TOneEmptyPage R;
  TMemoryStream Snp;
  R.PrintRender(&Snp, Utf8ToString(File.string()));
  CheckWithReaders(kdtest::ReadFileBytes(File));
  // The successful run replaces the file in place and leaves only one entry in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}

TEST(PdfDocument, UncreatableFileRaisesAndWritesNothing) {
  kdtest::TempDir Dir;
  struct TCounting : TZvRenderPDF {
    // Rendered counts RenderPage calls; a count of 0 below shows the file is created before any
    // page is rendered.
    void RenderPage(int) override { ++Rendered; }
    int Rendered = 0;
  } R;
  const String Name = Utf8ToString((Dir / "missing" / "x.pdf").string());
  try {
    TMemoryStream Snp;
    R.PrintRender(&Snp, Name);
    FAIL() << "no error";
  } catch (const EFCreateError& E) {
    EXPECT_NE(E.Message().find(Name), String::npos);
  }
  EXPECT_EQ(R.Rendered, 0);
  // A failed creation leaves nothing behind in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));

  // Buffered and streaming documents without an output stream create the file
  // from the output name: the error comes before a byte is written.
  for (bool Buffered : {true, false}) {
    TZvRenderPDF P;
    P.SetBufferDocument(Buffered);
    P.SetOutputFileName(Name);
    // Buffered, BeginDocument opens nothing and EndDocument fails when it creates the file;
    // streaming, BeginDocument fails, and the following EndDocument is a cleanup call that must
    // not throw.
    if (Buffered) {
      P.BeginDocument();
      EXPECT_THROW(P.EndDocument(), EFCreateError);
    } else {
      EXPECT_THROW(P.BeginDocument(), EFCreateError);
      P.EndDocument();
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

TEST(PdfDocument, ManyPagesInBothModesStayValid) {
  for (bool Buffered : {true, false}) {
    TPdfHarness H;
    H.Render.SetBufferDocument(Buffered);
    const std::string Pdf = H.Run(120, [&](int Page) {
      // Fonts alternate by page and sizes cycle through 10, 11 and 12, so many font switches occur
      // across 120 pages.
      H.SetFont(Page % 2 ? u"Arial" : u"Times New Roman", 10 + Page % 3);
      H.Render.LeftText(u"Page " + IntToStr(Page), 1, 1);
      H.Render.Rectangle(1, 2, 2, 3);
    });
    const std::string Text = CheckWithReaders(Pdf);
    EXPECT_NE(Text.find("Page 120"), std::string::npos);
  }
}

}  // namespace

namespace {

// A small image object as image support writes them: a JPEG XObject.
class TTestImage : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override {
    // Twelve bytes, three for each of the 2 by 2 pixels: red, green, blue and white.
    const std::uint8_t Pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const std::vector<std::uint8_t> Jpeg = EncodeJpeg(Pixels, 2, 2, 6, jpfRGB24, 90);
    // The object carries its own number and image name, and /Length is the exact size of the JPEG
    // bytes between stream and endstream.
    FData = std::to_string(FID) + " 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Name /" +
            FObjectName.Escaped() +
            "\r\n/Width 2 /Height 2 \r\n/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB /Length " +
            std::to_string(Jpeg.size()) + " /Filter [/DCTDecode ]\r\n>>\r\nstream\r\n" +
            std::string(Jpeg.begin(), Jpeg.end()) + "endstream\r\nendobj\r\n\r\n";
  }
};

TEST(PdfDocument, ImagesAreNumberedListedAndPlacedInBothModes) {
  for (bool Buffered : {true, false}) {
    SCOPED_TRACE(Buffered);
    TPdfHarness H;
    H.Render.SetBufferDocument(Buffered);
    std::vector<std::string> Names;
    const std::string Pdf = H.Run(2, [&](int Page) {
      // The test peer reaches the renderer's document; AddImage takes ownership of the image and
      // returns its name, G1 then G2.
      kdpdf::detail::TDocument& Document = kdpdftest::TRenderPDFPeer::Document(H.Render);
      const kdpdf::TPdfName Name = Document.AddImage(std::make_unique<TTestImage>(&Document));
      Names.push_back(Name.Escaped());
      if (Page == 2) H.State.Hyperlink = u"http://image";
      H.Render.PrintJPG(1, 1, 3, 2, Name);
      H.State.Hyperlink.clear();
    });
    ASSERT_EQ(Names, (std::vector<std::string>{"G1", "G2"}));
    // The image from 1,1 to 3,2 inches is 144 by 72 points; its lower left lands at x 72 and, on
    // an 11-inch page, at y (11 - 2) * 72 = 648.
    EXPECT_NE(Pdf.find("q\r\n144.0000 0 0 72.0000 72.0000 648.0000 cm\r\n/G1 Do\r\nQ\r\n"), std::string::npos);
    // An image drawn while a hyperlink is set gets a link annotation like text does.
    EXPECT_NE(Pdf.find("/URI (http://image)"), std::string::npos);
    EXPECT_EQ(CountOf(Pdf, "/Subtype /Image"), 2u);
    // Buffered: every page lists both images; streaming: each page its own.
    const std::regex G2(R"(/G2 \d+ 0 R\r\n)");
    EXPECT_EQ(CountOf(Pdf, "/XObject <<\r\n/G1 "), Buffered ? 2u : 1u);
    EXPECT_EQ(std::distance(std::sregex_iterator(Pdf.begin(), Pdf.end(), G2), std::sregex_iterator()),
              Buffered ? 2 : 1);
    EXPECT_NE(Pdf.find("[/PDF /Text /ImageB /ImageC /ImageI]"), std::string::npos);
    CheckWithReaders(Pdf);
  }
}

}  // namespace
