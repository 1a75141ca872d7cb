// The group and union categories on a signed-in client against the local
// service: pages of categories to the end in both modes, the icon strip, a
// category opening its full list from its icon and its header, a group its
// home page, the search bar the group search, and the replies that go wrong.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Views/SortGroupViewCell.h"
#include "groups/cells/GroupCategoryTiles.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/search/GroupSearchViewController.h"
#include "groups/sort/GroupSortViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_sort_e2e_test {

using nlohmann::json;

constexpr const char* kAccount = "13800000273";
constexpr const char* kUid = "20273";
constexpr const char* kOwnerAccount = "13800000274";
constexpr const char* kOwnerUid = "20274";
constexpr const char* kPath = "/search/group/alltags";
// The service's categories, in its order.
const std::vector<std::string> kCategories = {"户外", "运动", "美食", "摄影", "读书", "亲子"};

class GroupSortEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("groupsort", {{kAccount, "pass-a", kUid, "阿明"}, {kOwnerAccount, "pass-b", kOwnerUid, "阿华"}},
                      [](service::ServiceStore& store) {
      // Two public groups and one union in every category, and a private group nobody finds.
      for (const auto& category : kCategories) {
        for (int i = 1; i <= 2; ++i)
          store.createGroup(kOwnerUid, {{"name", category + "群" + std::to_string(i)}, {"cat1", 2}, {"cat2", 0},
                                        {"maxMembers", 200}, {"category", category},
                                        {"intra", category + "爱好者的群"}});
        store.createGroup(kOwnerUid, {{"name", category + "联盟"}, {"cat1", 2}, {"cat2", 1}, {"maxMembers", 500},
                                      {"category", category}});
      }
      store.createGroup(kOwnerUid, {{"name", "私密户外"}, {"cat1", 1}, {"category", "户外"}});
    });
    if (HasFatalFailure()) return;
    showSignedIn(kAccount, "pass-a", kUid);
  }
  void TearDown() override {
    screen_.reset();
    DeploymentSettings::overrideForTests(json::object());
    GroupScreensTest::TearDown();
  }

  void open(bool isUnion) {
    screen_ = std::dynamic_pointer_cast<GroupSortViewController>(
        KRScreenFactories::make(KRScreenFactories::kGroupSort, KRScreenFactories::GroupSortArgs{.bUnion = isUnion}));
    ASSERT_TRUE(screen_) << "the real screen is registered";
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // Waits for the first page of categories.
  void openAndLoad(bool isUnion) {
    ASSERT_NO_FATAL_FAILURE(open(isUnion));
    ASSERT_TRUE(waitTicking([&] { return screen_->sortGroupTypes.size() == 5; }));
    driver_.settle();
  }
  std::vector<std::string> shownCategories() const {
    std::vector<std::string> names;
    for (const auto& c : screen_->sortGroupTypes) names.push_back(base::json::stringForKey(c, "name"));
    return names;
  }
  // Scrolls to the list's end and waits for the page asked.
  void loadNextPage() {
    screen_->loadMore->triggerLoading();
    ASSERT_TRUE(waitTicking([&] { return !screen_->loadMore->isLoading(); }));
    driver_.settle();
  }
  const KRScreenFactories::GroupNearbyNewArgs* openedList() const {
    auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    return page ? page->args(KRScreenFactories::kGroupNearbyNew) : nullptr;
  }
  void back() {
    nav_->popToViewController(screen_, false);
    driver_.settle();
  }

  std::shared_ptr<GroupSortViewController> screen_;
};

