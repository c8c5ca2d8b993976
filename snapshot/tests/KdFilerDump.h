/*
 * Decodes a snapshot stream into a TSnpReport and turns that report into a text listing. ParseSnp
 * reads the report header, then pages until the stream end or a given limit. Each page is a run of
 * records up to an end-of-page code, and each code is read with its own fixed operand layout.
 * Graphic operands go through ReadSnpGraphic, which follows references and leaves the reader just
 * after the record's own bytes. The page chain is checked in both directions while reading, and
 * any unknown code throws. DumpSnp prints one line per header, page and record, so two parsed
 * streams can be compared as text.
 */
#pragma once
// A strict decoder of the SNP streams the writer produces, for the writer's
// tests: it checks the page chain while it walks, and turns a stream into a
// readable listing so that a golden mismatch shows what changed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KdSNPFormat.h"

namespace kdtest {

// One decoded record: its operands are flattened in stream order, with each point stored as X then
// Y in Nums. The graphic and variable fields are set only for codes that carry them.
struct TSnpRecord {
  std::uint8_t Code = 0;
  std::int64_t Pos = 0;          // position of the code byte
  std::vector<double> Nums;      // numeric operands in stream order
  std::vector<String> Texts;     // text operands in stream order
  std::uint8_t GraphicKind = 0;  // the kind byte as written, 0 without a graphic
  std::int64_t GraphicPos = 0;   // the Size field used: the own one, or the referenced one
  std::int64_t GraphicSize = 0;  // bytes of graphic data (own or referenced)
  std::int64_t ValuePos = 0;     // the variable value record's position (its N byte)
  std::uint8_t VarN = 0;
  std::uint8_t VarL = 0;
  std::vector<std::uint8_t> Data;  // raw data of records 31 and 36, variable payload of 37
};

struct TSnpPage {
  std::int64_t Pos = 0;
  std::int32_t Prev = 0;
  std::int32_t Next = 0;
  std::int32_t PageNo = 0;
  double Width = 0.0;
  double Height = 0.0;
  std::uint8_t Orientation = 0;
  std::int16_t Bin = 0;
  std::vector<TSnpRecord> Records;  // without the end-of-page record

