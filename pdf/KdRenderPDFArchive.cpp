// Conformance levels (PDF/A) and attachments: dates with their time zone, the
// XMP metadata, the sRGB output intent, embedded files, the Factur-X invoice
// and the content-derived file identifier.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <md5.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Character.h"
#include "KdDefine.h"
#include "SharedLibrary.h"
#include "detail/Archive.h"
#include "detail/Document.h"
#include "detail/PdfOut.h"

using namespace kdpdf::detail;

namespace {

// The sRGB colour profile as raw bytes compiled into the program; ProfileBytes views it and
// TPdfIccProfile writes it as the output intent's destination profile.
constexpr unsigned char SrgbProfile[] = {
#include "SrgbProfile.inc"
};

constexpr std::string_view SrgbName = "sRGB IEC61966-2.1";
constexpr std::string_view FacturXNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
constexpr const char* CiiNamespace = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";

// Appends the lowest Count decimal digits of a non-negative Value, zero-padded and most
// significant first. Digits(Out, 7, 2) gives "07" and Digits(Out, 2024, 2) gives "24". The buffer
// holds eight digits, so Count must not exceed eight.
void Digits(std::string& Out, int Value, int Count) {
  char Buffer[8];
  for (int I = Count - 1; I >= 0; --I) {
    Buffer[I] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  }
  Out.append(Buffer, static_cast<std::size_t>(Count));
}

// "+HH<Separator>MM<End>" or "Z".
void Offset(std::string& Out, int Minutes, std::string_view Separator, std::string_view End) {
  if (Minutes == 0) {
    Out += 'Z';
    return;
  }
  // Hours are taken modulo 100 so they always fill two digits. For Minutes = -330 the hour is 330
  // / 60 = 5 and the minute is 330 % 60 = 30. That gives "-05'30'" with the PDF separators and
  // "-05:30" with the XMP ones.
  Out += Minutes < 0 ? '-' : '+';
  const int Abs = Minutes < 0 ? -Minutes : Minutes;
  Digits(Out, Abs / 60 % 100, 2);
  Out += Separator;
  Digits(Out, Abs % 60, 2);
  Out += End;
}

// std::tm counts years from 1900 and months from zero, so 1900 is added to the year and 1 to the
// month before they are stored with the given offset.
TPDFDateTime FromTm(const std::tm& T, int OffsetMinutes) {
  return TPDFDateTime{T.tm_year + 1900, T.tm_mon + 1, T.tm_mday, T.tm_hour, T.tm_min, T.tm_sec, OffsetMinutes};
}

// Encodes one code point as one to four UTF-8 bytes, with the count chosen by its size. For U+00E9
// the two-byte branch gives 0xC3 0xA9.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Writes four uppercase hex digits, high nibble first, so 0xE9 becomes "00E9". AppendTextString
// writes each UTF-16 code unit this way.
void Hex4(std::string& Out, unsigned Value) {
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  for (int Shift = 12; Shift >= 0; Shift -= 4) Out += HexDigits[(Value >> Shift) & 0xF];
}

// --- libxml2, loaded when an invoice is first checked ---------------------------------

#define KD_LIBXML2_FUNCTIONS(X) \
  X(xmlReadMemory)              \
  X(xmlDocGetRootElement)       \
  X(xmlFreeDoc)                 \
  X(xmlGetLastError)
// TLibXml2 holds the libxml2 functions named in KD_LIBXML2_FUNCTIONS, and CheckFacturXInvoice
// calls them through it.
KD_FUNCTION_TABLE(TLibXml2, KD_LIBXML2_FUNCTIONS);

// The library is looked up once, on the first call, and the result is kept for the life of the
// program whether or not it loaded. A failed load leaves Table null and its reason in Error, which
// CheckFacturXInvoice reports.
const TBoundLibrary<TLibXml2>& LibXml2() {
  static const TBoundLibrary<TLibXml2> Loaded = LoadFunctionTable<TLibXml2>("libxml2.so.2", "libxml2 library");
  return Loaded;
}

// "stream", Data, a line end, "endstream" and the object's end: the data of
// the objects here are written as they are, never through the page store.
void StreamAndEnd(std::string& O, std::string_view Data) {
  Line(O, "stream");
  O += Data;
  O += CRLF;
  Line(O, "endstream");
  EndObj(O);
}

// Views the compiled-in profile bytes without copying them.
std::string_view ProfileBytes() { return {reinterpret_cast<const char*>(SrgbProfile), sizeof SrgbProfile}; }

// afUnspecified, and any value outside the listed cases, falls through to "Unspecified".
const char* RelationshipName(TAFRelationship Relationship) {
  switch (Relationship) {
    case afSource:
      return "Source";
    case afData:
      return "Data";
    case afAlternative:
      return "Alternative";
    case afSupplement:
      return "Supplement";
    case afUnspecified:
      break;
  }
  return "Unspecified";
}

// A MIME type as a PDF name ("text/xml" -> "text#2Fxml").
void MimeName(std::string& O, const std::string& Mime) {
  O += '/';
  AppendName(O, Mime);
}

// An attachment that PDF/A-2 accepts: a PDF file whose metadata claims a
// PDF/A level.
bool IsPDFAFile(std::string_view Data) {
  // Checks only the first five bytes and whether the text "pdfaid:part" occurs anywhere in the
  // data; the metadata itself is not parsed.
  return Data.substr(0, 5) == "%PDF-" && Data.find("pdfaid:part") != std::string_view::npos;
}

std::string ToUtf8(std::u16string_view Text) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size();) AppendUtf8(Out, NextCodePoint(Text, I));
  return Out;
}

