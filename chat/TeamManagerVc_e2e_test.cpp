// The management settings against the local service: the owner changes who
// may speak in the chat through the screen; a member's screen shows the
// stored value read-only, and a change the member forges is refused.
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/TeamManagerVc.h"
#include "chat/test/ChatServiceTest.h"
#include "platform/base/Json.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace team_manager_vc_e2e_test {

using nlohmann::json;

constexpr const char* kOwnerAccount = "13900000091";
constexpr const char* kOwner = "31091";
constexpr const char* kMemberAccount = "13900000092";
constexpr const char* kMember = "31092";

// Starts a service with one group, its owner and one plain member. The tests compare two sides:
// what the screen shows and what the service's store holds.
class TeamManagerVcEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("team-manager",
                      {{kOwnerAccount, "pw", kOwner, "Olga"}, {kMemberAccount, "pw", kMember, "Max"}},
                      [this](service::ServiceStore& store) {
                        // cat1 1 makes the group private and cat2 0 keeps it from being a union;
                        // the last test changes cat2 alone to get a private union.
                        groupId_ = store.createGroup(kOwner, {{"name", "周末徒步群"}, {"cat1", 1}, {"cat2", 0}});
                        ASSERT_TRUE(store.addMember(groupId_, kMember));
                      });
  }

  // Signs in and opens the screen with the group as the service shows it.
  void openAs(const std::string& account, const std::string& uid) {
    // A fatal assertion ends only the function it stands in, so calls to helpers are wrapped to
    // stop the caller as well.
    ASSERT_NO_FATAL_FAILURE(signIn(account, "pw", uid));
    auto shown = call([&](int32_t tag) { return engine_->groupGetShowWithGroupId(groupId_, 2, 4, tag, nullptr); });
    ASSERT_TRUE(shown.reply);
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(base::json::dictForKey(*shown.reply, "result"));
    auto mine = std::make_shared<KRGroupMemberInfo>();
    mine->uid = uid;
    // The role comes from the service's answer for the signed-in user, so the screen's permission
    // checks work with the real value and not one set by the test.
    mine->role = group->role();
    screen = TeamManagerVc::make(group, mine);
    showOnStack(screen);
    // The screen treats empty settings as a failed load, so filled ones are the sign that it has
    // something to draw.
    ASSERT_TRUE(waitTicking([&] { return !screen->groupInfo->groupSetting.empty(); }));
    driver.settle();
  }

  // Searches by the title as displayed, with blanks already filled in. Call it again after a
  // change, since a reload may put a different cell in the row; nullptr means that no row has this
  // title.
  std::shared_ptr<ChatSettingCell> row(const std::string& title) {
    auto table = screen->teamSetTable;
    for (int s = 0; s < table->numberOfSections(); ++s)
      for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
        auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath({s, r}));
        if (cell && cell->settingLabel->text() == title) return cell;
      }
    return nullptr;
  }

  json storedSettings() {
    // The store keeps the settings as JSON text inside the group's info, so they are parsed a
    // second time; text that does not parse counts as no settings.
    return base::json::parse(base::json::stringForKey(host_->store().group(groupId_)->info, "settings"))
        .value_or(json::object());
  }

  std::string groupId_;
  std::shared_ptr<TeamManagerVc> screen;
};

TEST_F(TeamManagerVcEndToEndTest, TheOwnerChangesWhoMaySpeak) {
  ASSERT_NO_FATAL_FAILURE(openAs(kOwnerAccount, kOwner));
  ASSERT_EQ(screen->groupInfo->role(), 4);
  auto chat = row("聊天发言权限");
  ASSERT_TRUE(chat);
  ASSERT_TRUE(driver.tap(chat->SettingBg));
  // This is the second button, index 1, which the screen maps to 3 and sends under the key "chat".
  ASSERT_TRUE(driver.tapActionSheetButton("群主和管理员"));
  // The store changes before the reply reaches the screen, so the two are awaited one after the
  // other; checking the label after the first wait alone could read the old text.
  ASSERT_TRUE(waitTicking([&] { return storedSettings().value("CHAT_ROLE", 0) == 3; }));
  ASSERT_TRUE(waitTicking([&] { return base::json::intForKey(screen->groupInfo->groupSetting, "CHAT_ROLE", 0) == 3; }));
  driver.settle();
  EXPECT_EQ(row("聊天发言权限")->cellRightLabel->text(), "群主和管理员");
  uitest::keepScreenshot(driver, "team_manager_owner");
}

