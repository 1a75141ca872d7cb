/*
 * Builds the display texts and small interface pieces that screens share: date descriptions, tips
 * and alerts, merged or scaled pictures, button styles, frame adjustments, text view edits,
 * standard messages and page names. The date texts share one scheme: take whole-second differences
 * from now, then pick a form by thresholds. Besides a per-thread formatter cache, three settings
 * outlive a call: the locale identifier, the alert presenter and the root controller provider.
 * Each has a setter and a fallback used while it is empty, so none must be set first.
 * installEngineProviders hands callbacks to the engine side, which can then ask for screen, page
 * and settings facts.
 */
#include "Utils/Common/KRUIUtils.h"

#include <map>

#include "Utils/Common/KRDateStyles.h"

#include "data/KRSettingConfig.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <array>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix::utils {

namespace krui_utils {

// Sunday comes first because the calendar counts weekdays from 1 and weekdayName subtracts one:
// weekday 1 gives index 0, 星期日, and weekday 7 gives index 6, 星期六.
constexpr std::array<std::string_view, 7> kWeekdays = {"星期日", "星期一", "星期二", "星期三",
                                                       "星期四", "星期五", "星期六"};

// The values go through C varargs, so each must match its conversion exactly; that is why callers
// cast 64-bit second counts to int before using %d.
std::string format(const char* pattern, auto... values) {
  // snprintf cuts longer output to 127 bytes plus the terminator, so this suits short numeric
  // texts and not free text.
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

// Whole seconds from `from` to `to`, truncated toward zero.
int64_t wholeSeconds(base::Date from, base::Date to) {
  // Truncation means a moment less than a second ahead counts as zero, not as negative: a
  // difference of -0.4 becomes 0, so callers testing for less than zero still treat it as now.
  return static_cast<int64_t>(std::trunc(to.timeIntervalSince(from)));
}

// Day comparison, midnight and printed fields all go through this one calendar call, so they agree
// on where a day begins.
base::DateComponents parts(base::Date date) { return base::Calendar::components(date); }

// Days compare by their day of the month only.
bool sameDay(base::Date a, base::Date b) { return parts(a).day == parts(b).day; }

// Clears the time fields of now and converts back through the calendar. Callers measure from this
// point to count in calendar days instead of 24-hour spans.
base::Date midnightToday(base::Date now) {
  base::DateComponents c = parts(now);
  c.hour = 0;
  c.minute = 0;
  c.second = 0;
  return base::Calendar::dateFromComponents(c);
}

// Gives a zero-padded 24-hour text, so five past nine in the morning reads 09:05.
std::string hourMinute(base::Date date) {
  base::DateComponents c = parts(date);
  return format("%02d:%02d", c.hour, c.minute);
}

// A weekday outside 1 to 7 gives an empty string, which keeps the array index in bounds.
std::string weekdayName(base::Date date) {
  int weekday = parts(date).weekday;
  if (weekday < 1 || weekday > 7) return {};
  return std::string(kWeekdays[weekday - 1]);
}

// Returns a reference so that the setter can assign through it. The static is built on first use,
// which makes it ready even if another static's initialiser asks for it. Empty means that no
// locale was chosen.
std::string& deviceLocale() {
  static std::string locale;
  return locale;
}

// D1 and D2; the weekday step only with `weekdays`.
std::string listText(base::Date date, bool weekdays) {
  // The current time is read once, so the age, the day check and today's midnight below all refer
  // to the same moment.
  base::Date now = base::Date::now();
  // The age of the date in seconds, positive for the past.
  int64_t x = wholeSeconds(date, now);
  if (x < 0) return hourMinute(date);  // a clock ahead of ours: still "now"
  // Within 24 hours the calendar day decides: at 09:00, a date from 20:00 the evening before is
  // 46800 seconds old and reads as yesterday, while one from 08:00 today shows its time.
  if (x <= 86399) return sameDay(date, now) ? hourMinute(date) : std::string(KRUIUtils::kYesterday);
  // From 24 hours on, the distance is taken from today's midnight, so the current time of day no
  // longer matters. On Wednesday at 10:00, Tuesday 08:00 is 26 hours old but 57600 seconds before
  // midnight, hence yesterday; Monday 09:00 is 140400 seconds before it and goes on to the weekday
  // step.
  int64_t y = wholeSeconds(date, midnightToday(now));
  if (y <= 86400) return std::string(KRUIUtils::kYesterday);
  // 604800 seconds are seven days. Further back a weekday name would be ambiguous, so the locale's
  // short date takes over, as it does at once for callers that pass false.
  if (!weekdays || y > 604800) return KRUIUtils::shortDateStyleText(date);
  return weekdayName(date);
}

// Holds the replacement for the native alert. An empty function means none is installed, which
// showAlertWithMsg tests before calling it.
KRUIUtils::AlertPresenter& alertPresenter() {
  static KRUIUtils::AlertPresenter presenter;
  return presenter;
}

// Holds the source of the root controller for currentPageNames; while it is empty the key window
// is asked instead.
std::function<std::shared_ptr<ui::ViewController>()>& rootProvider() {
  static std::function<std::shared_ptr<ui::ViewController>()> provider;
  return provider;
}

// Selects which of the two text labels of the progress view receives the message.
enum class TipText { Title, Detail };

// Common path of the tips: attach a progress view to the given view, fill it, show it and hand it
// back. Hiding is left to the caller, which decides on the delay. Without a view the result is
// null, so callers test it before hiding.
std::shared_ptr<ui::ProgressHUD> showTip(std::string_view text, const ui::ViewPtr& view, ui::ProgressHUDMode mode,
                                         std::string_view picture, TipText where, bool animated) {
  if (!view) return nullptr;
  auto hud = std::make_shared<ui::ProgressHUD>(view);
  view->addSubview(hud);
  hud->setMode(mode);
  // An empty picture name means that the mode needs no custom view, as for plain text and the
  // indeterminate indicator.
  if (!picture.empty()) {
    hud->setCustomView(std::make_shared<ui::ImageView>(ui::Image::named(picture)));
  }
  if (where == TipText::Title) {
    hud->setLabelText(std::string(text));
  } else {
    hud->setDetailsLabelText(std::string(text));
  }
  // Has the progress view leave its parent once hidden; otherwise repeated tips would pile up as
  // subviews of the same view.
  hud->removeFromSuperviewOnHide = true;
  hud->show(animated);
  return hud;
}

// The image is used directly after lookup, so the name must belong to an existing picture. left
// and top are the cap sizes that stay unstretched.
ui::ImagePtr stretchable(std::string_view name, int left, int top) {
  return ui::Image::named(name)->stretchableImage(left, top);
}

}  // namespace krui_utils

// ---- Dates ----------------------------------------------------------------------------------

std::string KRUIUtils::dateDiscriptionFromNow(const Date& date) {
  // Dates up to seven days before midnight appear as weekday names here; a missing date gives an
  // empty text.
  return date ? krui_utils::listText(*date, true) : std::string();
}

// Differs from the form above only in the flag: dates older than yesterday go straight to the
// short date, with no weekday name.
std::string KRUIUtils::dateDiscriptionFromNowShowDetailDay(const Date& date) {
  return date ? krui_utils::listText(*date, false) : std::string();
}

std::string KRUIUtils::dateDiscriptionFromNow(const Date& date, bool showDetail) {
  if (!date) return {};
  std::string text = krui_utils::listText(*date, false);
  // For a date from earlier today listText has already returned the time, so adding it again would
  // print it twice. Yesterday at 18:05 becomes the yesterday text followed by " 18:05".
  if (showDetail && !krui_utils::sameDay(*date, base::Date::now())) {
    base::DateComponents c = krui_utils::parts(*date);
    text += krui_utils::format(" %02d:%02d", c.hour, c.minute);
  }
  return text;
}

std::string KRUIUtils::dateDiscriptionFromNowBk(const Date& date) {
  if (!date) return {};
  base::Date now = base::Date::now();
  // A date ahead of the clock is clamped to zero and reads as zero seconds ago instead of showing
  // a negative count.
  int64_t x = std::max<int64_t>(0, krui_utils::wholeSeconds(*date, now));
  // Each limit is one second short of the next unit, and integer division rounds down: 7325
  // seconds pass the first two tests and give 7325 / 3600 = 2 hours. The largest counts shown are
  // 59 seconds, 59 minutes, 23 hours and 6 days.
  if (x <= 59) return krui_utils::format("%d", static_cast<int>(x)) + std::string(kSecondsAgo);
  if (x <= 3599) return krui_utils::format("%d", static_cast<int>(x / 60)) + std::string(kMinutesAgo);
  if (x <= 86399) return krui_utils::format("%d", static_cast<int>(x / 3600)) + std::string(kHoursAgo);
  if (x <= 604799) return krui_utils::format("%d", static_cast<int>(x / 86400)) + std::string(kDaysAgo);
  base::DateComponents c = krui_utils::parts(*date);
  // From seven days on the calendar date is shown, with the year left out when it is the current
  // one.
  if (c.year == krui_utils::parts(now).year) return krui_utils::format("%02d-%02d", c.month, c.day);
  return krui_utils::format("%04d-%02d-%02d", c.year, c.month, c.day);
}

std::string KRUIUtils::dateDiscriptionFromDate(const Date& date) {
  if (!date) return {};
  base::DateComponents c = krui_utils::parts(*date);
  return krui_utils::format("%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
}

std::string KRUIUtils::dateDiscriptionNOYearFromDate(const Date& date) {
  if (!date) return {};
  base::DateComponents c = krui_utils::parts(*date);
  return krui_utils::format("%02d-%02d %02d:%02d", c.month, c.day, c.hour, c.minute);
}

std::string KRUIUtils::dateWithHourAndMinuteFromDate(const Date& date) {
  return date ? krui_utils::hourMinute(*date) : std::string();
}

std::string KRUIUtils::dateRubMealDiscriptionFromNow(const Date& date) {
  if (!date) return {};
  base::Date now = base::Date::now();
  // The arguments are in the opposite order to the list texts, because this text looks ahead: z is
  // positive for a date still to come. One already past gets the plain full date and time.
  int64_t z = krui_utils::wholeSeconds(now, *date);
  if (z < 0) return dateDiscriptionFromDate(date);
  base::DateComponents c = krui_utils::parts(*date);
  // Under 24 hours ahead the date falls today or on the next day, so comparing the day is enough.
  // At 20:00, a date at 09:00 next morning is 46800 seconds away and reads as tomorrow.
  if (z <= 86399) {
    return std::string(krui_utils::sameDay(*date, now) ? kToday : kTomorrow) + krui_utils::format(" %02d:%02d", c.hour, c.minute);
  }
  int64_t w = krui_utils::wholeSeconds(krui_utils::midnightToday(now), *date);
  if (w <= 86400) return std::string(kTomorrow) + krui_utils::format(" %02d:%02d", c.hour, c.minute);
  // The weekday is placed between date and time, as in "05-14 星期三 18:30"; the branches below
  // differ only in whether the year is printed.
  std::string weekday = krui_utils::weekdayName(*date);
  if (c.year == krui_utils::parts(now).year) {
    return krui_utils::format("%02d-%02d ", c.month, c.day) + weekday + krui_utils::format(" %02d:%02d", c.hour, c.minute);
  }
  return krui_utils::format("%04d-%02d-%02d ", c.year, c.month, c.day) + weekday + krui_utils::format(" %02d:%02d", c.hour, c.minute);
}

std::string KRUIUtils::dateDiscriptionFromNowMonthAndDay(const Date& date, bool isAfter) {
  if (!date) return {};
  base::Date now = base::Date::now();
  int64_t x = krui_utils::wholeSeconds(*date, now);
  base::DateComponents c = krui_utils::parts(*date);
  // The month is not padded but the day is, so the eighth of May reads 5-08.
  std::string monthDay = krui_utils::format("%d-%02d", c.month, c.day);
  bool today = krui_utils::sameDay(*date, now);
  // A date ahead of now reads as today only if it is less than 24 hours away and on the same day;
  // otherwise the month and day are shown.
  if (x < 0) return x >= -86399 && today ? std::string(kToday) : monthDay;
  // With isAfter set the yesterday text is not used: a date from the evening before shows its
  // month and day.
  if (isAfter) {
    if (x > 86399) return monthDay;
    return today ? std::string(kToday) : monthDay;
  }
  if (x > 86399) {
    // Measured from midnight, as in listText. At 10:00 on the 9th, 08:00 on the 8th is 57600
    // seconds before midnight and reads as yesterday, while 23:00 on the 7th is 90000 and shows
    // month and day.
    int64_t y = krui_utils::wholeSeconds(*date, krui_utils::midnightToday(now));
    return y > 86400 ? monthDay : std::string(kYesterday);
  }
  return today ? std::string(kToday) : std::string(kYesterday);
}

// Returns 0 before the start, 1 during the first two hours after it and 2 from then on. A start
// 5400 seconds ago gives 1, one exactly 7200 seconds ago gives 2, and a missing start also counts
// as 2.
int KRUIUtils::activityStateFromNowCompareDate(const Date& start) {
  if (!start) return 2;
  int64_t x = krui_utils::wholeSeconds(*start, base::Date::now());
  if (x < 0) return 0;
  if (x < 7200) return 1;
  return 2;
}

// Setting an empty string goes back to the ICU default locale. Date formatters already cached are
// rebuilt on their next use, because the cache compares locale names.
void KRUIUtils::setDeviceLocaleIdentifier(std::string localeId) { krui_utils::deviceLocale() = std::move(localeId); }

std::string KRUIUtils::deviceLocaleIdentifier() {
  return krui_utils::deviceLocale().empty() ? std::string(icu::Locale::getDefault().getName())
                                            : krui_utils::deviceLocale();
}

namespace krui_utils {

// The date in a date style of the device's locale; `fallback` when the style
// has no pattern.
std::string dateStyleText(base::Date date, icu::DateFormat::EStyle style, const char* fallback) {
  // The locale is resolved on every call, which is how a changed identifier is noticed despite the
  // cache.
  icu::Locale locale(KRUIUtils::deviceLocaleIdentifier().c_str());
  // Building a formatter costs far more than formatting, and a list asks once
  // per row: each thread keeps the last one per style, made again when the
  // locale or the default zone changes.
  struct Cached {
    // The locale and zone the formatter was built for; a mismatch with the current ones triggers a
    // rebuild.
    std::string localeId, zoneId;
    // Optional because the map creates an entry on first access, before there is a formatter to
    // put in it.
    std::optional<base::DateFormatter> formatter;
  };
  // One map per thread means that formatters are not shared across threads and need no lock.
  thread_local std::map<int, Cached> cachedByStyle;
  Cached& cached = cachedByStyle[int(style)];
  std::string zoneId = base::defaultTimeZoneId();
  if (!cached.formatter || cached.localeId != locale.getName() || cached.zoneId != zoneId) {
    // ICU hands over ownership of the new object, hence the unique_ptr. It serves only to find out
    // the pattern; the formatter that is kept is the platform's own. The local name hides the
    // format helper inside this block.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(style, locale));
    std::string pattern = fallback;
    // The cast yields null both when ICU returned nothing and when the object is of another class;
    // the fallback pattern then stays in place.
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) {
      icu::UnicodeString text;
      simple->toPattern(text);
      // toUTF8String appends to its target, so the fallback has to be cleared first or the two
      // patterns would run together.
      pattern.clear();
      text.toUTF8String(pattern);
    }
    cached.formatter.emplace(pattern, locale.getName());
    cached.localeId = locale.getName();
    cached.zoneId = std::move(zoneId);
  }
  return cached.formatter->string(date);
}

}  // namespace krui_utils

// Takes a plain date, not an optional one, so the caller must already have checked that there is
// one. listText relies on this for its older dates.
std::string KRUIUtils::shortDateStyleText(base::Date date) {
  return krui_utils::dateStyleText(date, icu::DateFormat::kShort, "yy/M/d");
}

// A free function of the namespace, not a member of KRUIUtils, so it is called without the class
// name.
std::string longDateStyleText(base::Date date) { return krui_utils::dateStyleText(date, icu::DateFormat::kLong, "y年M月d日"); }

// ---- Tips and alerts --------------------------------------------------------------------------

void KRUIUtils::showCommonTip(std::string_view text, const ui::ViewPtr& view) {
  showCommonTip(text, view, errorMsgShowDelayTime());
}

// The message goes to the detail label and the tip hides itself after delay. With a null view
// nothing is shown.
void KRUIUtils::showCommonTip(std::string_view text, const ui::ViewPtr& view, double delay) {
  if (auto hud = krui_utils::showTip(text, view, ui::ProgressHUDMode::Text, {}, krui_utils::TipText::Detail, true)) hud->hide(true, delay);
}

void KRUIUtils::showCommonTipWithHook(std::string_view text, const ui::ViewPtr& view) {
  if (auto hud = krui_utils::showTip(text, view, ui::ProgressHUDMode::CustomView, kCheckmarkPicture, krui_utils::TipText::Title, true)) {
    hud->hide(true, errorMsgShowDelayTime());
  }
}

void KRUIUtils::showWarningTip(std::string_view text, const ui::ViewPtr& view) {
  showWarningTip(text, view, errorMsgShowDelayTime());
}

void KRUIUtils::showWarningTip(std::string_view text, const ui::ViewPtr& view, double delay) {
  if (auto hud = krui_utils::showTip(text, view, ui::ProgressHUDMode::CustomView, kWarningPicture, krui_utils::TipText::Detail, true)) {
    hud->hide(true, delay);
  }
}

// Unlike the timed tips this one stays until the caller hides it, so the returned pointer must be
// kept. It appears without animation and is null when view is null.
std::shared_ptr<ui::ProgressHUD> KRUIUtils::showProcessHud(std::string_view text, const ui::ViewPtr& view) {
  return krui_utils::showTip(text, view, ui::ProgressHUDMode::Indeterminate, {}, krui_utils::TipText::Title, false);
}

void KRUIUtils::showAlertWithMsg(std::string_view message) { showAlertWithMsg(message, std::nullopt); }

void KRUIUtils::showAlertWithMsg(std::string_view message, const std::optional<std::string>& title) {
  // An installed presenter takes the place of the native alert completely. It receives the title
  // still optional, so it can tell a missing title from an empty one, whereas the native alert
  // gets an empty string for both.
  if (krui_utils::alertPresenter()) {
    krui_utils::alertPresenter()(title, std::string(message), std::string(kAlertOk));
    return;
  }
  ui::AlertView::make(title.value_or(""), std::string(message), std::string(kAlertOk))->show();
}

// Passing an empty function brings the native alert back.
void KRUIUtils::setAlertPresenter(AlertPresenter presenter) { krui_utils::alertPresenter() = std::move(presenter); }

// ---- Pictures -----------------------------------------------------------------------------------

std::vector<ui::Rect> KRUIUtils::mosaicRects(size_t count, ui::Size size) {
  const int n = static_cast<int>(count);
  // Up to four tiles use two columns, more use three.
  const int c = n > 4 ? 3 : 2;
  // One row for up to two tiles, two for three to six and three above that, so vertical centring
  // holds for up to nine tiles.
  const int r = (n >= 3 && n <= 6) ? 2 : (n > 6 ? 3 : 1);
  // Takes the gaps off the width before dividing. For five tiles in 100 by 100, c is 3 and s is
  // (100 - 8) / 3, cut to 30; t, the step from tile to tile, is then 32.
  const int s = static_cast<int>(std::trunc((size.width - (2 * c + 2)) / c));
  const int t = s + 2;
  // The number of tiles in the short first row, zero when the rows are full. Five tiles in three
  // columns leave 2.
  const int m = n % c;
  // a centres the short row and v the whole block. In the 100 by 100 case with five tiles both are
  // (100 - 64 - 2) / 2 = 17.
  const int a = static_cast<int>(std::trunc((size.width - m * t - 2) / 2));
  const double v = (size.height - r * t - 2) / 2;
  std::vector<ui::Rect> rects;
  for (int i = 0; i < n; ++i) {
    int row = 0;
    double x = 0;
    if (m == 0) {
      row = i / c;
      x = 2 + (i % c) * t;
    } else if (i < m) {
      x = a + 2 + i * t;
    } else {
      // The first m tiles are taken out of the count and one row is added for them. Of five tiles,
      // numbers 2 to 4 land in row 1 at x 2, 34 and 66, y 51.
      row = (i - m) / c + 1;
      x = 2 + ((i - m) % c) * t;
    }
    double y = std::trunc(v + 2 + row * t);
    rects.emplace_back(x, y, s, s);
  }
  return rects;
}

// A single picture is returned as it is, without being scaled to size. An empty list gives a plain
// grey picture.
KRUIUtils::ImagePtr KRUIUtils::mergeImages(const std::vector<ImagePtr>& images, ui::Size size) {
  if (images.size() == 1) return images.front();
  auto context = ui::GraphicsContext::makeBitmap(size, ui::Screen::mainScreen().scale(), true);
  // The grey fill is what shows in the gaps between tiles and in places whose picture is null.
  context->setFillColor(ui::Color::lightGray());
  context->fillRect(ui::Rect(0, 0, size.width, size.height));
  std::vector<ui::Rect> rects = mosaicRects(images.size(), size);
  for (size_t i = 0; i < images.size(); ++i) {
    // A null picture is skipped but keeps its slot, since tiles are matched by index; the others
    // don't move up.
    if (images[i]) context->drawImage(*images[i], rects[i]);
  }
  return context->image();
}

KRUIUtils::ImagePtr KRUIUtils::scaleImage(const ImagePtr& image, ui::Size size) {
  return image ? image->scaledToSize(size) : nullptr;
}

KRUIUtils::ImagePtr KRUIUtils::scaleImage(const ImagePtr& image, ui::Size size, bool opaque) {
  return scaleImage(image, size, opaque, ui::ContentMode::ScaleToFill);
}

// Draws an image view of the wanted size into a bitmap instead of scaling directly, so that the
// content mode decides how the picture fits. A size without positive width and height gives null.
KRUIUtils::ImagePtr KRUIUtils::scaleImage(const ImagePtr& image, ui::Size size, bool opaque,
                                          ui::ContentMode mode) {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  auto view = std::make_shared<ui::ImageView>(ui::Rect(0, 0, size.width, size.height));
  view->setImage(image);
  view->setContentMode(mode);
  view->setCenter({size.width / 2, size.height / 2});
  auto context = ui::GraphicsContext::makeBitmap(size, ui::Screen::mainScreen().scale(), opaque);
  ui::Renderer::drawView(*context, *view);
  return context->image();
}

// One point by one point is enough, as a plain colour can be stretched to whatever size is needed.
KRUIUtils::ImagePtr KRUIUtils::createImageWithColor(const ui::Color& color) {
  return ui::Image::withColor(color, {1, 1}, ui::Screen::mainScreen().scale());
}

KRUIUtils::ImagePtr KRUIUtils::getTextViewToolBarBackground() { return krui_utils::stretchable(kToolBarBackground, 10, 30); }

std::string KRUIUtils::getStaticSysAvatar(std::string_view name) {
  return record::engineBaseUrl() + "/" + std::string(name);
}

// ---- Styles and layout ----------------------------------------------------------------------------

void KRUIUtils::commonConfigtActionBtn(const std::shared_ptr<ui::Button>& button, int style) {
  if (!button) return;
  using ui::Color;
  using ui::ControlState::Highlighted;
  using ui::ControlState::Normal;
  // Sets background and title colour for the normal and highlighted states together, so a style
  // can't end up with one changed and the other left over.
  auto paint = [&](std::string_view normal, std::string_view highlighted, Color title, Color titleHighlighted) {
    button->setBackgroundImage(krui_utils::stretchable(normal, 14, 0), Normal);
    button->setBackgroundImage(krui_utils::stretchable(highlighted, 14, 0), Highlighted);
    button->setTitleColor(title, Normal);
    button->setTitleColor(titleHighlighted, Highlighted);
  };
  switch (style) {
    case 0:
      paint("18_blue_btn", "18_blue_btn_hover", Color::rgb255(15, 157, 244), Color::rgb255(12, 130, 202));
      break;
    // Style 3 has the look of style 1 and gains a plus icon further down.
    case 1:
    case 3:
      paint("18_green_btn", "18_green_btn_hover", Color::rgb255(6, 205, 38), Color::rgb255(4, 159, 30));
      break;
    case 2:
      paint("18_blue_fill_btn", "18_blue_fill_btn_hover", Color::whiteColor(), Color::whiteColor());
      break;
    default:
      break;
  }
  // The icon is added only if the button is enabled at this moment, so set the enabled state
  // before calling this.
  if (style == 3 && button->isEnabled()) {
    bool hasIcon = false;
    // The tag marks an icon from an earlier call. Without this search, configuring a reused button
    // again would stack a second icon on the first.
    for (const auto& subview : button->subviews()) hasIcon = hasIcon || subview->tag() == kPlusIconTag;
    if (!hasIcon) {
      auto icon = std::make_shared<ui::ImageView>(ui::Rect(11, 11, 10, 10));
      icon->setImage(ui::Image::named("18_green_btn_add"));
      icon->setHighlightedImage(ui::Image::named("18_green_btn_add_hover"));
      icon->setTag(kPlusIconTag);
      button->addSubview(icon);
    }
  }
  // From here on the settings apply to unknown style numbers too; those merely keep their
  // backgrounds and title colours.
  button->setTitleColor(Color::rgb255(179, 179, 179), ui::ControlState::Disabled);
  if (auto label = button->titleLabel()) label->setShadowOffset({0, 0});
  button->setFont(ui::Font::boldSystemFont(13));
}

// A style touches only the states it names: going from style 0 to style 2 changes the Disabled
// background and leaves the Normal and Highlighted ones as they were.
void KRUIUtils::commonConfigBtn(const std::shared_ptr<ui::Button>& button, int style) {
  if (!button) return;
  switch (style) {
    case 0:
      button->setBackgroundImage(krui_utils::stretchable("18_blue_fill_btn", 5, 7), ui::ControlState::Normal);
      button->setBackgroundImage(krui_utils::stretchable("18_blue_fill_btn_hover", 5, 7), ui::ControlState::Highlighted);
      break;
    case 1:
      button->setBackgroundImage(krui_utils::stretchable("s_new_red_btn", 5, 5), ui::ControlState::Normal);
      button->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
      break;
    case 2:
      button->setBackgroundImage(krui_utils::stretchable("15_chat_face_send_disable", 5, 5), ui::ControlState::Disabled);
      break;
    default:
      break;
  }
}

// Missing text gives exactly 0, while present text, even an empty one, gives at least the padding
// of 15. footViewFor depends on that difference.
double KRUIUtils::heightForFootString(const std::optional<std::string>& text) {
  if (!text) return 0;
  ui::Size size = ui::TextLayout::sizeWithFont(*text, tablefootLabel(), {kFooterWidth, ui::kTextUnconstrained},
                                               ui::LineBreakMode::WordWrap);
  return size.height + 15;
}

ui::ViewPtr KRUIUtils::footViewFor(const std::optional<std::string>& text) {
  double height = heightForFootString(text);
  // Zero means that there is no text, so beyond this line text holds a value and can be
  // dereferenced.
  if (height == 0) return nullptr;
  // The padding is added a second time for the container: text 32 high gives a label of 47 and a
  // footer of 62.
  auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, kFooterWidth, height + 15));
  footer->setBackgroundColor(ui::Color::clear());
  auto label = std::make_shared<ui::Label>(ui::Rect(20, 0, kFooterWidth, height));
  label->setNumberOfLines(0);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextColor(ui::Color::darkGray());
  label->setFont(tablefootLabel());
  label->setBackgroundColor(ui::Color::clear());
  label->setText(*text);
  footer->addSubview(label);
  return footer;
}

