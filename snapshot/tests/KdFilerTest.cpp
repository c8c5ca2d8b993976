// Tests of the snapshot writer. Whole-stream goldens live in tests/data/*.snp,
// each with a readable listing (*.txt) that is written with it but not
// compared. After an intended change of the format or of the engine's
// measuring, regenerate them with KD_UPDATE_GOLDEN=1 (for example
// `KD_UPDATE_GOLDEN=1 ctest -R SNPWriter.Golden`) and review the listing diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "DateUtils.h"
#include "FileUtils.h"
#include "KdDevice.h"
#include "KdFiler.h"
#include "KdFilerDump.h"
#include "support/TestSupport.h"

namespace {

using kdtest::ParseSnp;
using kdtest::TSnpPage;
using kdtest::TSnpRecord;
using kdtest::TSnpReport;

std::string Bytes(TMemoryStream& S) {
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
}

// Follows a variable value record and its references to the value.
String ReadVariable(TStream& S, std::int64_t Pos) {
  TSNPReader R(S);
  for (int Budget = 0; Budget < 16; ++Budget) {
    if (Pos == 0) return String();
    R.SetPosition(Pos < 0 ? -Pos : Pos);
    const std::uint8_t N = R.ReadByte();
    const std::uint8_t L = R.ReadByte();
    if (L >= SNPVarRedeclaration) {
      Pos = R.ReadInt32();
      continue;
    }
    EXPECT_LE(2 * L, N);
    return R.ReadChars(L);
  }
  ADD_FAILURE() << "variable reference cycle";
  return String();
}

std::vector<std::uint8_t> Codes(const TSnpPage& Page) {
  std::vector<std::uint8_t> Result;
  for (const TSnpRecord& R : Page.Records) Result.push_back(R.Code);
  return Result;
}

class SNPWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing in the stream holds the date, but macros printed by a report
    // would: a fixed clock keeps every run alike.
    SetNowFunction([] { return 46000.5; });
    Writer.SetStreamMode(smUser);
    Writer.SetStream(&Stream);
    Writer.SetTitle(u"SNP test");
  }
  void TearDown() override { SetNowFunction(nullptr); }

  // Runs the report with Body as its print handler.
  void Run(const std::function<void(TZvSNPWriter&)>& Body) {
    Writer.SetOnPrint(TNotifyEvent([this, Body](TObject*) { Body(Writer); }));
    Writer.Execute();
  }

  TSnpReport Parse() { return ParseSnp(Stream); }

  void ExpectGolden(const std::string& Name) {
    const std::filesystem::path Path = kdtest::TestDataDir() / (Name + ".snp");
    if (const char* Update = std::getenv("KD_UPDATE_GOLDEN"); Update != nullptr && std::string(Update) == "1") {
      kdtest::WriteFileBytes(Path, Bytes(Stream));
      // A listing beside each golden makes a change reviewable in a diff.
      kdtest::WriteFileBytes(std::filesystem::path(Path).replace_extension(".txt"), kdtest::DumpSnp(Parse()));
      return;
    }
    ASSERT_TRUE(std::filesystem::exists(Path)) << Path << " is missing; run with KD_UPDATE_GOLDEN=1";
    const std::string Expected = kdtest::ReadFileBytes(Path);
    if (Expected == Bytes(Stream)) return;
    TMemoryStream Golden;
    Golden.WriteBuffer(Expected.data(), static_cast<std::int64_t>(Expected.size()));
    EXPECT_EQ(kdtest::DumpSnp(ParseSnp(Golden)), kdtest::DumpSnp(Parse())) << "golden " << Name << " differs";
    FAIL() << "golden " << Name << " differs in its bytes";
  }

  TMemoryStream Stream;
  TZvSNPWriter Writer;
};

// --- Goldens ---------------------------------------------------------------------------------

TEST_F(SNPWriter, GoldenOneTextLine) {
  Writer.SetTitle(u"One line");
  Run([](TZvSNPWriter& W) { W.PrintXY(1.0, 1.0, u"Hello, world"); });
  const TSnpReport Rep = Parse();
  EXPECT_EQ(Rep.Version, 5130);
  EXPECT_EQ(Rep.PageCount, 1);
  ASSERT_EQ(Rep.Pages.size(), 1u);
  EXPECT_EQ(Rep.Pages[0].Prev, 0);
  EXPECT_EQ(Rep.Pages[0].Next, 0);
  EXPECT_EQ(Rep.Pages[0].PageNo, 1);
  // The title is the only field of variable size before the page count.
  EXPECT_EQ(Stream.Memory()[3], 8);
  const auto Texts = Rep.Pages[0].Named(rcLeftText);
  ASSERT_EQ(Texts.size(), 1u);
  EXPECT_EQ(Texts[0].Texts[0], u"Hello, world");
  EXPECT_FLOAT_EQ(Texts[0].Nums[1], 1.0f);  // X in inches
  EXPECT_EQ(Rep.End, Stream.GetSize());
  ExpectGolden("one_text_line");
}

