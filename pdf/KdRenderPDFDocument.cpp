// The PDF document: the renderer's settings and lifecycle, the object model,
// numbering, the two writing modes and the file structure around the objects.
#include <algorithm>
#include <ctime>

#include "FileUtils.h"
#include "KdRenderPDF.h"
#include "detail/Compressor.h"
#include "detail/PdfOut.h"

using namespace kdpdf::detail;

namespace {

constexpr std::size_t DocFlushSize = 1 << 20;
constexpr int MaxCompressThreads = 64;

// The catalog's "/Pages" placeholder starts at this offset: the header and the
// catalog's first lines have fixed lengths.
constexpr std::int64_t CatalogPagesPatchOffset = 72;
// In a page object, the "/Parent" placeholder's second blank lies this far
// after the object's number.
constexpr std::int64_t PageParentPatchOffset = 33;
constexpr std::string_view PagesPlaceholder = "        0 R";

// One resource dictionary of a page: Opening, a "/<name> <n>" line per
// object, each ended with RefEnd, and ">>"; nothing when List is empty.
template <class TList>
void ResourceDict(std::string& O, std::string_view Opening, const TList& List, std::string_view RefEnd) {
  if (List.Empty()) return;
  Line(O, Opening);
  for (const auto& Entry : List.Items()) {
    O += '/';
    O += Entry.Object->FObjectName;
    O += ' ';
    Int(O, Entry.Object->FID);
    Line(O, RefEnd);
  }
  Line(O, ">>");
}

TPDFDateTime LocalNow() {
  std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  return TPDFDateTime{Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec};
}

void TwoDigits(std::string& Out, int Value) {
  Out += static_cast<char>('0' + (Value / 10) % 10);
  Out += static_cast<char>('0' + Value % 10);
}

int DecimalDigits(int Value) {
  int Digits = 1;
  while (Value >= 10) {
    Value /= 10;
    ++Digits;
  }
  return Digits;
}

// "%010d 00000 n" + CR LF: a cross-reference entry of exactly 20 bytes.
void XRefEntry(std::string& Out, std::int64_t Offset) {
  char Buffer[11];
  for (int I = 9; I >= 0; --I) {
    Buffer[I] = static_cast<char>('0' + Offset % 10);
    Offset /= 10;
  }
  Out.append(Buffer, 10);
  Out += " 00000 n\r\n";
}

}  // namespace

// --- Document information -------------------------------------------------------

TKDPDFDocInfo::TKDPDFDocInfo() : FCreator(u"Kalendo 9.0.0 report engine"), FProducer(u"Kalendo") {}

void TKDPDFDocInfo::Assign(const TPersistent* Source) {
  const auto* Info = dynamic_cast<const TKDPDFDocInfo*>(Source);
  if (!Info) {
    TPersistent::Assign(Source);
    return;
  }
  FTitle = Info->FTitle;
  FAuthor = Info->FAuthor;
  FSubject = Info->FSubject;
  FKeyWords = Info->FKeyWords;
  FCreator = Info->FCreator;
  FProducer = Info->FProducer;
}

// --- Single objects ---------------------------------------------------------------

void TKDPDFCatalog::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Catalog");
  if (FZvRenderPDF->GetBufferDocument()) {
    KeyRef(O, "/Outlines", FZvRenderPDF->FOutlinesObject->FID);
    KeyRef(O, "/Pages", FZvRenderPDF->FPagesObject->FID);
  } else {
    Line(O, "/Outlines 2 0 R");
    O += "/Pages";
    Line(O, PagesPlaceholder);
  }
  if (FShowOutlines) Line(O, "/PageMode /UseOutlines");
  Line(O, ">>");
  EndObj(O);
}

void TKDPDFOutlines::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Outlines");
  KeyInt(O, "/Count", static_cast<std::int64_t>(FZvRenderPDF->FOutlineList.size()));
  Line(O, ">>");
  EndObj(O);
}