// Fits the container to the application frame and stretches the table down to its lower edge. The
// table keeps its own y, which is why that is subtracted from the height.
void KRUIUtils::sizeContentFrame(const std::shared_ptr<ui::TableView>& table) {
  if (!table) return;
  ui::Rect application = ui::Screen::mainScreen().applicationFrame();
  if (auto container = table->superview()) {
    container->setFrame(application);
    // Needed for the widened table below, which starts 10 to the left of the container; clipping
    // hides what sticks out.
    container->setClipsToBounds(true);
  }
  ui::Rect frame = table->frame();
  double x = frame.x(), width = frame.width();
  if (table->style() != ui::TableViewStyle::Plain || getDelYPos() > 0) {
    x = -10;
    width = 340;
  }
  table->setFrame(ui::Rect(x, frame.y(), width, application.height() - frame.y()));
  table->setRowHeight(50);
  table->setScrollIndicatorInsets({0, 0, 0, 10});
}

// Lays a white line one point high directly above the view's top edge, at y -1. It lies outside
// the bounds, so a view that clips its content won't show it. A new line is added per call, so
// call this once per view.
void KRUIUtils::fixBlackLine(const ui::ViewPtr& view) {
  if (!view) return;
  ui::Rect bounds = view->bounds();
  auto line = std::make_shared<ui::View>(ui::Rect(bounds.x(), -1, bounds.width(), 1));
  line->setBackgroundColor(ui::Color::whiteColor());
  view->addSubview(line);
  view->bringSubviewToFront(line);
}