TEST_F(SNPWriter, GoldenTwoPagesLinked) {
  Run([](TZvSNPWriter& W) {
    W.PrintXY(1.0, 1.0, u"Page one");
    W.Rectangle(1.0, 2.0, 3.0, 4.0);
    W.NewPage();
    W.SetPen(clRed, psDash, 1, pmCopy);
    W.PrintXY(1.0, 1.0, u"Page two");
  });
  const TSnpReport Rep = Parse();  // checks both links of the chain
  ASSERT_EQ(Rep.Pages.size(), 2u);
  EXPECT_EQ(Rep.PageCount, 2);
  EXPECT_EQ(Rep.Pages[0].Next, Rep.Pages[1].Pos);
  EXPECT_EQ(Rep.Pages[1].Prev, Rep.Pages[0].Pos);
  EXPECT_EQ(Rep.Pages[1].PageNo, 2);
  // The second page starts from its own full opening state.
  EXPECT_EQ(Rep.Pages[1].Named(rcFontName).size(), 1u);
  EXPECT_EQ(Rep.Pages[1].Named(rcBrushColor).size(), 1u);
  ExpectGolden("two_pages");
}

TEST_F(SNPWriter, GoldenFirstPageOutsideRange) {
  Writer.SetFirstPage(2);
  Run([](TZvSNPWriter& W) {
    for (int Page = 1; Page <= 3; ++Page) {
      if (Page > 1) W.NewPage();
      W.PrintXY(1.0, 1.0, u"Page " + IntToStr(Page));
    }
  });
  const TSnpReport Rep = Parse();
  EXPECT_EQ(Rep.PageCount, 2);
  EXPECT_EQ(Rep.FirstPage, 2);
  ASSERT_EQ(Rep.Pages.size(), 2u);
  EXPECT_EQ(Rep.Pages[0].PageNo, 1);
  EXPECT_EQ(Rep.Pages[1].PageNo, 2);
  EXPECT_EQ(Rep.Pages[0].Named(rcLeftText)[0].Texts[0], u"Page 2");
  EXPECT_EQ(Rep.Pages[1].Named(rcLeftText)[0].Texts[0], u"Page 3");
  ExpectGolden("first_page_outside_range");
}

TEST_F(SNPWriter, GoldenReusedBitmap) {
  TBitmap Bitmap(4, 3);
  Bitmap.SetPixel(1, 1, clRed);
  Run([&Bitmap](TZvSNPWriter& W) {
    W.PrintBitmapRect(1.0, 1.0, 2.0, 1.75, &Bitmap);
    W.RegisterGraphic(1);
    W.NewPage();
    W.ReuseGraphic(1);
    W.PrintBitmapRect(1.0, 1.0, 2.0, 1.75, &Bitmap);
    W.PrintBitmapRect(3.0, 1.0, 4.0, 1.75, &Bitmap);  // a reuse applies to one graphic only
  });
  const TSnpReport Rep = Parse();
  ASSERT_EQ(Rep.Pages.size(), 2u);
  const auto First = Rep.Pages[0].Named(rcPrintBitmapRect);
  const auto Second = Rep.Pages[1].Named(rcPrintBitmapRect);
  ASSERT_EQ(First.size(), 1u);
  ASSERT_EQ(Second.size(), 2u);
  EXPECT_EQ(First[0].GraphicKind, SNPGraphicBitmap);
  EXPECT_EQ(Second[0].GraphicKind, SNPGraphicBitmap | SNPGraphicReference);
  EXPECT_EQ(Second[0].GraphicPos, First[0].GraphicPos);
  EXPECT_EQ(Second[1].GraphicKind, SNPGraphicBitmap);
  EXPECT_GT(First[0].GraphicSize, 54);  // a BMP file image
  // Every bitmap record is preceded by its transparency record.
  const auto PageCodes = Codes(Rep.Pages[1]);
  EXPECT_EQ(std::count(PageCodes.begin(), PageCodes.end(), rcTransBitmap), 2);
  ExpectGolden("reused_bitmap");
}

