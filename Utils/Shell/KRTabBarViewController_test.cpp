// The five-tab root driven as a person uses it: badges from the unread
// counts of the message manager, the friends' timeline red dot, taps that
// switch tabs, re-select the shown one or return a tab's stack to its root.

#include "Utils/Shell/KRTabBarViewController.h"

#include <gtest/gtest.h>

#include <array>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/KRBadgeView.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FoundTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/test/MineTabStandIn.h"
#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace kr_tab_bar_view_controller_test {

// The messages tab's root as the tab bar sees it (the real one lives in the
// chat feature, above this layer).
class MsgMainViewController : public SuperMainViewController, public KRTabBarControllerSubVcProtocol {
 public:
  std::string className() const override { return "MsgMainViewController"; }
  void tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController&) override {}
};

template <class Root>
class Recording : public Root {
 public:
  void tabBarControllerReSelectVc(KRTabBarViewController&, ui::ViewController&) override { ++reselects; }
  void viewDidAppear(bool animated) override {
    Root::viewDidAppear(animated);
    appearances.push_back(std::string("appeared, ") + (selectedHere() ? "chosen" : "not chosen"));
  }
  void viewDidDisappear(bool animated) override {
    Root::viewDidDisappear(animated);
    appearances.push_back(std::string("disappeared, ") + (selectedHere() ? "chosen" : "not chosen"));
  }
  bool selectedHere() {
    auto tabs = KRTabBarViewController::tabController(*this);
    return tabs && tabs->selectedViewController().get() == this;
  }
  int reselects = 0;
  std::vector<std::string> appearances;
};

class SelectionRecorder : public KRTabBarControllerDelegate {
 public:
  void tabBarControllerDidSelectViewController(KRTabBarViewController&, ui::ViewController& vc) override {
    shown.push_back(vc.className());
  }
  std::vector<std::string> shown;
};

class KRTabBarViewControllerTest : public ShellEngineTest {
 protected:
  void SetUp() override {
    ShellEngineTest::SetUp();
    forgetManagers();
  }
  void TearDown() override {
    KRTabBarViewController::setBannerHider(nullptr);
    tab.reset();
    forgetManagers();
    ShellEngineTest::TearDown();
  }
  // The shared managers outlive a test; their flags must not reach the next one.
  static void forgetManagers() {
    KRMsgManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    KRSettingConfig::logout();
  }

  std::shared_ptr<KRConversationInfo> conversation(const std::string& peer, int unread) {
    auto& msg = KRMsgManager::shareInstance();
    auto c = msg.getConversationByUserId(peer);
    if (!c) {
      c = KRConversationInfo::initWithUser(peer, peer);
      msg.insertConversation(c);
    }
    c->unreadedNum = unread;
    return c;
  }

  void open(unsigned initialIndex = 0) {
    tab = std::make_shared<KRTabBarViewController>();
    tab->viewControllers = {msgRoot, std::make_shared<test::FoundTabStandIn>(), timelineRoot,
                            std::make_shared<test::ContactTabStandIn>(), std::make_shared<test::MineTabStandIn>()};
    tab->initialIndex = initialIndex;
    showInNavigation(tab);
  }

  // The badge of a tab as a person reads it: its number, or "" when hidden.
  std::string badge(unsigned index) const {
    auto view = tab->tabBar()->items().at(index)->badgeView;
    return view->isHidden() ? "" : view->label()->text();
  }
  bool redDotShows() const {
    auto dot = tab->redDot();
    return dot && !dot->isHidden();
  }

  std::shared_ptr<Recording<MsgMainViewController>> msgRoot = std::make_shared<Recording<MsgMainViewController>>();
  std::shared_ptr<Recording<FriendsTimelineTabStandIn>> timelineRoot =
      std::make_shared<Recording<FriendsTimelineTabStandIn>>();
  std::shared_ptr<KRTabBarViewController> tab;
};