// An XMP property whose value is a language alternative (dc:title,
// dc:description).
void XmpAlt(std::string& X, std::string_view Name, const String& Text) {
  X += "   <";
  X += Name;
  X += "><rdf:Alt><rdf:li xml:lang=\"x-default\">";
  X += XmlText(Text);
  X += "</rdf:li></rdf:Alt></";
  X += Name;
  X += ">\n";
}

// Value is written as it stands, without escaping. Callers therefore pass XmlText output or markup
// they built themselves, as InitData does for dc:creator.
void XmpSimple(std::string& X, std::string_view Name, std::string_view Value) {
  X += "   <";
  X += Name;
  X += '>';
  X += Value;
  X += "</";
  X += Name;
  X += ">\n";
}

// Writes one entry of the Factur-X extension schema's property sequence; every property is
// declared as external Text.
void FacturXProperty(std::string& X, std::string_view Name, std::string_view Description) {
  X += "       <rdf:li rdf:parseType=\"Resource\">\n";
  X += "        <pdfaProperty:name>";
  X += Name;
  X += "</pdfaProperty:name>\n";
  X += "        <pdfaProperty:valueType>Text</pdfaProperty:valueType>\n";
  X += "        <pdfaProperty:category>external</pdfaProperty:category>\n";
  X += "        <pdfaProperty:description>";
  X += Description;
  X += "</pdfaProperty:description>\n";
  X += "       </rdf:li>\n";
}

// The MD5 digest that a Filespec's /CheckSum holds.
std::array<unsigned char, MD5_DIGEST_LENGTH> Md5(std::string_view Data) {
  MD5_CTX Context;
  MD5Init(&Context);
  // MD5Update takes uint8_t pointers, so the view's chars are reinterpreted. An empty view gives
  // the digest of zero bytes.
  MD5Update(&Context, reinterpret_cast<const std::uint8_t*>(Data.data()), Data.size());
  std::array<unsigned char, MD5_DIGEST_LENGTH> Digest{};
  MD5Final(Digest.data(), &Context);
  return Digest;
}

// Eight bytes as a little-endian number, whatever the machine's order, so
// that the identifier is the same everywhere.
std::uint64_t Load64(const unsigned char* P) {
  std::uint64_t V;
  std::memcpy(&V, P, sizeof V);
  if constexpr (std::endian::native == std::endian::big) V = __builtin_bswap64(V);
  return V;
}

// The callers pass shifts of 11, 17, 29 and 31, all strictly between 0 and 64.
std::uint64_t Rotl(std::uint64_t V, int Bits) { return (V << Bits) | (V >> (64 - Bits)); }

constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;

// Alternating shifts and multiplications fold the bits into each other, so a change in one input
// bit spreads across the whole result.
std::uint64_t Mix(std::uint64_t V) {
  V ^= V >> 33;
  V *= Prime2;
  V ^= V >> 29;
  V *= Prime1;
  V ^= V >> 32;
  return V;
}

}  // namespace

