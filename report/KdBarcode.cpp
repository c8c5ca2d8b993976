#include "KdBarcode.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KdDefine.h"
#include "SharedLibrary.h"
#include "SysUtils.h"
#include "detail/Barcode.h"

namespace kdbarcode {

namespace {

// libzint is loaded when the first barcode is encoded, not linked: a report
// without barcodes never maps it nor libpng behind it, and programs that link
// the engine do not need its development files. The soname pins the version
// whose zint.h this file is compiled against: zint_symbol's layout changes
// between releases.
constexpr const char* ZintSoName = "libzint.so.2.11";

struct TZintLibrary {
  decltype(&::ZBarcode_Create) ZBarcode_Create = nullptr;
  decltype(&::ZBarcode_Delete) ZBarcode_Delete = nullptr;
  decltype(&::ZBarcode_Encode) ZBarcode_Encode = nullptr;
  decltype(&::ZBarcode_Buffer_Vector) ZBarcode_Buffer_Vector = nullptr;
};

const TZintLibrary& Zint() {
  static const TBoundLibrary<TZintLibrary> Loaded =
      BindLibrary<TZintLibrary>(ZintSoName, "Barcode library", [](TSharedLibrary& Library, TZintLibrary& Table) {
        Library.Bind("ZBarcode_Create", Table.ZBarcode_Create);
        Library.Bind("ZBarcode_Delete", Table.ZBarcode_Delete);
        Library.Bind("ZBarcode_Encode", Table.ZBarcode_Encode);
        Library.Bind("ZBarcode_Buffer_Vector", Table.ZBarcode_Buffer_Vector);
      });
  if (!Loaded.Table) RaiseEngineError(u"Cannot print a barcode: " + Utf8ToString(Loaded.Error));
  return *Loaded.Table;
}

struct TSymbolFree {
  void operator()(zint_symbol* Symbol) const { Zint().ZBarcode_Delete(Symbol); }
};
using TSymbolPtr = std::unique_ptr<zint_symbol, TSymbolFree>;

struct TKindInfo {
  const char16_t* Name;
  int Symbology;
  double ModuleMM;  // the usual module
  double BarMM;     // the usual bar height; 0 for 2-D kinds
};

// Indexed by TBarcodeKind.
constexpr TKindInfo Kinds[] = {
    {u"Code 128", BARCODE_CODE128, 0.33, 15.0}, {u"GS1-128", BARCODE_GS1_128, 0.495, 31.75},
    {u"EAN-13", BARCODE_EANX, 0.33, 22.85},     {u"EAN-8", BARCODE_EANX, 0.33, 18.23},
    {u"UPC-A", BARCODE_UPCA, 0.33, 22.85},      {u"UPC-E", BARCODE_UPCE, 0.33, 22.85},
    {u"Code 39", BARCODE_CODE39, 0.33, 15.0},   {u"ITF-14", BARCODE_ITF14, 0.495, 32.0},
    {u"QR Code", BARCODE_QRCODE, 0.5, 0.0},     {u"Data Matrix", BARCODE_DATAMATRIX, 0.5, 0.0},
    {u"PDF417", BARCODE_PDF417, 0.33, 0.0},     {u"Aztec", BARCODE_AZTEC, 0.5, 0.0},
};
static_assert(std::size(Kinds) == bkAztec + 1);

// Far more than any symbol holds, so that the encoder's own limit answers
// first, yet a bound on what is converted and handed over.
constexpr std::size_t MaxDataBytes = 10000;

const TKindInfo& Info(TBarcodeKind Kind) {
  if (Kind > bkAztec) RaiseEngineError(Format(u"Cannot print a barcode: unknown kind %d", {static_cast<int>(Kind)}));
  return Kinds[Kind];
}

[[noreturn]] void Fail(TBarcodeKind Kind, const String& Reason) {
  RaiseEngineError(u"Cannot print " + String(Info(Kind).Name) + u": " + Reason);
}

bool IsLinear(TBarcodeKind Kind) { return Info(Kind).BarMM > 0.0; }

// The GS1 mod-10 check digit of the digits in Body.
char CheckDigit(std::string_view Body) {
  int Sum = 0;
  int Weight = 3;
  for (auto It = Body.rbegin(); It != Body.rend(); ++It) {
    Sum += (*It - '0') * Weight;
    Weight = 4 - Weight;
  }
  return static_cast<char>('0' + (10 - Sum % 10) % 10);
}

// A numeric kind takes Short digits, or Short + 1 with the check digit, which
// is checked and dropped; zint adds it again.
std::string NumericData(TBarcodeKind Kind, const std::string& Data, std::size_t Short, bool CheckHere) {
  for (std::size_t I = 0; I < Data.size(); ++I)
    if (Data[I] < '0' || Data[I] > '9')
      Fail(Kind, Format(u"only digits are allowed, not '%s' at position %d",
                        {Utf8ToString(Data.substr(I, 1)), static_cast<int>(I + 1)}));
  if (Data.size() != Short && Data.size() != Short + 1)
    Fail(Kind, Format(u"%d digits are needed, or %d with the check digit, not %d",
                      {static_cast<int>(Short), static_cast<int>(Short + 1), static_cast<int>(Data.size())}));
  if (Data.size() == Short || !CheckHere) return Data;
  const char Expected = CheckDigit(std::string_view(Data).substr(0, Short));
  if (Data.back() != Expected)
    Fail(Kind, Format(u"the check digit is %s, it should be %s",
                      {Utf8ToString(std::string(1, Data.back())), Utf8ToString(std::string(1, Expected))}));
  return Data.substr(0, Short);
}

// zint's message without its "Error 123: " prefix.
String ZintReason(const zint_symbol& Symbol) {
  std::string Text(Symbol.errtxt, strnlen(Symbol.errtxt, sizeof(Symbol.errtxt)));
  const std::size_t Colon = Text.find(": ");
  if (Text.rfind("Error ", 0) == 0 && Colon != std::string::npos) Text.erase(0, Colon + 2);
  if (Text.empty()) Text = "the encoder refused the data";
  return Utf8ToString(Text);
}

// The UTF-8 of Data; lone surrogates have no UTF-8 and are refused.
std::string DataBytes(TBarcodeKind Kind, const String& Data) {
  for (std::size_t I = 0; I < Data.size(); ++I) {
    const char16_t C = Data[I];
    const bool High = C >= 0xD800 && C <= 0xDBFF, Low = C >= 0xDC00 && C <= 0xDFFF;
    if (High && I + 1 < Data.size() && Data[I + 1] >= 0xDC00 && Data[I + 1] <= 0xDFFF) {
      ++I;
      continue;
    }
    if (High || Low) Fail(Kind, Format(u"a lone surrogate at position %d has no character", {static_cast<int>(I + 1)}));
  }
  if (Data.empty()) Fail(Kind, u"the data is empty");
  std::string Bytes = StringToUtf8(Data);
  if (Bytes.size() > MaxDataBytes)
    Fail(Kind, Format(u"%d bytes of data are more than any symbol holds", {static_cast<std::int64_t>(Bytes.size())}));
  return Bytes;
}

bool IsAscii(const std::string& Bytes) {
  return std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

int AztecLevel(TBarcodeKind Kind, int Percent) {
  if (Percent < 1 || Percent > 90) Fail(Kind, Format(u"error correction %d %% is not between 1 and 90", {Percent}));
  // zint's four levels: at least 10 %, 23 %, 36 % and 50 % of the symbol.
  if (Percent <= 10) return 1;
  if (Percent <= 23) return 2;
  if (Percent <= 36) return 3;
  return 4;
}

// Sets up Symbol for Kind and returns the bytes to encode.
std::string Prepare(zint_symbol& Symbol, TBarcodeKind Kind, const String& Data, const TBarcodeOptions& Options,
                    double Module, bool RawBytes) {
  std::string Bytes = DataBytes(Kind, Data);
  Symbol.symbology = Info(Kind).Symbology;
  Symbol.output_options = BARCODE_QUIET_ZONES;
  Symbol.show_hrt = Options.HumanReadable ? 1 : 0;
  Symbol.scale = 0.5f;  // vector units of one module
  if (IsLinear(Kind)) {
    const double BarInches = Options.BarHeight > 0.0 ? Options.BarHeight : Info(Kind).BarMM / 25.4;
    Symbol.height = static_cast<float>(BarInches / Module);
  }
  const int Ec = Options.ErrorCorrection;
  switch (Kind) {
    case bkCode128:
      Symbol.input_mode = UNICODE_MODE;
      break;
    case bkGS1_128:
      Symbol.input_mode = GS1_MODE | GS1PARENS_MODE;
      break;
    case bkEAN13:
      Bytes = NumericData(Kind, Bytes, 12, true);
      break;
    case bkEAN8:
      Bytes = NumericData(Kind, Bytes, 7, true);
      break;
    case bkUPCA:
      Bytes = NumericData(Kind, Bytes, 11, true);
      break;
    case bkUPCE:
      // The check digit of UPC-E is that of its UPC-A expansion: zint checks it.
      Bytes = NumericData(Kind, Bytes, 7, false);
      if (Bytes[0] != '0' && Bytes[0] != '1') Fail(Kind, u"the number system (first digit) must be 0 or 1");
      if (Bytes.size() == 8) Symbol.symbology = BARCODE_UPCE_CHK;
      break;
    case bkCode39: {
      // zint would take small letters as capitals, which readers then return.
      constexpr std::string_view Set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
      const std::size_t Bad = Bytes.find_first_not_of(Set);
      if (Bad != std::string::npos)
        Fail(Kind, Format(u"'%s' at position %d is none of its characters (digits, capital letters, space and -.$/+%%)",
                          {Utf8ToString(Bytes.substr(Bad, 1)), static_cast<int>(Bad + 1)}));
      Symbol.option_2 = 0;
      break;
    }
    case bkITF14:
      Bytes = NumericData(Kind, Bytes, 13, true);
      break;
    case bkQRCode:
    case bkDataMatrix:
    case bkPDF417:
    case bkAztec:
      if (Options.GS1 && Kind != bkPDF417 && Kind != bkAztec) {
        Symbol.input_mode = GS1_MODE | GS1PARENS_MODE;
      } else if (!RawBytes && !IsAscii(Bytes)) {
        Symbol.input_mode = UNICODE_MODE;
        Symbol.eci = 26;
      }
      if (Kind == bkQRCode) {
        if (Ec < -1 || Ec > 3) Fail(Kind, Format(u"error correction %d is not 0 to 3 (L, M, Q, H)", {Ec}));
        Symbol.option_1 = Ec < 0 ? 2 : Ec + 1;
      } else if (Kind == bkPDF417) {
        if (Ec < -1 || Ec > 8) Fail(Kind, Format(u"error correction %d is not 0 to 8", {Ec}));
        Symbol.option_1 = Ec;
      } else if (Kind == bkAztec) {
        Symbol.option_1 = Ec < 0 ? 2 : AztecLevel(Kind, Ec);
      } else {
        Symbol.option_3 = DM_SQUARE;
      }
      break;
  }
  return Bytes;
}

// The quiet zone of a 2-D kind, modules on every side, as its standard asks.
double QuietZone(TBarcodeKind Kind) {
  switch (Kind) {
    case bkQRCode:
      return 4.0;
    case bkDataMatrix:
      return 1.0;
    case bkPDF417:
      return 2.0;
    default:
      return 0.0;  // Aztec needs none
  }
}

// A 2-D symbol from zint's module matrix, without its vector output, which
// costs more than the encoding: each row's runs of dark modules, a run that
// repeats one of the row above exactly merged into it.
TSymbol MatrixSymbol(const zint_symbol& Symbol, double Quiet) {
  TSymbol Result;
  Result.Width = Symbol.width + 2.0 * Quiet;
  const double Fallback = Symbol.rows > 0 ? Symbol.height / Symbol.rows : 1.0;
  std::vector<std::size_t> Above, Current;  // indices into Rects of the previous and this row's runs
  double Y = Quiet;
  for (int Row = 0; Row < Symbol.rows && Row < 200; ++Row) {
    const double Height = Symbol.row_height[Row] > 0.0f ? Symbol.row_height[Row] : Fallback;
    Current.clear();
    std::size_t Match = 0;  // the runs above are in order, so one walk finds the equal ones
    for (int Column = 0; Column < Symbol.width;) {
      const auto Dark = [&](int C) { return (Symbol.encoded_data[Row][C >> 3] >> (C & 7)) & 1; };
      if (!Dark(Column)) {
        ++Column;
        continue;
      }
      int End = Column + 1;
      while (End < Symbol.width && Dark(End)) ++End;
      const double X = Quiet + Column, Width = End - Column;
      while (Match < Above.size() && Result.Rects[Above[Match]].X < X) ++Match;
      if (Match < Above.size() && Result.Rects[Above[Match]].X == X && Result.Rects[Above[Match]].Width == Width) {
        Result.Rects[Above[Match]].Height += Height;
        Current.push_back(Above[Match]);
      } else {
        Result.Rects.push_back(TModuleRect{X, Y, Width, Height});
        Current.push_back(Result.Rects.size() - 1);
      }
      Column = End;
    }
    std::swap(Above, Current);
    Y += Height;
  }
  Result.Height = Y + Quiet;
  Result.TextTop = Result.Height;
  return Result;
}

}  // namespace

double ModuleInches(TBarcodeKind Kind, const TBarcodeOptions& Options) {
  const double Value = Options.ModuleWidth;
  if (!(Value >= 0.0 && Value <= 1.0))
    Fail(Kind, Format(u"module width %s is not between 0 and 1 inch", {FloatToStr(Value)}));
  if (!(Options.BarHeight >= 0.0 && Options.BarHeight <= 20.0))
    Fail(Kind, Format(u"bar height %s is not between 0 and 20 inches", {FloatToStr(Options.BarHeight)}));
  if (Options.Rotation != 0 && Options.Rotation != 90 && Options.Rotation != 180 && Options.Rotation != 270)
    Fail(Kind, Format(u"rotation %d is not 0, 90, 180 or 270", {Options.Rotation}));
  return Value > 0.0 ? Value : Info(Kind).ModuleMM / 25.4;
}

TSymbol EncodeBarcode(TBarcodeKind Kind, const String& Data, const TBarcodeOptions& Options, double Module,
                      bool RawBytes) {
  const TZintLibrary& Library = Zint();
  const TSymbolPtr Symbol(Library.ZBarcode_Create());
  if (!Symbol) Fail(Kind, u"out of memory");
  const std::string Bytes = Prepare(*Symbol, Kind, Data, Options, Module, RawBytes);
  int Rc = Library.ZBarcode_Encode(Symbol.get(), reinterpret_cast<const unsigned char*>(Bytes.data()),
                                   static_cast<int>(Bytes.size()));
  if (Rc >= ZINT_ERROR) Fail(Kind, ZintReason(*Symbol));
  if (!IsLinear(Kind)) return MatrixSymbol(*Symbol, QuietZone(Kind));
  Rc = Library.ZBarcode_Buffer_Vector(Symbol.get(), 0);
  if (Rc >= ZINT_ERROR || Symbol->vector == nullptr) Fail(Kind, ZintReason(*Symbol));

  TSymbol Result;
  Result.Width = Symbol->vector->width;
  for (const zint_vector_rect* R = Symbol->vector->rectangles; R != nullptr; R = R->next) {
    if (R->colour > 0 && R->colour != 7) continue;  // only dark: -1 foreground, 7 black
    Result.Rects.push_back(TModuleRect{R->x, R->y, R->width, R->height});
    Result.Height = std::max(Result.Height, static_cast<double>(R->y + R->height));
  }
  // The text of EAN and UPC begins under the main bars, beside the guard
  // bars that reach down into it; any other text under every bar.
  const bool Guards = Kind == bkEAN13 || Kind == bkEAN8 || Kind == bkUPCA || Kind == bkUPCE;
  Result.TextTop = Guards ? Symbol->height : Result.Height;
  if (Options.HumanReadable && IsLinear(Kind)) {
    for (const zint_vector_string* S = Symbol->vector->strings; S != nullptr; S = S->next) {
      TSymbolText Text;
      Text.Text =
          Utf8ToString(std::string(reinterpret_cast<const char*>(S->text), static_cast<std::size_t>(S->length)));
      Text.X = S->x;
      Text.Align = S->halign == 1 ? taLeft : S->halign == 2 ? taRight : taCenter;
      Result.Texts.push_back(std::move(Text));
    }
  }
  return Result;
}

}  // namespace kdbarcode

String BarcodeKindName(TBarcodeKind Kind) { return kdbarcode::Info(Kind).Name; }
