// Barcodes on the canvas: what is drawn (runs as rectangles on whole device
// pixels, the area a rotation covers), what bad data raises (and that it
// draws nothing), and the payment codes' texts and check-digit rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "KdBarcode.h"
#include "KdBase.h"
#include "RecordingCanvas.h"

namespace {

using kdtest::RunReport;
using kdtest::TRecordingCanvas;

// True when the inch value lies on a whole pixel at 600 dpi, within 1e-6 pixel; for example 80/600
// inch gives exactly 80 pixels and passes, while 0.001 inch gives 0.6 pixel and fails.
bool WholePixel(double Inches) { return std::abs(Inches * 600.0 - std::round(Inches * 600.0)) < 1e-6; }

// Code 128 "Kalendo" (start B, seven letters, check, stop): three bars a
// character, four in the stop; each bar a whole number of 8-pixel modules
// (0.33 mm at 600 dpi) from the quiet zone of ten modules on; the text
// centred under it; the pen clear while the bars are filled.
TEST(KdBarcode, Code128BarsAreRunsOnWholePixels) {
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    Canvas.SetFont(u"Arial", 10);
    Canvas.PrintBarcode(1.0, 2.0, bkCode128, u"Kalendo");
    const TSizeD Size = Canvas.BarcodeExtent(bkCode128, u"Kalendo");
    const auto Bars = Canvas.CallsNamed("Rectangle");
    // Nine symbol characters (start, seven letters, check) at three bars each make 27, and the
    // stop adds four, so 31 rectangles.
    ASSERT_EQ(Bars.size(), 31u);
    // The first bar begins after the ten-module quiet zone: 10 × 8 pixels = 80 pixels right of X =
    // 1.0.
    EXPECT_DOUBLE_EQ(Bars[0].Args[0], 1.0 + 80.0 / 600.0);
    for (const auto& Bar : Bars) {
      for (const double V : Bar.Args) EXPECT_TRUE(WholePixel(V)) << V;
      // The width is rounded to pixels so that the modulo test is not thrown off by floating
      // error; a Code 128 bar is one to four modules, so 8 to 32 pixels here.
      const double Pixels = std::round((Bar.Args[2] - Bar.Args[0]) * 600.0);
      EXPECT_EQ(std::fmod(Pixels, 8.0), 0.0);
      EXPECT_GE(Pixels, 8.0);
      EXPECT_LE(Pixels, 32.0);
      // Every bar's top is the Y passed to PrintBarcode, with no offset.
      EXPECT_DOUBLE_EQ(Bar.Args[1], 2.0);
      EXPECT_EQ(Bar.Pen.Style, psClear);
    }
    // 11 modules a character, 13 in the stop, 10 of quiet zone each side.
    EXPECT_NEAR(Size.Width, (11.0 * 9 + 13 + 20) * 8.0 / 600.0, 1e-9);
    // The width works out to (99 + 13 + 20) × 8 = 1056 pixels, 1.76 inches; the height only has to
    // exceed 15 mm.
    EXPECT_GT(Size.Height, 15.0 / 25.4);
    const auto Texts = Canvas.CallsNamed("PrintCenterInch");
    ASSERT_EQ(Texts.size(), 1u);
    EXPECT_EQ(Texts[0].Text, u"Kalendo");
    // The text is centred on the symbol's middle, 1.0 + 0.88 inch, to within one pixel.
    EXPECT_NEAR(Texts[0].Args[0], 1.0 + Size.Width / 2.0, 1.0 / 600.0);
    // The canvas's own brush comes back after the bars.
    EXPECT_EQ(Canvas.GetCanvas()->GetBrush()->GetStyle(), bsClear);
    // A solid navy brush set before printing must still be the canvas brush afterwards, whatever
    // brush filled the bars.
    Canvas.SetBrush(clNavy, bsSolid, nullptr);
    Canvas.PrintBarcode(1.0, 3.0, bkCode128, u"Kalendo");
    EXPECT_EQ(Canvas.GetCanvas()->GetBrush()->GetColor(), clNavy);
  });
}

