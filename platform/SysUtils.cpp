/*
 * Converts text between UTF-8, the UTF-16 String and Windows-1252, parses and prints numbers, and
 * reads the C library's locale into a FormatSettings record that is built on first use and shared
 * by later calls. Numbers are printed through one decimal form: a double becomes at most 15
 * significant digits with a decimal point position, is rounded half away from zero, and is then
 * laid out as fixed, general or scientific text. Format walks a printf-like pattern and takes its
 * typed arguments in order, in locale or invariant mode. AppendFixed has a direct integer path for
 * short coordinates. Case mapping and comparison touch ASCII letters only.
 */
#include "SysUtils.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Character.h"

// --- UTF conversions --------------------------------------------------------

String Utf8ToString(std::string_view text) {
  String out;
  // Each input byte yields at most one UTF-16 unit, and a four-byte sequence yields two, so the
  // byte count is an upper bound.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    char32_t cp;
    int extra;
    if (c < 0x80) {
      out.push_back(c);
      ++p;
      continue;
    }
    // The lead byte's high bits give the length: 110xxxxx starts two bytes, 1110xxxx three and
    // 11110xxx four. Its remaining low bits start the code point.
    if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      // A stray continuation byte, or a lead byte of 0xF8 or above, becomes one U+FFFD, and
      // decoding goes on at the next byte.
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    // end - p includes the lead byte, so it must exceed extra. A sequence cut off at the end
    // yields U+FFFD for its lead, and each following byte is then handled alone.
    if (end - p <= extra) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    bool valid = true;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Shortest-form minimums per length. An overlong "C0 80" decodes to 0, which is below 0x80, so
    // it is rejected. Its lead gives U+FFFD, and the 0x80 then gives a second U+FFFD through the
    // stray-byte branch.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!valid || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    p += extra + 1;
    // Code points above the BMP become two units; U+1F600, for example, becomes D83D DE00.
    if (cp >= 0x10000) {
      out.push_back(HighSurrogateOf(cp));
      out.push_back(LowSurrogateOf(cp));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string StringToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A pair accepted by IsSurrogatePair is combined and both units are consumed. Any other
    // surrogate unit is written as U+FFFD, which takes three bytes.
    if (i + 1 < text.size() && IsSurrogatePair(cp, text[i + 1])) {
      cp = CombineSurrogates(cp, text[i + 1]);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // Byte count by range. U+00E9, for example, takes the two-byte branch and gives C3 A9.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// --- Windows-1252 -----------------------------------------------------------

namespace {
// Code points of the bytes 0x80..0x9F; 0 marks the five unassigned bytes,
// which map to the C1 control of the same value as the platform does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

// Bytes outside 0x80..0x9F, and the table's zero entries, map to the code point of the same value.
char16_t AnsiCharToWide(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0) return kCp1252High[c - 0x80];
  return c;
}

// ASCII and 0xA0..0xFF pass straight through. Other units are found by a linear search of the 32
// table entries.
unsigned char WideCharToAnsi(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
  // The unassigned C1 values round-trip to themselves. Everything else that Windows-1252 cannot
  // hold becomes '?'.
  if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] == 0) return static_cast<unsigned char>(c);
  return '?';
}

AnsiString StringToAnsi(std::u16string_view text) {
  AnsiString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A surrogate pair is one character: one "?".
    if (i + 1 < text.size() && IsSurrogatePair(c, text[i + 1])) ++i;
    out.push_back(static_cast<char>(WideCharToAnsi(c)));
  }
  return out;
}

// One unit per byte, so the output is exactly as long as the input.
String AnsiToString(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  for (const char b : bytes) out.push_back(AnsiCharToWide(static_cast<unsigned char>(b)));
  return out;
}

// --- Exceptions -------------------------------------------------------------

Exception::Exception(String message) : FMessage(std::move(message)), FUtf8(StringToUtf8(FMessage)) {}

// FUtf8 is recomputed so that it always matches the new message.
void Exception::SetMessage(String message) {
  FMessage = std::move(message);
  FUtf8 = StringToUtf8(FMessage);
}

