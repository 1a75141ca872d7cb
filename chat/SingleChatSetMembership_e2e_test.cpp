// Membership from the conversation settings against the local service: a
// single chat grows into a temporary group chat that its new members hear
// of, a member leaves a group, a visitor applies with a message, and a
// union that checks e-mail addresses gets none that is not one.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRContactSelectDelegate.h"
#include "chat/KRChatSetup.h"
#include "chat/SingleChatSetNvc.h"
#include "Utils/MyStatusBarManager.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "service/GroupMemberEvents.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace single_chat_set_membership_e2e_test {

using nlohmann::json;

// Runs the settings screen's membership actions against a local service seeded with three
// accounts, a group of Olga and Max, and a union that checks e-mail. Each test signs in as one
// account, brings up the settings and works them through the UI driver. Results are read from the
// screen, from the client's managers and from the service's own store. Replies and events arrive
// later, so those checks wait through waitTicking, which settles the screen on each pass where the
// outcome is a visible one.
constexpr const char* kOwnerAccount = "13900000111";
constexpr const char* kOwner = "31111";
constexpr const char* kMemberAccount = "13900000112";
constexpr const char* kMember = "31112";
constexpr const char* kVisitorAccount = "13900000113";
constexpr const char* kVisitor = "31113";

// Seeds the service for each test and offers helpers that read its store directly, so that what
// the service recorded can be told apart from what the screen claims.
class ConversationSettingsMembership : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chat-settings-membership",
                      {{kOwnerAccount, "pw", kOwner, "Olga"},
                       {kMemberAccount, "pw", kMember, "Max"},
                       {kVisitorAccount, "pw", kVisitor, "Vera"}},
                      [this](service::ServiceStore& store) {
                        // The settings are stored as JSON text, which makes checkGroupSetting
                        // parse them. APPLY_ROLE "yes" makes isGroupNeedApply true, so a visitor
                        // is asked for a note.
                        groupId_ = store.createGroup(
                            kOwner, {{"name", "登山队"}, {"cat1", 1}, {"cat2", 0},
                                     {"settings", json{{"APPLY_ROLE", "yes"}}.dump()}});
                        // Together with the owner this makes the two members that a later test
                        // counts on. A failed ASSERT leaves only this function, and the union
                        // would then not be created.
                        ASSERT_TRUE(store.addMember(groupId_, kMember));
                        // Differs from the group in cat2, which makes it a union, and in
                        // APPROVE_MODEL "email", which makes isEmailVerifyUnion true. Nobody is
                        // added besides the owner.
                        unionId_ = store.createGroup(
                            kOwner, {{"name", "户外联盟"}, {"cat1", 1}, {"cat2", 1},
                                     {"settings", json{{"APPLY_ROLE", "yes"}, {"APPROVE_MODEL", "email"}}.dump()}});
                      });
  }
  static std::shared_ptr<KRUserInfo> user(const std::string& uid, const std::string& name) {
    auto u = std::make_shared<KRUserInfo>();
    u->setUserInfoByJsonDic({{"id", uid}, {"name", name}});
    return u;
  }

  // The group's record as the service shows it to the signed-in user.
  std::shared_ptr<KRGroupInfo> shownGroup(const std::string& gid) {
    auto shown = call([&](int32_t tag) { return engine_->groupGetShowWithGroupId(gid, 2, 4, tag, nullptr); });
    auto group = std::make_shared<KRGroupInfo>();
    // Without a reply the caller gets an empty record, not a null pointer, so a failed fetch shows
    // up only in the checks that follow.
    if (shown.reply) group->setGroupInfoByDic(base::json::dictForKey(*shown.reply, "result"));
    return group;
  }

  // Scrolls the footer button into view.
  void showFooter() {
    auto table = settings->setTable;
    // The content height is right only after layout, so this comes before the offset is worked
    // out.
    table->layoutIfNeeded();
    // Content of 900 in a table of 600 scrolls to 300. Content shorter than the table would give a
    // negative offset, which max turns into 0.
    table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->bounds().height())}, false);
    driver.settle();
  }

  // Counts only Vera's applications to the group, so 0 proves that nothing of hers reached the
  // service.
  size_t applicationsTo(const std::string& gid) {
    size_t n = 0;
    host_->store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "SELECT COUNT(*) FROM group_applications WHERE gid = ? AND uid = ?");
      s.bind(1, gid);
      s.bind(2, kVisitor);
      if (s.executeStep()) n = size_t(s.getColumn(0).getInt64());
    });
    return n;
  }
  // Gives an empty text both for an empty message and for no application at all, so callers check
  // applicationsTo first.
  std::string applicationMessage(const std::string& gid) {
    std::string msg;
    host_->store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "SELECT msg FROM group_applications WHERE gid = ? AND uid = ?");
      s.bind(1, gid);
      s.bind(2, kVisitor);
      if (s.executeStep()) msg = s.getColumn(0).getString();
    });
    return msg;
  }

  // Whether the chosen member's own client heard that it joined `gid`.
  bool memberHeardOf(const std::string& gid) {
    // Goes through everything the second client has heard so far, so it can be asked repeatedly
    // while waiting. Group and event kind must both match, as other events may be among them.
    for (const auto& [groupId, item] : secondClientHeard())
      if (groupId == gid && item.value("id", 0) == service::kGroupEventMemberJoined) return true;
    return false;
  }

  std::string groupId_;
  std::string unionId_;
  std::shared_ptr<SingleChatSetNvc> settings;
};

