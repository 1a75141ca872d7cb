// The editor's birthday and gender choosers as a person uses them: the
// starting date and the 99-year range, the age by calendar years, the star
// signs at their boundaries, and a gender that is reported at once and
// closes the screen a moment later.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Controllers/KRNavigationController.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "profile/ChooseGenderViewController.h"
#include "profile/SelectBirthdayViewController.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace profile_choosers_test {

// The hour defaults to noon, and whole dates are compared later, so an expected date must be built
// with the same hour.
base::Date day(int year, int month, int d, int hour = 12) {
  return base::Calendar::dateFromComponents({year, month, d, hour, 0, 0});
}

// Keeps every date it is told, so a test can see a missing report, a repeated one and a wrong one.
class Told : public SelectBirthdayViewControllerDelegate {
 public:
  void SelectBirthdayWithDate(base::Date date) override { dates.push_back(date); }
  std::vector<base::Date> dates;
};

class ProfileChoosersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UIDriver::resetUIState();
    // Ages are worked out from the current date, so the clock is fixed at noon on 15 June 2026. A
    // birth year of 1990 then gives 2026 - 1990 = 36.
    env_.setWallClock(day(2026, 6, 15).seconds);
    root_ = std::make_shared<ui::ViewController>();
    nav_ = KRNavigationController::make(root_);
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_->setRootViewController(nullptr);
    window_.reset();
  }
  std::shared_ptr<SelectBirthdayViewController> openBirthday(std::optional<base::Date> old) {
    auto chooser = std::make_shared<SelectBirthdayViewController>();
    // The delegate and the old date are set before the push, so they are in place when the screen
    // first appears. An absent date stands for a user with no birthday yet.
    chooser->setDelegate(told_);
    chooser->setOldDate(old);
    nav_->pushViewController(chooser, false);
    driver_.settle();
    return chooser;
  }
  // Turns the wheel as a person does: the picker reports the change.
  void turnTo(SelectBirthdayViewController& chooser, base::Date date) {
    chooser.datePicker->setDate(date);
    // Setting the date in code does not stand for a user's action, so the event that the labels
    // follow is sent by hand.
    chooser.datePicker->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    driver_.settle();
  }
  std::shared_ptr<ChooseGenderViewController> openGender(const std::string& gender) {
    // The callback writes into the fixture's list, which lasts across choosers, so a test with
    // several rounds must clear it.
    auto chooser = ChooseGenderViewController::initWithGender(gender, [this](const std::string& g) { chosen_.push_back(g); });
    nav_->pushViewController(chooser, false);
    driver_.settle();
    return chooser;
  }
  // The tick's picture on the row titled `title`.
  std::string markOn(ChooseGenderViewController& chooser, int row) {
    auto cell = chooser.tableView->cellForRowAtIndexPath({0, row});
    // An empty string matches neither tick picture, so a missing cell or mark fails the comparison
    // that uses it.
    if (!cell) return "";
    auto mark = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(ChooseGenderViewController::kMarkTag));
    return mark && mark->image() ? mark->image()->name() : "";
  }

  // Declared before driver_, which is constructed from it. Members are built in this order.
  base::test::TaskEnvironment env_;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<ui::ViewController> root_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  // The fixture keeps the recorder alive for as long as the choosers may report to it.
  std::shared_ptr<Told> told_ = std::make_shared<Told>();
  std::vector<std::string> chosen_;
};

TEST_F(ProfileChoosersTest, TheBirthdayStartsAtItsDateOrIn1990WithinTheLast99Years) {
  auto chooser = openBirthday(std::nullopt);
  const auto start = base::Calendar::components(chooser->datePicker->date());
  EXPECT_EQ(start.year, 1990);
  EXPECT_EQ(start.month, 1);
  EXPECT_EQ(start.day, 1);
  EXPECT_EQ(chooser->ageTextField->text(), "36岁");
  EXPECT_EQ(chooser->constellationTextField->text(), "魔羯座");
  EXPECT_TRUE(driver_.isShowing(SelectBirthdayViewController::kTitle));
  uitest::keepScreenshot(driver_, "profile-birthday-chooser");

  const base::Date now = base::Date::now();
  ASSERT_TRUE(chooser->datePicker->maximumDate() && chooser->datePicker->minimumDate());
  EXPECT_EQ(*chooser->datePicker->maximumDate(), now);
  const auto earliest = base::Calendar::components(*chooser->datePicker->minimumDate());
  const auto today = base::Calendar::components(now);
  // The range is counted in calendar years with month, day and hour kept: from noon on 15 June
  // 2026 the earliest date is noon on 15 June 1927.
  EXPECT_EQ(earliest.year, today.year - 99);
  EXPECT_EQ(earliest.month, today.month);
  EXPECT_EQ(earliest.day, today.day);
  EXPECT_EQ(earliest.hour, today.hour);
  // The picker itself holds the range: 2030 is pulled back to now, and 1900 below is pulled up to
  // the earliest date in 1927.
  turnTo(*chooser, day(2030, 1, 1));
  EXPECT_EQ(chooser->datePicker->date(), now) << "no date after now";
  turnTo(*chooser, day(1900, 1, 1));
  EXPECT_EQ(chooser->datePicker->date(), *chooser->datePicker->minimumDate());

  driver_.tap(nav_->topViewController()->view()->viewWithTag(KRBaseSuperViewController::kLeftButtonTag));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), root_);
  EXPECT_TRUE(told_->dates.empty()) << "back reports nothing";

  // Shows the year-only count on screen: 2026 - 1985 = 41, although on 15 June the birthday of 9
  // July has not yet come round.
  auto again = openBirthday(day(1985, 7, 9));
  EXPECT_EQ(base::Calendar::components(again->datePicker->date()).year, 1985);
  EXPECT_EQ(again->ageTextField->text(), "41岁");
}