// A QR code turned about its corner X, Y: the area of its dark modules
// (inside the quiet zone of four) for each rotation, the extent swapped by a
// quarter turn.
TEST(KdBarcode, RotationTurnsAboutTheCorner) {
  // Each rotation gets a fresh canvas, so the bounding box below sees only that rotation's
  // rectangles.
  const double X = 4.0, Y = 5.0;
  for (const int Rotation : {0, 90, 180, 270}) {
    TRecordingCanvas Canvas;
    RunReport(Canvas, [&] {
      TBarcodeOptions Options;
      Options.Rotation = Rotation;
      // 0.02 inch is 12 pixels at 600 dpi, so every module edge is a whole pixel and the 1e-9
      // tolerances below can hold.
      Options.ModuleWidth = 0.02;  // 12 pixels
      const TSizeD Size = Canvas.BarcodeExtent(bkQRCode, u"turn", Options);
      // The symbol is square, 29 × 0.02 = 0.58 inch each way, so swapping width and height on a
      // quarter turn does not change these values.
      EXPECT_DOUBLE_EQ(Size.Width, 29 * 0.02);  // version 1: 21 modules and the quiet zones
      EXPECT_DOUBLE_EQ(Size.Height, 29 * 0.02);
      Canvas.PrintBarcode(X, Y, bkQRCode, u"turn", Options);
      // Sentinels far outside the page, so the first rectangle sets all four edges.
      double Left = 1e9, Top = 1e9, Right = -1e9, Bottom = -1e9;
      for (const auto& R : Canvas.CallsNamed("Rectangle")) {
        Left = std::min(Left, R.Args[0]);
        Top = std::min(Top, R.Args[1]);
        Right = std::max(Right, R.Args[2]);
        Bottom = std::max(Bottom, R.Args[3]);
      }
      // Q is the four-module quiet zone, 0.08 inch; S is the full extent, 0.58 inch.
      const double Q = 4 * 0.02, S = 29 * 0.02;
      // The covered area lies right of X for 0 and 90 degrees and left of it for 180 and 270; it
      // lies below Y for 0 and 270 and above it for 90 and 180. At 180 degrees it spans 3.42 to
      // 4.0 across and 4.42 to 5.0 down.
      const double EX = Rotation == 0 || Rotation == 90 ? X : X - S;
      const double EY = Rotation == 0 || Rotation == 270 ? Y : Y - S;
      // A QR code's finder patterns reach its left, top and right edges and its bottom edge, so
      // the dark modules fill the extent minus the quiet zone on every side: at 180 degrees, 3.50
      // to 3.92 across.
      EXPECT_NEAR(Left, EX + Q, 1e-9) << Rotation;
      EXPECT_NEAR(Top, EY + Q, 1e-9) << Rotation;
      EXPECT_NEAR(Right, EX + S - Q, 1e-9) << Rotation;
      EXPECT_NEAR(Bottom, EY + S - Q, 1e-9) << Rotation;
    });
  }
}

