/*
 * Reads a stored report stream and replays it as calls on a TKDRender, page by page. Generate
 * reads the report header, picks pages from the requested page number, selection or range, and
 * reads each one through ReadPage. ReadPage reads records until the end-of-page record and hands
 * each record code to RunHandler. A live stream is read from its inner stream, and a whole-report
 * request on it renders pages as the writer hands them over. Font, brush and pen changes reach the
 * renderer only outside a TQuiet scope. Texts with formatting codes are split into runs, measured
 * on a private bitmap at MeasureDpi and printed run by run.
 */
#include "KdConverter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Character.h"
#include "Jpeg.h"
#include "KdKDTF.h"
#include "detail/LiveRender.h"

namespace {

// Only the marker's first unit is looked for. One cheap scan of a text then tells whether the full
// marker expansion can be skipped.
constexpr char16_t MarkerLead = DeferredMarker[0];

// The measuring surface's resolution: fine enough that rounding a run's width
// to whole pixels does not move text visibly.
constexpr int MeasureDpi = 1248;

// The largest font size, in points, that reaches a renderer.
constexpr double MaxFontPoints = 32767.0;

// Variable references are at most three deep in a stream the writer made (a
// page re-declaration, a pending slot, the value); the bound only has to stop
// a hostile chain from costing more than linear time.
constexpr int MaxVariableHops = 16;

// The smallest page: a header of the oldest version and an end-of-page record.
constexpr std::int64_t MinPageBytes = 13;

// A renderer's LastPage that leaves the end of its range open.
constexpr bool OpenLastPage(int LastPage) { return LastPage == 9999 || LastPage == 0; }

// SetVariable and VariableValue both key FVariables through this, so a variable stored as "Total"
// is found again when looked up as "TOTAL".
String Upper(const String& Name) { return UpperCase(Name); }

// Appends a number the way the trace shows it: up to 7 significant digits
// (single precision), non-finite values spelled out.
void AppendNumber(std::string& Out, double Value) {
  // NaN and infinity get fixed words, so a float read from damaged bytes still yields a readable
  // trace field.
  if (std::isnan(Value))
    Out += "nan";
  else if (std::isinf(Value))
    Out += Value > 0 ? "inf" : "-inf";
  else
    AppendGeneral(Out, Value, 7);
}

// A text in double quotes as UTF-8; quotes, backslashes, control characters
// and unpaired surrogates are escaped so that one record stays one line.
std::string QuoteText(const String& Text) {
  std::string Out = "\"";
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    const bool High = C >= 0xD800 && C <= 0xDBFF;
    const bool Low = C >= 0xDC00 && C <= 0xDFFF;
    if (High && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      Out += StringToUtf8(Text.substr(I, 2));
      ++I;
    } else if (High || Low) {
      Out += StringToUtf8(u"\\u") + StringToUtf8(IntToHex(C, 4));
    } else if (C == u'"' || C == u'\\') {
      // Escaping these keeps the closing quote the only unescaped quote in the field.
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C == 0x7F) {
      // Control units are written as \x followed by two hex digits, for example a tab (0x09) as
      // \x09, so a text holding a line break cannot split a trace record.
      Out += "\\x" + StringToUtf8(IntToHex(C, 2));
    } else {
      // Reached only by units that are not surrogates, so each one converts to UTF-8 on its own.
      Out += StringToUtf8(std::u16string_view(&Text[I], 1));
    }
  }
  Out += '"';
  return Out;
}

}  // namespace

// Gives the name under which a record code is labelled for error messages and traced. An unknown
// code gets an empty name; FlushTrace shows that as "Unknown".
std::string_view KDConverterHandlerName(std::uint8_t Code) {
  switch (Code) {
    case rcArc:
      return "DoArc";
    case rcBrushCopy:
      return "DoBrushCopy";
    case rcChord:
      return "DoChord";
    case rcCopyRect:
      return "DoCopyRect";
    case rcDraw:
      return "DoDraw";
    case rcDrawFocusRect:
      return "DoDrawFocusRect";
    case rcEllipse:
      return "DoEllipse";
    case rcFillRect:
      return "DoFillRect";
    case rcFloodFill:
      return "DoFloodFill";
    case rcFrameRect:
      return "DoFrameRect";
    case rcLineTo:
      return "DoLineTo";
    case rcMoveTo:
      return "DoMoveTo";
    case rcPie:
      return "DoPie";
    case rcPolygon:
      return "DoPolygon";
    case rcPolyline:
      return "DoPolyline";
    case rcPrintBitmap:
      return "DoPrintBitmap";
    case rcPrintBitmapRect:
      return "DoPrintBitmapRect";
    case rcRectangle:
    // Tab rectangles are labelled like plain rectangles.
    case rcTabRectangle:
      return "DoRectangle";
    case rcRoundRect:
      return "DoRoundRect";
    case rcStretchDraw:
      return "DoStretchDraw";
    case rcTextRect:
      return "DoTextRect";
    case rcCenterText:
      return "DoCenterText";
    case rcLeftText:
      return "DoLeftText";
    case rcRightText:
      return "DoRightText";
    case rcTextBKMode:
      return "SetTextBkMode";
    case rcBKColor:
      return "SetBkColor";
    case rcScaleX:
      return "SetScaleX";
    case rcScaleY:
      return "SetScaleY";
    case rcPrintData:
      return "DoPrintData";
    case rcPrintDataStream:
      return "DoPrintDataStream";
    // Both space-printing codes share one label.
    case rcPrintSpacesOld:
    case rcPrintSpaces:
      return "DoPrintSpaces";
    case rcTransBitmap:
      return "DoTransBitmap";
    case rcFrameMode:
      return "DoSetFrameMode";
    case rcPrintImageRect:
      return "DoPrintImageRect";
    case rcVariableData:
      return "DoVariableData";
    case rcHyperlink:
      return "DoSetHyperlink";
    case rcBrush:
      return "SetBrush";
    case rcBrushColor:
      return "SetBrushColor";
    case rcBrushStyle:
      return "SetBrushStyle";
    case rcBrushBitmap:
      return "SetBrushBitmap";
    case rcFont:
      return "SetFont";
    case rcFontName:
      return "SetFontName";
    case rcFontColor:
      return "SetFontColor";
    case rcFontPitch:
      return "SetFontPitch";
    case rcFontHeight:
      return "SetFontHeight";
    case rcFontBold:
      return "SetFontBold";
    case rcFontUnderline:
      return "SetFontUnderline";
    case rcFontItalic:
      return "SetFontItalic";
    case rcFontStrikeout:
      return "SetFontStrikeout";
    case rcFontSuperscript:
      return "SetFontSuperscript";
    case rcFontSubscript:
      return "SetFontSubscript";
    case rcFontRotation:
      return "SetFontRotation";
    case rcFontAlign:
      return "SetFontAlign";
    case rcFontCharset:
      return "SetFontCharset";
    case rcPen:
      return "SetPen";
    case rcPenColor:
      return "SetPenColor";
    case rcPenMode:
      return "SetPenMode";
    case rcPenStyle:
      return "SetPenStyle";
    case rcPenWidth:
      return "SetPenWidth";
    case rcResetLineHeight:
      return "DoResetLineHeight";
    case rcAllowPreviewOnly:
      return "DoAllowPreviewOnly";
    case rcAllowPrinterOnly:
      return "DoAllowPrinterOnly";
    case rcAllowAll:
      return "DoAllowAll";
    case rcOrientation:
      return "SetOrientation";
    case rcBin:
      return "SetBin";
    // The empty name is what marks a code as unknown to the callers.
    default:
      return "";
  }
}

