// The union groups page against the local service, as a tab of the group
// container and pushed on its own: the bar each role and level earns, the
// wizard below 100 groups and the alert at 100, the management screen with
// the removal it reports, a member group's page with its union first, the
// list stored then fresh and asked at every appearance, the role asked again
// only after an answer, a failed list that keeps its rows, and a tapped
// group's page found again on the stack.
#include <gtest/gtest.h>

#include <algorithm>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRGroupContainerScreens.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Groups/NewGroupCell.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/MyStatusBarManager.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "unions/KRUnionsSetup.h"
#include "unions/page/UnionGroupsViewController.h"

namespace parlix {
namespace union_groups_view_controller_e2e_test {

using nlohmann::json;
using Page = UnionGroupsViewController;
using service::ServiceStore;

constexpr const char* kViewer = "13800000811";
constexpr const char* kViewerUid = "20811";
constexpr const char* kOwner = "13800000812";
constexpr const char* kOwnerUid = "20812";
constexpr const char* kListPath = "/group/group_union/list";
constexpr const char* kRolePath = "/groupuser/show_role";
constexpr const char* kShowPath = "/group/show";
// The container's union tab.
constexpr int kUnionTab = 3;

// The states are what the viewer can see. There is no value for a lone manage button, because
// barOf() has nothing that would return it, and a union that grants a member only the removal
// level is expected to give None.
enum class Bar { None, CreateOnly, Both };

// Turns a bar into words, so that a failed comparison prints "create only" against "both buttons"
// instead of bare enum values.
std::string nameOf(Bar bar) {
  switch (bar) {
    case Bar::None: return "no bar";
    case Bar::CreateOnly: return "create only";
    case Bar::Both: return "both buttons";
  }
  return "?";
}

// The page inside a container's views.
std::shared_ptr<Page> pageIn(const ui::ViewPtr& root) {
  // Null is accepted here, so a container without a view simply yields no page.
  if (!root) return nullptr;
  // Each view is asked for its controller before its subviews are searched, so the walk goes depth
  // first and the first page found wins.
  if (auto page = std::dynamic_pointer_cast<Page>(root->viewController())) return page;
  for (const auto& sub : root->subviews())
    if (auto page = pageIn(sub)) return page;
  return nullptr;
}

// Fixture that seeds one set of unions for two accounts, signs in as the viewer and opens the page
// either way: push() or openAsTab(). Both return before the data is sure to be there, so a test
// calls loaded() or waits for its own condition before it reads rows, role or bar.
class UnionGroupsPageTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // A fatal assertion inside a helper leaves only that helper. The wrapper makes it end SetUp
    // too, so nothing below runs on a half-started service.
    ASSERT_NO_FATAL_FAILURE(startWithAccounts(
        "uniongroups", {{kViewer, "pass-v", kViewerUid, "小北"}, {kOwner, "pass-o", kOwnerUid, "老周"}},
        [this](ServiceStore& store) {
          // Settings are stored as a JSON string inside the group's record. With null the key is
          // left out altogether, so such a union's bar depends on the page's default levels.
          auto makeUnion = [&](const std::string& owner, const std::string& name, int cat1, const json& settings) {
            json info{{"name", name}, {"cat1", cat1}, {"cat2", 1}, {"intra", name + "的介绍"}};
            if (!settings.is_null()) info["settings"] = settings.dump();
            return store.createGroup(owner, info);
          };
          // The parentId inside props is what ties a group to its union. Tests take a group out of
          // its union by overwriting props with "{}".
          auto makeMemberGroup = [&](const std::string& unionId, const std::string& name) {
            return store.createGroup(kOwnerUid, {{"name", name},
                                                 {"cat1", 2},
                                                 {"maxMembers", 200},
                                                 {"intra", name + "的介绍"},
                                                 {"props", json{{"parentId", unionId}}.dump()}});
          };
          // A public union (cat1 is 2) without settings, where the viewer is a plain member. It
          // has exactly two groups, and the tests count on that: 2 rows here, 1 on a member
          // group's page, 1 and then 0 as groups are removed.
          public_ = makeUnion(kOwnerUid, "京西户外联盟", 2, nullptr);
          store.addMember(public_, kViewerUid);
          hiking_ = makeMemberGroup(public_, "周末徒步群");
          running_ = makeMemberGroup(public_, "夜跑群");
          // The viewer joins this group but not running_, so the union's list holds one group the
          // viewer belongs to and one it does not.
          store.addMember(hiking_, kViewerUid);

          // cat1 is 1 for the private unions. The viewer is administrator in this one and plain
          // member in the next, so the two differ in role under the same missing levels.
          privateAdmin_ = makeUnion(kOwnerUid, "望京私密联盟", 1, nullptr);
          store.addMember(privateAdmin_, kViewerUid, ServiceStore::kRoleAdmin);
          makeMemberGroup(privateAdmin_, "望京咖啡群");
          privateMember_ = makeUnion(kOwnerUid, "私密读书联盟", 1, nullptr);
          store.addMember(privateMember_, kViewerUid);
          makeMemberGroup(privateMember_, "周日读书会");
          // The reverse of the usual case: a member falls short of the creating level 4 but meets
          // the removing level 1. The expected bar is still none.
          removeOnly_ =
              makeUnion(kOwnerUid, "城市骑行联盟", 2, json{{"GROUP_CREATE_ROLE", 4}, {"GROUP_REMOVE_ROLE", 1}});
          store.addMember(removeOnly_, kViewerUid);
          makeMemberGroup(removeOnly_, "环湖骑行群");
          // Not the viewer's: the viewer left it elsewhere, or never joined.
          stale_ = makeUnion(kOwnerUid, "朝阳跑团联盟", 2, nullptr);
          makeMemberGroup(stale_, "朝阳公园跑团");

          // The viewer owns both of the large unions, so creating is allowed by role and only the
          // number of groups decides what a tap does.
          full99_ = makeUnion(kViewerUid, "九十九群联盟", 2, nullptr);
          full100_ = makeUnion(kViewerUid, "满员联盟", 2, nullptr);
          // Both unions are filled in one pass. The last round, i = 100, skips the first union,
          // which leaves 99 groups there and 100 in the other, one on each side of the limit.
          for (int i = 1; i <= 100; ++i) {
            if (i < 100) makeMemberGroup(full99_, "九九分群" + std::to_string(i));
            makeMemberGroup(full100_, "满员分群" + std::to_string(i));
          }
        }));
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kViewer, "pass-v", kViewerUid));
    // The container's first-use guide was seen long ago.
    KRUserGuideConfig::setNewGuideShowYES(KRGroupContainerScreens::kGroupMain.name);
    // The two factories below are registered after this call, so that opening the wizard or the
    // management screen ends in the recording placeholders.
    installUnionsScreens();
    // What the page hands the wizard and the management screen, read as they would.
    KRScreenFactories::registerFactory(KRScreenFactories::kSetGroupName,
                                       [this](const KRScreenFactories::SetGroupNameArgs& args) -> ui::ViewControllerPtr {
                                         // The arguments are copied into the fixture, where an
                                         // empty optional means that the wizard was not opened.
                                         wizardArgs_ = args;
                                         return std::make_shared<KRPlaceholderScreen>("SetGroupNameVc", std::any(args));
                                       });
    KRScreenFactories::registerFactory(
        KRScreenFactories::kUnionGroupsManage,
        [this](const KRScreenFactories::UnionGroupsManageArgs& args) -> ui::ViewControllerPtr {
          // The copy keeps the deletedGroups callback as well, which lets a test play the
          // management screen and report removals itself.
          manageArgs_ = args;
          return std::make_shared<KRPlaceholderScreen>("UnionGroupsManageViewController", std::any(args));
        });
    // The bar depends on the union being among the joined groups, so a page opened before these
    // records arrive could show none. stale_ is left out on purpose: waiting for it would not end,
    // as the viewer is not in it.
    ASSERT_TRUE(waitTicking([&] {
      for (const auto& id : {public_, privateAdmin_, privateMember_, removeOnly_, full99_, full100_})
        if (!groups_->getGroupInfoByGid(id)) return false;
      return true;
    }));
  }

  // The record a home page hands over: the service's dictionary of the group.
  std::shared_ptr<KRGroupInfo> record(const std::string& gid) {
    // An unknown gid gives an empty record, not null, so callers can pass the result on without a
    // check.
    auto stored = host_->store().group(gid);
    auto group = std::make_shared<KRGroupInfo>();
    if (!stored) return group;
    // This is a copy, so adding the gid and unpacking props leave the store's own record as it
    // was. Each call reads the store afresh, so a record made after updateGroup() carries the
    // change.
    json dict = stored->info;
    dict["gid"] = gid;
    // The service hands props over as an object.
    if (dict.contains("props") && dict["props"].is_string()) dict["props"] = json::parse(dict["props"].get<std::string>());
    group->setGroupInfoByDic(dict);
    return group;
  }

  // Opens the page through the factory, without a container around it. A null result means that
  // the factory made no screen of this type. The list may still be on its way when this returns.
  std::shared_ptr<Page> push(const std::string& gid) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = record(gid);
    auto page = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kUnionGroups, args));
    if (!page) return nullptr;
    nav_->pushViewController(page, false);
    driver_.settle();
    return page;
  }

  // The container of the group, on its union tab.
  std::shared_ptr<Page> openAsTab(const std::string& gid) {
    KRGroupContainerScreens::GroupMainArgs args;
    args.groupInfo = record(gid);
    auto container = KRScreenFactories::make(KRGroupContainerScreens::kGroupMain, args);
    auto host = std::dynamic_pointer_cast<GroupContainer>(container);
    if (!host) return nullptr;
    // Kept so that a test can reach the container's own spinner after this method has returned
    // only the page.
    container_ = container;
    nav_->pushViewController(container, false);
    // The container rebuilds its tabs when its own record comes: the union tab
    // is chosen again until the page stands there with its list.
    std::shared_ptr<Page> page;
    // The page is looked up anew in each round, because a rebuild may replace the one found
    // before. The outcome of the wait is not returned: after a timeout the page may be null or
    // still without rows, so callers check both the pointer and loaded().
    waitTicking([&] {
      driver_.settle();
      host->switchTabToTag(kUnionTab, false);
      driver_.settle();
      page = pageIn(container->view());
      // The window test rejects a page that has its rows but whose view is not on screen.
      return page && !page->unionGroups.empty() && page->view()->window();
    });
    return page;
  }

  // Pass false for role on a member group's page, which does not ask for one, or the wait runs
  // out. An empty list does not count as loaded either, so tests that expect no rows wait for the
  // notice instead.
  bool loaded(const std::shared_ptr<Page>& page, bool role = true) {
    return waitTicking([&] {
      driver_.settle();
      // The fresh list too: a reload under a finger takes its tap.
      return !page->unionGroups.empty() && (!role || page->isGetMyRole) && page->runningListsForTesting() == 0;
    });
  }

  // Judges by the view tree: a bar that was not created, is not attached or is hidden all count as
  // none. Only the manage button tells the two remaining states apart, so the create button has to
  // be checked separately, as the bar test does through isShowing().
  Bar barOf(const Page& page) const {
    if (!page.bottomNavContainerView || !page.bottomNavContainerView->superview() ||
        page.bottomNavContainerView->isHidden())
      return Bar::None;
    return page.manageButton->isHidden() ? Bar::CreateOnly : Bar::Both;
  }

  // Ids handed out by the store while SetUp seeds it. They are empty before that, so tables of
  // cases that use them must be built inside the test body.
  std::string public_, hiking_, running_, privateAdmin_, privateMember_, removeOnly_, stale_, full99_, full100_;
  // Both stay empty until the matching factory runs. A test that opens a screen twice must reset
  // them in between.
  std::optional<KRScreenFactories::SetGroupNameArgs> wizardArgs_;
  std::optional<KRScreenFactories::UnionGroupsManageArgs> manageArgs_;
  ui::ViewControllerPtr container_;
};