void TKDPDFPages::InitData() {
  std::string& O = FData;
  const auto& Written = FZvRenderPDF->FWrittenPages;
  const auto& Pages = FZvRenderPDF->FPageList;
  const std::size_t Count = Written.size() + Pages.size();
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Pages");
  KeyInt(O, "/Count", static_cast<std::int64_t>(Count));
  // After every 25th reference a line break; the last character of the list
  // is then dropped, normally the final reference's blank.
  std::string Refs;
  for (std::size_t I = 0; I < Count; ++I) {
    Int(Refs, I < Written.size() ? Written[I].FID : Pages[I - Written.size()]->FID);
    Refs += " 0 R ";
    if (I > 0 && I % 25 == 0) Refs += CRLF;
  }
  if (!Refs.empty()) Refs.pop_back();
  O += "/Kids [ ";
  O += Refs;
  Line(O, " ] ");
  Line(O, ">>");
  EndObj(O);
}

void TKDPDFProcSet::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  if (FZvRenderPDF->GetBufferDocument() && FZvRenderPDF->FXObjectList.Empty())
    Line(O, "[/PDF /Text]");
  else
    Line(O, "[/PDF /Text /ImageB /ImageC /ImageI]");
  EndObj(O);
}

TKDPDFPageContent::TKDPDFPageContent(TZvRenderPDF* AOwner) : TKDPDFObject(AOwner) { Line(FPageStream, "2 J"); }

void TKDPDFObject::AppendStream(std::string_view Data) {
  std::string Encoded;
  String Method = DefaultCompressMethod;
  if (FZvRenderPDF->Compress(Data, Encoded, Method))
    AppendEncodedStream(Encoded, &Method);
  else
    AppendEncodedStream(Data, nullptr);
}

void TKDPDFObject::AppendEncodedStream(std::string_view Bytes, const String* Method) {
  std::string& O = FData;
  if (Method) {
    Line(O, "<<");
    KeyInt(O, "/Length", static_cast<std::int64_t>(Bytes.size()));
    O += "/Filter [/";
    O += StringToAnsi(*Method);
    Line(O, "]");
    Line(O, ">>");
  } else {
    O += "<< /Length ";
    Int(O, static_cast<std::int64_t>(Bytes.size()));
    Line(O, " >>");
  }
  Line(O, "stream");
  // The object so far and its data go to the document at once rather than
  // through FData: page contents are the bulk of a document.
  FZvRenderPDF->DocWrite(O);
  O.clear();
  FZvRenderPDF->DocWrite(Bytes);
}

void TKDPDFPageContent::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  if (FCompressJob) {
    FZvRenderPDF->AwaitCompressed(*FCompressJob);
    AppendEncodedStream(FCompressJob->Encoded, &FCompressJob->Method);
    FCompressJob.reset();
  } else if (FStoreOffset >= 0) {
    AppendStream(FZvRenderPDF->StoredPage(*this));
  } else {
    AppendStream(FPageStream);
  }
  Line(O, "endstream");
  EndObj(O);
}

void TPDFLink::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  O += "/A << /S /URI /URI (";
  AppendEscaped(O, FURI);
  Line(O, ") >>");
  Line(O, "/Type /Annot");
  Line(O, "/Subtype /Link");
  // Converted with the height of the link's own page, whatever page is current.
  O += "/Rect [";
  Num(O, FPage->XToPoints(FAX1));
  O += ' ';
  Num(O, FPage->YToPoints(FAY1));
  O += ' ';
  Num(O, FPage->XToPoints(FAX2));
  O += ' ';
  Num(O, FPage->YToPoints(FAy2));
  Line(O, "]");
  Line(O, "/Border [16 16 0]");
  Line(O, ">>");
  EndObj(O);
}

// --- Pages --------------------------------------------------------------------------

TKDPDFPage::TKDPDFPage(TZvRenderPDF* AOwner)
    : TKDPDFObject(AOwner), FPageContent(std::make_unique<TKDPDFPageContent>(AOwner)) {}

void TKDPDFPage::CollectObjects(std::vector<TKDPDFObject*>& Out) {
  Out.push_back(this);
  Out.push_back(FPageContent.get());
  for (auto& Link : FLinks) Out.push_back(Link.get());
}