// Page 0 asks for the renderer's whole range or selection; any other number asks for that one
// page.
void RunKDConverter(TStream& stream, TKDRender& renderer, int pageNum) {
  TKDConverter Converter(stream, renderer);
  Converter.Generate(pageNum, 0);
}

// --- Life cycle -----------------------------------------------------------------

TKDConverter::TKDConverter(TStream& AStream, TKDRender& ARenderer)
    : FLive(dynamic_cast<TKDLiveStream*>(&AStream)),
      FStream(FLive != nullptr ? FLive->Inner() : AStream),
      FRenderer(ARenderer),
      FReader(FStream),
      FontBitmap(std::make_unique<TBitmap>(10, 10)) {
  // The three handlers forward changes to the renderer only while FQuietDepth is zero. Code that
  // changes the font in bulk raises the depth through TQuiet and then calls NotifyFont once
  // itself.
  Font->OnChange = TNotifyEvent(
      [this](TObject* Sender) {
        if (FQuietDepth == 0) FRenderer.FontChanged(Sender);
      },
      this);
  Brush->OnChange = TNotifyEvent(
      [this](TObject* Sender) {
        if (FQuietDepth == 0) FRenderer.BrushChanged(Sender);
      },
      this);
  Pen->OnChange = TNotifyEvent(
      [this](TObject* Sender) {
        if (FQuietDepth == 0) FRenderer.PenChanged(Sender);
      },
      this);
  // The measuring bitmap uses its own resolution, independent of any renderer, so RunWidth gets
  // the same widths whatever device is drawn on.
  FontBitmap->Canvas()->GetFont()->SetPixelsPerInch(MeasureDpi);
}

// The handlers capture this, so they are cleared before the members go.
TKDConverter::~TKDConverter() {
  Font->OnChange = nullptr;
  Brush->OnChange = nullptr;
  Pen->OnChange = nullptr;
  Brush->SetBitmap(nullptr);
  // The back-pointer is cleared only if it is still this one, so a converter that has since taken
  // the renderer over keeps it.
  if (FRenderer.Converter == this) FRenderer.Converter = nullptr;
}

// The three device names are fixed; ExpandMacros gives them to the printer, driver and port
// macros.
String TKDConverter::PrinterName() { return u"Render"; }
String TKDConverter::DriverName() { return u"Render"; }
String TKDConverter::PortName() { return u"Render"; }

// --- Generating -----------------------------------------------------------------

void TKDConverter::Generate(int APageNo, int) {
  // The renderer can reach this converter while the document is produced.
  FRenderer.Converter = this;
  FReportDateTime = Now();
  // Only a request for the whole report, with no selection and an open last page, is rendered
  // while the writer is still writing. Every other request waits for the stream to end.
  if (FLive != nullptr) {
    if (APageNo == 0 && FRenderer.GetSelection().empty() && OpenLastPage(FRenderer.GetLastPage())) {
      GenerateLive();
      return;
    }
    // Which pages a selection or range takes is known only once the report
    // is complete.
    FLive->WaitForEnd();
    // The reader is told that the stream has grown while it waited.
    FReader.SizeChanged();
  }
  ReadReportHeader();
  // A header count of zero is replaced by the number of pages whose next-page link is set.
  if (FPageCount == 0) FPageCount = CountCompletePages();
  // Taken before the range branch below can lower the renderer's LastPage, so the error names the
  // range that was asked for. For a 5-page report and range 7 to 20, LastPage becomes 5, page 7 is
  // past it, nothing renders, and the message says "7 to 20".
  const int RequestedLast = FRenderer.GetLastPage();
  int Rendered = 0;
  try {
    FRenderer.BeginDocument();
    // A report without pages (its only page aborted, or every page outside
    // the range it was written with) is the empty document: no page is read.
    if (FPageCount > 0 && APageNo != 0) {
      // ReachPage fails when the page chain ends before this number, leaving Rendered at zero and
      // raising the no-page error.
      if (ReachPage(APageNo)) {
        ReadPage();
        ++Rendered;
      }
    } else if (FPageCount > 0 && !FRenderer.GetSelection().empty()) {
      // A page count beyond what the stream can hold must not cost a loop turn
      // per promised page.
      const int Last = static_cast<int>(std::min<std::int64_t>(FPageCount, MaxPagesInStream()));
      // FPageNo starts at 1 after the header and moves as pages are read. Each wanted page is
      // reached through the links, so unwanted pages are skipped without being read.
      for (int PageNum = FPageNo; PageNum <= Last; ++PageNum) {
        if (!PageInRange(PageNum)) continue;
        // The chain ended before this page, so no later page can be reached either.
        if (!ReachPage(PageNum)) break;
        ReadPage();
        ++Rendered;
      }
    } else if (FPageCount > 0) {
      // A whole report is read straight through. Each page's header is taken to follow the
      // previous page's end-of-page record.
      const int L = FRenderer.GetLastPage();
      if (OpenLastPage(L) || (FRenderer.GetFirstPage() == 1 && L == FPageCount)) {
        ReadPage();
        ++Rendered;
        while (FPageNo < FPageCount) ReadPage();
      } else {
        // The range is held to the pages there are: 2 to 10 on a 6-page report reads pages 2 to 6.
        if (FPageCount < L) FRenderer.SetLastPage(FPageCount);
        // A first page of 0 or below starts at page 1.
        const int First = std::max(1, FRenderer.GetFirstPage());
        if (First <= FRenderer.GetLastPage() && ReachPage(First)) {
          ReadPage();
          ++Rendered;
          while (FPageNo < FRenderer.GetLastPage()) ReadPage();
        }
      }
    }
    // An empty document would be read as a blank page, or as nothing at all:
    // a selection that takes no page is the caller's mistake, said as such.
    if (Rendered == 0 && FPageCount > 0) throw EKDNoPageSelected(NoPageSelected(APageNo, RequestedLast));
  } catch (...) {
    // Any failure, including the no-page error, still closes the renderer's document before the
    // error goes on.
    EndDocumentAfterFailure();
    throw;
  }
  // Reached only when every chosen page was read without error.
  FRenderer.EndDocument();
}