// Who sees which bar: the role against the union's levels and their defaults.
TEST_F(UnionGroupsPageTest, TheBarFollowsTheRoleAndTheUnionsLevelsAsATabAndPushed) {
  // The role is listed beside the bar so that a wrong bar can be told from a wrong role: if the
  // role matches and the bar does not, the levels were weighed differently.
  struct Case {
    const char* name;
    std::string* unionId;
    Bar bar;
    int32_t role;
  };
  const std::vector<Case> cases = {
      {"99-groups-owner", &full99_, Bar::Both, KRGroupInfo::kRoleOwner},
      {"100-groups-owner", &full100_, Bar::Both, KRGroupInfo::kRoleOwner},
      {"private-admin", &privateAdmin_, Bar::CreateOnly, KRGroupInfo::kRoleAdministrator},
      {"private-member", &privateMember_, Bar::None, KRGroupInfo::kRoleMember},
      {"public-levels-missing", &public_, Bar::Both, KRGroupInfo::kRoleMember},
      {"remove-only", &removeOnly_, Bar::None, KRGroupInfo::kRoleMember},
  };
  // Every case runs pushed and then as a tab, since the bar and the list's height must come out
  // the same within either host.
  for (const bool asTab : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asTab ? " as a tab" : " pushed"));
      auto page = asTab ? openAsTab(*c.unionId) : push(*c.unionId);
      ASSERT_TRUE(page);
      ASSERT_TRUE(loaded(page));
      EXPECT_EQ(page->myRole, c.role);
      EXPECT_EQ(nameOf(barOf(*page)), nameOf(c.bar));
      // The labels on screen are checked as well as the view flags, because a button can be
      // unhidden and still be covered or lie outside the visible area.
      EXPECT_EQ(driver_.isShowing(Page::kCreateTitle), c.bar != Bar::None);
      EXPECT_EQ(driver_.isShowing(Page::kManageTitle), c.bar == Bar::Both);
      const double width = page->view()->bounds().width();
      if (c.bar == Bar::Both) {
        // Three gaps of 11 take 33 points and the two buttons share the rest, rounded down. At a
        // width of 375 each gets 171: manage starts at 11 and create at 193, which ends at 364 and
        // leaves 11. At 320 the half is 143.5, cut to 143, and the right gap grows to 12.
        const double half = double(int((width - 33) / 2));
        EXPECT_EQ(page->manageButton->frame(), ui::Rect(11, 6, half, 38));
        EXPECT_EQ(page->creatButton->frame(), ui::Rect(22 + half, 6, half, 38));
      } else if (c.bar == Bar::CreateOnly) {
        // A lone create button takes the whole row but for 11 points at each side, so 353 at a
        // width of 375.
        EXPECT_EQ(page->creatButton->frame().x(), 11);
        EXPECT_EQ(page->creatButton->frame().width(), width - 22);
      }
      // The list ends at the bar, or at the bottom without one.
      const double listBottom = page->tableView->frame().maxY();
      EXPECT_EQ(listBottom, page->view()->bounds().height() - (c.bar == Bar::None ? 0 : Page::kBarHeight));
      uitest::keepScreenshot(driver_, std::string("union-groups-") + c.name + (asTab ? "-tab" : "-pushed"));
      // Each case starts from the root again; otherwise the pages would pile up and the text
      // checks could meet an older one.
      nav_->popToRootViewController(false);
      driver_.settle();
    }
  }
}

