// Group search on a signed-in client against the local service: the hot
// tags, tag and keyword searches, paging, and the replies of searches that
// the user has already moved on from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRSearchBar.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "groups/KRGroupsSetup.h"
#include "groups/search/GroupSearchViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_search_e2e_test {

using nlohmann::json;

constexpr const char* kAccount = "13800000081";
// SetUp repeats this uid as a literal in its createGroup calls, so the two must be changed
// together.
constexpr const char* kUid = "20081";

class GroupSearchEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // 25 runners against a kPageSize of 20 give a full first page and a second one of 5, which the
    // paging test counts on.
    startWithAccounts("groupsearch", {{kAccount, "pass-a", kUid, "阿明"}}, [](service::ServiceStore& store) {
      // More runners than one page holds, and a reading group.
      for (int i = 1; i <= 25; ++i)
        store.createGroup("20081", {{"name", "跑团" + std::to_string(i)}, {"cat1", 2}, {"category", "运动"},
                                    {"intra", "一起跑步"}, {"maxMembers", 200}});
      // Its name does not start with 跑团, so allRunners turns false if this group slips into the
      // runners' list.
      store.createGroup("20081", {{"name", "周末读书会"}, {"cat1", 2}, {"category", "读书"}, {"maxMembers", 50}});
    });
    // A fatal assertion inside a helper only returns from that helper, so SetUp has to look for it
    // before going on.
    if (HasFatalFailure()) return;
    installGroupsScreens();
    groups_ = KRGroupsManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pass-a", kUid));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    screen_ = std::make_shared<GroupSearchViewController>();
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // The window lets go of its root controller before it and the navigation controller are
  // released. groups_ is dropped before purgeSharedInstance, so the fixture holds no reference to
  // the manager being purged.
  void TearDown() override {
    screen_.reset();
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    groups_.reset();
    MsgManagerServiceTest::TearDown();
    KRGroupsManager::purgeSharedInstance();
  }

  // A group without a name gives an empty string, so the result still lines up with
  // filteredListContent by index.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& g : screen_->filteredListContent) found.push_back(g->name().value_or(""));
    return found;
  }
  // rfind from position 0 can match nowhere but at the start, which makes it a prefix test. An
  // empty list also gives true, so the callers check the size first.
  bool allRunners() const {
    for (const auto& n : names())
      if (n.rfind("跑团", 0) != 0) return false;
    return true;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<GroupSearchViewController> screen_;
};

TEST_F(GroupSearchEndToEndTest, ATappedHotTagSearchesAndLoadingMoreKeepsTheSearchThatMadeTheList) {
  ASSERT_TRUE(waitTicking([&] { return screen_->hotTagView != nullptr; }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(GroupSearchViewController::kHotTitle));
  uitest::keepScreenshot(driver_, "group-search-tags");

  ASSERT_TRUE(driver_.tap("跑步"));
  EXPECT_EQ(screen_->searchBar->text(), "跑步");
  EXPECT_TRUE(screen_->isSearchTags);
  // The first page is full at 20 of the 25 runners, and the cursor of 2 checked below asks for the
  // second page.
  ASSERT_TRUE(waitTicking([&] { return screen_->filteredListContent.size() == 20; }));
  driver_.settle();
  EXPECT_TRUE(screen_->hotTagView->isHidden());
  EXPECT_EQ(screen_->nextCursor, 2);
  EXPECT_TRUE(allRunners());
  uitest::keepScreenshot(driver_, "group-search-results");

  // The bar now holds other text, but the next page is the tag search's.
  screen_->searchBar->setText("读书");
  screen_->loadMore->triggerLoading();
  // 20 rows plus the remaining 5 make 25. Had the load asked with the bar's 读书, the reading group
  // would have come in place of the runners and the size would miss 25.
  ASSERT_TRUE(waitTicking([&] { return screen_->filteredListContent.size() == 25; })) << names().size();
  EXPECT_TRUE(allRunners());
  EXPECT_EQ(screen_->nextCursor, -1);
  EXPECT_FALSE(screen_->loadMore->isShown()) << "-1 ends paging at once";
}

TEST_F(GroupSearchEndToEndTest, AKeywordSearchFindsGroupsAndAnAbandonedSearchNeverFillsTheList) {
  ASSERT_TRUE(waitTicking([&] { return screen_->hotTagView != nullptr; }));
  screen_->searchBar->setText("读书");
  screen_->doSearchAction(false);
  ASSERT_TRUE(waitTicking([&] { return names() == std::vector<std::string>{"周末读书会"}; }));
  EXPECT_FALSE(screen_->isSearchTags);

  // Nothing found: the no-result text.
  screen_->searchBar->setText("没有这个群");
  screen_->doSearchAction(false);
  ASSERT_TRUE(waitTicking([&] { return !screen_->noResultTipLabel->isHidden(); }));
  EXPECT_TRUE(screen_->filteredListContent.empty());

  // A search emptied before its reply: the tags stay and the list stays empty.
  screen_->searchBar->setText("跑团");
  screen_->doSearchAction(false);
  screen_->searchBar->setText("");
  screen_->textDidChange(*screen_->searchBar, "");
  // A reply that must be ignored gives no condition to wait for, so the test lets a fixed stretch
  // pass in which it could arrive, and then looks at the list.
  tickFor(3);
  EXPECT_TRUE(screen_->filteredListContent.empty()) << names().size();
  EXPECT_TRUE(screen_->tableView->isHidden());
  EXPECT_FALSE(screen_->hotTagView->isHidden());

  // Two searches in a row: the list is the later one's.
  screen_->searchBar->setText("跑团");
  screen_->doSearchAction(false);
  screen_->searchBar->setText("读书");
  // No ticking separates the two searches, so the second starts before the test has waited for the
  // first reply.
  screen_->doSearchAction(false);
  tickFor(3);
  EXPECT_EQ(names(), std::vector<std::string>{"周末读书会"});
}

}  // namespace group_search_e2e_test
}  // namespace parlix
