// The reply-member picker from a group chat against the local service: "@"
// opens it, the first opening asks the service once and later ones read the
// cache, a picked member's name reaches the input, and going back picks none.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Contacts/ContactItemMainCell.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "data/KRChatFiles.h"
#include "groups/KRGroupsSetup.h"
#include "groups/replypick/KRSelectMemberVc.h"
#include "platform/ui/ImageCache.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_select_member_e2e_test {

using nlohmann::json;
using Picker = KRSelectMemberVc;

// Four people are in the seeded group and the picker leaves out the signed-in user, kMe, so the
// member counts expected below are 3.
constexpr const char* kMe = "20095";
constexpr const char* kAccount = "13800000095";
constexpr const char* kListPath = "/groupuser/list";

class SelectMemberEndToEndTest : public test::ChatServiceTest {
 protected:
  // The order matters: the store is seeded before sign-in, and the group is recorded locally only
  // once the message database exists. The group goes to both the groups manager and the message
  // manager, so the chat can be opened without first loading a group list.
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("selectmember",
                      {{kAccount, "pw", kMe, "阿明"}, {"13800000096", "pw", "20096", "小林"},
                       {"13800000097", "pw", "20097", "Carl"}, {"13800000098", "pw", "20098", "9号"}},
                      [this](service::ServiceStore& store) {
                        // 20097 owns the group and the three addMember calls bring it to four
                        // members.
                        gid_ = store.createGroup("20097", {{"name", "周末爬山群"}, {"cat1", 1}});
                        ASSERT_TRUE(store.addMember(gid_, kMe));
                        ASSERT_TRUE(store.addMember(gid_, "20096"));
                        ASSERT_TRUE(store.addMember(gid_, "20098"));
                      });
    // A fatal assertion inside the helper or the seeding lambda returns only from that function,
    // so this check keeps sign-in from running on a half-built service.
    if (HasFatalFailure()) return;
    installGroupsScreens();
    groups_ = KRGroupsManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pw", kMe));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", gid_}, {"name", "周末爬山群"}, {"cat1", 1}});
    groups_->addGroupInfo(group);
    manager_->setLocalGroupCat(group, gid_);
  }
  // The fixture lets go of its own reference to the groups manager before the shared instance is
  // purged at the end.
  void TearDown() override {
    KRScreenFactories::resetForTesting();
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    groups_.reset();
    ChatServiceTest::TearDown();
    KRGroupsManager::purgeSharedInstance();
  }

  // Null when nothing is presented or when the presented screen is not a picker, so the tests use
  // it both to fetch the picker and to prove that it is gone.
  std::shared_ptr<Picker> picker() { return std::dynamic_pointer_cast<Picker>(nav->presentedViewController()); }
  // Types "@" in the chat's input, as a person addressing someone.
  std::shared_ptr<Picker> typeAt() {
    if (!driver.tap(chat->growingTextView) || !driver.typeText("@")) return nullptr;
    driver.settle();
    return picker();
  }
  std::vector<std::string> names(Picker& p) {
    std::vector<std::string> out;
    // Rows get their cells during layout, so it is forced before reading them. A row without a
    // cell of the expected class is skipped, which would show up as a shorter list.
    p.memberTable->layoutIfNeeded();
    for (int r = 0; r < p.memberTable->numberOfRowsInSection(0); ++r)
      if (auto cell = std::dynamic_pointer_cast<ContactItemMainCell>(p.memberTable->cellForRowAtIndexPath({0, r})))
        out.push_back(cell->nameLabel->text());
    return out;
  }

  std::string gid_;
  std::shared_ptr<KRGroupsManager> groups_;
};