void TKDPDFPage::InitData() {
  TZvRenderPDF& R = *FZvRenderPDF;
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Page");
  if (R.GetBufferDocument()) {
    KeyRef(O, "/Parent", R.FPagesObject->FID);
  } else {
    O += "/Parent";
    Line(O, PagesPlaceholder);
  }
  Line(O, "/Resources <<");
  ResourceDict(O, "/Font <<", R.FFontList, " 0 R ");
  ResourceDict(O, "/Pattern <<", R.FPatternList, " 0 R ");
  ResourceDict(O, "/XObject <<", R.FXObjectList, " 0 R");
  KeyRef(O, "/ProcSet", R.FProcSetObject->FID);
  Line(O, ">>");
  O += "/MediaBox [0 0 ";
  AppendFixed(O, FPageWidth * 72.0, 0);
  O += ' ';
  AppendFixed(O, FPageHeight * 72.0, 0);
  Line(O, "]");
  KeyRef(O, "/Contents", FID + 1);
  if (!FLinks.empty()) {
    Line(O, "/Annots [");
    for (const auto& Link : FLinks) {
      Int(O, Link->FID);
      Line(O, " 0 R");
    }
    Line(O, "]");
  }
  Line(O, ">>");
  EndObj(O);
}

// --- Object lists -------------------------------------------------------------------

template <typename T>
T* TKDPDFObjectList<T>::Find(std::string_view Key) const {
  for (const auto& Entry : FItems) {
    if (Entry.Key.size() != Key.size()) continue;
    bool Same = true;
    for (std::size_t I = 0; I < Key.size() && Same; ++I) {
      char A = Entry.Key[I], B = Key[I];
      if (A >= 'a' && A <= 'z') A = static_cast<char>(A - 32);
      if (B >= 'a' && B <= 'z') B = static_cast<char>(B - 32);
      Same = A == B;
    }
    if (Same) return Entry.Object.get();
  }
  return nullptr;
}

template class TKDPDFObjectList<TKDPDFFont>;
template class TKDPDFObjectList<TKDPDFPattern>;
template class TKDPDFObjectList<TKDPDFObject>;

// --- The renderer: settings and lifecycle -------------------------------------------

TZvRenderPDF::TZvRenderPDF(TComponent* AOwner) : TKDRenderStream(AOwner), FDocInfo(std::make_unique<TKDPDFDocInfo>()) {
  FDisplayName = u"Adobe Acrobat (PDF)";
  FFileExtension = u"*.pdf";
}

TZvRenderPDF::~TZvRenderPDF() { FreePDFObjects(); }

void TZvRenderPDF::SetImageQuality(TImageQualityRange Value) {
  FImageQuality = Value < 1 ? 1 : (Value > 100 ? 100 : Value);
}

void TZvRenderPDF::PrintF(const String& Fmt, std::initializer_list<TVarRec> Args) { Print(FormatInvariant(Fmt, Args)); }

void TZvRenderPDF::PrintLnF(const String& Fmt, std::initializer_list<TVarRec> Args) {
  PrintLn(FormatInvariant(Fmt, Args));
}

void TZvRenderPDF::PrintRender(TStream* ASNPStream, const TFileName& AOutputFileName) {
  // A run in progress keeps its output file; the second run is ignored.
  if (FRendering) return;
  TFileName Name = AOutputFileName;
  if (Name.find(u'.') == TFileName::npos) {
    const String Pattern = GetFileExtension();
    const std::size_t Dot = Pattern.find(u'.');
    if (Dot != String::npos) Name += Pattern.substr(Dot, Pattern.find(u';', Dot) - Dot);
  }
  // The document takes its file's place only when it is complete: a failed
  // run leaves no half-written file, and an earlier one stays as it was.
  const TFileName Part = CreatePartFile(Name);
  try {
    InitFileStream(Part);
    TKDRenderStream::PrintRender(ASNPStream, Name);
    CloseOutput();
    ReplaceFile(Part, Name);
  } catch (...) {
    CloseOutput();
    DeleteFile(Part);
    throw;
  }
}