TEST_F(SNPWriter, GoldenVariableSetAfterPrinting) {
  Run([](TZvSNPWriter& W) {
    W.PrintXY(1.0, 1.0, u"Total: " + W.PIVar(u"Total"));
    W.NewPage();
    W.PrintXY(1.0, 1.0, W.PIVar(u"TOTAL"));  // pending already: nothing new is written
    W.SetPIVar(u"total", u"42");
  });
  const TSnpReport Rep = Parse();
  ASSERT_EQ(Rep.Pages.size(), 2u);
  const auto Slots = Rep.Pages[0].Named(rcVariableData);
  ASSERT_EQ(Slots.size(), 1u);
  EXPECT_EQ(Slots[0].VarN, 128);
  EXPECT_EQ(ReadVariable(Stream, Slots[0].ValuePos), u"42");
  EXPECT_EQ(Rep.Pages[0].Named(rcLeftText)[0].Texts[0], u"Total: \u00FD$KDCV\u00FCTotal\u00FB");
  // The second page re-declares the variable, referring to the slot.
  const auto Redeclared = Rep.Pages[1].Named(rcVariableData);
  ASSERT_EQ(Redeclared.size(), 1u);
  EXPECT_EQ(Redeclared[0].VarL, SNPVarRedeclaration);
  EXPECT_EQ(ReadVariable(Stream, Redeclared[0].ValuePos), u"42");
  ExpectGolden("variable_set_after_printing");
}

// --- Records ---------------------------------------------------------------------------------

