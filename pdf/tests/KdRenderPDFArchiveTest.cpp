// Archival files (PDF/A-1b, -2b, -3b), attachments and Factur-X invoices:
// what the validators accept, what the metadata says, reproducible bytes,
// and the refusals of what a level cannot hold.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "KdFiler.h"
#include "KdRenderPDFTestSupport.h"
#include "support/TestSupport.h"

namespace {

// The validator program comes from a build definition; Validate runs it with a level name such as
// "2b" and the file path.
const std::string CheckPdfa = KD_CHECK_PDFA;

// A report with what archival files must carry well: the standard faces, a
// font that is not installed, text beyond the code page, a picture, a hatch
// pattern and a link.
void RecordReport(TMemoryStream& Stream, int Pages = 2) {
  // The writer records into the caller's stream (smUser with SetStream), and nothing is recorded
  // until Execute runs the OnPrint handler, so the stream holds a complete snapshot only once
  // RecordReport returns.
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Stream);
  // The handler captures Writer by reference and Pages by value; it runs only inside Execute,
  // while Writer is still alive.
  Writer.SetOnPrint(TNotifyEvent([&Writer, Pages](TObject*) {
    for (int Page = 1; Page <= Pages; ++Page) {
      // Page 1 is already open when the handler starts, so NewPage is called only before pages 2
      // to Pages.
      if (Page > 1) Writer.NewPage();
      Writer.SetFont(u"Arial", 12);
      // Accented Latin letters and the euro sign put characters beyond plain ASCII into a standard
      // face.
      Writer.PrintXY(1, 1, u"Page " + IntToStr(Page) + u": Arial, crème brûlée, 25 €");
      Writer.SetFont(u"Times New Roman", 12);
      Writer.SetBold(true);
      // Greek, Cyrillic and Chinese in one line cannot be shown through any single-byte code page.
      Writer.PrintXY(1, 1.3, u"Times bold – Ελληνικά, Кириллица, 中文");
      Writer.SetBold(false);
      Writer.SetFont(u"Courier New", 10);
      Writer.PrintXY(1, 1.6, u"Courier New 10");
      // A face name that no system has, so rendering must take a substitute that the archival
      // validator still accepts.
      Writer.SetFont(u"No Such Face Anywhere", 11);
      Writer.PrintXY(1, 1.9, u"A face nobody installed");
      // A navy diagonal-cross hatch turns the rectangle below into a pattern fill, not a plain
      // colour.
      Writer.SetBrush(clNavy, bsDiagCross, nullptr);
      Writer.Rectangle(1, 2.2, 3, 2.8);
      TBitmap Bitmap(16, 8);
      // The 16 by 8 bitmap is red in columns 0 to 7 and teal in columns 8 to 15, so it has more
      // than one colour.
      for (int X = 0; X < 16; ++X)
        for (int Y = 0; Y < 8; ++Y) Bitmap.SetPixel(X, Y, X < 8 ? clRed : clTeal);
      Writer.PrintBitmapRect(4, 2.2, 6, 3.2, &Bitmap);
      Writer.SetFont(u"Arial", 12);
      Writer.GotoXY(1, 3.6);
      // The query holds "?", "=" and "&", which must come out correctly in the link annotation and
      // its URI string.
      Writer.StartLink(u"https://example.org/report?a=1&b=2");
      Writer.Print(u"A link");
      Writer.EndLink();
    }
  }));
  // Execute runs the handler once and leaves the recorded snapshot in Stream for the renders that
  // follow.
  Writer.Execute();
}

// The fixed clock makes every render in this file repeatable; the metadata test expects
// 2026-12-18T09:30:15+01:00 from it, so the last field, 60, comes out as the +01:00 offset.
TPDFDateTime FixedTime() { return TPDFDateTime{2026, 12, 18, 9, 30, 15, 60}; }

