/*
 * Helpers for the PDF tests: a harness that joins a renderer to a converter state and an in-memory
 * output with a fixed clock, and that renders whole documents through a drawing callback. A hex
 * encoder and an object extractor help take files apart. CheckWithReaders checks the
 * cross-reference layout, that BT/ET and q/Q are balanced, and that no NaN, infinity or exponent
 * numbers appear; it then runs qpdf, pdftotext, pdftoppm and mutool on the file and returns the
 * pdftotext text. ExpectGolden compares output with a stored file, or rewrites that file when
 * KD_UPDATE_GOLDEN is 1.
 */
#include "KdRenderPDFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>

namespace kdpdftest {

TPdfHarness::TPdfHarness() {
  Render.SetClock([] { return TPDFDateTime{2026, 12, 15, 3, 4, 5}; });
  // The renderer keeps a pointer to State; the destructor sets it back to nullptr.
  Render.Converter = &State;
  Render.SetOutputStream(&Output);
  // The line height is in inches: 12 points / 72 * 1.15 gives about 0.1917.
  State.LineHeight = 12.0f / 72.0f * 1.15f;
  SetFont(u"Arial", 12);
}

TPdfHarness::~TPdfHarness() { Render.Converter = nullptr; }

void TPdfHarness::SetFont(const String& Name, double Size, TFontStyles Style, TColor Color) {
  State.Font->SetName(Name);
  State.Font->SetStyle(Style);
  State.Font->SetColor(Color);
  State.FontData.Name = Name;
  // Height is in inches and Size in points; for example, 12 points gives a height of 0.1667.
  State.FontData.Height = Size / 72.0;
  State.FontData.Size = Size;
  Render.FontChanged(State.Font.get());
}

std::string TPdfHarness::Run(int Pages, const std::function<void(int Page)>& Draw) {
  Render.SetOutputStream(&Output);
  Render.BeginDocument();
  for (int Page = 1; Page <= Pages; ++Page) {
    Render.BeginPage();
    if (Draw) Draw(Page);
    Render.EndPage();
  }
  Render.EndDocument();
  return std::string(reinterpret_cast<const char*>(Output.Memory()), static_cast<std::size_t>(Output.GetSize()));
}

void AsciiHexEncode(TStream& In, TStream& Out) {
  // Each byte becomes two upper-case digits (0x3C gives "3C"), and '>' marks the end; everything
  // is written in one call.
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Hex;
  std::uint8_t Byte;
  while (In.Read(&Byte, 1) == 1) {
    Hex += Digits[Byte >> 4];
    Hex += Digits[Byte & 0xF];
  }
  Hex += '>';
  Out.WriteBuffer(Hex.data(), static_cast<std::int64_t>(Hex.size()));
}

std::string ObjectText(const std::string& Pdf, int Id) {
  // The leading newline stops, for example, object 1 from matching inside "11 0 obj".
  std::string Head(1, '\n');
  Head += std::to_string(Id);
  Head += " 0 obj\r\n";
  const std::size_t Start = Pdf.find(Head);
  if (Start == std::string::npos) return {};
  const std::size_t End = Pdf.find("endobj\r\n", Start);
  // The result runs from the id through "endobj\r\n", or to the end of the file if there is no
  // endobj.
  return Pdf.substr(Start + 1, End == std::string::npos ? std::string::npos : End + 8 - Start - 1);
}

namespace {

void CheckStructure(const std::string& Pdf) {
  ASSERT_GE(Pdf.size(), 7u);
  EXPECT_EQ(Pdf.substr(Pdf.size() - 7), "%%EOF\r\n");
  const std::size_t XRef = Pdf.rfind("\r\nxref\r\n");
  ASSERT_NE(XRef, std::string::npos);
  const std::size_t Trailer = Pdf.find("trailer\r\n", XRef);
  ASSERT_NE(Trailer, std::string::npos);
  // The subsection line, then entries of exactly 20 bytes up to the empty line.
  std::size_t Pos = Pdf.find("\r\n", XRef + 8) + 2;
  const std::size_t EntriesEnd = Trailer - 2;
  EXPECT_EQ((EntriesEnd - Pos) % 20, 0u);
  for (; Pos + 20 <= EntriesEnd; Pos += 20) {
    EXPECT_EQ(Pdf.substr(Pos + 18, 2), "\r\n");
    EXPECT_TRUE(Pdf[Pos + 17] == 'n' || Pdf[Pos + 17] == 'f');
  }
  // Content streams: every BT has its ET and every q its Q, in order.
  std::size_t Cursor = 0;
  // Only content streams, found by their leading "2 J" operator, are scanned for BT/ET and q/Q.
  while ((Cursor = Pdf.find("stream\r\n2 J\r\n", Cursor)) != std::string::npos) {
    const std::size_t End = Pdf.find("endstream", Cursor);
    const std::string Content = Pdf.substr(Cursor, End - Cursor);
    int Text = 0, Save = 0;
    static const std::regex Token(R"((^|\s)(BT|ET|q|Q)(?=\s))");
    for (auto It = std::sregex_iterator(Content.begin(), Content.end(), Token); It != std::sregex_iterator(); ++It) {
      const std::string Op = (*It)[2];
      if (Op == "BT") ++Text;
      if (Op == "ET") --Text;
      if (Op == "q") ++Save;
      if (Op == "Q") --Save;
      // BT blocks are never nested, so the text depth is only ever 0 or 1.
      EXPECT_TRUE(Text == 0 || Text == 1) << Op;
      EXPECT_GE(Save, 0);
    }
    EXPECT_EQ(Text, 0);
    EXPECT_EQ(Save, 0);
    Cursor = End;
  }
  // This flags nan or inf words, numbers with an exponent, and digits split by a comma.
  static const std::regex BadNumber(R"(\b(nan|inf|NaN|Inf)\b|(^|[\s\[(])-?\d+\.?\d*[eE][+-]?\d|\d,\d)");
  std::string Text;
  for (std::size_t I = 0; I < Pdf.size(); ++I) {
    // Only the textual parts: binary stream data can hold anything.
    const std::size_t Stream = Pdf.find("stream\r\n", I);
    const std::size_t Stop = Stream == std::string::npos ? Pdf.size() : Stream;
    Text.append(Pdf, I, Stop - I);
    if (Stream == std::string::npos) break;
    const std::size_t Data = Stream + 8;
    const std::size_t EndStream = Pdf.find("endstream", Data);
    // Of all the streams, only content streams are added to the scanned text.
    if (Pdf.compare(Data, 5, "2 J\r\n") == 0) Text.append(Pdf, Data, EndStream - Data);
    I = EndStream == std::string::npos ? Pdf.size() : EndStream;
  }
  EXPECT_FALSE(std::regex_search(Text, BadNumber));
}

}  // namespace

std::string CheckWithReaders(const std::string& Pdf) {
  CheckStructure(Pdf);
  kdtest::TempDir Dir;
  const std::string File = (Dir / "out.pdf").string();
  kdtest::WriteFileBytes(File, Pdf);
  const auto Qpdf = kdtest::RunCommand({"qpdf", "--check", File});
  EXPECT_EQ(Qpdf.ExitCode, 0) << Qpdf.Out << Qpdf.Err;
  // qpdf prints its warnings on standard output, so a WARNING there fails the check even when the
  // exit code is 0.
  EXPECT_EQ(Qpdf.Out.find("WARNING"), std::string::npos) << Qpdf.Out;
  EXPECT_EQ(Qpdf.Err, "");
  const auto Text = kdtest::RunCommand({"pdftotext", "-layout", File, "-"});
  EXPECT_EQ(Text.ExitCode, 0);
  EXPECT_EQ(Text.Err, "");
  // Rasterising at 20 dpi only checks that each renderer draws the file without errors.
  const auto Raster = kdtest::RunCommand({"pdftoppm", "-r", "20", "-png", File, (Dir / "page").string()});
  EXPECT_EQ(Raster.ExitCode, 0);
  EXPECT_EQ(Raster.Err, "");
  const auto MuPdf = kdtest::RunCommand({"mutool", "draw", "-q", "-r", "20", "-o", (Dir / "mu-%d.png").string(), File});
  EXPECT_EQ(MuPdf.ExitCode, 0) << MuPdf.Err;
  return Text.Out;
}

void ExpectGolden(const std::string& Pdf, const std::string& Name) {
  const auto Path = kdtest::TestDataDir() / Name;
  const char* Update = std::getenv("KD_UPDATE_GOLDEN");
  if (Update && std::string(Update) == "1") {
    kdtest::WriteFileBytes(Path, Pdf);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(Path)) << Path << " missing; run with KD_UPDATE_GOLDEN=1 to create it";
  const std::string Expected = kdtest::ReadFileBytes(Path);
  EXPECT_TRUE(Pdf == Expected) << "differs from " << Path << "; run with KD_UPDATE_GOLDEN=1 after an intended change";
}

}  // namespace kdpdftest
