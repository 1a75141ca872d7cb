// A like on a chat picture end to end on the local service: Bob sends a
// picture into the group; Alice likes it in her chat and the group's
// timeline then holds Bob's feed of that picture.
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/KRUserGuideConfig.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"

namespace parlix {
namespace chat_view_controller_likes_e2e_test {

constexpr const char* kAccountA = "13900000081";
constexpr const char* kUidA = "30081";
constexpr const char* kAccountB = "13900000082";
constexpr const char* kUidB = "30082";

class LikesEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    // The groups of the signed-in account, not of an earlier test.
    KRGroupsManager::purgeSharedInstance();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    startWithAccounts("likes", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kUidA, {{"name", "Team"}, {"cat1", 1}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidB));
                      });
  }
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    closeChat();
    KRUserGuideConfig::logout();
    ChatServiceTest::TearDown();
    KRGroupsManager::purgeSharedInstance();
    net::Reachability::setTestStatus(std::nullopt);
  }

  // Signs the client out and in again as another account.
  void switchTo(const char* account, const char* password, const char* uid) {
    closeChat();
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    KRUserGuideConfig::logout();
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  std::shared_ptr<ui::Button> likeMark() {
    if (chat->allMessages.empty()) return nullptr;
    chat->tableView->layoutIfNeeded();
    auto row = chat->tableView->cellForRowAtIndexPath({0, 0});
    return row ? std::dynamic_pointer_cast<ui::Button>(row->viewWithTag(ChatViewController::kTagLikeButton))
               : nullptr;
  }

  std::string groupId_;
};

TEST_F(LikesEndToEndTest, LikingAReceivedPictureMakesItsAuthorsFeedInTheGroup) {
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountB, "pass-b", kUidB));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  openChat("G" + groupId_, std::string("Team"));
  auto ctx = ui::GraphicsContext::makeBitmap({120, 90}, 1);
  ctx->setFillColor(ui::Color::rgb255(200, 80, 40));
  ctx->fillRect({0, 0, 120, 90});
  chat->sendImageMessage(ctx->image(), std::nullopt);
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 1; }));
  auto sent = chat->allMessages[0];
  ASSERT_TRUE(waitTicking([&] {
    return (sent->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
  }));
  ASSERT_TRUE(sent->sent()) << "status " << sent->msgStatus;

  ASSERT_NO_FATAL_FAILURE(switchTo(kAccountA, "pass-a", kUidA));
  // The group list of the sign-in tells a plain group from a temporary chat.
  ASSERT_TRUE(waitTicking([&] { return KRGroupsManager::shareInstance().getGroupInfoByGid(groupId_) != nullptr; }));
  openChat("G" + groupId_, std::string("Team"));
  // The picture arrives, the group record comes from the service, and the row shows the mark.
  ASSERT_TRUE(waitTicking([&] {
    if (chat->allMessages.size() != 1 || !chat->groupInfo) return false;
    chat->tableView->reloadData();
    return likeMark() != nullptr;
  })) << [&] {
    std::string out = std::to_string(chat->allMessages.size()) + " rows, group " + (chat->groupInfo ? "known" : "none") +
                      ", temp " + std::to_string(chat->bTempGroup) + ", kind " + std::to_string(chat->conversationType());
    for (const auto& m : chat->allMessages)
      out += "; " + std::to_string(m->msgType) + " srv " + m->serMsgId().value_or("-") + " from " +
             m->senderUserId.value_or("-") + " status " + std::to_string(m->msgStatus);
    return out;
  }();
  auto got = chat->allMessages[0];
  ASSERT_EQ(got->msgType, KRMsgType::kPicture);
  ASSERT_EQ(got->senderUserId.value_or(""), kUidB);

  ASSERT_TRUE(driver.tap(likeMark()));
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u) << "the first like explains itself";
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  ASSERT_TRUE(waitTicking([&] { return chat->deallikeImgsDic.empty(); }));
  driver.settle();

  EXPECT_TRUE(got->msgDic().value("setAsFeed", false));
  auto stored = manager_->msgDataBase()->getMessage(got->msgId);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->msgDic().value("setAsFeed", false)) << stored->msgBody().value_or("");
  EXPECT_TRUE(KRUserGuideConfig::shareInstance().hasLikeWithChatToFeedGuideInChatMsgVc());

  // The group's timeline, read through the engine, holds Bob's feed of the picture.
  auto timeline = call([&](int32_t tag) {
    return engine_->feedTimelineWithGroupId(groupId_, 0, 0, 0, -1, 10, std::nullopt, tag, nullptr);
  });
  auto feeds = timeline.result().value("group_statuses", nlohmann::json::array());
  ASSERT_EQ(feeds.size(), 1u) << timeline.result().dump();
  const std::string feed = feeds[0].dump();
  EXPECT_NE(feed.find(kUidB), std::string::npos) << feed;
  EXPECT_EQ(feed.find(kUidA), std::string::npos) << "the liker is not the author: " << feed;
}

}  // namespace
}  // namespace parlix