std::string Render(TMemoryStream& Snapshot, const std::filesystem::path& File,
                   const std::function<void(TZvRenderPDF&)>& Setup) {
  // Each call builds a fresh renderer with the fixed clock, lets Setup choose level, mode and
  // attachments, renders the snapshot to File and returns the bytes written to disk.
  TZvRenderPDF Pdf;
  Pdf.SetClock(FixedTime);
  Setup(Pdf);
  // One snapshot is rendered several times in a test, and each render leaves it at its end;
  // without this rewind the next render would find no pages.
  Snapshot.SetPosition(0);
  Pdf.PrintRender(&Snapshot, Utf8ToString(File.string()));
  return kdtest::ReadFileBytes(File);
}

std::string Validate(const std::string& Level, const std::filesystem::path& File) {
  const kdtest::CommandResult Result = kdtest::RunCommand({CheckPdfa, Level, File.string()});
  // An empty string means the validator exited with 0, so EXPECT_EQ(..., "") passes on success and
  // prints the validator's own output and errors on failure.
  return Result.ExitCode == 0 ? std::string() : Result.Out + Result.Err;
}

std::string Between(const std::string& Text, const std::string& From, const std::string& To) {
  // Returns the text between the first From and the next To after it, or an empty string when
  // either is missing; for example, Between("/ID [<ab> <cd>]", "/ID [<", ">") gives "ab".
  const std::size_t Start = Text.find(From);
  if (Start == std::string::npos) return {};
  const std::size_t End = Text.find(To, Start + From.size());
  return End == std::string::npos ? std::string() : Text.substr(Start + From.size(), End - Start - From.size());
}

TEST(PdfArchive, EveryLevelPassesTheValidatorsInEveryWritingMode) {
  kdtest::TempDir Dir;
  TMemoryStream Snapshot;
  RecordReport(Snapshot);
  const struct {
    TPDFConformance Level;
    const char* Name;
    bool Buffered;
    int Flate;
  } Cases[] = {
      {pcPDFA1b, "1b", true, 0},  {pcPDFA1b, "1b", false, 9}, {pcPDFA2b, "2b", true, 9},
      {pcPDFA2b, "2b", false, 0}, {pcPDFA3b, "3b", true, 0},  {pcPDFA3b, "3b", false, 6},
  };
  // The six cases pair each level with both writing modes and with Flate levels 0, 6 and 9, so no
  // level is checked in only one mode.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Name) + (Case.Buffered ? " buffered" : " streaming") + " flate " +
                 std::to_string(Case.Flate));
    // The name joins the level with "b" or "s" for the mode, giving "1bb.pdf" and "1bs.pdf" and so
    // on, so no case overwrites another's file.
    const auto File = Dir / (std::string(Case.Name) + (Case.Buffered ? "b" : "s") + ".pdf");
    const std::string Pdf = Render(Snapshot, File, [&](TZvRenderPDF& R) {
      R.SetConformance(Case.Level);
      R.SetBufferDocument(Case.Buffered);
      R.SetFlateCompression(Case.Flate);
    });
    // PDF/A-1b files must declare version 1.4; the 2b and 3b files declare 1.7.
    EXPECT_EQ(Pdf.substr(0, 8), Case.Level == pcPDFA1b ? "%PDF-1.4" : "%PDF-1.7");
    EXPECT_EQ(Validate(Case.Name, File), "");
    // The standard faces went in as subsets of the faces that measured them.
    const kdtest::CommandResult Fonts = kdtest::RunCommand({"pdffonts", File.string()});
    // In a plain document Arial is written as the unembedded /BaseFont /Helvetica (see the
    // document tests); an archival file must contain no such reference.
    EXPECT_EQ(Fonts.Out.find("Helvetica"), std::string::npos) << Fonts.Out;
    // The subset tag ends in "+", and the trailing space makes sure the name ends there, so
    // "+Arial,Bold" or a longer name would not match.
    EXPECT_NE(Fonts.Out.find("+Arial "), std::string::npos) << Fonts.Out;
    EXPECT_NE(Fonts.Out.find("+TimesNewRoman,Bold "), std::string::npos) << Fonts.Out;
    EXPECT_NE(Fonts.Out.find("+CourierNew "), std::string::npos) << Fonts.Out;
    // Every font line, after the two heading lines, says "yes" for
    // embedded and subset.
    std::size_t Lines = 0, Embedded = 0;
    std::istringstream Rows(Fonts.Out);
    std::string Row;
    // The loop body is empty: the getline in the condition discards up to two heading lines, and
    // it stops early if the output is shorter.
    for (int Heading = 0; Heading < 2 && std::getline(Rows, Row); ++Heading) {
    }
    while (std::getline(Rows, Row)) {
      ++Lines;
      // A row counts only when the embedded and subset columns both read "yes", next to each
      // other.
      Embedded += Row.find(" yes yes ") != std::string::npos ? 1 : 0;
    }
    // More than four rows keeps the next check from passing when pdffonts lists too few fonts:
    // this report alone uses Arial, bold Times, Courier New and a substitute face.
    EXPECT_GT(Lines, 4u) << Fonts.Out;
    EXPECT_EQ(Embedded, Lines) << "a font is not embedded as a subset:\n" << Fonts.Out;
  }
}