TEST_F(GroupSortEndToEndTest, GroupCategoriesPageToTheEndWithTheirIconStrip) {
  auto& api = host_->api();
  ASSERT_NO_FATAL_FAILURE(openAndLoad(false));
  EXPECT_TRUE(driver_.isShowing(GroupSortViewController::kGroupsTitle));
  auto first = api.lastRequest(kPath);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->param("page"), "-1");
  EXPECT_EQ(first->param("count"), "5");
  EXPECT_EQ(first->param("type"), "0");
  EXPECT_EQ(shownCategories(), std::vector<std::string>(kCategories.begin(), kCategories.begin() + 5));
  EXPECT_EQ(screen_->nextCursor, 2);
  EXPECT_TRUE(screen_->loadMore->isShown());
  EXPECT_EQ(screen_->tableView->tableHeaderView(), screen_->headView);
  EXPECT_EQ(screen_->tableView->numberOfSections(), 5);
  EXPECT_TRUE(driver_.isShowing(GroupSortViewController::kShowAllTitle));

  // Each row holds its category's public groups, never its union or a private group.
  auto row = std::dynamic_pointer_cast<SortGroupViewCell>(screen_->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  std::vector<std::string> names;
  for (const auto& g : row->sortGroups()) names.push_back(base::json::stringForKey(g, "name"));
  EXPECT_EQ(names, (std::vector<std::string>{"户外群1", "户外群2"}));

  // The strip's icons come from the picture host.
  const auto placeholder = ui::Image::named(GroupCategoryTiles::kPlaceholder);
  auto iconLoaded = [&](int index) {
    auto cell = screen_->imageGridView->cellForItemAtIndex(index);
    auto picture = cell ? std::dynamic_pointer_cast<ui::ImageView>(cell->viewWithTag(GroupSortViewController::kIconPictureTag)) : nullptr;
    return picture && picture->image() && picture->image() != placeholder;
  };
  ASSERT_TRUE(waitTicking([&] { return iconLoaded(0) && iconLoaded(1) && iconLoaded(2); }));
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-sort-groups");

  // The second page is the last: six categories, six icons, nothing more asked.
  ASSERT_NO_FATAL_FAILURE(loadNextPage());
  auto second = api.lastRequest(kPath);
  EXPECT_EQ(second->param("page"), "2");
  EXPECT_EQ(second->param("type"), "0");
  EXPECT_EQ(shownCategories(), kCategories);
  EXPECT_EQ(screen_->nextCursor, -1);
  EXPECT_FALSE(screen_->loadMore->isShown());
  EXPECT_EQ(screen_->imageGridView->numberOfItems(), 6);
  api.clearRequests();
  screen_->loadMorePage();
  env_.advance(1);
  EXPECT_EQ(api.requestCount(kPath), 0u);
  screen_->tableView->scrollToRowAtIndexPath({5, 0}, ui::TableViewScrollPosition::Bottom, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-sort-groups-end");
}

TEST_F(GroupSortEndToEndTest, ACategoryOpensItsListAGroupItsHomePageAndTheSearchBarTheSearch) {
  ASSERT_NO_FATAL_FAILURE(openAndLoad(false));
  // The header's button of section 3 opens the fourth category with its sub-tags.
  auto button = std::dynamic_pointer_cast<ui::Button>(nav_->view()->viewWithTag(GroupSortViewController::kSectionButtonTag + 3));
  if (!button) {
    screen_->tableView->scrollToRowAtIndexPath({3, 0}, ui::TableViewScrollPosition::Top, false);
    driver_.settle();
    button = std::dynamic_pointer_cast<ui::Button>(nav_->view()->viewWithTag(GroupSortViewController::kSectionButtonTag + 3));
  }
  ASSERT_TRUE(button);
  ASSERT_TRUE(driver_.tap(button));
  driver_.settle();
  const auto* list = openedList();
  ASSERT_TRUE(list) << nav_->topViewController()->className();
  EXPECT_TRUE(list->isFromSortGroup);
  EXPECT_FALSE(list->bUnion);
  EXPECT_EQ(list->titleName, "摄影");
  EXPECT_EQ(list->tagString, "街拍，风光");
  back();

  // An icon of the strip opens its category.
  screen_->tableView->setContentOffset({0, 0});
  driver_.settle();
  ASSERT_TRUE(driver_.tap(screen_->imageGridView->cellForItemAtIndex(1)));
  driver_.settle();
  list = openedList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->titleName, "运动");
  EXPECT_EQ(list->tagString, "跑步，羽毛球，篮球");
  back();

  // A group of a row opens its home page.
  auto row = std::dynamic_pointer_cast<SortGroupViewCell>(screen_->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  const std::string gid = base::json::stringForKey(row->sortGroups()[1], "gid");
  ASSERT_TRUE(driver_.tap(row->imageGridView->cellForItemAtIndex(1)));
  driver_.settle();
  auto home = std::dynamic_pointer_cast<GroupHomePageViewController>(nav_->topViewController());
  ASSERT_TRUE(home) << nav_->topViewController()->className();
  ASSERT_TRUE(home->groupInfo());
  EXPECT_EQ(home->groupInfo()->groupId(), gid);
  EXPECT_TRUE(home->hidesBottomBarWhenPushed());
  back();

  // The search bar opens the group search and never takes the keyboard here.
  ASSERT_TRUE(driver_.tap(screen_->searchBar));
  driver_.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<GroupSearchViewController>(nav_->topViewController()));
  EXPECT_FALSE(screen_->searchBar->isFirstResponder());
}

