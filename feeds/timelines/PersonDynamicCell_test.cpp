// A person page's row: heights from the feed alone for every kind, the date
// column's texts, and what each kind of content shows (picture counts, the
// three-picture view, links, meal invitations, a feed being published), one
// reused cell for all of them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/test/UtilsViewTest.h"
#include "feeds/timelines/PersonDynamicCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace person_dynamic_cell_test {

using json = nlohmann::json;
using Cell = PersonDynamicCell;

// Builds the "today" entry by hand: isTop is set, the id is empty rather than absent, and the date
// is the present moment.
std::shared_ptr<KRFeedInfo> top() {
  auto f = std::make_shared<KRFeedInfo>();
  f->isTop = true;
  f->feedId = std::string();
  f->text = std::string("拍一张照片\n开始记录你的生活");
  f->crateAt = base::Date::now();
  return f;
}

// Joins n picture ids with commas for the feed's "pic" value: pictures(2) gives
// "640-480-p0,640-480-p1", and pictures(0) gives an empty string.
std::string pictures(int n) {
  std::string ids;
  for (int i = 0; i < n; ++i) ids += (i ? "," : "") + std::string("640-480-p") + std::to_string(i);
  return ids;
}

// Packs topic and start time into one JSON string, since a meal invitation travels inside the
// feed's ordinary text.
std::string meal(const std::string& topic, base::Date start) {
  return json{{"topic", topic}, {"start_time", test::usDate(start)}}.dump();
}

// A feed still being published: no id, two local pictures.
std::shared_ptr<KRFeedInfo> publishing(int pictures) {
  auto f = std::make_shared<KRFeedInfo>();
  f->text = std::string("发送中");
  f->crateAt = base::Date::now();
  // The green value climbs by 30 per picture (120, 150, 180), so the pictures differ in colour. Up
  // to five pictures stay within 255.
  for (int i = 0; i < pictures; ++i)
    f->images.push_back(ui::Image::withColor(ui::Color::rgb255(80, 120 + 30 * i, 160), {64, 64})->jpegData(0.8));
  return f;
}

// A text of lines measuring at most 42 at width 211, and the next longer one.
std::pair<std::string, std::string> textsAround42() {
  auto measure = [](const std::string& t) { return test::measured(t, 14, 211); };
  // k grows while one line more still fits. If a line measured 17, two lines (34) would fit and
  // three (51) would not, so the pair would be two and three lines. A single line is taken without
  // being measured.
  int k = 1;
  while (measure(test::lines(k + 1)) <= 42) ++k;
  return {test::lines(k), test::lines(k + 1)};
}

using PersonDynamicCellTest = test::UtilsViewTest;

// Each expected height is 4, plus 25 for a shown date or 16 on the meal list, plus the content. A
// dated picture row is 4 + 25 + 74 = 103, and a link with description and picture is 4 + 16 + 58 =
// 78. A text adds its own height and 8, capped at 42, so a long one gives 4 + 42 + 8 = 54. Meal
// rows stay at 94 whether or not they are dated.
TEST_F(PersonDynamicCellTest, RowHeightsComeFromTheFeedAlone) {
  const auto [fits, tooLong] = textsAround42();
  const double fitsHeight = test::measured(fits, 14, 211);
  // Checks the helper's two texts before they are used, because the cases below mean nothing
  // unless one text lies within 42 and the other past it.
  ASSERT_LE(fitsHeight, 42);
  ASSERT_GT(test::measured(tooLong, 14, 211), 42);
  const auto now = base::Date::now();
  struct Case {
    const char* what;
    std::shared_ptr<KRFeedInfo> feed;
    bool date, meal;
    double height;
  } cases[] = {
      {"the top entry, always dated", top(), true, false, 103},
      {"the top entry on the meal list", top(), true, true, 94},
      {"a link with a description and a picture", test::feed({{"fflag", 4}, {"text", test::shareBody("share", "看看", "文章", "http://i/x.png")}}), false, false, 78},
      {"a link with neither", test::feed({{"fflag", 4}, {"text", test::shareBody("share", "", "文章")}}), false, false, 54},
      {"a link with a picture, dated", test::feed({{"fflag", 4}, {"text", test::shareBody("share", "", "文章", "http://i/x.png")}}), true, false, 87},
      {"a link whose text is no link", test::feed({{"fflag", 4}, {"text", "{不是"}}), false, false, 54},
      {"one picture", test::feed({{"text", "山"}, {"pic", pictures(1)}}), false, false, 78},
      {"nine pictures, dated", test::feed({{"text", ""}, {"pic", pictures(9)}}), true, false, 103},
      {"a feed being published", publishing(2), false, false, 78},
      {"a short text", test::feed({{"text", fits}}), false, false, fitsHeight + 12},
      {"a short text, dated", test::feed({{"text", fits}}), true, false, fitsHeight + 37},
      {"a text past the limit", test::feed({{"text", tooLong}}), false, false, 54},
      {"a meal invitation", test::feed({{"fflag", 6}, {"text", meal("火锅", now)}}), false, true, 94},
      {"a meal row that is no meal", test::feed({{"text", "只是文字"}}), true, true, 94},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(Cell::heightOfCellForFeedInfo(*c.feed, c.date, c.meal), c.height);
  }
}