// One call of every drawing operation: each record parses with the layout of
// its code, in the order drawn.
TEST_F(SNPWriter, EveryCommandRecord) {
  TBitmap Bitmap(2, 2);
  TMetafile Metafile;
  Metafile.SetWidth(10);
  Metafile.SetHeight(10);
  TIcon Icon;
  Icon.SetSize(4, 4);
  TMemoryStream Image;
  Image.WriteBuffer("\xFF\xD8\xFF\xD9", 4);
  Image.SetPosition(1);  // only the bytes from the position on are recorded
  TMemoryStream Data;
  Data.WriteBuffer("abcdef", 6);
  Data.SetPosition(0);
  bool BinSelected = true;
  Run([&](TZvSNPWriter& W) {
    W.SetNoBufferLine(true);
    W.Arc(1, 1, 2, 2, 1, 1, 2, 2);
    W.Chord(1, 1, 2, 2, 1, 1, 2, 2);
    W.Pie(1, 1, 2, 2, 1, 1, 2, 2);
    W.BrushCopy(TRect{0, 0, 60, 60}, &Bitmap, TRect{0, 0, 2, 2}, clWhite);
    W.Draw(1, 1, &Metafile);
    W.StretchDraw(TRect{0, 0, 60, 60}, &Icon);
    W.DrawFocusRect(TRect{0, 0, 60, 60});
    W.FillRect(TRect{0, 0, 60, 60});
    W.FrameRect(TRect{0, 0, 60, 60});
    W.Ellipse(1, 1, 2, 2);
    W.FloodFill(1, 1, clRed, fsBorder);
    W.MoveTo(1, 1);
    W.LineTo(2, 2);
    const TPoint Points[] = {{0, 0}, {60, 0}, {60, 60}};
    W.Polygon(Points);
    W.Polyline(Points);
    W.PrintBitmap(1, 1, 2, 2, &Bitmap);
    W.TabRectangle(1, 1, 2, 2);
    W.RoundRect(1, 1, 2, 2, 0.25, 0.25);
    W.TextRect(TRect{0, 0, 60, 60}, 1, 1, u"clip");
    W.PrintRight(u"right", 7.0);
    W.PrintCenter(u"centre", 4.0);
    W.SetTextBKMode(bkOpaque);
    W.SetBKColor(clYellow);
    W.SetScaleX(100);
    W.PrintData(u"raw");
    W.PrintDataStream(&Data, 4);
    W.SetFrameMode(fmOutside);
    W.PrintImageRect(1, 1, 2, 2, &Image, u"JPG");
    W.StartLink(u"https://example.org");
    W.EndLink();
    W.AllowPreviewOnly();
    W.AllowPreviewOnly();
    W.AllowAll();
    W.SetOrientation(poLandScape);
    BinSelected = W.SelectBin(u"Tray 2");
  });
  (void)BinSelected;
  const TSnpReport Rep = Parse();
  std::vector<std::uint8_t> C = Codes(Rep.Pages[0]);
  // Skip the opening state and the line metrics records text output adds.
  C.erase(C.begin(), std::find(C.begin(), C.end(), rcArc));
  C.erase(std::remove(C.begin(), C.end(), rcResetLineHeight), C.end());
  const std::vector<std::uint8_t> Expected = {rcArc,           rcChord,       rcPie,
                                              rcBrushCopy,     rcDraw,        rcStretchDraw,
                                              rcDrawFocusRect, rcFillRect,    rcFrameRect,
                                              rcEllipse,       rcFloodFill,   rcMoveTo,
                                              rcLineTo,        rcPolygon,     rcPolyline,
                                              rcTransBitmap,   rcPrintBitmap, rcTabRectangle,
                                              rcRoundRect,     rcTextRect,    rcRightText,
                                              rcCenterText,    rcTextBKMode,  rcBKColor,
                                              rcScaleX,        rcPrintData,   rcPrintDataStream,
                                              rcFrameMode,     rcTransBitmap, rcPrintImageRect,
                                              rcHyperlink,     rcHyperlink,   rcAllowPreviewOnly,
                                              rcAllowAll,      rcOrientation, rcBin};
  EXPECT_EQ(C, Expected);
  const TSnpPage& Page = Rep.Pages[0];
  EXPECT_EQ(Page.Named(rcDraw)[0].GraphicKind, SNPGraphicMetafile);
  EXPECT_EQ(Page.Named(rcStretchDraw)[0].GraphicKind, SNPGraphicIcon);
  EXPECT_EQ(Page.Named(rcPrintDataStream)[0].Data, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(Page.Named(rcPrintImageRect)[0].Data, (std::vector<std::uint8_t>{0xD8, 0xFF, 0xD9}));
  EXPECT_EQ(Page.Named(rcPrintImageRect)[0].Texts[0], u"JPG");
  EXPECT_EQ(Page.Named(rcHyperlink)[1].Texts[0], u"");
  EXPECT_EQ(Page.Named(rcPolygon)[0].Nums[0], 2);  // index of the last point
  EXPECT_EQ(Page.Named(rcBin)[0].Texts[0], u"Tray 2");
}

// Positions reach the stream in inches from the page corner, with the origin
// and the scale applied; corner sizes of a round rectangle only in inches.
TEST_F(SNPWriter, CoordinatesInInches) {
  Run([](TZvSNPWriter& W) {
    W.SetUnits(unMM);
    W.SetOriginX(25.4);
    W.SetOriginY(50.8);
    W.Rectangle(25.4, 25.4, 50.8, 76.2);
    W.RoundRect(0, 0, 25.4, 25.4, 12.7, 6.35);
    W.SetScaleX(50);
    W.Ellipse(25.4, 0, 50.8, 0);
    W.SetScaleX(100);
    // Device pixels come from the user positions, origin included.
    const TPoint Devices[] = {W.CreatePoint(25.4, 12.7)};
    W.Polyline(Devices);
    W.FillRect(W.CreateRect(0, 0, 25.4, 25.4));
  });
  const TSnpReport Rep = Parse();
  const TSnpPage& Page = Rep.Pages[0];
  EXPECT_EQ(Page.Named(rcRectangle)[0].Nums, (std::vector<double>{2, 3, 3, 5}));
  EXPECT_EQ(Page.Named(rcRoundRect)[0].Nums, (std::vector<double>{1, 2, 2, 3, 0.5, 0.25}));
  EXPECT_EQ(Page.Named(rcEllipse)[0].Nums, (std::vector<double>{1, 2, 1.5, 2}));
  EXPECT_EQ(Page.Named(rcPolyline)[0].Nums, (std::vector<double>{0, 2, 2.5}));
  EXPECT_EQ(Page.Named(rcFillRect)[0].Nums, (std::vector<double>{1, 2, 2, 3}));
}

TEST_F(SNPWriter, VariableValues) {
  Run([](TZvSNPWriter& W) {
    W.PrintXY(1.0, 1.0, W.PIVar(u"Never"));
    W.SetPIVar(u"Early", u"first");
    W.PrintXY(1.0, 2.0, W.PIVar(u"Early"));  // a slot that remembers the earlier value
    W.SetPIVar(u"Long", String(70, u'x'));
    W.PrintXY(1.0, 3.0, W.PIVar(u"Late"));
    W.SetPIVar(u"Late", String(70, u'y'));
    // A cut through a surrogate pair would leave half a character.
    W.SetPIVar(u"Smile", String(63, u'z') + u"\U0001F600");
    W.NewPage();
    W.PrintXY(1.0, 1.0, W.PIVar(u"Late"));  // the filled slot stays the current value
  });
  const TSnpReport Rep = Parse();
  std::map<String, String> Values;
  for (const TSnpRecord& R : Rep.Pages[0].Records)
    if (R.Code == rcVariableData) Values[R.Texts[0]] = ReadVariable(Stream, R.ValuePos);
  EXPECT_EQ(Values[u"Never"], u"");
  EXPECT_EQ(Values[u"Early"], u"first");
  EXPECT_EQ(Values[u"Long"], String(64, u'x'));
  EXPECT_EQ(Values[u"Late"], String(64, u'y'));
  EXPECT_EQ(Values[u"Smile"], String(63, u'z'));
  // On the second page Late is re-declared and then gets a new slot; both
  // read back as the value that filled the first page's slot.
  int LateRecords = 0;
  for (const TSnpRecord& R : Rep.Pages[1].Records) {
    if (R.Code != rcVariableData || R.Texts[0] != u"Late") continue;
    ++LateRecords;
    EXPECT_EQ(ReadVariable(Stream, R.ValuePos), String(64, u'y'));
  }
  EXPECT_EQ(LateRecords, 2);
}

TEST_F(SNPWriter, TextLengthsInRecords) {
  const String Lengths[] = {String(191, u'a'), String(192, u'b'), String(16383, u'c')};
  Run([&Lengths](TZvSNPWriter& W) {
    for (const String& Text : Lengths) W.PrintXY(0.5, 1.0, Text);
  });
  const auto Texts = Parse().Pages[0].Named(rcLeftText);
  ASSERT_EQ(Texts.size(), 3u);
  const std::uint8_t* Bytes = Stream.Memory();
  // Code, float32 Y, then the length field.
  EXPECT_EQ(Bytes[Texts[0].Pos + 5], 0xBF);
  EXPECT_EQ(Bytes[Texts[1].Pos + 5], 0xC0);
  EXPECT_EQ(Bytes[Texts[1].Pos + 6], 0xC0);
  EXPECT_EQ(Bytes[Texts[2].Pos + 5], 0xFF);
  EXPECT_EQ(Bytes[Texts[2].Pos + 6], 0xFF);
  for (std::size_t I = 0; I < 3; ++I) EXPECT_EQ(Texts[I].Texts[0], Lengths[I]);
}

TEST_F(SNPWriter, TooLongTextRaisesAndLeavesAValidStream) {
  try {
    Run([](TZvSNPWriter& W) {
      W.PrintXY(1.0, 1.0, u"before");
      W.PrintXY(1.0, 2.0, String(16384, u'z'));
    });
    FAIL() << "no error";
  } catch (const EKalendo& E) {
    EXPECT_NE(E.Message().find(u"16384"), String::npos);
  }
  EXPECT_FALSE(Writer.GetPrinting());
  const TSnpReport Rep = Parse();
  ASSERT_EQ(Rep.Pages.size(), 1u);
  const auto Texts = Rep.Pages[0].Named(rcLeftText);
  ASSERT_EQ(Texts.size(), 1u);
  EXPECT_EQ(Texts[0].Texts[0], u"before");
}

TEST_F(SNPWriter, LongDeviceDataIsSplit) {
  const String Data(16383 + 10, u'd');
  Run([&Data](TZvSNPWriter& W) { W.PrintData(Data); });
  const auto Records = Parse().Pages[0].Named(rcPrintData);
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[0].Texts[0] + Records[1].Texts[0], Data);
}