// A union that is not among the user's joined groups shows no bar, whatever
// role the service reports (here the owner's, as a stored role would be).
TEST_F(UnionGroupsPageTest, AUnionOutsideTheJoinedGroupsShowsNoBarWhateverTheRole) {
  // The precondition of the whole test: if the viewer's groups held this union, the bar would be
  // decided by the role after all.
  ASSERT_FALSE(groups_->getGroupInfoByGid(stale_));
  // The fixed reply makes the service name the viewer an owner, the role that would otherwise earn
  // both buttons.
  host_->api().setReply("GET", "/groupuser/show_role",
                        service::ApiServer::success({{"role", KRGroupInfo::kRoleOwner}}));
  for (const bool asTab : {false, true}) {
    SCOPED_TRACE(asTab ? "as a tab" : "pushed");
    auto page = asTab ? openAsTab(stale_) : push(stale_);
    ASSERT_TRUE(page);
    ASSERT_TRUE(loaded(page));
    // Shows that the owner's role did reach the page, so the missing bar below comes from the
    // union not being joined and not from a missing answer.
    EXPECT_EQ(page->myRole, KRGroupInfo::kRoleOwner);
    EXPECT_EQ(nameOf(barOf(*page)), nameOf(Bar::None));
    EXPECT_FALSE(driver_.isShowing(Page::kCreateTitle));
    uitest::keepScreenshot(driver_, std::string("union-groups-not-joined") + (asTab ? "-tab" : "-pushed"));
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// The limit acts on the tap and not on the bar: the create button can be tapped in both unions,
// and the number of groups then decides between a new screen and an alert.
TEST_F(UnionGroupsPageTest, CreatingOpensTheWizardBelowAHundredGroupsAndAnAlertAtAHundred) {
  auto page = push(full99_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  EXPECT_EQ(page->unionGroups.size(), 99u);
  ASSERT_TRUE(driver_.tap(std::string(Page::kCreateTitle)));
  driver_.settle();
  ASSERT_TRUE(wizardArgs_);
  EXPECT_EQ(wizardArgs_->highGroupType, 1);
  EXPECT_EQ(wizardArgs_->unionId, full99_);
  EXPECT_EQ(wizardArgs_->unionType, KRGroupInfo::kCatPublicGroup);
  EXPECT_EQ(nav_->topViewController()->className(), "SetGroupNameVc");
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());

  nav_->popToRootViewController(false);
  // Without this the arguments of the first tap would remain, and the check that no wizard opened
  // at 100 groups would fail.
  wizardArgs_.reset();
  page = push(full100_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  EXPECT_EQ(page->unionGroups.size(), 100u);
  ASSERT_TRUE(driver_.tap(std::string(Page::kCreateTitle)));
  driver_.settle();
  EXPECT_FALSE(wizardArgs_);
  // The page is still on top, so the alert came instead of a screen and not over one.
  EXPECT_EQ(nav_->topViewController(), page);
  EXPECT_TRUE(driver_.isShowing("目前该联盟内的联盟群组已经达到上限100个，暂时无法再创建新的联盟群组。"));
  EXPECT_TRUE(driver_.isShowing("提示"));
  uitest::keepScreenshot(driver_, "union-groups-100-alert");
  EXPECT_TRUE(driver_.tapAlertButton("知道了"));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing("知道了"));
}

// The test acts as the management screen: it calls the callback the page handed over while the
// placeholder is on top, then returns to the page to see that the service's list agrees.
TEST_F(UnionGroupsPageTest, ManagingRemovesGroupsThroughTheDelegateAndTheLastRemovalBringsTheNotice) {
  auto page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  ASSERT_EQ(page->unionGroups.size(), 2u);
  ASSERT_TRUE(driver_.tap(std::string(Page::kManageTitle)));
  driver_.settle();
  ASSERT_TRUE(manageArgs_);
  EXPECT_EQ(manageArgs_->mode, 0);
  EXPECT_EQ(manageArgs_->unionId, public_);
  EXPECT_EQ(manageArgs_->unionInfo, page->groupInfo);
  ASSERT_TRUE(manageArgs_->deletedGroups);
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());

  // The screen removes one group, then the other, at the service and tells the page.
  auto removeAtService = [&](const std::string& gid) { host_->store().updateGroup(gid, {{"props", "{}"}}); };
  removeAtService(running_);
  // The checks follow without a wait, so the page must drop the row within the call itself. One of
  // two groups remains, and the notice must not come yet.
  manageArgs_->deletedGroups({record(running_)});
  EXPECT_EQ(page->unionGroups.size(), 1u);
  EXPECT_FALSE(page->noticeView.lock());
  removeAtService(hiking_);
  manageArgs_->deletedGroups({record(hiking_)});
  EXPECT_TRUE(page->unionGroups.empty());
  // noticeView is a weak pointer to whichever notice is showing. Comparing it with
  // publicUnionNotice proves the kind of notice, not merely that there is one.
  EXPECT_EQ(page->noticeView.lock(), page->publicUnionNotice);
  EXPECT_TRUE(page->tableView->isHidden());

  // Back on the page the fresh list agrees with what was removed.
  const size_t asked = host_->api().requestCount(kListPath);
  nav_->popViewController(false);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return host_->api().requestCount(kListPath) > asked && page->runningListsForTesting() == 0;
  }));
  EXPECT_TRUE(driver_.isShowing(Page::kPublicEmpty));
  EXPECT_FALSE(driver_.isShowing("夜跑群"));
  uitest::keepScreenshot(driver_, "union-groups-public-empty");
}