// When SOURCE_DATE_EPOCH is set and not empty, it fixes the time in UTC with offset zero, so
// repeated runs give the same dates. Otherwise the local time is used with its offset from UTC.
TPDFDateTime DefaultPDFClock() {
  if (const char* Epoch = std::getenv("SOURCE_DATE_EPOCH"); Epoch && *Epoch) {
    char* End = nullptr;
    // errno is cleared first because strtoll reports overflow only through errno, while returning
    // a clamped value.
    errno = 0;
    const long long Seconds = std::strtoll(Epoch, &End, 10);
    // Trailing characters, overflow, negative values and values past the upper bound all raise an
    // error instead of falling back to the clock. An empty variable never reaches this check.
    if (*End != '\0' || errno != 0 || Seconds < 0 || Seconds > 253402300799LL)
      RaiseEngineError(u"SOURCE_DATE_EPOCH is not a number of seconds since 1970: '" + AnsiToString(Epoch) + u"'");
    const auto Time = static_cast<std::time_t>(Seconds);
    std::tm Utc{};
    gmtime_r(&Time, &Utc);
    return FromTm(Utc, 0);
  }
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  // tm_gmtoff is in seconds east of UTC, so dividing by 60 gives the minutes Offset expects: 3600
  // becomes 60 and prints as "+01'00'".
  return FromTm(Local, static_cast<int>(Local.tm_gmtoff / 60));
}

namespace kdpdf::detail {

// Gives the pdfaid:part number for each PDF/A level; pcNone gives 0.
int PDFAPart(TPDFConformance Level) {
  switch (Level) {
    case pcPDFA1b:
      return 1;
    case pcPDFA2b:
      return 2;
    case pcPDFA3b:
      return 3;
    case pcNone:
      break;
  }
  return 0;
}

// Every level, pcNone included, gives "B".
const char* PDFAConformance(TPDFConformance) { return "B"; }

// PDF/A-1 documents are headed 1.4. Any other PDF/A level, or any attachment, raises the header to
// 1.7. A plain document without attachments gets 1.3.
const char* HeaderVersion(TPDFConformance Level, bool HasAttachments) {
  if (Level == pcPDFA1b) return "1.4";
  if (Level != pcNone || HasAttachments) return "1.7";
  return "1.3";
}

// Builds "D:" and fourteen digits from year to second, followed by the offset with apostrophes. An
// offset of 90 gives "+01'30'" and an offset of 0 gives "Z".
std::string PDFDate(const TPDFDateTime& T) {
  std::string Out = "D:";
  Digits(Out, T.Year, 4);
  Digits(Out, T.Month, 2);
  Digits(Out, T.Day, 2);
  Digits(Out, T.Hour, 2);
  Digits(Out, T.Minute, 2);
  Digits(Out, T.Second, 2);
  Offset(Out, T.UtcOffsetMinutes, "'", "'");
  return Out;
}

// Writes the same fields in ISO form, with the offset as "+01:30" or "Z". InitData uses one such
// value for all three XMP dates.
std::string XmpDate(const TPDFDateTime& T) {
  std::string Out;
  Digits(Out, T.Year, 4);
  Out += '-';
  Digits(Out, T.Month, 2);
  Out += '-';
  Digits(Out, T.Day, 2);
  Out += 'T';
  Digits(Out, T.Hour, 2);
  Out += ':';
  Digits(Out, T.Minute, 2);
  Out += ':';
  Digits(Out, T.Second, 2);
  Offset(Out, T.UtcOffsetMinutes, ":", "");
  return Out;
}

// Escapes the five XML special characters and encodes everything else as UTF-8. Characters that
// XML 1.0 forbids are dropped, not replaced.
std::string XmlText(std::u16string_view Text) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size();) {
    const char32_t C = NextCodePoint(Text, I);
    switch (C) {
      case U'&':
        Out += "&amp;";
        break;
      case U'<':
        Out += "&lt;";
        break;
      case U'>':
        Out += "&gt;";
        break;
      case U'"':
        Out += "&quot;";
        break;
      case U'\'':
        Out += "&apos;";
        break;
      default:
        // XML 1.0 holds no other control character, no lone surrogate and
        // neither U+FFFE nor U+FFFF.
        if ((C < 0x20 && C != U'\t' && C != U'\n' && C != U'\r') || (C >= 0xD800 && C <= 0xDFFF) || C == 0xFFFE ||
            C == 0xFFFF)
          break;
        AppendUtf8(Out, C);
    }
  }
  return Out;
}

// Text that is entirely printable ASCII (0x20 to 0x7E) is written as a literal string through
// AppendEscaped. Anything else becomes UTF-16BE hex behind the byte-order mark, so "é" gives
// <FEFF00E9>. Empty text stays plain and gives "()".
void AppendTextString(std::string& Out, std::u16string_view Text) {
  bool Plain = true;
  for (char16_t C : Text) Plain = Plain && C >= 0x20 && C < 0x7F;
  if (Plain) {
    Out += '(';
    AppendEscaped(Out, Text);
    Out += ')';
    return;
  }
  Out += "<FEFF";
  // Code units are written as they stand, so a surrogate pair comes out as two four-digit groups.
  for (char16_t C : Text) Hex4(Out, C);
  Out += '>';
}