TEST_F(SNPWriter, StateRecordsOnlyOnChange) {
  Run([](TZvSNPWriter& W) {
    W.SetBrush(clBlue, bsSolid, nullptr);
    W.SetBrush(clBlue, bsSolid, nullptr);
    W.SetBold(true);
    W.SetBold(true);
    W.SetPen(clGreen, psSolid, 1, pmCopy);
    W.SetPen(clGreen, psSolid, 1, pmCopy);
  });
  const TSnpReport Rep = Parse();
  const TSnpPage& Page = Rep.Pages[0];
  const auto C = Codes(Page);
  const auto Count = [&C](std::uint8_t Code) { return std::count(C.begin(), C.end(), Code); };
  // The opening state has every record once; the changes add one each.
  for (std::uint8_t Code : {rcBrushBitmap, rcFontName, rcFontColor, rcFontPitch, rcFontCharset, rcFontItalic,
                            rcFontUnderline, rcFontStrikeout, rcFontSuperscript, rcFontSubscript, rcFontRotation,
                            rcFontAlign, rcPenMode, rcPenStyle, rcPenWidth})
    EXPECT_EQ(Count(Code), 1) << int(Code);
  EXPECT_EQ(Count(rcBrushColor), 2);
  EXPECT_EQ(Count(rcFontBold), 2);
  EXPECT_EQ(Count(rcPenColor), 2);
  // Bold changes the width of the font: the height record follows it.
  EXPECT_EQ(Count(rcFontHeight), 2);
  const auto Heights = Page.Named(rcFontHeight);
  EXPECT_GT(Heights[1].Nums[1], Heights[0].Nums[1]);
  // The pen width is recorded in inches.
  EXPECT_FLOAT_EQ(Page.Named(rcPenWidth)[0].Nums[0], 1.0f / Writer.GetXDPI());
}

