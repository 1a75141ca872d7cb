// The service's answers to a special-attention change, the groups manager's
// report of a changed list, and followings that now hold the peer.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"

namespace parlix::test {
namespace chat_attention_replies_test {

using nlohmann::json;

class ChatAttentionReplies : public GroupChatScreenTest {
 protected:
  // Fills the managers before the chat opens, so the chat finds its group and attention list at
  // once. The chat's peer id is the group id with a G in front.
  void openGroup(const std::string& gid, const std::string& attentions) {
    auto g = groupFromDic({{"gid", gid}, {"name", "Crew"}, {"cat1", 2}});
    KRGroupsManager::shareInstance().addGroupInfo(g);
    manager_->setLocalGroupCat(g, gid);
    KRGroupsManager::shareInstance().setAttentionsByGroupId(gid, KRGroupsManager::Text(attentions));
    open("G" + gid, "Crew");
  }
};

TEST_F(ChatAttentionReplies, RefusedOrFailedChangeShowsWhyAndKeepsTheList) {
  struct Case {
    const char* name;
    // No value stands for a request that gets no reply at all.
    std::optional<json> reply;
    const char* tip;
  };
  // The rows settle which text wins: for code 20201 the app's own words replace the server's "no
  // user", while the unlisted 29999 lets the server's "plain" through.
  const Case cases[] = {
      {"result false", json{{"apistatus", 1}, {"result", false}}, "关注操作失败"},
      {"known code", json{{"apistatus", 0}, {"result", {{"error_code", 20201}, {"error", "no user"}}}}, "用户不存在"},
      {"server text", json{{"apistatus", 0}, {"result", {{"error_code", 29999}, {"error", "plain"}}}}, "plain"},
      {"no reply", std::nullopt, "请检查网络连接是否正常"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own group, 601 to 604, so no list carries over from an earlier row.
    const std::string gid = std::to_string(600 + ++n);
    openGroup(gid, "20003");
    ASSERT_EQ(chat->attentionUids, std::vector<std::string>{"20003"});
    chat->updateAttentionMemberListWithuid("20002", true);
    ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/update_attention", c.reply));
    EXPECT_TRUE(driver.isShowing(c.tip)) << driver.dump();
    EXPECT_EQ(chat->attentionUids, std::vector<std::string>{"20003"});
    EXPECT_EQ(KRGroupsManager::shareInstance().getAttentionsByGroupId(gid).value_or(""), "20003");
    // Gives the tip time to go before the next row looks for its own.
    env_.advance(3);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(ChatAttentionReplies, ListReportedForTheGroupReopensHistoryAndAnotherGroupChangesNothing) {
  openGroup("610", "");
  // Set to false by hand so that the report for this group can be seen to turn it back on.
  chat->canLoadHistoryMessage = false;
  KRGroupsManager::shareInstance().setAttentionsByGroupId("611", KRGroupsManager::Text("20009"));
  // The queues are run before checking that nothing changed; otherwise a report still waiting
  // could pass unnoticed.
  env_.runUntilIdle();
  EXPECT_FALSE(chat->canLoadHistoryMessage);
  EXPECT_TRUE(chat->attentionUids.empty());
  KRGroupsManager::shareInstance().setAttentionsByGroupId("610", KRGroupsManager::Text("20002,20003"));
  env_.runUntilIdle();
  EXPECT_TRUE(chat->canLoadHistoryMessage);
  // The comma-separated text becomes one entry per uid, in the same order.
  EXPECT_EQ(chat->attentionUids, (std::vector<std::string>{"20002", "20003"}));
}

TEST_F(ChatAttentionReplies, FollowingThePeerTakesTheAddFriendBarAway) {
  open("20012", "Bob");
  ASSERT_TRUE(chat->addFriendView && chat->addFriendView->superview());
  // A report without the peer must leave the bar in place.
  chat->contactsManagerReset({});
  EXPECT_TRUE(chat->addFriendView->superview()) << "the peer is not followed yet";
  auto bob = std::make_shared<KRUserInfo>();
  bob->uid = "20012";
  bob->following = true;
  // The followings are updated before the chat hears of the change, so both sources agree that the
  // peer is followed.
  KRContactsManager::shareInstance().addFollowingContact(bob);
  chat->contactsManagerReset({bob});
  EXPECT_FALSE(chat->addFriendView->superview());
}

}  // namespace chat_attention_replies_test
}  // namespace parlix::test