TEST(PdfArchive, MetadataAndInformationAgreeWithTheirTimeZoneAndEscapes) {
  kdtest::TempDir Dir;
  TMemoryStream Snapshot;
  RecordReport(Snapshot, 1);
  const std::string Pdf = Render(Snapshot, Dir / "a.pdf", [](TZvRenderPDF& R) {
    R.SetConformance(pcPDFA2b);
    // The title holds "<", ">", "&" and a double quote, each of which must become an XML entity in
    // the XMP packet.
    R.GetDocInfo()->SetTitle(u"Rechnung <Nr. 7> & \"Mahnung\"");
    R.GetDocInfo()->SetAuthor(u"Müller & Søn");
    R.GetDocInfo()->SetSubject(u"Plain subject");
    R.GetDocInfo()->SetKeyWords(u"invoice, 2026");
  });
  EXPECT_NE(Pdf.find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rechnung &lt;Nr. 7&gt; &amp; "
                     "&quot;Mahnung&quot;</rdf:li></rdf:Alt></dc:title>"),
            std::string::npos);
  // The author goes into XMP as UTF-8 bytes, here ü as C3 BC and ø as C3 B8, with "&" escaped.
  EXPECT_NE(Pdf.find("<rdf:li>M\xC3\xBCller &amp; S\xC3\xB8n</rdf:li>"), std::string::npos);
  // The XMP creation date carries the fixed clock's +01:00 offset, in the form metadata readers
  // expect.
  EXPECT_NE(Pdf.find("<xmp:CreateDate>2026-12-18T09:30:15+01:00</xmp:CreateDate>"), std::string::npos);
  // pdfaid:part must match the level chosen in Setup, 2 for pcPDFA2b.
  EXPECT_NE(Pdf.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  // Info: Unicode where ASCII does not do, the dates with their offset.
  EXPECT_NE(Pdf.find("/Author <FEFF004D00FC006C006C00650072002000260020005300F8006E>"), std::string::npos);
  // A subject that is plain ASCII stays a literal string in the information dictionary, not UTF-16
  // hex.
  EXPECT_NE(Pdf.find("/Subject (Plain subject)"), std::string::npos);
  // The information dictionary writes the same instant as the XMP date, in the form
  // D:YYYYMMDDHHmmSS+HH'mm'.
  EXPECT_NE(Pdf.find("/CreationDate (D:20261218093015+01'00')"), std::string::npos);
  EXPECT_NE(Pdf.find("/ModDate (D:20261218093015+01'00')"), std::string::npos);
  EXPECT_EQ(Validate("2b", Dir / "a.pdf"), "");
}