  // Copies every record with the given code in page order, returning an empty vector when none
  // match.
  std::vector<TSnpRecord> Named(std::uint8_t Code) const {
    std::vector<TSnpRecord> Result;
    for (const TSnpRecord& R : Records)
      if (R.Code == Code) Result.push_back(R);
    return Result;
  }
};

struct TSnpReport {
  int Version = 0;
  String Title;
  std::int32_t PageCount = 0;
  std::int32_t FirstPage = 0;
  std::int32_t LastPage = 0;
  double PaperWidth = 0.0;
  double PaperHeight = 0.0;
  std::int16_t Bin = 0;
  std::int16_t Copies = 0;
  String OutputName;
  std::vector<TSnpPage> Pages;
  std::int64_t End = 0;  // position after the last end-of-page record
};

// Reads a graphic record at the reader's position (following a reference).
inline void ReadSnpGraphic(TSNPReader& R, TSnpRecord& Rec) {
  Rec.GraphicKind = R.ReadByte();
  if (Rec.GraphicKind & SNPGraphicReference) {
    Rec.GraphicPos = R.ReadInt32();
    const std::int64_t Back = R.GetPosition();
    R.SetPosition(Rec.GraphicPos);
    Rec.GraphicSize = R.ReadInt32();
    R.Skip(Rec.GraphicSize);
    R.SetPosition(Back);
    return;
  }
  Rec.GraphicPos = R.GetPosition();
  Rec.GraphicSize = R.ReadInt32();
  R.Skip(Rec.GraphicSize);
}

// Decodes a whole stream written at version 5130; throws on anything the
// writer never produces or on a broken page chain.
inline TSnpReport ParseSnp(TStream& Stream, std::int64_t Limit = -1) {
  // Parsing always starts at offset 0, whatever the stream's current position.
  Stream.SetPosition(0);
  TSNPReader R(Stream);
  TSnpReport Rep;
  if (R.ReadByte() != rcHeaderZ) throw Exception(u"no report header");
  Rep.Version = R.ReadUInt16();
  Rep.Title = R.ReadText();
  Rep.PageCount = R.ReadInt32();
  Rep.FirstPage = R.ReadInt32();
  Rep.LastPage = R.ReadInt32();
  Rep.PaperWidth = R.ReadFloat32();
  Rep.PaperHeight = R.ReadFloat32();
  // Header bytes that are skipped here are not kept in the report.
  R.Skip(16 + 1);
  Rep.Bin = R.ReadInt16();
  R.Skip(2);
  Rep.Copies = R.ReadInt16();
  R.Skip(6);
  Rep.OutputName = R.ReadText();
  // A non-negative Limit stops the page loop there instead of at the stream size. This lets a
  // report written over older, longer data be parsed without reading that tail. A page that starts
  // before the limit is still read to its end-of-page record.
  const std::int64_t End = Limit < 0 ? R.GetSize() : Limit;
  // Chain rule: the first page's Prev must be 0, and each later Prev must equal the start of the
  // page before. The previous page's Next is checked against this page's start, and the last Next
  // must be 0.
  std::int64_t ExpectedPrev = 0;
  while (R.GetPosition() < End) {
    TSnpPage Page;
    Page.Pos = R.GetPosition();
    if (R.ReadByte() != rcPageHeader) throw Exception(u"no page header");
    Page.Prev = R.ReadInt32();
    Page.Next = R.ReadInt32();
    Page.PageNo = R.ReadInt32();
    Page.Width = R.ReadFloat32();
    Page.Height = R.ReadFloat32();
    Page.Orientation = R.ReadByte();
    Page.Bin = R.ReadInt16();
    if (Page.Prev != ExpectedPrev) throw Exception(u"page chain: wrong previous link");
    if (!Rep.Pages.empty() && Rep.Pages.back().Next != Page.Pos) throw Exception(u"page chain: wrong next link");
    ExpectedPrev = Page.Pos;
    for (;;) {
      TSnpRecord Rec;
      Rec.Pos = R.GetPosition();
      Rec.Code = R.ReadByte();
      // The end-of-page record ends the loop and is not stored in Records.
      if (Rec.Code == rcEndPage) break;
      // These helpers append operands in stream order; points are read as pairs and stored as two
      // numbers.
      const auto P = [&] {
        const TSNPPoint Pt = R.ReadPoint();
        Rec.Nums.push_back(Pt.X);
        Rec.Nums.push_back(Pt.Y);
      };
      const auto F = [&] { Rec.Nums.push_back(R.ReadFloat32()); };
      const auto B = [&] { Rec.Nums.push_back(R.ReadByte()); };
      const auto I = [&] { Rec.Nums.push_back(R.ReadInt32()); };
      const auto T = [&] { Rec.Texts.push_back(R.ReadText()); };
      switch (Rec.Code) {
        case rcArc:
        case rcChord:
        case rcPie:
          P();
          P();
          P();
          P();
          break;
        case rcBrushCopy:
          ReadSnpGraphic(R, Rec);
          P();
          P();
          P();
          P();
          I();
          break;
        case rcDraw:
          ReadSnpGraphic(R, Rec);
          P();
          break;
        case rcDrawFocusRect:
        case rcFillRect:
        case rcFrameRect:
          P();
          P();
          break;
        case rcEllipse:
        case rcRectangle:
        case rcTabRectangle:
          P();
          P();
          break;
        case rcFloodFill:
          P();
          I();
          I();
          break;
        case rcLineTo:
        case rcMoveTo:
          P();
          break;
        case rcPolygon:
        case rcPolyline: {
          // The stored count is the index of the last point, so the loop reads H+1 points. For
          // example, H = 2 reads 3 points and gives Nums = {2, x0, y0, x1, y1, x2, y2}.
          const int H = R.ReadInt16();
          Rec.Nums.push_back(H);
          for (int K = 0; K <= H; ++K) P();
          break;
        }
        case rcPrintBitmap:
          ReadSnpGraphic(R, Rec);
          P();
          F();
          F();
          break;
        case rcPrintBitmapRect:
          ReadSnpGraphic(R, Rec);
          P();
          P();
          break;
        case rcRoundRect:
          P();
          P();
          F();
          F();
          break;
        case rcStretchDraw:
          ReadSnpGraphic(R, Rec);
          P();
          P();
          break;
        case rcTextRect:
          P();
          P();
          P();
          T();
          break;
        case rcCenterText:
        case rcLeftText:
        case rcRightText:
          F();
          T();
          F();
          break;
        case rcPrintSpaces:
          F();
          T();
          F();
          F();
          break;
        case rcTextBKMode:
        case rcTransBitmap:
        case rcFrameMode:
        case rcBrushStyle:
        case rcFontPitch:
        case rcFontBold:
        case rcFontUnderline:
        case rcFontItalic:
        case rcFontStrikeout:
        case rcFontSuperscript:
        case rcFontSubscript:
        case rcFontAlign:
        case rcFontCharset:
        case rcPenMode:
        case rcPenStyle:
        case rcOrientation:
          B();
          break;
        case rcBKColor:
        case rcBrushColor:
        case rcFontColor:
        case rcPenColor:
          I();
          break;
        case rcScaleX:
        case rcScaleY:
        case rcPenWidth:
          F();
          break;
        case rcPrintData:
        case rcHyperlink:
        case rcFontName:
        case rcBin:
          T();
          break;
        case rcPrintDataStream:
          // A 4-byte length comes first, followed by exactly that many raw bytes.
          Rec.Data = R.ReadBytes(R.ReadInt32());
          break;
        case rcPrintImageRect:
          Rec.Data = R.ReadBytes(R.ReadInt32());
          T();
          P();
          P();
          break;
        case rcVariableData:
          T();
          // The value record starts at ValuePos: one N byte, one L byte, then N bytes kept as the
          // payload. ValuePos lets a test follow the value with its own reader.
          Rec.ValuePos = R.GetPosition();
          Rec.VarN = R.ReadByte();
          Rec.VarL = R.ReadByte();
          Rec.Data = R.ReadBytes(Rec.VarN);
          break;
        case rcBrushBitmap:
          B();
          // The flag byte is stored first; a graphic follows only when the flag is nonzero, so a
          // zero flag means the record ends there.
          if (Rec.Nums.back() != 0) ReadSnpGraphic(R, Rec);
          break;
        case rcFontHeight:
          F();
          F();
          break;
        case rcFontRotation:
          Rec.Nums.push_back(R.ReadInt16());
          break;
        case rcResetLineHeight:
          F();
          F();
          F();
          break;
        case rcAllowPreviewOnly:
        case rcAllowPrinterOnly:
        case rcAllowAll:
          break;
        default: {
          // Any other code throws with its value and position, because without a known layout the
          // following bytes cannot be placed.
          char Buffer[64];
          std::snprintf(Buffer, sizeof Buffer, "unexpected code %d at %lld", Rec.Code, static_cast<long long>(Rec.Pos));
          throw Exception(Utf8ToString(Buffer));
        }
      }
      Page.Records.push_back(std::move(Rec));
    }
    Rep.Pages.push_back(std::move(Page));
  }
  // Only the last page is checked here, since each earlier page's Next was checked when the
  // following page was read.
  if (!Rep.Pages.empty() && Rep.Pages.back().Next != 0) throw Exception(u"page chain: last page links on");
  // With a limit, End can be less than the stream size; the tests compare it with GetSize to find
  // trailing bytes.
  Rep.End = R.GetPosition();
  return Rep;
}

// One line per header, page and record.
inline std::string DumpSnp(const TSnpReport& Rep) {
  std::string Out;
  // Each snprintf writes into this 160-byte buffer, so a longer formatted line, such as one with a
  // long title, is cut to fit.
  char Buffer[160];
  std::snprintf(Buffer, sizeof Buffer, "report v%d pages=%d range=%d-%d paper=%gx%g bin=%d copies=%d title=\"%s\"\n",
                Rep.Version, Rep.PageCount, Rep.FirstPage, Rep.LastPage, Rep.PaperWidth, Rep.PaperHeight, Rep.Bin,
                Rep.Copies, StringToUtf8(Rep.Title).c_str());
  Out += Buffer;
  for (const TSnpPage& Page : Rep.Pages) {
    std::snprintf(Buffer, sizeof Buffer, "@%lld page %d prev=%d next=%d %gx%g orientation=%d bin=%d\n",
                  static_cast<long long>(Page.Pos), Page.PageNo, Page.Prev, Page.Next, Page.Width, Page.Height,
                  Page.Orientation, Page.Bin);
    Out += Buffer;
    for (const TSnpRecord& Rec : Page.Records) {
      // Records are indented under their page and start with their position and code. Nums follow
      // in %g form, then quoted texts, then the graphic and variable details.
      std::snprintf(Buffer, sizeof Buffer, "  @%lld %d", static_cast<long long>(Rec.Pos), Rec.Code);
      Out += Buffer;
      for (double V : Rec.Nums) {
        std::snprintf(Buffer, sizeof Buffer, " %g", V);
        Out += Buffer;
      }
      for (const String& T : Rec.Texts) {
        Out += " \"";
        // Texts longer than 40 code units are cut to 40 and marked with "...". For example, a
        // 191-character text prints its first 40 characters then "...".
        Out += StringToUtf8(T.size() > 40 ? T.substr(0, 40) + u"..." : T);
        Out += "\"";
      }
      // Records without a graphic keep the default kind 0 and print no graphic part.
      if (Rec.GraphicKind != 0) {
        std::snprintf(Buffer, sizeof Buffer, " graphic kind=%d at=%lld size=%lld", Rec.GraphicKind,
                      static_cast<long long>(Rec.GraphicPos), static_cast<long long>(Rec.GraphicSize));
        Out += Buffer;
      }
      // Only variable records print the position of their value record and its N and L bytes.
      if (Rec.Code == rcVariableData) {
        std::snprintf(Buffer, sizeof Buffer, " value@%lld N=%d L=%d", static_cast<long long>(Rec.ValuePos), Rec.VarN,
                      Rec.VarL);
        Out += Buffer;
      }
      Out += '\n';
    }
  }
  return Out;
}

}  // namespace kdtest