void TZvRenderPDF::CreatePDFObjects() {
  FreePDFObjects();
  InitData();
}

void TZvRenderPDF::InitData() {
  XRefPos = 0;
  FCurrentID = 0;
  FDoc.clear();
  FDocBase = 0;
  FCatalogObject = std::make_unique<TKDPDFCatalog>(this);
  FPagesObject = std::make_unique<TKDPDFPages>(this);
  FPageList.push_back(std::make_unique<TKDPDFPage>(this));
  FCurrentPageObject = FPageList.back().get();
  FOutlinesObject = std::make_unique<TKDPDFOutlines>(this);
  FProcSetObject = std::make_unique<TKDPDFProcSet>(this);
  FFontSize = 12.0;
  FirstNewPage = true;
}

void TZvRenderPDF::FreeData() {
  FCompressor.reset();
  FCatalogObject.reset();
  FOutlinesObject.reset();
  FProcSetObject.reset();
  FOutlineList.clear();
  FPageList.clear();
  FWrittenPages.clear();
  FCurrentPageObject = nullptr;
  FXObjectList.Clear();
  FFontList.Clear();
  FCurrentFontObject = nullptr;
  FDeferredFonts.clear();
  FPatternList.Clear();
  FPagesObject.reset();
  FXRefList.clear();
  FPageStore = TMemoryStream();
}

void TZvRenderPDF::FreePDFObjects() {
  FreeData();
  FDoc.clear();
  FDoc.shrink_to_fit();
  FDocStream = nullptr;
  FDocumentOpen = false;
}

void TZvRenderPDF::ClearXObjects() { FXObjectList.Clear(); }

std::string TZvRenderPDF::AddXObject(std::unique_ptr<TKDPDFObject> Image) {
  const int Number = FBufferDocument ? FXObjectList.Count() + 1 : ++FXObjectCurrentID;
  std::string Name(1, 'G');
  Int(Name, Number);
  Image->FObjectName = Name;
  FXObjectList.Add(Name, std::move(Image));
  return Name;
}

void TZvRenderPDF::BeginDocument() {
  FFontChanged = true;
  CreatePDFObjects();
  if (FBufferDocument && FUseCompression && FOnCompress && FCompressThreads > 0)
    FCompressor = std::make_unique<TCompressor>(FOnCompress, FCompressThreads);
  if (!FBufferDocument) {
    if (!FOutputStream) InitFileStream(FOutputFileName);
    FDocStream = FOutputStream;
    FDocStreamStart = FDocStream->GetPosition();
    WriteHeader();
    WriteCatalog();
    WriteOutlinesObject();
    WriteProcSet();
  }
  FDocumentOpen = true;
}

void TZvRenderPDF::BeginPage() {
  if (FirstNewPage)
    FirstNewPage = false;
  else
    NewPageObject();
  FCurrentPageObject->FPageWidth = snPaperWidth;
  FCurrentPageObject->FPageHeight = snPaperHeight;
}

void TZvRenderPDF::NewPageObject() {
  auto Page = std::make_unique<TKDPDFPage>(this);
  Page->FTextColor = FCurrentPageObject->FTextColor;
  Page->FPenColor = FCurrentPageObject->FPenColor;
  Page->FBrushColor = FCurrentPageObject->FBrushColor;
  // The finished page hands its buffer on once its operators are out:
  // written to the document already, or moved to the page store of a
  // buffered document (whose content object then reads them from there).
  // With background compression the buffer itself goes to the compressor.
  TKDPDFPageContent& Done = *FCurrentPageObject->FPageContent;
  std::string& Stream = Page->FPageContent->FPageStream;
  if (FCompressor) {
    const std::size_t Size = Done.FPageStream.size();
    Done.FCompressJob = FCompressor->Submit(std::move(Done.FPageStream));
    Done.FPageStream.clear();
    // Pages of a report tend to be alike in length.
    Stream.reserve(Size);
  } else {
    if (FBufferDocument) {
      const std::int64_t Offset = FPageStore.GetSize();
      FPageStore.SetPosition(Offset);
      FPageStore.WriteBuffer(Done.FPageStream.data(), static_cast<std::int64_t>(Done.FPageStream.size()));
      Done.FStoreOffset = Offset;
      Done.FStoreSize = Done.FPageStream.size();
    }
    if (FBufferDocument || FCurrentPageObject->FID != 0) {
      Done.FPageStream.assign(Stream);
      Stream.swap(Done.FPageStream);
    }
  }
  if (!FBufferDocument && FCurrentPageObject->FID != 0) {
    FWrittenPages.push_back(TWrittenPage{FCurrentPageObject->FID, FCurrentPageObject->FFileOffset});
    FPageList.pop_back();
  }
  FPageList.push_back(std::move(Page));
  FCurrentPageObject = FPageList.back().get();
}

