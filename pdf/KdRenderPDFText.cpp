// Text in the content stream: each character reaches the font that can show
// it, run by run, the code page's characters through a simple font and all
// others as CIDs of the composite font of the face that draws them.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>

#include "Character.h"
#include "KdDefine.h"
#include "KdRenderPDF.h"
#include "detail/CidFont.h"
#include "detail/Document.h"
#include "detail/PdfOut.h"
#include "detail/SymbolFonts.h"

using namespace kdpdf::detail;

namespace {

// The face that measures text in Font and so draws its characters; null when
// no face could be read.
TFontFacePtr PrimaryFace(const TKDPDFFont& Font) {
  if (Font.IsComposite()) return static_cast<const TKDPDFFontComposite&>(Font).FFace;
  return Font.FMeasureFont ? Font.FMeasureFont->Match().Face : nullptr;
}

// Where the characters of one text go. The composite font last asked for is
// kept: text mostly stays in one script.
class TTextTargets {
 public:
  TTextTargets(TDocument& Document, TKDPDFFont& Font) : FDocument(Document), FFont(Font), FPrimary(PrimaryFace(Font)) {}

  // The font that shows C; for a composite font also C's CID in it.
  TKDPDFFont& Target(char32_t C, std::uint16_t& Cid) {
    const bool Composite = FFont.IsComposite();
    if (!Composite && (IsAnsiDrawn(C) || !FPrimary)) return FFont;
    // A simple font has a face here; a composite one may lack it.
    const TFontFacePtr Face = FPrimary ? DrawingFace(FPrimary, C) : nullptr;
    TKDPDFFontComposite* Shown = nullptr;
    if (!Face || (Composite && Face == FPrimary)) {
      Shown = static_cast<TKDPDFFontComposite*>(&FFont);
    } else {
      if (!FLastFont || Face.get() != FLastFace) {
        FLastFont = &FDocument.Fonts().FaceFont(Face);
        FLastFace = Face.get();
      }
      Shown = FLastFont;
    }
    const std::uint32_t Glyph = Face ? Face->GlyphIndex(C) : 0;
    if (Glyph == 0 && FDocument.Conformance() != pcNone) MissingGlyph(C);
    Cid = Shown->FCids->Cid(C, Glyph);
    return *Shown;
  }

 private:
  // An archival file shows no character with the missing glyph.
  [[noreturn]] void MissingGlyph(char32_t C) const {
    char Code[16];
    std::snprintf(Code, sizeof Code, "U+%04X", static_cast<unsigned>(C));
    RaiseEngineError(u"The character " + AnsiToString(Code) + u" on page " + IntToStr(FDocument.PageNumber()) +
                     u" is in no installed font: an archival (PDF/A) file cannot show it");
  }

  TDocument& FDocument;
  TKDPDFFont& FFont;
  TFontFacePtr FPrimary;
  const TFontFace* FLastFace = nullptr;
  TKDPDFFontComposite* FLastFont = nullptr;
};

// Whether every code unit of Text is below 0x80, eight at a time: the test
// runs on every string a page shows, and most are plain ASCII.
bool IsAscii(std::u16string_view Text) {
  std::size_t I = 0;
  std::uint16_t Bits = 0;
#if defined(__SSE2__)
  __m128i All = _mm_setzero_si128();
  for (; I + 8 <= Text.size(); I += 8)
    All = _mm_or_si128(All, _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + I)));
  const __m128i High = _mm_and_si128(All, _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(High, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
  for (; I < Text.size(); ++I) Bits |= Text[I];
  return Bits < 0x80;
}

void HexCid(std::string& Out, std::uint16_t Cid) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  for (int Shift = 12; Shift >= 0; Shift -= 4) Out += Digits[(Cid >> Shift) & 0xF];
}