// This name is used both for the attachment and for fx:DocumentFileName in the XMP, so the two
// always agree.
const char16_t* FacturXFileName(TFacturXProfile Profile) {
  return Profile == fxXRechnung ? u"xrechnung.xml" : u"factur-x.xml";
}

TAFRelationship FacturXRelationship(TFacturXProfile Profile) {
  // The profiles without the invoice's lines carry data beside the PDF, the
  // others the same invoice in another form.
  return Profile == fxMinimum || Profile == fxBasicWL ? afData : afAlternative;
}

// fxEN16931, and any value outside the listed cases, gives "EN 16931".
const char* FacturXLevel(TFacturXProfile Profile) {
  switch (Profile) {
    case fxMinimum:
      return "MINIMUM";
    case fxBasicWL:
      return "BASIC WL";
    case fxBasic:
      return "BASIC";
    case fxEN16931:
      break;
    case fxExtended:
      return "EXTENDED";
    case fxXRechnung:
      return "XRECHNUNG";
  }
  return "EN 16931";
}

// Parses the invoice with libxml2 and requires its root element to be CrossIndustryInvoice in the
// CII namespace. Any failure raises an engine error.
void CheckFacturXInvoice(std::string_view Xml) {
  const TBoundLibrary<TLibXml2>& Lib = LibXml2();
  // libxml2 is needed only here, so a missing library makes this call fail and leaves the rest of
  // the renderer working.
  if (!Lib.Table) RaiseLibraryMissing(Lib.Error, "check a Factur-X invoice");
  const TLibXml2& X = *Lib.Table;
  // xmlReadMemory takes an int length, so larger input is refused before the cast.
  if (Xml.size() > 0x7FFFFFFF) RaiseEngineError(u"The Factur-X invoice is too large");
  // XML_PARSE_NONET keeps the parser from fetching anything over the network. NOERROR and
  // NOWARNING stop libxml2 printing messages; the failure is read back from xmlGetLastError below.
  xmlDocPtr Doc = X.xmlReadMemory(Xml.data(), static_cast<int>(Xml.size()), "factur-x.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!Doc) {
    // Trailing newlines and spaces are stripped from libxml2's message before it is quoted.
    // Without an error record the message is "unreadable" and the reported line is 0.
    const xmlError* Error = X.xmlGetLastError();
    std::string Why = Error && Error->message ? Error->message : "unreadable";
    while (!Why.empty() && (Why.back() == '\n' || Why.back() == ' ')) Why.pop_back();
    RaiseEngineError(u"The Factur-X invoice is not well-formed XML (line " +
                     AnsiToString(std::to_string(Error ? Error->line : 0)) + u"): " + Utf8ToString(Why));
  }
  const xmlNode* Root = X.xmlDocGetRootElement(Doc);
  const bool Invoice =
      Root && Root->name && std::strcmp(reinterpret_cast<const char*>(Root->name), "CrossIndustryInvoice") == 0 &&
      Root->ns && Root->ns->href && std::strcmp(reinterpret_cast<const char*>(Root->ns->href), CiiNamespace) == 0;
  // The root's name is copied before xmlFreeDoc, because Root points into the document that is
  // about to be freed.
  const std::string Name = Root && Root->name ? reinterpret_cast<const char*>(Root->name) : "";
  // The document is freed before any error is raised, so the raise does not leave it allocated.
  X.xmlFreeDoc(Doc);
  if (!Invoice)
    RaiseEngineError(u"The Factur-X invoice's root element is '" + Utf8ToString(Name) +
                     u"', not a CrossIndustryInvoice of " + AnsiToString(CiiNamespace));
}

// --- The content hash ------------------------------------------------------------------

void TContentHash::Block(const unsigned char* Data) {
  // Each of the four lanes absorbs one little-endian 8-byte word, so one call consumes 32 bytes
  // starting at Data.
  for (int I = 0; I < 4; ++I) {
    FLanes[I] += Load64(Data + 8 * I) * Prime2;
    FLanes[I] = Rotl(FLanes[I], 31) * Prime1;
  }
}

