/*
 * Implements the platform's day-count dates: encoding, decoding and formatting all share Split,
 * which cuts a double into whole days from day zero and milliseconds into the day. DecodeDate,
 * DecodeTime and DayOfWeek return zeros when Split rejects a value, and AppendFormat then prints
 * those zeros as numbers and omits day names. Now reads a replaceable process-wide clock behind a
 * mutex and falls back to the local system time. AppendFormat walks a picture token by token and
 * recurses into FormatSettings formats for the composite codes.
 */
#include "DateUtils.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace {

constexpr std::int64_t MSecsPerDay = 86400000;
// Days from 0001-01-01 to 1899-12-30, the platform's day zero.
constexpr int DateDelta = 693594;
// Split accepts values up to one day beyond either bound.
constexpr double MinDateTime = -693593.0;      // 0001-01-01
constexpr double MaxDateTime = 2958465.99999;  // 9999-12-31 23:59:59.999

// Indexed by DayOfWeek minus one and by month minus one; callers check the index first.
const char16_t* const ShortDayNames[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const LongDayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                        u"Thursday", u"Friday", u"Saturday"};
const char16_t* const ShortMonthNames[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const LongMonthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                          u"July",    u"August",   u"September", u"October", u"November", u"December"};

std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<TDateTime()>& Clock() {
  static std::function<TDateTime()> clock;
  return clock;
}

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12; no other value is checked here.
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

TDateTime SystemNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // A leap second (tm_sec 60) is clamped to 59, because EncodeTime would throw on it.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms));
}

// Splits a date-time into whole days since day zero and milliseconds into the
// day. The time of a negative value counts forward from midnight as well.
bool Split(TDateTime dt, std::int64_t& days, std::int64_t& ms) {
  // Rejects NaN and infinities so the integer casts below stay defined.
  if (!std::isfinite(dt) || dt < MinDateTime - 1 || dt > MaxDateTime + 1) return false;
  days = static_cast<std::int64_t>(std::trunc(dt));
  ms = std::llround(std::fabs(dt - static_cast<double>(days)) * MSecsPerDay);
  // Rounding can reach a full day, e.g. 0.9999999999 gives 86400000 ms; the carry moves days one
  // step away from zero and the time becomes midnight.
  if (ms >= MSecsPerDay) {
    ms = 0;
    days += dt >= 0 ? 1 : -1;
  }
  return true;
}

void AppendNumber(String& out, int value, int digits) {
  String text = IntToStr(value);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), u'0');
  out += text;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool StartsWithNoCase(const String& text, std::size_t at, std::u16string_view word) {
  // Requires at <= text.size(); every caller passes an index inside the text.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(text[at + i]) != Upper(word[i])) return false;
  return true;
}

// Whether an am/pm specifier follows `from`, outside quoted text.
bool Uses12HourClock(const String& picture, std::size_t from) {
  for (std::size_t i = from; i < picture.size(); ++i) {
    const char16_t c = picture[i];
    if (c == u'"' || c == u'\'') {
      const std::size_t close = picture.find(c, i + 1);
      // An unclosed quote runs to the end of the picture, so nothing after it counts.
      if (close == String::npos) return false;
      i = close;
    } else if ((c == u'a' || c == u'A') &&
               (StartsWithNoCase(picture, i, u"am/pm") || StartsWithNoCase(picture, i, u"a/p") ||
                StartsWithNoCase(picture, i, u"ampm"))) {
      return true;
    }
  }
  return false;
}