TEST(PdfArchive, TheSameReportGivesTheSameBytesWhereverAndWheneverItIsMade) {
  kdtest::TempDir One, Two;
  TMemoryStream Snapshot;
  RecordReport(Snapshot);
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1797552000", 1), 0);  // 2026-12-18 00:00:00 UTC
  // Make sets no clock, so the creation time must come from SOURCE_DATE_EPOCH; the two calls
  // differ only in their folder.
  auto Make = [&](const kdtest::TempDir& Dir) {
    TZvRenderPDF Pdf;
    Pdf.SetConformance(pcPDFA1b);
    Snapshot.SetPosition(0);
    Pdf.PrintRender(&Snapshot, Utf8ToString((Dir / "report.pdf").string()));
    return kdtest::ReadFileBytes(Dir / "report.pdf");
  };
  // Equal bytes from two different folders show that neither the path nor the moment of the run
  // reaches the output.
  const std::string A = Make(One), B = Make(Two);
  EXPECT_EQ(A, B);
  // A time taken from SOURCE_DATE_EPOCH is UTC, so both dates end in Z and carry no offset.
  EXPECT_NE(A.find("/CreationDate (D:20261218000000Z)"), std::string::npos);
  EXPECT_NE(A.find("<xmp:CreateDate>2026-12-18T00:00:00Z</xmp:CreateDate>"), std::string::npos);

  // The identifier follows the content.
  TMemoryStream Other;
  RecordReport(Other, 3);
  TZvRenderPDF Pdf;
  Pdf.SetConformance(pcPDFA1b);
  Pdf.PrintRender(&Other, Utf8ToString((One / "other.pdf").string()));
  const std::string C = kdtest::ReadFileBytes(One / "other.pdf");
  // 32 hex digits make a 16-byte identifier.
  EXPECT_EQ(Between(A, "/ID [<", ">").size(), 32u);
  // The three-page report gets a different identifier than the two-page one, so the identifier
  // follows the content and not only the time.
  EXPECT_NE(Between(A, "/ID [<", ">"), Between(C, "/ID [<", ">"));

  // A value that is not a number must raise EKalendo rather than fall back to the clock.
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "tomorrow", 1), 0);
  TZvRenderPDF Bad;
  Bad.SetConformance(pcPDFA1b);
  Snapshot.SetPosition(0);
  try {
    Bad.PrintRender(&Snapshot, Utf8ToString((Two / "bad.pdf").string()));
    ADD_FAILURE() << "a malformed SOURCE_DATE_EPOCH was taken";
  } catch (const EKalendo& E) {
    // The message quotes the rejected value, so a user can see what the environment held.
    EXPECT_NE(std::string(E.what()).find("SOURCE_DATE_EPOCH is not a number of seconds since 1970: 'tomorrow'"),
              std::string::npos)
        << E.what();
  }
  // The variable is cleared so that the renders below use Render's fixed clock again.
  unsetenv("SOURCE_DATE_EPOCH");

  // A caller's identifier wins; a plain file carries one only then.
  const std::string Set =
      Render(Snapshot, One / "id.pdf", [](TZvRenderPDF& R) { R.SetDocumentID(std::string("0123456789abcdef")); });
  // A caller's 16-character identifier is written hex-encoded, each character as two digits, here
  // "0" as 30, and the same value fills both halves of the /ID array.
  EXPECT_NE(Set.find("/ID [<30313233343536373839616263646566> <30313233343536373839616263646566>]"), std::string::npos);
  const std::string Plain = Render(Snapshot, One / "plain.pdf", [](TZvRenderPDF&) {});
  // Without a conformance level or a caller's identifier, no /ID is written and the header stays
  // at 1.3.
  EXPECT_EQ(Plain.find("/ID"), std::string::npos);
  EXPECT_EQ(Plain.substr(0, 8), "%PDF-1.3");
}

