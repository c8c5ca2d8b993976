// The PDF document: the renderer's settings and lifecycle, and the objects of
// the document structure (catalog, outlines, page tree, pages, contents,
// links).
#include "KdRenderPDF.h"

#include <algorithm>

#include "FileUtils.h"
#include "detail/Compressor.h"
#include "detail/Document.h"
#include "detail/PdfOut.h"

using namespace kdpdf::detail;

namespace {

// Highest number of compression threads SetCompressThreads accepts.
constexpr int MaxCompressThreads = 64;

}  // namespace

// --- Document information -------------------------------------------------------

TKDPDFDocInfo::TKDPDFDocInfo() : FCreator(u"Kalendo 9.0.0 report engine"), FProducer(u"Kalendo") {}

// Copies all six fields only from another TKDPDFDocInfo; any other source goes to the base class.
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
  KeyRef(O, "/Outlines", FDocument->OutlinesID());
  KeyRef(O, "/Pages", FDocument->PagesID());
  if (FShowOutlines) Line(O, "/PageMode /UseOutlines");
  // Entries of the archival format are written only when the document has an archive part.
  if (const TArchiveParts* Archive = FDocument->Archive()) Archive->WriteCatalogEntries(O);
  Line(O, ">>");
  EndObj(O);
}

void TKDPDFOutlines::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Outlines");
  KeyInt(O, "/Count", FDocument->OutlineCount());
  Line(O, ">>");
  EndObj(O);
}

// With three pages the list reads "a 0 R b 0 R c 0 R": the last reference's trailing blank is
// dropped.
void TKDPDFPages::InitData() {
  std::string& O = FData;
  const std::vector<int> Kids = FDocument->PageIDs();
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Pages");
  KeyInt(O, "/Count", static_cast<std::int64_t>(Kids.size()));
  // After every 25th reference a line break; the last character of the list
  // is then dropped, normally the final reference's blank.
  std::string Refs;
  for (std::size_t I = 0; I < Kids.size(); ++I) {
    Int(Refs, Kids[I]);
    Refs += " 0 R ";
    // I > 0 keeps the first reference from getting a break, so breaks come after the 26th, 51st,
    // 76th reference and so on.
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
  // A buffered document that holds no images lists only the text procedure sets; every other
  // document lists the image sets as well.
  if (FDocument->Buffered() && !FDocument->HasImages())
    Line(O, "[/PDF /Text]");
  else
    Line(O, "[/PDF /Text /ImageB /ImageC /ImageI]");
  EndObj(O);
}

// Each page's content stream starts by setting the projecting square line cap.
TKDPDFPageContent::TKDPDFPageContent(TDocument* AOwner) : TKDPDFObject(AOwner) { Line(FPageStream, "2 J"); }

bool TKDPDFObject::Compress(std::string_view Data, std::string& Encoded, String& Method) {
  // True when the writer chose a filter; a null method means the data is stored as it is.
  return FDocument->Writer().Encode(Data, Encoded, Method).Method != nullptr;
}

void TKDPDFObject::AppendStream(std::string_view Data) {
  std::string Encoded;
  String Method = DefaultCompressMethod;
  const TStreamData Stream = FDocument->Writer().Encode(Data, Encoded, Method);
  AppendEncodedStream(Stream.Bytes, Stream.Method);
}

void TKDPDFObject::EndStream(std::string& O) const {
  // Archival readers find the end of the data by the line end before
  // "endstream"; plain files keep their bytes.
  if (FDocument->Conformance() != pcNone) O += CRLF;
  Line(O, "endstream");
}

// With a method the dictionary names one filter; without one it holds only the length. Either way
// /Length is the byte count of the data actually written.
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
  TDocWriter& Writer = FDocument->Writer();
  // FData is cleared here, so whatever the caller adds to it afterwards, such as endstream and
  // endobj, follows the stream data.
  Writer.Write(O);
  O.clear();
  Writer.Write(Bytes);
}

// The header written by BeginObj is flushed to the writer by AppendEncodedStream together with the
// dictionary and data; EndStream and EndObj then go into the emptied FData.
void TKDPDFPageContent::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  std::string Scratch;
  String Method = DefaultCompressMethod;
  const TStreamData Stream = FDocument->Writer().PageData(*this, Scratch, Method);
  AppendEncodedStream(Stream.Bytes, Stream.Method);
  EndStream(O);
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
  // Each corner goes through the link's own page's conversion, x and y separately.
  Num(O, FPage->XToPoints(FAX1));
  O += ' ';
  Num(O, FPage->YToPoints(FAY1));
  O += ' ';
  Num(O, FPage->XToPoints(FAX2));
  O += ' ';
  Num(O, FPage->YToPoints(FAy2));
  Line(O, "]");
  Line(O, "/Border [16 16 0]");
  if (FDocument->Conformance() != pcNone) {
    // Archival files print their annotations.
    Line(O, "/F 4");
    // An ID of zero means there is no appearance stream to name.
    if (const int Appearance = FDocument->Archive()->LinkAppearanceID()) {
      O += "/AP << /N ";
      Int(O, Appearance);
      Line(O, " 0 R >>");
    }
  }
  Line(O, ">>");
  EndObj(O);
}

// --- Pages --------------------------------------------------------------------------

TKDPDFPage::TKDPDFPage(TDocument* AOwner)
    : TKDPDFObject(AOwner), FPageContent(std::make_unique<TKDPDFPageContent>(AOwner)) {}

// Content is listed right after its page, matching the /Contents reference the page writes as its
// own ID plus one.
void TKDPDFPage::CollectObjects(std::vector<TKDPDFObject*>& Out) {
  Out.push_back(this);
  Out.push_back(FPageContent.get());
  for (auto& Link : FLinks) Out.push_back(Link.get());
}

