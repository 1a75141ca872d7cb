// A union's chat opens the union's chat room, joining it first when the
// user is not in it; a room's chat leaves it after asking.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRChatRoomJoin.h"
#include "chat/ChatRooms.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/AlertView.h"

namespace parlix::test {
namespace chat_rooms_test {

using nlohmann::json;

// The fixture has the name of the class under test and hides it in this namespace, which is why
// the tests write parlix::ChatRooms for the class's constants.
class ChatRooms : public GroupChatScreenTest {
 protected:
  static json ok() { return {{"apistatus", 1}, {"result", json::object()}}; }
  // A refusal has apistatus 0 and puts its code and text inside result, where a success has an
  // empty object.
  static json failure(const std::string& code, const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", code}, {"error", text}}}};
  }
  // The union "700" whose room is group "701", and its chat.
  void openUnion() {
    auto u = groupFromDic({{"gid", "700"}, {"name", "Union"}, {"cat1", 2}, {"cat2", 1}, {"avatar", "u-face"},
                           {"props", {{"chat_room_id", "701"}}}});
    // isUnion reads this field; another value would send the chat to openChatView(false).
    u->cat2 = 1;
    // The record and its category are stored before the chat opens, so that the chat finds its
    // groupInfo; the assertion below stops the test if it did not.
    KRGroupsManager::shareInstance().addGroupInfo(u);
    manager_->setLocalGroupCat(u, "700");
    open("G700", "Union");
    // For a union this is the room's id from props, not its own gid "700".
    ASSERT_EQ(chat->groupInfo->groupChatId(), "701");
  }
  // Without a remind value the record has no group_remind key at all. The creator matters to the
  // leaving test, which passes the user's own id.
  void cacheRoom(const std::optional<std::string>& remind, const std::string& creator = "30001") {
    json dict = {{"gid", "701"}, {"name", "Union room"}, {"cat1", 3}, {"creatorId", creator}};
    if (remind) dict["group_remind"] = *remind;
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic(dict));
  }
  std::shared_ptr<ChatViewController> topChat() {
    auto top = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
    // The starting chat counts as no result, so a non-null value means that another chat was
    // pushed over it.
    return top != chat ? top : nullptr;
  }
};

TEST_F(ChatRooms, EnteredRoomOpensAtOnceAsARoomWithoutAvatar) {
  ASSERT_NO_FATAL_FAILURE(openUnion());
  cacheRoom(std::string("remind"));
  chat->showJoinChatRoomNotice();
  driver.settle();
  // A record with the mode "remind" counts as entered, so the room opens without any join request.
  EXPECT_TRUE(requestsTo("/groupapply/add").empty());
  auto room = topChat();
  ASSERT_TRUE(room);
  EXPECT_EQ(room->peerId, "G701");
  EXPECT_EQ(room->conversationType(), KRConversationInfo::kTypeChatRoom);
  EXPECT_EQ(room->peerName, "Union");
  // The union has the avatar "u-face", but openChatView hands an avatar on for plain groups alone.
  EXPECT_FALSE(room->conversation()->peerAvatar());
}

TEST_F(ChatRooms, RoomNotEnteredIsJoinedFirstAndAnsweredByTheReply) {
  struct Case {
    const char* name;
    std::optional<std::string> cached;  // nullopt: no record; "": a record without a remind mode
    std::optional<json> reply;
    bool opens;
    const char* alert = nullptr;
  };
  // Having a record is not enough to be entered: a missing mode, "ignore" and "Ignore" all lead to
  // a join. Code 20703 opens the room just as a success does, while 20001 keeps the chat and adds
  // the service's text to the alert. A null reply stands for a request that got no answer and
  // gives the network text instead.
  const Case cases[] = {
      {"not cached", std::nullopt, ok(), true},
      {"no remind mode", std::string(""), ok(), true},
      {"ignored", std::string("ignore"), ok(), true},
      {"left as creator", std::string("Ignore"), ok(), true},
      {"already in the room", std::nullopt, failure("20703", "already"), true},
      {"refused", std::nullopt, failure("20001", "full"), false, "加入聊天室失败, full"},
      {"no reply", std::nullopt, std::nullopt, false, "加入聊天室失败, 请检查网络连接是否正常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    // Clears what an earlier row left behind; a room still cached as entered would open without
    // the request this row counts.
    KRGroupsManager::shareInstance().removeGroupWithGroupId("701");
    // The empty string becomes a record without a mode: "" calls cacheRoom(nullopt), "ignore" is
    // passed on as it is, and nullopt caches nothing.
    if (c.cached) cacheRoom(c.cached->empty() ? std::nullopt : c.cached);
    ASSERT_NO_FATAL_FAILURE(openUnion());
    chat->showJoinChatRoomNotice();
    driver.settle();
    auto joins = requestsTo("/groupapply/add");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_NE(joins[0].params.find("gid=701"), std::string::npos) << joins[0].params;
    // The joining note has to stay up until the reply; it is checked again after the answer and
    // one more second.
    EXPECT_TRUE(driver.isShowing(KRChatRoomJoin::kJoining));
    ASSERT_NO_FATAL_FAILURE(answerLast("/groupapply/add", c.reply));
    env_.advance(1);
    driver.settle();
    EXPECT_FALSE(driver.isShowing(KRChatRoomJoin::kJoining));
    if (c.opens) {
      ASSERT_TRUE(topChat());
      EXPECT_EQ(topChat()->peerId, "G701");
      EXPECT_EQ(topChat()->conversationType(), KRConversationInfo::kTypeChatRoom);
    } else {
      // A failed join leaves the user on the union's chat with a single alert, which is closed so
      // that the next row counts its own.
      EXPECT_EQ(nav->topViewController(), chat);
      auto alerts = ui::AlertView::visibleAlerts();
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->message(), c.alert);
      driver.tapAlertButton("确定");
    }
    // Takes the pushed chats away, since each row opens the union's chat anew.
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(ChatRooms, PlainGroupOpensItsChatAndIsNeverJoined) {
  // This group has no chat_room_id, and its groupChatId is then its own gid: the pushed chat below
  // is "G710".
  auto g = groupFromDic({{"gid", "710"}, {"name", "Crew"}, {"cat1", 2}, {"avatar", "crew-face"}});
  KRGroupsManager::shareInstance().addGroupInfo(g);
  manager_->setLocalGroupCat(g, "710");
  open("G710", "Crew");
  // Called directly to reach the guard inside joinChatRoom, which showJoinChatRoomNotice never
  // gets to for a plain group.
  chat->joinChatRoom();
  driver.settle();
  EXPECT_TRUE(requestsTo("/groupapply/add").empty());
  EXPECT_FALSE(driver.isShowing(KRChatRoomJoin::kJoining));
  chat->showJoinChatRoomNotice();
  driver.settle();
  ASSERT_TRUE(topChat());
  EXPECT_EQ(topChat()->peerId, "G710");
  EXPECT_EQ(topChat()->conversationType(), 0);
  EXPECT_EQ(topChat()->conversation()->peerAvatar(), "crew-face");
}

TEST_F(ChatRooms, LeavingAsksThenClosesTheChatWithoutTheReplyAndACreatorKeepsTheRoomIgnored) {
  // Leaving reads the groups manager the engine knows; a fresh one is that one.
  KRGroupsManager::purgeSharedInstance();
  // The user is made the room's creator here, which is the case where the record outlives the
  // leave.
  cacheRoom(std::string("remind"), std::string(kUid));
  auto room = ChatViewController::make("G701", std::string("Union room"), std::nullopt);
  room->setConversationType(KRConversationInfo::kTypeChatRoom);
  show(room);
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("group menu")));
  ASSERT_TRUE(driver.tap(std::string(ChatMenu::kExitRoomItem)));
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "是否退出聊天室[Union room]");
  EXPECT_EQ(alerts[0]->message(), parlix::ChatRooms::kExitMessage);

  // "取消" keeps everything.
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  // The cancel button has no handler, so closing the alert sends nothing.
  EXPECT_TRUE(requestsTo("/groupuser/del").empty());

  chat->beforeExitChatRoomAction();
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  auto leaves = requestsTo("/groupuser/del");
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_NE(leaves[0].params.find("gid=701"), std::string::npos) << leaves[0].params;
  // The record is still cached but no longer counts as entered, so opening the room later would
  // join it again.
  EXPECT_FALSE(KRChatRoomJoin::isEntered("701"));
  ASSERT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid("701")) << "a creator keeps the room cached";
  // The leave request has not been answered at this point, and the chat closes all the same once
  // kCloseDelay has passed.
  EXPECT_EQ(nav->topViewController(), chat) << "closed only after 0.3 s";
  env_.advance(0.3);
  driver.settle();
  EXPECT_NE(nav->topViewController(), chat);
}

}  // namespace chat_rooms_test
}  // namespace parlix::test