TEST_F(TeamManagerVcEndToEndTest, AMemberSeesTheValueReadOnlyAndAForgedChangeIsRefused) {
  // Written before the screen opens, because it loads the settings once, when its view loads.
  host_->store().updateGroup(groupId_, {{"settings", R"({"CHAT_ROLE":3,"INVITE_ROLE":1})"}});
  ASSERT_NO_FATAL_FAILURE(openAs(kMemberAccount, kMember));
  auto chat = row("聊天发言权限");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->cellRightLabel->text(), "群主和管理员");
  EXPECT_FALSE(chat->SettingBg->isUserInteractionEnabled()) << "read-only for a member";
  EXPECT_TRUE(chat->settingDisClosure->isHidden());

  // The request the screen would never send, sent anyway.
  std::optional<json> reply;
  bool answered = false;
  const int32_t tag = engine_->getConnectTag();
  // The block is registered under the tag before the request goes out, so the answer cannot arrive
  // unheard. It writes to locals by reference, which is why the test waits for it before going on.
  engine_->addOnAppServiceBlock(
      [&](int32_t, const std::optional<json>& r, const std::optional<base::Error>&) {
        reply = r;
        answered = true;
      },
      tag);
  ASSERT_TRUE(engine_->groupUpdateSettingWitGroupId(groupId_, {{"gid", groupId_}, {"chat", "1"}}, tag, nullptr));
  ASSERT_TRUE(waitFor([&] { return answered; }));
  EXPECT_TRUE(KorvaleEngine::getErrorMsgWithReponseDic(reply)) << (reply ? reply->dump() : "no reply");
  // The error reply alone would not prove that nothing was written, so the store is read as well;
  // a forged "1" that got through would show here.
  EXPECT_EQ(storedSettings().value("CHAT_ROLE", 0), 3);
}

// A private union that admits by e-mail offers its suffixes: the row opens
// that screen with the union's record.
TEST_F(TeamManagerVcEndToEndTest, TheEmailRowOfAUnionOpensItsSuffixScreenWithTheUnion) {
  host_->store().updateGroup(groupId_, {{"cat2", 1}, {"settings", R"({"APPROVE_MODEL":"email"})"}});
  ASSERT_NO_FATAL_FAILURE(openAs(kOwnerAccount, kOwner));
  // The settings' loading HUD goes first.
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    for (const auto& v : screen->view()->subviews())
      if (std::dynamic_pointer_cast<ui::ProgressHUD>(v)) return false;
    return true;
  }));
  auto email = row("邮件验证设置");
  ASSERT_TRUE(email);
  ASSERT_TRUE(driver.tap(email->SettingBg));
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return nav->topViewController() != screen;
  }));
  auto pushed = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(pushed) << nav->topViewController()->className();
  EXPECT_EQ(pushed->className(), KRScreenFactories::kUnionSetEmailVerify.name);
  const auto* args = pushed->args(KRScreenFactories::kUnionSetEmailVerify);
  ASSERT_TRUE(args);
  // Compares pointers: the pushed screen must get the very same record, so that changes made there
  // are seen by this screen too.
  EXPECT_EQ(args->groupInfo, screen->groupInfo);
  EXPECT_EQ(args->groupInfo->groupId(), groupId_);
}

}  // namespace team_manager_vc_e2e_test
}  // namespace parlix