// Pointer form for callers that may have no view; a null view gives false.
bool KRUIUtils::updateFrameWithView(const ui::ViewPtr& view, const ui::ViewPtr& superView, bool isAddHeight,
                                    double delHeight) {
  return view && updateFrameWithView(*view, superView.get(), isAddHeight, delHeight);
}

// Makes room for a shift of delHeight, by growing the view or by moving it down. True means that
// the view is dealt with, not that its frame changed; false means that it was left alone for the
// reasons tested below.
bool KRUIUtils::updateFrameWithView(ui::View& view, const ui::View* superView, bool isAddHeight, double delHeight) {
  ui::Rect frame = view.frame();
  if (isAddHeight) {
    view.setFrame(ui::Rect(frame.x(), frame.y(), frame.width(), frame.height() + delHeight));
    return true;
  }
  unsigned mask = view.autoresizingMask();
  // A view with a flexible top margin is left to autoresizing; moving it here as well would shift
  // it twice.
  if (mask & ui::Autoresizing::FlexibleTopMargin) return true;
  // A view as tall as its parent would be pushed past the lower edge. Without a parent the test is
  // skipped.
  if (superView && frame.height() >= superView->frame().height()) return false;
  // A scroll view that starts at the top keeps its frame.
  if (frame.y() <= 0 && dynamic_cast<ui::ScrollView*>(&view)) return false;
  double height = frame.height();
  // A view of flexible height gives up what it is moved by, so its lower edge stays put: y 0 and
  // height 400 with delHeight 20 become y 20 and height 380.
  if (mask & ui::Autoresizing::FlexibleHeight) height -= delHeight;
  view.setFrame(ui::Rect(frame.x(), frame.y() + delHeight, frame.width(), height));
  return true;
}

