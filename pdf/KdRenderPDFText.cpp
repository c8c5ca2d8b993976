// Text in the content stream: each character reaches the font that can show
// it, run by run, the code page's characters through a simple font and all
// others as CIDs of the composite font of the face that draws them.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Character.h"
#include "KdDefine.h"
#include "KdRenderPDF.h"
#include "TextShaping.h"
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

// Text's glyphs as the shaper gives them; null for text that does not need
// the shaper or a font without a face to shape with. Measuring asked for
// the same text, so this is mostly found in the shaper's cache.
std::shared_ptr<const TShapedText> ShapedLine(const TKDPDFFont& Font, std::u16string_view Text) {
  if (IsAscii(Text) || !NeedsShaping(Text)) return nullptr;
  const TFontFacePtr Primary = PrimaryFace(Font);
  if (!Primary) return nullptr;
  return ShapeText(Primary, Text);
}

// The composite font that shows a run's glyphs: the text's own font when it
// is the composite font of the run's face.
TKDPDFFontComposite& RunFont(TDocument& Document, TKDPDFFont& Font, const TShapedRun& Run) {
  if (Font.IsComposite() && static_cast<TKDPDFFontComposite&>(Font).FFace == Run.Face)
    return static_cast<TKDPDFFontComposite&>(Font);
  return Document.Fonts().FaceFont(Run.Face);
}

// A text string in UTF-16 with its byte order mark, in hexadecimal, its
// characters in reverse order when Reversed; a lone surrogate becomes U+FFFD.
void HexTextString(std::string& Out, std::u16string_view Text, bool Reversed) {
  std::u32string Chars;
  for (std::size_t I = 0; I < Text.size();) Chars += NextCodePoint(Text, I);
  if (Reversed) std::reverse(Chars.begin(), Chars.end());
  Out += "<FEFF";
  for (char32_t C : Chars) {
    if (C > 0xFFFF) {
      HexCid(Out, HighSurrogateOf(C));
      HexCid(Out, LowSurrogateOf(C));
    } else {
      HexCid(Out, static_cast<std::uint16_t>(C));
    }
  }
  Out += '>';
}