void TZvRenderPDF::EndPage() {
  if (!FBufferDocument && FDocumentOpen) WriteStreamingPage(*FCurrentPageObject);
}

void TZvRenderPDF::WriteStreamingPage(TKDPDFPage& Page) {
  WriteXObjects();
  for (auto& Link : Page.FLinks) {
    Link->FID = ++FCurrentID;
    WriteObject(*Link);
  }
  Page.FFileOffset = DocPosition();
  Page.FID = ++FCurrentID;
  Page.FPageContent->FID = ++FCurrentID;
  WriteObject(Page);
  WriteObject(*Page.FPageContent);
  Page.FPageContent->FPageStream.clear();  // the next page takes its room
  ClearXObjects();
}

void TZvRenderPDF::EndDocument() {
  if (!FDocumentOpen) {
    FreePDFObjects();
    CloseOutput();
    return;
  }
  try {
    if (FBufferDocument) {
      // The target exists before anything is generated, so a file that cannot
      // be created leaves nothing behind.
      std::unique_ptr<TFileStream> File;
      FDocStream = FOutputStream;
      if (!FDocStream) {
        File = std::make_unique<TFileStream>(FOutputFileName, fmCreate);
        FDocStream = File.get();
      }
      FDocStreamStart = FDocStream->GetPosition();
      GenerateBook();
      FlushDoc();
    } else {
      if (FCurrentPageObject->FID == 0) WriteStreamingPage(*FCurrentPageObject);
      for (TKDPDFFont* Font : FDeferredFonts) {
        std::vector<TKDPDFObject*> Objects;
        Font->CollectObjects(Objects);
        for (TKDPDFObject* Object : Objects) WriteObject(*Object);
      }
      FDeferredFonts.clear();
      WritePagesObject();
      WriteDocInfo();
      WriteXRef();
      WriteTrailer();
      WriteStartXRef();
      WriteEof();
      FlushDoc();
    }
  } catch (...) {
    FreePDFObjects();
    CloseOutput();
    throw;
  }
  FreePDFObjects();
  CloseOutput();
}

// --- Writing ------------------------------------------------------------------------

void TZvRenderPDF::DocWrite(std::string_view Bytes) {
  FDoc += Bytes;
  if (FDocStream && FDoc.size() >= DocFlushSize) FlushDoc();
}

void TZvRenderPDF::FlushDoc() {
  if (!FDocStream || FDoc.empty()) return;
  FDocStream->WriteBuffer(FDoc.data(), static_cast<std::int64_t>(FDoc.size()));
  FDocBase += static_cast<std::int64_t>(FDoc.size());
  FDoc.clear();
}

std::string_view TZvRenderPDF::StoredPage(const TKDPDFPageContent& Content) const {
  return {reinterpret_cast<const char*>(FPageStore.Memory()) + Content.FStoreOffset, Content.FStoreSize};
}

bool TZvRenderPDF::Compress(std::string_view Data, std::string& Encoded, String& Method) {
  if (!FUseCompression || !FOnCompress) return false;
  RunCompressHook(FOnCompress, Data, Encoded, Method);
  return true;
}

void TZvRenderPDF::AwaitCompressed(TCompressJob& Job) { FCompressor->Wait(Job); }

