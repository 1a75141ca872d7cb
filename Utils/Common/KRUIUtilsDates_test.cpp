// The time texts of lists, feeds, meal invitations and activities, against a
// mock clock in a fixed zone.

#include <gtest/gtest.h>

#include "Utils/Common/KRUIUtils.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::utils {
namespace krui_utils_dates_test {

using base::Date;

// Pins the clock, the zone and the device locale, then compares exact strings. Dates built by
// local() are read in the default zone, so they are made inside a test body, after SetUp has set
// Asia/Shanghai. The texts relative to now take the present moment from the mock wall clock, so
// setNow comes before such a call. Zone and locale belong to the whole process, which is why
// TearDown changes them again for whatever test runs next.
class KRUIUtilsDatesTest : public ::testing::Test {
 protected:
  // The old zone is read before it is overwritten, since TearDown has no other way to know it. The
  // en_US locale fixes the short style as month/day/two-digit year, as in "3/6/24".
  void SetUp() override {
    previousZone_ = base::defaultTimeZoneId();
    base::setDefaultTimeZone("Asia/Shanghai");
    KRUIUtils::setDeviceLocaleIdentifier("en_US");
  }
  void TearDown() override {
    base::setDefaultTimeZone(previousZone_);
    KRUIUtils::setDeviceLocaleIdentifier("");
  }

  void setNow(Date now) { env_.setWallClock(now.seconds); }

  base::test::TaskEnvironment env_;
  std::string previousZone_;
};

// One table row: the clock goes to `now`, `date` is formatted, and `what` names the row in the
// failure message.
struct Case {
  const char* what;
  Date now;
  Date date;
  const char* expected;
};

// The components carry zero seconds and `second` is added afterwards as an interval, so (2024, 3,
// 6, 23, 59, 59) is one second before the 7th begins.
Date local(int year, int month, int day, int hour, int minute, double second = 0) {
  Date whole = base::Calendar::dateFromComponents({year, month, day, hour, minute, 0});
  return whole.addingTimeInterval(second);
}

// Calendar days decide, not elapsed hours: two minutes across midnight already read as "昨天". The
// weekday range reaches back to the midnight seven days before today, so on the 14th the 7th at
// 00:00 still gives "星期四" and one second earlier gives "3/6/24". A date ahead of the clock gives
// its bare time of day, even when it falls on another day.
TEST_F(KRUIUtilsDatesTest, ListTextsOfConversations) {
  // Thursday 2024-03-14.
  const std::vector<Case> cases = {
      {"30 s ago today", local(2024, 3, 14, 11, 0), local(2024, 3, 14, 10, 59, 30), "10:59"},
      {"23:59 yesterday seen at 00:01", local(2024, 3, 14, 0, 1), local(2024, 3, 13, 23, 59), "昨天"},
      {"25 h ago at 10:00 seen at 11:00", local(2024, 3, 14, 11, 0), local(2024, 3, 13, 10, 0), "昨天"},
      {"5 days ago", local(2024, 3, 14, 11, 0), local(2024, 3, 9, 10, 0), "星期六"},
      {"a week before midnight", local(2024, 3, 14, 11, 0), local(2024, 3, 7, 0, 0), "星期四"},
      {"one second more", local(2024, 3, 14, 11, 0), local(2024, 3, 6, 23, 59, 59), "3/6/24"},
      {"10 days ago", local(2024, 3, 14, 11, 0), local(2024, 3, 4, 9, 0), "3/4/24"},
      // A clock ahead of ours must not read as yesterday.
      {"2 minutes ahead", local(2024, 3, 14, 11, 0), local(2024, 3, 14, 11, 2), "11:02"},
      {"ahead past midnight", local(2024, 3, 14, 23, 59), local(2024, 3, 15, 0, 5), "00:05"},
      {"a day ahead", local(2024, 3, 14, 11, 0), local(2024, 3, 15, 12, 30), "12:30"},
  };
  for (const Case& c : cases) {
    setNow(c.now);
    EXPECT_EQ(KRUIUtils::dateDiscriptionFromNow(c.date), c.expected) << c.what;
  }
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNow(std::nullopt), "");
}

TEST_F(KRUIUtilsDatesTest, ListTextsWithoutWeekdaysAndWithTimeOfDay) {
  setNow(local(2024, 3, 14, 11, 0));
  // The same Saturday gives "星期六" in the list form above; without weekdays it falls through to the
  // short date.
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowShowDetailDay(local(2024, 3, 9, 10, 0)), "3/9/24");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowShowDetailDay(local(2024, 3, 13, 10, 0)), "昨天");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowShowDetailDay(local(2024, 3, 14, 9, 5)), "09:05");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowShowDetailDay(local(2024, 3, 15, 9, 5)), "09:05");

  // The time is appended only to a text that names another day. Today's text is already the time,
  // so with showDetail it stays "09:05" and is not doubled.
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNow(local(2024, 3, 13, 9, 5), true), "昨天 09:05");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNow(local(2024, 3, 13, 9, 5), false), "昨天");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNow(local(2024, 3, 14, 9, 5), true), "09:05");
  // "Same day" compares the day of the month only: a month ago reads as today.
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNow(local(2024, 2, 14, 9, 5), true), "2/14/24");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNow(std::nullopt, true), "");
}