// Shaped glyphs left to right, after a "Tf" that selected Selected (null:
// the font of the first run). Positions are tracked in 1/1000 em: each
// glyph advances by its width in the font's widths, and a number in the TJ
// array moves the next one to where the shaper put it. The shaper's advances
// are rounded as measuring rounds them, so that the line ends where it was
// measured to end.
void ShowShaped(std::string& Out, TDocument& Document, TKDPDFFont& Font, std::u16string_view Text,
                const TShapedText& Shaped, double Size, const TKDPDFFont* Selected) {
  if (Shaped.Runs.empty()) return;
  // A line's runs take turns between a few faces: their fonts are looked up
  // once each.
  std::vector<std::pair<const TFontFace*, TKDPDFFontComposite*>> Fonts;
  const auto FontOf = [&](const TShapedRun& Run) -> TKDPDFFontComposite& {
    for (const auto& [Face, Shown] : Fonts)
      if (Face == Run.Face.get()) return *Shown;
    TKDPDFFontComposite& Shown = RunFont(Document, Font, Run);
    Fonts.emplace_back(Run.Face.get(), &Shown);
    return Shown;
  };
  if (!Selected) Selected = &FontOf(Shaped.Runs.front());
  std::string Array;
  long At = 0;      // where the text position stands
  long Pen = 0;     // the origin of the run's next glyph, before its offset
  double Rise = 0;  // the text rise in force, points
  const auto Flush = [&] {
    if (Array.empty()) return;
    Out += '[';
    Out += Array;
    Out += "]TJ\r\n";
    Array.clear();
  };
  for (const TShapedRun& Run : Shaped.Runs) {
    TKDPDFFontComposite& Shown = FontOf(Run);
    if (&Shown != Selected) {
      Flush();
      OpFont(Out, Shown.FObjectName, Size);
      Selected = &Shown;
    }
    const double Units = std::max(1, Run.Face->Metrics().UnitsPerEm);
    // Each glyph's origin in the run.
    std::vector<long> Origins(Run.Glyphs.size());
    for (std::size_t I = 0; I < Run.Glyphs.size(); ++I) {
      const TShapedGlyph& G = Run.Glyphs[I];
      Origins[I] = Pen + std::lround(G.XOffset * 1000.0 / Units);
      Pen += std::lround(G.Advance * 500.0 / Units) * 2;
    }
    const auto Show = [&](std::size_t I) {
      const TShapedGlyph& G = Run.Glyphs[I];
      const double GlyphRise = G.YOffset * Size / Units;
      if (GlyphRise != Rise) {
        Flush();
        Num(Out, GlyphRise);
        Out += " Ts\r\n";
        Rise = GlyphRise;
      }
      if (Origins[I] != At) Int(Array, At - Origins[I]);
      Array += '<';
      HexCid(Array, Shown.FCids->GlyphCid(G.Glyph, G.Character));
      Array += '>';
      At = Origins[I] + ShapedGlyphWidth(*Run.Face, G.Glyph);
    };
    const auto BeginSpan = [&](std::u16string_view Replacement) {
      Flush();
      Out += "/Span<</ActualText ";
      HexTextString(Out, Replacement, Run.RightToLeft);
      Out += ">>BDC\r\n";
    };
    const auto EndSpan = [&] {
      Flush();
      Out += "EMC\r\n";
    };
    for (std::size_t First = 0; First < Run.Glyphs.size();) {
      const TShapedGlyph& G = Run.Glyphs[First];
      std::size_t End = First + 1;
      while (End < Run.Glyphs.size() && Run.Glyphs[End].TextStart == G.TextStart) ++End;
      if (End == First + 1 && G.Character != 0) {
        Show(First);
        First = End;
        continue;
      }
      // A cluster that is not one character as one glyph (a ligature, a
      // conjunct, a base with its marks) says in marked content what it
      // stands for. Text extraction takes the span's extent from where its
      // first glyph starts to where its last one ends, so the leftmost glyph
      // goes first and the one reaching furthest right last; a glyph that
      // does both carries the text alone, the others an empty text.
      std::size_t Left = First;
      std::size_t Right = First;
      for (std::size_t I = First; I < End; ++I) {
        if (Origins[I] < Origins[Left]) Left = I;
        const long Reach = Origins[I] + ShapedGlyphWidth(*Run.Face, Run.Glyphs[I].Glyph);
        if (Reach > Origins[Right] + ShapedGlyphWidth(*Run.Face, Run.Glyphs[Right].Glyph)) Right = I;
      }
      const std::u16string_view Cluster = Text.substr(G.TextStart, G.TextEnd - G.TextStart);
      if (Left == Right && End > First + 1) {
        BeginSpan(u"");
        for (std::size_t I = First; I < End; ++I)
          if (I != Left) Show(I);
        EndSpan();
        BeginSpan(Cluster);
        Show(Left);
        EndSpan();
      } else {
        BeginSpan(Cluster);
        Show(Left);
        for (std::size_t I = First; I < End; ++I)
          if (I != Left && I != Right) Show(I);
        if (Right != Left) Show(Right);
        EndSpan();
      }
      First = End;
    }
  }
  Flush();
  if (Rise != 0) Out += "0 Ts\r\n";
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
  if (const auto Shaped = ShapedLine(Font, Text))
    return Shaped->Runs.empty() ? Font.FObjectName : RunFont(Document, Font, Shaped->Runs.front()).FObjectName;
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
  if (const auto Shaped = ShapedLine(Font, Text)) {
    // The caller chose the text's own font for a first character below 0x80.
    ShowShaped(Out, Document, Font, Text, *Shaped, Size, !Font.IsComposite() && Text[0] < 0x80 ? &Font : nullptr);
    return;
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
