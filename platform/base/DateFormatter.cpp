/*
 * Wraps ICU for date text and calendar fields, converting at the border between Date's seconds and
 * ICU's milliseconds and between UTF-8 and ICU strings. A formatter owns its zone and compiled
 * pattern; when parsing fails it falls back on variants of the pattern, built once and kept. The
 * calendar functions share one ICU calendar per thread, which calendarIn gives a new zone and
 * clears on each use, so a caller must finish with it before anything else on that thread asks for
 * it.
 */
#include "platform/base/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace parlix::base {
namespace date_formatter {

// The length is passed along because a view need not end in NUL. Malformed UTF-8 turns into
// replacement characters instead of vanishing, so a stray byte still keeps a text from matching
// wholly.
icu::UnicodeString toIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromIcu(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The caller owns the zone. For an id it does not know ICU returns GMT, not null, so callers use
// the result without a check.
std::unique_ptr<icu::TimeZone> makeZone(std::string_view id) {
  if (id.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toIcu(id)));
}

// UDate is a double too, so fractions of a second survive: 1306835215.5 becomes 1306835215500.
UDate toUDate(Date date) { return date.seconds * 1000.0; }
Date fromUDate(UDate ms) { return Date(ms / 1000.0); }

std::unique_ptr<icu::GregorianCalendar> makeCalendar(std::string_view zoneId) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the zone, hence the release().
  auto cal = std::make_unique<icu::GregorianCalendar>(makeZone(zoneId).release(),
                                                      icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return nullptr;
  // Proleptic Gregorian throughout, so that day counts agree with daysFromCivil.
  cal->setGregorianChange(-8.64e15, status);
  return cal;
}

// This thread's calendar set to the zone. Building a calendar loads locale
// data and costs far more than the arithmetic, and list rows ask for dates by
// the thousand; the zone is set again on every use, so a changed default zone
// is seen at once. Null when no calendar could be made.
icu::GregorianCalendar* calendarIn(std::string_view zoneId) {
  // The initializer runs once per thread, so a failed creation stays null for that thread's life.
  // The UTC given here does not matter, as the next lines replace it on each call.
  thread_local std::unique_ptr<icu::GregorianCalendar> calendar = makeCalendar("UTC");
  if (!calendar) return nullptr;
  // Adopting deletes the zone set by the previous call.
  calendar->adoptTimeZone(makeZone(zoneId).release());
  // Without this, fields set by an earlier caller could leak into the next date.
  calendar->clear();
  return calendar.get();
}

bool isZoneLetter(char c) {
  return c == 'z' || c == 'Z' || c == 'O' || c == 'v' || c == 'V' || c == 'X' || c == 'x';
}

// The same pattern with its first zone field written in each other form that
// the service uses. Quoted literals are left alone.
std::vector<std::string> zoneVariants(const std::string& pattern) {
  // A doubled quote, ICU's literal apostrophe, flips this twice and so leaves it as it was.
  bool quoted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted || !isZoneLetter(c)) continue;
    // A field is a run of one letter: in "EEE zzzz yyyy" i is 4 and end becomes 8, and the first
    // variant is "EEE Z yyyy".
    size_t end = i;
    while (end < pattern.size() && pattern[end] == c) ++end;
    std::string field = pattern.substr(i, end - i);
    std::vector<std::string> out;
    for (const char* form : {"Z", "ZZZZ", "ZZZZZ", "zzz", "zzzz"}) {
      // date() has already tried the pattern as given, so its own form is left out: "zzzz" yields
      // four variants, while "VV" yields five.
      if (field == form) continue;
      out.push_back(pattern.substr(0, i) + form + pattern.substr(end));
    }
    return out;
  }
  return {};
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern,
                                                  const std::string& localeId,
                                                  const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(
      toIcu(pattern), icu::Locale::createCanonical(localeId.c_str()), status);
  // A pattern ICU refuses leaves the formatter empty: it formats and parses nothing.
  if (U_FAILURE(status)) return nullptr;
  // The format copies the zone, so the caller keeps its own. When parsing, it applies only if the
  // text names no zone.
  format->setTimeZone(zone);
  // Lenient parsing would read May 32 as June 1 instead of refusing it.
  format->setLenient(false);
  return format;
}