TEST(PdfArchive, WhatALevelCannotHoldIsRefusedAndNoFileTakesTheName) {
  kdtest::TempDir Dir;
  const auto File = Dir / "kept.pdf";
  // The file already on disk must survive every refusal below unchanged.
  kdtest::WriteFileBytes(File, "an older file");
  const std::string Invoice = kdtest::ReadFileBytes(std::filesystem::path(KD_GUIDE_EXAMPLES) / "invoice-en16931.xml");
  const struct {
    const char* Name;
    std::function<void(TZvRenderPDF&)> Setup;
    std::function<void(TZvSNPWriter&)> Draw;
    const char* Message;
  } Cases[] = {
      {"attachment in PDF/A-1",
       [](TZvRenderPDF& R) {
         R.SetConformance(pcPDFA1b);
         // The arguments are the attachment's name, bytes, MIME type, relationship, description
         // and time.
         R.AttachFile(u"data.csv", "a,b\n", "text/csv", afData, u"", FixedTime());
       },
       {},
       "The attachment 'data.csv' cannot be embedded: PDF/A-1 allows no embedded files"},
      {"plain attachment in PDF/A-2",
       [](TZvRenderPDF& R) {
         R.SetConformance(pcPDFA2b);
         // Under PDF/A-2 only embedded PDF/A files are allowed, so a CSV is refused even though
         // PDF/A-2 can hold attachments.
         R.AttachFile(u"data.csv", "a,b\n", "text/csv", afData, u"", FixedTime());
       },
       {},
       "PDF/A-2 allows only PDF/A files to be embedded (use PDF/A-3)"},
      {"Factur-X outside PDF/A-3",
       [&](TZvRenderPDF& R) {
         R.SetConformance(pcPDFA2b);
         // The invoice is valid CII; only the level is wrong, and the refusal comes while
         // rendering.
         R.SetFacturX(Invoice, fxBasic, FixedTime());
       },
       {},
       "A Factur-X invoice needs a PDF/A-3 document"},
      {"a character no face has", [](TZvRenderPDF& R) { R.SetConformance(pcPDFA1b); },
       [](TZvSNPWriter& W) {
         W.NewPage();
         W.SetFont(u"Arial", 12);
         // U+0378 is unassigned, so no installed face has it; Draw adds it on a second page, which
         // is why the message names page 2.
         W.PrintXY(1, 1, u"unassigned \u0378 here");
       },
       "The character U+0378 on page 2 is in no installed font: an archival (PDF/A) file cannot show it"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemoryStream Snapshot;
    TZvSNPWriter Writer;
    Writer.SetStreamMode(smUser);
    Writer.SetStream(&Snapshot);
    // Each case records its own snapshot: one page of Arial text, plus whatever Draw adds.
    Writer.SetOnPrint(TNotifyEvent([&](TObject*) {
      Writer.SetFont(u"Arial", 12);
      Writer.PrintXY(1, 1, u"Page one");
      if (Case.Draw) Case.Draw(Writer);
    }));
    Writer.Execute();
    // Both writing modes are tried, so a streaming run that has begun writing must be refused just
    // as cleanly as a buffered one.
    for (const bool Buffered : {true, false}) {
      TZvRenderPDF Pdf;
      Pdf.SetBufferDocument(Buffered);
      Case.Setup(Pdf);
      Snapshot.SetPosition(0);
      try {
        Pdf.PrintRender(&Snapshot, Utf8ToString(File.string()));
        ADD_FAILURE() << "not refused";
      } catch (const EKalendo& E) {
        EXPECT_NE(std::string(E.what()).find(Case.Message), std::string::npos) << E.what();
      }
      EXPECT_EQ(kdtest::ReadFileBytes(File), "an older file");
      // Exactly one entry in the folder means no temporary or partial file was left beside the
      // kept one.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
    }
  }
}

TEST(PdfArchive, AFacturXInvoiceIsEmbeddedDescribedAndComesBackByteForByte) {
  kdtest::TempDir Dir;
  TMemoryStream Snapshot;
  RecordReport(Snapshot, 1);
  const std::string Invoice = kdtest::ReadFileBytes(std::filesystem::path(KD_GUIDE_EXAMPLES) / "invoice-en16931.xml");
  const std::string Pdf = Render(Snapshot, Dir / "invoice.pdf", [&](TZvRenderPDF& R) {
    R.SetConformance(pcPDFA3b);
    R.SetFacturX(Invoice, fxEN16931, FixedTime());
    // A supplementary attachment goes in beside the invoice; afSupplement shows up as
    // /AFRelationship /Supplement.
    R.AttachFile(u"delivery-note.txt", "Delivered 16 December.\n", "text/plain", afSupplement, u"Delivery note",
                 FixedTime());
  });
  EXPECT_EQ(Validate("3b", Dir / "invoice.pdf"), "");
  // fxEN16931 appears in the Factur-X metadata as "EN 16931".
  EXPECT_NE(Pdf.find("<fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>"), std::string::npos);
  EXPECT_NE(Pdf.find("<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>"), std::string::npos);
  // An EN 16931 invoice is embedded as the Alternative form of the document.
  EXPECT_NE(Pdf.find("/AFRelationship /Alternative"), std::string::npos);
  EXPECT_NE(Pdf.find("/AFRelationship /Supplement"), std::string::npos);
  // The MIME type text/xml is written as a name, so its "/" is escaped as #2F.
  EXPECT_NE(Pdf.find("/Subtype /text#2Fxml"), std::string::npos);
  const kdtest::CommandResult Saved =
      kdtest::RunCommand({"pdfdetach", "-saveall", "-o", Dir.Path().string(), (Dir / "invoice.pdf").string()});
  // pdfdetach writes every embedded file into the test folder under its own name, so they can be
  // compared with the originals.
  ASSERT_EQ(Saved.ExitCode, 0) << Saved.Err;
  EXPECT_EQ(kdtest::ReadFileBytes(Dir / "factur-x.xml"), Invoice);
  EXPECT_EQ(kdtest::ReadFileBytes(Dir / "delivery-note.txt"), "Delivered 16 December.\n");

  // The profiles without lines carry data beside the document; XRECHNUNG
  // has its own file name.
  const std::string Minimum = Render(Snapshot, Dir / "minimum.pdf", [&](TZvRenderPDF& R) {
    R.SetConformance(pcPDFA3b);
    // The minimum profile carries no invoice lines, so its XML is embedded as /Data and not as
    // /Alternative.
    R.SetFacturX(Invoice, fxMinimum, FixedTime());
  });
  EXPECT_NE(Minimum.find("/AFRelationship /Data"), std::string::npos);
  const std::string XRechnung = Render(Snapshot, Dir / "xrechnung.pdf", [&](TZvRenderPDF& R) {
    R.SetConformance(pcPDFA3b);
    R.SetFacturX(Invoice, fxXRechnung, FixedTime());
  });
  // XRECHNUNG is embedded as xrechnung.xml rather than factur-x.xml, and the file must still pass
  // the 3b validator.
  EXPECT_NE(XRechnung.find("<fx:DocumentFileName>xrechnung.xml</fx:DocumentFileName>"), std::string::npos);
  EXPECT_EQ(Validate("3b", Dir / "xrechnung.pdf"), "");
}

TEST(PdfArchive, AnInvoiceThatIsNotCiiXmlIsRefusedAndNothingIsKept) {
  const struct {
    const char* Xml;
    const char* Message;
  } Cases[] = {
      {"<rsm:CrossIndustryInvoice xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'>",
       "The Factur-X invoice is not well-formed XML (line 1)"},
      {"", "The Factur-X invoice is not well-formed XML"},
      {"<Invoice xmlns='urn:example:not-cii'/>",
       "The Factur-X invoice's root element is 'Invoice', not a CrossIndustryInvoice"},
      {"<CrossIndustryInvoice/>",
       "The Factur-X invoice's root element is 'CrossIndustryInvoice', not a "
       "CrossIndustryInvoice of urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"},
      {"<!DOCTYPE r [<!ENTITY a SYSTEM 'file:///etc/passwd'>]><r>&a;</r>", "root element is 'r'"},
  };
  // Each case feeds one malformed or foreign invoice straight to SetFacturX; the refusal must come
  // from that call and not only later, while rendering.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Xml);
    TZvRenderPDF Pdf;
    try {
      // An empty string, a missing end tag, a wrong root, a root without the CII namespace, and a
      // document with an external entity declaration, which is judged only by its root element
      // "r".
      Pdf.SetFacturX(Case.Xml, fxEN16931, FixedTime());
      ADD_FAILURE() << "taken";
    } catch (const EKalendo& E) {
      EXPECT_NE(std::string(E.what()).find(Case.Message), std::string::npos) << E.what();
    }
    kdtest::TempDir Dir;
    TMemoryStream Snapshot;
    RecordReport(Snapshot, 1);
    // The same renderer renders afterwards with no level set, to show that the refused invoice was
    // not kept.
    Pdf.PrintRender(&Snapshot, Utf8ToString((Dir / "a.pdf").string()));
    EXPECT_EQ(kdtest::ReadFileBytes(Dir / "a.pdf").find("/EmbeddedFiles"), std::string::npos);
  }
}