void AppendFormat(String& out, const String& picture, TDateTime dt, int level) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, minute, second, ms);
  const int weekDay = DayOfWeek(dt);
  const TFormatSettings& fs = FormatSettings();
  char16_t lastToken = 0;
  bool use12Hour = false;
  std::size_t i = 0;
  auto countOf = [&](char16_t c, std::size_t start) {
    std::size_t n = 0;
    while (start + n < picture.size() && Upper(picture[start + n]) == Upper(c)) ++n;
    return n;
  };
  while (i < picture.size()) {
    const char16_t starter = picture[i];
    char16_t token = Upper(starter);
    if (token >= u'A' && token <= u'Z') {
      // An M after H, with only non-letters between, is the minute: "hh:mm" gives minutes, but in
      // "hh d mm" the d resets it to month.
      if (token == u'M' && lastToken == u'H') token = u'N';
      lastToken = token;
    }
    switch (token) {
      case u'Y': {
        const std::size_t n = countOf(starter, i);
        i += n;
        // Two or fewer letters print the year modulo 100; three or more print four digits, so
        // "yyy" equals "yyyy".
        if (n <= 2)
          AppendNumber(out, year % 100, 2);
        else
          AppendNumber(out, year, 4);
        break;
      }
      case u'M': {
        const std::size_t n = countOf(starter, i);
        i += n;
        // Only a failed decode leaves month 0; it is then printed as a number rather than indexing
        // the name tables.
        if (month < 1 || month > 12) {
          AppendNumber(out, month, n >= 2 ? 2 : 1);
        } else if (n == 1 || n == 2) {
          AppendNumber(out, month, static_cast<int>(n));
        } else {
          out += n == 3 ? ShortMonthNames[month - 1] : LongMonthNames[month - 1];
        }
        break;
      }
      case u'D': {
        const std::size_t n = countOf(starter, i);
        i += n;
        if (n <= 2) {
          AppendNumber(out, day, static_cast<int>(n));
        } else if (n <= 4) {
          if (weekDay >= 1) out += n == 3 ? ShortDayNames[weekDay - 1] : LongDayNames[weekDay - 1];
        } else if (level < 2) {
          AppendFormat(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, dt, level + 1);
        }
        break;
      }
      case u'H': {
        const std::size_t n = countOf(starter, i);
        i += n;
        // The 12-hour check looks only at the picture after the hours. For example, hour 0 prints
        // 12 and hour 13 prints 1.
        use12Hour = Uses12HourClock(picture, i);
        int h = hour;
        if (use12Hour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, n >= 2 ? 2 : 1);
        break;
      }
      case u'N': {
        const std::size_t n = countOf(starter, i);
        i += n;
        AppendNumber(out, minute, n >= 2 ? 2 : 1);
        break;
      }
      case u'S': {
        const std::size_t n = countOf(starter, i);
        i += n;
        AppendNumber(out, second, n >= 2 ? 2 : 1);
        break;
      }
      case u'Z': {
        const std::size_t n = countOf(starter, i);
        i += n;
        // With fewer than three letters there is no padding: 5 ms prints "5", while "zzz" prints
        // "005".
        AppendNumber(out, ms, n >= 3 ? 3 : 1);
        break;
      }
      case u'T': {
        const std::size_t n = countOf(starter, i);
        i += n;
        if (level < 2) AppendFormat(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, level + 1);
        break;
      }
      case u'C':
        ++i;
        if (level < 2) {
          AppendFormat(out, fs.ShortDateFormat, dt, level + 1);
          // Milliseconds are not tested, so 00:00:00.500 counts as midnight and prints only the
          // date.
          if (hour != 0 || minute != 0 || second != 0) {
            out += u' ';
            AppendFormat(out, fs.LongTimeFormat, dt, level + 1);
          }
        }
        break;
      case u'A':
        if (StartsWithNoCase(picture, i, u"am/pm")) {
          // The letter case of the picture carries over: "am/pm" gives "pm".
          out += picture.substr(hour >= 12 ? i + 3 : i, 2);
          i += 5;
        } else if (StartsWithNoCase(picture, i, u"a/p")) {
          out += picture[hour >= 12 ? i + 2 : i];
          i += 3;
        } else if (StartsWithNoCase(picture, i, u"ampm")) {
          out += hour >= 12 ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          // A lone a or A that starts no specifier is copied as written.
          out += starter;
          ++i;
        }
        break;
      case u'/':
        out += fs.DateSeparator;
        ++i;
        break;
      case u':':
        out += fs.TimeSeparator;
        ++i;
        break;
      case u'"':
      case u'\'': {
        const std::size_t close = picture.find(starter, i + 1);
        const std::size_t end = close == String::npos ? picture.size() : close;
        out.append(picture, i + 1, end - i - 1);
        // An unclosed quote makes the rest of the picture literal.
        i = close == String::npos ? picture.size() : close + 1;
        break;
      }
      default:
        out += starter;
        ++i;
    }
  }
}

}  // namespace

