// Composite fonts (Type0, Identity-H, CIDFontType2) of one face each: the
// characters they show under CIDs in order of first use, their widths,
// ToUnicode maps and CIDToGIDMaps, and the embedded programs of composite and
// simple TrueType fonts, subset to what the document shows.
#include <algorithm>
#include <cmath>

#include "KdRenderPDF.h"
#include "detail/CidFont.h"
#include "detail/Document.h"
#include "detail/FontSubset.h"
#include "detail/PdfOut.h"
#include "detail/ToUnicode.h"

using namespace kdpdf::detail;

namespace {

constexpr int MeasureEmPixels = 500;  // the renderer's measuring em: widths are in steps of 2/1000 em

// U+10FFFF is a noncharacter that no face maps: its advance is that of the
// face's missing glyph.
constexpr char32_t NoCharacter = 0x10FFFF;

// The advance of C in Face in 1/1000 em, rounded as the measuring font
// rounds it, so that the widths in the file add up to the measured ones.
int GlyphWidth(const TFontFace& Face, char32_t C) {
  const double Units = std::max(1, Face.Metrics().UnitsPerEm);
  return static_cast<int>(std::lround(Face.AdvanceWidth(C) * MeasureEmPixels / Units)) * 2;
}

// The outline metrics the measuring font would report for Face.
TOutlineTextMetric FaceOutlineMetrics(const TFontFace& Face) {
  const TFaceMetrics& M = Face.Metrics();
  auto Scale = [&](int Units) { return ScaleFontUnits(Units, MeasureEmPixels, M.UnitsPerEm); };
  TOutlineTextMetric O;
  O.otmTextMetrics.tmAscent = Scale(M.WinAscent);
  O.otmTextMetrics.tmDescent = Scale(M.WinDescent);
  O.otmTextMetrics.tmHeight = O.otmTextMetrics.tmAscent + O.otmTextMetrics.tmDescent;
  O.otmTextMetrics.tmInternalLeading = Scale(M.InternalLeading);
  O.otmTextMetrics.tmExternalLeading = Scale(M.ExternalLeading);
  O.otmTextMetrics.tmAveCharWidth = Scale(M.AvgCharWidth);
  O.otmTextMetrics.tmMaxCharWidth = Scale(M.MaxAdvance);
  O.otmPanoseNumber = M.Panose;
  O.otmfsType = M.FsType;
  O.otmItalicAngle = static_cast<int>(std::lround(M.ItalicAngle * 10));
  O.otmrcFontBox = TRect{Scale(M.XMin), Scale(M.YMax), Scale(M.XMax), Scale(M.YMin)};
  return O;
}

// The name a face's composite font carries: its full name without blanks.
TPdfName FacePDFName(const TFontFace& Face) {
  String Compact;
  for (char16_t C : Face.FullName().empty() ? Face.FamilyName() : Face.FullName())
    if (C != u' ') Compact += C;
  return TPdfName::FromText(Compact.empty() ? u"Font" : Compact);
}

void AppendGlyphIds(std::string& Seed, const std::vector<std::uint32_t>& Glyphs) {
  for (std::uint32_t Glyph : Glyphs) {
    Seed += static_cast<char>(Glyph >> 8);
    Seed += static_cast<char>(Glyph & 0xFF);
  }
}

}  // namespace

namespace kdpdf::detail {

std::uint16_t TCidGlyphs::Cid(char32_t C, std::uint32_t Glyph) {
  const auto Found = FCids.find(C);
  if (Found != FCids.end()) return Found->second;
  if (FEntries.size() > 0xFFFF) return 0;
  const auto Cid = static_cast<std::uint16_t>(FEntries.size());
  FEntries.push_back(TEntry{C, Glyph});
  FCids.emplace(C, Cid);
  return Cid;
}

std::uint16_t TCidGlyphs::GlyphCid(std::uint32_t Glyph, char32_t C) {
  const std::uint64_t Key = (static_cast<std::uint64_t>(Glyph) << 32) | C;
  const auto Found = FGlyphCids.find(Key);
  if (Found != FGlyphCids.end()) return Found->second;
  if (FEntries.size() > 0xFFFF) return 0;
  const auto Cid = static_cast<std::uint16_t>(FEntries.size());
  FEntries.push_back(TEntry{C, Glyph, true});
  FGlyphCids.emplace(Key, Cid);
  return Cid;
}

int ShapedGlyphWidth(const TFontFace& Face, std::uint32_t Glyph) {
  const double Units = std::max(1, Face.Metrics().UnitsPerEm);
  return static_cast<int>(std::lround(Face.GlyphAdvance(Glyph) * MeasureEmPixels / Units)) * 2;
}

void PrepareSimpleFontProgram(TKDPDFFontTrueType& Font) {
  if (!Font.FFontFile || !Font.FDocument->SubsetFonts() || !Font.FMeasureFont ||
      Font.FPDFFontName.Escaped().find('+') != std::string::npos)
    return;
  const TFontFacePtr& Face = Font.FMeasureFont->Match().Face;
  if (!Face) return;
  // The reader finds the glyph of each code through the program's cmap:
  // the subset keeps the entries of the characters the codes stand for.
  std::vector<char32_t> Unicodes;
  std::string Seed = Font.FPDFFontName.Escaped();
  for (std::size_t Code = 0; Code < 256; ++Code) {
    if (!Font.FCodesUsed[Code]) continue;
    Unicodes.push_back(AnsiCharToWide(static_cast<unsigned char>(Code)));
    Seed += static_cast<char>(Code);
  }
  TFontSubset Subset;
  if (!TrySubsetFont(Font.FFontFile->FFontStream, 0, {}, Unicodes, Subset)) return;
  Font.FFontFile->FFontStream = std::move(Subset.Program);
  Font.FPDFFontName = Font.FPDFFontName.Prefixed(SubsetTag(Seed) + "+");
  Font.FDescriptor->FPDFFontName = Font.FPDFFontName;
}

}  // namespace kdpdf::detail