// The vertical offset for system version 7 and later, otherwise 0. sizeContentFrame also uses it
// as a plain version test.
double KRUIUtils::getDelYPos() { return ui::Device::currentDevice().systemMajorVersion() >= 7 ? 20 : 0; }

std::shared_ptr<ui::Label> KRUIUtils::CreateLableWithFrame(const ui::Rect& frame, std::string_view title,
                                                           double titleSize,
                                                           const std::optional<ui::Color>& textColor,
                                                           ui::TextAlignment alignment) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setNumberOfLines(0);
  label->setBackgroundColor(ui::Color::clear());
  label->setText(std::string(title));
  label->setTextAlignment(alignment);
  label->setFont(ui::Font::systemFont(titleSize));
  if (textColor) label->setTextColor(*textColor);
  return label;
}

// A failed load is logged and null is returned, so callers have to check the result.
ui::ViewPtr KRUIUtils::loadViewFromNibNamed(std::string_view name) {
  auto view = ui::loadInterface<ui::View>(name);
  if (!view) PLX_LOG_ERROR("interface {} holds no view", name);
  return view;
}

// ---- Text views ------------------------------------------------------------------------------------

bool KRUIUtils::insertText(std::string_view text, const std::shared_ptr<ui::TextView>& textView) {
  if (!textView) return false;
  const std::string& old = textView->text();
  base::text::Range selection = textView->selectedRange();
  std::string updated;
  size_t cursor = 0;
  // With no selection the text is appended and the cursor goes to the end.
  if (!selection.found()) {
    updated = old + std::string(text);
    cursor = base::text::length16(updated);
  } else {
    // The location may lie beyond the current text, so it is limited to its length before cutting.
    size_t at = std::min(selection.location, base::text::length16(old));
    updated = base::text::substr16(old, 0, at) + std::string(text) + base::text::substr16(old, at);
    cursor = at + base::text::length16(text);
  }
  // The selection moves along with its text: inserting "XY" into "hello" with {1, 2} selected
  // gives "hXYello" and {3, 2}, which still covers "el".
  setTextViewText(textView, std::move(updated), {cursor, selection.found() ? selection.length : 0});
  return true;
}

