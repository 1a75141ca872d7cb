// The conversation settings' actions against the local service: renaming a
// temporary group chat retitles its open chat, and the server's history is
// cleared before the local copy goes.
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "chat/SingleChatSetNvc.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace single_chat_set_nvc_e2e_test {

using nlohmann::json;

// The long numbers are what signIn takes as the account, the short ones are the user ids under
// which the store, the group and the conversations know the same two people. Olga creates the
// group, Max is added to it.
constexpr const char* kOwnerAccount = "13900000101";
constexpr const char* kOwner = "31101";
constexpr const char* kMemberAccount = "13900000102";
constexpr const char* kMember = "31102";

// What the chat's opener passes on to the chat.
class ChatForwarder : public ChatSetDelegate {
 public:
  // The chat is held weakly, so the forwarder does not keep a closed chat screen alive. A rename
  // that arrives after the chat has gone is dropped by the failed lock.
  explicit ChatForwarder(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override {
    if (auto c = chat_.lock()) c->ChatSetChangeGroupName(name);
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

class ConversationSettingsEndToEnd : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chat-settings-actions",
                      {{kOwnerAccount, "pw", kOwner, "Olga"}, {kMemberAccount, "pw", kMember, "Max"}},
                      [this](service::ServiceStore& store) {
                        // With cat1 0 the group is a temporary chat, which the rename test asserts
                        // before it relies on it. The name has four characters, and that test
                        // deletes exactly four before typing.
                        groupId_ = store.createGroup(kOwner, {{"name", "周末群聊"}, {"cat1", 0}, {"cat2", 0}});
                        ASSERT_TRUE(store.addMember(groupId_, kMember));
                      });
    // A failed ASSERT inside the seeding callback leaves just the callback, so SetUp has to stop
    // here itself; otherwise it would sign in against a half-filled store.
    if (HasFatalFailure()) return;
    signIn(kOwnerAccount, "pw", kOwner);
  }

  std::shared_ptr<KRUserInfo> user(const std::string& uid, const std::string& name) {
    auto u = std::make_shared<KRUserInfo>();
    u->setUserInfoByJsonDic({{"id", uid}, {"name", name}});
    return u;
  }

  // Finds a row by the title it draws, without scrolling. Rows for which the table gives no
  // ChatSettingCell are passed over, and null comes back when no title matches, so a caller that
  // dereferences the result at once needs the row to be drawn.
  std::shared_ptr<ChatSettingCell> row(const std::string& title) {
    auto table = settings->setTable;
    table->layoutIfNeeded();
    for (int s = 0; s < table->numberOfSections(); ++s)
      for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
        auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath({s, r}));
        if (cell && cell->settingLabel->text() == title) return cell;
      }
    return nullptr;
  }

  // Reads the name out of the service's own store, so a match proves that the rename arrived there
  // and not just on the screen. The group has to exist, since the result is dereferenced
  // unchecked.
  std::string storedName() { return base::json::stringForKey(host_->store().group(groupId_)->info, "name"); }

  std::string groupId_;
  std::shared_ptr<SingleChatSetNvc> settings;
};

TEST_F(ConversationSettingsEndToEnd, RenamingATemporaryGroupChatRetitlesItsChat) {
  auto shown = call([&](int32_t tag) { return engine_->groupGetShowWithGroupId(groupId_, 2, 4, tag, nullptr); });
  ASSERT_TRUE(shown.reply);
  auto group = std::make_shared<KRGroupInfo>();
  // The settings get a group built from the service's real reply, so the kind asserted next is
  // what the service stored and not a value made up by the test.
  group->setGroupInfoByDic(base::json::dictForKey(*shown.reply, "result"));
  ASSERT_EQ(group->cat1(), KRGroupInfo::kCatTempGroupChat);

  openChat("G" + groupId_, std::string("周末群聊"));
  auto forwarder = std::make_shared<ChatForwarder>(chat);
  settings = SingleChatSetNvc::makeWithUserInfos({user(kOwner, "Olga")}, group);
  settings->csDelegate = forwarder;
  nav->pushViewController(settings, false);
  driver.settle();

  auto nameRow = row("群聊名称");
  ASSERT_TRUE(nameRow);
  ASSERT_TRUE(driver.tap(nameRow->SettingBg));
  auto editor = std::dynamic_pointer_cast<KRInputViewController>(nav->topViewController());
  ASSERT_TRUE(editor);
  driver.tap(editor->inputTextView);
  // One deletion for each character of the old name. With fewer, the rest would stay in front of
  // "Hikers" and the exact comparison in the store would time out.
  ASSERT_TRUE(driver.deleteBackward(4));
  ASSERT_TRUE(driver.typeText("Hikers"));
  ASSERT_TRUE(driver.tap("保存"));
  // The reply comes from a running service, so the test polls. The store is awaited before the
  // chat's title, which tells a rename that was not sent from one that was not passed on to the
  // chat.
  ASSERT_TRUE(waitTicking([&] { return storedName() == "Hikers"; })) << storedName();
  ASSERT_TRUE(waitTicking([&] { return chat->title() == "Hikers"; })) << chat->title();
  driver.settle();
  EXPECT_EQ(nav->topViewController(), settings);
  EXPECT_EQ(row("群聊名称")->cellRightLabel->text(), "Hikers");
  uitest::keepScreenshot(driver, "conversation_settings_renamed");
}

TEST_F(ConversationSettingsEndToEnd, TheServerClearComesBeforeTheLocalOne) {
  auto& manager = KRMsgManager::shareInstance();
  // The conversation has to exist first, or the wait for its disappearance would succeed at once
  // and prove nothing.
  manager.getAndCreateConversationByUserId(kMember);
  settings = SingleChatSetNvc::makeWithUserInfo(user(kMember, "Max"));
  showOnStack(settings);
  ASSERT_TRUE(driver.tap(row("清空聊天记录")->SettingBg));
  ASSERT_TRUE(driver.tapActionSheetButton("删除漫游聊天记录"));
  ASSERT_TRUE(waitTicking([&] { return !manager.getConversationByUserId(kMember); }));
  EXPECT_TRUE(driver.isShowing("已清空聊天纪录"));
  // Lets the success notice run out, so that its absence at the end speaks about the second
  // attempt and not the first.
  env_.advance(3);
  driver.settle();

  // Without the service the local copy stays.
  manager.getAndCreateConversationByUserId(kMember);
  stopService();
  ASSERT_TRUE(driver.tap(row("清空聊天记录")->SettingBg));
  ASSERT_TRUE(driver.tapActionSheetButton("删除漫游聊天记录"));
  // Something that must not happen cannot be waited for, so the test lets two seconds pass and
  // then checks that both the conversation and the silence have lasted.
  tickFor(2);
  EXPECT_TRUE(manager.getConversationByUserId(kMember));
  EXPECT_FALSE(driver.isShowing("已清空聊天纪录"));
}

}  // namespace single_chat_set_nvc_e2e_test
}  // namespace parlix
