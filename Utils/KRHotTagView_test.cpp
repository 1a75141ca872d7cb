// The tag cloud: its rows, the five-tag limit and the add-tag item, tapped
// through the driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/KRHotTagView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace kr_hot_tag_view_test {

using ::testing::ElementsAre;

// Records delegate calls as text, in order, with the reported counts kept apart. It answers the
// touch callback in every case, so setting select shows that didSelectHotTag takes precedence.
class Picks : public HotTagDelegator {
 public:
  bool select = false;
  std::vector<std::string> calls;
  std::vector<int> counts;
  bool answersDidSelectHotTag() const override { return select; }
  void didSelectHotTag(const std::string& tag) override { calls.push_back("select " + tag); }
  bool answersDidTouchHotTag() const override { return true; }
  void didTouchHotTag(const std::string& tag, int index, int count) override {
    calls.push_back("touch " + tag + " " + std::to_string(index));
    counts.push_back(count);
  }
  void didTouchHotView() override { calls.push_back("view"); }
};

// Works out the expected width on its own from the 14-point font and 30 points of padding. The add
// item's extra 14 points are not included, so the layout test adds them.
double tagWidth(const std::string& text) {
  return ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(14)).width + 30;
}

class KRHotTagViewTest : public test::UtilsViewTest {
 protected:
  // Sets title, type, selections and delegate before setHotTags, because that call builds the
  // buttons from them. The view is 320 wide, which puts the right limit at 309.
  std::shared_ptr<KRHotTagView> cloud(int type, std::vector<std::string> tags,
                                      std::map<std::string, std::string> selected = {}) {
    auto view = std::make_shared<KRHotTagView>(ui::Rect(0, 0, 320, 400));
    root->addSubview(view);
    view->title = "选几个标签吧";
    view->hotTagType = type;
    view->hotTagDic = std::move(selected);
    view->tagDelegator = picks;
    view->setHotTags(std::move(tags));
    return view;
  }
  double titleBottom() { return 11 + ui::TextLayout::sizeWithFont("选几个标签吧", ui::Font::systemFont(14)).height; }
  // Reads the selected flags from the buttons themselves, so they can be compared with the view's
  // own count.
  std::vector<bool> selection(const KRHotTagView& v) {
    std::vector<bool> out;
    for (auto& b : v.tagButtons()) out.push_back(b->isSelected());
    return out;
  }
  std::shared_ptr<Picks> picks = std::make_shared<Picks>();
};

TEST_F(KRHotTagViewTest, TagsWrapIntoRowsFortySevenPointsApart) {
  auto one = cloud(1, {"火锅", "烧烤", "日料", "+"});
  double top = titleBottom() + 11;
  double x = 11;
  for (auto& b : one->tagButtons()) {
    // The add item has room for its icon left of the title.
    const double room = b == one->tagButtons().back() ? KRHotTagView::kAddIconRoom : 0;
    EXPECT_EQ(b->frame(), ui::Rect(x, top, tagWidth(b->titleForState(0)) + room, 36));
    x += b->frame().width() + 11;
  }
  // One row gives its top, plus 36 for the tag and 11 for the margin below it.
  EXPECT_EQ(one->frame(), ui::Rect(0, 0, 320, top + 36 + 11));
  EXPECT_EQ(one->backgroundColor(), ui::Color::rgb255(240, 240, 240));
  one->removeFromSuperview();

  // Long tags: the one that would pass the right margin starts a new row.
  std::string longTag = "周末一起去爬山吧";
  auto rows = cloud(0, {longTag, longTag, longTag});
  auto& b = rows->tagButtons();
  double w = tagWidth(longTag);
  // These two checks guard the test's own premise: the font must let two long tags fit within 309
  // but not three. Otherwise the expected positions below would not apply.
  ASSERT_LE(11 + w + 11 + w, 309);  // two fit on a row
  ASSERT_GT(11 + 2 * (w + 11) + w, 309);
  EXPECT_EQ(b[1]->frame().origin, (ui::Point{11 + w + 11, top}));
  EXPECT_EQ(b[2]->frame().origin, (ui::Point{11, top + 47}));
  // The second row starts 47 below the first, and the content ends 36 + 11 points after that
  // start.
  EXPECT_EQ(rows->contentSize(), (ui::Size{320, top + 47 + 36 + 11}));
  EXPECT_EQ(rows->frame().height(), 400);  // plain clouds scroll instead of resizing
  rows->removeFromSuperview();

  auto empty = cloud(1, {});
  // Without tags the title is not counted, leaving just the 11-point margin.
  EXPECT_EQ(empty->frame().height(), 11);
}

