// Barcodes on the canvas: symbols encoded by detail/Barcode.h drawn as filled
// rectangles and text, and the payment codes built on them.
#include <algorithm>
#include <cmath>

#include "KdBarcode.h"
#include "KdBase.h"
#include "detail/Barcode.h"

using namespace kdbarcode;

namespace {

// Puts the canvas's pen and brush back when a drawing that changed them ends,
// also when it fails.
class TPenBrushRestore {
 public:
  explicit TPenBrushRestore(TCanvas* Canvas) : FCanvas(Canvas) {
    FPen.Assign(Canvas->GetPen());
    FBrush.Assign(Canvas->GetBrush());
  }
  ~TPenBrushRestore() {
    FCanvas->GetBrush()->Assign(&FBrush);
    FCanvas->GetPen()->Assign(&FPen);
  }
  TPenBrushRestore(const TPenBrushRestore&) = delete;
  TPenBrushRestore& operator=(const TPenBrushRestore&) = delete;

 private:
  TCanvas* FCanvas;
  TPen FPen;
  TBrush FBrush;
};

// The corner of a symbol on the device: on a whole pixel, and on a whole
// 1/150 inch where the resolution is a multiple of 150 dpi. The modules, whole
// device pixels, then also fall on whole pixels when the page is rasterised at
// 150 or 300 dpi, as previews and many printers do, instead of blurring across
// two. It moves the symbol by at most 1/300 inch.
int SnapCorner(int Pixel, int Dpi) {
  if (Dpi < 150 || Dpi % 150 != 0) return Pixel;
  const int Step = Dpi / 150;
  return static_cast<int>(std::floor((Pixel + Step / 2.0) / Step)) * Step;
}

// Control characters would read as the canvas's inline codes.
String PlainText(const String& Text) {
  String Result = Text;
  for (char16_t& C : Result)
    if (C < 0x20) C = u' ';
  return Result;
}

}  // namespace

// A symbol laid out in device pixels along its own axes: U to the right of
// the unrotated symbol, V down, from the corner of its area.
struct TBaseReport::TBarcodeLayout {
  TSymbol Symbol;
  double ModuleU = 1.0;  // device pixels per module along U and V
  double ModuleV = 1.0;
  int ShiftU = 0;  // text reaching left of the symbol moves it right by this
  int SizeU = 0;
  int SizeV = 0;
  int Baseline = 0;  // of the text, along V
  std::vector<int> TextWidths;
};

TBaseReport::TBarcodeLayout TBaseReport::LayoutBarcode(TBarcodeKind Kind, const String& Data,
                                                       const TBarcodeOptions& Options, double ModulePixels,
                                                       bool RawBytes) {
  const bool Upright = Options.Rotation == 0 || Options.Rotation == 180;
  TBarcodeLayout L;
  const double Module = ModuleInches(Kind, Options);
  L.ModuleU = ModulePixels > 0.0 ? ModulePixels : std::max(1.0, std::round(Module * (Upright ? FXDPI : FYDPI)));
  L.ModuleV = ModulePixels > 0.0 ? ModulePixels : std::max(1.0, std::round(Module * (Upright ? FYDPI : FXDPI)));
  L.Symbol = EncodeBarcode(Kind, Data, Options, L.ModuleU / (Upright ? FXDPI : FYDPI), RawBytes);
  int Left = 0;
  int Right = static_cast<int>(std::round(L.Symbol.Width * L.ModuleU));
  L.SizeV = static_cast<int>(std::round(L.Symbol.Height * L.ModuleV));
  if (!L.Symbol.Texts.empty()) {
    // Text size along the axes: the font's ascent and descent across the
    // baseline, its advance along it.
    UpdateFont();
    const int DpiU = Upright ? FXDPI : FYDPI, DpiV = Upright ? FYDPI : FXDPI;
    const int Top = static_cast<int>(std::round(L.Symbol.TextTop * L.ModuleV));
    L.Baseline = Top + static_cast<int>(std::round(BaseFont.Ascent * DpiV));
    L.SizeV = std::max(L.SizeV, L.Baseline + static_cast<int>(std::round(BaseFont.Descent * DpiV)));
    for (const TSymbolText& T : L.Symbol.Texts) {
      const int W = static_cast<int>(std::round(XU2I(TextWidth(PlainText(T.Text))) * DpiU));
      const int At = static_cast<int>(std::round(T.X * L.ModuleU));
      const int From = T.Align == taLeft ? At : T.Align == taRight ? At - W : At - W / 2;
      Left = std::min(Left, From);
      Right = std::max(Right, From + W);
      L.TextWidths.push_back(W);
    }
  }
  // Whole modules, so that the bars keep their places on the pixel grid.
  L.ShiftU = static_cast<int>(std::round(std::ceil(-Left / L.ModuleU) * L.ModuleU));
  L.SizeU = Right + L.ShiftU;
  return L;
}

