// The conversation list against the local service: items delivered by the
// gateway move rows, the badge and the title; the lost channel shows in the
// title and the header; a group chat made from the picker opens.

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/ContactMainViewController.h"
#include "Utils/Shell/FoundViewController.h"
#include "Utils/Shell/FriendsTimelineViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/MineTabViewController.h"
#include "chat/MsgMainViewController.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace {

constexpr const char* kAccountA = "13900000041";
constexpr const char* kUidA = "30041";
constexpr const char* kUidB = "30042";
constexpr const char* kUidC = "30043";

class ConversationListEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    KRScreenFactories::resetForTesting();
    startWithAccounts("convlist", {{kAccountA, "pass-a", kUidA, "Ann"},
                                   {"13900000042", "pass-b", kUidB, "Ben"},
                                   {"13900000043", "pass-c", kUidC, "Cat"}});
    signIn(kAccountA, "pass-a", kUidA);
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  void TearDown() override {
    nav_.reset();
    window_.reset();
    screen_.reset();
    tab_.reset();
    uitest::UIDriver::resetUIState();
    KRGroupsManager::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
    MsgManagerServiceTest::TearDown();
  }

  void open() {
    screen_ = std::make_shared<MsgMainViewController>();
    tab_ = std::make_shared<KRTabBarViewController>();
    tab_->viewControllers = {screen_, std::make_shared<FoundViewController>(),
                             std::make_shared<FriendsTimelineViewController>(),
                             std::make_shared<ContactMainViewController>(), std::make_shared<MineTabViewController>()};
    nav_ = KRNavigationController::make(tab_);
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    driver_.settle();
  }

  // A text from `from` to A, as another client's item reaches the gateway.
  void deliverFrom(const std::string& from, const std::string& text) {
    wire::Meta item = service::test::textItem("", text);
    item.set_from(from);
    item.set_to(kUidA);
    host_->gateway().deliverItem(std::string(kUidA) + "-conv-" + from, kUidA, item);
  }

  std::string firstRow() const {
    return screen_->conversations().empty() ? std::string() : screen_->conversations().front()->peerId;
  }
  std::string badge() const {
    auto view = tab_->tabBar()->items().at(0)->badgeView;
    return view->isHidden() ? "" : view->label()->text();
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<MsgMainViewController> screen_;
  std::shared_ptr<KRTabBarViewController> tab_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(ConversationListEndToEndTest, AMessageLiftsItsRowWithBadgeAndTitleAndTheLostChannelShows) {
  deliverFrom(kUidC, "older");
  ASSERT_TRUE(waitFor([&] {
    auto c = manager_->getConversationByUserId(kUidC);
    return c && c->unreadedNum == 1;
  }));
  open();
  ASSERT_EQ(firstRow(), kUidC);

  deliverFrom(kUidB, "hello");
  deliverFrom(kUidB, "again");
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.1);
    return firstRow() == kUidB && screen_->conversations().front()->unreadedNum == 2;
  }));
  EXPECT_EQ(badge(), "3");
  EXPECT_EQ(screen_->titleText(), "消息(3)");
  EXPECT_EQ(screen_->conversations()[1]->peerId, kUidC);

  // The channel goes: the title says so; without a network the offline header shows.
  host_->gateway().stop();
  ASSERT_TRUE(waitFor([&] { return screen_->titleText() == "消息(未连接)"; })) << screen_->titleText();
  net::Reachability::setTestStatus(net::NotReachable);
  screen_->tableView()->reloadData();
  driver_.settle();
  EXPECT_EQ(screen_->tableViewHeightForHeaderInSection(*screen_->tableView(), 0),
            MsgMainViewController::kHeaderOffline);
  EXPECT_TRUE(driver_.isShowing("当前网络不可用，请检查你的网络设置"));
}

TEST_F(ConversationListEndToEndTest, AGroupChatMadeWithTwoContactsOpens) {
  open();
  auto user = [](const char* uid, const char* name) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    u->setNickName(name);
    return MsgMainViewController::SelectedContact{u, nullptr, nullptr};
  };
  screen_->contactSelectDidSelectContacts({user(kUidB, "Ben"), user(kUidC, "Cat")});
  ASSERT_TRUE(waitFor([&] { return nav_->topViewController()->className() == "ChatViewController"; }));
  auto chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(chat);
  const std::string peer = chat->params().peerId.value_or("");
  ASSERT_EQ(peer.rfind("G", 0), 0u) << peer;
  const std::string gid = peer.substr(1);
  auto members = host_->gateway().groupMembers(gid);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 3u) << "the creator and both contacts";
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->role(), KRGroupInfo::kRoleOwner);
  EXPECT_EQ(group->cat1(), KRGroupInfo::kCatTempGroupChat);
  EXPECT_FALSE(chat->params().peerName.value_or("").empty());
}

}  // namespace
}  // namespace parlix
