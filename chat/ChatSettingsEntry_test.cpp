// The chat's settings entry: who may open the settings screen, what it is
// made with, and what the settings report back to the chat.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/ChatSetDelegate.h"
#include "chat/ChatSettingsEntry.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace chat_settings_entry_test {

using nlohmann::json;
using F = KRScreenFactories;

class ChatSettingsEntry : public GroupChatScreenTest {
 protected:
  // A group the user is in (joined cache and the manager's own table).
  void joinGroup(const std::string& gid, const std::string& name) {
    auto g = groupFromDic({{"gid", gid}, {"name", name}, {"cat1", 2}});
    // setAction looks the group up by gid in this manager. leftGroup leaves this step out, and
    // that is what makes the user a non-member there.
    KRGroupsManager::shareInstance().addGroupInfo(g);
    manager_->setLocalGroupCat(g, gid);
  }
  // A group the user was removed from: known as a group, gone from the joined cache.
  void leftGroup(const std::string& gid) { manager_->setLocalGroupCat(groupFromDic({{"gid", gid}, {"cat1", 2}}), gid); }

  // Null unless the top controller is the settings placeholder, so the tests use it both to reach
  // the screen's arguments and to show that nothing was pushed.
  std::shared_ptr<KRPlaceholderScreen> settingsScreen() {
    auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
    return page && page->className() == "SingleChatSetNvc" ? page : nullptr;
  }
  // The group menu's "聊天设置", tapped as a person does.
  void tapSettingsInMenu() {
    ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("group menu")));
    ASSERT_TRUE(driver.tap(std::string(ChatMenu::kSettingsItem)));
  }
};

TEST_F(ChatSettingsEntry, MemberOpensTheGroupSettingsAndARenameThereRetitlesTheChat) {
  joinGroup("901", "Crew");
  // The chat is opened by its chat id, "G" before the gid, while the arguments checked below carry
  // the bare "901".
  open("G901", "Crew");
  ASSERT_NO_FATAL_FAILURE(tapSettingsInMenu());
  auto page = settingsScreen();
  ASSERT_TRUE(page);
  const auto* args = page->args(F::kSingleChatSet);
  ASSERT_TRUE(args && args->groupInfo);
  EXPECT_EQ(args->groupInfo->groupId(), "901");
  EXPECT_FALSE(args->userInfo);
  // setAction adds the engine's user only when there is one, so the expected size depends on the
  // same condition.
  ASSERT_EQ(args->userInfos.size(), engine_->userInfo() ? 1u : 0u);
  if (engine_->userInfo()) EXPECT_EQ(args->userInfos[0], engine_->userInfo());

  // The arguments hold the delegate weakly. Locking it works here because the chat's settings
  // entry still owns the relay.
  auto delegate = args->csDelegate.lock();
  ASSERT_TRUE(delegate) << "the chat hears its settings";
  // The rename passes through the relay into the chat and must reach both the title and the
  // conversation's stored name.
  delegate->ChatSetChangeGroupName(std::string("Night Crew"));
  EXPECT_EQ(chat->title(), "Night Crew");
  EXPECT_EQ(chat->conversation()->peerName(), "Night Crew");
  // Checked before the call as well, so that the later true can only come from the deletion
  // report.
  EXPECT_FALSE(chat->bDelGroup);
  delegate->ChatSetdidDelGroup();
  EXPECT_TRUE(chat->bDelGroup);
}

TEST_F(ChatSettingsEntry, RemovedMemberGetsTheTipAndATemporaryChatAlwaysOpens) {
  leftGroup("902");
  open("G902", "Old crew");
  ASSERT_FALSE(chat->bTempGroup);
  chat->setAction();
  driver.settle();
  EXPECT_FALSE(settingsScreen());
  EXPECT_TRUE(driver.isShowing(parlix::ChatSettingsEntry::kNotMemberTip));

  // Leaves the first chat, so that the screen found later belongs to group 903.
  nav->popToRootViewController(false);
  driver.settle();
  open("G903", "temporary");  // no record anywhere: a temporary group chat
  ASSERT_TRUE(chat->bTempGroup);
  chat->setAction();
  driver.settle();
  auto page = settingsScreen();
  ASSERT_TRUE(page);
  // The groups manager was given no record for 903, yet the screen receives a group with that id,
  // which comes from the chat's own group info.
  EXPECT_EQ(page->args(F::kSingleChatSet)->groupInfo->groupId(), "903");
}

TEST_F(ChatSettingsEntry, OneToOneChatOpensWithTheFollowedRecordElseOneFromTheConversation) {
  open("20002", "Bob");
  chat->conversation()->setPeerAvatar(std::string("bob-face"));
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("right button")));
  auto page = settingsScreen();
  ASSERT_TRUE(page);
  auto made = page->args(F::kSingleChatSet)->userInfo;
  ASSERT_TRUE(made);
  EXPECT_EQ(made->uid, "20002");
  EXPECT_EQ(made->avatarId, "bob-face");
  EXPECT_EQ(made->nickName(), "Bob");
  EXPECT_FALSE(page->args(F::kSingleChatSet)->groupInfo);

  // Returns to the same chat, so the second opening differs from the first only by the contact
  // added below.
  nav->popToViewController(chat, false);
  driver.settle();
  auto followed = std::make_shared<KRUserInfo>();
  followed->uid = "20002";
  followed->following = true;
  followed->setNickName(std::string("Bobby"));
  KRContactsManager::shareInstance().addFollowingContact(followed);
  chat->setAction();
  driver.settle();
  ASSERT_TRUE(settingsScreen());
  // Compares pointers: the contacts manager's record itself is passed on, not a copy or a new
  // record named after the conversation.
  EXPECT_EQ(settingsScreen()->args(F::kSingleChatSet)->userInfo, followed);
}

}  // namespace chat_settings_entry_test
}  // namespace parlix::test
