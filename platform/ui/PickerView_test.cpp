/*
 * Tests PickerView through a small city model and DatePicker through the picker inside it. The
 * picker tests run in a real window, with drags made on the wheel and taps sent by a touch
 * synthesizer. The date tests need no window: they choose rows with userSelectRow, then compare
 * the date, the row counts and the number of change events. Time moves only when a test advances
 * the task environment.
 */
#include "platform/ui/PickerView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/DateFormatter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/ui/test/TouchSynthesizer.h"

namespace parlix::ui {
namespace picker_view_test {

using ::testing::ElementsAre;

// Serves as data source and delegate at once. Each choice reported is logged as component, colon,
// title, so a test can check both the order and the number of calls.
class Cities : public PickerViewDataSource, public PickerViewDelegate {
 public:
  // Tests change this in place; the picker sees the change only after a reload.
  std::vector<std::vector<std::string>> columns = {{"北京", "上海", "广州", "深圳", "杭州"}, {"东", "西"}};
  std::vector<std::string> log;
  int numberOfComponentsInPickerView(PickerView&) override { return int(columns.size()); }
  int pickerViewNumberOfRowsInComponent(PickerView&, int c) override { return int(columns[size_t(c)].size()); }
  std::string pickerViewTitleForRow(PickerView&, int row, int c) override { return columns[size_t(c)][size_t(row)]; }
  void pickerViewDidSelectRow(PickerView&, int row, int c) override {
    log.push_back(std::to_string(c) + ":" + columns[size_t(c)][size_t(row)]);
  }
};

class PickerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    model = std::make_shared<Cities>();
    // Sits at the foot of the 480-point window: 264 + 216 = 480.
    picker = std::make_shared<PickerView>(Rect(0, 264, 320, 216));
    picker->setDataSource(model);
    picker->setDelegate(model);
    window->addSubview(picker);
  }
  void TearDown() override { Application::purgeSharedInstance(); }

  // Declared first and so destroyed last, after the window and picker that run on it.
  base::test::TaskEnvironment env;
  WindowPtr window;
  std::shared_ptr<Cities> model;
  PickerViewPtr picker;
};

TEST_F(PickerViewTest, RowsRestUnderTheBandAndUserChoicesReachTheDelegate) {
  // This query triggers the first load, as no layout has run yet.
  EXPECT_EQ(picker->numberOfComponents(), 2);
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  auto label = std::dynamic_pointer_cast<Label>(picker->viewForRow(2, 0));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "广州");
  // Row 0 sits in the middle of the 216-point picker.
  auto wheel = picker->componentView(0);
  // Two components share 320 points, hence 160 each, and (216 - 44) / 2 puts the row at y = 86.
  EXPECT_EQ(picker->viewForRow(0, 0)->convertRectTo(picker->viewForRow(0, 0)->bounds(), picker.get()),
            Rect(0, 86, 160, 44));

  // By code: no delegate call.
  picker->selectRow(3, 0, false);
  EXPECT_EQ(picker->selectedRowInComponent(0), 3);
  EXPECT_TRUE(model->log.empty());

  // A drag of 1.6 rows down comes to rest two rows back.
  wheel->beginDragging();
  // Row 3 rests at 3 * 44 - 86 = 46. The drag brings the offset to -24, and (-24 + 86) / 44 = 1.4
  // rounds to row 1.
  wheel->dragBy({0, 70});
  wheel->endDragging();
  // Gives the wheel time to come to rest; the delegate hears of the row only then.
  env.advance(1);
  EXPECT_EQ(picker->selectedRowInComponent(0), 1);
  EXPECT_EQ(wheel->contentOffset().y, 44 - 86);
  EXPECT_THAT(model->log, ElementsAre("0:上海"));

  // The band marks the chosen rows across every wheel, over them.
  auto band = picker->selectionBand();
  ASSERT_TRUE(band);
  EXPECT_EQ(band->superview(), picker);
  EXPECT_FALSE(band->isHidden());
  EXPECT_EQ(band->frame(), Rect(0, 86, 320, 44));
  EXPECT_EQ(picker->subviews().back(), band);
  EXPECT_FALSE(band->isUserInteractionEnabled());
  picker->showsSelectionIndicator = false;
  picker->layoutIfNeeded();
  // showsSelectionIndicator is a plain field and asks for no layout, so setting the same frame
  // again is what makes the picker read it.
  picker->setFrame(picker->frame());
  EXPECT_TRUE(band->isHidden());
  picker->showsSelectionIndicator = true;
  picker->setFrame(picker->frame());

  // A tap on a row turns the wheel to it; a tap on the band reaches the wheel under it.
  test::TouchSynthesizer fingers(window);
  Point westRow = picker->viewForRow(1, 1)->convertRectTo(picker->viewForRow(1, 1)->bounds(), nullptr).center();
  fingers.tap(westRow);
  EXPECT_EQ(picker->selectedRowInComponent(1), 1);
  EXPECT_THAT(model->log, ElementsAre("0:上海", "1:西"));
  picker->selectRow(2, 0, false);
  // The band's centre is at x = 160; 80 points to the left is the middle of the first wheel.
  fingers.tap(band->convertRectTo(band->bounds(), nullptr).offsetBy(-80, 0).center());
  EXPECT_EQ(picker->selectedRowInComponent(0), 2) << "the row under the band stays chosen";
  EXPECT_EQ(picker->subviews().back(), band);

  // Reloading keeps the selection where it still fits.
  model->columns[0] = {"成都", "重庆"};
  picker->reloadAllComponents();
  // Row 2 no longer exists among two cities, so the selection moves to the last one, row 1.
  EXPECT_EQ(picker->selectedRowInComponent(0), 1);
  model->columns[0] = {"拉萨"};
  picker->reloadComponent(0);
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
}