TEST_F(ProfileChoosersTest, TheLabelsFollowTheWheelAndDoneHandsTheDateOnAfterClosing) {
  // The dates come in pairs on either side of a boundary, such as 20 and 21 January, so a sign
  // that starts a day early or late fails. The last entry is also the date that Done hands over.
  const struct {
    base::Date date;
    const char* sign;
  } signs[] = {{day(1990, 1, 20), "魔羯座"}, {day(1990, 1, 21), "水瓶座"}, {day(1990, 2, 18), "水瓶座"},
               {day(1990, 2, 19), "双鱼座"}, {day(1990, 12, 21), "射手座"}, {day(1990, 12, 22), "魔羯座"}};
  auto chooser = openBirthday(std::nullopt);
  for (const auto& s : signs) {
    SCOPED_TRACE(s.sign);
    turnTo(*chooser, s.date);
    EXPECT_EQ(chooser->constellationTextField->text(), s.sign);
  }
  ASSERT_TRUE(driver_.tap(SelectBirthdayViewController::kDoneTitle));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), root_);
  // Exactly one report after six turns of the wheel: turning changes the labels, and only Done
  // tells the delegate.
  ASSERT_EQ(told_->dates.size(), 1u);
  EXPECT_EQ(told_->dates[0], day(1990, 12, 22));
}

TEST_F(ProfileChoosersTest, TheAgeCountsCalendarYearsOnly) {
  // Only the years are subtracted. One day across New Year gives 1, nearly a whole year within
  // 2026 gives 0, and 1990 to 2026 gives 36 even with a birthday on 31 December.
  const struct {
    base::Date now, birth;
    const char* age;
  } cases[] = {{day(2026, 1, 1, 9), day(2025, 12, 31), "1岁"},
               {day(2026, 12, 31), day(2026, 1, 1), "0岁"},
               {day(2026, 1, 1), day(1990, 12, 31), "36岁"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(SelectBirthdayViewController::ageText(c.birth, c.now), c.age);
  }
  // The same rule through the screen, with the clock moved before it opens. The birth is at
  // midnight and now is nine the next morning, so a person 33 hours old shows as 1.
  env_.setWallClock(day(2026, 1, 1, 9).seconds);
  auto chooser = openBirthday(day(2025, 12, 31, 0));
  EXPECT_EQ(chooser->ageTextField->text(), "1岁");
}

TEST_F(ProfileChoosersTest, TheGenderIsReportedAtOnceAndTheScreenClosesAMomentLater) {
  // The empty and unknown genders check the fallback tick. The "m" case taps the row that is
  // already ticked, which must still report and close.
  const struct {
    const char* given;
    int tapped;  // row
    const char* reported;
  } cases[] = {{"", 1, "f"}, {"x", 0, "m"}, {"m", 0, "m"}, {"f", 0, "m"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // Without this the reports of earlier rounds would remain and the exact comparison below would
    // fail.
    chosen_.clear();
    auto chooser = openGender(c.given);
    const bool maleTicked = std::string(c.given) == "m";
    EXPECT_EQ(markOn(*chooser, 0), maleTicked ? "s_choose_hover_bg" : "s_choose_bg");
    EXPECT_EQ(markOn(*chooser, 1), maleTicked ? "s_choose_bg" : "s_choose_hover_bg") << "anything but m is 女";
    if (std::string(c.given).empty()) uitest::keepScreenshot(driver_, "profile-gender-chooser");
    ASSERT_TRUE(driver_.tap(c.tapped == 0 ? ChooseGenderViewController::kMaleTitle
                                           : ChooseGenderViewController::kFemaleTitle));
    // Checked before the clock is moved on, so a report made only on closing would fail here.
    EXPECT_EQ(chosen_, std::vector<std::string>{c.reported}) << "reported before the screen closes";
    EXPECT_EQ(markOn(*chooser, c.tapped), "s_choose_hover_bg") << "the tick moves at once";
    // The two steps bracket the delay: still open 0.05 seconds before it, and closed once 0.05
    // seconds past it.
    env_.advance(ChooseGenderViewController::kCloseDelay - 0.05);
    EXPECT_EQ(nav_->topViewController(), chooser);
    env_.advance(0.1);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), root_);
  }
}

}  // namespace profile_choosers_test
}  // namespace parlix