void TZvRenderPDF::SetCompressThreads(int Value) { FCompressThreads = std::clamp(Value, 0, MaxCompressThreads); }

void TZvRenderPDF::RegisterObject(int AID) {
  if (AID <= 0) return;
  if (FXRefList.size() < static_cast<std::size_t>(AID)) FXRefList.resize(static_cast<std::size_t>(AID), 0);
  FXRefList[static_cast<std::size_t>(AID) - 1] = DocPosition();
}

void TZvRenderPDF::WriteObject(TKDPDFObject& Object) {
  RegisterObject(Object.FID);
  Object.FData.clear();
  Object.InitData();
  DocWrite(Object.FData);
  Object.FData.clear();
  Object.FData.shrink_to_fit();
}

void TZvRenderPDF::NumberObjects(TKDPDFObject& Root) {
  std::vector<TKDPDFObject*> Objects;
  Root.CollectObjects(Objects);
  for (TKDPDFObject* Object : Objects) Object->FID = ++FCurrentID;
}

void TZvRenderPDF::SetIDs() {
  FCatalogObject->FID = 1;
  FOutlinesObject->FID = 2;
  FPagesObject->FID = 3;
  FCurrentID = 3;
  for (auto& Page : FPageList) NumberObjects(*Page);
  FProcSetObject->FID = ++FCurrentID;
  for (const auto& Entry : FFontList.Items()) NumberObjects(*Entry.Object);
  for (const auto& Entry : FPatternList.Items()) NumberObjects(*Entry.Object);
  for (const auto& Entry : FXObjectList.Items()) NumberObjects(*Entry.Object);
}

void TZvRenderPDF::GenerateBook() {
  SetIDs();
  WriteHeader();
  WriteCatalog();
  WriteOutlinesObject();
  WritePagesObject();
  WritePages();
  WriteProcSet();
  WriteFonts();
  WritePatterns();
  WriteXObjects();
  WriteDocInfo();
  WriteXRef();
  WriteTrailer();
  WriteStartXRef();
  WriteEof();
}

void TZvRenderPDF::WriteHeader() { DocWrite("%PDF-1.3\r\n%\xE2\xE3\xCF\xD3\r\n\r\n"); }

void TZvRenderPDF::WriteCatalog() {
  if (!FBufferDocument) FCurrentID = FCatalogObject->FID = 1;
  WriteObject(*FCatalogObject);
}

void TZvRenderPDF::WriteOutlinesObject() {
  if (!FBufferDocument) FOutlinesObject->FID = ++FCurrentID;
  WriteObject(*FOutlinesObject);
}

void TZvRenderPDF::WriteProcSet() {
  if (!FBufferDocument) FProcSetObject->FID = ++FCurrentID;
  WriteObject(*FProcSetObject);
}

void TZvRenderPDF::WritePagesObject() {
  if (!FBufferDocument) {
    FPagesObject->FID = ++FCurrentID;
    PatchPagesNumber();
  }
  WriteObject(*FPagesObject);
}

void TZvRenderPDF::PatchPagesNumber() {
  FlushDoc();
  std::string Digits;
  Int(Digits, FPagesObject->FID);
  auto PatchAt = [&](std::int64_t Offset) {
    FDocStream->Seek(FDocStreamStart + Offset, soBeginning);
    FDocStream->WriteBuffer(Digits.data(), static_cast<std::int64_t>(Digits.size()));
  };
  PatchAt(CatalogPagesPatchOffset);
  for (const TWrittenPage& Page : FWrittenPages)
    PatchAt(Page.FFileOffset + DecimalDigits(Page.FID) + PageParentPatchOffset);
  for (const auto& Page : FPageList) PatchAt(Page->FFileOffset + DecimalDigits(Page->FID) + PageParentPatchOffset);
  FDocStream->Seek(FDocStreamStart + FDocBase, soBeginning);
}

