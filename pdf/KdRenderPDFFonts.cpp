// PDF fonts: mapping platform fonts to PDF font names, the standard, TrueType
// and composite font objects with their descriptors, widths, embedded font
// files and ToUnicode maps, and text measuring.
#include "KdRenderPDF.h"

#include <algorithm>
#include <cmath>

#include "KdBase.h"
#include "detail/CidFont.h"
#include "detail/Document.h"
#include "detail/PdfOut.h"
#include "detail/SymbolFonts.h"

using namespace kdpdf::detail;

namespace {

// MeasureAdvance doubles pixel widths and GetTextWidth doubles pixel extents: with a 500-pixel em,
// each pixel is two of PDF's 1000 glyph units to the em.
constexpr int MeasureEmPixels = 500;  // 12 pt at 3000 dpi

// Any value not listed, WinAnsi included, falls through to the WinAnsi name, so the encoding
// setting always yields a name.
const char* EncodingName(TPDFFontEncoding Encoding) {
  switch (Encoding) {
    case feMacRomanEncoding:
      return "MacRomanEncoding";
    case feMacExpertEncoding:
      return "MacExpertEncoding";
    case fePDFDocEncoding:
      return "PDFDocEncoding";
    case feStandardEncoding:
      return "StandardEncoding";
    case feWinAnsiEncoding:
      break;
  }
  return "WinAnsiEncoding";
}

// Compares case-insensitively for ASCII letters only: a to z are moved to A to Z by subtracting
// 32, and all other code units must match exactly, so "arial" equals "ARIAL". Strings of different
// lengths never match.
bool SameAscii(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char16_t X = A[I], Y = B[I];
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

// substr clamps to the string's size, so a string shorter than Prefix is compared whole and simply
// fails to match.
bool StartsWith(std::string_view S, std::string_view Prefix) { return S.substr(0, Prefix.size()) == Prefix; }

// Thirteen names. Symbol is left out on purpose: CreateFontObject treats it as standard only when
// no TrueType Symbol face is installed.
constexpr std::string_view StandardFontNames[] = {
    "Courier",           "Courier-Bold",          "Courier-Oblique",  "Courier-BoldOblique", "Times-Roman",
    "Times-Bold",        "Times-Italic",          "Times-BoldItalic", "Helvetica",           "Helvetica-Bold",
    "Helvetica-Oblique", "Helvetica-BoldOblique", "ZapfDingbats",
};

bool IsStandardFontName(std::string_view Key) {
  return std::find(std::begin(StandardFontNames), std::end(StandardFontNames), Key) != std::end(StandardFontNames);
}

// The installed face with the same metrics as a standard font, for measuring.
String StandardMeasureFace(std::string_view PDFName, const String& Fallback) {
  // Only the prefix is checked, so every style variant, such as "Helvetica-BoldOblique", maps to
  // the same face; the bold and italic bits are applied later by MeasureFont.
  if (StartsWith(PDFName, "Helvetica")) return u"Arial";
  if (StartsWith(PDFName, "Times")) return u"Times New Roman";
  if (StartsWith(PDFName, "Courier")) return u"Courier New";
  return Fallback;
}

// The code point that a Windows-1252 code shows.
char32_t AnsiCodePoint(int Code) { return AnsiCharToWide(static_cast<unsigned char>(Code)); }

// Advance of one code point in 1/1000 em, or -1 when the face has no widths.
int MeasureAdvance(HDC DC, char32_t CodePoint) {
  TABC Abc;
  // A failed call gives -1, and callers leave that code's width untouched rather than writing a
  // wrong value.
  if (!GetCharABCWidths(DC, CodePoint, CodePoint, &Abc)) return -1;
  // The full advance is A + B + C; doubling turns pixels of the 500-pixel em into 1000-unit glyph
  // space, e.g. 278 pixels become 556.
  return (Abc.abcA + static_cast<int>(Abc.abcB) + Abc.abcC) * 2;
}

// Widths that do not fit a 16-bit signed slot are saturated at its bounds instead of wrapping.
std::int16_t ClampWidth(int Width) { return static_cast<std::int16_t>(std::clamp(Width, -32768, 32767)); }

// "/FontBBox [left bottom right top]" + CR LF.
void FontBBox(std::string& O, const TRect& Box) {
  O += "/FontBBox [";
  Int(O, Box.Left);
  O += ' ';
  Int(O, Box.Bottom);
  O += ' ';
  Int(O, Box.Right);
  O += ' ';
  Int(O, Box.Top);
  Line(O, "]");
}

// Writes every width from First to Last inclusive and breaks the line after each code ending in 9.
// With First 32, the breaks come after 39, 49, 59 and so on, so the first line holds only eight
// values.
void WidthList(std::string& O, const TFontWidthTable& Widths, int First, int Last) {
  for (int Code = First; Code <= Last; ++Code) {
    Int(O, Widths[static_cast<std::size_t>(Code)]);
    O += ' ';
    if (Code % 10 == 9) O += CRLF;
  }
}

// Two upper-case hex digits, high nibble first; only the low eight bits of Value are used, so 0x3A
// gives "3A".
void HexByte(std::string& O, unsigned Value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  O += Digits[(Value >> 4) & 0xF];
  O += Digits[Value & 0xF];
}

}  // namespace

namespace kdpdf {

bool IsEmbeddingAllowed(unsigned FsType) {
  // Bit 1 of the OS/2 licence bits is "restricted licence embedding": the
  // font must not be embedded. (The platform's GDI reports that as bit 0.)
  return (FsType & 0x0002) == 0;
}

}  // namespace kdpdf

// --- Font objects -------------------------------------------------------------------

TKDPDFFont::TKDPDFFont(TDocument* AOwner) : TKDPDFObject(AOwner) {}

// Opens the object and its dictionary but does not close them: callers append their own keys, then
// ">>" and EndObj.
void TKDPDFFont::WriteFontNames(std::string& O) const {
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Font");
  O += "/Subtype /";
  Line(O, FFontType);
  O += "/Name /";
  Line(O, FObjectName);
  O += "/BaseFont /";
  Line(O, FPDFFontName);
}

void TKDPDFFont::WriteFontHead(std::string& O) const {
  WriteFontNames(O);
  // A font whose program carries its own encoding gets no /Encoding key; for all others it comes
  // from the document setting.
  if (HasBuiltInEncoding(*this)) return;
  O += "/Encoding /";
  Line(O, EncodingName(FDocument->Settings().FontEncoding));
}

// The plain font object, used for the standard fonts, is the name head alone, with no widths or
// descriptor.
void TKDPDFFont::InitData() {
  std::string& O = FData;
  WriteFontHead(O);
  Line(O, ">>");
  EndObj(O);
}

// Empty text measures zero without touching the measuring device context.
double TKDPDFFont::GetTextWidth(const String& AText, double AFontSize) {
  if (AText.empty()) return 0.0;
  HDC DC = FDocument->Fonts().MeasureDC();
  // Selecting the measure font here means any earlier selection on the shared device context no
  // longer holds afterwards.
  DC->SelectFont(FMeasureFont);
  // Characters beyond what the font shows itself are measured with the face
  // that draws them, as ShowText draws them.
  if (FSymbolText != stNone)
    return GetTextExtentPoint32(DC, SymbolTextAsUnicode(AText, FSymbolText == stDingbats)).cx * 2.0 / 1000.0 *
           AFontSize / 72.0;
  // The extent in pixels is doubled into 1/1000 em, divided by 1000 into ems, then scaled by
  // AFontSize / 72. A one-em string at size 12 gives 500 * 2 / 1000 * 12 / 72 = 1/6.
  return GetTextExtentPoint32(DC, AText).cx * 2.0 / 1000.0 * AFontSize / 72.0;
}

// The descriptor is created with the font and owned by it; the font file exists only once
// LoadTrueTypeMetrics has decided to embed.
TKDPDFFontTrueType::TKDPDFFontTrueType(TDocument* AOwner)
    : TKDPDFFont(AOwner), FDescriptor(std::make_unique<TKDPDFFontDescriptor>(AOwner)) {
  FFontType = "TrueType";
}

// The order matters: the descriptor's /FontFile2 reference is FID + 1, which relies on the file
// object being collected, and so numbered, right after the descriptor.
void TKDPDFFontTrueType::CollectObjects(std::vector<TKDPDFObject*>& Out) {
  Out.push_back(this);
  Out.push_back(FDescriptor.get());
  if (FFontFile) Out.push_back(FFontFile.get());
}

void TKDPDFFontTrueType::InitData() {
  // The font program is prepared before any keys are written, since the head and the widths are
  // taken from the font's fields.
  PrepareSimpleFontProgram(*this);
  std::string& O = FData;
  WriteFontHead(O);
  KeyInt(O, "/FirstChar", FFirstChar);
  KeyInt(O, "/LastChar", FLastChar);
  O += "/Widths [";
  // FirstChar and LastChar bound the list, so the array has exactly LastChar - FirstChar + 1
  // entries.
  WidthList(O, FontWidths, FFirstChar, FLastChar);
  Line(O, "]");
  KeyRef(O, "/FontDescriptor", FDescriptor->FID);
  Line(O, ">>");
  EndObj(O);
}

void TKDPDFFontDescriptor::SetValues(const TOutlineTextMetric& M, int AMissingWidth) {
  // The measuring font has an em of 500 pixels; PDF glyph space has 1000
  // units to the em and angles in degrees (the platform reports tenths).
  const TTextMetric& T = M.otmTextMetrics;
  // The measuring em is 500 pixels, so every pixel metric is doubled into glyph space.
  auto Units = [](int Pixels) { return Pixels * 2; };
  FMissingWidth = AMissingWidth;
  FPanose = M.otmPanoseNumber;
  // Flag 32 is the PDF Nonsymbolic bit. A Panose proportion of 9 adds FixedPitch (1), a Panose
  // family of 3 adds Script (8), and any italic angle adds Italic (64).
  FFlags = 32;
  if (FPanose[3] == 9) FFlags += 1;
  if (FPanose[0] == 3) FFlags += 8;
  if (M.otmItalicAngle != 0) FFlags += 64;
  FFontBBox = TRect{Units(M.otmrcFontBox.Left), Units(M.otmrcFontBox.Top), Units(M.otmrcFontBox.Right),
                    Units(M.otmrcFontBox.Bottom)};
  FStemV = 80;
  FStemH = 80;
  // The platform gives tenths of a degree, so -120 becomes -12.
  FItalicAngle = RoundHalfEven(M.otmItalicAngle / 10.0);
  FAscent = Units(T.tmAscent);
  FCapHeight = FAscent;
  // FAscent is always even after doubling, so halving is exact: a 453-pixel ascent gives 906 and
  // an x-height of 453.
  FXHeight = RoundHalfEven(FAscent / 2.0);
  // PDF descent is below the baseline and so negative, while the platform reports it as a positive
  // distance.
  FDescent = -Units(T.tmDescent);
  FLeading = Units(T.tmInternalLeading + T.tmExternalLeading);
  FMaxWidth = Units(T.tmMaxCharWidth);
  FAvgWidth = Units(T.tmAveCharWidth);
}

void TKDPDFFontDescriptor::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /FontDescriptor");
  O += "/FontName /";
  Line(O, FPDFFontName);
  KeyInt(O, "/Flags", FFlags);
  FontBBox(O, FFontBBox);
  KeyInt(O, "/MissingWidth", FMissingWidth);
  KeyInt(O, "/StemV", FStemV);
  KeyInt(O, "/StemH", FStemH);
  KeyInt(O, "/ItalicAngle", FItalicAngle);
  KeyInt(O, "/CapHeight", FCapHeight);
  KeyInt(O, "/XHeight", FXHeight);
  KeyInt(O, "/Ascent", FAscent);
  KeyInt(O, "/Descent", FDescent);
  KeyInt(O, "/Leading", FLeading);
  KeyInt(O, "/MaxWidth", FMaxWidth);
  KeyInt(O, "/AvgWidth", FAvgWidth);
  // Only a font file that exists is referred to: it is the next object.
  if (FDocument->EmbedFonts() && FIsEmbeddingAllowed && FHasFontFile) KeyRef(O, "/FontFile2", FID + 1);
  Line(O, ">>");
  EndObj(O);
}