TEST_F(GroupSortEndToEndTest, UnionCategoriesPageToTheEndWithoutAStripAndExplainUnions) {
  DeploymentSettings::overrideForTests({{"web", {{"host", "127.0.0.1:" + std::to_string(host_->apiPort())}}}});
  auto& api = host_->api();
  ASSERT_NO_FATAL_FAILURE(openAndLoad(true));
  EXPECT_TRUE(driver_.isShowing(GroupSortViewController::kUnionsTitle));
  EXPECT_EQ(api.lastRequest(kPath)->param("type"), "1");
  EXPECT_FALSE(screen_->tableView->tableHeaderView()) << "unions have no icon strip";
  EXPECT_TRUE(driver_.isShowing(GroupSortViewController::kMoreTitle));
  EXPECT_FALSE(driver_.isShowing(GroupSortViewController::kShowAllTitle));
  auto row = std::dynamic_pointer_cast<SortGroupViewCell>(screen_->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  ASSERT_EQ(row->sortGroups().size(), 1u);
  EXPECT_EQ(base::json::stringForKey(row->sortGroups()[0], "name"), "户外联盟");
  uitest::keepScreenshot(driver_, "group-sort-unions");

  ASSERT_NO_FATAL_FAILURE(loadNextPage());
  EXPECT_EQ(api.lastRequest(kPath)->param("type"), "1");
  EXPECT_EQ(shownCategories(), kCategories);
  EXPECT_FALSE(screen_->loadMore->isShown());
  EXPECT_FALSE(screen_->tableView->tableHeaderView());

  // A union category opens its list of unions.
  screen_->pushViewController(2);
  driver_.settle();
  ASSERT_TRUE(openedList());
  EXPECT_TRUE(openedList()->bUnion);
  EXPECT_EQ(openedList()->titleName, "美食");
  back();

  // "了解联盟" opens the service's page about unions in the in-app browser.
  ASSERT_TRUE(driver_.tap(GroupSortViewController::kAboutUnionTitle));
  driver_.settle();
  auto web = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  const auto* args = web ? web->args(KRScreenFactories::kCommonWeb) : nullptr;
  ASSERT_TRUE(args && args->address);
  const base::Url url = base::Url::parse(*args->address).value_or(base::Url{});
  EXPECT_EQ(url.path, GroupSortViewController::kAboutUnionPath);
  httplib::Client client("127.0.0.1", url.port.value_or(1));
  client.set_read_timeout(5, 0);
  auto page = client.Get(url.path);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>了解联盟</title>"), std::string::npos);
}

TEST_F(GroupSortEndToEndTest, ACursorBeyondThirtyTwoBitsEndsTheListInsteadOfAskingAWrappedPage) {
  auto& api = host_->api();
  // 2^32 + 2 would be sent as page 2.
  api.setReply("GET", kPath,
               service::ApiServer::success({{"tags", json::array({{{"name", "户外"}, {"group", json::array()}}})},
                                            {"nextCursor", "4294967298"}}));
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_TRUE(waitTicking([&] { return screen_->sortGroupTypes.size() == 1; }));
  driver_.settle();
  EXPECT_FALSE(screen_->loadMore->isShown());
  api.clearRequests();
  screen_->loadMorePage();
  env_.advance(1);
  driver_.settle();
  EXPECT_EQ(api.requestCount(kPath), 0u);
  EXPECT_EQ(screen_->sortGroupTypes.size(), 1u);
}

TEST_F(GroupSortEndToEndTest, RepliesThatGoWrongKeepWhatTheListShows) {
  auto& api = host_->api();
  // Before any reply the cursor is 0: the end of the list asks nothing.
  api.setHandler("GET", kPath, [](const service::ApiRequest&) {
    return service::ApiReply{200, service::ApiServer::failure("busy", "20001").dump()};
  });
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kPath) == 1; }));
  driver_.settle();
  EXPECT_EQ(screen_->nextCursor, 0);
  EXPECT_TRUE(screen_->sortGroupTypes.empty()) << "an error text shows nothing";
  EXPECT_FALSE(driver_.isShowing(GroupSortViewController::kLoadFailed));
  screen_->loadMore->triggerLoading();
  driver_.settle();
  EXPECT_FALSE(screen_->loadMore->isLoading());
  EXPECT_FALSE(screen_->loadMore->isShown());
  EXPECT_EQ(api.requestCount(kPath), 1u);

  // "result" as JSON text is read; "tags" that is not a list counts as none and removes the strip.
  // Each reply's own cursor tells that it (not the stored page) is shown.
  struct Case {
    const char* what;
    json result;
    int64_t cursor;
    size_t shown;
    bool header;
  } cases[] = {
      {"result as JSON text", json(json{{"tags", json::array({{{"name", "户外"}}})}, {"nextCursor", 2}}.dump()), 2, 1, true},
      {"tags as text", json{{"tags", "[{\"name\":\"户外\"}]"}, {"nextCursor", -1}}, -1, 0, false},
      {"tags as a dictionary", json{{"tags", {{"name", "户外"}}}, {"nextCursor", "3"}}, 3, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api.setReply("GET", kPath, json{{"apistatus", 1}, {"result", c.result}});
    nav_->popToRootViewController(false);
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_TRUE(waitTicking([&] { return screen_->nextCursor == c.cursor; }));
    driver_.settle();
    EXPECT_EQ(screen_->sortGroupTypes.size(), c.shown);
    EXPECT_EQ(screen_->tableView->tableHeaderView() != nullptr, c.header);
  }

  // A later page that fails: told, the list kept, the footer still there for another try.
  api.setReply("GET", kPath, json{{"apistatus", 1}, {"result", {{"tags", json::array({{{"name", "户外"}}})}, {"nextCursor", 2}}}});
  nav_->popToRootViewController(false);
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_TRUE(waitTicking([&] { return screen_->nextCursor == 2; }));
  api.setHandler("GET", kPath, [](const service::ApiRequest&) {
    return service::ApiReply{200, service::ApiServer::failure("服务器繁忙", "20001").dump()};
  });
  ASSERT_NO_FATAL_FAILURE(loadNextPage());
  EXPECT_TRUE(driver_.isShowing("服务器繁忙"));
  EXPECT_EQ(screen_->sortGroupTypes.size(), 1u);
  EXPECT_EQ(screen_->nextCursor, 2);
  EXPECT_TRUE(screen_->loadMore->isShown());
  env_.advance(5);

  // No reply at all to the first page: the warning for a second, and the stored page stays.
  api.setHandler("GET", kPath, [](const service::ApiRequest&) { return service::ApiReply{502, "bad gateway", "text/plain"}; });
  nav_->popToRootViewController(false);
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(GroupSortViewController::kLoadFailed); }));
  EXPECT_EQ(screen_->sortGroupTypes.size(), 1u) << "the page stored from the last good reply";
  uitest::keepScreenshot(driver_, "group-sort-load-failed");
  env_.advance(1.5);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(GroupSortViewController::kLoadFailed));
}

}  // namespace group_sort_e2e_test
}  // namespace parlix
