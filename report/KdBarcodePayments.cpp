// The payloads of the Swiss QR-bill and the EPC QR code, and the check-digit
// rules they rest on.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "KdBarcode.h"
#include "KdDefine.h"
#include "SysUtils.h"
#include "detail/Barcode.h"

namespace {

// Spaces are for reading; the codes carry the characters without them.
String WithoutSpaces(const String& Text) {
  // Only U+0020 is dropped; tabs, no-break spaces and other blanks stay and are later rejected by
  // the character checks of IBANs and references.
  String Result;
  for (char16_t C : Text)
    if (C != u' ') Result += C;
  return Result;
}

// These classes are plain ASCII ranges, independent of locale; accented letters are neither digits
// nor letters here.
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
bool IsUpper(char16_t C) { return C >= u'A' && C <= u'Z'; }
bool IsAlnum(char16_t C) { return IsDigit(C) || IsUpper(C) || (C >= u'a' && C <= u'z'); }

// ISO 7064 mod 97-10 over digits and letters (A = 10 ... Z = 35), the text
// taken from Start to its end and then from 0 to Start.
int Mod97(const String& Text, std::size_t Start) {
  // The remainder is carried digit by digit, so texts longer than any integer still work: a digit
  // gives Rest*10+d, a letter its two-digit value Rest*100+v. For "CH" read as a tail, C adds 12
  // and H adds 17. An empty text gives 0.
  int Rest = 0;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    // Reading from Start and wrapping moves the first Start characters to the end; for an IBAN,
    // Start 4 puts the country and check digits behind the account.
    const char16_t C = Text[(I + Start) % Text.size()];
    // Lower-case letters are folded by subtracting 32, so "rf" and "RF" give the same remainder.
    const char16_t Upper = C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C;
    if (IsDigit(Upper))
      Rest = (Rest * 10 + (Upper - u'0')) % 97;
    else if (IsUpper(Upper))
      Rest = (Rest * 100 + (Upper - u'A' + 10)) % 97;
    else
      return -1;
  }
  return Rest;
}

// The amount as both codes write it: two decimals, a point.
String AmountText(double Amount) { return FormatInvariant(u"%.2f", {Amount}); }

// std::isfinite rejects NaN and infinities, which would otherwise slip past both comparisons as
// false.
bool ValidAmount(double Amount) { return std::isfinite(Amount) && Amount >= 0.01 && Amount <= 999999999.99; }

// The characters of the QR-bill: Basic Latin, Latin-1 Supplement, Latin
// Extended-A, the four Romanian letters with commas and the euro sign.
bool QRBillCharacter(char16_t C) {
  // 0x218 to 0x21B are the four Romanian comma letters, 0x20AC the euro sign; control characters,
  // including LF, fail here, so no field can break the line structure.
  return (C >= 0x20 && C <= 0x7E) || (C >= 0xA0 && C <= 0x17F) || (C >= 0x218 && C <= 0x21B) || C == 0x20AC;
}

// Build appends each element as a line to FText, checking every field before its line is written;
// a failure raises out of Build, so no partial text is returned. SwissQRBillPayload makes a fresh
// builder for each call.
class TQRBillBuilder {
 public:
  explicit TQRBillBuilder(const TSwissQRBill& Bill) : FBill(Bill) {}