// Data a kind cannot hold: the message names the kind and the reason, and
// nothing reaches the canvas.
TEST(KdBarcode, BadDataRaisesAndDrawsNothing) {
  // Each option set is wrong in exactly one way: a rotation that is no multiple of 90, an error
  // correction level beyond 3, and a negative module width.
  TBarcodeOptions Rotated;
  Rotated.Rotation = 45;
  TBarcodeOptions BadLevel;
  BadLevel.ErrorCorrection = 5;
  TBarcodeOptions Negative;
  Negative.ModuleWidth = -0.01;
  // Ten thousand digits are more than the largest QR Code version holds at any error correction
  // level.
  const String Long(10000, u'7');
  struct {
    TBarcodeKind Kind;
    String Data;
    TBarcodeOptions Options;
    const char16_t* Message;
  } const Cases[] = {
      {bkEAN13, u"5901234123458", {}, u"Cannot print EAN-13: the check digit is 8, it should be 7"},
      {bkEAN13, u"59012341234A7", {}, u"Cannot print EAN-13: only digits are allowed, not 'A' at position 12"},
      {bkEAN8, u"1234", {}, u"Cannot print EAN-8: 7 digits are needed, or 8 with the check digit, not 4"},
      {bkUPCA, u"036000291453", {}, u"Cannot print UPC-A: the check digit is 3, it should be 2"},
      {bkUPCE, u"24252614", {}, u"Cannot print UPC-E: the number system (first digit) must be 0 or 1"},
      {bkUPCE, u"04252615", {}, u"Cannot print UPC-E: Invalid check digit '5', expecting '4'"},
      {bkITF14, u"15400141288764", {}, u"Cannot print ITF-14: the check digit is 4, it should be 3"},
      {bkCode39,
       u"CODE-39 lower",
       {},
       u"Cannot print Code 39: 'l' at position 9 is none of its characters (digits, capital letters, space and "
       u"-.$/+%)"},
      {bkCode128, u"price: 5 €", {}, u"Cannot print Code 128: Invalid character in input data (ISO/IEC 8859-1 only)"},
      {bkCode128, u"", {}, u"Cannot print Code 128: the data is empty"},
      {bkQRCode,
       u"ab\xD800"
       u"c",
       {},
       u"Cannot print QR Code: a lone surrogate at position 3 has no character"},
      {bkQRCode, Long, {}, u"Cannot print QR Code: Input too long for selected error correction level"},
      {bkDataMatrix,
       String(10001, u'x'),
       {},
       u"Cannot print Data Matrix: 10001 bytes of data are more than any symbol holds"},
      {bkGS1_128, u"(23)123", {}, u"Cannot print GS1-128: Invalid AI (23)"},
      {bkGS1_128,
       u"(01 09501101530003",
       {},
       u"Cannot print GS1-128: Malformed AI in input data (brackets don't match)"},
      {bkQRCode, u"x", Rotated, u"Cannot print QR Code: rotation 45 is not 0, 90, 180 or 270"},
      {bkQRCode, u"x", BadLevel, u"Cannot print QR Code: error correction 5 is not 0 to 3 (L, M, Q, H)"},
      {bkAztec, u"x", Negative, u"Cannot print Aztec: module width -0.01 is not between 0 and 1 inch"},
  };
  // One canvas serves every case; each case counts the recorded calls before and after, so a
  // failed print must leave nothing behind.
  TRecordingCanvas Canvas;
  RunReport(Canvas, [&] {
    for (const auto& Case : Cases) {
      const std::size_t Before = Canvas.Calls.size();
      try {
        Canvas.PrintBarcode(1.0, 1.0, Case.Kind, Case.Data, Case.Options);
        // Reached only when PrintBarcode returned normally, which is itself the failure.
        ADD_FAILURE() << "no error for " << StringToUtf8(Case.Message);
      } catch (const EKalendo& E) {
        EXPECT_EQ(E.Message(), Case.Message);
      }
      EXPECT_EQ(Canvas.Calls.size(), Before) << StringToUtf8(Case.Message);
      // Measuring must fail on the same data, so a layout that sizes a barcode first sees the
      // error before anything is drawn.
      EXPECT_THROW(Canvas.BarcodeExtent(Case.Kind, Case.Data, Case.Options), EKalendo);
    }
  });
}

// A bill that passes every check: a QR-IBAN paired with a 27-digit QR reference, a structured
// creditor and debtor, an amount and a message.
TSwissQRBill SampleBill() {
  TSwissQRBill Bill;
  Bill.Account = u"CH44 3199 9123 0008 8901 2";
  Bill.Creditor = {u"Robert Schneider AG", u"Rue du Lac", u"1268", u"2501", u"Biel", u"CH"};
  Bill.Amount = 1949.75;
  Bill.Debtor = {u"Pia-Maria Rutschmann-Schnyder", u"Grosse Marktgasse", u"28", u"9400", u"Rorschach", u"CH"};
  Bill.Reference = u"21 00000 00003 13947 14300 09017";
  Bill.Message = u"Auftrag vom 15.06.2020";
  return Bill;
}