TEST(PdfArchive, APlainFileWithAnAttachmentIsPdf17AndReadersFindIt) {
  kdtest::TempDir Dir;
  TMemoryStream Snapshot;
  RecordReport(Snapshot, 1);
  const std::string Pdf = Render(Snapshot, Dir / "plain.pdf", [](TZvRenderPDF& R) {
    // A file name with a non-ASCII letter and a description must both survive into the attachment
    // list.
    R.AttachFile(u"Zählung.csv", "a;b\n1;2\n", "text/csv", afData, u"Die Zählung", FixedTime());
  });
  // Embedded files lift a plain document's header from 1.3 to 1.7, and no /AFRelationship is
  // written outside the archival levels.
  EXPECT_EQ(Pdf.substr(0, 8), "%PDF-1.7");
  EXPECT_EQ(Pdf.find("/AFRelationship"), std::string::npos);
  kdpdftest::CheckWithReaders(Pdf);
  const kdtest::CommandResult List = kdtest::RunCommand({"pdfdetach", "-list", (Dir / "plain.pdf").string()});
  // pdfdetach must list the attachment under its original name, umlaut included.
  EXPECT_NE(List.Out.find("Zählung.csv"), std::string::npos) << List.Out;
}

}  // namespace

namespace {

TEST(PdfArchive, SymbolTextIsShownThroughAnEmbeddedFace) {
  kdtest::TempDir Dir;
  TMemoryStream Snapshot;
  TZvSNPWriter Writer;
  Writer.SetStreamMode(smUser);
  Writer.SetStream(&Snapshot);
  Writer.SetOnPrint(TNotifyEvent([&Writer](TObject*) {
    Writer.SetFont(u"Symbol", 12);
    // As word processors hand symbol-font text over: bytes for the font's codes.
    Writer.PrintXY(1, 1, u"\u00B7 abg \uF0B7");
    Writer.SetFont(u"ZapfDingbats", 12);
    // Check mark and star, in the dingbat face.
    Writer.PrintXY(1, 1.5, u"\u2713\u2605");
  }));
  Writer.Execute();
  // The bytes Render returns are not needed; the checks below read the file on disk.
  Render(Snapshot, Dir / "symbol.pdf", [](TZvRenderPDF& R) { R.SetConformance(pcPDFA1b); });
  EXPECT_EQ(Validate("1b", Dir / "symbol.pdf"), "");
  const kdtest::CommandResult Text = kdtest::RunCommand({"pdftotext", (Dir / "symbol.pdf").string(), "-"});
  // Both U+00B7 and the private-use U+F0B7 must come back as the bullet U+2022, and "abg" in the
  // symbol face as Greek alpha, beta and gamma, so the embedded face maps its codes to real
  // characters.
  EXPECT_NE(Text.Out.find("\u2022 \u03B1\u03B2\u03B3 \u2022"), std::string::npos) << Text.Out;
  EXPECT_NE(Text.Out.find("\u2713\u2605"), std::string::npos) << Text.Out;
}

}  // namespace