// Deletes a bracketed tag as one unit, otherwise a single step through the text view. Returns
// false when there is nothing before the cursor to delete or the cursor lies outside the text.
bool KRUIUtils::deleteBackword(const std::shared_ptr<ui::TextView>& textView) {
  if (!textView) return false;
  // Converted to UTF-16 so that the selection's location can index the characters directly.
  std::u16string text = base::text::toUtf16(textView->text());
  base::text::Range selection = textView->selectedRange();
  size_t cursor = selection.location;
  if (!selection.found() || cursor == 0 || cursor > text.size()) return false;
  if (text[cursor - 1] == u']') {
    // A tag is at most seven characters: look back from the second
    // character before the cursor to the seventh.
    size_t lowest = cursor >= 7 ? cursor - 7 : 0;
    // The test reads i before the decrement, so the scan starts at cursor - 2 and includes lowest.
    // The nearest opening bracket wins. In "hi[ok]" with the cursor at 6 it is found at 2, leaving
    // "hi" and the cursor at 2.
    for (size_t i = cursor - 1; i-- > lowest;) {
      if (text[i] == u'[') {
        std::u16string updated = text.substr(0, i) + text.substr(cursor);
        setTextViewText(textView, base::text::fromUtf16(updated), {i, selection.length});
        return true;
      }
    }
  }
  // Reached when no tag ends at the cursor or no opening bracket lies within range.
  textView->deleteBackward();
  return true;
}

