#pragma once
// Text, numbers and exceptions of the platform layer.
//
// Engine text is UTF-16 (`String`). The ANSI code page is Windows-1252: every
// conversion to it turns an unmappable character into "?". Number parsing and
// `Format` follow the user's locale through `FormatSettings`; `FormatInvariant`
// always writes "." and never an exponent, for byte formats such as PDF.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

using String = std::u16string;
using AnsiString = std::string;  // bytes in the ANSI code page (Windows-1252)

// UTF-8 <-> UTF-16. Invalid UTF-8 and lone surrogates become U+FFFD.
String Utf8ToString(std::string_view text);
std::string StringToUtf8(std::u16string_view text);

// UTF-16 <-> Windows-1252; unmappable characters become '?'.
AnsiString StringToAnsi(std::u16string_view text);
char16_t AnsiCharToWide(unsigned char c);
String AnsiToString(std::string_view bytes);
// The code-page byte of one character, or '?' when the code page lacks it.
unsigned char WideCharToAnsi(char16_t c);

// --- Exceptions -----------------------------------------------------------
// The base of every platform and engine error. `Message` is the text shown to
// users; `what` gives the same text in UTF-8.
class Exception : public std::exception {
 public:
  explicit Exception(String message);
  const String& Message() const { return FMessage; }
  void SetMessage(String message);
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  String FMessage;
  std::string FUtf8;
};

// The silent abort: ends an operation without an error being shown.
class EAbort : public Exception {
 public:
  EAbort() : Exception(u"Operation aborted") {}
  explicit EAbort(String message) : Exception(std::move(message)) {}
};
class EConvertError : public Exception {
  using Exception::Exception;
};
class EStreamError : public Exception {
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError(u"Stream read error") {}
  explicit EReadError(String message) : EStreamError(std::move(message)) {}
};
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError(u"Stream write error") {}
  explicit EWriteError(String message) : EStreamError(std::move(message)) {}
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception(u"Invalid class typecast") {}
  explicit EInvalidCast(String message) : Exception(std::move(message)) {}
};
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception(u"Abstract Error") {}
  explicit EAbstractError(String message) : Exception(std::move(message)) {}
};
class EOSError : public Exception {
 public:
  EOSError(int errorCode, String message) : Exception(std::move(message)), FErrorCode(errorCode) {}
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception(u"Out of memory") {}
};

// Raises EOSError for errno value `errorCode` ("System Error.  Code: %d.\n%s").
[[noreturn]] void RaiseLastOSError(int errorCode);
// The system's text for an errno value.
String SysErrorMessage(int errorCode);

// --- Locale ---------------------------------------------------------------
// The user's formatting conventions, read once from the process locale
// (LC_NUMERIC and LC_TIME as set by the environment: LANG/LC_ALL). Tests may
// change the fields; they are process-wide like the platform's own.
struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  String ShortDateFormat = u"M/d/yyyy";
  String LongDateFormat = u"dddd, MMMM d, yyyy";
  String ShortTimeFormat = u"h:nn AMPM";
  String LongTimeFormat = u"h:nn:ss AMPM";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
};
TFormatSettings& FormatSettings();

// --- Conversions ----------------------------------------------------------
String IntToStr(std::int64_t value);
String IntToHex(std::uint64_t value, int digits);
// Decimal, or hexadecimal with a "$", "0x" or "0X" prefix; surrounding blanks
// are not allowed. Raises EConvertError "'%s' is not a valid integer value".
int StrToInt(const String& text);
std::int64_t StrToInt64(const String& text);
bool TryStrToInt(const String& text, int& value);
bool TryStrToInt64(const String& text, std::int64_t& value);
int StrToIntDef(const String& text, int defaultValue);
// Uses FormatSettings().DecimalSeparator; raises EConvertError
// "'%s' is not a valid floating point value".
double StrToFloat(const String& text);
bool TryStrToFloat(const String& text, double& value);
// Shortest text that reads back as the same value (15 significant digits at most).
String FloatToStr(double value);

String UpperCase(const String& text);               // ASCII letters only
String LowerCase(const String& text);               // ASCII letters only
String Trim(const String& text);                    // removes characters <= ' ' at both ends
int CompareText(const String& a, const String& b);  // ASCII case-insensitive
bool SameText(const String& a, const String& b);

// --- Format ---------------------------------------------------------------
// One argument of Format: an integer, a floating-point number or a text.
using TVarRec = std::variant<std::int64_t, double, String>;

// printf-style formatting with the platform's rules: %d, %u, %x (upper-case
// hex), %s, %f, %g, %e, %n, %% with optional "-" flag, width and precision
// ("*" reads them from the arguments). For %d and %x the precision is the
// minimum number of digits; for %f and %n the number of decimals (halves
// rounded away from zero after rounding to 15 significant digits); for %g the
// number of significant digits, trailing zeros dropped. A specifier that does
// not fit its argument raises EConvertError "Format '%s' invalid or
// incompatible with argument".
String Format(const String& format, std::initializer_list<TVarRec> args);
// The same with "." as decimal separator whatever the locale, and never an
// exponent: %g and %e write fixed notation. NaN becomes 0; magnitudes beyond
// 2147483647 are clamped to it; "-0" is written as "0".
String FormatInvariant(const String& format, std::initializer_list<TVarRec> args);
// Byte-string variant of FormatInvariant for byte formats; the format and text
// arguments are taken as Windows-1252.
std::string FormatInvariantA(std::string_view format, std::initializer_list<TVarRec> args);

// Appends `value` in fixed notation with `decimals` decimals ("%.Nf" rules of
// FormatInvariant) to `out`. The fast path for byte writers.
void AppendFixed(std::string& out, double value, int decimals);
// Appends `value` with at most `digits` significant digits, trailing zeros and
// a trailing "." dropped, never in exponent form ("%.Ng" of FormatInvariant).
void AppendGeneral(std::string& out, double value, int digits);
