// Dates: encoding, decoding, the injectable clock and picture formatting.
#include <gtest/gtest.h>

#include "DateUtils.h"

namespace {

// Restores the process-wide settings a test changes.
class DateUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { FSaved = FormatSettings(); }
  void TearDown() override {
    FormatSettings() = FSaved;
    SetNowFunction(nullptr);
  }

 private:
  TFormatSettings FSaved;
};

TEST_F(DateUtilsTest, EncodeAndDecodeAroundDayZero) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0, 0), 0.75);
  for (const auto& [y, m, d] :
       {std::tuple{1, 1, 1}, {1899, 12, 29}, {1900, 2, 28}, {2000, 2, 29}, {2024, 12, 31}, {9999, 12, 31}}) {
    int year = 0, month = 0, day = 0;
    // Noon: before day zero the time of day is the fraction's magnitude.
    const TDateTime date = EncodeDate(y, m, d);
    DecodeDate(date < 0 ? date - 0.5 : date + 0.5, year, month, day);
    EXPECT_EQ(std::tie(year, month, day), std::tie(y, m, d));
  }
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(EncodeDate(2024, 3, 5) + EncodeTime(13, 4, 59, 999), h, n, s, ms);
  EXPECT_EQ((std::vector{h, n, s, ms}), (std::vector{13, 4, 59, 999}));
  // Before day zero the time still counts from midnight: -1.25 is 1899-12-29 06:00.
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DayOfWeek(0), 7);                       // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);  // Tuesday

  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  int year = -1, month = -1, day = -1;
  DecodeDate(std::numeric_limits<double>::quiet_NaN(), year, month, day);
  EXPECT_EQ(year + month + day, 0);
}

TEST_F(DateUtilsTest, FormatDateTimePictures) {
  FormatSettings() = TFormatSettings{};  // the documented defaults: "/", ":", M/d/yyyy, h:nn:ss AMPM
  const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 42);
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"d dd ddd dddd", u"5 05 Tue Tuesday"},
      {u"m mm mmm mmmm", u"3 03 Mar March"},
      {u"M/D/YY", u"3/5/24"},
      {u"yyyy-mm-dd", u"2024-03-05"},
      {u"h:n:s hh:nn:ss", u"14:7:9 14:07:09"},
      {u"hh:mm", u"14:07"},      // m after h is the minute
      {u"hh\"h\"mm", u"14h07"},  // also across quoted text
      {u"h am/pm", u"2 pm"},
      {u"h AM/PM", u"2 PM"},
      {u"h a/p", u"2 p"},
      {u"hh AMPM", u"02 PM"},
      {u"z zzz", u"42 042"},
      {u"'d is' d", u"d is 5"},
      {u"\"open", u"open"},  // an unclosed literal runs to the end
      {u"ddddd", u"3/5/2024"},
      {u"dddddd", u"Tuesday, March 5, 2024"},
      {u"t", u"2:07 PM"},
      {u"tt", u"2:07:09 PM"},
      {u"c", u"3/5/2024 2:07:09 PM"},
      {u"", u"3/5/2024 2:07:09 PM"},
      {u"x @ q", u"x @ q"},
  };
  for (const auto& [picture, expected] : cases)
    EXPECT_EQ(FormatDateTime(picture, dt), expected) << StringToUtf8(picture);
  EXPECT_EQ(FormatDateTime(u"c", EncodeDate(2024, 3, 5)), u"3/5/2024");  // midnight: no time
  EXPECT_EQ(FormatDateTime(u"h:nn am/pm", EncodeTime(0, 5, 0, 0)), u"12:05 am");
}

TEST_F(DateUtilsTest, LocaleSettingsAreUsed) {
  TFormatSettings& fs = FormatSettings();
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u'.';
  fs.ShortDateFormat = u"dd/mm/yyyy";
  fs.LongTimeFormat = u"hh:nn:ss";
  const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(9, 8, 7, 0);
  EXPECT_EQ(DateToStr(dt), u"05.03.2024");
  EXPECT_EQ(TimeToStr(dt), u"09.08.07");
  EXPECT_EQ(DateTimeToStr(dt), u"05.03.2024 09.08.07");
  // A format that names itself stops after a fixed depth instead of recursing.
  fs.ShortDateFormat = u"ddddd";
  EXPECT_EQ(DateToStr(dt), u"");
}

TEST_F(DateUtilsTest, NowUsesTheInjectedClock) {
  const TDateTime fixed = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0);
  SetNowFunction([fixed] { return fixed; });
  EXPECT_EQ(Now(), fixed);
  EXPECT_EQ(Date(), EncodeDate(2001, 2, 3));
  EXPECT_NEAR(Time(), EncodeTime(4, 5, 6, 0), 1e-9);
  SetNowFunction(nullptr);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

}  // namespace
