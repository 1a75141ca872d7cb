/*
 * Exercises date text, zone ids and calendar fields, mostly around one instant whose wall time is
 * known in several zones. The DateTest fixture pins the process-wide default zone around each
 * test, because formatters and calendar calls that name no zone read it. The two suites at the end
 * do without the fixture: one uses calendars on three threads with explicit zones, the other
 * compares Date::now with a mock clock.
 */
#include "platform/base/DateFormatter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::base {
namespace date_formatter_test {

constexpr const char* kServicePattern = "EEE MMM d HH:mm:ss zzzz yyyy";
// 2011-05-31 09:46:55 UTC, which is 17:46:55 in China.
constexpr Date kSent(1306835215);

// Every test starts from a known default zone and leaves the previous one back.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = defaultTimeZoneId();
    // Eight hours from UTC, so a call that ignored the default zone would give a visibly different
    // result.
    setDefaultTimeZone("Asia/Shanghai");
  }
  void TearDown() override { setDefaultTimeZone(saved_); }

 private:
  std::string saved_;
};

// The same eight-hour offset prints as a name when the zone has an Olson id and as "GMT+08:00"
// when it is only an offset. In the last case 09:46 UTC less five hours is 4:46, and the single
// "h" adds no leading zero.
TEST_F(DateTest, FormatsInTheGivenZoneAndLocale) {
  struct Case {
    DateFormatter formatter;
    std::string expected;
  } cases[] = {
      {DateFormatter(kServicePattern, "en_US", "Asia/Shanghai"),
       "Tue May 31 17:46:55 China Standard Time 2011"},
      {DateFormatter(kServicePattern, "en_US", 8 * 3600), "Tue May 31 17:46:55 GMT+08:00 2011"},
      {DateFormatter(kServicePattern, "en_US", "GMT+08:00"), "Tue May 31 17:46:55 GMT+08:00 2011"},
      {DateFormatter("EEE MMM d HH:mm:ss Z yyyy", "en_US", "America/New_York"),
       "Tue May 31 05:46:55 -0400 2011"},
      {DateFormatter("yyyy-MM-dd HH:mm:ss"), "2011-05-31 17:46:55"},  // default zone
      {DateFormatter("yyyy-MM-dd HH:mm", "en_US", "UTC"), "2011-05-31 09:46"},
      {DateFormatter("yyyy年M月d日 EEEE", "zh_CN"), "2011年5月31日 星期二"},
      {DateFormatter("MM/dd a h:mm", "en_US", -5 * 3600), "05/31 AM 4:46"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.formatter.string(kSent), c.expected) << c.formatter.pattern();
  }
}

TEST_F(DateTest, ParsesTheServiceFormInEveryZoneSpelling) {
  // The formatter's own zone is UTC: the zone written in the text must win.
  const DateFormatter formatter(kServicePattern, "en_US", "UTC");
  // All of these name kSent. At -1200 the local date is still Monday: 21:46:55 on May 30 plus
  // twelve hours is 09:46:55 UTC on May 31.
  const char* texts[] = {
      "Tue May 31 17:46:55 +0800 2011",
      "Tue May 31 17:46:55 GMT+08:00 2011",
      "Tue May 31 17:46:55 +08:00 2011",
      "Tue May 31 17:46:55 China Standard Time 2011",
      "Tue May 31 09:46:55 GMT 2011",
      "Mon May 30 21:46:55 -1200 2011",
      "Tue May 31 05:46:55 -0400 2011",
  };
  for (const char* text : texts) {
    auto parsed = formatter.date(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->seconds, kSent.seconds) << text;
  }
}