TSizeD TBaseReport::BarcodeExtent(TBarcodeKind Kind, const String& Data, const TBarcodeOptions& Options) {
  const TBarcodeLayout L = LayoutBarcode(Kind, Data, Options, 0.0);
  const bool Upright = Options.Rotation == 0 || Options.Rotation == 180;
  const double U = Upright ? XD2U(L.SizeU) - XD2U(0) : YD2U(L.SizeU) - YD2U(0);
  const double V = Upright ? YD2U(L.SizeV) - YD2U(0) : XD2U(L.SizeV) - XD2U(0);
  return Upright ? TSizeD{U, V} : TSizeD{V, U};
}

void TBaseReport::PrintBarcode(double X, double Y, TBarcodeKind Kind, const String& Data,
                               const TBarcodeOptions& Options) {
  RequirePrinting();
  // Everything that can fail happens here, before the first record.
  const TBarcodeLayout L = LayoutBarcode(Kind, Data, Options, 0.0);
  DrawBarcode(L, SnapCorner(XU2D(X), FXDPI), SnapCorner(YU2D(Y), FYDPI), Options.Rotation);
}

void TBaseReport::DrawBarcode(const TBarcodeLayout& L, int OriginX, int OriginY, int Rotation) {
  // A point along the symbol's axes (device pixels from its corner) on the
  // page, turned counter-clockwise about the corner.
  const auto Place = [&](int U, int V) -> TPoint {
    switch (Rotation) {
      case 90:
        return TPoint{OriginX + V, OriginY - U};
      case 180:
        return TPoint{OriginX - U, OriginY - V};
      case 270:
        return TPoint{OriginX - V, OriginY + U};
      default:
        return TPoint{OriginX + U, OriginY + V};
    }
  };
  {
    TCanvas* Canvas = GetCanvas();
    const TPenBrushRestore Saved(Canvas);
    // A clear brush's colour is no choice of the user's (SetBrush(clWhite,
    // bsClear) is how outlines are drawn): the bars are black then.
    const TColor Color = Canvas->GetBrush()->GetStyle() == bsClear ? clBlack : Canvas->GetBrush()->GetColor();
    Canvas->GetBrush()->SetBitmap(nullptr);
    Canvas->GetBrush()->SetColor(Color);
    Canvas->GetBrush()->SetStyle(bsSolid);
    Canvas->GetPen()->SetStyle(psClear);
    for (const TModuleRect& R : L.Symbol.Rects) {
      // Each edge on a device pixel, so that neighbouring runs meet exactly.
      const int U0 = L.ShiftU + static_cast<int>(std::round(R.X * L.ModuleU));
      const int U1 = L.ShiftU + static_cast<int>(std::round((R.X + R.Width) * L.ModuleU));
      const int V0 = static_cast<int>(std::round(R.Y * L.ModuleV));
      const int V1 = static_cast<int>(std::round((R.Y + R.Height) * L.ModuleV));
      if (U1 <= U0 || V1 <= V0) continue;
      const TPoint A = Place(U0, V0), B = Place(U1, V1);
      Rectangle(XD2U(std::min(A.X, B.X)), YD2U(std::min(A.Y, B.Y)), XD2U(std::max(A.X, B.X)), YD2U(std::max(A.Y, B.Y)));
    }
  }
  if (L.Symbol.Texts.empty()) return;
  const double SavedY = FCursorYPos;
  const double SavedX = CursorX();
  const int SavedRotation = BaseFont.Rotation;
  if (Rotation != SavedRotation) SetFontRotation(Rotation);
  for (const TSymbolText& T : L.Symbol.Texts) {
    const TPoint P = Place(L.ShiftU + static_cast<int>(std::round(T.X * L.ModuleU)), L.Baseline);
    FCursorYPos = YD2I(P.Y);
    const String Text = PlainText(T.Text);
    if (T.Align == taLeft)
      PrintLeft(Text, XD2U(P.X));
    else if (T.Align == taRight)
      PrintRight(Text, XD2U(P.X));
    else
      PrintCenter(Text, XD2U(P.X));
  }
  if (Rotation != SavedRotation) SetFontRotation(SavedRotation);
  FCursorYPos = SavedY;
  PlaceCursorX(SavedX);
}