void TKDConverter::EndDocumentAfterFailure() noexcept {
  // The reading error is the one to report; a renderer that also fails to
  // close its document has nothing more useful to say.
  try {
    FRenderer.EndDocument();
  } catch (...) {
  }
}

void TKDConverter::GenerateLive() {
  // Waits until the writer has handed over data past the start, so the header can be read.
  FLive->WaitBeyond(0);
  FReader.SizeChanged();
  ReadReportHeader();
  int Rendered = 0;
  try {
    FRenderer.BeginDocument();
    // The writer hands over whole pages, so a byte beyond the position is a
    // complete page. A page printing the total page count waits for the end,
    // which alone knows it.
    while (!FLive->Ended()) {
      if (FReader.GetPosition() < FReader.GetSize() && !FLive->PrintsPageTotal()) {
        ReadPage();
        ++Rendered;
        continue;
      }
      // With a page total printed, no position lies beyond INT64_MAX, so the wait lasts until the
      // stream ends. Otherwise it lasts until more bytes than the current position are there.
      FLive->WaitBeyond(FLive->PrintsPageTotal() ? INT64_MAX : FReader.GetPosition());
      FReader.SizeChanged();
    }
    // From here on as for a finished report, whose header now holds the count.
    FPageCount = FLive->PageCount();
    // The header keeps the final count from the live stream.
    ReportHeader.PageCount = FPageCount;
    // A zero count with nothing yet shown is recounted from the page links, as Generate does.
    if (FPageCount == 0 && Rendered == 0) FPageCount = CountCompletePages();
    if (FPageCount > 0) {
      // When the page total kept every page back, the first page is read here; the loop below then
      // reads the rest in order.
      if (Rendered == 0) ReadPage();
      while (FPageNo < FPageCount) ReadPage();
    }
  } catch (...) {
    EndDocumentAfterFailure();
    throw;
  }
  FRenderer.EndDocument();
}

// Builds the message for a request that selected nothing. APageNo 7 on a 5-page report gives "page
// 7 is not in the report: the report has 5 pages".
String TKDConverter::NoPageSelected(int APageNo, int LastPage) {
  const std::string Pages = "the report has " + std::to_string(FPageCount) + (FPageCount == 1 ? " page" : " pages");
  std::string Text;
  if (APageNo != 0)
    Text = "page " + std::to_string(APageNo) + " is not in the report: " + Pages;
  else if (!FRenderer.GetSelection().empty())
    Text = "no page of the report is in the selection \"" + StringToUtf8(FRenderer.GetSelection()) + "\": " + Pages;
  else
    Text = "no page of the report is in the range " + std::to_string(FRenderer.GetFirstPage()) + " to " +
           std::to_string(LastPage) + ": " + Pages;
  return Utf8ToString(Text);
}

// GotoPage stops at the nearest page it can reach, so success means the landing page has exactly
// this number.
bool TKDConverter::ReachPage(int PageNum) {
  GotoPage(PageNum);
  return FPageNo == PageNum;
}

// Every page takes at least MinPageBytes, which bounds how many pages the stream can hold. With
// size 1000 and the header ending at 35: 965 / 13 = 74, plus 1, gives 75.
std::int64_t TKDConverter::MaxPagesInStream() {
  return std::max<std::int64_t>(0, FReader.GetSize() - FHeaderEnd) / MinPageBytes + 1;
}

int TKDConverter::CountCompletePages() {
  // The writer sets a page's link to the next page when the page ends, so the
  // pages with a set link are complete; positions must grow, or the chain loops.
  int Count = 0;
  std::int64_t Pos = FHeaderEnd;
  const std::int64_t Size = FReader.GetSize();
  // Nine bytes are needed: the header code and the two 32-bit links.
  while (Pos + 9 <= Size) {
    FReader.SetPosition(Pos);
    if (FReader.ReadByte() != rcPageHeader) break;
    // The link to the previous page is not needed here.
    FReader.ReadInt32();
    const std::int64_t Next = FReader.ReadInt32();
    // Stopping at INT32_MAX keeps Count from overflowing on a very long chain.
    if (Next <= Pos || Count == INT32_MAX) break;
    ++Count;
    Pos = Next;
  }
  // The reader goes back to the current page's header, so counting leaves reading where it was.
  FReader.SetPosition(FCurrPagePos);
  return Count;
}

// Items of the selection are separated by commas, trimmed and upper-cased. Empty items and "R"
// never match; E/EVEN and O/ODD match by parity; A/ALL match every page; "n" matches one page;
// "a-b" matches an inclusive range; "-b" starts at 1; "a-" has no end. With "1,4-6,odd", page 5
// matches at "4-6".
bool TKDConverter::PageInRange(int PageNum) {
  const String& Selection = FRenderer.GetSelection();
  if (Selection.empty()) return FFirstPage <= PageNum && PageNum <= FLastPage;
  const auto Matches = [PageNum](const String& Item) {
    if (Item.empty() || Item == u"R") return false;
    if (Item == u"E" || Item == u"EVEN") return PageNum % 2 == 0;
    if (Item == u"O" || Item == u"ODD") return PageNum % 2 != 0;
    if (Item == u"A" || Item == u"ALL") return true;
    const std::size_t Hyphen = Item.find(u'-');
    if (Hyphen == String::npos) return StrToInt(Item) == PageNum;
    const int From = Hyphen == 0 ? 1 : StrToInt(Item.substr(0, Hyphen));
    const String To = Item.substr(Hyphen + 1);
    if (To.empty()) return PageNum >= From;
    return From <= PageNum && PageNum <= StrToInt(To);
  };
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = Selection.find(u',', Start);
    // For the last item Comma is npos, so the length wraps to a huge value and substr takes the
    // rest of the selection.
    const String Item = EngineUpperCase(Trim(Selection.substr(Start, Comma - Start)));
    if (Matches(Item)) return true;
    if (Comma == String::npos) return false;
    Start = Comma + 1;
  }
}

