// What the gift panel asks of the chat: another receiver, a recharge, and
// closing; and a receiver pick that ends without a member.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatGiftPicker.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/av/AudioSession.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace chat_gift_picker_test {

using nlohmann::json;
using F = KRScreenFactories;

// Records room requests only.
class RoomRecorder : public VoicemediaManager {
 public:
  // Keeps the group id instead of asking for a room, so a test can tell how a member pick was
  // taken: one id means a conference, an empty list means no conference was asked for.
  void conferenceRequestRoomWithGroupID(const std::string& gid) override { rooms.push_back(gid); }
  bool hasNotNetWork() const override { return false; }
  std::vector<std::string> rooms;
};

// Inside this namespace the fixture's name hides parlix::ChatGiftPicker, so the tests have to
// write the class under test with its namespace.
class ChatGiftPicker : public GroupChatScreenTest {
 protected:
  void SetUp() override {
    GroupChatScreenTest::SetUp();
    media = std::make_shared<RoomRecorder>();
    // The recorder replaces a process-wide instance, so it goes in after the base fixture is up
    // and is purged before the base is torn down; left in place it would leak into later tests.
    VoicemediaManager::setSharedInstanceForTesting(media);
  }
  void TearDown() override {
    VoicemediaManager::purgeSharedInstance();
    GroupChatScreenTest::TearDown();
  }
  // With `known` false the group is never given to the groups manager, so the screen opens with no
  // more than an id and a title. A conversationType of 0 leaves the screen's own type untouched.
  void openGroup(const std::string& gid, int conversationType = 0, bool known = true) {
    if (known) {
      auto g = groupFromDic({{"gid", gid}, {"name", "Crew"}, {"cat1", conversationType == 2 ? 3 : 2}});
      KRGroupsManager::shareInstance().addGroupInfo(g);
      manager_->setLocalGroupCat(g, gid);
    }
    // The chat is opened under the prefixed id, "G801" for gid "801", while the picker's group and
    // the room requests are expected to carry the bare "801".
    auto screen = ChatViewController::make("G" + gid, std::string("Crew"), std::nullopt);
    if (conversationType) screen->setConversationType(conversationType);
    show(screen);
  }
  std::shared_ptr<GivingGiftsVc> openPanel() {
    chat->giftBtnAction();
    driver.settle();
    return chat->givingGiftsVc;
  }
  // Returns null when no placeholder screen is presented, so the tests also use a false result as
  // proof that the picker has closed.
  const F::GroupMemberSelectArgs* pickerArgs() {
    auto p = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
    return p ? p->args(F::kGroupMemberSelect) : nullptr;
  }
  static std::shared_ptr<KRGroupMemberInfo> member(const std::string& uid, const std::string& name) {
    auto m = std::make_shared<KRGroupMemberInfo>();
    m->uid = uid;
    m->setNickName(name);
    return m;
  }
  std::shared_ptr<RoomRecorder> media;
};

TEST_F(ChatGiftPicker, ChosenMemberBecomesTheReceiverOfTheOpenPanel) {
  openGroup("801");
  auto panel = openPanel();
  ASSERT_TRUE(panel && panel->givingGiftsDelegate());
  // Read before the picker opens, because the current receiver is expected to be its one
  // preselected member.
  const auto before = panel->receiverMarkID();
  panel->givingGiftsDelegate()->toContactSelect();
  driver.settle();
  const auto* args = pickerArgs();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->sourceType, parlix::ChatGiftPicker::kReceiverPickSource);
  EXPECT_EQ(args->bMultiSelect, false);
  EXPECT_EQ(args->isChatRoom, false);
  EXPECT_EQ(args->groupInfo->groupId(), "801");
  ASSERT_EQ(args->selectedMembers.size(), 1u);
  EXPECT_EQ(args->selectedMembers[0]->uid, before);

  // Two members are handed over although the picker is not multi-select: the first, 20003, must
  // become the receiver and the second must be ignored.
  args->didSelectContacts({member("20003", "Carol"), member("20004", "Dan")});
  driver.settle();
  EXPECT_FALSE(pickerArgs()) << "the picker closed";
  EXPECT_EQ(panel->receiverMarkID(), "20003");
  EXPECT_EQ(panel->receiverName(), "Carol");
  EXPECT_EQ(panel->receiverLabel()->text(), "Carol");
  EXPECT_TRUE(panel->view()->superview()) << "the panel stays open";
  EXPECT_TRUE(media->rooms.empty());
}