void TKDPDFFontDescriptorComposite::SetValues(const TOutlineTextMetric& M, int AMissingWidth) {
  TKDPDFFontDescriptor::SetValues(M, AMissingWidth);
  FStyle = "<< /Panose <";
  // Five Panose bytes are written in this fixed order, then fourteen zero digits pad the hex
  // string. The three closing characters end the hex string and the Style dictionary.
  for (int Index : {7, 6, 0, 1, 2}) HexByte(FStyle, FPanose[static_cast<std::size_t>(Index)]);
  FStyle += "00000000000000>>>";
}

void TKDPDFFontDescriptorComposite::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /FontDescriptor");
  O += "/FontName /";
  Line(O, FPDFFontName);
  KeyInt(O, "/Ascent", FAscent);
  KeyInt(O, "/CapHeight", FCapHeight);
  KeyInt(O, "/Descent", FDescent);
  KeyInt(O, "/Flags", FFlags);
  FontBBox(O, FFontBBox);
  KeyInt(O, "/ItalicAngle", FItalicAngle);
  KeyInt(O, "/StemV", FStemV);
  KeyInt(O, "/XHeight", FXHeight);
  KeyInt(O, "/StemH", FStemH);
  O += "/Style ";
  // An empty style still yields a valid empty dictionary, so the key is always present.
  Line(O, FStyle.empty() ? "<< >>" : FStyle);
  // Unlike the simple descriptor, the file and CIDSet objects are referred to by their own
  // numbers, and only when they exist.
  if (FFontFileObject) KeyRef(O, "/FontFile2", FFontFileObject->FID);
  if (FCidSetObject) KeyRef(O, "/CIDSet", FCidSetObject->FID);
  Line(O, ">>");
  EndObj(O);
}

