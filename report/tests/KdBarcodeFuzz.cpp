// Fuzz target for barcode data: the first byte picks the kind, the rotation
// and the options, the rest is the data (one character per byte below 0x80,
// a UTF-16 unit from two bytes above it, so that lone surrogates occur), drawn
// on a recording canvas. The same text also goes into every field of a
// QR-bill and an EPC payment. Any outcome but a drawing or EKalendo is a
// fault, as is a rectangle outside the extent the canvas announced.
#include <cstdint>
#include <cstdlib>

#include "KdBarcode.h"
#include "RecordingCanvas.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0 || Size > 4000) return 0;
  const std::uint8_t Options = Data[0];
  String Text;
  for (std::size_t I = 1; I < Size; ++I) {
    if (Data[I] < 0x80 || I + 1 == Size) {
      Text.push_back(Data[I]);
    } else {
      Text.push_back(static_cast<char16_t>((Data[I] << 8) | Data[I + 1]));
      ++I;
    }
  }
  const auto Kind = static_cast<TBarcodeKind>(Options % (bkAztec + 1));
  TBarcodeOptions Barcode;
  Barcode.Rotation = (Options >> 4 & 3) * 90;
  Barcode.HumanReadable = (Options & 0x40) == 0;
  Barcode.GS1 = (Options & 0x80) != 0;
  kdtest::TRecordingCanvas Canvas;
  kdtest::RunReport(Canvas, [&] {
    const double X = 4.0, Y = 5.0;
    try {
      const TSizeD Size = Canvas.BarcodeExtent(Kind, Text, Barcode);
      Canvas.PrintBarcode(X, Y, Kind, Text, Barcode);
      const double Left = Barcode.Rotation == 0 || Barcode.Rotation == 90 ? X : X - Size.Width;
      const double Top = Barcode.Rotation == 0 || Barcode.Rotation == 270 ? Y : Y - Size.Height;
      for (const auto& R : Canvas.CallsNamed("Rectangle"))
        Check(R.Args[0] >= Left - 1e-6 && R.Args[2] <= Left + Size.Width + 1e-6 && R.Args[1] >= Top - 1e-6 &&
              R.Args[3] <= Top + Size.Height + 1e-6);
    } catch (const EKalendo&) {
    }
  });
  TSwissQRBill Bill;
  Bill.Account = Text;
  Bill.Creditor = {Text, Text, Text, Text, Text, Text};
  Bill.Reference = Text;
  Bill.Message = Text;
  try {
    SwissQRBillPayload(Bill);
  } catch (const EKalendo&) {
  }
  TEpcPayment Payment;
  Payment.Name = Text;
  Payment.IBAN = Text;
  Payment.Text = Text;
  try {
    EpcPayload(Payment);
  } catch (const EKalendo&) {
  }
  return 0;
}