// The short date form is kept between rows; it must still follow a change of
// the device's locale or of the zone.
TEST_F(KRUIUtilsDatesTest, ShortDatesFollowLocaleAndZone) {
  const Date evening(1709755200);  // 2024-03-06 20:00 UTC, already the 7th in China
  EXPECT_EQ(KRUIUtils::shortDateStyleText(evening), "3/7/24");
  // The instant is 04:00 on the 7th in Shanghai but 15:00 on the 6th in New York, so a formatter
  // still holding the old zone would show the wrong day.
  base::setDefaultTimeZone("America/New_York");
  EXPECT_EQ(KRUIUtils::shortDateStyleText(evening), "3/6/24");
  // From here each step changes either the locale or the zone and leaves the other alone, so a
  // kept form that follows only one of them fails at a definite line. The last step returns to the
  // first pair and must give the first text again.
  KRUIUtils::setDeviceLocaleIdentifier("de_DE");
  EXPECT_EQ(KRUIUtils::shortDateStyleText(evening), "06.03.24");
  base::setDefaultTimeZone("Asia/Shanghai");
  EXPECT_EQ(KRUIUtils::shortDateStyleText(evening), "07.03.24");
  KRUIUtils::setDeviceLocaleIdentifier("en_US");
  EXPECT_EQ(KRUIUtils::shortDateStyleText(evening), "3/7/24");
}

TEST_F(KRUIUtilsDatesTest, ElapsedTextsOfFeeds) {
  const Date now = local(2024, 3, 14, 11, 0);
  setNow(now);
  // The first number is the age in seconds, so -5 lies ahead of the clock and is held at zero.
  // Units are cut down, never rounded up: 3599 s is 59 minutes and 604799 s is still 6 days. At
  // 604800 s, a full week, the text becomes the date, here 14 March less seven days.
  const std::vector<std::pair<double, const char*>> cases = {
      {-5, "0秒前"},          {59, "59秒前"},        {59.9, "59秒前"},  // whole seconds, not rounded
      {60, "1分钟前"},        {3599, "59分钟前"},    {3600, "1小时前"},
      {86399, "23小时前"},    {86400, "1天前"},      {604799, "6天前"},
      {604800, "03-07"},
  };
  for (const auto& [ago, expected] : cases) {
    EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowBk(now.addingTimeInterval(-ago)), expected) << ago;
  }
  // The clock still stands in March 2024; a date older than a week and from another calendar year
  // carries its year.
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowBk(local(2023, 12, 30, 8, 0)), "2023-12-30");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowBk(std::nullopt), "");
}

TEST_F(KRUIUtilsDatesTest, FixedForms) {
  // A one-digit month, day, hour and minute show the zero padding of each field. These forms
  // depend on the date alone, so no clock is set.
  Date date = local(2024, 3, 4, 9, 5);
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromDate(date), "2024-03-04 09:05");
  EXPECT_EQ(KRUIUtils::dateDiscriptionNOYearFromDate(date), "03-04 09:05");
  EXPECT_EQ(KRUIUtils::dateWithHourAndMinuteFromDate(date), "09:05");
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromDate(std::nullopt), "");
  EXPECT_EQ(KRUIUtils::dateDiscriptionNOYearFromDate(std::nullopt), "");
  EXPECT_EQ(KRUIUtils::dateWithHourAndMinuteFromDate(std::nullopt), "");
}

TEST_F(KRUIUtilsDatesTest, MealInvitationStarts) {
  // "明天" needs both the next calendar day and a start at most 24 hours away: 12 hours ahead and
  // exactly 24 hours ahead qualify, 30 hours ahead gets date and weekday. A start even one second
  // past gets the full date without a weekday. The year appears before the weekday form only when
  // it differs from the clock's year.
  const std::vector<Case> cases = {
      {"already started", local(2024, 3, 14, 14, 0), local(2024, 3, 14, 13, 59, 59), "2024-03-14 13:59"},
      {"later today", local(2024, 3, 14, 14, 0), local(2024, 3, 14, 16, 0), "今天 16:00"},
      {"within a day, tomorrow", local(2024, 3, 14, 14, 0), local(2024, 3, 15, 2, 0), "明天 02:00"},
      {"30 h ahead at 20:00", local(2024, 3, 14, 14, 0), local(2024, 3, 15, 20, 0), "03-15 星期五 20:00"},
      {"a day from midnight", local(2024, 3, 14, 0, 0), local(2024, 3, 15, 0, 0), "明天 00:00"},
      {"next year", local(2024, 12, 30, 14, 0), local(2025, 1, 4, 20, 0), "2025-01-04 星期六 20:00"},
  };
  for (const Case& c : cases) {
    setNow(c.now);
    EXPECT_EQ(KRUIUtils::dateRubMealDiscriptionFromNow(c.date), c.expected) << c.what;
  }
  EXPECT_EQ(KRUIUtils::dateRubMealDiscriptionFromNow(std::nullopt), "");
}