void TKDPDFFontFile::LoadFontFile(HDC Handle) {
  // The bytes come from the face currently selected into Handle, so the caller must select the
  // right font first.
  const std::vector<std::uint8_t> Data = GetFontData(Handle);
  FFontStream.assign(Data.begin(), Data.end());
}

void TKDPDFFontFile::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  std::string Encoded;
  String Method = u"FlateDecode";
  // The filter name is read from Method after Compress, so it names whatever Compress leaves
  // there.
  if (Compress(FFontStream, Encoded, Method)) {
    Line(O, "<<");
    O += "/Length ";
    Int(O, static_cast<std::int64_t>(Encoded.size()));
    Line(O, " ");
    // /Length1 is always the uncompressed size of the font program, while /Length is the size of
    // the bytes actually stored.
    KeyInt(O, "/Length1", static_cast<std::int64_t>(FFontStream.size()));
    O += "/Filter [/";
    O += StringToAnsi(Method);
    Line(O, "]");
    Line(O, ">>");
    Line(O, "stream");
    O += Encoded;
  } else {
    O += "<< /Length ";
    Int(O, static_cast<std::int64_t>(FFontStream.size()));
    Line(O, " ");
    O += "/Length1 ";
    Int(O, static_cast<std::int64_t>(FFontStream.size()));
    Line(O, " >>");
    Line(O, "stream");
    O += FFontStream;
  }
  // A line end before "endstream" keeps binary data apart from the keyword;
  // it is not part of /Length.
  O += CRLF;
  Line(O, "endstream");
  EndObj(O);
}