// --- The composite font -------------------------------------------------------------

TKDPDFFontComposite::TKDPDFFontComposite(TDocument* AOwner)
    : TKDPDFFont(AOwner),
      FDescriptor(std::make_unique<TKDPDFFontDescriptorComposite>(AOwner)),
      FDescendant(std::make_unique<TKDPDFFontDescendant>(AOwner, this)),
      FUnicode(std::make_unique<TKdPdfUnicode>(AOwner, this)),
      FCids(std::make_unique<TCidGlyphs>()) {
  FFontType = "Type0";
  FDescendant->FDescriptor = FDescriptor.get();
}

TKDPDFFontComposite::~TKDPDFFontComposite() = default;

void TKDPDFFontComposite::AttachFace(const TFontFacePtr& Face) {
  FFace = Face && Face->Valid() ? Face : nullptr;
  // Only TrueType outlines can be a CIDFontType2 program.
  if (!FFace || !FFace->Metrics().TrueType || !kdpdf::IsEmbeddingAllowed(FFace->Metrics().FsType)) return;
  FFontFile = std::make_unique<TKDPDFFontFile>(FDocument);
  FCidToGidMap = std::make_unique<TKdPdfCidToGidMap>(FDocument, this);
  FDescriptor->FFontFileObject = FFontFile.get();
  // PDF/A-1 names the CIDs a subset holds.
  if (FDocument->Conformance() == pcPDFA1b) {
    FCidSet = std::make_unique<TKdPdfCidSet>(FDocument, this);
    FDescriptor->FCidSetObject = FCidSet.get();
  }
}

void TKDPDFFontComposite::PrepareFontProgram() {
  if (FProgramPrepared) return;
  FProgramPrepared = true;
  const auto& Entries = FCids->Entries();
  std::vector<std::uint32_t> Glyphs;
  Glyphs.reserve(Entries.size());
  for (const auto& Entry : Entries) Glyphs.push_back(Entry.Glyph);
  // A character shown with the missing glyph must show as its box.
  const bool ShowsMissing = std::any_of(Entries.begin() + 1, Entries.end(), [](const auto& E) { return E.Glyph == 0; });
  FCidGlyphs.assign(Glyphs.begin(), Glyphs.end());
  if (!FFontFile) return;
  const std::vector<std::uint8_t> Data = FFace->FileData();
  FFontFile->FFontStream.assign(Data.begin(), Data.end());
  TFontSubset Subset;
  if (!FDocument->SubsetFonts() || !TrySubsetFont(FFontFile->FFontStream, 0, Glyphs, {}, Subset, ShowsMissing)) return;
  FFontFile->FFontStream = std::move(Subset.Program);
  FCidGlyphs = std::move(Subset.NewGlyphs);
  std::string Seed = FPDFFontName.Escaped();
  AppendGlyphIds(Seed, Glyphs);
  FPDFFontName = FPDFFontName.Prefixed(SubsetTag(Seed) + "+");
  FDescendant->FPDFFontName = FPDFFontName;
  FDescriptor->FPDFFontName = FPDFFontName;
}

void TKDPDFFontComposite::CollectObjects(std::vector<TKDPDFObject*>& Out) {
  Out.push_back(this);
  Out.push_back(FDescendant.get());
  Out.push_back(FDescriptor.get());
  Out.push_back(FUnicode.get());
  if (FFontFile) {
    Out.push_back(FFontFile.get());
    Out.push_back(FCidToGidMap.get());
    if (FCidSet) Out.push_back(FCidSet.get());
  }
}

void TKDPDFFontComposite::InitData() {
  PrepareFontProgram();
  std::string& O = FData;
  WriteFontNames(O);
  Line(O, "/Encoding /Identity-H");
  O += "/DescendantFonts [ ";
  Int(O, FDescendant->FID);
  Line(O, " 0 R ]");
  KeyRef(O, "/ToUnicode", FUnicode->FID);
  Line(O, ">>");
  EndObj(O);
}

TKDPDFFontDescendant::TKDPDFFontDescendant(TDocument* AOwner, TKDPDFFontComposite* AFont)
    : TKDPDFFont(AOwner), FFont(AFont) {
  FFontType = "CIDFontType2";
}