TEST_F(ConversationSettingsMembership, ASingleChatGrowsIntoATemporaryGroupChatItsMembersReceive) {
  // Connected before the chat exists, so that Max's client is already listening when the event is
  // sent. The wrapper is needed because a fatal failure inside a helper ends only that helper.
  ASSERT_NO_FATAL_FAILURE(connectSecondClient(kMemberAccount));
  ASSERT_NO_FATAL_FAILURE(signIn(kOwnerAccount, "pw", kOwner));
  settings = SingleChatSetNvc::makeWithUserInfo(user(kMember, "Max"));
  showOnStack(settings);
  ASSERT_TRUE(driver.tap(settings->gridItemAt(1))) << "the add item";
  // The contact picker is a placeholder screen here, and its arguments carry the delegate the real
  // one would report to.
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(chooser && chooser->args(KRScreenFactories::kContactSelect));
  auto delegate = chooser->args(KRScreenFactories::kContactSelect)->delegate.lock();
  ASSERT_TRUE(delegate);
  // Stands in for picking Vera: the settings hear the same call a finished picker would make, and
  // create the chat from it.
  delegate->contactSelectVc(*chooser, {{user(kVisitor, "Vera")}});
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return nav->topViewController()->className() == KRScreenFactories::kChat;
  }));
  const std::string peer = KRConversationScreen::peerIdOf(*nav->topViewController());
  ASSERT_EQ(peer.rfind("G", 0), 0u) << peer;
  // A group chat's peer id is "G" followed by the group id, so "G42" gives "42". The check above
  // makes sure the letter is there before it is cut off.
  const std::string gid = peer.substr(1);
  auto stored = host_->store().group(gid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(base::json::intForKey(stored->info, "cat1", 0), 0) << "a temporary group chat";
  // Vera has no client in this test, so her membership can be seen only in the service's store.
  for (const char* uid : {kOwner, kMember, kVisitor}) EXPECT_TRUE(host_->store().member(gid, uid)) << uid;
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid(gid));
  ASSERT_TRUE(waitTicking([&] { return memberHeardOf(gid); })) << "the member's own client hears of the new chat";
}

TEST_F(ConversationSettingsMembership, AMemberLeavesAndTheGroupGoes) {
  ASSERT_NO_FATAL_FAILURE(signIn(kMemberAccount, "pw", kMember));
  auto group = shownGroup(groupId_);
  // Gives the client what a member would already have, a listed group, a conversation and an open
  // chat, so that leaving has something to remove in each place.
  KRGroupsManager::shareInstance().addGroupInfo(group);
  KRMsgManager::shareInstance().getAndCreateConversationByUserId("G" + groupId_);
  openChat("G" + groupId_, std::string("登山队"));
  settings = SingleChatSetNvc::makeWithUserInfos({user(kMember, "Max")}, group);
  // The settings lie on top of the group's chat, so leaving has to close both screens before the
  // stack is down to one.
  nav->pushViewController(settings, false);
  driver.settle();
  // Loading has to finish before the footer is scrolled to and tapped.
  ASSERT_TRUE(waitTicking([&] { return !settings->prepareHud.hud; })) << "its nickname settings arrived";
  driver.settle();
  showFooter();
  ASSERT_TRUE(driver.tap("退出群组"));
  ASSERT_TRUE(driver.isShowing("您确定退出此群组吗?"));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  // The service's store is checked first, then the client, which closes its screens as a result of
  // the reply.
  ASSERT_TRUE(waitTicking([&] { return !host_->store().member(groupId_, kMember); }));
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return nav->viewControllers().size() == 1;
  })) << "the group's chat and settings go";
  EXPECT_FALSE(KRGroupsManager::shareInstance().getGroupInfoByGid(groupId_));
  auto left = KRMsgManager::shareInstance().getConversationByUserId("G" + groupId_);
  // On failure this prints the type and text of the latest message, which helps to find what kept
  // or brought back the conversation.
  EXPECT_FALSE(left) << (left && left->latestMsg() ? std::to_string(left->latestMsg()->msgType) + " " + left->latestMsg()->msgBody().value_or("") : "no message");
}