// The SPC text, element by element: header, account, creditor (structured),
// seven empty lines of the ultimate creditor, amount, currency, debtor,
// reference type and reference, message, trailer; optional elements after
// it only when given.
TEST(KdBarcode, SwissQRBillPayloadElements) {
  // Spaces are removed from the account and the reference, and the amount is written with two
  // decimals.
  EXPECT_EQ(SwissQRBillPayload(SampleBill()),
            u"SPC\n0200\n1\nCH4431999123000889012\n"
            u"S\nRobert Schneider AG\nRue du Lac\n1268\n2501\nBiel\nCH\n"
            u"\n\n\n\n\n\n\n"
            u"1949.75\nCHF\n"
            u"S\nPia-Maria Rutschmann-Schnyder\nGrosse Marktgasse\n28\n9400\nRorschach\nCH\n"
            u"QRR\n210000000003139471430009017\n"
            u"Auftrag vom 15.06.2020\nEPD");
  // An ordinary IBAN takes a Creditor Reference, written as SCOR; a missing amount and debtor
  // leave empty lines (seven for the debtor), an empty message leaves one empty line before EPD,
  // and the bill information and alternative scheme follow the trailer.
  TSwissQRBill Plain = SampleBill();
  Plain.Account = u"CH58 0079 1123 0008 8901 2";
  Plain.Reference = u"RF18 5390 0754 7034";
  Plain.Amount.reset();
  Plain.Debtor = {};
  Plain.Message.clear();
  Plain.BillInformation = u"//S1/10/10201409";
  Plain.AlternativeScheme1 = u"eBill/B/peter@sample.ch";
  EXPECT_EQ(SwissQRBillPayload(Plain),
            u"SPC\n0200\n1\nCH5800791123000889012\n"
            u"S\nRobert Schneider AG\nRue du Lac\n1268\n2501\nBiel\nCH\n"
            u"\n\n\n\n\n\n\n"
            u"\nCHF\n"
            u"\n\n\n\n\n\n\n"
            u"SCOR\nRF18539007547034\n"
            u"\nEPD\n//S1/10/10201409\neBill/B/peter@sample.ch");
}

TEST(KdBarcode, SwissQRBillRefusesWhatTheGuidelinesDoNotAllow) {
  // Copies the valid sample and applies one change, so each case below fails for a single reason.
  const auto With = [](auto Change) {
    TSwissQRBill Bill = SampleBill();
    Change(Bill);
    return Bill;
  };
  struct {
    TSwissQRBill Bill;
    const char16_t* Reason;
  } const Cases[] = {
      {With([](TSwissQRBill& B) { B.Account = u"CH44 3199 9123 0008 8901 3"; }),
       u"the account \"CH44 3199 9123 0008 8901 3\" fails the IBAN check digits"},
      {With([](TSwissQRBill& B) { B.Account = u"DE89 3704 0044 0532 0130 00"; }),
       u"the account must be an IBAN of 21 characters beginning with CH or LI, not \"DE89 3704 0044 0532 0130 00\""},
      {With([](TSwissQRBill& B) { B.Reference = u"210000000003139471430009016"; }),
       u"a QR-IBAN needs a QR reference of 27 digits with its check digit, not \"210000000003139471430009016\""},
      {With([](TSwissQRBill& B) { B.Account = u"CH5800791123000889012"; }),
       u"an IBAN takes a Creditor Reference (RF...) or no reference; a QR reference needs a QR-IBAN"},
      {With([](TSwissQRBill& B) {
         // An ordinary IBAN with a valid Creditor Reference shape whose check digits are wrong.
         B.Account = u"CH5800791123000889012";
         B.Reference = u"RF19539007547034";
       }),
       u"the Creditor Reference \"RF19539007547034\" fails its check digits"},
      {With([](TSwissQRBill& B) { B.Creditor.Town.clear(); }),
       u"the name, postal code, town and country of the creditor are required"},
      {With([](TSwissQRBill& B) { B.Creditor.Country = u"ch"; }),
       u"the country of the creditor must be a two-letter ISO code, not \"ch\""},
      {With([](TSwissQRBill& B) { B.Debtor.Name = String(71, u'n'); }),
       u"the name of the debtor has 71 characters, more than 70"},
      {With([](TSwissQRBill& B) { B.Message = u"Danke \u263A"; }),
       u"the message holds the character U+263A at position 7, which a QR-bill does not allow"},
      {With([](TSwissQRBill& B) {
         // 100 + 41 = 141 characters, one over the shared limit of 140.
         B.Message = String(100, u'm');
         B.BillInformation = String(41, u'b');
       }),
       u"the message and the bill information together have more than 140 characters"},
      {With([](TSwissQRBill& B) { B.Currency = u"USD"; }), u"the currency must be CHF or EUR, not \"USD\""},
      {With([](TSwissQRBill& B) { B.Amount = 0.0; }), u"the amount 0 is not between 0.01 and 999999999.99"},
  };
  // Every reason reaches the caller behind the same prefix naming the QR-bill.
  for (const auto& Case : Cases) {
    try {
      SwissQRBillPayload(Case.Bill);
      ADD_FAILURE() << "no error for " << StringToUtf8(Case.Reason);
    } catch (const EKalendo& E) {
      // The whole message is compared, so a change of wording in the checks shows up here.
      EXPECT_EQ(E.Message(), u"Cannot print the QR-bill: " + String(Case.Reason));
    }
  }
}