TEST_F(DateTest, OffsetPatternsAlsoReadZoneNames) {
  // ICU alone reads a zone name only with a "z" field; other spellings are
  // tried in its place. Quoted letters are not a zone field.
  const DateFormatter offsetOnly("'Zone:' Z, EEE MMM d HH:mm:ss yyyy", "en_US", "UTC");
  // CDT is five hours behind UTC, so 04:46:55 there is 09:46:55 UTC, the same instant as 17:46:55
  // in China.
  const char* texts[] = {
      "Zone: China Standard Time, Tue May 31 17:46:55 2011",
      "Zone: CDT, Tue May 31 04:46:55 2011",
      "Zone: +0800, Tue May 31 17:46:55 2011",
  };
  for (const char* text : texts) {
    auto parsed = offsetOnly.date(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->seconds, kSent.seconds) << text;
  }
  // A name that no variant can read must end in nullopt, not fall back on the formatter's own UTC.
  EXPECT_FALSE(offsetOnly.date("Zone: Nowhere Time, Tue May 31 17:46:55 2011").has_value());
}

TEST_F(DateTest, RejectsTextThatDoesNotMatchWholly) {
  const DateFormatter formatter(kServicePattern, "en_US");
  // Besides unreadable text, these cover text left over after the year, a missing year, and day 32
  // and hour 25, which a lenient parser would carry over. The stray byte in the last one becomes a
  // replacement character and so also counts as left over.
  const char* texts[] = {
      "",
      "garbage",
      "Tue May 31 17:46:55 +0800 2011 extra",
      "Tue May 31 17:46:55 +0800",
      "Tue May 32 17:46:55 +0800 2011",
      "Tue May 31 25:46:55 +0800 2011",
      "Tue Foo 31 17:46:55 +0800 2011",
      "Tue May 31 17:46:55 +0800 2011\xFF",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(formatter.date(text).has_value()) << text;
  }
}

TEST_F(DateTest, RoundTripsThroughText) {
  // Whole seconds only, as the patterns below have no field for fractions. The last date is
  // 1969-01-01 UTC, which makes the seconds negative.
  const Date dates[] = {Date(0), kSent, Date(1796083200), Date(951782400) /* 2000-02-29 */,
                        Date(-86400 * 365)};
  // The last pattern writes no zone, so its text comes back to the same instant only because the
  // formatter parses in the zone it formats in.
  const DateFormatter formatters[] = {
      DateFormatter(kServicePattern, "en_US"),
      DateFormatter(kServicePattern, "en_US", "America/Los_Angeles"),
      DateFormatter(kServicePattern, "en_US", 8 * 3600),
      DateFormatter("EEE MMM d HH:mm:ss Z yyyy", "en_US", "Europe/London"),
      DateFormatter("yyyy-MM-dd HH:mm:ss", "zh_CN"),
  };
  for (const auto& f : formatters) {
    for (Date d : dates) {
      std::string text = f.string(d);
      auto back = f.date(text);
      ASSERT_TRUE(back.has_value()) << f.pattern() << ": " << text;
      EXPECT_EQ(back->seconds, d.seconds) << f.pattern() << ": " << text;
    }
  }
  // Copies keep pattern, locale and zone.
  DateFormatter original(kServicePattern, "en_US", "Europe/Paris");
  DateFormatter copy = original;
  EXPECT_EQ(copy.string(kSent), original.string(kSent));
  EXPECT_EQ(copy.timeZoneId(), "Europe/Paris");
}

TEST_F(DateTest, DefaultZoneIsTakenAtConstruction) {
  DateFormatter before("HH:mm");
  EXPECT_EQ(before.timeZoneId(), "Asia/Shanghai");
  // The first formatter holds its own copy of the zone, so only what is built or asked from here
  // on sees UTC.
  setDefaultTimeZone("UTC");
  DateFormatter after("HH:mm");
  EXPECT_EQ(defaultTimeZoneId(), "UTC");
  EXPECT_EQ(before.string(kSent), "17:46");
  EXPECT_EQ(after.string(kSent), "09:46");
}