std::optional<Date> parseWhole(const icu::SimpleDateFormat& format,
                               const icu::UnicodeString& text) {
  icu::ParsePosition pos(0);
  UDate ms = format.parse(text, pos);
  // Both checks are needed. ICU is content with a matching prefix, so "... 2011 extra" sets no
  // error but stops short of the end; an empty text ends at index 0, equal to its length, and only
  // the error index gives it away.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != text.length()) return std::nullopt;
  return fromUDate(ms);
}

}  // namespace date_formatter

void setDefaultTimeZone(std::string_view timeZoneId) {
  // An empty id has to be replaced here, because makeZone would read it as the current default and
  // change nothing.
  icu::TimeZone::adoptDefault(date_formatter::makeZone(timeZoneId.empty() ? "UTC" : timeZoneId).release());
}

std::string defaultTimeZoneId() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  return date_formatter::fromIcu(id);
}

std::string timeZoneIdForOffset(int secondsFromGmt) {
  if (secondsFromGmt == 0) return "GMT";
  long total = std::labs(static_cast<long>(secondsFromGmt));
  char buf[32];
  // The sign is kept apart so that the divisions work on a positive number: -34200 gives total
  // 34200, h 9, m 570 % 60 = 30, and so "GMT-09:30".
  long h = total / 3600, m = total / 60 % 60, s = total % 60;
  const char sign = secondsFromGmt < 0 ? '-' : '+';
  if (s != 0) {
    std::snprintf(buf, sizeof buf, "GMT%c%02ld:%02ld:%02ld", sign, h, m, s);
  } else {
    std::snprintf(buf, sizeof buf, "GMT%c%02ld:%02ld", sign, h, m);
  }
  return buf;
}

int secondsFromGmt(Date date, std::string_view timeZoneId) {
  auto zone = date_formatter::makeZone(timeZoneId);
  // ICU reports both parts in milliseconds. New York in summer has raw -18000000 and dst 3600000,
  // which add up to -14400 seconds.
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(date_formatter::toUDate(date), /*local=*/false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

// --- DateFormatter -----------------------------------------------------------

struct DateFormatter::Impl {
  // Pattern and locale are kept as text because copies and variants compile their formats anew
  // from them.
  std::string pattern;
  std::string localeId;
  std::unique_ptr<icu::TimeZone> zone;
  // Null when ICU refused the pattern; string() and date() test it before use.
  std::unique_ptr<icu::SimpleDateFormat> format;
  // Built on first need by date().
  mutable bool variantsBuilt = false;
  // Filled from the const date(), so even a const formatter changes when it parses. Variants that
  // ICU refuses are not stored, so no entry is null.
  mutable std::vector<std::unique_ptr<icu::SimpleDateFormat>> variants;

  Impl(std::string_view p, std::string_view l, std::unique_ptr<icu::TimeZone> z)
      : pattern(p), localeId(l), zone(std::move(z)) {
    format = date_formatter::makeFormat(pattern, localeId, *zone);
  }
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeId)
    : impl_(std::make_unique<Impl>(pattern, localeId, date_formatter::makeZone({}))) {}

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeId,
                             std::string_view timeZoneId)
    : impl_(std::make_unique<Impl>(pattern, localeId, date_formatter::makeZone(timeZoneId))) {}

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeId,
                             int secondsFromGmt)
    : impl_(std::make_unique<Impl>(pattern, localeId,
                                   date_formatter::makeZone(timeZoneIdForOffset(secondsFromGmt)))) {}

DateFormatter::~DateFormatter() = default;
// The source is left with a null impl_: it may be destroyed or assigned to, but not used or
// copied.
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

// The copy compiles its own format and starts without variants, so the two share no mutable state.
DateFormatter::DateFormatter(const DateFormatter& other)
    : impl_(std::make_unique<Impl>(other.impl_->pattern, other.impl_->localeId,
                                   std::unique_ptr<icu::TimeZone>(other.impl_->zone->clone()))) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  // The copy is complete before it is moved in, so if building it throws, this formatter keeps its
  // old state.
  if (this != &other) *this = DateFormatter(other);
  return *this;
}