// Walks the page links from the current page toward APageNum and leaves the reader at the header
// of the page it stopped on.
void TKDConverter::GotoPage(int APageNum) {
  // The walk starts at the current page's header, because ReadPageHeader updates the page number
  // and the links.
  FReader.SetPosition(FCurrPagePos);
  if (APageNum == FPageNo) return;
  const bool Forward = APageNum > FPageNo;
  for (;;) {
    const std::int64_t HeaderPos = FReader.GetPosition();
    ReadPageHeader();
    const std::int64_t Link = Forward ? FNextPagePos : FPrevPagePos;
    // The walk stops once the target is reached or passed, or when no link goes on. A page number
    // missing from the chain therefore leaves FPageNo beyond it, which ReachPage reports as
    // failure.
    if ((Forward ? FPageNo >= APageNum : FPageNo <= APageNum) || Link <= 0) break;
    // A link that does not move on in the walking direction would loop.
    if (Link >= FReader.GetSize())
      FReader.Fail(HeaderPos, "the link to the " + std::string(Forward ? "next" : "previous") + " page (byte " +
                                  std::to_string(Link) + ") leads beyond the end of the file");
    // A forward link must point past the header just read, and a backward one before it. This
    // keeps a damaged chain from looping.
    if (Forward ? Link <= HeaderPos : Link >= HeaderPos)
      FReader.Fail(HeaderPos, "the link to the " + std::string(Forward ? "next" : "previous") + " page (byte " +
                                  std::to_string(Link) + ") does not lead " + (Forward ? "forward" : "back"));
    FReader.SetPosition(Link);
  }
  // FCurrPagePos now holds the header of the landing page, so ReadPage reads that page from its
  // start.
  FReader.SetPosition(FCurrPagePos);
}

// --- Headers and pages ------------------------------------------------------------

void TKDConverter::ReadReportHeader() {
  // The report header always starts at byte 0, whatever was read before.
  FReader.SetPosition(0);
  FReader.SetRecord(0, "report header");
  BeginTrace(0, 0);
  const std::uint8_t Code = FReader.ReadByte();
  FTraceCode = Code;
  int Version = 0;
  // The header code alone gives the version of older files; an unknown code ends reading with an
  // engine error.
  if (!TrySNPVersionOfHeaderCode(Code, Version))
    RaiseEngineError(SNPDamageMessage(0, Format(TranslateText(SSNPUnexpectedHeaderCode), {std::int64_t{Code}})));
  // This header code is followed by an explicit 16-bit version.
  if (Code == rcHeaderZ) Version = FReader.ReadUInt16();
  FFileVer = Version;
  // The reader uses the version to decide how to read later fields.
  FReader.SetVersion(Version);
  TKDReportHeader& H = ReportHeader;
  H = TKDReportHeader{};
  H.FileVer = static_cast<std::uint16_t>(Version);
  NoteRaw("FileVer", std::to_string(Version));
  if (Version >= SNPVersionTitle) {
    H.Title = FReader.ReadText();
    NoteRaw("Title", QuoteText(H.Title));
  }
  // Files from SNPVersionInt32Counts on store page counts and numbers in 32 bits, older ones in
  // 16.
  const bool Wide = Version >= SNPVersionInt32Counts;
  const auto ReadCount = [&](const char* Name) { return Wide ? ReadI32(Name) : std::int32_t{ReadI16(Name)}; };
  H.PageCount = ReadCount("PageCount");
  H.FirstPage = ReadCount("FirstPage");
  H.LastPage = ReadCount("LastPage");
  H.PaperWidth = ReadF("PaperWidth");
  H.PaperHeight = ReadF("PaperHeight");
  H.LeftWaste = ReadF("LeftWaste");
  H.RightWaste = ReadF("RightWaste");
  H.TopWaste = ReadF("TopWaste");
  H.BottomWaste = ReadF("BottomWaste");
  const std::uint8_t Orientation = ReadB("Orientation");
  // An orientation byte past poDefault is read as poDefault rather than cast to a value outside
  // the enumeration.
  H.Orientation = Orientation <= poDefault ? static_cast<TOrientation>(Orientation) : poDefault;
  if (Version >= SNPVersionDeviceFields) {
    H.Bin = ReadI16("Bin");
    // The bin reaches the renderer as soon as it is read, before any page begins.
    FRenderer.SelectBinNumber(H.Bin);
    H.Collate = ReadB("Collate") != 0;
    const std::uint8_t Duplex = ReadB("Duplex");
    // An unknown duplex value is read as simplex.
    H.Duplex = Duplex <= dupHorizontal ? static_cast<TDuplex>(Duplex) : dupSimplex;
  }
  H.Copies = ReadI16("Copies");
  H.DMPaperSize = ReadI16("DMPaperSize");
  H.DMPaperWidth = ReadI16("DMPaperWidth");
  H.DMPaperLength = ReadI16("DMPaperLength");
  H.OutputName = FReader.ReadText();
  NoteRaw("OutputName", QuoteText(H.OutputName));
  FTitle = H.Title;
  FPageCount = H.PageCount;
  FFirstPage = H.FirstPage;
  FLastPage = H.LastPage;
  // Page numbering starts at 1, with the first page header right after the report header.
  FPageNo = 1;
  H.PageNo = 1;
  FCurrPagePos = FReader.GetPosition();
  // Kept apart from FCurrPagePos, which moves with every page, for page counting and for the page
  // bound.
  FHeaderEnd = FCurrPagePos;
  EndTrace("ReportHeader");
}

void TKDConverter::ReadPageHeader() {
  // This position is where GotoPage, CountCompletePages and the page loops return to.
  FCurrPagePos = FReader.GetPosition();
  FReader.SetRecord(FCurrPagePos, "page header");
  BeginTrace(FCurrPagePos, rcPageHeader);
  if (const std::uint8_t Code = FReader.ReadByte(); Code != rcPageHeader)
    FReader.Fail(FCurrPagePos, "a page header (code 80) was expected here, code " + std::to_string(Code) + " stands");
  FPrevPagePos = ReadI32("PrevPagePos");
  FNextPagePos = ReadI32("NextPagePos");
  // The page number width follows the same version rule as the report header counts.
  FPageNo = FFileVer >= SNPVersionInt32Counts ? ReadI32("PageNo") : ReadI16("PageNo");
  PageHeader.PrevPagePos = FPrevPagePos;
  PageHeader.NextPagePos = FNextPagePos;
  PageHeader.PageNo = FPageNo;
  if (FFileVer >= SNPVersionDeviceFields) {
    PageHeader.PaperWidth = ReadF("PaperWidth");
    PageHeader.PaperHeight = ReadF("PaperHeight");
    // Files from SNPVersionDeviceFields on give each page its own paper size, which the renderer
    // gets before BeginPage.
    FRenderer.snPaperWidth = PageHeader.PaperWidth;
    FRenderer.snPaperHeight = PageHeader.PaperHeight;
  } else {
    PageHeader.OldOrientation = ReadB("OldOrientation");
  }
  if (FFileVer >= SNPVersionPageOrientation) {
    const std::uint8_t Orientation = ReadB("Orientation");
    // A page's orientation and bin overwrite the report header's, so the header always holds the
    // values of the latest page.
    ReportHeader.Orientation = Orientation <= poDefault ? static_cast<TOrientation>(Orientation) : poDefault;
    ReportHeader.Bin = ReadI16("Bin");
  }
  EndTrace("PageHeader");
}