// A group's settings as its owner opens them from the chat: at their top,
// counting the members the group has now, not those of the record the
// client kept. An administrator who quit while no chat of the group was open
// is gone from the member cache the pickers read.
TEST_F(ConversationSettingsMembership, AGroupsSettingsOpenAtTheirTopAndCountTheMembersItHasNow) {
  ASSERT_NO_FATAL_FAILURE(signIn(kOwnerAccount, "pw", kOwner));
  auto& manager = KRMsgManager::shareInstance();
  auto group = shownGroup(groupId_);
  // Olga and Max. The number is fixed here because the test depends on this kept record going out
  // of date.
  ASSERT_EQ(group->memberCount, 2);
  KRGroupsManager::shareInstance().addGroupInfo(group);
  // The chat saw Max and Vera, an administrator then.
  manager.getAndCreateConversationByUserId("G" + groupId_);
  auto vera = std::make_shared<KRGroupMemberInfo>();
  vera->setMemberInfoByDic({{"id", kVisitor}, {"name", "Vera"}, {"role", 3}});
  // Vera joins at the service and in the client's member cache, so her leaving has to be noticed
  // in both.
  ASSERT_TRUE(host_->store().addMember(groupId_, kVisitor));
  manager.setGroupMemberToLocalGcvs(vera, groupId_);
  manager.setGroupMemberToLocalGcvs(user(kMember, "Max"), groupId_);
  // Two more join; Vera quits, heard while no chat of the group is open.
  for (const char* uid : {"31114", "31115"}) {
    host_->store().putUser(uid, {{"nickname", std::string("Guest") + uid}, {"name", std::string("Guest") + uid}});
    ASSERT_TRUE(host_->store().addMember(groupId_, uid));
  }
  {
    // Vera quits through the service's HTTP interface with a session of her own, so the signed-in
    // client can learn of it only from the service.
    const std::string token = host_->store().openSession(kVisitor).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    auto quit = client.Post("/groupuser/del", {{"Authorization", "MAuth " + token}},
                            httplib::Params{{"gid", groupId_}, {"uid", kVisitor}});
    // A reply alone is not enough; its body must report success.
    ASSERT_TRUE(quit && quit->body.find("\"apistatus\":1") != std::string::npos) << (quit ? quit->body : "no reply");
  }
  // The event reaches the client on its own time, and the settings are opened only after the cache
  // has followed.
  ASSERT_TRUE(waitTicking([&] {
    auto table = manager.getLocalGcvsByGid(groupId_);
    return table && !table->count(kVisitor);
  })) << "the member cache forgets who left";

  // The group page's entry hands on the record the client kept.
  installChatScreens();
  KRScreenFactories::SingleChatSetArgs args;
  args.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(groupId_);
  ASSERT_TRUE(args.groupInfo);
  // Still the old count, which shows that the 4 seen later cannot come from this record.
  ASSERT_EQ(args.groupInfo->memberCount, 2) << "as kept";
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->role = 1;  // as the group page sets it
  args.userInfos.push_back(me);
  // Goes through the screen factory as a real entry does, so the handing over of the arguments is
  // tested as well.
  showOnStack(KRScreenFactories::make(KRScreenFactories::kSingleChatSet, args));
  settings = std::dynamic_pointer_cast<SingleChatSetNvc>(nav->topViewController());
  // The outdated record is handed in, and the count turns to 4 only once the settings have fetched
  // the group again.
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return settings->curGroupInfo && settings->curGroupInfo->memberCount == 4;
  })) << "the group's record as it is now";
  driver.settle();
  auto table = settings->setTable;
  // At rest at the top, the offset is the negative of the inset: an inset of 64 means an offset of
  // -64. An offset of 0 would mean the table had already scrolled.
  EXPECT_EQ(table->contentOffset().y, -table->contentInset().top) << "at the top, under the title bar";
  EXPECT_TRUE(driver.isShowing("我的群昵称"));
  ASSERT_TRUE(driver.isShowing("群成员"));
  EXPECT_TRUE(driver.isShowing("4"));
  uitest::keepScreenshot(driver, "conversation_settings_group_opened");
  // The installed factories are shared by the whole process, so they are reset for the tests that
  // follow.
  KRScreenFactories::resetForTesting();
}