TEST_F(UnionGroupsPageTest, APrivateUnionWithoutGroupsShowsItsOwnNotice) {
  auto page = push(privateMember_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  // The union's only group leaves it.
  for (const auto& g : page->unionGroups) host_->store().updateGroup(*g->groupId(), {{"props", "{}"}});
  // A blank screen pushed and popped gives the page a new appearance, which is what makes it ask
  // for the list again. Several tests below use the same step.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  nav_->popViewController(false);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->unionGroups.empty() && page->noticeView.lock();
  }));
  EXPECT_EQ(page->noticeView.lock(), page->privateUnionNotice);
  EXPECT_TRUE(driver_.isShowing(Page::kPrivateEmpty));
  uitest::keepScreenshot(driver_, "union-groups-private-empty");
}

TEST_F(UnionGroupsPageTest, AMemberGroupsPageShowsItsUnionFirstAndTheOtherGroupsWithoutARole) {
  auto& api = host_->api();
  // Earlier requests are dropped so that the count of role requests at the end covers these two
  // openings alone.
  api.clearRequests();
  for (const bool asTab : {false, true}) {
    SCOPED_TRACE(asTab ? "as a tab" : "pushed");
    auto page = asTab ? openAsTab(hiking_) : push(hiking_);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->isMemberGroupPage());
    ASSERT_TRUE(loaded(page, false));
    // The union's record comes by a request of its own, and loaded() does not cover it, so the
    // header rows need this second wait.
    ASSERT_TRUE(waitTicking([&] { return page->belongUnionInfo != nullptr; }));
    driver_.settle();
    ASSERT_EQ(page->unionGroups.size(), 1u) << "the page's own group is left out";
    EXPECT_EQ(page->unionGroups[0]->groupId(), running_);
    EXPECT_EQ(page->tableView->numberOfSections(), 2);
    EXPECT_TRUE(driver_.isShowing(Page::kUnionHeader));
    EXPECT_TRUE(driver_.isShowing("其它盟内群组(1)"));
    EXPECT_TRUE(driver_.isShowing("京西户外联盟"));
    EXPECT_TRUE(driver_.isShowing("夜跑群"));
    EXPECT_FALSE(driver_.isShowing("周末徒步群的介绍"));
    EXPECT_EQ(barOf(*page), Bar::None);
    if (asTab) {
      // The rows start below the container's bar and its tab strip.
      auto strip = driver_.find("联盟");
      auto header = driver_.find(Page::kUnionHeader);
      ASSERT_TRUE(strip && header);
      // The header's centre must lie below the strip's lower edge, which is its centre plus half
      // its height: a strip centred at 100 and 40 high asks for more than 120.
      EXPECT_GT(uitest::UIDriver::screenCenterOf(*header).y,
                uitest::UIDriver::screenCenterOf(*strip).y + strip->bounds().height() / 2);
    }
    // The union's record (the groups' own checks ask "/group/show" too, in another form).
    const auto shows = api.requests(kShowPath);
    // Any matching request will do, since others to the same path may come before or after it.
    EXPECT_TRUE(std::any_of(shows.begin(), shows.end(), [&](const auto& r) {
      return r.param("gid") == public_ && r.param("showtype") == "2";
    }));
    // The list is asked for by the union's id, although the page was opened with the member
    // group's record.
    EXPECT_EQ(api.lastRequest(kListPath)->param("id"), public_);
    uitest::keepScreenshot(driver_, std::string("union-groups-member-group") + (asTab ? "-tab" : "-pushed"));
    nav_->popToRootViewController(false);
    driver_.settle();
  }
  // Checked once after both rounds: neither the pushed page nor the tab asked for a role.
  EXPECT_EQ(api.requestCount(kRolePath), 0u);
}