TEST_F(PersonDynamicCellTest, TheDateColumnShowsTodayYesterdayOrTheDayAndMonth) {
  const auto now = base::Date::now();
  // Noon at +0800 is 04:00 UTC, so this moment falls on 5 March in any zone from UTC-4 to UTC+14,
  // and the expected day does not hang on the machine's zone.
  const auto march5 = KRCommonUtils::dateFromUSDateString("Tue Mar 05 12:00:00 +0800 2024");
  const auto october12 = KRCommonUtils::dateFromUSDateString("Sat Oct 12 12:00:00 +0800 2024");
  // Both dates are optionals that the table dereferences, so a failed parse has to stop the test
  // here.
  ASSERT_TRUE(march5 && october12);
  struct Case {
    const char* what;
    base::Date at;
    bool after;
    std::pair<std::string, std::string> texts;
  } cases[] = {
      {"now", now, false, {"今天", ""}},
      {"a day ago", now.addingTimeInterval(-86400), false, {"昨天", ""}},
      {"a day in March", *march5, false, {"05", "3月"}},
      {"a two-digit month", *october12, false, {"12", "10月"}},
      {"a meal starting later today counts as today", now.addingTimeInterval(60), true, {"今天", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = test::feed({{"text", "x"}});
    f->crateAt = c.at;
    EXPECT_EQ(Cell::dateTexts(*f, c.after), c.texts);
  }
  // The cell puts them into its two labels.
  auto cell = Cell::make();
  // The setter merely stores the flag. The row takes it up in setFeedInfo, so the flag has to be
  // set first.
  cell->setIsShowDate(true);
  auto f = test::feed({{"text", "x"}});
  f->crateAt = *march5;
  cell->setFeedInfo(f);
  // The day keeps its leading zero while the month has none: "05" beside "3月".
  EXPECT_EQ(cell->dateLabel->text(), "05");
  EXPECT_EQ(cell->monthLabel->text(), "3月");
  EXPECT_FALSE(cell->dateLabel->isHidden());
  EXPECT_EQ(cell->containerView->frame().y(), Cell::kDateTop);
  // Shows the same feed again without its date: the reused cell must hide both labels and move the
  // container from 25 back up to 0.
  cell->setIsShowDate(false);
  cell->setFeedInfo(f);
  EXPECT_TRUE(cell->dateLabel->isHidden());
  EXPECT_TRUE(cell->monthLabel->isHidden());
  EXPECT_EQ(cell->containerView->frame().y(), 0);
}

TEST_F(PersonDynamicCellTest, EachKindShowsItsContentAndNothingOfTheRowBefore) {
  const auto now = base::Date::now();
  auto full = test::feed({{"fflag", 6}, {"text", meal("周五火锅", now)}, {"likes_count", 3}});
  full->rubMealType = 1;
  full->vflag = 10;
  struct Case {
    const char* what;
    std::shared_ptr<KRFeedInfo> feed;
    bool meal;
    bool camera, pictures, three, link;
    std::string count;  // "" hidden
    std::string text;
  } cases[] = {
      {"the top entry", top(), false, true, false, false, false, "", ""},
      {"one picture", test::feed({{"text", "山"}, {"pic", pictures(1)}}), false, false, true, false, false, "", "山"},
      {"three pictures", test::feed({{"text", "三张"}, {"pic", pictures(3)}}), false, false, false, true, false, "共3张", "三张"},
      {"nine pictures", test::feed({{"text", "九张"}, {"pic", pictures(9)}}), false, false, true, false, false, "共9张", "九张"},
      {"three being published", publishing(3), false, false, false, true, false, "共3张", "发送中"},
      {"a link", test::feed({{"fflag", 4}, {"text", test::shareBody("share", "看看", "一篇文章", "http://i/x.png")}}), false, false, false, false, true, "", ""},
      {"a text", test::feed({{"text", "只有字"}}), false, false, false, false, false, "", "只有字"},
      {"a full meal", full, true, false, true, false, false, "3人", "         周五火锅"},
      {"a meal whose text is no JSON", test::feed({{"fflag", 6}, {"text", "{坏的"}, {"likes_count", 1}}), true, false, true, false, false, "1人", ""},
  };
  // One cell goes through all the cases in order, so anything left visible from the row before
  // fails the next case's checks.
  auto cell = Cell::make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cell->setIsRubMeal(c.meal);
    cell->setIsShowDate(false);
    cell->setFeedInfo(c.feed);
    EXPECT_EQ(!cell->photoButtonView->isHidden(), c.camera);
    // A camera row is checked no further, so what its other views hold is left open here.
    if (c.camera) continue;
    EXPECT_EQ(!cell->linkContainerView->isHidden(), c.link);
    if (c.link) {
      EXPECT_EQ(cell->shareDescLabel->text(), "看看");
      // The link case has a description, so the link box begins 16 points down, below that text.
      EXPECT_EQ(cell->shareImgView->frame().y(), Cell::kDescriptionOffset);
      EXPECT_FALSE(cell->linkImageView->isHidden());
      continue;
    }
    EXPECT_EQ(!cell->imageGridView->isHidden(), c.pictures);
    EXPECT_EQ(!cell->image3GridView->isHidden(), c.three);
    // A hidden label may still hold an earlier row's count, so hidden is read as "" whatever its
    // text is.
    EXPECT_EQ(cell->imageCountLabel->isHidden() ? "" : cell->imageCountLabel->text(), c.count);
    // A meal's topic follows the nine spaces of kMealStatePrefix, whereas a meal whose text cannot
    // be parsed expects an empty text without them.
    EXPECT_EQ(cell->feedTextLabel->text(), c.text);
    // The grid stops at four thumbnails even when the count label says nine, and a meal expects
    // one item although its feed has no picture ids.
    if (c.pictures) EXPECT_EQ(cell->numberOfItemsInGridView(*cell->imageGridView), c.meal ? 1 : std::min(4, int(Cell::pictureCount(*c.feed))));
  }
  // The full meal's state picture and its start as hours and minutes.
  cell->setIsRubMeal(true);
  // The last case left the unreadable meal in the cell, so the full one is set again before its
  // state picture and time are checked.
  cell->setFeedInfo(full);
  EXPECT_FALSE(cell->rubMealStateImageView->isHidden());
  EXPECT_EQ(cell->timeLabel->text(), utils::KRUIUtils::dateWithHourAndMinuteFromDate(full->crateAt));
}

TEST_F(PersonDynamicCellTest, TheButtonsTellTheOwner) {
  // Counts the two callbacks separately, so a button wired to the wrong one would show up.
  struct Owner : IPersonDynamicCellDelegate {
    int photo = 0, content = 0;
    void feedTimelineCellPhotoClickWithCell(PersonDynamicCell&) override { ++photo; }
    void feedTimelineCellClickWithCell(PersonDynamicCell&) override { ++content; }
  };
  auto owner = std::make_shared<Owner>();
  auto cell = Cell::make();
  // 103 is the height of a dated "today" entry (4 + 25 + 74), so the camera button lies inside the
  // cell when it is tapped.
  cell->setFrame(ui::Rect(0, 0, 320, 103));
  root->addSubview(cell);
  // The cell holds its delegate weakly, so the local owner variable is what keeps this one alive
  // through both taps.
  cell->setDelegate(owner);
  cell->setIsShowDate(true);
  cell->setFeedInfo(top());
  driver.settle();
  ASSERT_TRUE(driver.tap(cell->photoButton));
  EXPECT_EQ(owner->photo, 1);
  cell->setFeedInfo(test::feed({{"text", "点我"}}));
  driver.settle();
  ASSERT_TRUE(driver.tap(cell->feedLinkButton));
  EXPECT_EQ(owner->content, 1);
  // A delegate that answers nothing is asked nothing.
  cell->setDelegate(std::make_shared<IPersonDynamicCellDelegate>());
  EXPECT_TRUE(driver.tap(cell->feedLinkButton));
}

// Stacks one row of each kind at its computed height and keeps a screenshot, so overlaps or gaps
// between rows can be seen by eye. It compares no values itself.
TEST_F(PersonDynamicCellTest, EveryKindRenders) {
  const auto now = base::Date::now();
  std::vector<std::pair<std::shared_ptr<KRFeedInfo>, bool>> rows = {
      {top(), false},
      {test::feed({{"text", "一张照片，配一句话"}, {"pic", pictures(1)}}), false},
      {test::feed({{"text", "两张"}, {"pic", pictures(2)}}), false},
      {test::feed({{"text", "三张照片"}, {"pic", pictures(3)}}), false},
      {test::feed({{"text", "九张照片"}, {"pic", pictures(9)}}), false},
      {test::feed({{"fflag", 4}, {"text", test::shareBody("share", "分享了一个链接", "一篇很好看的文章", "http://i/x.png")}}), false},
      {test::feed({{"text", "今天天气不错，出去走走。\n晚上吃火锅。"}}), false},
      {test::feed({{"fflag", 6}, {"text", meal("周五一起吃火锅", now)}, {"likes_count", 3}}), true},
  };
  double y = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto cell = Cell::make();
    cell->setIsRubMeal(rows[i].second);
    // Dates the first and the last row, so the picture shows the date column on both a feed row
    // and a meal row.
    cell->setIsShowDate(i == 0 || i == rows.size() - 1);
    cell->setFeedInfo(rows[i].first);
    // The height is asked for with the same two flags the cell was given; other flags would give a
    // frame that does not match the content.
    const double h = Cell::heightOfCellForFeedInfo(*rows[i].first, cell->isShowDate, rows[i].second);
    cell->setFrame(ui::Rect(0, y, 320, h));
    root->addSubview(cell);
    y += h;
  }
  driver.settle();
  uitest::keepScreenshot(driver, "person-cells");
}

}  // namespace person_dynamic_cell_test
}  // namespace parlix