TEST_F(ConversationSettingsMembership, AVisitorAppliesWithAMessage) {
  ASSERT_NO_FATAL_FAILURE(signIn(kVisitorAccount, "pw", kVisitor));
  // The user list is empty because a visitor is not among the members.
  settings = SingleChatSetNvc::makeWithUserInfos({}, shownGroup(groupId_));
  showOnStack(settings);
  showFooter();
  ASSERT_TRUE(driver.tap("申请加入该群组"));
  // This title belongs to the note, not to the e-mail check: the group needs an application but is
  // no union.
  ASSERT_TRUE(driver.isShowing("申请入群附言"));
  ASSERT_TRUE(driver.tap(settings->applyAlert->inputTextField()));
  ASSERT_TRUE(driver.typeText("一起爬山"));
  ASSERT_TRUE(driver.tapAlertButton("提交"));
  // Waits for the service's record first, so the message read next belongs to an existing
  // application.
  ASSERT_TRUE(waitTicking([&] { return applicationsTo(groupId_) == 1; }));
  EXPECT_EQ(applicationMessage(groupId_), "一起爬山");
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing("已申请加入该群组");
  }));
  // applyPendingOutcome leaves the button disabled, which keeps Vera from applying twice.
  EXPECT_FALSE(settings->deleteExitBtn->isEnabled());
  // An application is only a request; membership must not follow from it.
  EXPECT_FALSE(host_->store().member(groupId_, kVisitor));
}

TEST_F(ConversationSettingsMembership, AUnionCheckingEmailGetsOnlyAnAddress) {
  ASSERT_NO_FATAL_FAILURE(signIn(kVisitorAccount, "pw", kVisitor));
  settings = SingleChatSetNvc::makeWithUserInfos({}, shownGroup(unionId_));
  showOnStack(settings);
  // Shows that settings kept as JSON text are unpacked before the approval model is read.
  ASSERT_TRUE(settings->isEmailVerifyUnion()) << "read from the group's kept settings";
  showFooter();
  ASSERT_TRUE(driver.tap("申请加入该盟"));
  ASSERT_TRUE(driver.isShowing("申请入盟邮箱验证"));
  ASSERT_TRUE(driver.tap(settings->applyAlert->inputTextField()));
  ASSERT_TRUE(driver.typeText("vera-at-example"));
  ASSERT_TRUE(driver.tapAlertButton("提交"));
  // Expected at once, without waiting, because inputAlert rejects the address before any request
  // is made.
  EXPECT_TRUE(driver.isShowing("无效邮箱地址, 请重新申请"));
  // Gives a request sent by mistake time to arrive; without it the count of 0 would prove little.
  tickFor(0.02);
  EXPECT_EQ(applicationsTo(unionId_), 0u);
  env_.advance(3);
  driver.settle();

  // The button can be tapped again because the rejected address never reached doApplyJoinInAction,
  // where it would have been disabled.
  ASSERT_TRUE(driver.tap("申请加入该盟"));
  ASSERT_TRUE(driver.tap(settings->applyAlert->inputTextField()));
  ASSERT_TRUE(driver.typeText("vera@example.org"));
  ASSERT_TRUE(driver.tapAlertButton("提交"));
  ASSERT_TRUE(waitTicking([&] { return applicationsTo(unionId_) == 1; }));
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing("Fenro已经向您的邮箱发送了一封验证邮件, 请查收邮件确认");
  }));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  // Needs no wait: the reply handler shows the alert and sets the pending title in the same run,
  // so the title is there once the alert has been seen.
  EXPECT_EQ(settings->footerTitle().value_or(""), "已申请加入该盟");
}

}  // namespace single_chat_set_membership_e2e_test
}  // namespace parlix