void MarkCodes(TKDPDFFont& Font, std::u16string_view Text) {
  // Only an embedded program is subset by them.
  if (!Font.FFontFile) return;
  auto& Used = static_cast<TKDPDFFontTrueType&>(Font).FCodesUsed;
  for (char16_t C : Text) Used[C < 0x80 ? C : static_cast<unsigned char>(WideCharToAnsi(C))] = true;
}

// Shows Text, whose characters are what they are, as ShowText does.
void ShowUnicodeText(std::string& Out, TDocument& Document, TKDPDFFont& Font, std::u16string_view Text, double Size);

}  // namespace

namespace kdpdf::detail {

const TPdfName& FirstTextFontName(TDocument& Document, TKDPDFFont& Font, std::u16string_view Text) {
  if (Text.empty() || (!Font.IsComposite() && Text[0] < 0x80) || HasBuiltInEncoding(Font)) return Font.FObjectName;
  if (Font.FSymbolText != TKDPDFFont::stNone) {
    const std::u16string Shown = SymbolTextAsUnicode(Text.substr(0, 2), Font.FSymbolText == TKDPDFFont::stDingbats);
    std::size_t I = 0;
    std::uint16_t Cid = 0;
    return TTextTargets(Document, Font).Target(NextCodePoint(Shown, I), Cid).FObjectName;
  }
  std::size_t I = 0;
  std::uint16_t Cid = 0;
  return TTextTargets(Document, Font).Target(NextCodePoint(Text, I), Cid).FObjectName;
}

void ShowText(std::string& Out, TDocument& Document, TKDPDFFont& Font, std::u16string_view Text, double Size) {
  if (HasBuiltInEncoding(Font)) {
    ShowSymbolText(Out, Font, Text);
    return;
  }
  if (Font.FSymbolText != TKDPDFFont::stNone) {
    ShowUnicodeText(Out, Document, Font, SymbolTextAsUnicode(Text, Font.FSymbolText == TKDPDFFont::stDingbats), Size);
    return;
  }
  ShowUnicodeText(Out, Document, Font, Text, Size);
}

}  // namespace kdpdf::detail

namespace {

void ShowUnicodeText(std::string& Out, TDocument& Document, TKDPDFFont& Font, std::u16string_view Text, double Size) {
  if (!Font.IsComposite()) {
    std::size_t Plain = 0;
    if (IsAscii(Text))
      Plain = Text.size();
    else
      while (Plain < Text.size() && (Text[Plain] < 0x80 || IsAnsiDrawn(Text[Plain]))) ++Plain;
    if (Plain == Text.size()) {
      MarkCodes(Font, Text);
      OpShowText(Out, Text);
      return;
    }
  }
  TTextTargets Targets(Document, Font);
  // The font the last "Tf" chose; the caller's for the first run.
  const TKDPDFFont* Selected = nullptr;
  TKDPDFFont* Run = nullptr;  // the font of the run being gathered
  std::size_t RunStart = 0;   // a simple font's run: where it starts in Text
  std::string Codes;          // a composite font's run: its CIDs in hexadecimal
  auto Flush = [&](std::size_t End) {
    if (!Run) return;
    if (Selected && Selected != Run) OpFont(Out, Run->FObjectName, Size);
    Selected = Run;
    if (Run->IsComposite()) {
      Out += '<';
      Out += Codes;
      Out += ">Tj\r\n";
      Codes.clear();
    } else {
      MarkCodes(*Run, Text.substr(RunStart, End - RunStart));
      OpShowText(Out, Text.substr(RunStart, End - RunStart));
    }
  };
  for (std::size_t I = 0; I < Text.size();) {
    const std::size_t Start = I;
    const char32_t C = NextCodePoint(Text, I);
    std::uint16_t Cid = 0;
    TKDPDFFont* Target = &Targets.Target(C, Cid);
    if (Target != Run) {
      Flush(Start);
      Run = Target;
      RunStart = Start;
    }
    if (Target->IsComposite()) HexCid(Codes, Cid);
  }
  Flush(Text.size());
}

}  // namespace