TEST_F(KRTabBarViewControllerTest, EachBadgeCountsItsOwnConversations) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, int>> unread;
    std::array<const char*, 5> badges;
  } cases[] = {
      {"nothing unread", {}, {"", "", "", "", ""}},
      {"greetings and meal invitations add up on discovery", {{"6", 2}, {"7", 3}}, {"", "5", "", "", ""}},
      {"ordinary chats beyond 99", {{"20002", 100}, {"20003", 20}}, {"99+", "", "", "", ""}},
      {"new friends on contacts, my messages on the timeline", {{"4", 1}, {"3", 1}}, {"", "", "1", "1", ""}},
      {"system conversations stay off the conversation tab", {{"4", 3}, {"6", 1}, {"20002", 2}},
       {"2", "1", "", "3", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRMsgManager::purgeSharedInstance();
    for (const auto& [peer, unread] : c.unread) conversation(peer, unread);
    open();
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(badge(i), c.badges[i]) << "tab " << i;
  }
  screenshot("tab-bar-badges");
}

TEST_F(KRTabBarViewControllerTest, AChangeRefreshesOnlyTheBadgeOfItsConversation) {
  auto friends = conversation("4", 0);
  auto chat = conversation("20002", 0);
  open();
  friends->unreadedNum = 2;
  chat->unreadedNum = 7;
  tab->conversationUnreadedNumChange(friends);
  EXPECT_EQ(badge(3), "2");
  EXPECT_EQ(badge(0), "") << "the chat's change has not been announced";
  tab->conversationUnreadedNumChange(chat);
  EXPECT_EQ(badge(0), "7");
  friends->unreadedNum = 0;
  tab->msgsDeleted({"1"}, friends);
  EXPECT_EQ(badge(3), "");
  chat->unreadedNum = 0;
  tab->conversationsClear();
  EXPECT_EQ(badge(0), "");
}

TEST_F(KRTabBarViewControllerTest, TheRedDotShowsNewFeedsOnlyWithoutUnreadMyMessages) {
  auto mine = conversation("3", 1);
  open();
  KRSettingConfig::staticInstance().setFriendTimelineUnreadEvent(true);
  tab->handleFriendTimelineUreadEvent();
  EXPECT_EQ(badge(2), "1");
  EXPECT_FALSE(redDotShows()) << "the number wins over the dot";

  mine->unreadedNum = 0;
  tab->conversationUnreadedNumChange(mine);
  EXPECT_EQ(badge(2), "");
  ASSERT_TRUE(redDotShows());
  auto dot = tab->redDot();
  EXPECT_EQ(dot->tag(), KRTabBarViewController::kRedDotTag);
  EXPECT_EQ(dot->frame().size, (ui::Size{12, 12}));
  EXPECT_EQ(dot->frame().origin, tab->tabBar()->items()[2]->badgeView->frame().origin);

  KRSettingConfig::staticInstance().setFriendTimelineUnreadEvent(false);
  tab->handleFriendTimelineUreadEvent();
  EXPECT_FALSE(redDotShows());
  KRGroupsManager::shareInstance().setGroupFeedTimelineUnreadEvent(true);
  EXPECT_TRUE(redDotShows()) << "new feeds in joined groups, told by the groups manager";
  EXPECT_EQ(tab->tabBar()->items()[2]->badgeView->superview()->viewWithTag(KRTabBarViewController::kRedDotTag), dot)
      << "one dot, found again by its tag";
}

TEST_F(KRTabBarViewControllerTest, TapsSwitchTabsAndOnlyARealTapReselects) {
  open();
  auto recorder = std::make_shared<SelectionRecorder>();
  tab->delegate = recorder;
  EXPECT_EQ(tab->selectedViewController(), msgRoot);
  EXPECT_EQ(KRTabBarViewController::tabController(*msgRoot), tab);
  EXPECT_EQ(tab->tabBar()->frame(), ui::Rect(0, tab->view()->bounds().height() - 50, 320, 50));

  ASSERT_TRUE(driver.tap(tab->tabBar()->items()[0]));
  EXPECT_EQ(msgRoot->reselects, 1);
  tab->tabBar()->selectIndex(0);
  EXPECT_EQ(msgRoot->reselects, 1) << "a selection from code is no re-selection";

  ASSERT_TRUE(driver.tap(tab->tabBar()->items()[2]));
  EXPECT_EQ(tab->selectedViewController(), timelineRoot);
  EXPECT_EQ(tab->selectedIndex(), 2u);
  EXPECT_FALSE(msgRoot->view()->superview()) << "the old root's view leaves";
  EXPECT_EQ(timelineRoot->view()->frame().height(), tab->view()->bounds().height() - 49)
      << "the root reaches 1 pt under the bar";
  EXPECT_TRUE(driver.isShowing(FriendsTimelineTabStandIn::kTitle));
  EXPECT_EQ(timelineRoot->reselects, 0);
  // Each root hears the switch, the leaving one with the new tab already chosen.
  EXPECT_EQ(msgRoot->appearances.back(), "disappeared, not chosen");
  EXPECT_EQ(timelineRoot->appearances, (std::vector<std::string>{"appeared, chosen"}));
  ASSERT_TRUE(driver.tap(tab->tabBar()->items()[2]));
  EXPECT_EQ(timelineRoot->reselects, 1);

  // A screen pushed from a tab goes when any tab is chosen.
  nav->pushViewController(std::make_shared<KRSuperViewController>(), false);
  driver.settle();
  tab->tabBar()->selectIndex(3);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), tab);
  EXPECT_EQ(tab->selectedIndex(), 3u);
  EXPECT_EQ(recorder->shown, (std::vector<std::string>{"MsgMainViewController", "MsgMainViewController",
                                                       "FriendsTimelineViewController",
                                                       "FriendsTimelineViewController", "ContactMainViewController"}))
      << "told after every selection";
  screenshot("tab-bar-contacts");
}

TEST_F(KRTabBarViewControllerTest, ABrandNewAccountOpensOnDiscoveryAndTheBannerHidesOnConversations) {
  int hidden = 0;
  KRTabBarViewController::setBannerHider([&] { ++hidden; });
  open(1);
  EXPECT_EQ(tab->selectedIndex(), 1u);
  EXPECT_EQ(hidden, 0) << "discovery shown";
  auto other = std::make_shared<KRSuperViewController>();
  nav->pushViewController(other, false);
  driver.settle();
  nav->popViewController(false);
  driver.settle();
  EXPECT_EQ(hidden, 0) << "back on discovery";
  ASSERT_TRUE(driver.tap(tab->tabBar()->items()[0]));
  nav->pushViewController(other, false);
  driver.settle();
  nav->popViewController(false);
  driver.settle();
  EXPECT_EQ(hidden, 1) << "back on the conversation list";
}

}  // namespace
}  // namespace parlix::test
