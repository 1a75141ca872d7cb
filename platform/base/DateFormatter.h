#pragma once
// Dates as text (ICU patterns and locales) and calendar arithmetic.
//
// Time zones are named by id: an Olson id ("Asia/Shanghai"), a GMT offset
// ("GMT+08:00"), "UTC", or "" for the process default. An unknown id reads as
// GMT.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Date.h"

namespace parlix::base {

// The process-wide default time zone (ICU's). Tests set it explicitly so that
// results do not depend on the machine.
void setDefaultTimeZone(std::string_view timeZoneId);
std::string defaultTimeZoneId();
// "GMT+08:00" for 28800; "GMT" for 0.
std::string timeZoneIdForOffset(int secondsFromGmt);
// The zone's offset from GMT at `date`, daylight saving included.
int secondsFromGmt(Date date, std::string_view timeZoneId = {});

// Formats and parses dates with an ICU pattern ("EEE MMM d HH:mm:ss zzzz yyyy")
// in a locale ("en_US", "zh_CN"). Parsing is strict: the whole text must match.
// Not safe to use from two threads at once; copy it instead.
class DateFormatter {
 public:
  // Without a zone the formatter uses the default time zone at construction.
  explicit DateFormatter(std::string_view pattern, std::string_view localeId = "en_US");
  DateFormatter(std::string_view pattern, std::string_view localeId,
                std::string_view timeZoneId);
  DateFormatter(std::string_view pattern, std::string_view localeId, int secondsFromGmt);
  ~DateFormatter();
  DateFormatter(const DateFormatter& other);
  DateFormatter& operator=(const DateFormatter& other);
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;

  std::string string(Date date) const;
  // The date the whole of `text` names, or nothing. The service writes zones
  // in several spellings ("Tue May 31 17:46:55 +0800 2011", "... GMT+08:00
  // ...", "... China Standard Time ..."): when the text does not parse with
  // the pattern as given, its zone field is tried as "Z", "ZZZZ", "ZZZZZ",
  // "zzz" and "zzzz" in turn.
  std::optional<Date> date(std::string_view text) const;

  const std::string& pattern() const;
  const std::string& localeId() const;
  // The id of the zone in use (resolved from the default when none was given).
  std::string timeZoneId() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Gregorian calendar fields of a date in a time zone.
struct DateComponents {
  int year = 0;
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 1 = Sunday .. 7 = Saturday; ignored by dateFromComponents

  bool operator==(const DateComponents&) const = default;
};

class Calendar {
 public:
  static DateComponents components(Date date, std::string_view timeZoneId = {});
  // Out-of-range fields carry over (month 13 is January of the next year).
  static Date dateFromComponents(const DateComponents& components,
                                 std::string_view timeZoneId = {});
  static Date startOfDay(Date date, std::string_view timeZoneId = {});
  // Calendar days from `from` to `to` in the zone (negative when `to` is
  // earlier): 23:59 to 00:01 the next day is one day.
  static int daysBetween(Date from, Date to, std::string_view timeZoneId = {});
  static bool isSameDay(Date a, Date b, std::string_view timeZoneId = {});
  // Days since 1970-01-01 of a proleptic Gregorian date (no zone, no ICU).
  static int64_t daysFromCivil(int64_t year, int month, int day);
};

}  // namespace parlix::base