void TKDConverter::ReadPage() {
  ReadPageHeader();
  FRenderer.BeginPage();
  for (;;) {
    const std::int64_t Position = FReader.GetPosition();
    BeginTrace(Position, 0);
    // Running out of bytes before the end-of-page record is damage, reported with the page number.
    if (Position >= FReader.GetSize())
      FReader.Fail(Position,
                   "the file ends inside page " + std::to_string(FPageNo) + ", before its end-of-page record");
    const std::uint8_t Code = FReader.ReadByte();
    const std::string_view Handler = KDConverterHandlerName(Code);
    // Every record is labelled with its position and handler name, so a failure inside it names
    // both.
    FReader.SetRecord(Position, Handler, true);
    FTraceCode = Code;
    // The end-of-page record runs no handler and ends the page.
    if (Code == rcEndPage) {
      EndTrace("EndPage");
      break;
    }
    try {
      RunHandler(Code);
    } catch (const EConvertError& E) {
      // A number inside a text's formatting codes that does not read
      // ("1e999"): damage like any other, at the record that holds it.
      FReader.Fail(Position, "a number in the record's text codes does not read (" + std::string(E.what()) + ")");
    }
    EndTrace(Handler);
  }
  // EndPage is reached only after a complete page; after a failure Generate closes the document
  // instead.
  FRenderer.EndPage();
}

// --- Trace and operands ------------------------------------------------------------

void TKDConverter::BeginTrace(std::int64_t Position, std::uint8_t Code) {
  // Tracing is active only while a handler is set; the Read helpers check FTraceOpen, so without
  // one they add no cost.
  if (!FOnTrace) return;
  FTraceOpen = true;
  FTracePos = Position;
  FTraceCode = Code;
  FTraceText.clear();
}

void TKDConverter::EndTrace(std::string_view Handler) {
  if (!FTraceOpen) return;
  FTraceOpen = false;
  // The handler gets the record's position, its code, the handler name and the accumulated "
  // Name=Value" fields.
  FOnTrace(FTracePos, FTraceCode, Handler, FTraceText);
}

// Closes a trace record whose reading stopped before its EndTrace. The name is chosen as ReadPage
// and the header readers would have chosen it, and the text ends in " ..." to show it is cut
// short.
void TKDConverter::FlushTrace() {
  if (!FTraceOpen) return;
  std::string_view Handler = KDConverterHandlerName(FTraceCode);
  if (FTracePos == 0)
    Handler = "ReportHeader";
  else if (FTraceCode == rcPageHeader)
    Handler = "PageHeader";
  else if (Handler.empty())
    Handler = "Unknown";
  FTraceText += " ...";
  EndTrace(Handler);
}

// Adds one " Name=Value" field; ReadI16("Copies") reading 2 adds " Copies=2".
void TKDConverter::NoteRaw(const char* Name, const std::string& Value) {
  if (!FTraceOpen) return;
  FTraceText += ' ';
  FTraceText += Name;
  FTraceText += '=';
  FTraceText += Value;
}

std::uint8_t TKDConverter::ReadB(const char* Name) {
  const std::uint8_t Value = FReader.ReadByte();
  if (FTraceOpen) NoteRaw(Name, std::to_string(Value));
  return Value;
}

std::int16_t TKDConverter::ReadI16(const char* Name) {
  const std::int16_t Value = FReader.ReadInt16();
  if (FTraceOpen) NoteRaw(Name, std::to_string(Value));
  return Value;
}

std::int32_t TKDConverter::ReadI32(const char* Name) {
  const std::int32_t Value = FReader.ReadInt32();
  if (FTraceOpen) NoteRaw(Name, std::to_string(Value));
  return Value;
}

float TKDConverter::ReadF(const char* Name) {
  const float Value = FReader.ReadFloat32();
  if (FTraceOpen) {
    std::string Text;
    AppendNumber(Text, Value);
    NoteRaw(Name, Text);
  }
  return Value;
}

// Colors are traced as "$" followed by eight hex digits of the unsigned value.
TColor TKDConverter::ReadColor(const char* Name) {
  const TColor Value = FReader.ReadColor();
  if (FTraceOpen) {
    std::string Text = "$";
    Text += StringToUtf8(IntToHex(static_cast<std::uint32_t>(Value), 8));
    NoteRaw(Name, Text);
  }
  return Value;
}

TSNPPoint TKDConverter::ReadPt(const char* Name) {
  const TSNPPoint P = FReader.ReadPoint();
  if (FTraceOpen) {
    std::string Text = "(";
    AppendNumber(Text, P.X);
    Text += ',';
    AppendNumber(Text, P.Y);
    Text += ')';
    NoteRaw(Name, Text);
  }
  return P;
}

// The trace shows the stored values, while the caller gets them converted to device units by the
// renderer.
TRect TKDConverter::ReadDeviceRect(const char* Name) {
  const TSNPRect R = FReader.ReadRect();
  if (FTraceOpen) {
    std::string Text = "(";
    for (const double V : {R.Left, R.Top, R.Right, R.Bottom}) {
      if (Text.size() > 1) Text += ',';
      AppendNumber(Text, V);
    }
    Text += ')';
    NoteRaw(Name, Text);
  }
  return TRect{FRenderer.XI2D(R.Left), FRenderer.YI2D(R.Top), FRenderer.XI2D(R.Right), FRenderer.YI2D(R.Bottom)};
}

String TKDConverter::ReadTxt(const char* Name, bool* Coded) {
  String Text;
  ReadTxt(Text, Name, Coded);
  return Text;
}

// One scan finds the first unit that is either a marker lead or a group start.
void TKDConverter::ReadTxt(String& Text, const char* Name, bool* Coded) {
  FReader.ReadText(Text);
  // Most texts hold neither a marker nor a code group: one scan tells, and
  // they are kept as read, without a copy.
  const std::size_t First = FindUnitOf(Text, MarkerLead, KDTFGroupStart);
  // Expansion is needed when that unit is a marker, or when it is a group start and a marker lead
  // follows later. A text that holds only code groups is kept unexpanded.
  bool Grouped = First != String::npos && Text[First] == KDTFGroupStart;
  if (First != String::npos && (!Grouped || FindUnit(Text, MarkerLead, First + 1) != String::npos)) {
    Text = ExpandMarkers(Text);
    // Checked again after expansion, because an inserted value can bring code groups with it.
    Grouped = FindUnit(Text, KDTFGroupStart) != String::npos;
  }
  if (Coded != nullptr) *Coded = Grouped;
  if (FTraceOpen) NoteRaw(Name, QuoteText(Text));
}