TEST_F(UnionGroupsPageTest, AMemberGroupWhoseOtherGroupsLeftShowsTheNoticeUnderItsUnion) {
  host_->store().updateGroup(running_, {{"props", "{}"}});
  auto page = push(hiking_);
  ASSERT_TRUE(page);
  // With running_ gone the list holds just the page's own group, which is left out, so no rows
  // remain. loaded() would time out here, and the notice marks the end of loading instead.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->noticeView.lock() != nullptr && page->belongUnionInfo;
  }));
  EXPECT_EQ(page->noticeView.lock(), page->groupInUnionNotice);
  EXPECT_FALSE(page->tableView->isHidden()) << "the union's row stays";
  EXPECT_TRUE(driver_.isShowing("京西户外联盟"));
  EXPECT_TRUE(driver_.isShowing(Page::kInUnionEmpty));
  EXPECT_TRUE(driver_.isShowing("其它盟内群组(0)"));
  uitest::keepScreenshot(driver_, "union-groups-member-group-empty");
}

// The union row opens the joined record, else the service's dictionary, else a bare union.
TEST_F(UnionGroupsPageTest, TheUnionRowOpensTheBestRecordAtHand) {
  // The cases build on each other and must keep their order, from most to least known. The joined
  // record removed for the second case stays away for the third, and the failing reply set in the
  // third is not taken back.
  struct Case {
    const char* name;
    bool joined;
    bool recordArrives;
    std::string expectedName;
  };
  const std::vector<Case> cases = {
      {"joined", true, true, "京西户外联盟"},
      {"from the record", false, true, "京西户外联盟"},
      {"bare", false, false, ""},
  };
  auto& api = host_->api();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.joined) groups_->removeGroupWithGroupId(public_);
    if (!c.recordArrives) api.setReply("GET", kShowPath, service::ApiServer::failure("busy", "20001"));
    auto page = push(hiking_);
    ASSERT_TRUE(page);
    ASSERT_TRUE(loaded(page, false));
    // Where the record is to arrive, the tap must wait for it, or the second case would open the
    // bare union instead.
    if (c.recordArrives) ASSERT_TRUE(waitTicking([&] { return page->belongUnionInfo != nullptr; }));
    // Section 0 holds the union's row, ahead of the other groups. The method is called directly,
    // so the row does not have to be found by its text, which the bare case could not supply.
    page->tableViewDidSelectRowAtIndexPath(*page->tableView, ui::IndexPath(0, 0));
    driver_.settle();
    auto top = nav_->topViewController();
    ASSERT_NE(top, page);
    EXPECT_EQ(top->className(), KRScreenFactories::kGroupHome.name);
    // The id must be right in all three cases, since even the bare union has to open the correct
    // home page.
    EXPECT_EQ(KRConversationScreen::groupIdOf(*top), public_);
    EXPECT_TRUE(top->hidesBottomBarWhenPushed());
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(UnionGroupsPageTest, ATappedGroupGoesBackToItsPageOnTheStackElsePushesOne) {
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = record(running_);
  // The group's home is put on the stack first, beneath the union page, so that the tap has a
  // screen to go back to.
  auto runningHome = KRScreenFactories::make(KRScreenFactories::kGroupHome, args);
  nav_->pushViewController(runningHome, false);
  driver_.settle();
  auto page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  ASSERT_TRUE(driver_.tap(std::string("夜跑群")));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), runningHome);
  // The stack was root, home and union page. Going back takes the union page off and leaves 2; a
  // second home pushed on top would have made 4.
  EXPECT_EQ(nav_->viewControllers().size(), 2u);

  page = push(public_);
  ASSERT_TRUE(loaded(page));
  ASSERT_TRUE(driver_.tap(std::string("周末徒步群")));
  driver_.settle();
  auto top = nav_->topViewController();
  // Root, the earlier home, the union page and a new home: this group had no screen on the stack,
  // so one was pushed and nothing was removed.
  EXPECT_EQ(nav_->viewControllers().size(), 4u);
  EXPECT_EQ(KRConversationScreen::groupIdOf(*top), hiking_);
}