// A brush pattern is recorded with every brush change while it is set, and
// its removal once.
TEST_F(SNPWriter, BrushBitmapState) {
  TBitmap Pattern(8, 8);
  Run([&Pattern](TZvSNPWriter& W) {
    W.SetBrush(clRed, bsSolid, &Pattern);
    W.SetBrush(clBlue, bsSolid, nullptr);  // keeps the pattern
    W.GetCanvas()->GetBrush()->SetBitmap(nullptr);
    W.SetBrush(clGreen, bsSolid, nullptr);
  });
  const TSnpReport Rep = Parse();
  std::vector<double> HasBitmap;
  for (const TSnpRecord& R : Rep.Pages[0].Named(rcBrushBitmap)) HasBitmap.push_back(R.Nums[0]);
  // Opening state; the pattern when it is set and again with the blue colour;
  // its removal; nothing with the green colour.
  EXPECT_EQ(HasBitmap, (std::vector<double>{0, 1, 1, 0}));
}

// Nothing reaches the stream while output is held, and a graphic drawn then
// cannot be reused: its slot stays empty and the next graphic is written whole.
TEST_F(SNPWriter, HeldOutputRegistersNothing) {
  TBitmap Bitmap(2, 2);
  Run([&Bitmap](TZvSNPWriter& W) {
    W.SetHoldOutput(true);
    W.PrintBitmapRect(1, 1, 2, 2, &Bitmap);
    W.RegisterGraphic(1);
    W.SetHoldOutput(false);
    W.ReuseGraphic(1);
    W.PrintBitmapRect(1, 1, 2, 2, &Bitmap);
  });
  const auto Bitmaps = Parse().Pages[0].Named(rcPrintBitmapRect);
  ASSERT_EQ(Bitmaps.size(), 1u);
  EXPECT_EQ(Bitmaps[0].GraphicKind, SNPGraphicBitmap);
}

// The reference width of the font height record is in inches in every unit.
TEST_F(SNPWriter, FontWidthIsInInchesWhateverTheUnits) {
  std::vector<double> Widths;
  for (TPrintUnits Units : {unInch, unMM, unPoint}) {
    Writer.SetUnits(Units);
    Run([](TZvSNPWriter&) {});
    const TSnpReport Rep = Parse();
    Widths.push_back(Rep.Pages[0].Named(rcFontHeight)[0].Nums[1]);
  }
  EXPECT_GT(Widths[0], 1.0);
  EXPECT_EQ(Widths[1], Widths[0]);
  EXPECT_EQ(Widths[2], Widths[0]);
}

// A raw data block the source cannot supply is refused before its count is
// written, so the records after it stay readable.
TEST_F(SNPWriter, ShortDataStreamWritesNothing) {
  TMemoryStream Data;
  Data.WriteBuffer("abc", 3);
  Data.SetPosition(0);
  EXPECT_THROW(Run([&Data](TZvSNPWriter& W) { W.PrintDataStream(&Data, 4); }), EReadError);
  const TSnpReport Rep = Parse();
  EXPECT_TRUE(Rep.Pages[0].Named(rcPrintDataStream).empty());
}

TEST_F(SNPWriter, AccuracyMethodDecidesBlockText) {
  Writer.SetAccuracyMethod(amPositioning);
  double Measured = 0.0;
  Run([&Measured](TZvSNPWriter& W) {
    W.PrintXY(1.0, 1.0, u"two words");
    Measured = W.TextWidth(u"two words");
    W.PrintXY(1.0, 2.0, u"single");
    W.PrintXY(1.0, 3.0,
              u"\x01"
              u"B\x04two words");
  });
  const TSnpReport Rep = Parse();
  const TSnpPage& Page = Rep.Pages[0];
  const auto Blocks = Page.Named(rcPrintSpaces);
  ASSERT_EQ(Blocks.size(), 1u);
  EXPECT_EQ(Blocks[0].Texts[0], u"two words");
  EXPECT_FLOAT_EQ(Blocks[0].Nums[1], 1.0f);
  EXPECT_FLOAT_EQ(Blocks[0].Nums[2], static_cast<float>(Measured));
  EXPECT_EQ(Page.Named(rcLeftText).size(), 2u);
}

TEST_F(SNPWriter, BufferedLineWaitsForThePageEnd) {
  Run([](TZvSNPWriter& W) {
    W.MoveTo(1.0, 1.0);
    W.LineTo(3.0, 1.0);
    W.Rectangle(0.0, 0.0, 0.5, 0.5);
  });
  const auto C = Codes(Parse().Pages[0]);
  const auto Rect = std::find(C.begin(), C.end(), rcRectangle);
  const auto Line = std::find(C.begin(), C.end(), rcLineTo);
  ASSERT_NE(Line, C.end());
  EXPECT_LT(Rect, Line);
  EXPECT_EQ(*(Line - 1), rcMoveTo);
}