  String Build() {
    const String Account = WithoutSpaces(FBill.Account);
    // Both countries' IBANs have 21 characters, so the length and prefix test precedes the
    // check-digit test.
    if (Account.size() != 21 || (Account.compare(0, 2, u"CH") != 0 && Account.compare(0, 2, u"LI") != 0))
      Fail(u"the account must be an IBAN of 21 characters beginning with CH or LI, not \"" + FBill.Account + u"\"");
    if (!IsValidIban(Account)) Fail(u"the account \"" + FBill.Account + u"\" fails the IBAN check digits");
    // Characters 4 to 8, after the country and check digits, hold the institution number.
    const String Institution = Account.substr(4, 5);
    // With five characters on each side, the string comparison orders like numbers once all are
    // digits; for example "30808" lies in range, "3A000" is rejected by all_of.
    const bool QRIban = Institution >= u"30000" && Institution <= u"31999" &&
                        std::all_of(Institution.begin(), Institution.end(), IsDigit);

    Line(u"SPC");
    Line(u"0200");
    Line(u"1");
    Line(Account);
    // The creditor's address is required, so Address raises for missing name, postal code, town or
    // country.
    Address(FBill.Creditor, u"creditor", true);
    for (int I = 0; I < 7; ++I) Line(u"");  // the ultimate creditor is reserved for future use
    // A missing amount writes an empty line, which leaves the amount field blank for handwriting.
    if (FBill.Amount) {
      if (!ValidAmount(*FBill.Amount))
        Fail(u"the amount " + FloatToStr(*FBill.Amount) + u" is not between 0.01 and 999999999.99");
      Line(AmountText(*FBill.Amount));
    } else {
      Line(u"");
    }
    if (FBill.Currency != u"CHF" && FBill.Currency != u"EUR")
      Fail(u"the currency must be CHF or EUR, not \"" + FBill.Currency + u"\"");
    Line(FBill.Currency);
    // Address writes seven lines ("S" and six fields), so an empty debtor is seven empty lines and
    // every later element keeps its position.
    if (FBill.Debtor.Empty())
      for (int I = 0; I < 7; ++I) Line(u"");
    else
      Address(FBill.Debtor, u"debtor", true);

    const String Reference = WithoutSpaces(FBill.Reference);
    // The account decides the reference type: a QR-IBAN allows only QRR, an ordinary IBAN takes
    // NON when empty or SCOR when the text begins with R.
    if (QRIban) {
      if (!IsValidQRReference(Reference))
        Fail(u"a QR-IBAN needs a QR reference of 27 digits with its check digit, not \"" + FBill.Reference + u"\"");
      Line(u"QRR");
    } else if (Reference.empty()) {
      Line(u"NON");
    } else if (Reference.size() >= 2 && (Reference[0] == u'R' || Reference[0] == u'r')) {
      if (!IsValidCreditorReference(Reference))
        Fail(u"the Creditor Reference \"" + FBill.Reference + u"\" fails its check digits");
      Line(u"SCOR");
    } else {
      Fail(u"an IBAN takes a Creditor Reference (RF...) or no reference; a QR reference needs a QR-IBAN");
    }
    // The reference is written without spaces; for NON this is an empty line.
    Line(Reference);
    Field(FBill.Message, 140, u"message");
    Line(FBill.Message);
    Line(u"EPD");
    Field(FBill.BillInformation, 140, u"bill information");
    // Each field passes its own 140 limit first; the combined test then catches, for example, 100
    // plus 50 characters.
    if (FBill.Message.size() + FBill.BillInformation.size() > 140)
      Fail(u"the message and the bill information together have more than 140 characters");
    Field(FBill.AlternativeScheme1, 100, u"first alternative scheme");
    Field(FBill.AlternativeScheme2, 100, u"second alternative scheme");
    if (!FBill.AlternativeScheme2.empty() && FBill.AlternativeScheme1.empty())
      Fail(u"the second alternative scheme is given without the first");
    const bool Schemes = !FBill.AlternativeScheme1.empty();
    // Trailing optional elements are left out: without bill information or schemes the text ends
    // at EPD, but an empty bill-information line is kept when a scheme follows it.
    if (!FBill.BillInformation.empty() || Schemes) Line(FBill.BillInformation);
    if (Schemes) Line(FBill.AlternativeScheme1);
    if (!FBill.AlternativeScheme2.empty()) Line(FBill.AlternativeScheme2);
    // Every Line appends LF, so at least one line exists and the last separator is removed.
    FText.pop_back();  // no separator after the last element
    // The limit counts UTF-16 units of the finished text, separators included.
    if (FText.size() > 997)
      Fail(Format(u"the code's text has %d characters, more than 997", {static_cast<std::int64_t>(FText.size())}));
    return FText;
  }

 private:
  [[noreturn]] static void Fail(const String& Reason) { RaiseEngineError(u"Cannot print the QR-bill: " + Reason); }