TEST_F(ChatGiftPicker, PickerOpensInRoomModeAndForAGroupNotLoaded) {
  struct Case {
    const char* name;
    int conversationType;
    bool known;
    bool room;
  };
  const Case cases[] = {{"chat room", 2, true, true}, {"group not loaded", 0, false, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives 811 and then 812, so the group registered for the first case cannot make
    // the second one look loaded.
    const std::string gid = std::to_string(810 + ++n);
    openGroup(gid, c.conversationType, c.known);
    // Without the screen's own group, toContactSelect has to come up with one elsewhere; the
    // picker must still get a group with the right id, even in the case where the manager was
    // never given it.
    chat->groupInfo.reset();
    openPanel();
    chat->toContactSelect();
    driver.settle();
    ASSERT_TRUE(pickerArgs());
    EXPECT_EQ(pickerArgs()->isChatRoom, c.room);
    ASSERT_TRUE(pickerArgs()->groupInfo);
    EXPECT_EQ(pickerArgs()->groupInfo->groupId(), gid);
    pickerArgs()->didCancel();
    driver.settle();
  }
}

TEST_F(ChatGiftPicker, CancelledOrEmptyReceiverPickLeavesALaterConferencePickAConference) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "no member");
    // The recorder lives through both passes, so without clearing it the second pass would find
    // "820" twice and fail the exact comparison below.
    media->rooms.clear();
    openGroup("820");
    auto panel = openPanel();
    const auto receiver = panel->receiverMarkID();
    chat->toContactSelect();
    driver.settle();
    if (cancel)
      pickerArgs()->didCancel();
    else
      pickerArgs()->didSelectContacts({});
    driver.settle();
    EXPECT_EQ(panel->receiverMarkID(), receiver) << "the receiver stays";

    // The conference pick uses the same member picker, so a gift mark left over from the first
    // pick would turn Carol into the receiver instead of requesting a room.
    chat->callFriend();
    env_.runUntilIdle();
    driver.settle();
    ASSERT_TRUE(pickerArgs());
    pickerArgs()->didSelectContacts({member("20003", "Carol"), member("20004", "Dan")});
    driver.settle();
    EXPECT_EQ(media->rooms, std::vector<std::string>{"820"}) << "a conference, not a gift receiver";
    EXPECT_EQ(panel->receiverMarkID(), receiver);
  }
}

TEST_F(ChatGiftPicker, RechargeOpensTheCurrencyPageForThePanelAndClosingTakesThePanelsAway) {
  openGroup("830");
  auto panel = openPanel();
  panel->givingGiftsDelegate()->rechargeFenrobi(*panel);
  driver.settle();
  auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(page && page->args(F::kMyCurrency));
  const auto* args = page->args(F::kMyCurrency);
  EXPECT_TRUE(args->bFromChat);
  EXPECT_TRUE(args->bGroupChat);
  // The page's arguments hold the panel weakly, hence the lock: the page can report to the panel
  // without keeping it alive.
  EXPECT_EQ(args->delegate.lock(), panel);
  EXPECT_EQ(args->userInfo, engine_->userInfo());
  nav->popToViewController(chat, false);
  driver.settle();

  ASSERT_TRUE(panel->view()->superview());
  // Opened on purpose, so that leaveGifts has both the gift panel and the expression panel to
  // close.
  chat->setShowExpression(true);
  driver.settle();
  panel->givingGiftsDelegate()->leaveGifts();
  driver.settle();
  EXPECT_FALSE(panel->view()->superview());
  EXPECT_FALSE(chat->showExpression()) << "an open expression panel closes too";
}

}  // namespace chat_gift_picker_test
}  // namespace parlix::test
