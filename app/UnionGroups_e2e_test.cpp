// A public union from end to end on the local service, one device after the
// other, the screens wired as the application wires them: C, outside the
// union, sees its groups and no bar; B applies for a free group from the
// group's settings; A, the union's owner, hears of it, creates a group inside
// the union through the wizard at a place near A's fix, lands on its page
// with no wizard screen behind, removes a group (the service no longer lists
// it), and finds the new group and one farther away in their bands among
// the nearby groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "chat/KRChatSetup.h"
#include "chat/SingleChatSetNvc.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "groups/create/SetGroupCoverVc.h"
#include "groups/create/SetGroupDescripVc.h"
#include "groups/create/SetGroupNameVc.h"
#include "groups/create/UnionApproveViewController.h"
#include "groups/search/ContactJoinGroupViewController.h"
#include "groups/test/GroupCreationTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/places/LocationSelectViewController.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "service/AccessRules.h"
#include "service/NoticeRoutes.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/UIDriver.h"
#include "unions/KRUnionsSetup.h"
#include "unions/apply/SelectUnionViewController.h"
#include "unions/manage/UnionGroupsManageViewController.h"
#include "unions/page/UnionGroupsViewController.h"

namespace parlix {
namespace union_groups_e2e_test {

using nlohmann::json;
using Page = UnionGroupsViewController;

struct Person {
  const char* account;
  const char* uid;
  const char* name;
};
const Person kA{"13800000301", "20301", "阿明"};
const Person kB{"13800000302", "20302", "小林"};
const Person kC{"13800000303", "20303", "大川"};
// Owns the union's first groups.
const Person kD{"13800000304", "20304", "老周"};
// Beside the service's places in Wangjing (WGS-84, as the device reports it).
constexpr geo::Coordinate kFix{39.9948, 116.4640};

class UnionGroupsJourney : public test::GroupCreationTest {
 protected:
  void SetUp() override {
    GroupCreationTest::SetUp();
    startWithAccounts("unionjourney",
                      {{kA.account, "pass", kA.uid, kA.name}, {kB.account, "pass", kB.uid, kB.name},
                       {kC.account, "pass", kC.uid, kC.name}, {kD.account, "pass", kD.uid, kD.name}},
                      [this](service::ServiceStore& store) {
                        // Public groups take a bound phone.
                        store.updateUser(kA.uid, {{"phone", kA.account}});
                        union_ = store.createGroup(kA.uid, {{"name", "城郊户外联盟"}, {"cat1", 2}, {"cat2", 1},
                                                            {"intra", "周末一起出城走走"}});
                        const std::string parent = json{{"parentId", union_}}.dump();
                        hiking_ = store.createGroup(kD.uid, {{"name", "周末登山群"}, {"cat1", 2}, {"props", parent}});
                        cycling_ = store.createGroup(kD.uid, {{"name", "夜骑群"}, {"cat1", 2}, {"props", parent}});
                        free_ = store.createGroup(kB.uid, {{"name", "晨跑小分队"}, {"cat1", 2}, {"maxMembers", 200}});
                        // A group about three kilometres north of the fix.
                        store.createGroup(kC.uid, {{"name", "奥森夜跑团"}, {"cat1", 2}, {"maxMembers", 200},
                                                   {"geo", {{"latitude", 40.0230}, {"longitude", 116.4660},
                                                            {"address", "奥林匹克森林公园"}}}});
                      });
    if (HasFatalFailure()) return;
    installUnionsScreens();
    installNearbyScreens();
    installChatScreens();
    ui::Screen::mainScreen().setSize({320, 568});
  }
  void TearDown() override {
    GroupCreationTest::TearDown();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
  }

  // The device signed out and in again as `p`, the tabs at the root.
  void switchToTabs(const Person& p) {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    manager_.reset();
    groups_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    showSignedInOnTabs(p.account, "pass", p.uid);
  }

