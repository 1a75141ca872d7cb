/*
 * Shows one date on a set of wheels and turns wheel movements back into a date. date_ is the
 * single source of truth: syncWheels() moves the wheels to match it, and wheelChanged() reads
 * them, builds a new date and passes it through setDate(), which clamps it and syncs again. Wheels
 * answers the picker view's questions from the owner's mode, limits and date. The order of letters
 * from fieldsFor() fixes which wheel is which, so every lookup goes through it.
 */
#include "platform/ui/DatePicker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/core.h>

#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/PickerView.h"

namespace parlix::ui {

namespace date_picker {

// Century years are leap only when divisible by 400: February has 29 days in 2000 but 28 in 1900.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[std::clamp(month, 1, 12) - 1];
}

std::vector<char> fieldsFor(DatePickerMode mode) {
  switch (mode) {
    case DatePickerMode::Date: return {'y', 'M', 'd'};
    case DatePickerMode::Time: return {'H', 'm'};
    case DatePickerMode::DateAndTime: return {'y', 'M', 'd', 'H', 'm'};
  }
  return {};
}

}  // namespace date_picker

// The wheels' data source and delegate, reading the owner's date.
class DatePicker::Wheels : public PickerViewDataSource, public PickerViewDelegate {
 public:
  // Holds a plain reference to the owner, so it must not be used after the date picker is gone.
  explicit Wheels(DatePicker& owner) : owner_(owner) {}

  base::DateComponents components() const { return base::Calendar::components(owner_.date_, owner_.timeZoneId_); }

  int numberOfComponentsInPickerView(PickerView&) override { return int(date_picker::fieldsFor(owner_.mode_).size()); }

  int pickerViewNumberOfRowsInComponent(PickerView&, int component) override {
    switch (field(component)) {
      case 'y': return owner_.maximumYear() - owner_.minimumYear() + 1;
      case 'M': return 12;
      // The day count depends on the month of the current date, which is why syncWheels() may have
      // to reload this wheel.
      case 'd': {
        auto c = components();
        return date_picker::daysInMonth(c.year, c.month);
      }
      case 'H': return 24;
      // An interval of 15 gives 4 rows, titled 00, 15, 30 and 45. setMinuteInterval() keeps the
      // divisor at 1 or more and a divisor of 60.
      case 'm': return 60 / owner_.minuteInterval_;
    }
    return 0;
  }

  std::string pickerViewTitleForRow(PickerView&, int row, int component) override {
    switch (field(component)) {
      case 'y': return fmt::format("{}年", owner_.minimumYear() + row);
      case 'M': return fmt::format("{}月", row + 1);
      case 'd': return fmt::format("{}日", row + 1);
      case 'H': return fmt::format("{:02}", row);
      case 'm': return fmt::format("{:02}", row * owner_.minuteInterval_);
    }
    return {};
  }

  // Which wheel moved does not matter, as wheelChanged() reads all those shown.
  void pickerViewDidSelectRow(PickerView&, int, int) override { owner_.wheelChanged(); }

  // The year's four digits need half as much again as the other wheels;
  // the wheels share the picker's width.
  double pickerViewWidthForComponent(PickerView& picker, int component) override {
    auto f = date_picker::fieldsFor(owner_.mode_);
    double shares = 0;
    for (char c : f) shares += c == 'y' ? 1.5 : 1.0;
    if (shares == 0) return 0;
    // With all five fields the shares add up to 5.5, so at a width of 320 the year gets about 87
    // and each other wheel about 58.
    return picker.bounds().width() * (field(component) == 'y' ? 1.5 : 1.0) / shares;
  }

  char field(int component) const {
    auto f = date_picker::fieldsFor(owner_.mode_);
    // An index out of range gives 0, which matches no case in the switches above.
    return component >= 0 && component < int(f.size()) ? f[size_t(component)] : 0;
  }

 private:
  DatePicker& owner_;
};

DatePicker::DatePicker() : DatePicker(Rect(0, 0, 320, PickerView::kDefaultHeight)) {}

DatePicker::DatePicker(const Rect& frame) : Control(frame) {
  // Rounds down to a whole minute, the finest step the wheels can show.
  date_ = base::Date{std::floor(base::Clock::now() / 60) * 60};
  wheels_ = std::make_shared<Wheels>(*this);
  picker_ = std::make_shared<PickerView>(bounds());
  picker_->setAutoresizingMask(Autoresizing::FlexibleSize);
  picker_->setDataSource(wheels_);
  picker_->setDelegate(wheels_);
}

DatePicker::~DatePicker() = default;

