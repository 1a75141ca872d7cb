// The least gift panel and gift animation: what they keep and how long the
// animation shows.

#include <gtest/gtest.h>

#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace gifts_test {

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

TEST(GiftsGifShowViewTest, AnAnimationShowsForItsTimeAndANewOneStartsAfresh) {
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
  screen->addSubview(show);
  show->showCombinationAnimation(5);
  env.advance(1.5);
  EXPECT_TRUE(show->isShow()) << "the first animation's end must not cut the second";
  env.advance(1.6);
  EXPECT_FALSE(show->isShow());
  EXPECT_FALSE(show->superview());
}

}  // namespace
}  // namespace parlix
