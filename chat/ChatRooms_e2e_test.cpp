// A union's chat room against the local service: joined from the union's
// chat (and joined again when the service says the user is already in),
// opened as a room, and left from the room's menu.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "chat/ChatMenu.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/AlertView.h"

namespace parlix {
namespace chat_rooms_e2e_test {

using nlohmann::json;

constexpr const char* kAccount = "13900000091";
constexpr const char* kUid = "31091";
constexpr const char* kOwner = "31092";

class ChatRoomsEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chatrooms", {{kAccount, "pw", kUid, "Una"}, {"13900000092", "pw", kOwner, "Owen"}},
                      [this](service::ServiceStore& store) {
                        // The room is created before the union because the union's props carry the
                        // room's id.
                        roomId_ = store.createGroup(kOwner, {{"name", "Union room"}, {"cat1", 3}});
                        unionId_ = store.createGroup(kOwner, {{"name", "Union"},
                                                              {"cat1", 2},
                                                              {"cat2", 1},
                                                              {"props", {{"chat_room_id", roomId_}}}});
                        // The user joins the union but not the room, so the first opening has to
                        // go through a real join.
                        ASSERT_TRUE(store.addMember(unionId_, kUid));
                      });
    // An ASSERT that fails inside the setup call or its lambda returns from that function alone,
    // so the fixture has to stop here itself.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pw", kUid));
    auto u = std::make_shared<KRGroupInfo>();
    u->setGroupInfoByDic({{"gid", unionId_}, {"name", "Union"}, {"cat1", 2}, {"cat2", 1},
                          {"props", {{"chat_room_id", roomId_}}}});
    // ChatRooms::isUnion compares this field, so it puts the chat on the room path.
    u->cat2 = 1;
    KRGroupsManager::shareInstance().addGroupInfo(u);
  }
  // Gives null while anything else is on top, the union's own chat included, so that tests can
  // poll it until the push has happened.
  std::shared_ptr<ChatViewController> roomOnTop() {
    auto top = std::dynamic_pointer_cast<ChatViewController>(nav ? nav->topViewController() : nullptr);
    return top && top->peerId == "G" + roomId_ ? top : nullptr;
  }
  std::string unionId_, roomId_;
};

TEST_F(ChatRoomsEndToEndTest, UnionsRoomIsJoinedOpenedAsARoomAndLeft) {
  openChat("G" + unionId_, std::string("Union"));
  chat->showJoinChatRoomNotice();
  ASSERT_TRUE(waitTicking([&] { return roomOnTop() != nullptr; }));
  // Asks the service's own store, so a room pushed without a join would fail here.
  EXPECT_TRUE(host_->store().member(roomId_, kUid));
  EXPECT_EQ(roomOnTop()->conversationType(), KRConversationInfo::kTypeChatRoom);
  EXPECT_FALSE(roomOnTop()->conversation()->peerAvatar());

  // Not cached as entered: joined again, and "already in the room" opens it too.
  nav->popToViewController(chat, false);
  driver.settle();
  // Drops the client's record while the service still counts the user as a member: the next join
  // is then answered with "already in".
  KRGroupsManager::shareInstance().removeGroupWithGroupId(roomId_);
  chat->showJoinChatRoomNotice();
  ASSERT_TRUE(waitTicking([&] { return roomOnTop() != nullptr; }));
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

  auto room = roomOnTop();
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("group menu")));
  ASSERT_TRUE(driver.tap(std::string(ChatMenu::kExitRoomItem)));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  // The leave is sent without waiting for its answer, so the membership and the screen may change
  // in either order; the wait ends once both have.
  ASSERT_TRUE(waitTicking([&] { return !host_->store().member(roomId_, kUid) && nav->topViewController() == chat; }));
}

}  // namespace chat_rooms_e2e_test
}  // namespace parlix
