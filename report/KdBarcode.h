#pragma once
// Barcodes and payment codes for the report canvas.
//
// TBaseReport::PrintBarcode draws a linear or 2-D symbol with the canvas's
// own primitives: the dark modules of each row merged into runs, each run a
// filled rectangle in the brush colour (black while the brush is clear)
// without outline, the human-readable text of a linear code in the canvas's
// current font and its colour. Every renderer of the
// snapshot stream therefore draws barcodes without knowing about them. The
// symbols are encoded by libzint, which is loaded when the first barcode is
// encoded; a missing libzint raises EKalendo naming it.
//
// Sizes: a module is snapped to whole device pixels (at least one), and the
// symbol's corner to a device pixel, so that no module edge falls inside a
// printer dot. The quiet zones the kind asks for are part of the symbol: X, Y
// is the corner of the quiet zone, and BarcodeExtent includes it.
//
// Usual sizes (ModuleWidth 0 / BarHeight 0), the nominal sizes of the
// symbologies' standards and of GS1's rules for trade items and logistics:
//   Code 128           module 0.33 mm,  bars 15 mm
//   GS1-128            module 0.495 mm, bars 31.75 mm (logistic labels)
//   EAN-13, UPC-A/E    module 0.33 mm,  bars 22.85 mm
//   EAN-8              module 0.33 mm,  bars 18.23 mm
//   Code 39            module 0.33 mm (narrow bar, wide = 3 narrow), bars 15 mm
//   ITF-14             module 0.495 mm, bars 32 mm, bearer bars 5 modules
//   QR Code            module 0.5 mm,  quiet zone 4 modules, error correction M
//   Data Matrix        module 0.5 mm,  quiet zone 1 module
//   PDF417             module 0.33 mm, rows 3 modules high, quiet zone 2 modules
//   Aztec              module 0.5 mm,  error correction 23 %
// EAN-13, EAN-8, UPC-A, UPC-E and ITF-14 take their data with or without the
// check digit; given, it is checked. GS1-128 data carries its application
// identifiers in parentheses: "(01)09501101530003(17)261231(10)AB-123".
// QR Code, Data Matrix, PDF417 and Aztec carry the data's UTF-8 bytes: ASCII
// as it is, anything else behind ECI 26 (UTF-8), so that readers return the
// same bytes.
//
// Data a kind cannot hold raises EKalendo "Cannot print <kind>: <reason>"
// before anything is drawn.
#include <cstdint>
#include <optional>

#include "Classes.h"

// A size in the report's units.
struct TSizeD {
  double Width = 0.0;
  double Height = 0.0;
};

enum TBarcodeKind : std::uint8_t {
  bkCode128,
  bkGS1_128,
  bkEAN13,
  bkEAN8,
  bkUPCA,
  bkUPCE,
  bkCode39,
  bkITF14,
  bkQRCode,
  bkDataMatrix,
  bkPDF417,
  bkAztec
};

struct TBarcodeOptions {
  double ModuleWidth = 0;     // inches, the narrowest bar or one matrix module; 0: the kind's usual size
  double BarHeight = 0;       // inches, linear kinds; 0: the kind's usual height
  bool HumanReadable = true;  // the text under a linear code, in the canvas's current font
  int Rotation = 0;           // 0, 90, 180 or 270 degrees, counter-clockwise, about the top-left corner
  int ErrorCorrection = -1;   // QR 0-3 (L, M, Q, H), PDF417 0-8, Aztec percent; -1: the kind's default
  // Data Matrix and QR Code: the data is GS1 element strings with their
  // application identifiers in parentheses, as for GS1-128.
  bool GS1 = false;
};

// The kind's name as errors and the guide write it ("EAN-13", "QR Code").
String BarcodeKindName(TBarcodeKind Kind);

// --- Payment codes -----------------------------------------------------------------------------

// A structured address of a QR-bill (address type "S"). Country is the
// two-letter ISO 3166 code.
struct TSwissQRAddress {
  String Name;         // at most 70 characters
  String Street;       // at most 70
  String HouseNumber;  // at most 16
  String PostalCode;   // at most 16
  String Town;         // at most 35
  String Country;      // two capital letters
  bool Empty() const;
};

enum TSwissQRLanguage : std::uint8_t { qlEnglish, qlGerman, qlFrench, qlItalian };

// The payment part of a Swiss QR-bill. Account is an IBAN or QR-IBAN of
// Switzerland or Liechtenstein (spaces allowed); a QR-IBAN takes a 27-digit QR
// reference, an IBAN a Creditor Reference (ISO 11649, "RF...") or none.
// Amount and Debtor left out print the blank fields for handwriting.
struct TSwissQRBill {
  String Account;
  TSwissQRAddress Creditor;
  std::optional<double> Amount;  // 0.01 to 999999999.99
  String Currency = u"CHF";      // CHF or EUR
  TSwissQRAddress Debtor;        // all fields empty: no debtor
  String Reference;              // QR reference, Creditor Reference or empty (spaces allowed)
  String Message;                // unstructured message
  String BillInformation;        // structured bill information; with Message at most 140 characters
  String AlternativeScheme1;     // at most 100 characters each
  String AlternativeScheme2;
  TSwissQRLanguage Language = qlEnglish;
};

// The "SPC" text of the Swiss QR code, lines separated by LF; raises
// EKalendo "Cannot print the QR-bill: <reason>" for a record the guidelines
// do not allow.
String SwissQRBillPayload(const TSwissQRBill& Bill);

// A SEPA credit transfer for an EPC QR code (version 002, UTF-8). Either
// Reference (a structured creditor reference, at most 35 characters) or Text
// (at most 140), not both.
struct TEpcPayment {
  String BIC;                    // 8 or 11 characters, or empty
  String Name;                   // the beneficiary, at most 70 characters
  String IBAN;                   // spaces allowed
  std::optional<double> Amount;  // euros, 0.01 to 999999999.99
  String Purpose;                // a code of at most 4 characters
  String Reference;
  String Text;
  String Information;  // for the payer, at most 70 characters
};

// The "BCD" text of the EPC QR code, lines separated by LF; raises EKalendo
// "Cannot print the EPC QR code: <reason>".
String EpcPayload(const TEpcPayment& Payment);

// Check-digit rules of the payment codes, for validating input early.
// IBAN: ISO 13616 mod 97 over the letters and digits (spaces ignored).
bool IsValidIban(const String& Iban);
// QR reference: 27 digits, the last the mod-10 recursive check digit.
bool IsValidQRReference(const String& Reference);
// Creditor Reference: "RF", two check digits, 1 to 21 letters or digits.
bool IsValidCreditorReference(const String& Reference);