std::string DateFormatter::string(Date date) const {
  if (!impl_->format) return {};
  icu::UnicodeString out;
  impl_->format->format(date_formatter::toUDate(date), out);
  return date_formatter::fromIcu(out);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
  if (!impl_->format) return std::nullopt;
  icu::UnicodeString u = date_formatter::toIcu(text);
  if (auto d = date_formatter::parseWhole(*impl_->format, u)) return d;
  if (!impl_->variantsBuilt) {
    // A flag, not a test for an empty list, since a pattern without a zone field has no variants
    // and would be scanned again for each bad text.
    impl_->variantsBuilt = true;
    for (const auto& variant : date_formatter::zoneVariants(impl_->pattern)) {
      if (auto f = date_formatter::makeFormat(variant, impl_->localeId, *impl_->zone)) {
        impl_->variants.push_back(std::move(f));
      }
    }
  }
  for (const auto& f : impl_->variants) {
    if (auto d = date_formatter::parseWhole(*f, u)) return d;
  }
  return std::nullopt;
}

const std::string& DateFormatter::pattern() const { return impl_->pattern; }
const std::string& DateFormatter::localeId() const { return impl_->localeId; }

std::string DateFormatter::timeZoneId() const {
  icu::UnicodeString id;
  impl_->zone->getID(id);
  return date_formatter::fromIcu(id);
}

// --- Calendar ---------------------------------------------------------------

DateComponents Calendar::components(Date date, std::string_view timeZoneId) {
  DateComponents c;
  icu::GregorianCalendar* cal = date_formatter::calendarIn(timeZoneId);
  if (!cal) return c;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(date_formatter::toUDate(date), status);
  // The extended year runs through 0 into negative numbers without an era, as daysFromCivil
  // expects.
  c.year = cal->get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0, so May arrives as 4.
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  c.minute = cal->get(UCAL_MINUTE, status);
  c.second = cal->get(UCAL_SECOND, status);
  c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  return c;
}

Date Calendar::dateFromComponents(const DateComponents& components, std::string_view timeZoneId) {
  icu::GregorianCalendar* cal = date_formatter::calendarIn(timeZoneId);
  if (!cal) return Date();
  cal->clear();
  cal->set(UCAL_EXTENDED_YEAR, components.year);
  cal->set(UCAL_MONTH, components.month - 1);
  // Nothing is range-checked, as ICU calendars are lenient by default: 2011-03-00 at 24:00 becomes
  // February 28 at 24:00, which is March 1 at 00:00.
  cal->set(UCAL_DATE, components.day);
  cal->set(UCAL_HOUR_OF_DAY, components.hour);
  cal->set(UCAL_MINUTE, components.minute);
  cal->set(UCAL_SECOND, components.second);
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = cal->getTime(status);
  return U_SUCCESS(status) ? date_formatter::fromUDate(ms) : Date();
}

Date Calendar::startOfDay(Date date, std::string_view timeZoneId) {
  DateComponents c = components(date, timeZoneId);
  // Resetting the wall-clock fields, instead of subtracting elapsed seconds, stays right on days
  // when the clocks change.
  c.hour = c.minute = c.second = 0;
  return dateFromComponents(c, timeZoneId);
}

int64_t Calendar::daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives era
  // -1 and yoe 399, keeping yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 0, 31,
  // 61, 92 and so on.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 =
  // 0.
  return era * 146097 + doe - 719468;
}

int Calendar::daysBetween(Date from, Date to, std::string_view timeZoneId) {
  DateComponents a = components(from, timeZoneId);
  DateComponents b = components(to, timeZoneId);
  // Day numbers are subtracted, not instants, so days of 23 or 25 hours count as one.
  return static_cast<int>(daysFromCivil(b.year, b.month, b.day) -
                          daysFromCivil(a.year, a.month, a.day));
}

bool Calendar::isSameDay(Date a, Date b, std::string_view timeZoneId) {
  DateComponents x = components(a, timeZoneId);
  DateComponents y = components(b, timeZoneId);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

}  // namespace parlix::base