// Shared last step of insertText and deleteBackword: replaces the text, tells the delegate and
// then places the selection.
void KRUIUtils::setTextViewText(const std::shared_ptr<ui::TextView>& textView, std::string newText,
                                base::text::Range range) {
  if (!textView) return;
  // Scrolling is switched on while the text changes and then put back, which also overrides a
  // change the delegate makes to it.
  bool scrolls = textView->isScrollEnabled();
  textView->setScrollEnabled(true);
  textView->setText(std::move(newText));
  if (auto delegate = textView->delegate()) delegate->textViewDidChange(*textView);
  textView->setScrollEnabled(scrolls);
  // The selection is set last, so that neither the new text nor the delegate's reaction can move
  // it afterwards.
  textView->setSelectedRange(range);
}

double KRUIUtils::calculateTextViewHeight(const std::shared_ptr<ui::TextView>& textView) {
  if (!textView) return 0;
  ui::EdgeInsets inset = textView->contentInset();
  // At least 1, so that a view not yet laid out, with no width, still gives a usable measure.
  double width = std::max(1.0, textView->bounds().width() - inset.left - inset.right);
  // The added line break and space make the measure one line taller than the text, leaving room
  // for the next line.
  ui::Size size = ui::TextLayout::sizeWithFont(textView->text() + "\n ", textView->font(),
                                               {width, ui::kTextUnconstrained}, ui::LineBreakMode::TruncateTail);
  return size.height;
}