void TBaseReport::FillBox(double X1, double Y1, double X2, double Y2, TColor Color) {
  TCanvas* Canvas = GetCanvas();
  const TPenBrushRestore Saved(Canvas);
  Canvas->GetBrush()->SetBitmap(nullptr);
  Canvas->GetBrush()->SetColor(Color);
  Canvas->GetBrush()->SetStyle(bsSolid);
  Canvas->GetPen()->SetStyle(psClear);
  Rectangle(XI2U(X1), YI2U(Y1), XI2U(X2), YI2U(Y2));
}

void TBaseReport::PrintEpcQRCode(double X, double Y, const TEpcPayment& Payment, const TBarcodeOptions& Options) {
  RequirePrinting();
  TBarcodeOptions Qr = Options;
  Qr.ErrorCorrection = 1;
  Qr.GS1 = false;
  const TBarcodeLayout L = LayoutBarcode(bkQRCode, EpcPayload(Payment), Qr, 0.0, true);
  DrawBarcode(L, SnapCorner(XU2D(X), FXDPI), SnapCorner(YU2D(Y), FYDPI), Qr.Rotation);
}

namespace {

// --- The QR-bill's layout ----------------------------------------------------------------------
// Millimetres from the top-left corner of the A6 slip; the receipt is the
// left 62 mm, the payment part the right 148 mm, both with 5 mm margins.
constexpr double SlipWidth = 210.0, SlipHeight = 105.0, ReceiptWidth = 62.0, Margin = 5.0;
constexpr double PayLeft = ReceiptWidth + Margin;               // the payment part's text and code
constexpr double InfoLeft = ReceiptWidth + 56.0;                // the payment part's information section
constexpr double QrTop = 17.0, QrSize = 46.0, CrossSize = 7.0;  // the code without its quiet zone
constexpr double AmountTop = 68.0, AcceptanceTop = 82.0, FurtherTop = 90.0;
constexpr double PointMM = 25.4 / 72.0;

enum TBillText : std::uint8_t {
  btReceipt,
  btPaymentPart,
  btAccount,
  btReference,
  btInformation,
  btPayableBy,
  btPayableByBlank,
  btCurrency,
  btAmount,
  btAcceptance,
  btCount
};

// The headings in English, German, French and Italian.
constexpr const char16_t* BillTexts[4][btCount] = {
    {u"Receipt", u"Payment part", u"Account / Payable to", u"Reference", u"Additional information", u"Payable by",
     u"Payable by (name/address)", u"Currency", u"Amount", u"Acceptance point"},
    {u"Empfangsschein", u"Zahlteil", u"Konto / Zahlbar an", u"Referenz", u"Zusätzliche Informationen", u"Zahlbar durch",
     u"Zahlbar durch (Name/Adresse)", u"Währung", u"Betrag", u"Annahmestelle"},
    {u"Récépissé", u"Section paiement", u"Compte / Payable à", u"Référence", u"Informations supplémentaires",
     u"Payable par", u"Payable par (nom/adresse)", u"Monnaie", u"Montant", u"Point de dépôt"},
    {u"Ricevuta", u"Sezione pagamento", u"Conto / Pagabile a", u"Riferimento", u"Informazioni supplementari",
     u"Pagabile da", u"Pagabile da (nome/indirizzo)", u"Valuta", u"Importo", u"Punto di accettazione"},
};

String Grouped(const String& Text, std::size_t Size, bool FromRight) {
  String Result;
  const std::size_t Lead = FromRight ? Text.size() % Size : 0;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (I > 0 && (I + Size - Lead) % Size == 0) Result += u' ';
    Result += Text[I];
  }
  return Result;
}

