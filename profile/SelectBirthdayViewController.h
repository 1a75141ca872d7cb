#pragma once
// The own-profile editor's birthday chooser: a date wheel over the last 99
// years (1 January 1990 when the profile has no birthday), the age and star
// sign of the date shown as it turns. "完成" closes the screen and then hands
// the date to the delegate; back hands nothing.

#include <memory>
#include <optional>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Date.h"

namespace parlix::ui {
class DatePicker;
class Label;
}  // namespace parlix::ui

namespace parlix {

class SelectBirthdayViewControllerDelegate {
 public:
  virtual ~SelectBirthdayViewControllerDelegate() = default;
  virtual void SelectBirthdayWithDate(base::Date date) = 0;
};

class SelectBirthdayViewController : public KRSuperViewController {
 public:
  std::string className() const override { return "SelectBirthdayViewController"; }

  static constexpr std::string_view kTitle = "选择生日";
  static constexpr std::string_view kDoneTitle = "完成";
  static constexpr std::string_view kAgeFormat = "%d岁";
  static constexpr int kDefaultYear = 1990;
  static constexpr int kYearsBack = 99;

  std::weak_ptr<SelectBirthdayViewControllerDelegate> delegate;
  void setDelegate(std::weak_ptr<SelectBirthdayViewControllerDelegate> d) { delegate = std::move(d); }
  std::optional<base::Date> oldDate;
  void setOldDate(std::optional<base::Date> date) { oldDate = date; }

  std::shared_ptr<ui::DatePicker> datePicker;
  std::shared_ptr<ui::Label> ageTextField;
  std::shared_ptr<ui::Label> constellationTextField;

  // The age label's text for a birth date: calendar years only.
  static std::string ageText(base::Date birth, base::Date now);
  // The same moment kYearsBack years before `now`.
  static base::Date earliestDate(base::Date now);

  void viewDidLoad() override;
  void saveAction(ui::Control* sender);
  void datePickerValueChanged(ui::Control* sender);
  void setValueByDate(base::Date date);
};

}  // namespace parlix
