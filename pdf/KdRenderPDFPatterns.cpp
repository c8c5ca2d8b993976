// Hatched brushes as tiling patterns: one pattern per hatch style and colour.
#include "KdRenderPDF.h"
#include "detail/Document.h"
#include "detail/PdfOut.h"

using namespace kdpdf::detail;

namespace {

// Prefix of a pattern key. Any style not listed, bsClear included, gives "bsClear".
const char* StyleName(TBrushStyle Style) {
  switch (Style) {
    case bsSolid:
      return "bsSolid";
    case bsHorizontal:
      return "bsHorizontal";
    case bsVertical:
      return "bsVertical";
    case bsFDiagonal:
      return "bsFDiagonal";
    case bsBDiagonal:
      return "bsBDiagonal";
    case bsCross:
      return "bsCross";
    case bsDiagCross:
      return "bsDiagCross";
    default:
      return "bsClear";
  }
}

// The style's name followed by the colour as eight upper-case hex digits: bsCross in 0x0000FF
// gives "bsCross000000FF". A negative colour is keyed as 0.
std::string PatternKey(TBrushStyle Style, TColor Color) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Key = StyleName(Style);
  const auto Value = static_cast<std::uint32_t>(Color < 0 ? 0 : Color);
  for (int Shift = 28; Shift >= 0; Shift -= 4) Key += Digits[(Value >> Shift) & 0xF];
  return Key;
}

// Three parallel segments each. The middle one runs corner to corner of the 8 by 8 clip; the outer
// two lie outside it and touch it only at the other two corners.
constexpr const char* FDiagonalLines[] = {"0 0 m", "8 -8 l", "0 8 m", "8 0 l", "8 8 m", "16 0 l"};
constexpr const char* BDiagonalLines[] = {"0 0 m", "8 8 l", "0 -8 m", "8 0 l", "0 8 m", "8 16 l"};

}  // namespace

TKDPDFPattern::TKDPDFPattern(TDocument* AOwner)
    : TKDPDFObject(AOwner), FPatternResource(std::make_unique<TKDPDFPatternResource>(AOwner)) {}

// The resource is handed out with its pattern, so it goes out wherever the pattern does.
void TKDPDFPattern::CollectObjects(std::vector<TKDPDFObject*>& Out) {
  Out.push_back(this);
  Out.push_back(FPatternResource.get());
}

void TKDPDFPattern::SetPattern(TBrushStyle AStyle, TColor AFillColor) {
  std::vector<std::string_view> Lines;
  switch (AStyle) {
    case bsHorizontal:
      Lines = {"0 4 m", "8 4 l"};
      break;
    case bsVertical:
      Lines = {"4 0 m", "4 8 l"};
      break;
    case bsFDiagonal:
      Lines.assign(std::begin(FDiagonalLines), std::end(FDiagonalLines));
      break;
    case bsBDiagonal:
      Lines.assign(std::begin(BDiagonalLines), std::end(BDiagonalLines));
      break;
    case bsCross:
      Lines = {"0 4 m", "8 4 l", "4 0 m", "4 8 l"};
      break;
    case bsDiagCross:
      Lines.assign(std::begin(FDiagonalLines), std::end(FDiagonalLines));
      Lines.insert(Lines.end(), std::begin(BDiagonalLines), std::end(BDiagonalLines));
      break;
    default:
      // bsSolid, like any style without lines, leaves an empty stream.
      FPatternStream.clear();
      return;
  }
  std::string& S = FPatternStream;
  // The stream saves the state, sets the stroke colour, clips to the tile, sets round caps and a
  // 0.5 width, strokes all segments at once and restores the state.
  S = "q\r\n";
  S += kdpdf::GetKDPDFColor(AFillColor);
  S += " RG\r\n1 i\r\n0 0 8 8 re\r\nW n\r\n1 J 0 j 0.5 w 10 M []0 d\r\n";
  for (std::string_view L : Lines) Line(S, L);
  S += "S Q";
}

void TKDPDFPattern::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  Line(O, "<<");
  Line(O, "/Type /Pattern");
  // PaintType 1 takes colours from the stream itself, so each colour needs a pattern of its own.
  Line(O, "/PatternType 1");
  Line(O, "/PaintType 1");
  Line(O, "/TilingType 1");
  Line(O, "/BBox [0 0 8 8]");
  Line(O, "/XStep 8");
  Line(O, "/YStep 8");
  KeyRef(O, "/Resources", FPatternResource->FID);
  KeyInt(O, "/Length", static_cast<std::int64_t>(FPatternStream.size()));
  Line(O, ">>");
  Line(O, "stream");
  Line(O, FPatternStream);
  Line(O, "endstream");
  EndObj(O);
}

void TKDPDFPatternResource::InitData() {
  std::string& O = FData;
  BeginObj(O, FID);
  // An empty resource dictionary: the pattern's stream uses no fonts or images.
  Line(O, "<< >>");
  EndObj(O);
}

TPdfName TDocument::SelectPattern(TBrushStyle Style, TColor Color) {
  const std::string Key = PatternKey(Style, Color);
  if (TKDPDFPattern* Found = FPatternList.Find(Key)) return Found->FObjectName;
  auto Pattern = std::make_unique<TKDPDFPattern>(this);
  // Appended rather than "P" + to_string(...), which GCC 12 warns about
  // wrongly (-Wrestrict) in optimised builds.
  std::string Name = "P";
  // Names follow the list's count, so the third pattern added is P3.
  Name += std::to_string(FPatternList.Count() + 1);
  Pattern->FObjectName = TPdfName::FromBytes(Name);
  Pattern->SetPattern(Style, Color);
  TKDPDFPattern* Added = FPatternList.Add(Key, std::move(Pattern));
  // A pattern made for an unbuffered document is numbered and written at once. A later request
  // with the same key returns the existing name and writes nothing.
  if (!Buffered()) {
    FWriter.Number(*Added);
    FWriter.WriteObjects(*Added);
  }
  return Added->FObjectName;
}