void TKDPDFFontDescendant::InitData() {
  const TKDPDFFontComposite& Font = *FFont;
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Font");
  Line(O, "/Subtype /CIDFontType2");
  O += "/BaseFont /";
  Line(O, FPDFFontName);
  KeyRef(O, "/FontDescriptor", FDescriptor->FID);
  O += "/WinCharSet /";
  Int(O, FCharset);
  O += CRLF;
  O += "/CIDSystemInfo << /Registry (";
  O += FRegistry;
  O += ")/Ordering (";
  O += FOrdering;
  O += ")/Supplement ";
  Int(O, FSupplement);
  Line(O, " >>");
  if (Font.FCidToGidMap) KeyRef(O, "/CIDToGIDMap", Font.FCidToGidMap->FID);
  KeyInt(O, "/DW", Font.FFace ? GlyphWidth(*Font.FFace, NoCharacter) : 0);
  // Every CID shown, from 1 on, in one run, ten widths to a line.
  Line(O, "/W [");
  const auto& Entries = Font.FCids->Entries();
  if (Entries.size() > 1) {
    Line(O, "1 [");
    for (std::size_t Cid = 1; Cid < Entries.size(); ++Cid) {
      const TCidGlyphs::TEntry& Entry = Entries[Cid];
      Int(O, !Font.FFace    ? 0
             : Entry.Shaped ? ShapedGlyphWidth(*Font.FFace, Entry.Glyph)
                            : GlyphWidth(*Font.FFace, Entry.CodePoint));
      O += Cid % 10 == 0 ? CRLF : std::string_view(" ");
    }
    Line(O, "]");
  }
  Line(O, "]");
  Line(O, ">>");
  EndObj(O);
}

void TKdPdfCidToGidMap::InitData() {
  const std::vector<std::uint16_t>& Glyphs = FCompositeFont->FCidGlyphs;
  std::string Map;
  Map.reserve(2 * Glyphs.size());
  for (std::uint16_t Glyph : Glyphs) {
    Map += static_cast<char>(Glyph >> 8);
    Map += static_cast<char>(Glyph & 0xFF);
  }
  std::string& O = FData;
  BeginObj(O, FID);
  AppendStream(Map);
  O += CRLF;
  Line(O, "endstream");
  EndObj(O);
}

void TKdPdfCidSet::InitData() {
  // One bit per CID, the first CID in the high bit of the first byte: every
  // CID up to the last one handed out is in the subset.
  const std::size_t Count = FCompositeFont->FCids->Entries().size();
  std::string Bits((Count + 7) / 8, '\xFF');
  if (Count % 8 != 0) Bits.back() = static_cast<char>(0xFF << (8 - Count % 8));
  std::string& O = FData;
  BeginObj(O, FID);
  AppendStream(Bits);
  O += CRLF;
  Line(O, "endstream");
  EndObj(O);
}

void TKdPdfUnicode::InitData() {
  std::vector<char32_t> CodePoints;
  for (const auto& Entry : FCompositeFont->FCids->Entries()) CodePoints.push_back(Entry.CodePoint);
  std::string& O = FData;
  BeginObj(O, FID);
  AppendStream(BuildToUnicodeCMap(CodePoints));
  O += CRLF;
  Line(O, "endstream");
  EndObj(O);
}

// --- Composite fonts of faces -------------------------------------------------------

TKDPDFFontComposite& TFontRegistry::FaceFont(const TFontFacePtr& Face) {
  // No PDF font name has a "/" in it: these keys never meet the others.
  std::string Key = "face:" + Face->FilePath() + "#" + std::to_string(Face->FaceIndex());
  if (TKDPDFFont* Found = FFontList.Find(Key)) return static_cast<TKDPDFFontComposite&>(*Found);
  auto Font = std::make_unique<TKDPDFFontComposite>(&FDocument);
  Font->FFontName = Face->FamilyName();
  Font->FPDFFontName = FacePDFName(*Face);
  if (Face->IsBold()) Font->FFontStyles.Include(fsBold);
  if (Face->Metrics().Italic) Font->FFontStyles.Include(fsItalic);
  Font->FFontCharset = DEFAULT_CHARSET;
  Font->AttachFace(Face);
  TKDPDFFontDescriptorComposite& Descriptor = *Font->FDescriptor;
  Descriptor.FPDFFontName = Font->FPDFFontName;
  Descriptor.FFontName = Font->FFontName;
  const TOutlineTextMetric Metrics = FaceOutlineMetrics(*Face);
  Descriptor.SetValues(Metrics, GlyphWidth(*Face, NoCharacter));
  TKDPDFFontDescendant& Descendant = *Font->FDescendant;
  Descendant.FPDFFontName = Font->FPDFFontName;
  Descendant.FRegistry = "Adobe";
  Descendant.FOrdering = "Identity";
  Descendant.FSupplement = 0;
  Descendant.FMaxCharWidth = Metrics.otmTextMetrics.tmMaxCharWidth;
  Descendant.FAveCharWidth = Metrics.otmTextMetrics.tmAveCharWidth;
  Descendant.FCharset = DEFAULT_CHARSET;
  return static_cast<TKDPDFFontComposite&>(*AddFontObject(Key, std::move(Font)));
}
