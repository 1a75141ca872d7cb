// A moved Weibo group's members invited into the group on a signed-in client
// against the local service: everyone at once (200 of 250), a chosen few from
// the member list, a refusal, and a Weibo group that is not there.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/WbUserInfo.h"
#include "groups/invite/KRConvenCell.h"
#include "groups/test/GroupScreensTest.h"
#include "groups/weibo/KRConvenListVc.h"
#include "groups/weibo/KRConvenVc.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/AuthCodes.h"
#include "service/InviteRoutes.h"
#include "service/WeiboGroupRoutes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_conven_e2e_test {

using nlohmann::json;

constexpr const char* kOwner = "20091";
constexpr const char* kToken = "wb-token-20091";
// More than KRConvenVc::kMostInvited, so the cap of 200 comes into play: w200 to w249 belong to
// the Weibo group but must not be invited.
constexpr int kWeiboMembers = 250;

// Each test gets a service seeded in SetUp with the Weibo group wg1 and two groups to move it
// into. The screens are driven as a user would, while the outcome is read from the service's own
// store through sent(), so an alert on the screen is not the sole evidence.
class KRConvenEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("conven", {{"13800000091", "pass", kOwner, "阿明"}, {"13800000092", "pass", "20092", "小林"}},
                      [this](service::ServiceStore& store) {
                        service::WeiboUsers::grantToken(store, kToken, "wbo");
                        service::WeiboUsers::bind(store, kOwner, "wbo", kToken, "");
                        group_ = store.createGroup(kOwner, {{"name", "骑行队"}, {"cat1", 1}});
                        // kOwner is a plain member here, not the owner, and the group carries an
                        // INVITE_ROLE setting. The invitation that works in group_ is refused in
                        // this one.
                        closed_ = store.createGroup("20092", {{"name", "夜骑"}, {"cat1", 1},
                                                              {"settings", R"({"INVITE_ROLE":3})"}});
                        store.addMember(closed_, kOwner);
                        // The order counts: the strip's four members end at 微友3 and the first 200
                        // uids end at w199, and the tests check both ends.
                        json members = json::array();
                        for (int i = 0; i < kWeiboMembers; ++i)
                          members.push_back({{"wb_uid", "w" + std::to_string(i)}, {"name", "微友" + std::to_string(i)}});
                        service::putWeiboGroup(store, {{"id", "wg1"},
                                                       {"name", "骑友会"},
                                                       {"region", "北京 海淀"},
                                                       {"description", "每周末一起骑行"},
                                                       {"members", members}});
                      });
    // A fatal assertion inside startWithAccounts returns from that function alone, so without this
    // check SetUp would go on to use host_.
    if (HasFatalFailure()) return;
    // Comes after the service is up, because its address is read from host_. The download address
    // ends the invitation text that the first test compares.
    DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", host_->apiBaseUrl()}}},
                                          {"web", {{"downloadUrl", "http://d.example/app"}}}});
    ASSERT_NO_FATAL_FAILURE(showSignedIn("13800000091", "pass", kOwner));
    engine_->setWbToken(std::string(kToken));
  }
  void TearDown() override {
    // A test stopped by a failed assertion can leave an alert up, so alerts go before the base
    // fixture is torn down.
    ui::AlertView::removeAllSilently();
    GroupScreensTest::TearDown();
  }

  // Null when the factory gives no KRConvenVc. It does not wait for the replies, so it also serves
  // the test whose Weibo group does not exist.
  std::shared_ptr<KRConvenVc> open(const std::string& wgid, const std::string& gid) {
    KRScreenFactories::ConvenArgs args;
    args.groupId = wgid;
    args.importGroupId = gid;
    auto screen = std::dynamic_pointer_cast<KRConvenVc>(KRScreenFactories::make(KRScreenFactories::kConven, args));
    if (!screen) return nullptr;
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // Waits for the four profiles of the strip and gives null if they do not come, so callers can go
  // on to read names and uids.
  std::shared_ptr<KRConvenVc> openLoaded(const std::string& gid) {
    auto screen = open("wg1", gid);
    if (!screen || !waitTicking([&] { return screen->userPhotos.size() == 4; })) return nullptr;
    driver_.settle();
    return screen;
  }
  std::shared_ptr<KRConvenListVc> listOnTop() { return std::dynamic_pointer_cast<KRConvenListVc>(nav_->topViewController()); }
  std::vector<service::SentInvitation> sent() { return service::invitationsSentBy(host_->store(), kOwner); }
  // Scrolls first, since a table view keeps cells for its visible rows and the list holds 200.
  std::shared_ptr<KRConvenCell> rowAt(KRConvenListVc& list, int row) {
    list.memberTable->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver_.settle();
    return std::dynamic_pointer_cast<KRConvenCell>(list.memberTable->cellForRowAtIndexPath({0, row}));
  }

  std::string group_, closed_;
};