// Bytes that do not complete a block wait in FTail until later calls fill it. The digest therefore
// depends only on the byte sequence, not on how it was split: Add("ab") followed by Add("c")
// leaves the same state as Add("abc").
void TContentHash::Add(std::string_view Bytes) {
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  std::size_t Size = Bytes.size();
  FTotal += Size;
  // A partial block left by the previous call is filled first. If this call's bytes still do not
  // complete it, they are only buffered.
  if (FTailSize > 0) {
    const std::size_t Take = std::min(Size, sizeof FTail - FTailSize);
    std::memcpy(FTail + FTailSize, P, Take);
    FTailSize += Take;
    P += Take;
    Size -= Take;
    if (FTailSize < sizeof FTail) return;
    Block(FTail);
    FTailSize = 0;
  }
  // Whole blocks are hashed straight from the input without copying; only the remainder, fewer
  // than sizeof FTail bytes, goes to FTail.
  for (; Size >= sizeof FTail; P += sizeof FTail, Size -= sizeof FTail) Block(P);
  std::memcpy(FTail, P, Size);
  FTailSize = Size;
}

// Works on copies of the lanes, so the hash can keep receiving bytes after a digest. The buffered
// tail is folded in one byte at a time, cycling through the lanes.
std::string TContentHash::Digest() const {
  std::uint64_t Lanes[4] = {FLanes[0], FLanes[1], FLanes[2], FLanes[3]};
  for (std::size_t I = 0; I < FTailSize; ++I) {
    std::uint64_t& Lane = Lanes[I % 4];
    Lane = Rotl(Lane ^ (FTail[I] * Prime1), 11) * Prime2;
  }
  // Mixing in the total length makes inputs that leave the lanes alike, but differ in length, give
  // different digests.
  const std::uint64_t A = Mix(Lanes[0] ^ Rotl(Lanes[2], 17) ^ FTotal);
  const std::uint64_t B = Mix(Lanes[1] ^ Rotl(Lanes[3], 29) ^ (FTotal * Prime1));
  // A fills the first eight bytes and B the last eight, least significant byte first. The 16 bytes
  // come out the same on any machine.
  std::string Out(16, '\0');
  for (int I = 0; I < 8; ++I) {
    Out[static_cast<std::size_t>(I)] = static_cast<char>(A >> (8 * I));
    Out[static_cast<std::size_t>(8 + I)] = static_cast<char>(B >> (8 * I));
  }
  return Out;
}

// --- Objects -------------------------------------------------------------------------