  void Line(const String& Value) {
    FText += Value;
    FText += u'\n';
  }

  // Positions in the message are 1-based and the character is shown as its code point in
  // hexadecimal.
  static void Field(const String& Value, std::size_t Max, std::u16string_view What) {
    if (Value.size() > Max)
      Fail(Format(u"the %s has %d characters, more than %d",
                  {String(What), static_cast<std::int64_t>(Value.size()), static_cast<std::int64_t>(Max)}));
    for (std::size_t I = 0; I < Value.size(); ++I)
      if (!QRBillCharacter(Value[I]))
        Fail(Format(u"the %s holds the character U+%.4x at position %d, which a QR-bill does not allow",
                    {String(What), static_cast<int>(Value[I]), static_cast<int>(I + 1)}));
  }

  // The required test runs before the length tests, so a missing town is reported even when
  // another field is also too long.
  void Address(const TSwissQRAddress& A, std::u16string_view Who, bool Required) {
    const String Of = String(u" of the ") + String(Who);
    if (Required && (A.Name.empty() || A.PostalCode.empty() || A.Town.empty() || A.Country.empty()))
      Fail(u"the name, postal code, town and country" + Of + u" are required");
    Field(A.Name, 70, u"name" + Of);
    Field(A.Street, 70, u"street" + Of);
    Field(A.HouseNumber, 16, u"house number" + Of);
    Field(A.PostalCode, 16, u"postal code" + Of);
    Field(A.Town, 35, u"town" + Of);
    // Country is not passed through Field; the two-capital-letter test alone covers its length and
    // characters.
    if (A.Country.size() != 2 || !IsUpper(A.Country[0]) || !IsUpper(A.Country[1]))
      Fail(u"the country" + Of + u" must be a two-letter ISO code, not \"" + A.Country + u"\"");
    Line(u"S");
    Line(A.Name);
    Line(A.Street);
    Line(A.HouseNumber);
    Line(A.PostalCode);
    Line(A.Town);
    Line(A.Country);
  }

  // A reference to the caller's bill, which must live as long as the builder.
  const TSwissQRBill& FBill;
  String FText;
};

}  // namespace

bool TSwissQRAddress::Empty() const {
  // A debtor with any one field set counts as given and must then pass Address's required-field
  // test.
  return Name.empty() && Street.empty() && HouseNumber.empty() && PostalCode.empty() && Town.empty() && Country.empty();
}

bool IsValidIban(const String& Iban) {
  // Length 15 to 34 and the country letters plus check digits are tested before the mod-97 sum; a
  // valid IBAN leaves remainder 1.
  const String Text = WithoutSpaces(Iban);
  if (Text.size() < 15 || Text.size() > 34 || !IsUpper(Text[0]) || !IsUpper(Text[1]) || !IsDigit(Text[2]) ||
      !IsDigit(Text[3]))
    return false;
  if (!std::all_of(Text.begin(), Text.end(), IsAlnum)) return false;
  return Mod97(Text, 4) == 1;
}

bool IsValidQRReference(const String& Reference) {
  // 27 digits are required; the first 26 feed the carry and the last is the check digit.
  const String Text = WithoutSpaces(Reference);
  if (Text.size() != 27 || !std::all_of(Text.begin(), Text.end(), IsDigit)) return false;
  static constexpr int Table[10] = {0, 9, 4, 6, 8, 2, 7, 1, 3, 5};
  int Carry = 0;
  // Each step indexes the table with (carry + digit) mod 10; for example carry 0 and digit 2 give
  // Table[2] = 4.
  for (std::size_t I = 0; I + 1 < Text.size(); ++I) Carry = Table[(Carry + (Text[I] - u'0')) % 10];
  // The check digit is 10 minus the final carry, with 10 wrapped to 0; a final carry of 0 thus
  // expects a 0.
  return (10 - Carry) % 10 == Text.back() - u'0';
}