// The first opening is there to get the list stored. The test then changes a name at the service
// and holds back the answer, so the old and the new name tell which list is on screen.
TEST_F(UnionGroupsPageTest, TheListComesStoredThenFreshAndIsAskedAtEveryAppearance) {
  auto& api = host_->api();
  auto page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  nav_->popToRootViewController(false);
  driver_.settle();

  // The next opening shows the stored list while the fresh one is on its way.
  host_->store().updateGroup(running_, {{"name", "夜跑二群"}});
  api.clearRequests();
  // The stall must be set before the page is pushed, since the page asks for the list as it
  // appears.
  api.stall("GET", kListPath);
  page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->unionGroups.size() == 2;
  }));
  EXPECT_TRUE(driver_.isShowing("夜跑群"));
  EXPECT_TRUE(page->loadingIndicator && page->loadingIndicator->isAnimating()) << "the page's own spinner, pushed";
  uitest::keepScreenshot(driver_, "union-groups-stored");
  // Lets the held answer through. The new name must now replace the stored one, and the spinner
  // must stop.
  api.release();
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing("夜跑二群");
  }));
  ASSERT_TRUE(waitTicking([&] { return !page->loadingIndicator->isAnimating(); }));

  // Back from another screen: asked again.
  const size_t asked = api.requestCount(kListPath);
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  nav_->popViewController(false);
  driver_.settle();
  // Exactly one request more: an appearance that asked twice would push the count past the awaited
  // value.
  EXPECT_TRUE(waitTicking([&] { return api.requestCount(kListPath) == asked + 1; }));
}

