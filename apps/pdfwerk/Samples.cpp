/*
 * Draws the five sample documents on a report canvas and carries each one from its writer to a PDF
 * file. kSamples ties each writer's name and title to an output file and an adapter, and the
 * adapter pulls the memo or picture it needs out of TSampleSources. A caller sets up a writer with
 * SetUpSampleWriter and the shared renderer with SetUpSampleRenderer, and installs an OnPrint
 * handler that calls one of the Print functions. WriteSample then lends the writer a memory stream
 * and executes it, which runs that handler and fills the stream. Last, it renders the stream into
 * the file.
 */
#include "Samples.h"

#include <memory>

#include "Colors.h"
#include "KdFiler.h"
#include "KdMemo.h"
#include "KdRenderPDF.h"
#include "PdfwerkConfig.h"

namespace {

// Used for the Hello World text and for three document-information fields, so all of them name the
// same address.
String Publisher() { return kPublisherWebAddress; }

// Each adapter dereferences only the sources its own sample prints; HelloWorld ignores them, so
// for it all three pointers may stay null.
void HelloWorld(TBaseReport& Canvas, const TSampleSources&) { PrintHelloWorld(Canvas); }
void MemoToPdf(TBaseReport& Canvas, const TSampleSources& Sources) { PrintMemoToPdf(Canvas, *Sources.Memo1); }
void MultiplePages(TBaseReport& Canvas, const TSampleSources& Sources) { PrintMultiplePages(Canvas, *Sources.Memo2); }
void BitmapToPdf(TBaseReport& Canvas, const TSampleSources& Sources) { PrintBitmapToPdf(Canvas, *Sources.Image1); }
void AllToPdf(TBaseReport& Canvas, const TSampleSources& Sources) {
  PrintAllToPdf(Canvas, *Sources.Memo1, *Sources.Image1);
}

}  // namespace

// Entry i belongs to writer i+1, but the file numbers do not follow: writer 1 writes Sample.pdf,
// writer 4 writes Sample4.pdf and writer 5 writes Sample3.pdf.
const std::array<TSampleDef, 5> kSamples = {{
    {u"ZvSNPWriter1", u"PDF Documents from Delphi", u"Sample.pdf", AllToPdf},
    {u"ZvSNPWriter2", u"Hello World in PDF from Delphi", u"Sample1.pdf", HelloWorld},
    {u"ZvSNPWriter3", u"PDF example in Delphi", u"Sample2.pdf", MemoToPdf},
    {u"ZvSNPWriter4", u"Image to PDF", u"Sample4.pdf", BitmapToPdf},
    {u"ZvSNPWriter5", u"PDF example in Delphi", u"Sample3.pdf", MultiplePages},
}};

void PrintHelloWorld(TBaseReport& Canvas) {
  Canvas.SetFont(u"Arial", 20);
  // On an 8.5 by 11 inch page this is about 1.42 inches across and 2.75 inches down, and the
  // text's baseline sits at that height.
  Canvas.GotoXY(Canvas.GetPageWidth() / 6, Canvas.GetPageHeight() / 4);
  Canvas.Print(u"Hello World! More at: " + Publisher());
}

void PrintMemoToPdf(TBaseReport& Canvas, const TMemoControl& Memo) {
  TMemoBuf memoBuf;
  memoBuf.SetMemo(Memo);
  Canvas.GotoXY(2, 2);
  Canvas.SetFont(u"Arial", 20);
  memoBuf.SetJustify(pjLeft);
  memoBuf.SetPrintStart(1.0);
  memoBuf.SetPrintEnd(8.0);
  // Lines are wrapped between print start 1.0 and print end 8.0 inches, and the count of lines is
  // whatever the current column still has room for.
  Canvas.PrintMemo(&memoBuf, Canvas.ColumnLinesLeft(), false);
}

void PrintMultiplePages(TBaseReport& Canvas, const TMemoControl& Memo) {
  // One inch at top and bottom leaves 9 inches of text on an 11 inch page, from 1.0 to 10.0
  // inches.
  Canvas.SetMarginTop(1.0);
  Canvas.SetMarginBottom(1.0);
  // The new top margin pulls the cursor's baseline onto it; the first line
  // belongs below it, where NewPage puts the first line of every later page.
  Canvas.SetLineTop(Canvas.GetSectionTop());
  TMemoBuf memoBuf;
  // PrintHeight is called on the buffer, not on the canvas, so the buffer needs the canvas to
  // measure and draw its lines.
  memoBuf.SetBaseReport(&Canvas);
  memoBuf.SetMemo(Memo);
  memoBuf.SetPrintStart(0.75);
  memoBuf.SetPrintEnd(8.0);
  bool freshPage = false;  // the cursor is at the top of a page begun by this loop
  while (!memoBuf.Empty()) {
    const int before = memoBuf.GetPos();
    // Prints as many whole lines as fit between the cursor and the section bottom, moving GetPos
    // past them.
    memoBuf.PrintHeight(Canvas.GetSectionBottom() - Canvas.GetLineTop(), false);
    // Stopping here, before NewPage, keeps the document from ending with a blank page.
    if (memoBuf.Empty()) break;
    // A line higher than a whole page would otherwise add empty pages forever.
    if (freshPage && memoBuf.GetPos() == before)
      throw Exception(u"A line of the text is higher than the page's text area");
    Canvas.NewPage();
    freshPage = true;
  }
}