ui::Size KRUIUtils::reSizeTextViewContentSize(const std::shared_ptr<ui::TextView>& textView) {
  // The text view keeps its content size up to date with its text.
  return textView ? textView->contentSize() : ui::Size{};
}

ui::Size KRUIUtils::reSizeTextViewContentSizeOther(const std::shared_ptr<ui::TextView>& textView) {
  if (!textView) return {};
  ui::EdgeInsets inset = textView->contentInset();
  // Measures with the text view's own inset on both sides, unlike calculateTextViewHeight, which
  // subtracts the content inset.
  double width = std::max(1.0, textView->bounds().width() - 2 * ui::TextView::kTextInset);
  ui::Size used = ui::TextLayout::sizeWithFont(textView->text(), textView->font(), {width, ui::kTextUnconstrained},
                                               ui::LineBreakMode::WordWrap);
  // The height is the larger of two measures: if the text needs 35.2 with insets of 8 and 8, that
  // is 36 + 16 = 52, and a result of 54 from calculateTextViewHeight would win.
  return {std::ceil(used.width) + inset.left + inset.right,
          std::max(calculateTextViewHeight(textView), std::ceil(used.height) + inset.top + inset.bottom)};
}

// ---- Standard texts ------------------------------------------------------------------------------------

std::string KRUIUtils::documentOfInviteMsg(int kind) {
  // Without engine access an empty object stands in for the configuration, which leads to the
  // built-in text.
  auto access = record::engineAccess();
  return documentOfInviteMsg(kind, access ? access->globalConfig() : nlohmann::json::object());
}

std::string KRUIUtils::documentOfInviteMsg(int kind, const nlohmann::json& config) {
  // The built-in text is prepared first, so every early return below has a complete message to
  // give.
  std::string text = std::string(kInviteText) + DeploymentSettings::text(kDownloadUrlSetting) + " ";
  std::string_view wanted;
  if (kind == 1) {
    wanted = kInviteWeiboTemplate;
  } else if (kind == 0) {
    wanted = kInvitePhoneTemplate;
  } else {
    return text;
  }
  if (!config.is_object()) return text;
  auto entries = config.find("templates");
  if (entries == config.end() || !entries->is_array()) return text;
  for (const auto& entry : *entries) {
    // Types are checked before reading, because get throws on a value of another type. A malformed
    // entry is skipped and the search goes on.
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string() || name->get<std::string>() != wanted) continue;
    auto texts = entry.find("templates");
    if (texts == entry.end() || !texts->is_array() || texts->empty() || !texts->front().is_string()) continue;
    // The loop doesn't stop at a match, so if several entries carry the wanted name the last
    // usable one decides.
    text = texts->front().get<std::string>();
  }
  return text;
}

std::string KRUIUtils::documentOfAVCaptureDenied() {
  return "无法访问你的相机。\n请到手机系统的[设置]->[隐私]->[相机]允许Fenro使用相机";
}

std::string KRUIUtils::documentOfCameraDenied() { return "请检查设备是否有相机功能"; }

std::string KRUIUtils::documentOfAssetsLibraryDenied() {
  // atof stops at the second dot, so "6.1.3" becomes 6.1, and the comparison is numeric: "10.2"
  // ranks above 6, which a text comparison would get wrong.
  double version = std::atof(ui::Device::currentDevice().systemVersion.c_str());
  if (version > 6) return "Fenro没有权限访问您的相册,请在【隐私】【照片】中允许【Fenro】访问";
  return "Fenro没有权限访问您的相册,请打开您的【定位服务】";
}

std::string KRUIUtils::documentOfAudioDenied() {
  return "无法访问你的麦克风。\n请到手机系统的[设置]->[隐私]->[麦克风]允许Fenro使用麦克风";
}

// This device has no system settings to switch location on: its position is
// given when it starts, so that is what the text sends the person to.
std::string KRUIUtils::documentOfLocationDenied() {
  return "无法获取你的位置信息。\n这台设备没有系统设置，定位服务不能在这里打开；请在启动设备时给出位置"
         "（scripts/run --location 纬度,经度）后再试";
}

// Sends with or without a picture, depending on jpeg. A failed send is only logged; the caller
// gets no result.
void KRUIUtils::shareContentToWeibo(std::string_view status, const std::optional<base::Data>& jpeg) {
  KorvaleEngine& engine = KorvaleEngine::shareInstance();
  nlohmann::json params = {{"status", std::string(status)}};
  int32_t tag = engine.getConnectTag();
  base::Error error;
  bool sent = jpeg ? engine.weiboStatusesUpdateWithParam(params, &*jpeg, tag, &error)
                   : engine.weiboStatusesUpdateWithParam(params, tag, &error);
  if (!sent) PLX_LOG_WARN("weibo status not sent: {}", error.description);
}

// ---- Page names ---------------------------------------------------------------------------------------------

