#pragma once
// What a conformance level adds to a document (PDF/A): the XMP metadata, the
// sRGB output intent, embedded files with their Filespec dictionaries, the
// Factur-X invoice's metadata, and the checks that refuse what a level
// cannot hold. The objects are numbered and written by the document like its
// others; the catalog refers to them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KdRenderPDF.h"

namespace kdpdf::detail {

class TDocument;

// The level's facts.
int PDFAPart(TPDFConformance Level);                                    // 1, 2 or 3; 0 for none
const char* PDFAConformance(TPDFConformance);                           // "B"
const char* HeaderVersion(TPDFConformance Level, bool HasAttachments);  // "1.3", "1.4", "1.7"

// "D:YYYYMMDDHHmmSS+HH'mm'" (or "Z"), the PDF date with its time zone.
std::string PDFDate(const TPDFDateTime& Time);
// "YYYY-MM-DDTHH:mm:SS+HH:MM" (or "Z"), the XMP date.
std::string XmpDate(const TPDFDateTime& Time);
// Text as XML character data: "&<>\"'" escaped, characters XML 1.0 cannot
// hold left out, UTF-8.
std::string XmlText(std::u16string_view Text);
// A PDF text string: a literal string when every character is printable
// ASCII, otherwise UTF-16BE with its byte-order mark in hexadecimal.
void AppendTextString(std::string& Out, std::u16string_view Text);

// The name, relationship and metadata level of a Factur-X profile.
const char16_t* FacturXFileName(TFacturXProfile Profile);
TAFRelationship FacturXRelationship(TFacturXProfile Profile);
const char* FacturXLevel(TFacturXProfile Profile);
// Raises EKalendo unless Xml is well-formed XML whose root element is a
// UN/CEFACT CII CrossIndustryInvoice. Reads with libxml2 (loaded on first
// use), without network access and without expanding entities.
void CheckFacturXInvoice(std::string_view Xml);

// A 16-byte identifier of a byte sequence, fed in pieces: the same bytes
// give the same identifier on every machine.
class TContentHash {
 public:
  void Add(std::string_view Bytes);
  std::string Digest() const;  // 16 bytes

 private:
  void Block(const unsigned char* Data);
  std::uint64_t FLanes[4] = {0x9E3779B185EBCA87ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                             0x85EBCA77C2B2AE63ULL};
  unsigned char FTail[32] = {};
  std::size_t FTailSize = 0;
  std::uint64_t FTotal = 0;
};

// The XMP metadata stream, uncompressed as PDF/A asks.
class TPdfMetadata : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
};

// The output intent's ICC profile (sRGB, version 2.1).
class TPdfIccProfile : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
};

// An empty appearance shared by the links of a PDF/A-2 or -3 document: the
// link draws nothing, as its border of width 0 did.
class TPdfEmptyAppearance : public TKDPDFObject {
 public:
  using TKDPDFObject::TKDPDFObject;
  void InitData() override;
};

// An attached file: its Filespec dictionary and, as the next object, its
// stream.
class TPdfEmbeddedStream;
class TPdfFileSpec : public TKDPDFObject {
 public:
  TPdfFileSpec(TDocument* AOwner, const TPDFAttachment& AFile);
  ~TPdfFileSpec() override;
  void InitData() override;
  void CollectObjects(std::vector<TKDPDFObject*>& Out) override;
  const TPDFAttachment& File() const { return FFile; }

 private:
  const TPDFAttachment& FFile;  // the document's copy
  std::unique_ptr<TPdfEmbeddedStream> FStream;
};

class TPdfEmbeddedStream : public TKDPDFObject {
 public:
  TPdfEmbeddedStream(TDocument* AOwner, const TPDFAttachment& AFile) : TKDPDFObject(AOwner), FFile(AFile) {}
  void InitData() override;

 private:
  const TPDFAttachment& FFile;
};

// The objects a conformance level or an attachment adds, and the catalog
// entries that refer to them.
class TArchiveParts {
 public:
  // Checks what the settings ask for against the level (EKalendo naming the
  // attachment and the rule) and creates the objects.
  TArchiveParts(TDocument& Document, const TKDPDFSettings& Settings, const TKDPDFDocInfo& Info);
  ~TArchiveParts();

  bool Empty() const { return !FMetadata && FFiles.empty(); }
  // Numbers the objects (from the writer's next number on).
  void Number();
  void Write();
  // The catalog's /Metadata, /OutputIntents, /Names and /AF entries.
  void WriteCatalogEntries(std::string& O) const;
  // The number of the links' shared empty appearance (PDF/A-2 and -3),
  // reserved on first use; 0 when links need none.
  int LinkAppearanceID();

 private:
  TDocument& FDocument;
  const TPDFConformance FLevel;
  std::vector<TPDFAttachment> FAttachments;  // the document's own copy
  bool FFacturX;
  TFacturXProfile FFacturXProfile;
  std::unique_ptr<TPdfMetadata> FMetadata;
  std::unique_ptr<TPdfIccProfile> FProfile;
  std::unique_ptr<TPdfEmptyAppearance> FLinkAppearance;
  std::vector<std::unique_ptr<TPdfFileSpec>> FFiles;

  friend class TPdfMetadata;
};

}  // namespace kdpdf::detail