TEST_F(UnionGroupsPageTest, AsATabTheContainersSpinnerRunsWhileTheListLoads) {
  auto& api = host_->api();
  auto page = openAsTab(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  auto host = std::dynamic_pointer_cast<GroupContainer>(container_);
  ASSERT_TRUE(host && host->refreshIndicator());
  // The spinner is judged at rest first; a request still running from the opening would blur the
  // later check that the new appearance started it.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->runningListsForTesting() == 0;
  }));
  EXPECT_FALSE(host->refreshIndicator()->isAnimating());
  // Back on the container: the list is asked again under the container's spinner.
  api.stall("GET", kListPath);
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_GT(page->runningListsForTesting(), 0);
  EXPECT_TRUE(host->refreshIndicator()->isAnimating());
  // The two spinners must not run together: inside a container the page leaves its own alone, or
  // has not even made one.
  EXPECT_FALSE(page->loadingIndicator && page->loadingIndicator->isAnimating());
  api.release();
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return !host->refreshIndicator()->isAnimating();
  }));
}

TEST_F(UnionGroupsPageTest, AFailedListKeepsItsRowsAndShowsTheError) {
  auto& api = host_->api();
  auto page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  // Set after a good first load, so that the page has rows to lose when the next answer fails.
  api.setReply("GET", kListPath, service::ApiServer::failure("busy", "20001"));
  const size_t asked = api.requestCount(kListPath);
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  nav_->popViewController(false);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return api.requestCount(kListPath) > asked && page->runningListsForTesting() == 0;
  }));
  EXPECT_EQ(page->unionGroups.size(), 2u);
  EXPECT_TRUE(driver_.isShowing("夜跑群"));
  EXPECT_TRUE(driver_.isShowing("周末徒步群"));
  // A failure says nothing about the union being empty, so the notice must stay away.
  EXPECT_FALSE(page->noticeView.lock());
  bool errorShown = false;
  // The error is looked for among the page view's direct subviews, whatever it says; one that is
  // hidden does not count.
  for (const auto& sub : page->view()->subviews())
    if (auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(sub); hud && !hud->isHidden()) errorShown = true;
  EXPECT_TRUE(errorShown);
  uitest::keepScreenshot(driver_, "union-groups-failed-list");
}