// --- The renderer's font handling ------------------------------------------------------

HFONT TFontRegistry::MeasureFont(const String& Name, TFontStyles Style, std::uint8_t Charset) {
  // Only bold and italic take part in the cache key; underline and strikeout share the same
  // measuring font.
  const std::uint8_t Bits = Style.Bits() & 0x03;  // bold and italic select the face
  // This is a linear search over every cached font. Entries are only ever appended here, so each
  // name, style and charset is created once.
  for (const auto& Entry : FMeasureFonts)
    if (Entry.Style == Bits && Entry.Charset == Charset && Entry.Name == Name) return Entry.Font;
  TLogFont Log;
  // A negative height asks for a character (em) height of 500 pixels rather than a cell height.
  Log.Height = -MeasureEmPixels;
  Log.Weight = Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  Log.Italic = Style.Contains(fsItalic);
  Log.CharSet = Charset;
  Log.FaceName = Name;
  HFONT Font = CreateFontIndirect(Log);
  FMeasureFonts.push_back(TMeasureEntry{Name, Bits, Charset, Font});
  return Font;
}

bool TFontRegistry::IsTrueTypeFont(const String& Name, TFontStyles Style, std::uint8_t Charset) {
  // This selects the font into FMeasureDC as a side effect, so callers must reselect their own
  // font afterwards.
  HFONT Font = MeasureFont(Name, Style, Charset);
  // A face that is not installed resolves to an unrelated substitute: naming
  // it in the file would make readers show another font than the widths
  // describe, so only installed faces and their true equivalents count.
  const TFontMatchKind Kind = Font->Match().Kind;
  if (Kind != mkExact && Kind != mkAlias) return false;
  FMeasureDC.SelectFont(Font);
  TTextMetric Metrics;
  // Both the metrics call and the TrueType pitch bit must succeed; a failing call counts as not
  // TrueType.
  return GetTextMetrics(&FMeasureDC, Metrics) && (Metrics.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
}

// The current replay font decides, not any name passed to GetPDFFontName, so the composite choice
// follows the font being replayed.
bool TFontRegistry::NeedsCompositeFont() {
  const TFont& Font = *Replay().Font;
  const std::uint8_t Charset = TBaseReport::ResolveCharset(Font.GetCharSet(), Font.GetName());
  return Charset == SHIFTJIS_CHARSET || Charset == HANGEUL_CHARSET || Charset == JOHAB_CHARSET ||
         Font.GetName() == u"Arial Unicode MS";
}

TPdfName TFontRegistry::GetPDFFontName(const String& Name, TFontStyles Style, std::uint8_t Charset) {
  const bool Bold = Style.Contains(fsBold);
  const bool Italic = Style.Contains(fsItalic);
  // Dash suffixes are for the standard names, comma suffixes for TrueType names; Bold with Italic
  // picks the combined form.
  const char* Dash = Bold && Italic ? "-BoldOblique" : Bold ? "-Bold" : Italic ? "-Oblique" : "";
  const char16_t* Comma = Bold && Italic ? u",BoldItalic" : Bold ? u",Bold" : Italic ? u",Italic" : u"";
  String Compact;
  for (char16_t C : Name)
    if (C != u' ') Compact += C;
  // Composite names keep the face's characters as hex, e.g. "MS Gothic" bold becomes the hex form
  // of "MSGothic,Bold".
  if (NeedsCompositeFont()) return TPdfName::FromHex(Compact + Comma);
  // In archival files every font is embedded, so the name comes from the face actually used; a
  // missing "Symbol" becomes "Arial,Symbol".
  if (FDocument.Conformance() != pcNone) {
    String Face;
    for (char16_t C : ArchiveFaceName(Name, Style, Charset))
      if (C != u' ') Face += C;
    // Symbol text is shown through a text face under a name of its own, so
    // that its characters are turned into what Symbol shows.
    switch (ArchivalSymbolText(Name, Style, Charset)) {
      case TKDPDFFont::stSymbol:
        Face += u",Symbol";
        break;
      case TKDPDFFont::stDingbats:
        Face += u",Dingbats";
        break;
      case TKDPDFFont::stNone:
        break;
    }
    return TPdfName::FromText(Face + Comma);
  }
  // Checks run in this order. With EmbedBaseFonts on, an installed TrueType "Arial" bold stays
  // "Arial,Bold" instead of becoming "Helvetica-Bold".
  if (FDocument.EmbedBaseFonts() && IsTrueTypeFont(Name, Style, Charset)) return TPdfName::FromText(Compact + Comma);
  if (SameAscii(Name, u"Courier") || SameAscii(Name, u"Courier New"))
    return TPdfName::FromBytes(std::string("Courier") + Dash);
  if (SameAscii(Name, u"Times New Roman") || SameAscii(Name, u"TimesRoman"))
    return TPdfName::FromBytes(Bold && Italic ? "Times-BoldItalic"
                               : Bold         ? "Times-Bold"
                               : Italic       ? "Times-Italic"
                                              : "Times-Roman");
  if (SameAscii(Name, u"Symbol")) return TPdfName::FromBytes("Symbol");
  if (SameAscii(Name, u"Arial")) return TPdfName::FromBytes(std::string("Helvetica") + Dash);
  if (SameAscii(Name, u"ZapfDingbats")) return TPdfName::FromBytes("ZapfDingbats");
  // Any other installed TrueType face keeps its own name, e.g. "Tahoma,Bold"; anything else falls
  // back to Helvetica in the matching style.
  if (IsTrueTypeFont(Name, Style, Charset)) return TPdfName::FromText(Compact + Comma);
  return TPdfName::FromBytes(std::string("Helvetica") + Dash);
}

TKDPDFFont* TFontRegistry::FindFontObject() {
  const TFont& Font = *Replay().Font;
  const TPdfName Key = GetPDFFontName(Font.GetName(), Font.GetStyle(), Font.GetCharSet());
  // Fonts are shared by escaped PDF name, so two replay fonts that map to the same name reuse one
  // object.
  if (TKDPDFFont* Found = FFontList.Find(Key.Escaped())) return Found;
  return CreateFontObject(Key, Font.GetStyle(), Font.GetCharSet());
}

TKDPDFFont::TSymbolText TFontRegistry::ArchivalSymbolText(const String& Name, TFontStyles Style, std::uint8_t Charset) {
  // The symbol translation applies only when the face is not installed as TrueType; an installed
  // Symbol face is embedded as it is.
  if (SameAscii(Name, u"Symbol") && !IsTrueTypeFont(Name, Style, Charset)) return TKDPDFFont::stSymbol;
  if (SameAscii(Name, u"ZapfDingbats") && !IsTrueTypeFont(Name, Style, Charset)) return TKDPDFFont::stDingbats;
  return TKDPDFFont::stNone;
}

String TFontRegistry::ArchiveFaceName(const String& Name, TFontStyles Style, std::uint8_t Charset) {
  // An installed TrueType face is used under its own name; the rest map to Courier New, Times New
  // Roman or Arial.
  if (IsTrueTypeFont(Name, Style, Charset)) return Name;
  // The faces with the metrics of the standard fonts, whose programs an
  // archival file must carry; Helvetica stands for every other font.
  if (SameAscii(Name, u"Courier")) return u"Courier New";
  if (SameAscii(Name, u"TimesRoman") || SameAscii(Name, u"Times")) return u"Times New Roman";
  return u"Arial";
}

TKDPDFFont* TFontRegistry::CreateFontObject(const TPdfName& Key, TFontStyles Style, std::uint8_t Charset) {
  const bool Archival = FDocument.Conformance() != pcNone;
  // In archival mode the face loaded is the substitute, while Key keeps the name built by
  // GetPDFFontName.
  const String Name = Archival ? ArchiveFaceName(Replay().Font->GetName(), Style, Charset) : Replay().Font->GetName();
  std::unique_ptr<TKDPDFFont> Font;
  TPdfName PDFName = Key;
  if (NeedsCompositeFont()) {
    auto Composite = std::make_unique<TKDPDFFontComposite>(&FDocument);
    Composite->FFontName = Name;
    Composite->FPDFFontName = Key;
    Composite->FFontStyles = Style;
    Composite->FFontCharset = TBaseReport::ResolveCharset(Charset, Name);
    LoadCompositeMetrics(*Composite);
    Font = std::move(Composite);
  } else if (!Archival && (IsStandardFontName(Key.Escaped()) ||
                           (Key.Escaped() == "Symbol" && !IsTrueTypeFont(u"Symbol", Style, Charset)))) {
    Font = std::make_unique<TKDPDFFont>(&FDocument);
    Font->FFontName = Name;
    Font->FPDFFontName = Key;
    Font->FFontStyles = Style;
    Font->FFontCharset = TBaseReport::ResolveCharset(Charset, Name);
    Font->FMeasureFont = MeasureFont(StandardMeasureFace(Key.Escaped(), Name), Style, Font->FFontCharset);
  } else if (IsTrueTypeFont(Name, Style, Charset)) {
    // The replay font's own name decides: the key (such as "Tahoma,Bold") is
    // no face name the platform could resolve.
    auto TrueType = std::make_unique<TKDPDFFontTrueType>(&FDocument);
    TrueType->FFontName = Name;
    TrueType->FPDFFontName = Key;
    TrueType->FFontStyles = Style;
    TrueType->FFontCharset = TBaseReport::ResolveCharset(Charset, Name);
    // The symbol decision uses the replay font's own name, because Name may already be the
    // substitute face.
    if (Archival) TrueType->FSymbolText = ArchivalSymbolText(Replay().Font->GetName(), Style, Charset);
    LoadTrueTypeMetrics(*TrueType);
    Font = std::move(TrueType);
  } else {
    const bool Bold = Style.Contains(fsBold);
    const bool Italic = Style.Contains(fsItalic);
    // The Helvetica name can differ from Key, so it is looked up again to reuse an object that may
    // already exist under it.
    PDFName = TPdfName::FromBytes(std::string("Helvetica") + (Bold && Italic ? "-BoldOblique"
                                                              : Bold         ? "-Bold"
                                                              : Italic       ? "-Oblique"
                                                                             : ""));
    if (TKDPDFFont* Found = FFontList.Find(PDFName.Escaped())) return Found;
    Font = std::make_unique<TKDPDFFont>(&FDocument);
    Font->FFontName = Name;
    Font->FPDFFontName = PDFName;
    Font->FFontStyles = Style;
    Font->FFontCharset = TBaseReport::ResolveCharset(Charset, Name);
    Font->FMeasureFont = MeasureFont(u"Arial", Style, Font->FFontCharset);
  }
  // The object is filed under PDFName, which equals Key in every branch except the Helvetica
  // fallback.
  return AddFontObject(PDFName.Escaped(), std::move(Font));
}

TKDPDFFont* TFontRegistry::AddFontObject(std::string Key, std::unique_ptr<TKDPDFFont> Font) {
  // The resource name counts from 1 using the list size before adding, giving F1, F2 and so on in
  // order of creation.
  Font->FObjectName = TPdfName::FromBytes("F" + std::to_string(FFontList.Count() + 1));
  TKDPDFFont* Result = FFontList.Add(std::move(Key), std::move(Font));
  // Buffered documents are numbered and written together later by NumberFonts and WriteFonts.
  if (!FDocument.Buffered()) {
    if (Result->IsComposite() || (FDocument.SubsetFonts() && Result->FFontFile)) {
      // Its widths, ToUnicode map or subset depend on every character the
      // document shows: the numbers are reserved now, the objects written at
      // the end.
      NumberObjects(*Result);
      FDeferredFonts.push_back(Result);
    } else {
      WriteFont(Result);
    }
  }
  return Result;
}

void TFontRegistry::LoadTrueTypeMetrics(TKDPDFFontTrueType& Font) {
  Font.FMeasureFont = MeasureFont(Font.FFontName, Font.FFontStyles, Font.FFontCharset);
  FMeasureDC.SelectFont(Font.FMeasureFont);
  TOutlineTextMetric Metrics;
  if (GetOutlineTextMetrics(&FMeasureDC, Metrics)) {
    const int First = Metrics.otmTextMetrics.tmFirstChar;
    // Codes above 255 are dropped, since the simple font addresses single bytes.
    const int Last = std::min<int>(Metrics.otmTextMetrics.tmLastChar, 255);
    if (First <= Last) {
      Font.FFirstChar = First;
      Font.FLastChar = Last;
      // Codes are Windows-1252: code 0x80 shows the euro sign, not U+0080.
      for (int Code = First; Code <= Last; ++Code) {
        const int Width = MeasureAdvance(&FMeasureDC, AnsiCodePoint(Code));
        // Codes the face cannot measure keep whatever width the table already held.
        if (Width >= 0) Font.FontWidths[static_cast<std::size_t>(Code)] = ClampWidth(Width);
      }
    }
  } else {
    // On failure the metrics are all zero, so the descriptor gets zero values, and the zero
    // licence bits count as embedding allowed.
    Metrics = TOutlineTextMetric{};
  }
  TKDPDFFontDescriptor& Descriptor = *Font.FDescriptor;
  Descriptor.FPDFFontName = Font.FPDFFontName;
  Descriptor.FFontName = Font.FFontName;
  // The missing width is taken from the space character, code 32.
  Descriptor.SetValues(Metrics, Font.FontWidths[32]);
  Font.FIsEmbeddingAllowed = kdpdf::IsEmbeddingAllowed(Metrics.otmfsType);
  Descriptor.FIsEmbeddingAllowed = Font.FIsEmbeddingAllowed;
  // This is raised before any file is loaded, so an archival document never silently drops a font
  // it cannot embed.
  if (FDocument.Conformance() != pcNone && !Font.FIsEmbeddingAllowed)
    RaiseEngineError(u"The font '" + Font.FFontName + u"' on page " + IntToStr(FDocument.PageNumber()) +
                     u" cannot be used in an archival (PDF/A) file: its licence does not allow embedding it");
  if (FDocument.EmbedFonts() && Font.FIsEmbeddingAllowed) {
    auto File = std::make_unique<TKDPDFFontFile>(&FDocument);
    // FMeasureDC still has the measure font selected from the start of this method, so its program
    // is what is read.
    File->LoadFontFile(&FMeasureDC);
    // An empty program is discarded, so the descriptor then carries no /FontFile2 reference.
    if (!File->FFontStream.empty()) {
      Font.FFontFile = std::move(File);
      Descriptor.FHasFontFile = true;
    }
  }
}

void TFontRegistry::LoadCompositeMetrics(TKDPDFFontComposite& Font) {
  Font.FMeasureFont = MeasureFont(Font.FFontName, Font.FFontStyles, Font.FFontCharset);
  // Readers refuse to draw a two-byte font they have to substitute: the
  // font program goes into the file.
  Font.AttachFace(Font.FMeasureFont->Match().Face);
  FMeasureDC.SelectFont(Font.FMeasureFont);
  TOutlineTextMetric Metrics;
  if (!GetOutlineTextMetrics(&FMeasureDC, Metrics)) return;
  TKDPDFFontDescriptorComposite& Descriptor = *Font.FDescriptor;
  Descriptor.FPDFFontName = Font.FPDFFontName;
  Descriptor.FFontName = Font.FFontName;
  Descriptor.SetValues(Metrics, Font.FontWidths[32]);
  TKDPDFFontDescendant& Descendant = *Font.FDescendant;
  Descendant.FPDFFontName = Font.FPDFFontName;
  Descendant.FRegistry = "Adobe";
  Descendant.FOrdering = "Identity";
  Descendant.FSupplement = 0;
  Descendant.FMaxCharWidth = Metrics.otmTextMetrics.tmMaxCharWidth;
  Descendant.FAveCharWidth = Metrics.otmTextMetrics.tmAveCharWidth;
  Descendant.FCharset = Metrics.otmTextMetrics.tmCharSet;
  // The range starts one code below the face's first character and never below 0; here codes are
  // measured as code points, not through Windows-1252.
  const int First = std::max(0, Metrics.otmTextMetrics.tmFirstChar - 1);
  const int Last = std::min<int>(Metrics.otmTextMetrics.tmLastChar, 255);
  Font.FFirstChar = First;
  Font.FLastChar = Last;
  bool HaveWidths = false;
  for (int Code = First; Code <= Last; ++Code) {
    const int Width = MeasureAdvance(&FMeasureDC, static_cast<char32_t>(Code));
    if (Width < 0) continue;
    Font.FontWidths[static_cast<std::size_t>(Code)] = ClampWidth(Width);
    HaveWidths = true;
  }
  // The descendant's widths are replaced only when at least one code could be measured.
  if (HaveWidths) {
    Descendant.FFirstChar = Font.FFirstChar;
    Descendant.FLastChar = Font.FLastChar;
    Descendant.FontWidths = Font.FontWidths;
  }
}

void TZvRenderPDF::FontChanged(TObject*) { FFontChanged = true; }

// Font changes are applied lazily: FontChanged only sets the flag, and the first Current* query
// does the work.
void TZvRenderPDF::ApplyFontChange() {
  if (!FFontChanged) return;
  FFontChanged = false;
  const TKDReplayState& State = Replay();
  FCurrentFontObject = FDocument->Fonts().FindFontObject();
  const TFontStyles Style = State.Font->GetStyle();
  FUnderlineFont = Style.Contains(fsUnderline);
  FStrikeoutFont = Style.Contains(fsStrikeOut);
  // The height is set by every font record; the size only by some of them.
  FFontSize = State.FontData.Height > 0 ? State.FontData.Height * 72.0 : State.FontData.Size;
  FDocument->Painter().SetTextColor(State.Font->GetColor());
  FFontRotation = State.FontData.Rotation;
}

TKDPDFFont* TZvRenderPDF::CurrentFont() {
  ApplyFontChange();
  // With no font object yet, the flag is forced so that the current replay font is resolved now.
  if (!FCurrentFontObject) {
    FFontChanged = true;
    ApplyFontChange();
  }
  return FCurrentFontObject;
}

double TZvRenderPDF::CurrentFontSize() {
  ApplyFontChange();
  // Superscript and subscript text is drawn at 62% of the size, so 10 becomes 6.2.
  return CurrentSuperscript() || CurrentSubscript() ? FFontSize * 0.62 : FFontSize;
}

double TZvRenderPDF::CurrentRotation() {
  ApplyFontChange();
  return FFontRotation;
}

bool TZvRenderPDF::CurrentUnderline() {
  ApplyFontChange();
  return FUnderlineFont;
}

bool TZvRenderPDF::CurrentStrikeout() {
  ApplyFontChange();
  return FStrikeoutFont;
}

bool TZvRenderPDF::CurrentSuperscript() { return Replay().FontData.Superscript; }
bool TZvRenderPDF::CurrentSubscript() { return Replay().FontData.Subscript; }
double TZvRenderPDF::CurrentLineHeight() { return Replay().LineHeight; }

// --- Numbering and writing ------------------------------------------------------------

void TFontRegistry::NumberObjects(TKDPDFObject& Root) { FDocument.Writer().Number(Root); }

void TFontRegistry::WriteFont(TKDPDFFont* Font) {
  // In buffered mode the font was already numbered by NumberFonts.
  if (!FDocument.Buffered()) NumberObjects(*Font);
  FDocument.Writer().WriteObjects(*Font);
}

void TFontRegistry::NumberFonts() {
  for (const auto& Entry : FFontList.Items()) NumberObjects(*Entry.Object);
}

void TFontRegistry::WriteFonts() {
  // Buffered documents write every font at once; otherwise only the deferred fonts remain to be
  // written.
  if (FDocument.Buffered()) {
    for (const auto& Entry : FFontList.Items()) FDocument.Writer().WriteObjects(*Entry.Object);
    return;
  }
  for (TKDPDFFont* Font : FDeferredFonts) FDocument.Writer().WriteObjects(*Font);
  // The list is cleared, so calling this again writes nothing twice.
  FDeferredFonts.clear();
}
