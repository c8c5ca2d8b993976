// One PDF document (detail/Document.h): its structure, numbering order and
// the two writing modes around the writer.
#include <ctime>

#include "KdPdfFlate.h"
#include "detail/Document.h"
#include "detail/PdfOut.h"

namespace kdpdf::detail {

namespace {

// One resource dictionary of a page: Opening, a "/<name> <n>" line per
// object, each ended with RefEnd, and ">>"; nothing when List is empty.
template <class TList>
void ResourceDict(std::string& O, std::string_view Opening, const TList& List, std::string_view RefEnd) {
  // Nothing is written for an empty list.
  if (List.Empty()) return;
  Line(O, Opening);
  for (const auto& Entry : List.Items()) {
    AppendName(O, Entry.Object->FObjectName);
    O += ' ';
    Int(O, Entry.Object->FID);
    Line(O, RefEnd);
  }
  Line(O, ">>");
}

void TwoDigits(std::string& Out, int Value) {
  // Only the last two digits are kept: 7 gives "07" and 123 gives "23".
  Out += static_cast<char>('0' + (Value / 10) % 10);
  Out += static_cast<char>('0' + Value % 10);
}

// The hook a user set wins over the built-in compressor, which is called
// directly rather than through a hook's streams.
TStreamEncoder EncoderOf(const TKDPDFSettings& Settings) {
  // No encoder means page streams are written uncompressed.
  if (!Settings.UseCompression) return {};
  if (Settings.OnCompress || Settings.FlateLevel <= 0) return HookEncoder(Settings.OnCompress);
  // The lambda leaves Method untouched, so the preset filter name stands.
  return [Level = Settings.FlateLevel](std::string_view Data, std::string& Encoded, String& /*Method*/) {
    Encoded = kdpdf::FlateCompress(Data, Level);
  };
}

}  // namespace

TDocument::TDocument(const TKDPDFSettings& Settings, const TKDPDFDocInfo& Info, int& ImageCounter,
                     std::function<const TKDReplayState&()> Replay)
    : FSettings(Settings),
      FInfo(Info),
      FConformance(Settings.Conformance),
      FImageCounter(ImageCounter),
      FWriter(Settings.BufferDocument, EncoderOf(Settings), Settings.CompressThreads),
      FCatalog(std::make_unique<TKDPDFCatalog>(this)),
      FOutlines(std::make_unique<TKDPDFOutlines>(this)),
      FPages(std::make_unique<TKDPDFPages>(this)),
      FProcSet(std::make_unique<TKDPDFProcSet>(this)),
      FFonts(*this, std::move(Replay)),
      FPainter(*this) {
  // The first page exists from the start. The first BeginPage only sizes it, as FFirstPage shows.
  FPageList.push_back(std::make_unique<TKDPDFPage>(this));
  FPainter.StartPage(*FPageList.back());
  auto Archive = std::make_unique<TArchiveParts>(*this, Settings, Info);
  // The archival parts are kept only when there is something to write.
  if (!Archive->Empty()) FArchive = std::move(Archive);
  // Hashing must be on before the first Write, which is the header in Begin or End, so that the
  // derived ID covers the whole file.
  if (FConformance != pcNone && Settings.DocumentID.empty()) FWriter.HashContent();
}

const TPDFDateTime& TDocument::Now() {
  // The time is taken once and cached, so every date in the file agrees.
  if (!FNow) FNow = FSettings.Clock ? FSettings.Clock() : DefaultPDFClock();
  return *FNow;
}

std::string_view TDocument::HeaderVersion() const {
  return kdpdf::detail::HeaderVersion(FConformance, !FSettings.Attachments.empty());
}

TDocument::~TDocument() = default;

void TDocument::Begin(TStream* Target) {
  // In buffered mode nothing is written until End.
  if (Buffered()) return;
  FWriter.Attach(*Target);
  FWriter.WriteHeader(HeaderVersion());
  FCatalog->FID = FWriter.NextID();
  FOutlines->FID = FWriter.NextID();
  // Numbers are drawn in this order: catalog, outlines, proc set, page tree.
  FProcSet->FID = FWriter.NextID();
  // The catalog and every page refer to the page tree, and the catalog to
  // the archival parts: their numbers are reserved now and the objects
  // written at the end.
  FPages->FID = FWriter.NextID();
  if (FArchive) FArchive->Number();
  FWriter.WriteObject(*FCatalog);
  FWriter.WriteObject(*FOutlines);
  FWriter.WriteObject(*FProcSet);
}

void TDocument::BeginPage(double Width, double Height) {
  if (FFirstPage) {
    FFirstPage = false;
  } else {
    auto Page = std::make_unique<TKDPDFPage>(this);
    TKDPDFPage& Done = *FPageList.back();
    // The new page's empty stream is passed in, so it can take over the finished page's larger
    // buffer.
    FWriter.KeepPage(*Done.FPageContent, Page->FPageContent->FPageStream, Done.FID != 0);
    // A nonzero FID means EndPage already wrote the page in streaming mode. Only its number is
    // kept for the page tree, and the page object is freed.
    if (!Buffered() && Done.FID != 0) {
      FWrittenPages.push_back(Done.FID);
      FPageList.pop_back();
    }
    FPageList.push_back(std::move(Page));
    FPainter.StartPage(*FPageList.back());
  }
  FPageList.back()->FPageWidth = Width;
  FPageList.back()->FPageHeight = Height;
}

void TDocument::EndPage() {
  if (!Buffered()) WriteStreamingPage(CurrentPage());
}

void TDocument::WriteStreamingPage(TKDPDFPage& Page) {
  // Images used on the page are numbered and written first, so the page's resources refer to
  // existing objects.
  WriteImages();
  for (auto& Link : Page.FLinks) {
    // Links are numbered before the page, so the page's annotations can refer to them.
    Link->FID = FWriter.NextID();
    FWriter.WriteObject(*Link);
  }
  Page.FID = FWriter.NextID();
  Page.FPageContent->FID = FWriter.NextID();
  FWriter.WriteObject(Page);
  FWriter.WriteObject(*Page.FPageContent);
  Page.FPageContent->FPageStream.clear();  // the next page takes its room
  // The images are written, so the next page starts with an empty XObject list.
  FXObjectList.Clear();
}

void TDocument::End(TStream& Target) {
  if (Buffered()) {
    FWriter.Attach(Target);
    // Every number is known before the first byte, so the catalog and pages can refer forward.
    NumberAll();
    FWriter.WriteHeader(HeaderVersion());
    FWriter.WriteObject(*FCatalog);
    FWriter.WriteObject(*FOutlines);
    FWriter.WriteObject(*FPages);
    for (auto& Page : FPageList) {
      FWriter.WriteObjects(*Page);
      Page->FPageContent->FPageStream.clear();
      Page->FPageContent->FPageStream.shrink_to_fit();
    }
    FWriter.WriteObject(*FProcSet);
    FFonts.WriteFonts();
    for (const auto& Entry : FPatternList.Items()) FWriter.WriteObjects(*Entry.Object);
    WriteImages();
    if (FArchive) FArchive->Write();
  } else {
    // A last page that EndPage did not write still goes out.
    if (CurrentPage().FID == 0) WriteStreamingPage(CurrentPage());
    FFonts.WriteFonts();
    // The page tree comes last in streaming mode, once PageIDs holds every written page.
    FWriter.WriteObject(*FPages);
    if (FArchive) FArchive->Write();
  }
  // The info object draws the last number, which is what WriteEnd takes /Info to be.
  WriteDocInfo();
  // The identifier covers every byte before the trailer.
  FWriter.WriteEnd(FCatalog->FID, !FSettings.DocumentID.empty() ? FSettings.DocumentID
                                  : FConformance != pcNone      ? FWriter.ContentID()
                                                                : std::string());
}

void TDocument::NumberAll() {
  FCatalog->FID = FWriter.NextID();
  FOutlines->FID = FWriter.NextID();
  FPages->FID = FWriter.NextID();
  // Each page numbers itself and what it collects, which WriteObjects writes in that order.
  for (auto& Page : FPageList) FWriter.Number(*Page);
  FProcSet->FID = FWriter.NextID();
  FFonts.NumberFonts();
  for (const auto& Entry : FPatternList.Items()) FWriter.Number(*Entry.Object);
  for (const auto& Entry : FXObjectList.Items()) FWriter.Number(*Entry.Object);
  if (FArchive) FArchive->Number();
}

void TDocument::WriteImages() {
  for (const auto& Entry : FXObjectList.Items()) {
    // In streaming mode images are numbered only when written, since NumberAll is never run.
    if (!Buffered()) FWriter.Number(*Entry.Object);
    FWriter.WriteObjects(*Entry.Object);
  }
}

void TDocument::WriteDocInfo() {
  // The info object is no TKDPDFObject, so its number is registered by hand at the current
  // position.
  const int Id = FWriter.NextID();
  FWriter.Register(Id);
  std::string O;
  BeginObj(O, Id);
  Line(O, "<<");
  const TKDPDFDocInfo& Info = FInfo;
  const std::pair<const char*, const String*> Entries[] = {
      {"/Title ", &Info.GetTitle()},       {"/Author ", &Info.GetAuthor()},   {"/Subject ", &Info.GetSubject()},
      {"/Keywords ", &Info.GetKeyWords()}, {"/Creator ", &Info.GetCreator()}, {"/Producer ", &Info.GetProducer()},
  };
  const TPDFDateTime& Time = Now();
  if (FConformance != pcNone) {
    // The same texts and dates as the metadata, text strings as PDF defines
    // them (Unicode where ASCII does not do) and dates with their time zone.
    for (const auto& [Key, Text] : Entries) {
      if (Text->empty()) continue;
      O += Key;
      AppendTextString(O, *Text);
      O += CRLF;
    }
    const std::string Date = PDFDate(Time);
    Line(O, "/CreationDate (" + Date + ")");
    Line(O, "/ModDate (" + Date + ")");
    Line(O, ">>");
    EndObj(O);
    FWriter.Write(O);
    return;
  }
  for (const auto& [Key, Text] : Entries) {
    if (Text->empty()) continue;
    O += Key;
    O += '(';
    AppendEscaped(O, *Text);
    Line(O, ")");
  }
  // The plain form is "D:" then year, month, day, hour, minute and second, each after the year two
  // digits wide, with no time zone.
  O += "/CreationDate (D:";
  Int(O, Time.Year);
  TwoDigits(O, Time.Month);
  TwoDigits(O, Time.Day);
  TwoDigits(O, Time.Hour);
  TwoDigits(O, Time.Minute);
  TwoDigits(O, Time.Second);
  Line(O, ")");
  Line(O, ">>");
  EndObj(O);
  FWriter.Write(O);
}

TPdfName TDocument::AddImage(std::unique_ptr<TKDPDFObject> Image) {
  // The streaming list is cleared after every page, so its count would repeat names; the shared
  // counter keeps them unique. In buffered mode, the third image gets "G3".
  const int Number = Buffered() ? FXObjectList.Count() + 1 : ++FImageCounter;
  std::string Key(1, 'G');
  Int(Key, Number);
  Image->FObjectName = TPdfName::FromBytes(Key);
  TPdfName Name = Image->FObjectName;
  FXObjectList.Add(std::move(Key), std::move(Image));
  return Name;
}

std::vector<int> TDocument::PageIDs() const {
  std::vector<int> Ids;
  Ids.reserve(FWrittenPages.size() + FPageList.size());
  // Written pages come first in drawing order. In streaming mode the list then holds only the
  // current page.
  Ids.insert(Ids.end(), FWrittenPages.begin(), FWrittenPages.end());
  for (const auto& Page : FPageList) Ids.push_back(Page->FID);
  return Ids;
}

void TDocument::WriteResources(std::string& O) const {
  ResourceDict(O, "/Font <<", FFonts.Fonts(), " 0 R ");
  ResourceDict(O, "/Pattern <<", FPatternList, " 0 R ");
  ResourceDict(O, "/XObject <<", FXObjectList, " 0 R");
}

}  // namespace kdpdf::detail