TDateTime Now() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard lock(ClockMutex());
    // Copies the clock so it is called outside the lock; a clock that itself calls Now or
    // SetNowFunction would otherwise deadlock on the non-recursive mutex.
    clock = Clock();
  }
  return clock ? clock() : SystemNow();
}

// trunc moves toward zero, which matches Split's day part for negative values.
TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime now = Now();
  // The absolute fraction makes the time of a negative date positive: -1.25 gives 0.25, i.e.
  // 06:00.
  return std::fabs(now - std::trunc(now));
}

void SetNowFunction(std::function<TDateTime()> clock) {
  std::lock_guard lock(ClockMutex());
  Clock() = std::move(clock);
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  int days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  const int y = year - 1;
  // Adds the days of all earlier years, counting leap days. As an example, 1899-12-30 gives 30 +
  // 334 + 1898*365 + 474 - 18 + 4 = 693594, and subtracting DateDelta yields 0.
  days += y * 365 + y / 4 - y / 100 + y / 400;
  result = days - DateDelta;
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return false;
  // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError(u"Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, result))
    throw EConvertError(u"Invalid argument to time encode");
  return result;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  std::int64_t days = 0, ms = 0;
  year = month = day = 0;
  if (!Split(dt, days, ms)) return;
  // Day zero gives n = 693593; the upper limit 3652058 is 9999-12-31.
  std::int64_t n = days + DateDelta - 1;  // days since 0001-01-01
  if (n < 0 || n > 3652058) return;
  int y = 1;
  const std::int64_t d400 = 146097, d100 = 36524, d4 = 1461;
  y += static_cast<int>(n / d400) * 400;
  n %= d400;
  std::int64_t c = n / d100;
  // Only the last day of a 400-year cycle gives 4 centuries. Clamping to 3 keeps that day as 31
  // December of the cycle's leap year, n = 365 in year 400.
  if (c == 4) c = 3;
  y += static_cast<int>(c) * 100;
  n -= c * d100;
  y += static_cast<int>(n / d4) * 4;
  n %= d4;
  std::int64_t yy = n / 365;
  // Likewise the last day of a 4-year cycle (n = 1460) would count as a fifth year; clamping makes
  // it day 366 of the leap year.
  if (yy == 4) yy = 3;
  y += static_cast<int>(yy);
  n -= yy * 365;
  int m = 1;
  while (n >= DaysInMonth(y, m)) {
    n -= DaysInMonth(y, m);
    ++m;
  }
  year = y;
  month = m;
  day = static_cast<int>(n) + 1;
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& millisecond) {
  std::int64_t days = 0, ms = 0;
  hour = minute = second = millisecond = 0;
  if (!Split(dt, days, ms)) return;
  // ms is below a full day after Split's carry, so hour stays within 0 to 23.
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  millisecond = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime dt) {
  std::int64_t days = 0, ms = 0;
  if (!Split(dt, days, ms)) return 0;
  // Day zero, 1899-12-30, was a Saturday.
  return static_cast<int>(((days + DateDelta) % 7 + 7) % 7) + 1;
}

String FormatDateTime(const String& picture, TDateTime dt) {
  String out;
  AppendFormat(out, picture.empty() ? String(u"c") : picture, dt, 0);
  return out;
}

// These wrappers read FormatSettings on each call, so later changes to the settings take effect.
String DateToStr(TDateTime dt) { return FormatDateTime(FormatSettings().ShortDateFormat, dt); }
String TimeToStr(TDateTime dt) { return FormatDateTime(FormatSettings().LongTimeFormat, dt); }
String DateTimeToStr(TDateTime dt) { return FormatDateTime(u"c", dt); }