TEST_F(KRConvenEndToEndTest, EveryActiveMemberUpToTwoHundredIsInvitedAtOnce) {
  auto screen = openLoaded(group_);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(driver_.isShowing("骑友会"));
  EXPECT_TRUE(driver_.isShowing("北京 海淀"));
  EXPECT_TRUE(driver_.isShowing("每周末一起骑行"));
  EXPECT_EQ(screen->allUsers.size(), size_t(kWeiboMembers));
  EXPECT_EQ(screen->memberGrid->subviews().size(), 4u) << "the strip shows the first four";
  EXPECT_TRUE(driver_.isShowing("微友3"));
  EXPECT_FALSE(driver_.isShowing("微友4"));
  uitest::keepScreenshot(driver_, "weibo-group");

  ASSERT_TRUE(driver_.tap(KRConvenVc::kInviteAll));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("已成功邀请200个成员"); }));
  uitest::keepScreenshot(driver_, "weibo-group-invited");
  const auto held = sent();
  ASSERT_EQ(held.size(), 200u) << "the service holds the first 200";
  EXPECT_EQ(held.front().target, "w0");
  EXPECT_EQ(held.back().target, "w199");
  EXPECT_EQ(held.front().gid, group_);
  EXPECT_EQ(held.front().msg, "HI，我已经成功把咱们的 骑友会 群搬家到Fenro啦，快来加入吧。下载地址：http://d.example/app");
  ASSERT_TRUE(driver_.tapAlertButton("好的"));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen) << "the screen closes after the invitation";
}

TEST_F(KRConvenEndToEndTest, TheListInvitesTheTickedAndCountsWhatItSent) {
  auto screen = openLoaded(group_);
  ASSERT_TRUE(screen);
  // An avatar opens the list with everyone ticked once the profiles are in.
  ASSERT_TRUE(driver_.tap("微友1"));
  auto list = listOnTop();
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->allMemberArray.size() == 200; })) << "at most the first 200 are listed";
  EXPECT_EQ(list->selectedArray.size(), 200u);
  driver_.settle();
  uitest::keepScreenshot(driver_, "weibo-group-members-all");
  ASSERT_TRUE(driver_.tap(KRConvenListVc::kSelectAll));
  EXPECT_TRUE(list->selectedArray.empty()) << "all ticked: the button unticks everyone";
  // Leaves the first list behind with nobody ticked; the next one is opened from the group screen
  // again and shows its own starting state.
  nav_->popViewController(false);
  driver_.settle();

  // "查看全部成员" ticks nobody; two rows ticked, one by its box.
  ASSERT_TRUE(driver_.tap(KRConvenVc::kShowAll));
  list = listOnTop();
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->allMemberArray.size() == 200; }));
  driver_.settle();
  EXPECT_TRUE(list->selectedArray.empty());
  ASSERT_TRUE(driver_.tap("微友2"));
  ASSERT_TRUE(driver_.tap(rowAt(*list, 5)->chooseBtn));
  driver_.settle();
  ASSERT_EQ(list->selectedArray.size(), 2u);
  EXPECT_EQ(list->selectedArray[1]->uid, "w5");
  uitest::keepScreenshot(driver_, "weibo-group-members-two");

  // Unticking one while the invitation is under way: the count is of those sent.
  // (called directly, so that no reply can come in between)
  list->convenAction(list->inviteButton.get());
  // Takes w5 out of the selection with the request already under way, leaving one ticked. A count
  // taken from selectedArray when the reply comes would read 1 and not 2.
  list->toggleAt(5);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("已成功邀请2个成员"); }));
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].target, "w2");
  EXPECT_EQ(sent()[1].target, "w5");
  ASSERT_TRUE(driver_.tapAlertButton("好的"));
  driver_.settle();
  EXPECT_EQ(nav_->viewControllers().size(), 1u) << "back to the root";
}

TEST_F(KRConvenEndToEndTest, ARefusalIsToldAndAMissingWeiboGroupLeavesNothingToInvite) {
  auto screen = openLoaded(closed_);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver_.tap(KRConvenVc::kInviteAll));
  // The brackets are empty because failureText leaves its first part empty; the words after the
  // comma are the reason for the refusal.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("邀请()失败,没有管理权限"); })) << driver_.dump();
  uitest::keepScreenshot(driver_, "weibo-group-refused");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen) << "the screen stays";
  EXPECT_TRUE(sent().empty());

  // group_ takes invitations, as the first test shows, so the failure here can be put down to the
  // Weibo id.
  auto missing = open("wg-none", group_);
  ASSERT_TRUE(missing);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("微博群不存在"); }));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(KRConvenVc::kInviteAll));
  // An absent request cannot be waited for, so time runs on for a while to let a wrongly sent one
  // reach the service.
  tickFor(2);
  EXPECT_TRUE(sent().empty()) << "no uid is known, so nothing is sent";
  EXPECT_TRUE(missing->memberGrid->subviews().empty());
}

// Needs no service or sign-in, hence a plain TEST. It guards the link between the interface and
// the class: an outlet left unconnected would be null, and the list test taps chooseBtn.
TEST(KRConvenCellTest, InterfaceHasItsThreeOutlets) {
  auto cell = KRConvenCell::loadFromInterface();
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->chooseBtn && cell->avatarImg && cell->nameLabel);
  EXPECT_EQ(cell->chooseBtn->superview(), cell->contentView());
  EXPECT_EQ(cell->reuseIdentifier(), "KRConvenCell");
}

}  // namespace kr_conven_e2e_test
}  // namespace parlix