void PrintBitmapToPdf(TBaseReport& Canvas, TBitmap& Bitmap) {
  Canvas.SetFont(u"Arial", 20);
  Canvas.PrintXY(0.5, 0.5, u"This example shows how to put a bitmap into PDF. Scale: 1/2");
  // At scale 1 a bitmap takes 72 pixels per inch, so the 167 by 137 picture is about 2.32 by 1.90
  // inches. Here at scale 0.5 it is half that, ending near 1.95 inches, above the next caption at
  // 3.0; at scale 2 it runs from 6.5 to about 10.3 inches.
  Canvas.PrintBitmap(0.5, 1.0, 0.5, 0.5, &Bitmap);
  Canvas.PrintXY(0.5, 3.0, u"This example shows how to put a bitmap into PDF. Scale: 1/1");
  Canvas.PrintBitmap(0.5, 3.5, 1.0, 1.0, &Bitmap);
  Canvas.PrintXY(0.5, 6.0, u"This example shows how to put a bitmap into PDF. Scale: 2/1");
  Canvas.PrintBitmap(0.5, 6.5, 2.0, 2.0, &Bitmap);
}

void PrintAllToPdf(TBaseReport& Canvas, const TMemoControl& Memo, TBitmap& Bitmap) {
  TMemoBuf memoBuf;
  memoBuf.SetMemo(Memo);
  Canvas.SetFont(u"Arial", 12);
  Canvas.GotoXY(1.0, 0.5);
  Canvas.Print(u"Example on how create PDF documents in Delphi");
  Canvas.GotoXY(1.0, 0.7);
  Canvas.Print(u"using the standard Delphi reporting tools.");
  Canvas.PrintBitmap(3.5, 2.1, 0.5, 0.5, &Bitmap);
  Canvas.GotoXY(1.0, 5.0);
  // A fixed text; the document has two pages only because of the NewPage at the end.
  Canvas.Print(u"Page number 1 of 2");
  Canvas.Ellipse(5.375, 1.25, 7.375, 2.75);
  Canvas.PrintXY(3.5, 2.0, u"Graphics");
  Canvas.Arc(1.0, 1.5, 3.0, 3.0, 3.0, 2.0, 0.0, 0.0);
  Canvas.SetPen(clSilver, psSolid, 1, pmCopy);
  Canvas.RoundRect(1.125, 3.5, 2.125, 4.0, 0.25, 0.25);
  Canvas.GotoXY(3.1, 3.7);
  Canvas.SetPen(clSilver, psDot, 1, pmCopy);
  Canvas.Rectangle(3.0, 3.5, 4.125, 4.0);
  const TPenStyle lineStyles[] = {psSolid, psDot, psDash, psDashDot};
  double y = 3.5;
  // Four short lines from x 7.0 to 8.0 inches, at heights 3.5, 4.0, 4.5 and 5.0 inches.
  for (const TPenStyle style : lineStyles) {
    Canvas.SetPen(clSilver, style, 1, pmCopy);
    Canvas.MoveTo(7.0, y);
    Canvas.LineTo(8.0, y);
    y += 0.5;
  }
  // Without this the pie's outline would take the loop's last style, psDashDot.
  Canvas.SetPen(clSilver, psSolid, 1, pmCopy);
  Canvas.PrintXY(5.9, 4.3, u"Different line styles");
  Canvas.SetBrush(clGreen, bsBDiagonal, nullptr);
  Canvas.Pie(4.25, 4.0, 5.25, 3.0, 6.25, 12.0, 0.0, 0.0);
  // The memo starts below the page-number line at 5.0 inches.
  Canvas.GotoXY(1.0, 5.3);
  memoBuf.SetJustify(pjLeft);
  memoBuf.SetPrintStart(1.0);
  memoBuf.SetPrintEnd(8.0);
  Canvas.PrintMemo(&memoBuf, Canvas.ColumnLinesLeft(), false);
  Canvas.NewPage();
  Canvas.PrintXY(3.0, 2.0, u"This is the last page");
}

void SetUpSampleWriter(TZvSNPWriter& Writer, const String& Title) {
  Writer.SetTitle(Title);
  Writer.SetStatusFormat(u"Printing page %p");
  // UnitsFactor 1 makes every position given to the canvas an inch; smUser means the writer writes
  // into a stream its caller sets, as WriteSample does.
  Writer.SetUnitsFactor(1);
  Writer.SetOrientation(poPortrait);
  Writer.SetScaleX(100);
  Writer.SetScaleY(100);
  Writer.SetStreamMode(smUser);
}

void SetUpSampleRenderer(TZvRenderPDF& Renderer) {
  Renderer.SetDisplayName(u"Adobe Acrobat (PDF)");
  Renderer.SetFileExtension(u"*.pdf");
  // Every field set here stays on the renderer itself, so each file it renders afterwards carries
  // the same information.
  TKDPDFDocInfo& info = *Renderer.GetDocInfo();
  info.SetTitle(u"How to create PDF file from Delphi");
  info.SetSubject(u"Delphi PDF example");
  info.SetAuthor(Publisher());
  info.SetCreator(String(kPublisherCompanyName) + u" " + Publisher());
  info.SetProducer(Publisher());
}

void WriteSample(TZvSNPWriter& Writer, TZvRenderPDF& Renderer, const String& FileName) {
  // The writer only borrows the stream (smUser); taking it back on every way
  // out keeps the writer from pointing at a freed stream.
  struct TLend {
    TZvSNPWriter& Writer;
    ~TLend() { Writer.SetStream(nullptr); }
  };
  const auto reportData = std::make_unique<TMemoryStream>();
  Writer.SetStream(reportData.get());
  // lend is declared after reportData, so it is destroyed first: the writer's pointer is cleared
  // before the stream is freed, both on return and when Execute or PrintRender throws.
  const TLend lend{Writer};
  Writer.Execute();
  Renderer.PrintRender(reportData.get(), FileName);
}
