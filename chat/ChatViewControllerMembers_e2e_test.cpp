// Member removal from the chat screen's member sheet against the local
// service: an administrator removes a member (the member's own client hears
// the event, the administrator's strip and title follow); a VIP gets no
// remove button, a forced confirmation sends nothing, and the service refuses
// a VIP's request as well.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRUserOperationVc.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "platform/base/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageCache.h"
#include "service/GroupMemberEvents.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace chat_view_controller_members_e2e_test {

using nlohmann::json;

constexpr const char* kOwnerAccount = "13900000081";
constexpr const char* kOwner = "31081";
constexpr const char* kAdminAccount = "13900000082";
constexpr const char* kAdmin = "31082";
constexpr const char* kVipAccount = "13900000083";
constexpr const char* kVip = "31083";
constexpr const char* kMemberAccount = "13900000084";
constexpr const char* kMember = "31084";

class MemberRemovalEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("members",
                      {{kOwnerAccount, "pw", kOwner, "Olga"},
                       {kAdminAccount, "pw", kAdmin, "Adam"},
                       {kVipAccount, "pw", kVip, "Vera"},
                       {kMemberAccount, "pw", kMember, "Max"}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kOwner, {{"name", ""}, {"cat1", 0}});
                        ASSERT_TRUE(store.addMember(groupId_, kAdmin, service::ServiceStore::kRoleAdmin));
                        ASSERT_TRUE(store.addMember(groupId_, kVip, service::ServiceStore::kRoleVip));
                        ASSERT_TRUE(store.addMember(groupId_, kMember));
                      });
    if (HasFatalFailure()) return;
    // The removed member's own client.
    connectSecondClient(kMemberAccount);
  }
  void TearDown() override {
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    ChatServiceTest::TearDown();
  }

  // Signs in, learns the group's record (the user's role in it) from the
  // service as the group list does, keeps a row from the member and opens
  // the chat; waits for its strip and the member's record.
  void openAs(const std::string& account, const std::string& uid) {
    ASSERT_NO_FATAL_FAILURE(signIn(account, "pw", uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
    auto reply = ask([&](int32_t tag) { return engine_->groupGetShowWithGroupId(groupId_, 3, 4, tag, nullptr); });
    ASSERT_TRUE(reply && !KorvaleEngine::getErrorMsgWithReponseDic(reply)) << (reply ? reply->dump() : "no reply");
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
    KRGroupsManager::shareInstance().addGroupInfo(group);

    auto row = std::make_shared<KRMsgItemInfo>();
    row->msgId = 7001;
    row->peerUserId = "G" + groupId_;
    row->msgType = KRMsgType::kText;
    row->setMsgBody("hello all");
    row->createTime = 1700000000;
    row->isGroupMsg = true;
    row->senderUserId = kMember;
    row->msgStatus = KRMsgItemInfo::kStatusRead;
    ASSERT_TRUE(manager_->msgDataBase()->saveMessages({row}));

    openChat("G" + groupId_, std::nullopt);
    ASSERT_TRUE(chat->bTempGroup);
    ASSERT_TRUE(waitTicking([&] {
      return chat->groupMemebers.size() == 4 && chat->getPeerChatUserInfoByUid(std::string(kMember));
    })) << chat->groupMemebers.size() << " members";
    driver.settle();
  }

  std::shared_ptr<KRUserOperationVc> openSheetOfMember() {
    const int row = chat->getMsgIndexFor(7001);
    EXPECT_GE(row, 0);
    chat->tableView->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
    EXPECT_TRUE(cell);
    if (!cell) return nullptr;
    EXPECT_TRUE(driver.tap(cell->roundAvatar));
    return chat->operationView;
  }

  std::string groupId_;
};

TEST_F(MemberRemovalEndToEndTest, AnAdministratorRemovesAMemberThroughTheSheet) {
  ASSERT_NO_FATAL_FAILURE(openAs(kAdminAccount, kAdmin));
  ASSERT_EQ(chat->groupInfo->role(), 3);
  EXPECT_NE(chat->title().find("Max"), std::string::npos) << chat->title();

  auto sheet = openSheetOfMember();
  ASSERT_TRUE(sheet);
  auto remove = sheet->buttonWithTag(KRUserOperationVc::kDeleteTag);
  ASSERT_TRUE(remove);
  ASSERT_FALSE(remove->isHidden());
  ASSERT_TRUE(driver.tap(remove));
  ASSERT_TRUE(driver.tapAlertButton(ChatViewController::kAlertOkTitle));

  ASSERT_TRUE(waitTicking([&] { return !host_->store().member(groupId_, kMember); }));
  // The member's own client hears that it left.
  ASSERT_TRUE(waitTicking([&] { return !secondClientHeard().empty(); }));
  const auto event = secondClientHeard().front();
  EXPECT_EQ(event.first, groupId_);
  EXPECT_EQ(event.second.value("id", 0), service::kGroupEventMemberRemoved);
  EXPECT_EQ(event.second["body"]["user"].value("id", ""), kMember);
  // The administrator's strip, cache and title follow.
  ASSERT_TRUE(waitTicking([&] { return chat->groupMemebers.size() == 3; }));
  driver.settle();
  EXPECT_FALSE(chat->isInChatGroup(kMember));
  EXPECT_EQ(chat->chatTopGrid->numberOfItems(), 3);
  EXPECT_FALSE(KRMsgManager::getMemberFromGroup(kMember, groupId_));
  EXPECT_EQ(chat->title().find("Max"), std::string::npos) << chat->title();
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "no failure shown";
  // The administrator's chat tells of a removal, not of a leave.
  EXPECT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.dump().find("Max 被请出该群组") != std::string::npos;
  })) << driver.dump();
  EXPECT_EQ(driver.dump().find("退出了该"), std::string::npos);
  uitest::keepScreenshot(driver, "chat_member_removed_line");
}

TEST_F(MemberRemovalEndToEndTest, AVipCannotRemoveAMember) {
  ASSERT_NO_FATAL_FAILURE(openAs(kVipAccount, kVip));
  ASSERT_EQ(chat->groupInfo->role(), 2);

  auto sheet = openSheetOfMember();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->buttonWithTag(KRUserOperationVc::kDeleteTag)->isHidden());
  // Asking anyway, and a confirmation forced past the question, send nothing.
  chat->userOperationSheetClickAt({3, 3});
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  // Every request takes a tag of the engine: none was taken in between.
  const int32_t tagBefore = engine_->getConnectTag();
  chat->preRemoveUserID = kMember;
  chat->removeGroupMemebers();
  EXPECT_EQ(engine_->getConnectTag(), tagBefore + 1);
  env_.runUntil([] { return false; }, 0.5);
  EXPECT_TRUE(host_->store().member(groupId_, kMember));
  EXPECT_TRUE(secondClientHeard().empty());
  EXPECT_EQ(chat->groupMemebers.size(), 4u);

  // The service refuses the VIP's own request too.
  auto reply = ask([&](int32_t tag) { return engine_->groupuserKickWithGroupId(groupId_, kMember, tag, nullptr); });
  EXPECT_EQ(KorvaleEngine::getErrorCodeWithReponseDic(reply).value_or(""), "20703");
  EXPECT_TRUE(host_->store().member(groupId_, kMember));
}

}  // namespace
}  // namespace parlix