TEST_F(DateTest, ZoneIdsAndOffsets) {
  struct Case {
    int seconds;
    const char* id;
  } ids[] = {{28800, "GMT+08:00"}, {-18000, "GMT-05:00"}, {0, "GMT"},
             {19800, "GMT+05:30"}, {-34200, "GMT-09:30"}};
  for (const auto& c : ids) {
    EXPECT_EQ(timeZoneIdForOffset(c.seconds), c.id);
    // ICU reads the generated id back, so a wrong sign or a misplaced digit would show up as a
    // different offset.
    EXPECT_EQ(secondsFromGmt(kSent, timeZoneIdForOffset(c.seconds)), c.seconds);
  }
  EXPECT_EQ(secondsFromGmt(kSent), 8 * 3600);
  // 1296000000 is 2011-01-26 00:00 UTC, when New York is on standard time.
  EXPECT_EQ(secondsFromGmt(Date(1296000000), "America/New_York"), -5 * 3600);  // winter
  EXPECT_EQ(secondsFromGmt(kSent, "America/New_York"), -4 * 3600);              // summer
  // An unknown id is no error; it counts as GMT and gives 0.
  EXPECT_EQ(secondsFromGmt(kSent, "No/Such_Zone"), 0);
}

TEST_F(DateTest, ComponentsAcrossZones) {
  // 2011-05-31 16:00:00 UTC: already Wednesday in China.
  const Date d(1306857600);
  // The last field is the weekday, 3 for Tuesday and 4 for Wednesday. For "GMT-11:30", 16:00 less
  // 11:30 is 04:30 on the same day.
  struct Case {
    const char* zone;
    DateComponents expected;
  } cases[] = {
      {"UTC", {2011, 5, 31, 16, 0, 0, 3}},
      {"Asia/Shanghai", {2011, 6, 1, 0, 0, 0, 4}},
      {"", {2011, 6, 1, 0, 0, 0, 4}},  // the default zone
      {"America/New_York", {2011, 5, 31, 12, 0, 0, 3}},
      {"GMT-11:30", {2011, 5, 31, 4, 30, 0, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Calendar::components(d, c.zone), c.expected) << c.zone;
    EXPECT_EQ(Calendar::dateFromComponents(c.expected, c.zone), d) << c.zone;
  }
  // Fields out of range carry over; the weekday field is ignored.
  EXPECT_EQ(Calendar::dateFromComponents({2010, 13, 1, 0, 0, 0, 7}, "UTC"),
            Calendar::dateFromComponents({2011, 1, 1, 0, 0, 0, 0}, "UTC"));
  // Day 0 of March is February 28, and hour 24 carries that on to March 1 at 00:00.
  EXPECT_EQ(Calendar::dateFromComponents({2011, 3, 0, 24, 0, 0, 0}, "UTC"),
            Calendar::dateFromComponents({2011, 3, 1, 0, 0, 0, 0}, "UTC"));
}

TEST_F(DateTest, DaysAndStartOfDay) {
  const Date lateChina(1306857540);   // 2011-05-31 23:59 in China
  const Date earlyChina(1306857660);  // 2011-06-01 00:01 in China
  EXPECT_EQ(Calendar::daysBetween(lateChina, earlyChina), 1);
  EXPECT_EQ(Calendar::daysBetween(earlyChina, lateChina), -1);
  EXPECT_FALSE(Calendar::isSameDay(lateChina, earlyChina));
  // Two minutes apart, the same day in UTC.
  EXPECT_EQ(Calendar::daysBetween(lateChina, earlyChina, "UTC"), 0);
  EXPECT_TRUE(Calendar::isSameDay(lateChina, earlyChina, "UTC"));
  // Nearly two days apart, but only one calendar day.
  EXPECT_EQ(Calendar::daysBetween(Date(1306771200), Date(1306771200 + 2 * 86400 - 60)), 1);
  // Over 2012-02-29.
  EXPECT_EQ(Calendar::daysBetween(Date(1306771200), Date(1306857660 + 86400 * 364)), 365);

  EXPECT_EQ(Calendar::startOfDay(lateChina), Date(1306771200));  // 2011-05-31 00:00 +0800
  EXPECT_EQ(Calendar::startOfDay(earlyChina), Date(1306857600));
  // 1306800000 is May 31 00:00 UTC; midnight in China came 28800 seconds earlier, at 1306771200.
  EXPECT_EQ(Calendar::startOfDay(lateChina, "UTC"), Date(1306800000));

  // Across a daylight-saving change: 47 hours are still two calendar days, and
  // the start of the short day is midnight local time.
  const char* ny = "America/New_York";
  const Date before = Calendar::dateFromComponents({2021, 3, 13, 12, 0, 0, 0}, ny);
  const Date after = Calendar::dateFromComponents({2021, 3, 15, 12, 0, 0, 0}, ny);
  // Clocks went forward on March 14, so that day had 23 hours: 12 + 23 + 12 = 47.
  EXPECT_EQ(after.timeIntervalSince(before), 47 * 3600);
  EXPECT_EQ(Calendar::daysBetween(before, after, ny), 2);
  // Noon lies after the change. Taking twelve hours off it would land at 23:00 on March 13, so
  // this fails if startOfDay subtracts elapsed time.
  const Date shortDayNoon = Calendar::dateFromComponents({2021, 3, 14, 12, 0, 0, 0}, ny);
  EXPECT_EQ(Calendar::components(Calendar::startOfDay(shortDayNoon, ny), ny),
            (DateComponents{2021, 3, 14, 0, 0, 0, 1}));
}

// The calendar behind these is kept between calls: a later change of the
// default zone, or a zone named in between, must still decide the answer.
TEST_F(DateTest, CalendarFollowsTheZoneOfEachCall) {
  const Date d(1306857600);  // 2011-05-31 16:00 UTC
  const DateComponents china{2011, 6, 1, 0, 0, 0, 4};
  const DateComponents newYork{2011, 5, 31, 12, 0, 0, 3};
  EXPECT_EQ(Calendar::components(d), china);
  EXPECT_EQ(Calendar::components(d, "America/New_York"), newYork);
  // Repeats the first call after another zone was used on the same calendar; a zone left over from
  // New York would show here.
  EXPECT_EQ(Calendar::components(d), china);
  setDefaultTimeZone("America/New_York");
  EXPECT_EQ(Calendar::components(d), newYork);
  EXPECT_EQ(Calendar::dateFromComponents(newYork), d);
  setDefaultTimeZone("Asia/Shanghai");
  EXPECT_EQ(Calendar::dateFromComponents(china), d);
  // A date built from fewer fields leaves nothing of the previous call behind.
  EXPECT_EQ(Calendar::dateFromComponents({2011, 6, 1, 0, 0, 0, 0}, "UTC"), Date(1306886400));
}

// Threads that work in different zones at once each get their own answers.
TEST(DateThreads, CalendarsOnSeveralThreadsAtOnce) {
  const Date d(1306857600);
  struct Case {
    const char* zone;
    DateComponents expected;
  } cases[] = {{"UTC", {2011, 5, 31, 16, 0, 0, 3}},
               {"Asia/Shanghai", {2011, 6, 1, 0, 0, 0, 4}},
               {"America/New_York", {2011, 5, 31, 12, 0, 0, 3}}};
  // The threads only count mismatches, atomically, and the test's own thread checks the total at
  // the end.
  std::atomic<int> wrong{0};
  // Declared after the counter and the date, so destroyed before them. A future from std::async
  // waits for its thread when destroyed, so the references captured below stay valid even if the
  // test returns early.
  std::vector<std::future<void>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::async(std::launch::async, [&wrong, &d, c] {
      // Many rounds make it likely that the threads overlap, so that a calendar shared between
      // them would answer in another thread's zone.
      for (int i = 0; i < 300; ++i) {
        if (Calendar::components(d, c.zone) != c.expected) ++wrong;
        if (Calendar::dateFromComponents(c.expected, c.zone) != d) ++wrong;
      }
    }));
  }
  for (auto& run : runs) ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DateNow, FollowsTheMockClock) {
  // The half second shows that fractions are kept. It is exact in binary, so the doubles can be
  // compared for equality, and 90 seconds later the value is 1306835305.5.
  test::TaskEnvironment env(1306835215.5);
  EXPECT_EQ(Date::now().seconds, 1306835215.5);
  env.advance(90);
  EXPECT_EQ(Date::now().seconds, 1306835305.5);
}

}  // namespace
}  // namespace parlix::base