  // The union's page as its home page's entry opens it: the service's record.
  std::shared_ptr<Page> openUnionPage() {
    auto stored = host_->store().group(union_);
    if (!stored) return nullptr;
    json dict = stored->info;
    dict["gid"] = union_;
    KRScreenFactories::GroupArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic(dict);
    auto page = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kUnionGroups, args));
    if (!page) return nullptr;
    nav_->pushViewController(page, false);
    driver_.settle();
    const bool loaded = waitTicking([&] {
      driver_.settle();
      return !page->unionGroups.empty() && page->runningListsForTesting() == 0 && page->isGetMyRole;
    });
    return loaded ? page : nullptr;
  }
  static std::vector<std::string> namesOf(const std::vector<std::shared_ptr<KRGroupInfo>>& groups) {
    std::vector<std::string> names;
    for (const auto& g : groups) names.push_back(g->name().value_or("?"));
    std::sort(names.begin(), names.end());
    return names;
  }
  bool barShown(const Page& page) const {
    return page.bottomNavContainerView && page.bottomNavContainerView->superview() &&
           !page.bottomNavContainerView->isHidden();
  }
  // The union's member groups as the service keeps them (all are A's or D's).
  std::vector<std::string> listedByService() {
    std::vector<std::string> names;
    for (const char* owner : {kA.uid, kD.uid})
      for (const std::string& gid : host_->store().groupsOf(owner)) {
        auto g = host_->store().group(gid);
        if (g && g->owner == owner && service::unionParentOf(*g) == union_)
          names.push_back(base::json::stringForKey(g->info, "name"));
      }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string union_, hiking_, cycling_, free_;
};

TEST_F(UnionGroupsJourney, OutsiderApplicantAndOwnerEachSeeTheirPartOfTheUnion) {
  // C, outside the union: its groups, and nothing to create or manage.
  ASSERT_NO_FATAL_FAILURE(showSignedIn(kC.account, "pass", kC.uid));
  {
    auto page = openUnionPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(namesOf(page->unionGroups), (std::vector<std::string>{"周末登山群", "夜骑群"}));
    EXPECT_FALSE(barShown(*page));
    EXPECT_FALSE(driver_.isShowing(Page::kCreateTitle));
    uitest::keepScreenshot(driver_, "union-journey-outsider");
  }

  // B applies for the free group from its settings.
  ASSERT_NO_FATAL_FAILURE(switchAccount(kB.account, "pass", kB.uid));
  {
    auto mine = groups_->getGroupInfoByGid(free_);
    ASSERT_TRUE(waitTicking([&] { return (mine = groups_->getGroupInfoByGid(free_)) != nullptr; }));
    // As the group chat's settings entry opens them: the group and the user.
    KRScreenFactories::SingleChatSetArgs args;
    args.groupInfo = mine;
    args.userInfos.push_back(KorvaleEngine::shareInstancePtr()->userInfo());
    auto settings = std::dynamic_pointer_cast<SingleChatSetNvc>(KRScreenFactories::make(KRScreenFactories::kSingleChatSet, args));
    ASSERT_TRUE(settings);
    nav_->pushViewController(settings, false);
    driver_.settle();
    // The user's own props for the group come first and redraw the rows.
    ASSERT_TRUE(waitTicking([&] {
      driver_.settle();
      return settings->curGroupInfo && settings->curGroupInfo->bMarkChanged &&
             !ui::ProgressHUD::HUDForView(settings->view());
    }));
    // The owner's row, below the members.
    auto row = uitest::ScrollDriver(driver_).scrollToRowShowing(settings->setTable, "将此群组申请加入联盟");
    ASSERT_TRUE(row);
    driver_.settle();
    auto cell = std::dynamic_pointer_cast<ChatSettingCell>(settings->setTable->cellForRowAtIndexPath(*row));
    ASSERT_TRUE(cell && cell->SettingBg->isEnabled()) << "the owner may apply";
    ASSERT_TRUE(driver_.tap(cell->SettingBg));
    driver_.settle();
    auto chooser = std::dynamic_pointer_cast<SelectUnionViewController>(nav_->topViewController());
    ASSERT_TRUE(chooser) << "the real chooser opens";
    ASSERT_TRUE(driver_.tap(chooser->searchBar));
    ASSERT_TRUE(driver_.typeText("城郊户外"));
    ASSERT_TRUE(driver_.pressReturn());
    ASSERT_TRUE(waitTicking([&] {
      return chooser->unionGroups.size() == 1 && !ui::ProgressHUD::HUDForView(chooser->view());
    }));
    driver_.settle();
    ASSERT_TRUE(driver_.tap("城郊户外联盟"));
    ASSERT_TRUE(chooser->applyButton->isEnabled());
    ASSERT_TRUE(driver_.tap(chooser->applyButton));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(SelectUnionViewController::kApplied); }));
    ASSERT_TRUE(waitTicking([&] {
      driver_.settle();
      return nav_->topViewController() == settings;
    })) << "the chooser closes after the tip";
  }

  // A hears of the application, then creates a group inside the union.
  ASSERT_NO_FATAL_FAILURE(switchToTabs(kA));
  ASSERT_TRUE(waitTicking([&] {
    for (const auto& m : manager_->msgDataBase()->getMessages(std::string(service::kGroupNoticesPeer), INT64_MAX,
                                                               INT64_MAX, 50, false))
      if (m->msgBody().value_or("").find("晨跑小分队") != std::string::npos) return true;
    return false;
  })) << "the owner's notices carry the application";

  auto page = openUnionPage();
  ASSERT_TRUE(page);
  EXPECT_TRUE(barShown(*page));
  EXPECT_TRUE(driver_.isShowing(Page::kCreateTitle));
  EXPECT_TRUE(driver_.isShowing(Page::kManageTitle));
  uitest::keepScreenshot(driver_, "union-journey-owner");

  ASSERT_TRUE(driver_.tap(page->creatButton));
  driver_.settle();
  auto kind = top<SetGroupNameVc>();
  ASSERT_TRUE(kind) << "the wizard's kind step";
  ASSERT_TRUE(driver_.tap(kind->publicBtn));
  ASSERT_TRUE(driver_.tap(kind->nextButton));
  driver_.settle();
  ASSERT_TRUE(top<SetGroupNameVc>() && top<SetGroupNameVc>() != kind) << "the wizard's name step";
  ASSERT_TRUE(driver_.typeText("望京徒步群"));
  ASSERT_TRUE(driver_.tap("下一步"));
  driver_.settle();
  auto descrip = top<SetGroupDescripVc>();
  ASSERT_TRUE(descrip);
  ASSERT_TRUE(driver_.typeText("每周六清晨从望京出发"));
  ASSERT_TRUE(driver_.tap(descrip->nextButton));
  driver_.settle();
  auto place = top<LocationSelectViewController>();
  ASSERT_TRUE(place);
  ASSERT_TRUE(waitTicking([] { return geo::LocationManager::shared().pendingRequestCount() > 0; }));
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return !place->pois.empty(); }));
  ASSERT_TRUE(waitTicking([&] { return !place->hud || !place->hud->superview(); }));
  driver_.settle();
  ASSERT_TRUE(driver_.tap("望京花园"));
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kNextTitle));
  driver_.settle();
  ASSERT_TRUE(top<SetGroupCoverVc>());
  ASSERT_TRUE(driver_.tapActionSheetButton(SetGroupCoverVc::kCancel));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(SetGroupCoverVc::kFinishTitle));
  ASSERT_TRUE(reachedTop("UnionApproveViewController"));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(UnionApproveViewController::kNextTitle));
  ASSERT_TRUE(reachedTop("GroupHomePageViewController"));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "UnionGroupsViewController",
                                                    "GroupHomePageViewController"}))
      << "no wizard screen is left to go back to";
  EXPECT_EQ(listedByService(), (std::vector<std::string>{"周末登山群", "夜骑群", "望京徒步群"}));

  // Back on the union's page, which asks its list again; then the manager removes 夜骑群.
  if (driver_.tapActionSheetButton("取消")) driver_.settle();
  nav_->popViewController(false);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->unionGroups.size() == 3 && page->runningListsForTesting() == 0;
  }));
  ASSERT_TRUE(driver_.tap(page->manageButton));
  driver_.settle();
  auto manager = std::dynamic_pointer_cast<UnionGroupsManageViewController>(nav_->topViewController());
  ASSERT_TRUE(manager) << "the real manager opens";
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    // The fresh list, which starts the choice again, has come.
    return manager->unionGroups.size() == 3 && !manager->loadingIndicator->isAnimating() &&
           driver_.isShowing("夜骑群");
  }));
  ASSERT_TRUE(driver_.tap("夜骑群"));
  ASSERT_TRUE(driver_.tap(manager->manageButton));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(UnionGroupsManageViewController::kDone); }));
  EXPECT_EQ(listedByService(), (std::vector<std::string>{"周末登山群", "望京徒步群"}));
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_EQ(namesOf(page->unionGroups), (std::vector<std::string>{"周末登山群", "望京徒步群"}))
      << "the page heard of the removal";

  // The nearby groups: the new group in the nearest band, the park's three kilometres off.
  nav_->popToRootViewController(false);
  auto nearby = std::dynamic_pointer_cast<ContactJoinGroupViewController>(
      KRScreenFactories::make(KRScreenFactories::kContactJoinGroup, {}));
  ASSERT_TRUE(nearby);
  nav_->pushViewController(nearby, false);
  driver_.settle();
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return nearby->nearby.bands && nearby->nearby.bands->size() >= 2; }));
  driver_.settle();
  auto bandOf = [&](const std::string& name) -> std::string {
    for (const auto& band : *nearby->nearby.bands)
      for (const auto& g : band->groupInfos)
        if (g->name() == name) return band->address.value_or("");
    return "";
  };
  EXPECT_EQ(bandOf("望京徒步群"), "1公里以内");
  EXPECT_EQ(bandOf("奥森夜跑团"), "5公里以内");
  uitest::keepScreenshot(driver_, "union-journey-nearby");
}

}  // namespace union_groups_e2e_test
}  // namespace parlix