TEST_F(KRHotTagViewTest, AtMostFiveSelectedAndRefusedTapsRaiseTheCount) {
  auto view = cloud(1, {"a", "b", "c", "d", "e", "f", "添加"});
  // Fills the selection to its limit of five, each tap reporting one more.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.tap(view->tagButtons()[size_t(i)]));
  EXPECT_THAT(picks->counts, ElementsAre(1, 2, 3, 4, 5));
  auto sixth = view->tagButtons()[5];
  ASSERT_TRUE(driver.tap(sixth));
  // Both taps are refused and report 6 and 7, though the real count stays at 5.
  ASSERT_TRUE(driver.tap(sixth));
  EXPECT_FALSE(sixth->isSelected());
  // Unselecting brings the real count to 4 and the reported one with it, dropping the 7 left by
  // the refused taps. That frees a place, so the next tap on the sixth tag selects it and reports
  // 5.
  ASSERT_TRUE(driver.tap(view->tagButtons()[0]));  // unselect one
  ASSERT_TRUE(driver.tap(sixth));
  EXPECT_THAT(picks->counts, ElementsAre(1, 2, 3, 4, 5, 6, 7, 4, 5));
  EXPECT_THAT(selection(*view), ElementsAre(false, true, true, true, true, true, false));
  EXPECT_EQ(view->selectCount(), 5);
  EXPECT_EQ(sixth->backgroundImageForState(0)->name(), "1.6_hotflag_bg_hover.png");

  // The add-tag item never selects and reports the current count.
  ASSERT_TRUE(driver.tap(view->tagButtons()[6]));
  EXPECT_FALSE(view->tagButtons()[6]->isSelected());
  EXPECT_EQ(picks->counts.back(), 5);
  EXPECT_EQ(picks->calls.back(), "touch 添加 6");
  EXPECT_EQ(view->tagButtons()[6]->subviews().back()->frame(), ui::Rect(11, 11, 13, 13));
}

TEST_F(KRHotTagViewTest, StartSelectionComesFromTheDictionary) {
  // Only the value "1" selects: the tag mapped to "0" and those absent from the map start
  // unselected.
  auto view = cloud(1, {"火锅", "烧烤", "日料", "添加"}, {{"烧烤", "1"}, {"日料", "0"}});
  EXPECT_THAT(selection(*view), ElementsAre(false, true, false, false));
  EXPECT_EQ(view->selectCount(), 1);
  EXPECT_EQ(view->anotherCount(), 1);
  ASSERT_TRUE(driver.tap(view->tagButtons()[1]));
  // The count began at 1 from the dictionary, so unselecting that tag reports 0. Had the start
  // selection not been counted, this would be -1.
  EXPECT_THAT(picks->counts, ElementsAre(0));
}

TEST_F(KRHotTagViewTest, DraggingOffASelectedTagKeepsItSelected) {
  auto view = cloud(1, {"火锅", "烧烤", "添加"});
  auto tag = view->tagButtons()[0];
  ASSERT_TRUE(driver.tap(tag));
  ASSERT_TRUE(tag->isSelected());
  ui::Point centre = uitest::UIDriver::screenCenterOf(*tag);
  // Ends 150 points below the centre of a button 36 high, well outside it, so the touch never
  // becomes a tap.
  driver.drag(centre, {centre.x, centre.y + 150});
  EXPECT_TRUE(tag->isSelected());
  EXPECT_EQ(tag->backgroundImageForState(0)->name(), "1.6_hotflag_bg_hover.png");
  // The picture, the selected flag and the count must all survive the drag; the tap below then
  // unselects and reports 0.
  EXPECT_EQ(view->selectCount(), 1);
  // Taps still agree with the count afterwards.
  ASSERT_TRUE(driver.tap(tag));
  EXPECT_FALSE(tag->isSelected());
  EXPECT_EQ(picks->counts.back(), 0);
}

TEST_F(KRHotTagViewTest, PickingOneHotTagAndTouchingTheViewOutsideTheTags) {
  // Both callbacks are now answered, yet just the select call may be recorded.
  picks->select = true;
  auto plain = cloud(0, {"周末", "电影"});
  ASSERT_TRUE(driver.tap(plain->tagButtons()[1]));
  EXPECT_THAT(picks->calls, ElementsAre("select 电影"));
  plain->removeFromSuperview();

  picks->select = false;
  // The same recorder serves both clouds, so the earlier call is cleared first.
  picks->calls.clear();
  auto multi = cloud(1, {"周末", "添加"});
  // Three points above the bottom edge lies in the 11-point margin under the last row, where there
  // is no button.
  driver.tapAt({300, multi->frame().height() - 3});
  EXPECT_THAT(picks->calls, ElementsAre("view"));
  ASSERT_TRUE(driver.tap(multi->tagButtons()[0]));
  // The button tap adds one touch entry and no second "view", which shows that the recognizer left
  // the touch to the button.
  EXPECT_THAT(picks->calls, ElementsAre("view", "touch 周末 0"));
}

}  // namespace
}  // namespace parlix