String Compact(const String& Text) {
  String Result;
  for (char16_t C : Text)
    if (C != u' ') Result += C;
  return Result;
}

// "1 949.75": thousands apart by a space, as the guidelines show amounts.
String AmountDisplay(double Amount) {
  const String Plain = FormatInvariant(u"%.2f", {Amount});
  const std::size_t Point = Plain.find(u'.');
  return Grouped(Plain.substr(0, Point), 3, true) + Plain.substr(Point);
}

std::vector<String> AddressLines(const TSwissQRAddress& A) {
  std::vector<String> Lines{A.Name};
  if (!A.Street.empty()) Lines.push_back(A.HouseNumber.empty() ? A.Street : A.Street + u' ' + A.HouseNumber);
  Lines.push_back(A.PostalCode + u' ' + A.Town);
  return Lines;
}

}  // namespace

void TBaseReport::PrintSwissQRBill(const TSwissQRBill& Bill) {
  RequirePrinting();
  const String Payload = SwissQRBillPayload(Bill);
  // Byte mode at level M: version 25, the largest the guidelines allow, holds 997 bytes.
  if (StringToUtf8(Payload).size() > 997)
    RaiseEngineError(u"Cannot print the QR-bill: its code has more than 997 bytes");
  TBarcodeOptions Qr;
  Qr.ErrorCorrection = 1;
  // The module that makes the code proper (without its quiet zone of four) 46 mm wide.
  const TBarcodeLayout Probe = LayoutBarcode(bkQRCode, Payload, Qr, 1.0, true);
  const double Modules = Probe.Symbol.Width - 8.0;
  const double ModulePixels = QrSize / 25.4 * FXDPI / Modules;
  const TBarcodeLayout L = LayoutBarcode(bkQRCode, Payload, Qr, ModulePixels, true);

  const double Top = YU2I(GetPageHeight()) - SlipHeight / 25.4;
  const auto MX = [](double MM) { return MM / 25.4; };
  const auto MY = [Top](double MM) { return Top + MM / 25.4; };
  const auto& Texts = BillTexts[Bill.Language < 4 ? Bill.Language : 0];
  const String Account = Grouped(Compact(Bill.Account), 4, false);
  const String Reference = Compact(Bill.Reference);
  const String ReferenceText = Reference.empty()                                ? String()
                               : (Reference[0] == u'R' || Reference[0] == u'r') ? Grouped(Reference, 4, false)
                                                                                : Grouped(Reference, 5, true);

  const double SavedY = FCursorYPos;
  const double SavedX = CursorX();
  PushFont();
  SetFontRotation(0);
  SetUnderline(false);
  SetItalic(false);
  SetFontColor(clBlack);
  // One line of text; Top in millimetres from the slip's top, its font's top.
  const auto Text = [&](double X, double TopMM, double Size, bool Bold, const String& Value, bool Right = false) {
    SetFont(u"Arial", Size);
    SetBold(Bold);
    SetFontTop(YI2U(MY(TopMM)));
    if (Right)
      PrintRight(PlainText(Value), XI2U(MX(X)));
    else
      PrintLeft(PlainText(Value), XI2U(MX(X)));
  };
  // A heading and its lines; returns the top of what follows, a blank line on.
  const auto Block = [&](double X, double TopMM, double HeadSize, double Size, double Step, TBillText Heading,
                         const std::vector<String>& Lines) {
    Text(X, TopMM, HeadSize, true, Texts[Heading]);
    double Y = TopMM + Step * PointMM;
    for (const String& Line : Lines) {
      Text(X, Y, Size, false, Line);
      Y += Step * PointMM;
    }
    return Y + Step * PointMM / 2.0;
  };
  // The corner marks of a field left blank for handwriting.
  const auto BlankField = [&](double X1, double Y1, double X2, double Y2) {
    const double Arm = 3.0;
    SetPen(clBlack, psSolid, -(10000 + 104), pmCopy);  // 0.75 point
    for (const double X : {X1, X2})
      for (const double Y : {Y1, Y2}) {
        const double DX = X == X1 ? Arm : -Arm, DY = Y == Y1 ? Arm : -Arm;
        MoveTo(XI2U(MX(X + DX)), YI2U(MY(Y)));
        LineTo(XI2U(MX(X)), YI2U(MY(Y)));
        LineTo(XI2U(MX(X)), YI2U(MY(Y + DY)));
      }
  };
  TCanvas* Canvas = GetCanvas();
  const TPenBrushRestore SavedPen(Canvas);

  // The separation lines with scissors.
  SetPen(clBlack, psSolid, -(10000 + 28), pmCopy);  // 0.2 point
  MoveTo(0.0, YI2U(MY(0.0)));
  LineTo(XI2U(MX(SlipWidth)), YI2U(MY(0.0)));
  MoveTo(XI2U(MX(ReceiptWidth)), YI2U(MY(0.0)));
  LineTo(XI2U(MX(ReceiptWidth)), YI2U(MY(SlipHeight)));
  SetFont(u"DejaVu Sans", 10);
  SetBold(false);
  SetFontBaseline(YI2U(MY(1.6)));
  PrintLeft(u"\u2702", XI2U(MX(Margin)));
  SetFontRotation(270);
  SetFontBaseline(YI2U(MY(Margin)));
  PrintLeft(u"\u2702", XI2U(MX(ReceiptWidth - 1.2)));
  SetFontRotation(0);

  // Receipt.
  const double RecStep = 9.0;
  Text(Margin, Margin, 11, true, Texts[btReceipt]);
  std::vector<String> Creditor{Account};
  for (const String& Line : AddressLines(Bill.Creditor)) Creditor.push_back(Line);
  double Y = Block(Margin, 12.0, 6, 8, RecStep, btAccount, Creditor);
  if (!ReferenceText.empty()) Y = Block(Margin, Y, 6, 8, RecStep, btReference, {ReferenceText});
  if (Bill.Debtor.Empty()) {
    Text(Margin, Y, 6, true, Texts[btPayableByBlank]);
    BlankField(Margin, Y + RecStep * PointMM, Margin + 52.0, Y + RecStep * PointMM + 20.0);
  } else {
    Block(Margin, Y, 6, 8, RecStep, btPayableBy, AddressLines(Bill.Debtor));
  }
  Text(Margin, AmountTop, 6, true, Texts[btCurrency]);
  Text(Margin, AmountTop + RecStep * PointMM, 8, false, Bill.Currency);
  Text(Margin + 17.0, AmountTop, 6, true, Texts[btAmount]);
  if (Bill.Amount)
    Text(Margin + 17.0, AmountTop + RecStep * PointMM, 8, false, AmountDisplay(*Bill.Amount));
  else
    BlankField(ReceiptWidth - Margin - 30.0, AmountTop + 3.0, ReceiptWidth - Margin, AmountTop + 13.0);
  Text(ReceiptWidth - Margin, AcceptanceTop, 6, true, Texts[btAcceptance], true);

  // Payment part: title, code, amount on the left, information on the right.
  const double PayStep = 11.0;
  Text(PayLeft, Margin, 11, true, Texts[btPaymentPart]);
  const int QrX = XI2D(MX(PayLeft)) - static_cast<int>(std::round(4.0 * ModulePixels));
  const int QrY = YI2D(MY(QrTop)) - static_cast<int>(std::round(4.0 * ModulePixels));
  DrawBarcode(L, QrX, QrY, 0);
  const double CrossX = PayLeft + (QrSize - CrossSize) / 2.0, CrossY = QrTop + (QrSize - CrossSize) / 2.0;
  // The Swiss cross: a black square in a white border, a white cross of
  // the flag's proportions (arms 6 wide, 7 long, of a 32-unit field).
  const double Border = 0.5, Unit = (CrossSize - 2.0 * Border) / 32.0;
  FillBox(MX(CrossX), MY(CrossY), MX(CrossX + CrossSize), MY(CrossY + CrossSize), clWhite);
  FillBox(MX(CrossX + Border), MY(CrossY + Border), MX(CrossX + CrossSize - Border), MY(CrossY + CrossSize - Border),
          clBlack);
  const double CX = CrossX + CrossSize / 2.0, CY = CrossY + CrossSize / 2.0;
  FillBox(MX(CX - 3.0 * Unit), MY(CY - 10.0 * Unit), MX(CX + 3.0 * Unit), MY(CY + 10.0 * Unit), clWhite);
  FillBox(MX(CX - 10.0 * Unit), MY(CY - 3.0 * Unit), MX(CX + 10.0 * Unit), MY(CY + 3.0 * Unit), clWhite);

  Text(PayLeft, AmountTop, 8, true, Texts[btCurrency]);
  Text(PayLeft, AmountTop + PayStep * PointMM, 10, false, Bill.Currency);
  Text(PayLeft + 14.0, AmountTop, 8, true, Texts[btAmount]);
  if (Bill.Amount)
    Text(PayLeft + 14.0, AmountTop + PayStep * PointMM, 10, false, AmountDisplay(*Bill.Amount));
  else
    BlankField(PayLeft + 11.0, AmountTop + 5.0, PayLeft + 51.0, AmountTop + 20.0);

  Y = Block(InfoLeft, Margin, 8, 10, PayStep, btAccount, Creditor);
  if (!ReferenceText.empty()) Y = Block(InfoLeft, Y, 8, 10, PayStep, btReference, {ReferenceText});
  std::vector<String> Information;
  if (!Bill.Message.empty()) Information.push_back(Bill.Message);
  if (!Bill.BillInformation.empty()) Information.push_back(Bill.BillInformation);
  if (!Information.empty()) {
    SetFont(u"Arial", 10);
    for (String& Line : Information) Line = TruncateText(Line, XI2U(MX(SlipWidth - Margin - InfoLeft)));
    Y = Block(InfoLeft, Y, 8, 10, PayStep, btInformation, Information);
  }
  if (Bill.Debtor.Empty()) {
    Text(InfoLeft, Y, 8, true, Texts[btPayableByBlank]);
    BlankField(InfoLeft, Y + PayStep * PointMM, InfoLeft + 65.0, Y + PayStep * PointMM + 25.0);
  } else {
    Block(InfoLeft, Y, 8, 10, PayStep, btPayableBy, AddressLines(Bill.Debtor));
  }
  double Further = FurtherTop;
  for (const String& Scheme : {Bill.AlternativeScheme1, Bill.AlternativeScheme2}) {
    if (Scheme.empty()) continue;
    SetFont(u"Arial", 7);
    Text(PayLeft, Further, 7, false, TruncateText(Scheme, XI2U(MX(SlipWidth - Margin - PayLeft))));
    Further += 8.0 * PointMM;
  }

  PopFont();
  FCursorYPos = SavedY;
  PlaceCursorX(SavedX);
}