TEST_F(SNPWriter, AbortPageDropsThePage) {
  Run([](TZvSNPWriter& W) {
    W.PrintXY(1.0, 1.0, u"one");
    W.NewPage();
    W.PrintXY(1.0, 1.0, W.PIVar(u"Gone"));
    W.AbortPage();
    W.NewPage();
    W.PrintXY(1.0, 1.0, u"three");
    W.SetPIVar(u"Gone", u"later");  // must not land inside the dropped page
  });
  const TSnpReport Rep = Parse();
  ASSERT_EQ(Rep.Pages.size(), 2u);
  EXPECT_EQ(Rep.PageCount, 2);
  EXPECT_EQ(Rep.Pages[1].PageNo, 2);
  EXPECT_EQ(Rep.Pages[1].Named(rcLeftText)[0].Texts[0], u"three");
  EXPECT_EQ(Rep.End, Stream.GetSize());
}

TEST_F(SNPWriter, AbortedLastPageLeavesNoTail) {
  kdtest::TempDir Dir;
  for (TStreamMode Mode : {smMemory, smUser}) {
    SCOPED_TRACE(int(Mode));
    Writer.SetStreamMode(Mode);
    Writer.SetFileName(Utf8ToString((Dir / "aborted.snp").string()));
    Stream.Clear();
    Run([](TZvSNPWriter& W) {
      W.PrintXY(1.0, 1.0, u"kept");
      W.NewPage();
      W.PrintXY(1.0, 1.0, String(100, u'x'));
      W.AbortPage();
    });
    TMemoryStream File;
    if (Mode == smMemory) File.LoadFromFile(Writer.GetFileName());
    TMemoryStream& Out = Mode == smMemory ? File : Stream;
    const TSnpReport Rep = ParseSnp(Out);
    ASSERT_EQ(Rep.Pages.size(), 1u);
    EXPECT_EQ(Rep.PageCount, 1);
    EXPECT_EQ(Rep.Pages[0].Next, 0);
    EXPECT_EQ(Rep.End, Out.GetSize());
  }
}

// --- Stream modes ----------------------------------------------------------------------------

void DrawSample(TZvSNPWriter& W, TBitmap& Bitmap) {
  W.PrintXY(1.0, 1.0, W.PIVar(u"Sum"));
  W.PrintBitmapRect(1.0, 2.0, 2.0, 3.0, &Bitmap);
  W.RegisterGraphic(1);
  W.NewPage();
  W.ReuseGraphic(1);
  W.PrintBitmapRect(1.0, 2.0, 2.0, 3.0, &Bitmap);
  W.SetPIVar(u"Sum", u"7");
}

TEST_F(SNPWriter, UserStreamWithOldDataKeepsPositionsRight) {
  TBitmap Bitmap(2, 2);
  Run([&Bitmap](TZvSNPWriter& W) { DrawSample(W, Bitmap); });
  const std::string Clean = Bytes(Stream);

  TMemoryStream Dirty;
  const std::string Old(Clean.size() + 5000, '\xEE');
  Dirty.WriteBuffer(Old.data(), static_cast<std::int64_t>(Old.size()));
  Writer.SetStream(&Dirty);
  Run([&Bitmap](TZvSNPWriter& W) { DrawSample(W, Bitmap); });
  const std::string After = Bytes(Dirty);
  ASSERT_EQ(After.size(), Old.size());
  EXPECT_EQ(After.substr(0, Clean.size()), Clean);
  EXPECT_EQ(After.substr(Clean.size()), Old.substr(Clean.size()));
  const TSnpReport Rep = ParseSnp(Dirty, static_cast<std::int64_t>(Clean.size()));
  EXPECT_EQ(ReadVariable(Dirty, Rep.Pages[0].Named(rcVariableData)[0].ValuePos), u"7");
}

TEST_F(SNPWriter, FileModesWriteTheSameBytes) {
  TBitmap Bitmap(2, 2);
  Run([&Bitmap](TZvSNPWriter& W) { DrawSample(W, Bitmap); });
  const std::string Expected = Bytes(Stream);
  kdtest::TempDir Dir;
  for (TStreamMode Mode : {smMemory, smFile}) {
    const std::filesystem::path Path = Dir / ("mode" + std::to_string(Mode) + ".snp");
    Writer.SetStreamMode(Mode);
    Writer.SetFileName(Utf8ToString(Path.string()));
    Run([&Bitmap](TZvSNPWriter& W) { DrawSample(W, Bitmap); });
    EXPECT_EQ(kdtest::ReadFileBytes(Path), Expected) << int(Mode);
  }
  Writer.SetStreamMode(smTempFile);
  Writer.SetFileName(String());
  Run([&Bitmap](TZvSNPWriter& W) { DrawSample(W, Bitmap); });
  const String Name = Writer.GetFileName();
  EXPECT_EQ(ExtractFilePath(Name), GetTempDirectory());
  EXPECT_EQ(ExtractFileName(Name).substr(0, 2), u"ZV");
  EXPECT_EQ(kdtest::ReadFileBytes(StringToUtf8(Name)), Expected);
  EXPECT_TRUE(DeleteFile(Name));
}

