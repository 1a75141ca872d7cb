// The least gift panel and gift animation: what they keep and how long the
// animation shows.

#include <gtest/gtest.h>

#include <algorithm>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Views/GiftPageControl.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace gifts_test {

// Checks how a gift count turns into pages and dots, how long an animation stays up, and that the
// panel hands back what is set on it. The paging tests share a fixture that mounts the panel in a
// shown screen and reads the lit dot from its picture, so what is drawn is compared with the page
// number. The animation test uses no screen and advances the clock by hand.
TEST(GivingGiftsVcTest, KeepsItsSceneAndReceiverAndIs261High) {
  auto panel = std::make_shared<GivingGiftsVc>();
  auto delegate = std::make_shared<GivingGiftsDelegate>();
  panel->setGivingGiftsDelegate(delegate);
  panel->setGiftSceneType(GivingGiftsVc::kSceneGroup);
  panel->setReceiverName("老周");
  panel->setReceiverMarkID("20002");
  panel->setReceiverGroupID("77");
  panel->setIsTempGroup(true);
  panel->setIsAvatar(true);
  EXPECT_EQ(panel->view()->frame(), (ui::Rect{0, 0, 320, 261}));
  EXPECT_EQ(panel->givingGiftsDelegate(), delegate);
  EXPECT_EQ(panel->giftSceneType(), 2);
  EXPECT_EQ(panel->receiverName(), "老周");
  EXPECT_EQ(panel->receiverMarkID(), "20002");
  EXPECT_EQ(panel->receiverGroupID(), "77");
  EXPECT_TRUE(panel->isTempGroup());
  EXPECT_TRUE(panel->isAvatar());
}

// The panel over the bottom of a screen, as the chat shows it.
class GivingGiftsVcPagesTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    auto root = std::make_shared<ui::ViewController>();
    showInNavigation(root);
    root->view()->setBackgroundColor(ui::Color::hex(0xF4F4F4));
    panel->view()->setBackgroundColor(ui::Color::whiteColor());
    const double h = root->view()->bounds().height();
    // The top edge sits kHeight above the root's bottom: in a root 480 high, y is 480 - 261 = 219.
    panel->view()->setFrame({0, h - GivingGiftsVc::kHeight, GivingGiftsVc::kWidth, GivingGiftsVc::kHeight});
    root->view()->addSubview(panel->view());
    driver.settle();
  }
  // The dot that shows the active picture, or -1.
  int activeDot() {
    auto control = panel->giftPageCont();
    int active = -1;
    for (size_t i = 0; i < control->dots().size(); ++i) {
      auto picture = std::dynamic_pointer_cast<ui::ImageView>(
          control->dots()[i]->viewWithTag(GiftPageControl::kDotPictureTag));
      // The dot is judged by the picture it shows, not by currentPage(), so a row of dots left
      // undrawn is noticed.
      if (picture && picture->image() == control->activeImage) active = static_cast<int>(i);
    }
    return active;
  }
  std::shared_ptr<GivingGiftsVc> panel = std::make_shared<GivingGiftsVc>();
};

TEST_F(GivingGiftsVcPagesTest, EightGiftsAPageAndTheDotsShowOnlyForMoreThanOnePage) {
  auto control = panel->giftPageCont();
  ASSERT_TRUE(control);
  EXPECT_EQ(control->superview(), panel->view());
  EXPECT_EQ(control->frame(), (ui::Rect{0, 195, 320, 37}));
  EXPECT_TRUE(control->isHidden()) << "until the catalogue arrives";
  struct Case {
    int gifts, pages;
    bool hidden;
  };
  // Pages are gifts divided by eight, rounded up: 8 just fill one page, 9 need a second and 17 a
  // third.
  for (const Case& c : {Case{9, 2, false}, Case{8, 1, true}, Case{0, 0, true}, Case{1, 1, true}, Case{17, 3, false}}) {
    SCOPED_TRACE(c.gifts);
    // Asks for a later page first (index 2 for 17 gifts), because setPageconView is expected to
    // return to page 0. The max keeps the empty case from asking for -1.
    control->setCurrentPage(std::max(0, c.pages - 1));
    panel->setPageconView(c.gifts);
    EXPECT_EQ(control->numberOfPages(), c.pages);
    EXPECT_EQ(control->currentPage(), 0);
    EXPECT_EQ(control->isHidden(), c.hidden);
    EXPECT_EQ(activeDot(), c.pages > 0 ? 0 : -1) << "the dots redraw with the first page";
  }
}

TEST_F(GivingGiftsVcPagesTest, TappingTheDotsMovesThePageAndItsActiveDot) {
  // Twenty gifts make three pages (8 + 8 + 4), so the first page has one to its right.
  panel->setPageconView(20);
  driver.settle();
  auto control = panel->giftPageCont();
  ASSERT_EQ(activeDot(), 0);
  // The control is 320 wide, so 60 to either side of its centre still hits it.
  const ui::Point centre = driver.screenCenterOf(*control);
  driver.tapAt({centre.x + 60, centre.y});
  driver.settle();
  EXPECT_EQ(control->currentPage(), 1);
  EXPECT_EQ(activeDot(), 1);
  screenshot("gift_panel_page_dots");
  driver.tapAt({centre.x - 60, centre.y});
  driver.settle();
  EXPECT_EQ(control->currentPage(), 0);
  EXPECT_EQ(activeDot(), 0);
}

TEST(GiftsGifShowViewTest, AnAnimationShowsForItsTimeAndANewOneStartsAfresh) {
  // Declared before the views, so it is destroyed after them.
  base::test::TaskEnvironment env;
  auto screen = ui::View::make(ui::Rect{0, 0, 320, 480});
  auto show = GiftsGifShowView::initWithFrame(screen->frame());
  show->setGiftNum(99);
  show->setGiverName("小林");
  show->setStartFrame(ui::Rect{});
  screen->addSubview(show);
  show->showCombinationAnimation(99);
  EXPECT_TRUE(show->isShow());
  EXPECT_EQ(show->shownAmount(), 99);
  EXPECT_EQ(show->giverName(), "小林");
  env.advance(2.0);
  // A new gift stops the running one (testLeave) and plays its own time.
  show->testLeave();
  EXPECT_FALSE(show->isShow());
  EXPECT_FALSE(show->superview());
  // testLeave took the view off the screen, so it has to be added again before the second show.
  screen->addSubview(show);
  show->showCombinationAnimation(5);
  env.advance(1.5);
  EXPECT_TRUE(show->isShow()) << "the first animation's end must not cut the second";
  // 1.5 + 2.3 = 3.8 s, just past the second show's end.
  env.advance(2.3);  // a show of 5 lasts 3.7 s
  EXPECT_FALSE(show->isShow());
  EXPECT_FALSE(show->superview());
}

}  // namespace
}  // namespace parlix