// --- Variables --------------------------------------------------------------------

String TKDConverter::ReadVariableValue() {
  // A value record is a payload length byte N, a byte L and N payload bytes. An L below
  // SNPVarRedeclaration means the payload holds L UTF-16 little-endian units; otherwise its first
  // four bytes are a little-endian reference to another record.
  std::int64_t Return = -1;
  std::vector<std::int64_t> Visited;
  String Value;
  for (;;) {
    const std::int64_t RecordPos = FReader.GetPosition();
    const std::uint8_t N = FReader.ReadByte();
    const std::uint8_t L = FReader.ReadByte();
    const std::vector<std::uint8_t> Payload = FReader.ReadBytes(N, "a variable value");
    if (L < SNPVarRedeclaration) {
      // A length beyond the payload is damage; the payload is what there is.
      const std::size_t Count = std::min<std::size_t>(L, Payload.size() / 2);
      Value.resize(Count);
      for (std::size_t I = 0; I < Count; ++I)
        Value[I] = static_cast<char16_t>(Payload[2 * I] | (Payload[2 * I + 1] << 8));
      break;
    }
    // Reading resumes just after the first reference record, however far the chain leads.
    if (Return < 0) Return = FReader.GetPosition();
    if (Payload.size() < 4)
      FReader.Fail(RecordPos, "a variable reference of " + std::to_string(Payload.size()) + " bytes, 4 needed");
    const std::int32_t P =
        static_cast<std::int32_t>(std::uint32_t{Payload[0]} | (std::uint32_t{Payload[1]} << 8) |
                                  (std::uint32_t{Payload[2]} << 16) | (std::uint32_t{Payload[3]} << 24));
    if (FTraceOpen) NoteRaw("Ref", std::to_string(P));
    // A zero reference ends the chain with an empty value.
    if (P == 0) break;
    // The writer stores some positions negated; the position is the absolute value.
    const std::int64_t Target = std::llabs(std::int64_t{P});
    Visited.push_back(RecordPos);
    if (Target >= FReader.GetSize())
      FReader.Fail(RecordPos,
                   "a variable reference to byte " + std::to_string(Target) + ", beyond the end of the file");
    // A reference to its own record or to any record already visited would loop, so it ends
    // reading as damage.
    if (Target == RecordPos) FReader.Fail(RecordPos, "variable reference loops back to itself");
    if (std::find(Visited.begin(), Visited.end(), Target) != Visited.end())
      FReader.Fail(RecordPos, "variable references loop back to byte " + std::to_string(Target));
    // More than MaxVariableHops references in one chain also end reading.
    if (Visited.size() > MaxVariableHops)
      FReader.Fail(RecordPos,
                   "variable references go through more than " + std::to_string(MaxVariableHops) + " records");
    FReader.SetPosition(Target);
  }
  // Only a chain that followed a reference has to move the reader back.
  if (Return >= 0) FReader.SetPosition(Return);
  return Value;
}

// A later declaration of the same name replaces the earlier value.
void TKDConverter::SetVariable(const String& Name, const String& Value) { FVariables[Upper(Name)] = Value; }

// A name never declared expands to an empty text.
String TKDConverter::VariableValue(const String& Name) const {
  const auto It = FVariables.find(Upper(Name));
  return It == FVariables.end() ? String() : It->second;
}

// Stores the name and value for later marker expansion; nothing reaches the renderer.
void TKDConverter::DoVariableData() {
  const String Name = ReadTxt("Name");
  const String Value = ReadVariableValue();
  if (FTraceOpen) NoteRaw("Value", QuoteText(Value));
  SetVariable(Name, Value);
}

// --- Markers ----------------------------------------------------------------------

String TKDConverter::ExpandMarkers(const String& Text) {
  if (FindUnit(Text, MarkerLead) == String::npos) return Text;
  // Variables first, so that macro markers inside a value are expanded too;
  // each pass runs left to right and never rescans what it inserted, so a
  // value that holds its own marker cannot make the text grow without end.
  return ExpandMacros(ExpandVariables(Text));
}

// A marker followed by the name start takes the name up to the name end, or to the end of the text
// when no name end follows. A marker without the name start drops the one unit after it.
String TKDConverter::ExpandVariables(const String& Text) {
  String Out;
  std::size_t Pos = 0;
  for (;;) {
    const std::size_t Found = Text.find(VariableMarker, Pos);
    if (Found == String::npos) break;
    Out.append(Text, Pos, Found - Pos);
    std::size_t After = Found + VariableMarker.size();
    String Name;
    if (After < Text.size() && Text[After] == VariableNameStart) {
      const std::size_t End = Text.find(VariableNameEnd, After + 1);
      if (End == String::npos) {
        Name = Text.substr(After + 1);
        After = Text.size();
      } else {
        Name = Text.substr(After + 1, End - After - 1);
        After = End + 1;
      }
    } else {
      After = std::min(After + 1, Text.size());
    }
    Out += VariableValue(Name);
    Pos = After;
  }
  // With no marker, the text is returned without a copy.
  if (Pos == 0) return Text;
  Out.append(Text, Pos, String::npos);
  return Out;
}

// The macro values are taken from the report as it stands while this record is read, so a
// page-number macro shows the page being read.
String TKDConverter::ExpandMacros(const String& Text) {
  TMacroValues Values;
  Values.DateTime = FReportDateTime;
  Values.FirstPage = FFirstPage;
  Values.LastPage = FLastPage;
  Values.TotalPages = FPageCount;
  Values.CurrentPage = FPageNo;
  Values.DeviceName = [this](TMacroID Id) {
    return Id == midPrinterName ? PrinterName() : Id == midDriverName ? DriverName() : PortName();
  };
  Values.Data = FRenderer.GetMacroData();
  return ExpandMacroMarkers(Text, Values);
}

// --- Graphics ---------------------------------------------------------------------

namespace {

// The graphic loads from an in-memory copy rewound to its start.
void LoadGraphic(TGraphic& Graphic, const std::vector<std::uint8_t>& Data) {
  TMemoryStream Memory;
  Memory.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  Memory.SetPosition(0);
  Graphic.LoadFromStream(Memory);
}

}  // namespace