namespace {

TEST(PdfArchiveTools, Memo2pdfWritesArchivalFilesOfTheFixtures) {
  kdtest::TempDir Dir;
  // Each fixture is converted by the memo tool with --pdfa=1b and the result must pass the 1b
  // validator.
  for (const char* Fixture : {"libreoffice.rtf", "pandoc.rtf", "sample.txt"}) {
    SCOPED_TRACE(Fixture);
    const auto Out = Dir / (std::string(Fixture) + ".pdf");
    const kdtest::CommandResult Run = kdtest::RunCommand(
        {KD_MEMO2PDF, "--pdfa=1b", (kdtest::TestDataDir() / "memo" / Fixture).string(), Out.string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Validate("1b", Out), "");
  }
}

TEST(PdfArchiveTools, Snp2pdfTakesLevelsAttachmentsAndInvoicesAndRefusesWhatTheyCannotHold) {
  kdtest::TempDir Dir;
  TMemoryStream Snapshot;
  RecordReport(Snapshot, 1);
  const std::string In = (Dir / "in.snp").string();
  // The snapshot is saved as the command-line tool's input file.
  Snapshot.SaveToFile(Utf8ToString(In));
  const std::string Invoice = std::string(KD_GUIDE_EXAMPLES) + "/invoice-en16931.xml";
  kdtest::WriteFileBytes(Dir / "note.txt", "a note\n");
  // A well-formed file whose root is not a CII invoice, for the refusal case.
  kdtest::WriteFileBytes(Dir / "bad.xml", "<Invoice/>");
  const struct {
    std::vector<std::string> Args;
    int Exit;
    // Exit 0 writes a file checked at Level; exit 2 is the answer to a bad option value, exit 1 to
    // a refusal, and in both a null Level means no output file may exist.
    const char* Level;    // the level the file is checked against, when written
    const char* Message;  // on standard error, when it fails
  } Cases[] = {
      {{"--pdfa=1b"}, 0, "1b", ""},
      {{"--pdfa=2b", "--compress"}, 0, "2b", ""},
      {{"--pdfa=3b", "--facturx=" + Invoice + ":BASIC WL", "--attach", (Dir / "note.txt").string() + ":Supplement"},
       0,
       "3b",
       ""},
      {{"--pdfa=4u"}, 2, nullptr, "--pdfa takes 1b, 2b or 3b, not '4u'"},
      {{"--pdfa=1b", "--attach", (Dir / "note.txt").string()}, 1, nullptr, "PDF/A-1 allows no embedded files"},
      {{"--pdfa=3b", "--facturx=" + (Dir / "bad.xml").string()}, 1, nullptr, "root element is 'Invoice'"},
      {{"--facturx=" + Invoice}, 1, nullptr, "needs a PDF/A-3 document"},
      {{"--pdfa=3b", "--facturx=" + (Dir / "missing.xml").string()}, 1, nullptr, "missing.xml"},
  };
  for (const auto& Case : Cases) {
    const auto Out = Dir / "out.pdf";
    // The output from the previous case is removed so the existence check reflects this run only.
    std::filesystem::remove(Out);
    std::vector<std::string> Argv{KD_SNP2PDF};
    Argv.insert(Argv.end(), Case.Args.begin(), Case.Args.end());
    Argv.push_back(In);
    Argv.push_back(Out.string());
    // Every case's arguments start with a distinct option, so the first argument is enough to tell
    // them apart in failures.
    SCOPED_TRACE(Case.Args.front());
    const kdtest::CommandResult Run = kdtest::RunCommand(Argv);
    EXPECT_EQ(Run.ExitCode, Case.Exit) << Run.Err;
    // For the success cases Message is empty, and find("") returns 0, so any standard error is
    // accepted.
    EXPECT_NE(Run.Err.find(Case.Message), std::string::npos) << Run.Err;
    EXPECT_EQ(std::filesystem::exists(Out), Case.Level != nullptr);
    if (Case.Level) EXPECT_EQ(Validate(Case.Level, Out), "");
  }
}

}  // namespace