std::optional<std::string> KRUIUtils::pageNameForPageClassName(std::string_view className) {
  // KRInviteFriendVc reports "inviteGroupMb" and MineTimeLineViewController
  // "myTimeline" (each also had a second name).
  static const std::map<std::string, std::string, std::less<>> table = {
      {"MsgMainViewController", "messagePage"},
      {"FriendsTimelineViewController", "fenroCircle"},
      {"ContactMainViewController", "contact"},
      {"MineTabViewController", "myPage"},
      {"KRRadarScanVc", "radarScan"},
      {"BarcodeWebLoginViewController", "barcodeWeblogin"},
      {"BarcodeCardViewController", "barcodeCard"},
      {"NearByPeopleViewController", "nearbyPeople"},
      {"GroupNearbyNewViewController", "nearbyGroup"},
      {"GroupSortViewController", "sortGroup"},
      {"ConversationSearchViewController", "conversationSearch"},
      {"KRAuthPhoneVc", "authPhone"},
      {"KRBindWeiboVc", "bindWeibo"},
      {"KRInputPwdVc", "inputPwd"},
      {"WelcomeViewController", "welcome"},
      {"BindPhoneViewController", "bindPhone"},
      {"KRRecommendViewController", "recContact"},
      {"AddContactsEntryViewController", "addContact"},
      {"SearchFriendsResultViewController", "searchfriend"},
      {"MyWbFriendsViewController", "myWbfriends"},
      {"InvitePbFriendsViewController", "invitePbfriend"},
      {"ContactJoinGroupViewController", "joinGroup"},
      {"ChatViewController", "chat"},
      {"FriendRecSetVc", "friendRecSet"},
      {"SingleChatSetNvc", "chatSet"},
      {"TeamManagerVc", "groupMbmanager"},
      {"KRSysNotifyVc", "sysNotify"},
      {"KRSelectMemberVc", "selMember"},
      {"PhotoAlbumViewController", "myAlbum"},
      {"PersonalProfileViewController", "profile"},
      {"KREditProfileVc", "editProfile"},
      {"KRGroupBriefVc", "groupBrief"},
      {"KRFriendCircleSet", "friendCircleSet"},
      {"PrivacySettingViewController", "privacy"},
      {"BlackListViewController", "contactBlack"},
      {"FriendsBlackListViewController", "friendBlack"},
      {"BindingWbViewController", "bindWb"},
      {"SetAttentionViewController", "setAttention"},
      {"GroupHomePageViewController", "groupHomepage"},
      {"LocationSelectViewController", "locationSel"},
      {"FeedPublicViewController", "feedPublic"},
      {"FeedDetailViewController", "feedDetail"},
      {"FeedLikeMembersViewController", "feedLike"},
      {"GroupMembersManViewController", "gMemberManager"},
      {"MineGroupViewController", "myGroups"},
      {"PersonDynamicViewController", "personDynamic"},
      {"PersonAlbumPreviewViewController", "pAlbumPreview"},
      {"GroupVIPViewController", "VIPGroup"},
      {"UnionGroupsViewController", "unionGroups"},
      {"UnionGroupsManageViewController", "unionGroupsManager"},
      {"SelectUnionViewController", "selectUnion"},
      {"UnionMemberSearchViewController", "unionMbSearch"},
      {"RubMealMainViewController", "rubMeal"},
      {"RubMealDetailViewController", "rubMealDetail"},
      {"RubMealManageViewController", "mealManager"},
      {"RubMealPublicViewController", "mealPublic"},
      {"RubMealComplementViewController", "creatActivity"},
      {"CreateActivityViewController", "creatActivity"},
      {"KRInviteFriendVc", "inviteGroupMb"},
      {"MineTimeLineViewController", "myTimeline"},
  };
  // The transparent comparator std::less<> lets a string_view be looked up without building a
  // string. The match is exact, and an unlisted class gives nullopt.
  auto it = table.find(className);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Names the screen on show and the one beneath it. With tabs showing MsgMainViewController at the
// bottom of a navigation stack and ChatViewController on top, the result is "chat" and
// "messagePage".
KRUIUtils::PageNames KRUIUtils::currentPageNames() {
  std::shared_ptr<ui::ViewController> root;
  // An installed provider has the last word: if it returns null, the key window is not tried and
  // both names stay empty.
  if (krui_utils::rootProvider()) {
    root = krui_utils::rootProvider()();
  } else if (auto window = ui::Application::shared().keyWindow()) {
    root = window->rootViewController();
  }
  std::shared_ptr<ui::ViewController> current, previous;
  if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
    const auto& stack = navigation->viewControllers();
    if (!stack.empty()) current = stack.back();
    // Only a stack of two or more has a previous screen; a root that is no navigation controller
    // has none either.
    if (stack.size() >= 2) previous = stack[stack.size() - 2];
  } else {
    current = root;
  }
  auto nameOf = [](std::shared_ptr<ui::ViewController> screen) -> std::optional<std::string> {
    // A tab controller is replaced by its selected screen, one level deep. The parameter is taken
    // by value so that it can be reassigned here.
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(screen)) screen = tabs->selectedViewController();
    if (!screen) return std::nullopt;
    std::string className = screen->className();
    // A class without an entry in the table is reported under its class name, so a visible screen
    // still gets a name.
    return pageNameForPageClassName(className).value_or(className);
  };
  return {nameOf(current), nameOf(previous)};
}

void KRUIUtils::setRootViewControllerProvider(std::function<std::shared_ptr<ui::ViewController>()> provider) {
  krui_utils::rootProvider() = std::move(provider);
}

// The callbacks capture nothing and look up their values when called, so later changes of page or
// settings are seen. The leading :: is needed in the two calls on the engine's own KRUIUtils;
// without it the name would resolve to the class of this namespace.
void KRUIUtils::installEngineProviders() {
  KRCommonUtils::setDeviceInfoProvider([] {
    return KRCommonUtils::DeviceInfo{ui::Screen::mainScreen().bounds().height(),
                                     ui::Device::currentDevice().systemMajorVersion()};
  });
  ::parlix::KRUIUtils::setCurrentPageProvider([] { return currentPageNames(); });
  ::parlix::KRUIUtils::setLocalErrorMsgProvider(
      [](std::string_view code) { return KRUIUtils::getLocalErrorMsgWithErrCode(code); });
  KRCommonUtils::setAlbumAutoSaveProvider([] {
    auto settings = KRSettingConfig::currentInstance();
    // Without a current settings instance automatic saving to the album counts as off.
    return settings && settings->bAutoSave2Album();
  });
}

}  // namespace parlix::utils