TEST_F(SNPWriter, OutputErrors) {
  Writer.SetStream(nullptr);
  try {
    Run([](TZvSNPWriter&) {});
    FAIL() << "no error";
  } catch (const EKalendo& E) {
    EXPECT_EQ(E.Message(), u"StreamMode is smUser but Stream is nil");
  }
  EXPECT_FALSE(Writer.GetPrinting());

  Writer.SetStreamMode(smFile);
  Writer.SetFileName(u"/nonexistent-folder/x.snp");
  EXPECT_THROW(Run([](TZvSNPWriter&) {}), EFCreateError);
  EXPECT_FALSE(Writer.GetPrinting());
}

TEST_F(SNPWriter, EngineErrors) {
  struct Case {
    const char* Name;
    std::function<void(TZvSNPWriter&)> Call;
    String Message;
  };
  const Case Cases[] = {
      {"copy rect", [](TZvSNPWriter& W) { W.CopyRect(TRect{}, nullptr, TRect{}); },
       u"CopyRect() not supported in file mode."},
      {"register 0", [](TZvSNPWriter& W) { W.RegisterGraphic(0); }, u"RegisterGraphic: Index must be between 1 and 10"},
      {"reuse 11", [](TZvSNPWriter& W) { W.ReuseGraphic(11); }, u"ReuseGraphic: Index must be between 1 and 10"},
      {"unregister -1", [](TZvSNPWriter& W) { W.UnregisterGraphic(-1); },
       u"UnregisterGraphic: Index must be between 1 and 10"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    try {
      Run(C.Call);
      ADD_FAILURE() << "no error";
    } catch (const EKalendo& E) {
      EXPECT_EQ(E.Message(), C.Message);
    }
  }
  // A report started inside a running one leaves the running one alone.
  try {
    Run([](TZvSNPWriter& W) {
      W.PrintXY(1.0, 1.0, u"outer");
      EXPECT_THROW(W.Execute(), EKalendo);
      W.PrintXY(1.0, 2.0, u"still outer");
    });
  } catch (const EKalendo& E) {
    ADD_FAILURE() << StringToUtf8(E.Message());
  }
  EXPECT_EQ(Parse().Pages[0].Named(rcLeftText).size(), 2u);
  // Drawing outside a report.
  EXPECT_THROW(Writer.Rectangle(0, 0, 1, 1), EKalendo);
}

// A handler that fails in the middle of a page ends the report: the stream is
// closed off, the device canvas no longer calls the writer, and the next
// report runs normally.
TEST_F(SNPWriter, HandlerThrowingMidPage) {
  Writer.SetStreamMode(smMemory);
  kdtest::TempDir Dir;
  Writer.SetFileName(Utf8ToString((Dir / "failed.snp").string()));
  EXPECT_THROW(Run([](TZvSNPWriter& W) {
                 W.PrintXY(1.0, 1.0, u"partial");
                 W.NewPage();
                 W.SetBrush(clRed, bsSolid, nullptr);
                 throw EConvertError(u"handler failed");
               }),
               EConvertError);
  EXPECT_FALSE(Writer.GetPrinting());
  EXPECT_EQ(Writer.GetLocalDevice(), GlobalDevice());  // the render device it made is gone
  TMemoryStream File;
  File.LoadFromFile(Writer.GetFileName());
  EXPECT_EQ(ParseSnp(File).Pages.size(), 2u);

  Writer.SetStreamMode(smUser);
  Run([](TZvSNPWriter& W) { W.PrintXY(1.0, 1.0, u"again"); });
  EXPECT_EQ(Parse().Pages.size(), 1u);
}

TEST_F(SNPWriter, RenderPageSeesEarlierPages) {
  std::vector<std::size_t> Seen;
  Writer.SetOnRenderPage(TNotifyEvent([this, &Seen](TObject*) {
    EXPECT_EQ(Stream.GetPosition(), 0);
    EXPECT_EQ(Stream.Memory()[0], rcHeaderZ);
    Seen.push_back(static_cast<std::size_t>(Writer.GetJobPages()));
  }));
  Run([](TZvSNPWriter& W) {
    W.NewPage();
    W.NewPage();
  });
  EXPECT_EQ(Seen, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(Parse().Pages.size(), 3u);
}

}  // namespace