bool IsValidCreditorReference(const String& Reference) {
  const String Text = WithoutSpaces(Reference);
  // Five characters are "RF", two check digits and one more character; 25 allows 21 after them.
  if (Text.size() < 5 || Text.size() > 25) return false;
  if ((Text[0] != u'R' && Text[0] != u'r') || (Text[1] != u'F' && Text[1] != u'f') || !IsDigit(Text[2]) ||
      !IsDigit(Text[3]))
    return false;
  if (!std::all_of(Text.begin(), Text.end(), IsAlnum)) return false;
  // As for an IBAN, the first four characters are rotated to the end and a remainder of 1 means
  // valid.
  return Mod97(Text, 4) == 1;
}

String SwissQRBillPayload(const TSwissQRBill& Bill) { return TQRBillBuilder(Bill).Build(); }

String EpcPayload(const TEpcPayment& Payment) {
  // Fail and Limit mirror the builder's helpers but allow any character except controls, because
  // the EPC text is UTF-8.
  const auto Fail = [](const String& Reason) { RaiseEngineError(u"Cannot print the EPC QR code: " + Reason); };
  const auto Limit = [&Fail](const String& Value, std::size_t Max, std::u16string_view What) {
    if (Value.size() > Max)
      Fail(Format(u"the %s has %d characters, more than %d",
                  {String(What), static_cast<std::int64_t>(Value.size()), static_cast<std::int64_t>(Max)}));
    for (char16_t C : Value)
      if (C < 0x20 || (C >= 0x7F && C < 0xA0)) Fail(u"the " + String(What) + u" holds a control character");
  };
  const String Bic = WithoutSpaces(Payment.BIC);
  // An empty BIC is allowed and writes an empty line.
  if (!Bic.empty() && ((Bic.size() != 8 && Bic.size() != 11) || !std::all_of(Bic.begin(), Bic.end(), IsAlnum)))
    Fail(u"the BIC \"" + Payment.BIC + u"\" is not 8 or 11 letters and digits");
  if (Payment.Name.empty()) Fail(u"the beneficiary's name is required");
  Limit(Payment.Name, 70, u"beneficiary's name");
  const String Iban = WithoutSpaces(Payment.IBAN);
  if (!IsValidIban(Iban)) Fail(u"the IBAN \"" + Payment.IBAN + u"\" fails its check digits");
  if (Payment.Amount && !ValidAmount(*Payment.Amount))
    Fail(u"the amount " + FloatToStr(*Payment.Amount) + u" is not between 0.01 and 999999999.99");
  Limit(Payment.Purpose, 4, u"purpose");
  if (!std::all_of(Payment.Purpose.begin(), Payment.Purpose.end(), IsAlnum))
    Fail(u"the purpose \"" + Payment.Purpose + u"\" is not a code of letters and digits");
  // Reference and Text are exclusive; each is then held to its own limit.
  if (!Payment.Reference.empty() && !Payment.Text.empty()) Fail(u"a reference and a text cannot both be given");
  Limit(Payment.Reference, 35, u"reference");
  Limit(Payment.Text, 140, u"text");
  Limit(Payment.Information, 70, u"information");

  // Element order is fixed; an absent amount gives an empty element, a given one "EUR" followed by
  // two decimals.
  const String Lines[] = {u"BCD",
                          u"002",
                          u"1",
                          u"SCT",
                          Bic,
                          Payment.Name,
                          Iban,
                          Payment.Amount ? u"EUR" + AmountText(*Payment.Amount) : String(),
                          Payment.Purpose,
                          Payment.Reference,
                          Payment.Text,
                          Payment.Information};
  // Trailing empty elements are dropped; "BCD" is never empty, so the loop stops at the first
  // element at the latest.
  std::size_t Last = std::size(Lines);
  while (Lines[Last - 1].empty()) --Last;  // nothing after the last element given
  String Text;
  for (std::size_t I = 0; I < Last; ++I) {
    if (I > 0) Text += u'\n';
    Text += Lines[I];
  }
  // The limit counts UTF-8 bytes, so a text with many non-ASCII characters fails before 331
  // characters.
  if (StringToUtf8(Text).size() > 331) Fail(u"the code's text has more than 331 bytes");
  return Text;
}