// Each case pairs one of the three check functions with a text and the answer it must give.
TEST(KdBarcode, CheckDigitRules) {
  struct {
    bool (*Rule)(const String&);
    const char16_t* Text;
    bool Valid;
  } const Cases[] = {
      {IsValidIban, u"CH44 3199 9123 0008 8901 2", true},
      {IsValidIban, u"DE89370400440532013000", true},
      {IsValidIban, u"DE89370400440532013001", false},
      {IsValidIban, u"GB82 WEST 1234 5698 7654 32", true},
      {IsValidIban, u"GB82 WEST 1234 5698 7654 33", false},
      {IsValidIban, u"CH44", false},
      {IsValidIban, u"CH44 3199 9123 0008 8901 2!", false},
      {IsValidQRReference, u"21 00000 00003 13947 14300 09017", true},
      {IsValidQRReference, u"000000000000000000000000000", true},
      {IsValidQRReference, u"210000000003139471430009018", false},
      {IsValidQRReference, u"21000000000313947143000901", false},
      {IsValidQRReference, u"21000000000313947143000901A", false},
      {IsValidCreditorReference, u"RF18 5390 0754 7034", true},
      {IsValidCreditorReference, u"RF18539007547035", false},
      {IsValidCreditorReference, u"RF45 G72U UR", true},
      {IsValidCreditorReference, u"RF0", false},
      {IsValidCreditorReference, u"XX18539007547034", false},
  };
  // The text is printed on failure so the failing case can be told apart.
  for (const auto& Case : Cases) EXPECT_EQ(Case.Rule(Case.Text), Case.Valid) << StringToUtf8(Case.Text);
}

// The BCD text: fixed header lines, the elements in their order, nothing
// after the last one given.
TEST(KdBarcode, EpcPayload) {
  // With amount 1 the BCD text carries "EUR1.00"; the IBAN loses its spaces, and two empty
  // elements stand between the amount and the text.
  TEpcPayment Payment;
  Payment.BIC = u"BPOTBEB1";
  Payment.Name = u"Red Cross of Belgium";
  Payment.IBAN = u"BE68 5390 0754 7034";
  Payment.Amount = 1;
  Payment.Text = u"Urgency fund";
  EXPECT_EQ(EpcPayload(Payment),
            u"BCD\n002\n1\nSCT\nBPOTBEB1\nRed Cross of Belgium\nBE68539007547034\nEUR1.00\n\n\nUrgency fund");
  // With only the name and IBAN left, the text stops after the IBAN; the empty BIC keeps its line
  // because elements after it are given.
  Payment.BIC.clear();
  Payment.Amount.reset();
  Payment.Text.clear();
  EXPECT_EQ(EpcPayload(Payment), u"BCD\n002\n1\nSCT\n\nRed Cross of Belgium\nBE68539007547034");

  // A structured reference and a free text together are refused.
  Payment.Reference = u"RF18539007547034";
  Payment.Text = u"both";
  EXPECT_THROW(EpcPayload(Payment), EKalendo);
  Payment.Text.clear();
  // Changing the last digit breaks the IBAN check; the message quotes the IBAN as it was written,
  // spaces included.
  Payment.IBAN = u"BE68 5390 0754 7035";
  try {
    EpcPayload(Payment);
    ADD_FAILURE();
  } catch (const EKalendo& E) {
    EXPECT_EQ(E.Message(), u"Cannot print the EPC QR code: the IBAN \"BE68 5390 0754 7035\" fails its check digits");
  }
}

}  // namespace