void TPdfMetadata::InitData() {
  // Builds the XMP packet as text, then wraps it in an uncompressed metadata stream. The date is
  // taken once so that the three XMP dates agree.
  TDocument& Doc = *FDocument;
  const TKDPDFDocInfo& Info = Doc.Info();
  const TArchiveParts& Parts = *Doc.Archive();
  const std::string Date = XmpDate(Doc.Now());
  std::string X;
  X += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  X += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  X += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  X += "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
  // Part and conformance come from the document's level; this object exists only when a PDF/A
  // level is set.
  XmpSimple(X, "pdfaid:part", std::to_string(PDFAPart(Parts.FLevel)));
  XmpSimple(X, "pdfaid:conformance", PDFAConformance(Parts.FLevel));
  X += "  </rdf:Description>\n";
  X += "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  XmpSimple(X, "dc:format", "application/pdf");
  // Empty document fields are left out of the packet entirely.
  if (!Info.GetTitle().empty()) XmpAlt(X, "dc:title", Info.GetTitle());
  if (!Info.GetAuthor().empty())
    XmpSimple(X, "dc:creator", "<rdf:Seq><rdf:li>" + XmlText(Info.GetAuthor()) + "</rdf:li></rdf:Seq>");
  if (!Info.GetSubject().empty()) XmpAlt(X, "dc:description", Info.GetSubject());
  X += "  </rdf:Description>\n";
  X += "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
  if (!Info.GetProducer().empty()) XmpSimple(X, "pdf:Producer", XmlText(Info.GetProducer()));
  if (!Info.GetKeyWords().empty()) XmpSimple(X, "pdf:Keywords", XmlText(Info.GetKeyWords()));
  X += "  </rdf:Description>\n";
  X += "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
  XmpSimple(X, "xmp:CreateDate", Date);
  XmpSimple(X, "xmp:ModifyDate", Date);
  XmpSimple(X, "xmp:MetadataDate", Date);
  if (!Info.GetCreator().empty()) XmpSimple(X, "xmp:CreatorTool", XmlText(Info.GetCreator()));
  X += "  </rdf:Description>\n";
  // The fx properties belong to no predefined schema, so the packet also declares them through the
  // PDF/A extension schema that follows.
  if (Parts.FFacturX) {
    X += "  <rdf:Description rdf:about=\"\" xmlns:fx=\"";
    X += FacturXNamespace;
    X += "\">\n";
    XmpSimple(X, "fx:DocumentType", "INVOICE");
    // File name and level come from the same functions SetFacturX uses for the attachment, so the
    // XMP matches the embedded file.
    XmpSimple(X, "fx:DocumentFileName", ToUtf8(FacturXFileName(Parts.FFacturXProfile)));
    XmpSimple(X, "fx:Version", "1.0");
    XmpSimple(X, "fx:ConformanceLevel", FacturXLevel(Parts.FFacturXProfile));
    X += "  </rdf:Description>\n";
    // Metadata beyond the predefined schemas is described in the file.
    X += "  <rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
         " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\""
         " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n";
    X += "   <pdfaExtension:schemas>\n    <rdf:Bag>\n     <rdf:li rdf:parseType=\"Resource\">\n";
    X += "      <pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>\n";
    X += "      <pdfaSchema:namespaceURI>";
    X += FacturXNamespace;
    X += "</pdfaSchema:namespaceURI>\n";
    X += "      <pdfaSchema:prefix>fx</pdfaSchema:prefix>\n";
    X += "      <pdfaSchema:property>\n       <rdf:Seq>\n";
    FacturXProperty(X, "DocumentFileName", "The name of the embedded XML document");
    FacturXProperty(X, "DocumentType", "The type of the hybrid document in capital letters, e.g. INVOICE or ORDER");
    FacturXProperty(X, "Version", "The actual version of the standard applying to the embedded XML document");
    FacturXProperty(X, "ConformanceLevel", "The conformance level of the embedded XML document");
    X += "       </rdf:Seq>\n      </pdfaSchema:property>\n";
    X += "     </rdf:li>\n    </rdf:Bag>\n   </pdfaExtension:schemas>\n";
    X += "  </rdf:Description>\n";
  }
  X += " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";

  std::string& O = FData;
  BeginObj(O, FID);
  O += "<< /Type /Metadata /Subtype /XML /Length ";
  // The length is the packet's byte count after UTF-8 encoding.
  Int(O, static_cast<std::int64_t>(X.size()));
  Line(O, " >>");
  StreamAndEnd(O, X);
}

void TPdfIccProfile::InitData() {
  std::string Encoded;
  String Method = u"FlateDecode";
  // Compress receives the requested method by reference. On success, Method's value after the call
  // names the filter written below. On failure, the profile is stored raw with no /Filter.
  const bool Compressed = Compress(ProfileBytes(), Encoded, Method);
  const std::string_view Data = Compressed ? std::string_view(Encoded) : ProfileBytes();
  std::string& O = FData;
  BeginObj(O, FID);
  // /N 3 declares three colour components, as an RGB profile has.
  O += "<< /N 3 /Length ";
  Int(O, static_cast<std::int64_t>(Data.size()));
  if (Compressed) {
    O += " /Filter [/";
    O += StringToAnsi(Method);
    O += ']';
  }
  Line(O, " >>");
  StreamAndEnd(O, Data);
}

void TPdfEmptyAppearance::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  // A one-unit form with an empty content stream. LinkAppearanceID hands out its ID for
  // appearances that must exist but draw nothing.
  Line(O, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>");
  StreamAndEnd(O, {});
}

// The embedded stream is created together with the file spec and owned by it through FStream.
TPdfFileSpec::TPdfFileSpec(TDocument* AOwner, const TPDFAttachment& AFile)
    : TKDPDFObject(AOwner), FFile(AFile), FStream(std::make_unique<TPdfEmbeddedStream>(AOwner, AFile)) {}

TPdfFileSpec::~TPdfFileSpec() = default;

// The spec and its stream are reported together, so both are numbered and written; InitData refers
// to FStream's FID.
void TPdfFileSpec::CollectObjects(std::vector<TKDPDFObject*>& Out) {
  Out.push_back(this);
  Out.push_back(FStream.get());
}

