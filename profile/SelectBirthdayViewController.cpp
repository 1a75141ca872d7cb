/*
 * Builds the birthday screen and keeps its two labels in step with the date wheel. Loading the
 * view sets the wheel's range and starting date, then fills the labels through setValueByDate, the
 * same path each later turn of the wheel takes. The wheel holds the only copy of the chosen date,
 * and saveAction reads it from there. The old date is read once, during loading, so it must be set
 * before the view loads.
 */
#include "profile/SelectBirthdayViewController.h"

#include "Engine/Common/KRUIUtils.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"

namespace parlix {

// Month and day play no part: a birth on 31 December 2000 already reads as 1 on 1 January 2001.
std::string SelectBirthdayViewController::ageText(base::Date birth, base::Date now) {
  const int age = base::Calendar::components(now).year - base::Calendar::components(birth).year;
  return std::to_string(age) + "岁";  // kAgeFormat
}

base::Date SelectBirthdayViewController::earliestDate(base::Date now) {
  base::DateComponents c = base::Calendar::components(now);
  c.year -= kYearsBack;
  return base::Calendar::dateFromComponents(c);
}

void SelectBirthdayViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kDoneTitle), action(&SelectBirthdayViewController::saveAction));
  auto root = view();
  root->setBackgroundColor(kBackgroundColor);
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const double width = root->bounds().width();

  ageTextField = std::make_shared<ui::Label>(ui::Rect(20, top + 30, width - 40, 30));
  ageTextField->setFont(ui::Font::boldSystemFont(22));
  ageTextField->setTextAlignment(ui::TextAlignment::Center);
  root->addSubview(ageTextField);
  constellationTextField = std::make_shared<ui::Label>(ui::Rect(20, top + 66, width - 40, 24));
  constellationTextField->setFont(ui::Font::systemFont(17));
  constellationTextField->setTextColor(ui::Color::gray());
  constellationTextField->setTextAlignment(ui::TextAlignment::Center);
  root->addSubview(constellationTextField);

  // The wheel sits on the bottom edge, and the flexible top margin keeps it there when the view's
  // height changes.
  datePicker = std::make_shared<ui::DatePicker>(ui::Rect(0, root->bounds().height() - 216, width, 216));
  datePicker->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
  datePicker->setBackgroundColor(ui::Color::whiteColor());
  datePicker->setMode(ui::DatePickerMode::Date);
  const base::Date now = base::Date::now();
  datePicker->setMaximumDate(now);
  datePicker->setMinimumDate(earliestDate(now));
  datePicker->setDate(oldDate ? *oldDate : base::Calendar::dateFromComponents({kDefaultYear, 1, 1}));
  // The controller owns the wheel and the wheel keeps this action, so a strong capture would be a
  // cycle that never frees either.
  std::weak_ptr<SelectBirthdayViewController> weak = sharedAs<SelectBirthdayViewController>();
  datePicker->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->datePickerValueChanged(&sender);
      },
      ui::ControlEvent::ValueChanged);
  root->addSubview(datePicker);
  // The starting date was set before the action was added, so the labels need this first fill.
  setValueByDate(datePicker->date());
}

void SelectBirthdayViewController::setValueByDate(base::Date date) {
  ageTextField->setText(ageText(date, base::Date::now()));
  const auto c = base::Calendar::components(date);
  constellationTextField->setText(KRUIUtils::getConstellationWithMonth(c.month, c.day));
}

void SelectBirthdayViewController::datePickerValueChanged(ui::Control*) { setValueByDate(datePicker->date()); }

void SelectBirthdayViewController::saveAction(ui::Control* sender) {
  const base::Date date = datePicker->date();
  // Date and delegate are taken before backAction, so the last call needs nothing from a screen
  // that closing may release. With no delegate left, the screen just closes.
  auto told = delegate.lock();
  backAction(sender);
  if (told) told->SelectBirthdayWithDate(date);
}

}  // namespace parlix