// The count runs 1 after loading, 2 after the first call with height 0 and 3 after the last. The
// middle call with 0 adds nothing, because isGetMyRole is false while an answer is awaited.
TEST_F(UnionGroupsPageTest, TheRoleIsAskedAgainOnJoiningOnlyAfterAnAnswerWasApplied) {
  auto& api = host_->api();
  auto page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  const size_t first = api.requestCount(kRolePath);
  EXPECT_EQ(first, 1u);
  // Any height but 0 stands for a viewer who is still outside, so the known role is kept.
  page->setSubViewTableViewDelHeight(44);
  EXPECT_TRUE(page->isGetMyRole) << "still outside: not asked again";
  page->setSubViewTableViewDelHeight(0);
  EXPECT_FALSE(page->isGetMyRole);
  // Made without a wait, straight after the request above, so that it falls before the answer.
  page->setSubViewTableViewDelHeight(0);
  ASSERT_TRUE(waitTicking([&] { return page->isGetMyRole; }));
  EXPECT_EQ(api.requestCount(kRolePath), first + 1) << "once per applied answer";
  page->setSubViewTableViewDelHeight(0);
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kRolePath) == first + 2; }));
}

// The container's fresh record may carry other levels: the bar follows them.
TEST_F(UnionGroupsPageTest, ANewRecordFromTheContainerDecidesTheBarAgain) {
  auto page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  ASSERT_EQ(nameOf(barOf(*page)), nameOf(Bar::Both));
  struct Step {
    json settings;
    Bar bar;
  };
  // Each step replaces the whole settings string, so a level it does not name falls back to its
  // default and nothing carries over. For this plain member, creating at 4 takes the whole bar
  // away, removing at 3 takes only the manage button, and 1 for both brings both back.
  const std::vector<Step> steps = {
      {{{"GROUP_CREATE_ROLE", 4}}, Bar::None},
      {{{"GROUP_REMOVE_ROLE", 3}}, Bar::CreateOnly},
      {{{"GROUP_CREATE_ROLE", 1}, {"GROUP_REMOVE_ROLE", 1}}, Bar::Both},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.settings.dump());
    host_->store().updateGroup(public_, {{"settings", step.settings.dump()}});
    // The record is read from the store, so the update above has to come first. The bar is checked
    // without waiting for a new list or role.
    page->refreshGroupInfo(record(public_));
    driver_.settle();
    EXPECT_EQ(nameOf(barOf(*page)), nameOf(step.bar));
  }
}

// An empty array before the first answer means "not known yet". Taking it for an empty union would
// hide the table and show the notice for a union that has two groups.
TEST_F(UnionGroupsPageTest, ARecordThatComesBeforeTheListCallsNothingEmpty) {
  auto& api = host_->api();
  api.stall("GET", kListPath);
  auto page = push(public_);
  ASSERT_TRUE(page);
  page->refreshGroupInfo(record(public_));
  driver_.settle();
  EXPECT_FALSE(page->noticeView.lock());
  EXPECT_FALSE(page->tableView->isHidden());
  EXPECT_FALSE(driver_.isShowing(Page::kPublicEmpty));
  // The held list must still load normally after the early record.
  api.release();
  EXPECT_TRUE(loaded(page));
}

TEST_F(UnionGroupsPageTest, PullingTheListAsksItAgain) {
  auto& api = host_->api();
  auto page = push(public_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page));
  // The page must be idle before the count is taken, or a request left over from opening could be
  // mistaken for the one the pull makes.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->runningListsForTesting() == 0;
  }));
  const size_t asked = api.requestCount(kListPath);
  const ui::Point from = uitest::UIDriver::screenCenterOf(*page->tableView);
  // A finger moving 200 points down from the middle of the list, which is the pull that asks for a
  // refresh.
  driver_.drag(from, {from.x, from.y + 200});
  driver_.settle();
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kListPath) == asked + 1; }));
  EXPECT_FALSE(page->readyForRefresh) << "one pull, one list";
  // The second pull waits for the first list to end, so that the two requests are counted apart.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->runningListsForTesting() == 0;
  }));
  // The next pull arms it when let go, and asks once more.
  driver_.drag(from, {from.x, from.y + 200});
  driver_.settle();
  EXPECT_TRUE(waitTicking([&] { return api.requestCount(kListPath) == asked + 2; }));
}

}  // namespace union_groups_view_controller_e2e_test
}  // namespace parlix
