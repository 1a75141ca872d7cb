#pragma once
// Picks a date, a time of day, or both, on wheels (year, month, day, hour,
// minute as the mode needs), within optional limits. A change made by the
// user sends ValueChanged to the control's targets; changes by code do not.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Date.h"
#include "platform/ui/Control.h"

namespace parlix::ui {

class PickerView;

enum class DatePickerMode { Time, Date, DateAndTime };

class DatePicker : public Control {
 public:
  static constexpr int kDefaultMinimumYear = 1900;
  static constexpr int kDefaultMaximumYear = 2100;

  DatePicker();
  explicit DatePicker(const Rect& frame);
  ~DatePicker() override;
  std::string className() const override { return "DatePicker"; }

  DatePickerMode mode() const { return mode_; }
  void setMode(DatePickerMode mode);
  // Whole minutes; the picked minute is a multiple of it.
  int minuteInterval() const { return minuteInterval_; }
  void setMinuteInterval(int interval);
  // The zone the wheels show (empty: the default zone).
  const std::string& timeZoneId() const { return timeZoneId_; }
  void setTimeZoneId(std::string id);

  base::Date date() const { return date_; }
  // Clamped to the limits; the wheels follow.
  void setDate(base::Date date, bool animated = false);
  std::optional<base::Date> minimumDate() const { return minimumDate_; }
  void setMinimumDate(std::optional<base::Date> date);
  std::optional<base::Date> maximumDate() const { return maximumDate_; }
  void setMaximumDate(std::optional<base::Date> date);

  // The wheels, for drivers and tests. Components by mode: Date: year,
  // month, day; Time: hour, minute; DateAndTime: year, month, day, hour, minute.
  std::shared_ptr<PickerView> pickerView();
  int componentForField(char field) const;  // 'y', 'M', 'd', 'H', 'm'; -1 when not shown

  void layoutSubviews() override;
  void didMoveToSuperview() override;

 private:
  class Wheels;
  friend class Wheels;
  void attachPickerIfNeeded();
  void syncWheels(bool animated);
  void wheelChanged();
  int minimumYear() const;
  int maximumYear() const;

  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  int minuteInterval_ = 1;
  std::string timeZoneId_;
  base::Date date_;
  std::optional<base::Date> minimumDate_, maximumDate_;
  std::shared_ptr<PickerView> picker_;
  std::shared_ptr<Wheels> wheels_;
};

using DatePickerPtr = std::shared_ptr<DatePicker>;

}  // namespace parlix::ui