String SysErrorMessage(int errorCode) {
  char buffer[256];
  // The char*-returning strerror_r may hand back its own string instead of filling buffer, so the
  // returned pointer is what is read.
  const char* text = strerror_r(errorCode, buffer, sizeof buffer);
  return Utf8ToString(text);
}

void RaiseLastOSError(int errorCode) {
  throw EOSError(errorCode,
                 Format(u"System Error.  Code: %d.\n%s", {std::int64_t{errorCode}, SysErrorMessage(errorCode)}));
}

// --- Locale -----------------------------------------------------------------

namespace {

// Turns a POSIX strftime date or time format into the platform's picture form.
String PosixToPicture(const char* posix) {
  // Maps each conversion to picture letters. For example, "%d.%m.%Y" gives "dd.MM.yyyy" and
  // "%I:%M:%S %p" gives "hh:nn:ss AMPM". Other bytes are copied literally.
  String out;
  for (const char* p = posix; *p; ++p) {
    if (*p != '%') {
      out.push_back(static_cast<unsigned char>(*p));
      continue;
    }
    ++p;
    while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0') ++p;
    switch (*p) {
      case 'd':
        out += u"dd";
        break;
      case 'e':
        out += u"d";
        break;
      case 'm':
        out += u"MM";
        break;
      case 'b':
      case 'h':
        out += u"MMM";
        break;
      case 'B':
        out += u"MMMM";
        break;
      case 'y':
        out += u"yy";
        break;
      case 'Y':
        out += u"yyyy";
        break;
      case 'a':
        out += u"ddd";
        break;
      case 'A':
        out += u"dddd";
        break;
      case 'H':
        out += u"hh";
        break;
      case 'k':
        out += u"h";
        break;
      case 'I':
        out += u"hh";
        break;
      case 'l':
        out += u"h";
        break;
      case 'M':
        out += u"nn";
        break;
      case 'S':
        out += u"ss";
        break;
      case 'p':
      case 'P':
        out += u"AMPM";
        break;
      case 'r':
        out += u"hh:nn:ss AMPM";
        break;
      case 'R':
        out += u"hh:nn";
        break;
      case 'T':
        out += u"hh:nn:ss";
        break;
      case 'D':
        out += u"MM/dd/yy";
        break;
      case 'F':
        out += u"yyyy-MM-dd";
        break;
      // Time zones and any unknown conversions produce nothing.
      case 'Z':
      case 'z':
        break;
      case '%':
        out.push_back(u'%');
        break;
      // A lone '%' at the end of the format stops here, so p never steps past the terminator.
      case 0:
        return out;
      default:
        break;
    }
  }
  return out;
}

// Drops the trailing spaces left when a dropped conversion ended the format, such as "%T %Z",
// which gives "hh:nn:ss ".
String Chomp(String text) {
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

TFormatSettings ReadLocale() {
  TFormatSettings s;
  // The empty name takes the locale from the environment. If the locale cannot be created, the
  // defaults are returned unchanged.
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return s;
  const String radix = Utf8ToString(nl_langinfo_l(RADIXCHAR, loc));
  // The separator is only taken when it is one UTF-16 unit; a longer string keeps the default.
  if (radix.size() == 1) s.DecimalSeparator = radix[0];
  const String thousands = Utf8ToString(nl_langinfo_l(THOUSEP, loc));
  // An empty or multi-unit thousands separator becomes '\0', which the formatter reads as no
  // grouping.
  s.ThousandSeparator = thousands.size() == 1 ? thousands[0] : u'\0';
  const char* dateFormat = nl_langinfo_l(D_FMT, loc);
  if (*dateFormat) {
    s.ShortDateFormat = PosixToPicture(dateFormat);
    // The date separator is the first character that is not a picture letter: "dd.MM.yyyy" gives
    // '.'. If there is none, the default stays.
    for (const char16_t c : s.ShortDateFormat)
      if (c != u'd' && c != u'M' && c != u'y') {
        s.DateSeparator = c;
        break;
      }
  }
  const char* timeFormat = nl_langinfo_l(T_FMT, loc);
  if (*timeFormat) {
    s.LongTimeFormat = Chomp(PosixToPicture(timeFormat));
    // The short time drops the first ":ss", so "hh:nn:ss" becomes "hh:nn".
    String shortTime = s.LongTimeFormat;
    const auto sec = shortTime.find(u":ss");
    if (sec != String::npos) shortTime.erase(sec, 3);
    s.ShortTimeFormat = shortTime;
  }
  const char* am = nl_langinfo_l(AM_STR, loc);
  const char* pm = nl_langinfo_l(PM_STR, loc);
  if (*am) s.TimeAMString = Utf8ToString(am);
  if (*pm) s.TimePMString = Utf8ToString(pm);
  // A 12-hour locale says so through a non-empty AM/PM format.
  const char* ampmFormat = nl_langinfo_l(T_FMT_AMPM, loc);
  // The AM/PM format is used only when the locale has AM/PM strings and T_FMT neither shows them
  // already (%p, %r) nor uses 24-hour %H.
  if (*ampmFormat && (*am || *pm) && std::strstr(timeFormat, "%p") == nullptr &&
      std::strstr(timeFormat, "%r") == nullptr && std::strstr(timeFormat, "%H") == nullptr) {
    s.LongTimeFormat = Chomp(PosixToPicture(ampmFormat));
  }
  // Each nl_langinfo_l result was copied or scanned above, because those strings may belong to
  // loc.
  freelocale(loc);
  return s;
}

}  // namespace

TFormatSettings& FormatSettings() {
  // Read once, on first call; the initialisation of a function-local static is thread-safe.
  // Callers get a reference and may change the settings, and later Format and TryStrToFloat calls
  // see those changes.
  static TFormatSettings settings = ReadLocale();
  return settings;
}

// --- Conversions ------------------------------------------------------------

String IntToStr(std::int64_t value) {
  // 24 bytes fits the longest int64, "-9223372036854775808", which is 20 characters.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return String(buffer, r.ptr);
}

String IntToHex(std::uint64_t value, int digits) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  String text(buffer, r.ptr);
  for (auto& c : text)
    if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
  // digits only pads and never truncates. IntToHex(255, 4) gives "00FF".
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), u'0');
  return text;
}