void TPdfFileSpec::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Filespec");
  O += "/F ";
  // The same name goes to both /F and /UF.
  AppendTextString(O, FFile.Name);
  O += CRLF;
  O += "/UF ";
  AppendTextString(O, FFile.Name);
  O += CRLF;
  if (!FFile.Description.empty()) {
    O += "/Desc ";
    AppendTextString(O, FFile.Description);
    O += CRLF;
  }
  // /AFRelationship is written only for PDF/A-3, the same level at which WriteCatalogEntries lists
  // the specs in the catalog's /AF.
  if (FDocument->Conformance() == pcPDFA3b) {
    O += "/AFRelationship /";
    Line(O, RelationshipName(FFile.Relationship));
  }
  O += "/EF << /F ";
  Int(O, FStream->FID);
  O += " 0 R /UF ";
  Int(O, FStream->FID);
  Line(O, " 0 R >>");
  Line(O, ">>");
  EndObj(O);
}

void TPdfEmbeddedStream::InitData() {
  std::string Encoded;
  String Method = u"FlateDecode";
  // FFile.Data may be compressed for storage, but /Size and /CheckSum below describe the original
  // bytes. A 10000-byte file that compresses to 2000 bytes gets /Size 10000 and /Length 2000.
  const bool Compressed = Compress(FFile.Data, Encoded, Method);
  const std::string_view Data = Compressed ? std::string_view(Encoded) : std::string_view(FFile.Data);
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /EmbeddedFile");
  if (!FFile.MimeType.empty()) {
    O += "/Subtype ";
    MimeName(O, FFile.MimeType);
    O += CRLF;
  }
  // The modification date is written as a PDF date inside a literal string.
  O += "/Params << /ModDate (";
  O += PDFDate(FFile.ModDate);
  O += ") /Size ";
  Int(O, static_cast<std::int64_t>(FFile.Data.size()));
  O += " /CheckSum <";
  const auto Digest = Md5(FFile.Data);
  AppendHex(O, {reinterpret_cast<const char*>(Digest.data()), Digest.size()});
  Line(O, "> >>");
  KeyInt(O, "/Length", static_cast<std::int64_t>(Data.size()));
  if (Compressed) {
    O += "/Filter [/";
    O += StringToAnsi(Method);
    Line(O, "]");
  }
  Line(O, ">>");
  StreamAndEnd(O, Data);
}

// --- The parts of a document ------------------------------------------------------------

TArchiveParts::TArchiveParts(TDocument& Document, const TKDPDFSettings& Settings, const TKDPDFDocInfo&)
    : FDocument(Document),
      FLevel(Settings.Conformance),
      FAttachments(Settings.Attachments),
      FFacturX(Settings.FacturX && !Settings.Attachments.empty()),
      FFacturXProfile(Settings.FacturXProfile) {
  // FFacturX is true only when attachments exist, and SetFacturX makes sure of that by inserting
  // the invoice. A Factur-X document must be at the PDF/A-3 level.
  if (FFacturX && FLevel != pcPDFA3b)
    RaiseEngineError(
        u"A Factur-X invoice needs a PDF/A-3 document: PDF/A-3 alone allows the XML invoice to be attached");
  // PDF/A-1 rejects every attachment, and PDF/A-2 rejects those that IsPDFAFile does not accept.
  // PDF/A-3, and no level at all, accept any attachment.
  for (const TPDFAttachment& File : FAttachments) {
    if (FLevel == pcPDFA1b)
      RaiseEngineError(u"The attachment '" + File.Name + u"' cannot be embedded: PDF/A-1 allows no embedded files");
    if (FLevel == pcPDFA2b && !IsPDFAFile(File.Data))
      RaiseEngineError(u"The attachment '" + File.Name +
                       u"' cannot be embedded: PDF/A-2 allows only PDF/A files to be embedded (use PDF/A-3)");
  }
  // Metadata and the output profile are created only for PDF/A levels. Attachments get file specs
  // at any level the checks above let through.
  if (FLevel != pcNone) {
    FMetadata = std::make_unique<TPdfMetadata>(&Document);
    FProfile = std::make_unique<TPdfIccProfile>(&Document);
  }
  for (const TPDFAttachment& File : FAttachments) FFiles.push_back(std::make_unique<TPdfFileSpec>(&Document, File));
}

TArchiveParts::~TArchiveParts() = default;

// IDs are handed out in the order Write uses: metadata, profile, then each file spec. Number must
// run before WriteCatalogEntries, which writes these IDs.
void TArchiveParts::Number() {
  TDocWriter& Writer = FDocument.Writer();
  if (FMetadata) FMetadata->FID = Writer.NextID();
  if (FProfile) FProfile->FID = Writer.NextID();
  for (auto& File : FFiles) Writer.Number(*File);
}