void TZvRenderPDF::WritePages() {
  for (auto& Page : FPageList) {
    std::vector<TKDPDFObject*> Objects;
    Page->CollectObjects(Objects);
    for (TKDPDFObject* Object : Objects) WriteObject(*Object);
    Page->FPageContent->FPageStream.clear();
    Page->FPageContent->FPageStream.shrink_to_fit();
  }
}

void TZvRenderPDF::WriteFont(TKDPDFFont* Font) {
  if (!FBufferDocument) NumberObjects(*Font);
  std::vector<TKDPDFObject*> Objects;
  Font->CollectObjects(Objects);
  for (TKDPDFObject* Object : Objects) WriteObject(*Object);
}

void TZvRenderPDF::WriteFonts() {
  for (const auto& Entry : FFontList.Items()) WriteFont(Entry.Object.get());
}

void TZvRenderPDF::WritePattern(TKDPDFPattern* Pattern) {
  if (!FBufferDocument) NumberObjects(*Pattern);
  std::vector<TKDPDFObject*> Objects;
  Pattern->CollectObjects(Objects);
  for (TKDPDFObject* Object : Objects) WriteObject(*Object);
}

void TZvRenderPDF::WritePatterns() {
  for (const auto& Entry : FPatternList.Items()) WritePattern(Entry.Object.get());
}

void TZvRenderPDF::WriteXObjects() {
  for (const auto& Entry : FXObjectList.Items()) {
    if (!FBufferDocument) NumberObjects(*Entry.Object);
    std::vector<TKDPDFObject*> Objects;
    Entry.Object->CollectObjects(Objects);
    for (TKDPDFObject* Object : Objects) WriteObject(*Object);
  }
}

void TZvRenderPDF::WriteDocInfo() {
  const int Id = ++FCurrentID;
  RegisterObject(Id);
  std::string O;
  BeginObj(O, Id);
  Line(O, "<<");
  const std::pair<const char*, const String*> Entries[] = {
      {"/Title (", &FDocInfo->GetTitle()},     {"/Author (", &FDocInfo->GetAuthor()},
      {"/Subject (", &FDocInfo->GetSubject()}, {"/Keywords (", &FDocInfo->GetKeyWords()},
      {"/Creator (", &FDocInfo->GetCreator()}, {"/Producer (", &FDocInfo->GetProducer()},
  };
  for (const auto& [Key, Text] : Entries) {
    if (Text->empty()) continue;
    O += Key;
    AppendEscaped(O, *Text);
    Line(O, ")");
  }
  const TPDFDateTime Now = FClock ? FClock() : LocalNow();
  O += "/CreationDate (D:";
  Int(O, Now.Year);
  TwoDigits(O, Now.Month);
  TwoDigits(O, Now.Day);
  TwoDigits(O, Now.Hour);
  TwoDigits(O, Now.Minute);
  TwoDigits(O, Now.Second);
  Line(O, ")");
  Line(O, ">>");
  EndObj(O);
  DocWrite(O);
}

void TZvRenderPDF::WriteXRef() {
  XRefPos = DocPosition();
  std::string O;
  Line(O, "xref");
  O += "0 ";
  Int(O, static_cast<std::int64_t>(FXRefList.size()) + 1);
  O += CRLF;
  Line(O, "0000000000 65535 f");
  for (std::int64_t Offset : FXRefList) XRefEntry(O, Offset);
  O += CRLF;
  DocWrite(O);
}

void TZvRenderPDF::WriteTrailer() {
  std::string O;
  Line(O, "trailer");
  Line(O, "<<");
  KeyInt(O, "/Size", static_cast<std::int64_t>(FXRefList.size()) + 1);
  KeyRef(O, "/Root", FCatalogObject->FID);
  KeyRef(O, "/Info", static_cast<int>(FXRefList.size()));
  Line(O, ">>");
  O += CRLF;
  DocWrite(O);
}

void TZvRenderPDF::WriteStartXRef() {
  std::string O;
  Line(O, "startxref");
  Int(O, XRefPos);
  O += CRLF;
  DocWrite(O);
}

void TZvRenderPDF::WriteEof() { DocWrite("%%EOF\r\n"); }