// Accepts leading spaces, an optional sign, then '$' or "0x" for hex. Trailing spaces are
// rejected. "-$FF" gives -255, and "0x" with no digits fails at the empty check.
bool TryStrToInt64(const String& text, std::int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    // magnitude * base + digit stays within uint64 exactly when magnitude <= (max - digit) / base,
    // so the check runs before multiplying.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / base)
      return false;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  // Unsigned hex keeps all 64 bits: "$FFFFFFFFFFFFFFFF" gives -1.
  if (base == 16 && !negative) {
    // Hexadecimal may spell the two's complement of a negative number.
    value = static_cast<std::int64_t>(magnitude);
    return true;
  }
  if (negative) {
    // The negative side allows one more, so "-9223372036854775808" gives INT64_MIN. 0 - magnitude
    // wraps in unsigned arithmetic before the cast.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
    value = static_cast<std::int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    value = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

bool TryStrToInt(const String& text, int& value) {
  std::int64_t wide;
  if (!TryStrToInt64(text, wide)) return false;
  // After a successful parse, '$', 'x' and 'X' can only be the hex prefix, since hex digits stop
  // at 'f'.
  const bool hex = text.find_first_of(u"$xX") != String::npos;
  // Unsigned 32-bit hex wraps into int: "$FFFFFFFF" gives -1. A negative hex value such as "-$1"
  // falls through to the range check.
  if (hex && wide >= 0 && wide <= 0xFFFFFFFFLL) {
    value = static_cast<int>(static_cast<std::uint32_t>(wide));
    return true;
  }
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(wide);
  return true;
}

int StrToInt(const String& text) {
  int value;
  if (!TryStrToInt(text, value)) throw EConvertError(u"'" + text + u"' is not a valid integer value");
  return value;
}

std::int64_t StrToInt64(const String& text) {
  std::int64_t value;
  if (!TryStrToInt64(text, value)) throw EConvertError(u"'" + text + u"' is not a valid integer value");
  return value;
}

// Any parse failure, out-of-range value included, gives defaultValue.
int StrToIntDef(const String& text, int defaultValue) {
  int value;
  return TryStrToInt(text, value) ? value : defaultValue;
}

// Only the locale's decimal separator is accepted, and it is turned into '.'. With ',' as the
// separator, "1.5" is rejected. Thousand separators are never accepted.
bool TryStrToFloat(const String& text, double& value) {
  const char16_t separator = FormatSettings().DecimalSeparator;
  std::string ascii;
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == u' ') ++begin;
  while (end > begin && text[end - 1] == u' ') --end;
  if (begin == end) return false;
  for (std::size_t i = begin; i < end; ++i) {
    const char16_t c = text[i];
    if (c == separator)
      ascii.push_back('.');
    else if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E')
      ascii.push_back(static_cast<char>(c));
    else
      return false;
  }
  const char* first = ascii.data();
  // from_chars rejects a leading '+', so one is skipped. "++1" still fails.
  if (*first == '+') ++first;
  double parsed = 0;
  const auto r = std::from_chars(first, ascii.data() + ascii.size(), parsed, std::chars_format::general);
  // Magnitudes beyond double range, such as "1e400", are rejected rather than clamped.
  if (r.ec == std::errc::result_out_of_range) return false;
  // The whole text must be consumed: "1e" parses as 1 but stops at 'e', so it fails.
  if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

double StrToFloat(const String& text) {
  double value;
  if (!TryStrToFloat(text, value)) throw EConvertError(u"'" + text + u"' is not a valid floating point value");
  return value;
}

// ASCII letters only; accented letters pass through unchanged.
String UpperCase(const String& text) {
  String out = text;
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

String LowerCase(const String& text) {
  String out = text;
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// Every unit at or below the space character counts, so tabs and other control characters are
// trimmed too.
String Trim(const String& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return text.substr(begin, end - begin);
}

int CompareText(const String& a, const String& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    // Letters are folded to upper case, so '_' (0x5F) sorts after every letter: "A_" compares
    // greater than "aa".
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // On a common prefix, the shorter string sorts first: "ab" < "ABC".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The length test answers most unequal pairs without scanning.
bool SameText(const String& a, const String& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

// --- Number formatting ------------------------------------------------------

namespace {

// A finite non-negative value as decimal digits: value = 0.D1D2... x 10^Point.
struct TDecimal {
  // Holds up to 15 digits from ToDecimal. 123.45, for example, is stored as digits "12345", Count
  // 5, Point 3, and zero as Count 0.
  char Digits[24];
  int Count = 0;  // significant digits, no trailing zeros
  int Point = 0;  // position of the decimal point relative to the first digit
};

// The value rounded to 15 significant digits, the precision a double carries.
TDecimal ToDecimal(double magnitude) {
  TDecimal d;
  if (magnitude == 0) return d;
  char buffer[40];
  // Scientific form with 14 decimals gives 15 significant digits. 0.1 becomes
  // "1.00000000000000e-01": digits "1", Point 0.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14);
  const char* p = buffer;
  const char* e = std::find(buffer, r.ptr, 'e');
  for (; p < e; ++p)
    if (*p != '.') d.Digits[d.Count++] = *p;
  int exponent = 0;
  // from_chars rejects '+', so it is skipped before the exponent is read.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
  // d.ddd x 10^e equals 0.dddd x 10^(e+1).
  d.Point = exponent + 1;
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
  return d;
}

// Keeps `keep` digits (may be <= 0), rounding half away from zero.
void RoundDecimal(TDecimal& d, int keep) {
  // A negative keep means even the first digit lies past the rounding point, so the value becomes
  // zero.
  if (keep >= d.Count) return;
  if (keep < 0) {
    d.Count = 0;
    return;
  }
  // Halves round up. With "12345" and keep 4, the '5' rounds up to "1235". With keep 0, 0.6
  // (digits "6", Point 0) rounds up to 1.
  const bool up = d.Digits[keep] >= '5';
  d.Count = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.Digits[i] == '9') --i;
    // Every kept digit was 9: "9995" with keep 3 becomes "1" with Point raised by one, that is
    // 999.5 becomes 1000.
    if (i < 0) {
      d.Digits[0] = '1';
      d.Count = 1;
      d.Point += 1;
    } else {
      d.Digits[i] += 1;
      d.Count = i + 1;
    }
  }
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
}

// Positions outside the stored digits read as '0', supplying both leading and trailing zeros.
char DigitAt(const TDecimal& d, int index) { return index >= 0 && index < d.Count ? d.Digits[index] : '0'; }

// Fixed notation with `decimals` decimals of a non-negative value.
void WriteFixedDigits(std::string& out, const TDecimal& d, int decimals, char separator, char thousands = 0) {
  // A value below 1 still writes one integer '0'.
  const int intDigits = d.Count == 0 ? 1 : std::max(d.Point, 1);
  for (int i = 0; i < intDigits; ++i) {
    // A separator goes before each position whose remaining digit count is a multiple of 3:
    // 1234567 gives 1,234,567.
    if (thousands && i > 0 && (intDigits - i) % 3 == 0) out.push_back(thousands);
    out.push_back(d.Count == 0 ? '0' : DigitAt(d, i - (intDigits - d.Point)));
  }
  if (decimals > 0) {
    out.push_back(separator);
    // Decimals continue from index Point. For 0.05 (digits "5", Point -1) with 2 decimals, this
    // gives "0.05".
    for (int i = 0; i < decimals; ++i) out.push_back(DigitAt(d, d.Point + i));
  }
}

struct TNumberMode {
  bool Invariant;
  char Separator;
};

// Invariant output is clamped to the int32 range.
constexpr double kInvariantLimit = 2147483647.0;

// Returns false for NaN/Inf in locale mode (written by the caller).
double Sanitize(double value, const TNumberMode& mode) {
  if (!mode.Invariant) return value;
  if (std::isnan(value)) return 0;
  if (value > kInvariantLimit) return kInvariantLimit;
  if (value < -kInvariantLimit) return -kInvariantLimit;
  return value;
}

void FormatFixedNumber(std::string& out, double value, int decimals, const TNumberMode& mode, char thousands = 0) {
  value = Sanitize(value, mode);
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    return;
  }
  decimals = std::clamp(decimals, 0, 18);
  TDecimal d = ToDecimal(std::fabs(value));
  // Keeps digits up to the last decimal: 2.345 with 2 decimals keeps 3 digits and rounds "2345" to
  // "235", giving "2.35".
  RoundDecimal(d, d.Point + decimals);
  // The sign is written only if a nonzero digit survives, so -0.001 with 2 decimals gives "0.00".
  if (value < 0 && d.Count > 0) out.push_back('-');
  WriteFixedDigits(out, d, decimals, mode.Separator, thousands);
}

void FormatGeneralNumber(std::string& out, double value, int digits, const TNumberMode& mode) {
  value = Sanitize(value, mode);
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    return;
  }
  // Zero or negative digits mean 15, which is also the upper limit.
  digits = std::clamp(digits <= 0 ? 15 : digits, 1, 15);
  TDecimal d = ToDecimal(std::fabs(value));
  RoundDecimal(d, digits);
  if (d.Count == 0) {
    out.push_back('0');
    return;
  }
  if (value < 0) out.push_back('-');
  const int exponent = d.Point - 1;
  // Fixed notation is used for exponents from -5 up to digits - 1, and invariant mode always uses
  // it. 1234567 with 3 digits gives "1.23E6", and 0.0000012 gives "1.2E-6".
  if (mode.Invariant || (exponent >= -5 && exponent < digits)) {
    // Writes only as many decimals as significant digits remain, so there are no trailing zeros.
    WriteFixedDigits(out, d, std::max(0, d.Count - d.Point), mode.Separator);
    return;
  }
  out.push_back(d.Digits[0]);
  if (d.Count > 1) {
    out.push_back(mode.Separator);
    out.append(d.Digits + 1, d.Digits + d.Count);
  }
  out.push_back('E');
  char buffer[8];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, exponent);
  out.append(buffer, r.ptr);
}

void FormatScientificNumber(std::string& out, double value, int digits, const TNumberMode& mode) {
  // Invariant mode never uses exponents, so it falls back to the general fixed form.
  if (mode.Invariant) {
    FormatGeneralNumber(out, value, digits, mode);
    return;
  }
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    return;
  }
  digits = std::clamp(digits <= 0 ? 15 : digits, 1, 15);
  TDecimal d = ToDecimal(std::fabs(value));
  RoundDecimal(d, digits);
  if (value < 0 && d.Count > 0) out.push_back('-');
  // Zero prints with exponent 0.
  const int exponent = d.Count == 0 ? 0 : d.Point - 1;
  out.push_back(DigitAt(d, 0));
  // Pads to exactly `digits` digits and writes the exponent signed with at least three digits.
  // 1234.5 with 4 digits gives "1.235E+003".
  if (digits > 1) {
    out.push_back(mode.Separator);
    for (int i = 1; i < digits; ++i) out.push_back(DigitAt(d, i));
  }
  out.push_back('E');
  out.push_back(exponent < 0 ? '-' : '+');
  char buffer[8];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, std::abs(exponent));
  for (auto n = r.ptr - buffer; n < 3; ++n) out.push_back('0');
  out.append(buffer, r.ptr);
}