void TArchiveParts::Write() {
  TDocWriter& Writer = FDocument.Writer();
  if (FMetadata) Writer.WriteObject(*FMetadata);
  if (FProfile) Writer.WriteObject(*FProfile);
  for (auto& File : FFiles) Writer.WriteObjects(*File);
  if (FLinkAppearance) {
    // The empty appearance is numbered here only if LinkAppearanceID has not already given it an
    // ID.
    if (FLinkAppearance->FID == 0) FLinkAppearance->FID = Writer.NextID();
    Writer.WriteObject(*FLinkAppearance);
  }
}

// Returns 0 for levels other than PDF/A-2 and PDF/A-3. Otherwise it creates the single shared
// empty appearance on first use and numbers it once, so every call returns the same ID.
int TArchiveParts::LinkAppearanceID() {
  if (FLevel != pcPDFA2b && FLevel != pcPDFA3b) return 0;
  if (!FLinkAppearance) FLinkAppearance = std::make_unique<TPdfEmptyAppearance>(&FDocument);
  if (FLinkAppearance->FID == 0) FLinkAppearance->FID = FDocument.Writer().NextID();
  return FLinkAppearance->FID;
}

void TArchiveParts::WriteCatalogEntries(std::string& O) const {
  // Each entry is written only when its object exists, so a document with no PDF/A level and no
  // attachments gets none of them.
  if (FMetadata) KeyRef(O, "/Metadata", FMetadata->FID);
  if (FProfile) {
    O += "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (";
    O += SrgbName;
    O += ") /Info (";
    O += SrgbName;
    O += ") /RegistryName (http://www.color.org) /DestOutputProfile ";
    Int(O, FProfile->FID);
    Line(O, " 0 R >>]");
  }
  if (FFiles.empty()) return;
  // The name tree's keys in byte order, as readers search it.
  std::vector<const TPdfFileSpec*> Sorted;
  for (const auto& File : FFiles) Sorted.push_back(File.get());
  // Names compare by UTF-16 code unit, and stable_sort keeps attachment order among equal names.
  std::stable_sort(Sorted.begin(), Sorted.end(),
                   [](const TPdfFileSpec* A, const TPdfFileSpec* B) { return A->File().Name < B->File().Name; });
  O += "/Names << /EmbeddedFiles << /Names [";
  for (const TPdfFileSpec* File : Sorted) {
    AppendTextString(O, File->File().Name);
    O += ' ';
    Int(O, File->FID);
    O += " 0 R ";
  }
  Line(O, "] >> >>");
  // /AF lists the specs in attachment order, not in the sorted order of the name tree.
  if (FLevel == pcPDFA3b) {
    O += "/AF [";
    for (const auto& File : FFiles) {
      Int(O, File->FID);
      O += " 0 R ";
    }
    Line(O, "]");
  }
}

}  // namespace kdpdf::detail

// --- The renderer's calls ----------------------------------------------------------------

void TZvRenderPDF::AttachFile(const String& Name, std::string Data, const std::string& MimeType,
                              TAFRelationship Relationship, const String& Description, const TPDFDateTime& ModDate) {
  // An empty name is refused here. The other fields are stored as given and checked when the
  // document's parts are built.
  if (Name.empty()) RaiseEngineError(u"An attached file needs a name");
  FSettings.Attachments.push_back(TPDFAttachment{Name, std::move(Data), MimeType, Relationship, Description, ModDate});
}

void TZvRenderPDF::ClearAttachments() {
  // The Factur-X flag is cleared along with the list, because SetFacturX takes the flag to mean
  // that an invoice sits at the front.
  FSettings.Attachments.clear();
  FSettings.FacturX = false;
}

void TZvRenderPDF::SetFacturX(std::string Xml, TFacturXProfile Profile, const TPDFDateTime& ModDate) {
  // The XML is checked before anything changes, so a rejected invoice leaves the settings as they
  // were.
  CheckFacturXInvoice(Xml);
  // The invoice is the first attachment, whatever was attached before.
  TPDFAttachment Invoice{FacturXFileName(Profile),     std::move(Xml),      "text/xml",
                         FacturXRelationship(Profile), u"Factur-X invoice", ModDate};
  // A previous invoice, left at the front by an earlier call, is removed first, so calling
  // SetFacturX twice keeps a single invoice.
  if (FSettings.FacturX) FSettings.Attachments.erase(FSettings.Attachments.begin());
  FSettings.Attachments.insert(FSettings.Attachments.begin(), std::move(Invoice));
  FSettings.FacturX = true;
  // The profile is stored so that TPdfMetadata writes the same level and file name as the
  // attachment carries.
  FSettings.FacturXProfile = Profile;
}