TEST_F(SelectMemberEndToEndTest, FirstOpeningAsksOnceAndAPickReachesTheInput) {
  openChat("G" + gid_, std::string("周末爬山群"));
  // Whatever the chat asked for itself has been answered.
  tickFor(0.6);
  auto& api = host_->api();
  // The chat may itself have asked for the member list, so requests are counted from this baseline
  // rather than from zero.
  const size_t asked = api.requestCount(kListPath);

  auto first = typeAt();
  ASSERT_TRUE(first) << driver.dump();
  ASSERT_TRUE(waitTicking([&] { return first->gmembers.size() == 3; })) << first->gmembers.size();
  driver.settle();
  EXPECT_EQ(api.requestCount(kListPath), asked + 1);
  // The names sort by pinyin: Carl under C, 小林 (xiaolin) under X, and 9号 last because its key does
  // not start with a letter. That is also why the index ends in "#".
  EXPECT_EQ(names(*first), (std::vector<std::string>{"Carl", "小林", "9号"}));
  EXPECT_EQ(first->indexGroupMembers, (std::vector<std::string>{"C", "X", "#"}));
  EXPECT_EQ(manager_->chatFiles().getGReplyEnterCountBy(gid_), 1);
  uitest::keepScreenshot(driver, "reply-member-picker");
  ASSERT_TRUE(driver.tap("小林"));
  driver.settle();
  EXPECT_FALSE(picker());
  // The "@" that was typed is completed by the pick rather than doubled, and a space follows the
  // name.
  EXPECT_EQ(chat->growingTextView->text(), "@小林 ");

  // Opened again: the cache answers, nothing is asked; back picks nobody.
  auto second = typeAt();
  ASSERT_TRUE(second);
  // Checked without waiting for a reply: the rows must already be there from the cache.
  EXPECT_EQ(second->gmembers.size(), 3u);
  // Gives a stray request time to reach the service before the unchanged count is checked.
  tickFor(0.6);
  EXPECT_EQ(api.requestCount(kListPath), asked + 1);
  ASSERT_TRUE(driver.tap(second->titleNavBarLeftButton));
  driver.settle();
  EXPECT_FALSE(picker());
  // Going back leaves the second "@" as plain text after the first mention.
  EXPECT_EQ(chat->growingTextView->text(), "@小林 @");

  // The refresh button asks at will.
  auto third = typeAt();
  ASSERT_TRUE(third);
  ASSERT_TRUE(driver.tap(std::string(Picker::kRefresh)));
  // The opening itself adds no request, so the second one after the baseline comes from the
  // button. Waiting for the button to be enabled again shows that the refresh has ended, not
  // merely begun.
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kListPath) == asked + 2 && third->refreshBtn->isEnabled(); }));
}

TEST_F(SelectMemberEndToEndTest, AnEmptyCacheIsAskedForEvenAfterAnOpening) {
  // Marks the group as opened before, so only the empty cache can be the cause of the request
  // expected below.
  manager_->chatFiles().setGRelpyEnterCountBy(gid_, 1);
  openChat("G" + gid_, std::string("周末爬山群"));
  tickFor(0.6);
  // The chat may have filled the cache itself: empty it.
  manager_->setLocalGcvsByGid(gid_, {});
  manager_->deleteGroupMemberFromLocalGcvs("20096", gid_);
  manager_->deleteGroupMemberFromLocalGcvs("20097", gid_);
  manager_->deleteGroupMemberFromLocalGcvs("20098", gid_);
  manager_->deleteGroupMemberFromLocalGcvs(kMe, gid_);
  // Lets queued work run out, so the emptiness asserted next is not undone or delayed by a pending
  // cache write.
  env_.runUntilIdle();
  ASSERT_TRUE(manager_->getLocalGcvsKeysByGid(gid_).empty());
  // Taken after the cache is emptied, so that requests made by the chat while opening are not
  // counted as the picker's.
  const size_t asked = host_->api().requestCount(kListPath);
  auto p = typeAt();
  ASSERT_TRUE(p);
  ASSERT_TRUE(waitTicking([&] { return p->gmembers.size() == 3; }));
  EXPECT_EQ(host_->api().requestCount(kListPath), asked + 1);
}

}  // namespace kr_select_member_e2e_test
}  // namespace parlix