void TKDPDFPage::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Page");
  KeyRef(O, "/Parent", FDocument->PagesID());
  Line(O, "/Resources <<");
  FDocument->WriteResources(O);
  KeyRef(O, "/ProcSet", FDocument->ProcSetID());
  Line(O, ">>");
  O += "/MediaBox [0 0 ";
  // The page size times 72 with no decimals, so a width of 8.5 becomes 612.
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
  // A linear search that compares keys of equal length letter by letter, folding only ASCII a to z
  // to upper case; the first match wins.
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

// Explicit instantiations, since the template's members are defined only in this file.
template class TKDPDFObjectList<TKDPDFFont>;
template class TKDPDFObjectList<TKDPDFPattern>;
template class TKDPDFObjectList<TKDPDFObject>;

// --- The renderer: settings and lifecycle -------------------------------------------

TZvRenderPDF::TZvRenderPDF(TComponent* AOwner) : TKDRenderStream(AOwner), FDocInfo(std::make_unique<TKDPDFDocInfo>()) {
  FDisplayName = u"Adobe Acrobat (PDF)";
  FFileExtension = u"*.pdf";
}

TZvRenderPDF::~TZvRenderPDF() = default;

void TZvRenderPDF::SetImageQuality(TImageQualityRange Value) {
  // Values below 1 become 1 and those above 100 become 100.
  FSettings.ImageQuality = Value < 1 ? 1 : (Value > 100 ? 100 : Value);
}

void TZvRenderPDF::SetFlateCompression(int Level) {
  // Zero or negative turns compression off; higher levels are capped at kdpdf::MaxFlateLevel.
  FSettings.FlateLevel = Level <= 0 ? 0 : std::min(Level, kdpdf::MaxFlateLevel);
  FSettings.UseCompression = FSettings.FlateLevel > 0;
}

void TZvRenderPDF::SetCompressThreads(int Value) {
  FSettings.CompressThreads = std::clamp(Value, 0, MaxCompressThreads);
}

void TZvRenderPDF::PrintF(const String& Fmt, std::initializer_list<TVarRec> Args) { Print(FormatInvariant(Fmt, Args)); }

void TZvRenderPDF::PrintLnF(const String& Fmt, std::initializer_list<TVarRec> Args) {
  PrintLn(FormatInvariant(Fmt, Args));
}

void TZvRenderPDF::PrintRender(TStream* ASNPStream, const TFileName& AOutputFileName) {
  // A run in progress keeps its output file; the second run is ignored.
  if (FRendering) return;
  TFileName Name = AOutputFileName;
  // A name with no dot gets the pattern's first extension: from "*.pdf" the text from the dot up
  // to a ";" or the end, here ".pdf". A dot anywhere in the path counts as an extension.
  if (Name.find(u'.') == TFileName::npos) {
    const String Pattern = GetFileExtension();
    const std::size_t Dot = Pattern.find(u'.');
    if (Dot != String::npos) Name += Pattern.substr(Dot, Pattern.find(u';', Dot) - Dot);
  }
  // The document takes its file's place only when it is complete: a failed
  // run leaves no half-written file, and an earlier one stays as it was.
  const TFileName Part = CreatePartFile(Name);
  // The part file is closed before it replaces the target, and on failure it is closed before it
  // is deleted.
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

void TZvRenderPDF::BeginDocument() {
  // The previous document is dropped and the font state reset, so the first text of the new
  // document selects its font again.
  FDocument.reset();
  FFontChanged = true;
  FCurrentFontObject = nullptr;
  FFontSize = 12.0;
  auto Document = std::make_unique<TDocument>(FSettings, *FDocInfo, FXObjectCurrentID,
                                              [this]() -> const TKDReplayState& { return Replay(); });
  // An unbuffered document writes as it goes, so its output stream is opened now; a buffered one
  // writes everything at End.
  if (!Document->Buffered()) {
    if (!FOutputStream) InitFileStream(FOutputFileName);
    Document->Begin(FOutputStream);
  }
  FDocument = std::move(Document);
}

void TZvRenderPDF::BeginPage() { Document(u"BeginPage").BeginPage(snPaperWidth, snPaperHeight); }

void TZvRenderPDF::EndPage() { Document(u"EndPage").EndPage(); }

// CloseDocument runs whether End succeeds or throws, and any exception is passed on.
void TZvRenderPDF::EndDocument() {
  try {
    if (FDocument) {
      if (FDocument->Buffered()) {
        // The target exists before anything is generated, so a file that
        // cannot be created leaves nothing behind.
        std::unique_ptr<TFileStream> File;
        TStream* Target = FOutputStream;
        if (!Target) {
          File = std::make_unique<TFileStream>(FOutputFileName, fmCreate);
          Target = File.get();
        }
        FDocument->End(*Target);
      } else {
        FDocument->End(*FOutputStream);
      }
    }
  } catch (...) {
    CloseDocument();
    throw;
  }
  CloseDocument();
}

// Adds up the image stream sizes of the entries that are XObjects; any other entry counts nothing.
std::int64_t TZvRenderPDF::HeldImageBytes() const {
  std::int64_t Bytes = 0;
  if (!FDocument) return Bytes;
  for (const auto& Entry : FDocument->Images().Items())
    if (const auto* Image = dynamic_cast<const TKDPDFXObject*>(Entry.Object.get()))
      Bytes += static_cast<std::int64_t>(Image->FImageStream.size());
  return Bytes;
}

void TZvRenderPDF::CloseDocument() {
  FDocument.reset();
  FCurrentFontObject = nullptr;
  CloseOutput();
}
