// The demo world as a person first sees it: signed in against a service
// seeded from demo-world.json, the conversation rows preview the seeded
// texts and the chats draw them as bubbles, in the form a client's own
// send leaves them (never the record's JSON).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/ChatViewController.h"
#include "chat/ConversationCell.h"
#include "chat/KRChatSetup.h"
#include "chat/KRSysNotifyVc.h"
#include "chat/test/ConversationTabs.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace demo_world_e2e_test {

struct DemoAccount;

class DemoWorldTest : public test::MsgManagerServiceTest {
 protected:
  // Signs in as `a`, reads the rows' previews and opens the chats it names.
  void seesTheSeededTexts(const DemoAccount& a);

  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    KRScreenFactories::resetForTesting();
    installChatScreens();
    // The list's menu guide would cover the rows; its own test shows it.
    base::UserDefaults::standard().setObject(base::PlistValue("YES"), "MsgMainViewController_1");
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SOURCE_DIR "/service/demo-world.json", options, &error))
        << error.description;
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
  }

  void TearDown() override {
    nav_.reset();
    window_.reset();
    uitest::UIDriver::resetUIState();
    KRGroupsManager::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
    MsgManagerServiceTest::TearDown();
  }

  void openTabs() {
    auto shown = test::openConversationTabs();
    nav_ = shown.nav;
    window_ = shown.window;
    driver_.settle();
  }

  // The conversation row previewing `text`, as the list draws it.
  std::shared_ptr<ConversationCell> rowPreviewing(const std::string& text) {
    for (const auto& view : driver_.findAll(text)) {
      for (auto v = view; v; v = v->superview())
        if (auto cell = std::dynamic_pointer_cast<ConversationCell>(v))
          if (cell->msgBodyLabel->text() == text) return cell;
    }
    return nullptr;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

struct DemoAccount {
  const char* username;
  const char* password;
  const char* uid;
  // What the rows preview (the sender's name first in groups).
  std::vector<std::string> previews;
  // A row's preview → the texts its chat shows once opened.
  std::map<std::string, std::vector<std::string>> chats;
};

void DemoWorldTest::seesTheSeededTexts(const DemoAccount& a) {
  ASSERT_NO_FATAL_FAILURE(signIn(a.username, a.password, a.uid));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  openTabs();
  for (const auto& text : a.previews) {
    EXPECT_TRUE(waitTicking([&] { return rowPreviewing(text) != nullptr; })) << "no row previews " << text << "\n"
                                                                             << driver_.dump();
  }
  uitest::keepScreenshot(driver_, std::string("demo-world-list-") + a.uid);
  for (const auto& [preview, texts] : a.chats) {
    SCOPED_TRACE(preview);
    // A row counts a touch as a tap a moment later; an unread count arriving
    // meanwhile reloads the list and takes the touch, so a person taps again.
    std::shared_ptr<ChatViewController> chat;
    for (int attempt = 0; attempt < 5 && !chat; ++attempt) {
      ASSERT_TRUE(driver_.tap(rowPreviewing(preview)));
      for (int tick = 0; tick < 10 && !chat; ++tick) {
        env_.advance(0.05);
        driver_.settle();
        chat = std::dynamic_pointer_cast<ChatViewController>(nav_->topViewController());
      }
    }
    ASSERT_TRUE(chat) << (nav_->topViewController() ? nav_->topViewController()->className() : "none");
    for (const auto& text : texts) EXPECT_TRUE(waitTicking([&] { return driver_.isShowing(text); })) << text;
    EXPECT_EQ(driver_.dump().find("\"body\""), std::string::npos) << "a record's JSON on screen:\n"
                                                                  << driver_.dump();
    uitest::keepScreenshot(driver_, std::string("demo-world-chat-") + a.uid + "-" + chat->conversation()->peerId);
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(DemoWorldTest, TheFirstDemoAccountSeesMeiAndTheHikingGroupAsTheyTyped) {
  seesTheSeededTexts({"13800000001",
                      "demo-pass-1",
                      "20001",
                      {"分享动态", "阿杰: 收到，我带水"},
                      {{"分享动态",
                        {"周六去爬山吗？", "去！几点集合？", "晚上一起吃饭吗？", "老城新开的咖啡馆，手冲和拉花都很棒，周末来坐坐。"}},
                       {"阿杰: 收到，我带水", {"这周六香山，七点南门见", "收到，我带水"}}}});
}

// Mei is in both groups: each row previews its own group's latest text; 阿杰
// sent her his group's card. Her chat with 小林 ends with her own share, but
// his answer before it she never read: her first sign-in on a new
// installation lists and fetches that chat whole, before any new message.
TEST_F(DemoWorldTest, MeiSeesHerChatAndBothGroupsAsTheyWereTyped) {
  seesTheSeededTexts({"13800000002",
                      "demo-pass-2",
                      "20002",
                      {"我: 分享动态", "阿杰: 收到，我带水", "Lena: Next meet-up on Sunday at the corner café.", "周末足球队的名片"},
                      {{"我: 分享动态", {"周六去爬山吗？", "去！几点集合？", "晚上一起吃饭吗？"}},
                       {"Lena: Next meet-up on Sunday at the corner café.",
                        {"Next meet-up on Sunday at the corner café."}}}});
  if (HasFatalFailure()) return;
  auto chat = manager_->getConversationByUserId("20001");
  ASSERT_TRUE(chat) << "the chat with 小林 is listed";
  EXPECT_EQ(chat->peerName().value_or(""), "小林");
}

// 小林's new friends: 老周 follows him, he does not follow back yet. The row
// names 老周 and offers "加为好友"; pressing it follows back, after which
// it reads "已添加" and stays pressed when the list opens again; the row
// opens 老周's profile.
TEST_F(DemoWorldTest, TheNewFriendsListFollowsBackAndOpensTheFollower) {
  ASSERT_NO_FATAL_FAILURE(signIn("13800000001", "demo-pass-1", "20001"));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  openTabs();
  ASSERT_TRUE(waitTicking([&] {
    auto c = manager_->getConversationByUserId("4");
    return c && c->latestMsg();
  }));
  // As the contacts tab's "新的朋友" entry opens it.
  auto openList = [&] {
    auto list = KRSysNotifyVc::initWithUserID("4");
    list->setHidesBottomBarWhenPushed(true);
    nav_->pushViewController(list, false);
    driver_.settle();
    return list;
  };
  auto list = openList();
  EXPECT_TRUE(driver_.isShowing("新的朋友"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("加为好友"); })) << driver_.dump();
  EXPECT_TRUE(driver_.isShowing("老周"));
  uitest::keepScreenshot(driver_, "demo-world-new-friends");

  ASSERT_TRUE(driver_.tap("加为好友")) << driver_.lastMiss();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("已添加"); })) << driver_.dump();
  EXPECT_TRUE(host_->store().isFollowing("20001", "20005")) << "followed back";
  uitest::keepScreenshot(driver_, "demo-world-new-friends-followed");

  ASSERT_TRUE(driver_.tap("老周"));
  ASSERT_TRUE(waitTicking([&] {
    return nav_->topViewController() && nav_->topViewController()->className() == "PersonalProfileViewController";
  })) << nav_->topViewController()->className();
  nav_->popViewController(false);
  driver_.settle();
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_NE(nav_->topViewController(), list) << "the list can be left";

  list = openList();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("已添加"); })) << "the follow stays done\n" << driver_.dump();
  EXPECT_FALSE(driver_.isShowing("加为好友"));
}

}  // namespace demo_world_e2e_test
}  // namespace parlix