TEST_F(KRUIUtilsDatesTest, ActivityDays) {
  struct DayCase {
    const char* what;
    Date now;
    Date date;
    bool isAfter;
    const char* expected;
  };
  const Date now = local(2024, 3, 14, 11, 0);
  // With isAfter set "昨天" is not used: 13 March at 20:00 gives "3-13", and "昨天" without the flag.
  // Yesterday counts by calendar day, so 26 hours ago still qualifies. The month is unpadded but
  // the day is padded, as in "4-02".
  const std::vector<DayCase> cases = {
      {"later today", now, local(2024, 3, 14, 20, 0), false, "今天"},
      {"tomorrow", now, local(2024, 3, 15, 9, 0), false, "3-15"},
      {"far ahead", now, local(2024, 4, 2, 9, 0), true, "4-02"},
      {"earlier today, after", now, local(2024, 3, 14, 8, 0), true, "今天"},
      {"yesterday, after", now, local(2024, 3, 13, 20, 0), true, "3-13"},
      {"two days ago, after", now, local(2024, 3, 12, 20, 0), true, "3-12"},
      {"earlier today", now, local(2024, 3, 14, 8, 0), false, "今天"},
      {"yesterday evening", now, local(2024, 3, 13, 20, 0), false, "昨天"},
      {"yesterday morning", now, local(2024, 3, 13, 9, 0), false, "昨天"},
      {"two days ago", now, local(2024, 3, 12, 9, 0), false, "3-12"},
  };
  for (const DayCase& c : cases) {
    setNow(c.now);
    EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowMonthAndDay(c.date, c.isAfter), c.expected) << c.what;
  }
  EXPECT_EQ(KRUIUtils::dateDiscriptionFromNowMonthAndDay(std::nullopt, true), "");
}

TEST_F(KRUIUtilsDatesTest, ActivityStates) {
  const Date now = local(2024, 3, 14, 11, 0);
  setNow(now);
  // The running window includes its start and excludes its end: a start equal to now is 1, 7199.5
  // s ago is still 1, and exactly 7200 s ago is 2.
  EXPECT_EQ(KRUIUtils::activityStateFromNowCompareDate(now.addingTimeInterval(1)), 0);
  EXPECT_EQ(KRUIUtils::activityStateFromNowCompareDate(now), 1);
  EXPECT_EQ(KRUIUtils::activityStateFromNowCompareDate(now.addingTimeInterval(-7199.5)), 1);
  EXPECT_EQ(KRUIUtils::activityStateFromNowCompareDate(now.addingTimeInterval(-7200)), 2);
  EXPECT_EQ(KRUIUtils::activityStateFromNowCompareDate(std::nullopt), 2);
}

TEST_F(KRUIUtilsDatesTest, Constellations) {
  struct Sign {
    int month, day;
    const char* name;
  };
  // The rows sit mostly on the days where one sign gives way to the next, and these differ by
  // month: the 21st in January, the 19th in February, the 23rd in July. "魔羯座" spans the turn of
  // the year, from 22 December to 20 January. Months outside 1 to 12 give an empty text.
  const std::vector<Sign> cases = {
      {1, 20, "魔羯座"}, {1, 21, "水瓶座"}, {2, 18, "水瓶座"}, {2, 19, "双鱼座"}, {3, 20, "双鱼座"},
      {3, 21, "白羊座"}, {4, 21, "金牛座"}, {5, 21, "双子座"}, {6, 21, "双子座"}, {6, 22, "巨蟹座"},
      {7, 23, "狮子座"}, {8, 23, "处女座"}, {9, 23, "天秤座"}, {10, 23, "天蝎座"}, {11, 21, "天蝎座"},
      {11, 22, "射手座"}, {12, 21, "射手座"}, {12, 22, "魔羯座"}, {0, 5, ""},       {13, 5, ""},
  };
  for (const Sign& c : cases) {
    EXPECT_EQ(KRUIUtils::getConstellationWithMonth(c.month, c.day), c.name) << c.month << "/" << c.day;
  }
  EXPECT_EQ(KRUIUtils::getConstellationWithDate(local(1990, 2, 19, 12, 0)), "双鱼座");
}

}  // namespace
}  // namespace parlix::utils