void DatePicker::attachPickerIfNeeded() {
  // weak_from_this() is still expired during construction, so the picker cannot be attached there.
  // The layout, superview and pickerView() paths each try again, and the first test makes repeats
  // harmless.
  if (picker_->superview().get() == this || weak_from_this().expired()) return;
  addSubview(picker_);
  picker_->reloadAllComponents();
  syncWheels(false);
}

std::shared_ptr<PickerView> DatePicker::pickerView() {
  attachPickerIfNeeded();
  return picker_;
}

void DatePicker::didMoveToSuperview() {
  Control::didMoveToSuperview();
  attachPickerIfNeeded();
}

void DatePicker::layoutSubviews() {
  attachPickerIfNeeded();
  picker_->setFrame(bounds());
}

int DatePicker::componentForField(char field) const {
  auto f = date_picker::fieldsFor(mode_);
  auto it = std::find(f.begin(), f.end(), field);
  return it == f.end() ? -1 : int(it - f.begin());
}

int DatePicker::minimumYear() const {
  return minimumDate_ ? base::Calendar::components(*minimumDate_, timeZoneId_).year : kDefaultMinimumYear;
}

int DatePicker::maximumYear() const {
  return maximumDate_ ? base::Calendar::components(*maximumDate_, timeZoneId_).year : kDefaultMaximumYear;
}

void DatePicker::setMode(DatePickerMode mode) {
  mode_ = mode;
  picker_->reloadAllComponents();
  syncWheels(false);
}

void DatePicker::setMinuteInterval(int interval) {
  // Accepts only divisors of 60 up to 30, so that the rows fill the hour evenly: 20 is kept, while
  // 7 or 60 becomes 1.
  minuteInterval_ = (interval >= 1 && interval <= 30 && 60 % interval == 0) ? interval : 1;
  picker_->reloadAllComponents();
  syncWheels(false);
}

void DatePicker::setTimeZoneId(std::string id) {
  timeZoneId_ = std::move(id);
  syncWheels(false);
}

void DatePicker::setDate(base::Date date, bool animated) {
  if (minimumDate_ && date.seconds < minimumDate_->seconds) date = *minimumDate_;
  // Tested last, so the maximum wins if the limits cross.
  if (maximumDate_ && date.seconds > maximumDate_->seconds) date = *maximumDate_;
  date_ = date;
  syncWheels(animated);
}

void DatePicker::setMinimumDate(std::optional<base::Date> date) {
  minimumDate_ = date;
  // The limits set the year wheel's row count and first year, so it is reloaded before setDate()
  // clamps the date and selects rows.
  picker_->reloadAllComponents();
  setDate(date_);
}

void DatePicker::setMaximumDate(std::optional<base::Date> date) {
  maximumDate_ = date;
  picker_->reloadAllComponents();
  setDate(date_);
}

void DatePicker::syncWheels(bool animated) {
  auto c = base::Calendar::components(date_, timeZoneId_);
  int dayComponent = componentForField('d');
  // Reload before selecting: going from February to a 31-day month, row 30 would not exist yet.
  if (dayComponent >= 0 && picker_->numberOfRowsInComponent(dayComponent) != date_picker::daysInMonth(c.year, c.month)) {
    picker_->reloadComponent(dayComponent);
  }
  auto select = [&](char field, int row) {
    int comp = componentForField(field);
    if (comp >= 0) picker_->selectRow(row, comp, animated);
  };
  select('y', c.year - minimumYear());
  select('M', c.month - 1);
  select('d', c.day - 1);
  select('H', c.hour);
  // Rounds down to a row without changing the date: with an interval of 15, minute 37 selects row
  // 2, shown as 30.
  select('m', c.minute / minuteInterval_);
}

void DatePicker::wheelChanged() {
  auto c = base::Calendar::components(date_, timeZoneId_);
  // A field without a wheel falls back to the current date's value, so Time mode keeps the year,
  // month and day.
  auto row = [&](char field, int fallback) {
    int comp = componentForField(field);
    return comp >= 0 ? picker_->selectedRowInComponent(comp) : fallback;
  };
  c.year = minimumYear() + row('y', c.year - minimumYear());
  c.month = row('M', c.month - 1) + 1;
  // Year and month must be set first, since they limit the day: turning January 31 to February
  // 2023 gives min(31, 28) = 28.
  c.day = std::min(row('d', c.day - 1) + 1, date_picker::daysInMonth(c.year, c.month));
  c.hour = row('H', c.hour);
  c.minute = row('m', c.minute / minuteInterval_) * minuteInterval_;
  c.second = 0;
  // Syncing here moves the wheels on to the clamped date, and the event follows so that its
  // actions read the final value. setDate() itself sends nothing.
  setDate(base::Calendar::dateFromComponents(c, timeZoneId_), true);
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

}  // namespace parlix::ui
