#pragma once
// Dates and times as the platform keeps them: a double counting days since
// 1899-12-30 00:00, the fraction being the time of day. Formatting follows the
// platform's picture codes and the process-wide FormatSettings().
#include <functional>

#include "SysUtils.h"

using TDateTime = double;

// The current local date and time, from the clock set by SetNowFunction or,
// when none is set, the system clock.
TDateTime Now();
TDateTime Date();  // Now() without the time of day
TDateTime Time();  // the time of day of Now()
// Replaces the clock process-wide (tests make the date fixed); an empty
// function restores the system clock.
void SetNowFunction(std::function<TDateTime()> clock);

// Raises EConvertError "Invalid argument to date encode" or "Invalid argument
// to time encode" for values outside the calendar (years 1-9999) or the day.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& millisecond);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
bool IsLeapYear(int year);

// Formats `dt` by a picture:
//   d dd ddd dddd   day, two-digit day, short and long day name
//   ddddd dddddd    short and long date format of FormatSettings
//   m mm mmm mmmm   month (minute instead when following h/hh), names
//   M ... also in upper case; yy yyyy  year; h hh  hour; n nn  minute;
//   s ss  second; z zzz  milliseconds; t tt  short and long time format;
//   c  short date, then the long time unless it is midnight;
//   am/pm a/p  12-hour clock with that text (letter case as written);
//   ampm  12-hour clock with TimeAMString/TimePMString;
//   / :   date and time separators; "..." and '...' literal text.
// Day and month names are English. An empty picture means "c".
String FormatDateTime(const String& picture, TDateTime dt);
String DateToStr(TDateTime dt);      // ShortDateFormat
String TimeToStr(TDateTime dt);      // LongTimeFormat
String DateTimeToStr(TDateTime dt);  // "c"