// Counts ValueChanged events in changes, which separates choices made by a user from dates set by
// code.
class DatePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picker = std::make_shared<DatePicker>();
    picker->setTimeZoneId("Asia/Shanghai");
    picker->addAction([this] { ++changes; }, ControlEvent::ValueChanged);
  }
  // Uses the same zone as the picker under test, so results do not depend on the machine's own
  // zone.
  base::Date at(int y, int mo, int d, int h = 0, int mi = 0) {
    return base::Calendar::dateFromComponents({y, mo, d, h, mi, 0, 0}, "Asia/Shanghai");
  }
  // Takes the user's path, so change events are sent. The field letter is looked up each time
  // because a field's column depends on the mode; a field absent from the mode gives -1, which
  // userSelectRow ignores.
  void choose(char field, int row) {
    auto wheels = picker->pickerView();
    wheels->userSelectRow(row, picker->componentForField(field));
  }

  base::test::TaskEnvironment env;
  DatePickerPtr picker;
  int changes = 0;
};

TEST_F(DatePickerTest, WheelsFollowTheDateAndUserChangesAreSent) {
  picker->setMode(DatePickerMode::Date);
  picker->setDate(at(2013, 1, 31));
  auto wheels = picker->pickerView();
  EXPECT_EQ(wheels->numberOfComponents(), 3);
  // Year rows count from the minimum year, while day rows count from 0, so the 31st is row 30.
  EXPECT_EQ(wheels->selectedRowInComponent(0), 2013 - DatePicker::kDefaultMinimumYear);
  EXPECT_EQ(wheels->selectedRowInComponent(2), 30);
  EXPECT_EQ(changes, 0) << "changes by code are not sent";

  // 31 January to February: the day is cut to the month's last.
  choose('M', 1);
  EXPECT_EQ(picker->date(), at(2013, 2, 28));
  EXPECT_EQ(wheels->numberOfRowsInComponent(2), 28);
  EXPECT_EQ(changes, 1);
  // A leap year adds a 29th row to the day wheel, but the date stays on the 28th.
  choose('y', 2016 - DatePicker::kDefaultMinimumYear);
  EXPECT_EQ(picker->date(), at(2016, 2, 28));
  EXPECT_EQ(wheels->numberOfRowsInComponent(2), 29);
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(wheels->viewForRow(28, 2))->text(), "29日");
}

TEST_F(DatePickerTest, EveryWheelsTitleFitsItsWheelOnANarrowScreen) {
  for (auto mode : {DatePickerMode::DateAndTime, DatePickerMode::Date, DatePickerMode::Time}) {
    SCOPED_TRACE(int(mode));
    picker->setFrame(Rect(0, 0, 320, 216));
    picker->setMode(mode);
    // Month, day, hour and minute all have two digits here, which makes for long titles.
    picker->setDate(at(2026, 12, 28, 23, 59));
    picker->layoutIfNeeded();
    auto wheels = picker->pickerView();
    wheels->layoutIfNeeded();
    double total = 0;
    for (int c = 0; c < wheels->numberOfComponents(); ++c) {
      auto row = std::dynamic_pointer_cast<Label>(wheels->viewForRow(wheels->selectedRowInComponent(c), c));
      ASSERT_TRUE(row);
      // The row's superview is its wheel, so this is the width the picker gave that component.
      const double width = row->superview()->frame().width();
      total += width;
      // With 1000 points to spare the label reports the width it needs uncut.
      EXPECT_LE(row->sizeThatFits({1000, 1000}).width, width) << row->text() << " is cut";
    }
    EXPECT_NEAR(total, 320, 0.5) << "the wheels share the width";
  }
}

TEST_F(DatePickerTest, LimitsClampBothCodeAndUser) {
  picker->setMode(DatePickerMode::DateAndTime);
  picker->setMinimumDate(at(2020, 1, 1));
  picker->setMaximumDate(at(2021, 6, 15, 12, 0));
  EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(0), 2) << "only the allowed years";
  picker->setDate(at(2030, 1, 1));
  EXPECT_EQ(picker->date(), at(2021, 6, 15, 12, 0));
  picker->setDate(at(2021, 3, 1, 8, 30));
  choose('M', 11);  // December 2021 is past the maximum
  EXPECT_EQ(picker->date(), at(2021, 6, 15, 12, 0));
  // The wheel must follow the clamped date: December was chosen, but June, row 5, is shown.
  EXPECT_EQ(picker->pickerView()->selectedRowInComponent(picker->componentForField('M')), 5);
  EXPECT_EQ(changes, 1);

  picker->setMode(DatePickerMode::Time);
  picker->setMinuteInterval(15);
  EXPECT_EQ(picker->componentForField('y'), -1);
  // 60 / 15 gives the four rows 0, 15, 30 and 45, so row 3 below means minute 45.
  EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(1), 4);
  picker->setDate(at(2021, 3, 1, 8, 30));
  choose('m', 3);
  EXPECT_EQ(picker->date(), at(2021, 3, 1, 8, 45));
}

}  // namespace
}  // namespace parlix::ui