// Of the kind byte, the SNPGraphicReference bit says whether the data is stored here or referred
// to; the low seven bits choose the class.
std::unique_ptr<TGraphic> TKDConverter::NewGraphic() {
  const std::uint8_t Kind = FReader.ReadByte();
  FReuseGraphic = (Kind & SNPGraphicReference) != 0;
  if (FTraceOpen) NoteRaw("Kind", std::to_string(Kind));
  std::unique_ptr<TGraphic> Graphic;
  switch (Kind & 0x7F) {
    case SNPGraphicBitmap:
      Graphic = std::make_unique<TBitmap>();
      break;
    case SNPGraphicMetafile:
      Graphic = std::make_unique<TMetafile>();
      break;
    case SNPGraphicIcon:
      Graphic = std::make_unique<TIcon>();
      break;
    default: {
      // The stream names no class for it; a JPEG image (which the writer
      // records so) is known by its data. Anything else cannot be drawn.
      std::int64_t DataStart = 0;
      const std::vector<std::uint8_t> Data = ReadGraphicData(DataStart);
      // JPEG data starts with the bytes FF D8 FF. Other unknown data has already been read past,
      // so the record stays aligned while nullptr is returned.
      if (Data.size() < 3 || Data[0] != 0xFF || Data[1] != 0xD8 || Data[2] != 0xFF) return nullptr;
      auto Jpeg = std::make_unique<TJPEGImage>();
      LoadGraphicAt(*Jpeg, Data, DataStart);
      return Jpeg;
    }
  }
  // The data is read even for known kinds, so the stream moves past it.
  ReadGraphic(Graphic.get());
  return Graphic;
}

void TKDConverter::ReadGraphic(TGraphic* Graphic) {
  std::int64_t DataStart = 0;
  const std::vector<std::uint8_t> Data = ReadGraphicData(DataStart);
  // A null graphic still consumes its data.
  if (Graphic != nullptr) LoadGraphicAt(*Graphic, Data, DataStart);
}

void TKDConverter::LoadGraphicAt(TGraphic& Graphic, const std::vector<std::uint8_t>& Data, std::int64_t DataStart) {
  try {
    LoadGraphic(Graphic, Data);
  } catch (const Exception& E) {
    // A load failure is reported as damage at the first byte of the image data.
    FReader.Fail(DataStart, "a graphic that cannot be read (" + std::string(E.what()) + ")");
  }
}

std::vector<std::uint8_t> TKDConverter::ReadGraphicData(std::int64_t& DataStart) {
  std::int64_t Return = -1;
  // The reference flag is reset once used, so a later graphic is not taken as a reference by
  // mistake.
  if (FReuseGraphic) {
    FReuseGraphic = false;
    // One byte back is the record's kind byte.
    const std::int64_t RecordStart = FReader.GetPosition() - 1;
    const std::int32_t Target = ReadI32("Ref");
    Return = FReader.GetPosition();
    // The writer refers back to a Size field it wrote earlier; anything else
    // (itself, later bytes, the report header's first byte, outside the
    // stream) is damage, and refusing it rules out every cycle.
    if (Target < 1 || std::int64_t{Target} + 4 > RecordStart)
      FReader.Fail(RecordStart, "a graphic reference to byte " + std::to_string(Target) +
                                    ", which is not an earlier graphic's size");
    FReader.SetPosition(Target);
  }
  const std::int32_t Size = ReadI32("Size");
  DataStart = FReader.GetPosition();
  std::vector<std::uint8_t> Data = FReader.ReadBytes(Size, "a graphic");
  // After a reference, reading goes on right after the four reference bytes, not after the
  // referred data.
  if (Return >= 0) FReader.SetPosition(Return);
  return Data;
}

// --- KDTF -------------------------------------------------------------------------

int TKDConverter::FontPoints(double Points) { return RoundHalfEven(std::clamp(Points, -MaxFontPoints, MaxFontPoints)); }

// Turns one style on or off and leaves the other styles as they are.
void TKDConverter::SetFontStyle(TFontStyle Style, bool On) {
  TFontStyles Styles = Font->GetStyle();
  if (On)
    Styles.Include(Style);
  else
    Styles.Exclude(Style);
  Font->SetStyle(Styles);
}

void TKDConverter::ApplyKDTFCodes(const String& Codes) {
  if (Codes.empty()) return;
  // The codes are applied with notifications held back; the printing code calls NotifyFont
  // afterwards.
  TQuiet Quiet(*this);
  ForEachKDTFChange(Codes, ksFont, [this](const TKDTFChange& Change) { ApplyKDTFChange(Change); });
}

void TKDConverter::ApplyKDTFChange(const TKDTFChange& Change) {
  // A link code changes only the hyperlink, not the font.
  if (Change.Kind == kcLink) {
    Hyperlink = Change.Text;
    return;
  }
  ::ApplyKDTFChange(FontData, Change);
  // The platform font holds what it can of FontData: whole points, and no
  // super- or subscript, rotation or alignment.
  switch (Change.Kind) {
    case kcBold:
      SetFontStyle(fsBold, Change.On);
      break;
    case kcItalic:
      SetFontStyle(fsItalic, Change.On);
      break;
    case kcStrikeout:
      SetFontStyle(fsStrikeOut, Change.On);
      break;
    case kcUnderline:
      SetFontStyle(fsUnderline, Change.On);
      break;
    case kcColor:
      Font->SetColor(FontData.Color);
      break;
    case kcPitch:
      Font->SetPitch(FontData.Pitch);
      break;
    case kcName:
      Font->SetName(FontData.Name);
      break;
    case kcSize:
      // FontData keeps the size the canvas measured in, as after a height
      // record; only the renderers' bound is imposed on a hostile one.
      FontData.Size = std::clamp(Change.Number, -MaxFontPoints, MaxFontPoints);
      FontData.Height = FontData.Size / 72.0;
      Font->SetSize(FontPoints(FontData.Size));
      break;
    case kcReset:
    case kcResetStyle:
      // A full reset also restores name and size; a style reset keeps them.
      if (Change.Kind == kcReset) {
        Font->SetName(FontData.Name);
        Font->SetSize(FontPoints(FontData.Size));
      }
      Font->SetStyle(TFontStyles());
      Font->SetColor(FontData.Color);
      Font->SetPitch(FontData.Pitch);
      Font->SetCharSet(static_cast<std::uint8_t>(FontData.CharSet));
      break;
    default:
      break;
  }
}