[[noreturn]] void RaiseFormatError(const String& format) {
  throw EConvertError(u"Format '" + format + u"' invalid or incompatible with argument");
}

// Formats into UTF-16. Text arguments are kept as they are; number pieces are
// ASCII and widened.
String FormatCore(const String& format, std::initializer_list<TVarRec> args, const TNumberMode& mode) {
  String out;
  out.reserve(format.size() + 16);
  const TVarRec* arg = args.begin();
  const TVarRec* argEnd = args.end();
  std::string number;
  // Arguments are consumed strictly in order; running out raises the format error.
  auto nextArg = [&]() -> const TVarRec& {
    if (arg == argEnd) RaiseFormatError(format);
    return *arg++;
  };
  // '*' takes an int64 argument clamped to -1..2^20. Literal digits may not exceed 2^20. -1 means
  // no value was given.
  auto readCount = [&](std::size_t& i) {
    if (i < format.size() && format[i] == u'*') {
      ++i;
      const auto* value = std::get_if<std::int64_t>(&nextArg());
      if (!value) RaiseFormatError(format);
      return static_cast<int>(std::clamp<std::int64_t>(*value, -1, 1 << 20));
    }
    int n = -1;
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
      n = (n < 0 ? 0 : n) * 10 + (format[i] - u'0');
      if (n > (1 << 20)) RaiseFormatError(format);
      ++i;
    }
    return n;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      out.push_back(format[i]);
      continue;
    }
    // A '%' at the very end of the format is an error.
    if (++i >= format.size()) RaiseFormatError(format);
    if (format[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    bool left = false;
    if (format[i] == u'-') {
      left = true;
      ++i;
    }
    int width = readCount(i);
    int precision = -1;
    if (i < format.size() && format[i] == u'.') {
      ++i;
      // A negative '*' precision counts as 0.
      precision = std::max(0, readCount(i));
    }
    if (i >= format.size()) RaiseFormatError(format);
    char16_t type = format[i];
    // Type letters are case-insensitive.
    if (type >= u'A' && type <= u'Z') type = static_cast<char16_t>(type + 32);
    String piece;
    const TVarRec& value = nextArg();
    number.clear();
    auto asDouble = [&]() {
      if (const auto* d = std::get_if<double>(&value)) return *d;
      if (const auto* n = std::get_if<std::int64_t>(&value)) return static_cast<double>(*n);
      RaiseFormatError(format);
    };
    switch (type) {
      case u'd':
      case u'u':
      case u'x': {
        const auto* n = std::get_if<std::int64_t>(&value);
        if (!n) RaiseFormatError(format);
        std::uint64_t magnitude;
        bool negative = false;
        if (type == u'd') {
          negative = *n < 0;
          magnitude = negative ? 0 - static_cast<std::uint64_t>(*n) : static_cast<std::uint64_t>(*n);
        } else {
          // 'u' prints the low 32 bits, so -1 gives 4294967295.
          magnitude = type == u'u' ? static_cast<std::uint32_t>(*n) : static_cast<std::uint64_t>(*n);
          // 'x' prints negatives in int32 range as 32 bits (-1 gives "FFFFFFFF"). Smaller
          // negatives print all 64 bits.
          if (type == u'x' && *n >= std::numeric_limits<std::int32_t>::min() && *n < 0)
            magnitude = static_cast<std::uint32_t>(*n);
        }
        char buffer[24];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, type == u'x' ? 16 : 10);
        std::string digits(buffer, r.ptr);
        if (type == u'x')
          for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // For integers, precision is a minimum digit count, zero-filled after the sign: "%.4d"
        // with -5 gives "-0005".
        if (precision > static_cast<int>(digits.size()))
          digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        if (negative) number.push_back('-');
        number += digits;
        break;
      }
      case u'f':
        // 'f' and 'n' default to 2 decimals. 'n' groups thousands with the locale separator, and
        // invariant mode does not group.
        FormatFixedNumber(number, asDouble(), precision < 0 ? 2 : precision, mode);
        break;
      case u'n':
        FormatFixedNumber(number, asDouble(), precision < 0 ? 2 : precision, mode,
                          mode.Invariant ? '\0' : static_cast<char>(FormatSettings().ThousandSeparator));
        break;
      case u'g':
        // 'g' and 'e' default to 15 significant digits.
        FormatGeneralNumber(number, asDouble(), precision < 0 ? 15 : precision, mode);
        break;
      case u'e':
        FormatScientificNumber(number, asDouble(), precision < 0 ? 15 : precision, mode);
        break;
      case u's': {
        const auto* s = std::get_if<String>(&value);
        if (!s) RaiseFormatError(format);
        // Precision truncates strings: "%.2s" with "abc" gives "ab".
        piece = precision >= 0 && static_cast<std::size_t>(precision) < s->size()
                    ? s->substr(0, static_cast<std::size_t>(precision))
                    : *s;
        break;
      }
      default:
        RaiseFormatError(format);
    }
    // Number pieces are ASCII. The separator byte is replaced by '.' in invariant mode and by the
    // locale's decimal separator otherwise.
    if (type != u's') {
      for (const char c : number) {
        // The locale separator may be outside ASCII; it was written as its low byte.
        piece.push_back(c == mode.Separator ? (mode.Invariant ? u'.' : FormatSettings().DecimalSeparator)
                                            : static_cast<char16_t>(static_cast<unsigned char>(c)));
      }
    }
    // Width pads with spaces, on the right after '-' and otherwise on the left. It never
    // truncates.
    if (width > static_cast<int>(piece.size())) {
      const String pad(static_cast<std::size_t>(width) - piece.size(), u' ');
      if (left)
        piece += pad;
      else
        piece.insert(0, pad);
    }
    out += piece;
  }
  return out;
}