// Returns the run's width in inches, measured at MeasureDpi. A 12-point font gives a height of 1/6
// inch, so 208 pixels; a run 416 pixels wide measures 0.333 inch.
double TKDConverter::RunWidth(const String& Plain) {
  if (Plain.empty()) return 0.0;
  TFont* Measure = FontBitmap->Canvas()->GetFont();
  Measure->Assign(Font.get());
  Measure->SetPixelsPerInch(MeasureDpi);
  // The height in inches is finer than the font's whole points; a hostile
  // height is held to what the font services can realise.
  double Pixels = FontData.Height > 0 ? FontData.Height * MeasureDpi : Font->GetSize() * MeasureDpi / 72.0;
  // Measured as the canvas measured it when it laid the text out.
  if (FontData.Superscript || FontData.Subscript) Pixels /= ScriptReduction;
  // A negative height selects the character height, per the platform font rules. The clamp keeps
  // it between 1 and 2^20 pixels.
  Measure->SetHeight(-std::clamp(RoundHalfEven(Pixels), 1, 1 << 20));
  return static_cast<double>(FontBitmap->Canvas()->TextWidth(Plain)) / MeasureDpi;
}

// Takes a copy of the font, FontData and optionally the hyperlink, and puts them back quietly when
// it is destroyed, so a text's codes last only while it is printed.
class TKDConverter::TFontStateScope {
 public:
  TFontStateScope(TKDConverter& Owner, bool WithLink)
      : FOwner(Owner), FData(Owner.FontData), FLink(WithLink ? Owner.Hyperlink : String()), FWithLink(WithLink) {
    FFont.Assign(Owner.Font.get());
  }
  ~TFontStateScope() {
    const TQuiet Quiet(FOwner);
    FOwner.Font->Assign(&FFont);
    FOwner.FontData = FData;
    if (FWithLink) FOwner.Hyperlink = FLink;
  }
  TFontStateScope(const TFontStateScope&) = delete;
  TFontStateScope& operator=(const TFontStateScope&) = delete;

  // Whether the font now differs from the one that will be put back.
  bool Changed() const {
    const TFont& F = *FOwner.Font;
    const TSaveFont& D = FOwner.FontData;
    return F.GetName() != FFont.GetName() || F.GetSize() != FFont.GetSize() || F.GetStyle() != FFont.GetStyle() ||
           F.GetColor() != FFont.GetColor() || F.GetPitch() != FFont.GetPitch() ||
           F.GetCharSet() != FFont.GetCharSet() || D.Name != FData.Name || D.Color != FData.Color ||
           D.Pitch != FData.Pitch || D.Size != FData.Size || D.Height != FData.Height || D.Width != FData.Width ||
           D.Bold != FData.Bold || D.Underline != FData.Underline || D.Italic != FData.Italic ||
           D.Strikeout != FData.Strikeout || D.Subscript != FData.Subscript || D.Superscript != FData.Superscript ||
           D.Rotation != FData.Rotation || D.Align != FData.Align || D.CharSet != FData.CharSet;
  }

 private:
  TKDConverter& FOwner;
  TFont FFont;
  const TSaveFont FData;
  const String FLink;
  const bool FWithLink;
};

// Sums the run widths in inches. Segment positions start at 1.
double TKDConverter::KDTFTextWidth(const String& Value) {
  TQuiet Quiet(*this);
  // Measuring must not leave the codes of the text's last run in force: the
  // text is printed from the state it started in.
  const TFontStateScope Scope(*this, true);
  double Width = 0.0;
  int Pos = 1;
  String Plain, Codes;
  while (Pos <= static_cast<int>(Value.size())) {
    NextKDTFSegment(Value, Pos, Plain, Codes);
    ApplyKDTFCodes(Codes);
    Width += RunWidth(Plain);
  }
  return Width;
}

// For 'C' the start moves left by half the width and for 'R' by the whole width: a 2-inch text
// centred at 4 starts at 3.
void TKDConverter::PrintKDTFText(const String& Text, char16_t Kind, double X, double Y) {
  if (Kind == u'C')
    X -= KDTFTextWidth(Text) / 2;
  else if (Kind == u'R')
    X -= KDTFTextWidth(Text);
  bool Changed = false;
  {
    const TFontStateScope Scope(*this, false);
    int Pos = 1;
    String Plain, Codes;
    while (Pos <= static_cast<int>(Text.size())) {
      NextKDTFSegment(Text, Pos, Plain, Codes);
      ApplyKDTFCodes(Codes);
      // Applied codes are held back from the renderer, so it is told once per run before that run
      // is drawn.
      NotifyFont();
      // A run with no text still applies its codes.
      if (Plain.empty()) continue;
      // X moves on even when drawing is not allowed here, so the runs after it keep their places.
      if (Allowed()) FRenderer.LeftText(Plain, X, Y);
      X += RunWidth(Plain);
    }
    Changed = Scope.Changed();
  }
  // After the scope puts the old font back quietly, the renderer is told again only if the text
  // left it with a different font.
  if (Changed) NotifyFont();
}

// The first pass counts the gaps between words inside each run. "a b c" has 3 words and 2 gaps;
// fitted to 5 inches at a natural width of 3, each gap gets 1 extra inch.
void TKDConverter::PrintKDTFBlock(const String& Text, double X, double Y, double Width) {
  int Gaps = 0;
  int Pos = 1;
  String Plain, Codes, Word;
  while (Pos <= static_cast<int>(Text.size())) {
    NextKDTFSegment(Text, Pos, Plain, Codes);
    int Words = 0;
    for (String Rest = Plain; !Rest.empty(); ++Words) FRenderer.NextWord(Rest, Word);
    if (Words > 1) Gaps += Words - 1;
  }
  // A text with no gap gets no extra space and is printed at its natural width.
  const double Extra = Gaps > 0 ? (Width - KDTFTextWidth(Text)) / Gaps : 0.0;
  bool Changed = false;
  {
    const TFontStateScope Scope(*this, false);
    Pos = 1;
    while (Pos <= static_cast<int>(Text.size())) {
      NextKDTFSegment(Text, Pos, Plain, Codes);
      ApplyKDTFCodes(Codes);
      String Rest = Plain;
      // Each run's first word is printed left-aligned at X without extra space, because the gap
      // count covers only gaps inside a run.
      FRenderer.NextWord(Rest, Word);
      NotifyFont();
      // A run with no word only applies its codes.
      if (Word.empty()) continue;
      if (Allowed()) FRenderer.LeftText(Word, X, Y);
      FRenderer.AdvanceBaseline(X, Y, RunWidth(Word));
      while (!Rest.empty()) {
        FRenderer.NextWord(Rest, Word);
        // The later words move on by their width plus the extra space and are printed
        // right-aligned, so each one ends at the new X.
        FRenderer.AdvanceBaseline(X, Y, RunWidth(Word) + Extra);
        if (Allowed()) FRenderer.RightText(Word, X, Y);
      }
    }
    Changed = Scope.Changed();
  }
  // As in PrintKDTFText, the renderer hears of the restored font only when the text changed it.
  if (Changed) NotifyFont();
}