// The separator goes through the digit writers as a byte that cannot be a
// digit, sign or letter, and is turned into the locale's character at the end.
constexpr char kSeparatorMark = '\x01';

}  // namespace

// Uses the locale's separators and allows exponent notation.
String Format(const String& format, std::initializer_list<TVarRec> args) {
  return FormatCore(format, args, TNumberMode{false, kSeparatorMark});
}

// Always writes '.' as the decimal point, has no grouping, prints numbers in fixed form, and
// clamps them to the int32 range.
String FormatInvariant(const String& format, std::initializer_list<TVarRec> args) {
  return FormatCore(format, args, TNumberMode{true, kSeparatorMark});
}

// Bytes are read and written as Windows-1252, so characters outside it come back as '?'.
std::string FormatInvariantA(std::string_view format, std::initializer_list<TVarRec> args) {
  return StringToAnsi(FormatInvariant(AnsiToString(format), args));
}

namespace {

// "00" to "99", for writing two digits at a time.
constexpr std::array<char, 200> DigitPairs = [] {
  // pairs[2i] and pairs[2i + 1] are the tens and units digits of i.
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the `count` lowest decimal digits of `value` before p, two at a
// time where it can; returns the new start.
char* PutDigits(char* p, std::uint64_t value, int count) {
  // Writes backwards from p, always exactly `count` digits with leading zeros: 7 with count 3
  // gives "007".
  for (; count >= 2; count -= 2, value /= 100) {
    p -= 2;
    std::memcpy(p, &DigitPairs[2 * (value % 100)], 2);
  }
  if (count > 0) *--p = static_cast<char>('0' + value % 10);
  return p;
}

// The digits of whole / 10^Decimals with Decimals decimals; a constant
// divisor lets the compiler divide by multiplying.
template <int Decimals>
void AppendScaled(std::string& out, std::uint64_t whole, bool negative) {
  // A compile-time 10^Decimals.
  constexpr std::uint64_t Scale = [] {
    std::uint64_t scale = 1;
    for (int i = 0; i < Decimals; ++i) scale *= 10;
    return scale;
  }();
  char buffer[32];
  char* end = buffer + sizeof buffer;
  // The fraction part keeps its leading zeros: whole 12305 with 2 decimals gives "123.05".
  char* p = PutDigits(end, whole % Scale, Decimals);
  if (Decimals > 0) *--p = '.';
  const std::uint64_t integer = whole / Scale;
  int digits = 1;
  // Counts the integer digits, at least one, so a value below 1 still writes "0".
  for (std::uint64_t rest = integer; rest >= 10; rest /= 10) ++digits;
  p = PutDigits(p, integer, digits);
  // No sign is written when the result rounded to zero, which matches FormatFixedNumber.
  if (negative && whole > 0) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

// AppendFixed without the decimal expansion, for the coordinates that PDF
// content is made of. The general path rounds to 15 significant digits first
// and then half away from zero at `decimals`; for |value| < 10^6 and at most 6
// decimals the first rounding moves value * 10^decimals by less than 5e-4, so
// rounding that product directly gives the same digits unless it lies within
// 1e-3 of a half, which is left to the general path. False when not handled.
bool TryAppendFixedFast(std::string& out, double value, int decimals) {
  static constexpr double Powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  // The negated comparison also rejects NaN.
  if (decimals < 0 || decimals > 6 || !(std::fabs(value) < 1e6)) return false;
  const double scaled = std::fabs(value) * Powers[decimals];
  auto whole = static_cast<std::uint64_t>(scaled);
  const double rest = scaled - static_cast<double>(whole);
  // Products within 1e-3 of a half go to the general path, where the 15-digit rounding decides.
  if (std::fabs(rest - 0.5) < 1e-3) return false;
  // Rounds the magnitude, which is half away from zero. 1.2349 with 3 decimals: scaled 1234.9
  // becomes 1235, giving "1.235".
  if (rest > 0.5) ++whole;
  // Indexed by decimals, which was checked to be 0..6 above.
  static constexpr void (*Append[])(std::string&, std::uint64_t, bool) = {
      AppendScaled<0>, AppendScaled<1>, AppendScaled<2>, AppendScaled<3>,
      AppendScaled<4>, AppendScaled<5>, AppendScaled<6>};
  Append[decimals](out, whole, value < 0);
  return true;
}

}  // namespace

void AppendFixed(std::string& out, double value, int decimals) {
  if (TryAppendFixedFast(out, value, decimals)) return;
  // Invariant rules, with '.' as the separator.
  FormatFixedNumber(out, value, decimals, TNumberMode{true, '.'});
}

void AppendGeneral(std::string& out, double value, int digits) {
  // Invariant mode, so the output is fixed notation with up to `digits` significant digits.
  FormatGeneralNumber(out, value, digits, TNumberMode{true, '.'});
}

String FloatToStr(double value) {
  std::string text;
  // Locale general form with 15 digits, so exponents can appear: 1e20 gives "1E20".
  FormatGeneralNumber(text, value, 15, TNumberMode{false, kSeparatorMark});
  String out;
  for (const char c : text)
    out.push_back(c == kSeparatorMark ? FormatSettings().DecimalSeparator : static_cast<char16_t>(c));
  return out;
}
