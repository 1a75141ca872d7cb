// The contact black list: pages of 50 with the load-more footer and the
// all-loaded tip, a failed page that keeps the list and is asked for again
// with the same cursor, releasing a user by a swipe or in editing mode (the
// row stays when the service refuses), and the editing button.

#include "profile/BlackListViewController.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "profile/test/ProfileScreensTest.h"
#include "profile/test/RouteGate.h"
#include "service/ApiServer.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace black_list_view_controller_test {

using V = BlackListViewController;

constexpr const char* kListPath = "/graph/blacklist";
constexpr const char* kDeletePath = "/graph/blacklist/delete";

// Runs the real controller against a service host and checks both ends: the requests that reached
// the api and what the table shows. Tests move time on with env_.advance, and gate_ holds answers
// back so that the state during a request can be seen.
class BlackListTest : public test::ProfileScreensTest {
 protected:
  // The gate opens first because a test that stopped at a failed assertion may have left it
  // closed, with a handler still waiting in failWhile. The screen is released before the base
  // class tears down what it was using.
  void TearDown() override {
    gate_.open();
    screen_.reset();
    ProfileScreensTest::TearDown();
  }

  // Blocks `count` more users, named 黑名单1, 黑名单2, ... in the order blocked.
  void block(int count) {
    // blocked_ runs on across calls, so names and uids do not repeat within a test: block(3) makes
    // 200001 to 200003, and a following block(47) goes on from 200004.
    auto& store = host_->store();
    for (int i = 0; i < count; ++i) {
      ++blocked_;
      const std::string uid = std::to_string(200000 + blocked_);
      store.putUser(uid, {{"name", "黑名单" + std::to_string(blocked_)}, {"description", "签名" + std::to_string(blocked_)}});
      // A fatal assertion leaves only this helper, which is why callers wrap it in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(store.addToBlacklist(kMeUid, uid));
    }
  }
  void open() {
    screen_ = std::make_shared<V>();
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // Needs both conditions: the request is counted before its reply has been handled, and the HUD
  // goes only when the reply block runs. The count is exact and starts from the last
  // clearRequests, so an extra request fails the wait.
  bool waitForPages(size_t asked) {
    return waitTicking([&] { return host_->api().requestCount(kListPath) == asked && !screen_->progressHud; });
  }
  int rows() { return screen_->blackListTable->numberOfRowsInSection(0); }
  // Being hidden and being detached from the table are separate states, and showFooter sets both.
  bool footerShown() {
    return screen_->blackListTable->tableFooterView() == screen_->loadNextPage && !screen_->loadNextPage->isHidden();
  }
  std::string rightButton() { return screen_->titleNavBarRightBtn->currentTitle(); }
  // Tells a request sent without a cursor ("-") from no request at all ("none").
  std::string lastCursor() {
    auto r = host_->api().lastRequest(kListPath);
    return r ? r->param("cursor").value_or("-") : "none";
  }
  // Returns false if either the scroll or the tap did not happen. It does not wait for a reply;
  // callers follow it with waitForPages.
  bool pressFooter(const char* screenshot = nullptr) {
    uitest::ScrollDriver scroll(driver_);
    auto table = screen_->blackListTable;
    // Scrolled to the bottom, where the footer is.
    if (!scroll.scrollBy(table, {0, table->contentSize().height})) return false;
    if (screenshot) uitest::keepScreenshot(driver_, screenshot);
    const bool tapped = driver_.tap(screen_->loadNextButton);
    driver_.settle();
    return tapped;
  }
  // Makes the service answer `method` `path` with a failure while
  // `failing`, each answer held until gate_ is open.
  void failWhile(const char* method, const char* path, std::shared_ptr<std::atomic<bool>> failing) {
    // Fetched before the handler is replaced, so the wrapper can pass requests on to it once
    // `failing` is cleared.
    auto real = host_->api().handlerFor(method, path);
    ASSERT_TRUE(real);
    host_->api().setHandler(method, path, [this, real, failing](const service::ApiRequest& request) {
      gate_.wait();
      // Read after the gate, so what counts is the flag's value when the answer is let go, not
      // when the request came in.
      if (!*failing) return real(request);
      service::ApiReply reply;
      reply.body = service::ApiServer::failure("busy", "10001", "服务繁忙").dump();
      return reply;
    });
  }
  std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const auto& user : screen_->blackList) names.push_back(user->nickName().value_or(""));
    return names;
  }

  int blocked_ = 0;
  test::RouteGate gate_;
  std::shared_ptr<V> screen_;
};

// The footer shows once a full page is listed; the tip says when the
// service has no further page.
TEST_F(BlackListTest, PagesOfFiftyWithFooterAndAllLoadedTip) {
  // The totals must rise, because users are only ever added between cases. 50 is the edge: a full
  // page brings the footer although nothing further exists, so the tip shows at opening too.
  const struct {
    int blocked;  // in all
    int firstRows;
    bool footer;
    bool tipAtOpening;
    int rowsAfterPress;  // -1: no footer to press
  } cases[] = {
      {3, 3, false, true, -1},
      {50, 50, true, true, 50},
      {73, 50, true, false, 73},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    // Tops the store up to the total of the case: 3, then 47 more, then 23 more.
    ASSERT_NO_FATAL_FAILURE(block(c.blocked - blocked_));
    // Lets each case count its requests from one.
    host_->api().clearRequests();
    open();
    ASSERT_TRUE(waitForPages(1));
    EXPECT_EQ(lastCursor(), "-1") << "the first page";
    EXPECT_EQ(host_->api().lastRequest(kListPath)->param("count"), "50");
    EXPECT_EQ(rows(), c.firstRows);
    EXPECT_EQ(footerShown(), c.footer);
    EXPECT_EQ(driver_.isShowing(V::kAllLoadedTip), c.tipAtOpening);
    if (c.blocked == 3) {
      // The latest blocked first, as the service lists them.
      EXPECT_EQ(listedNames(), (std::vector<std::string>{"黑名单3", "黑名单2", "黑名单1"}));
      uitest::keepScreenshot(driver_, "black-list");
    }
    // Outlasts the tip from opening; otherwise it could still be on screen and satisfy the check
    // made after the footer press.
    env_.advance(V::kTipSeconds + 0.5);
    EXPECT_FALSE(driver_.isShowing(V::kAllLoadedTip));
    if (c.rowsAfterPress >= 0) {
      // With 50 users, 50 > 50 is false, so the press must leave the request count at 1. With 73
      // it must bring a second request.
      const bool anotherPage = c.rowsAfterPress > c.firstRows;
      ASSERT_TRUE(pressFooter(anotherPage ? "black-list-footer" : nullptr)) << driver_.lastMiss();
      ASSERT_TRUE(waitForPages(anotherPage ? 2 : 1));
      EXPECT_EQ(rows(), c.rowsAfterPress);
      EXPECT_TRUE(driver_.isShowing(V::kAllLoadedTip));
      EXPECT_TRUE(footerShown());
      if (anotherPage) {
        // The cursor is the uid of the 50th user. With 73 blocked and the latest first, index 49
        // holds number 24, uid 200024, and the second page runs from 23 down to 1.
        EXPECT_EQ(lastCursor(), screen_->blackList[49]->uid.value_or("?")) << "after the last user of the first page";
        EXPECT_EQ(listedNames().back(), "黑名单1");
      }
      env_.advance(V::kTipSeconds + 0.5);
    }
    nav_->popViewController(false);
    driver_.settle();
  }
}

// Sixty users make a page of 50 and one of 10, so a failure can be tried both on an empty list and
// on one that already has rows.
TEST_F(BlackListTest, FailedPageKeepsTheListAndIsAskedForAgain) {
  ASSERT_NO_FATAL_FAILURE(block(60));
  auto failing = std::make_shared<std::atomic<bool>>(true);
  ASSERT_NO_FATAL_FAILURE(failWhile("GET", kListPath, failing));

  // The first page fails: nothing listed, no footer.
  gate_.close();
  open();
  // The closed gate keeps the reply away, so the loading HUD is sure to be up here.
  EXPECT_TRUE(driver_.isShowing(V::kLoadingHud));
  gate_.open();
  ASSERT_TRUE(waitForPages(1));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(V::kLoadingHud));
  // The message from the service takes the place of %@ in kLoadFailedTip.
  EXPECT_TRUE(driver_.isShowing("获取失败，服务繁忙"));
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(footerShown());
  EXPECT_EQ(screen_->mNextCursor, -1);
  env_.advance(V::kTipSeconds + 0.5);
  EXPECT_FALSE(driver_.isShowing("获取失败，服务繁忙"));
  nav_->popViewController(false);
  driver_.settle();

  *failing = false;
  // Drops the failed request from the count, so the new screen's first page is request 1 again.
  host_->api().clearRequests();
  open();
  ASSERT_TRUE(waitForPages(1));
  ASSERT_EQ(rows(), 50);
  const int64_t cursor = screen_->mNextCursor;
  // With -1 the footer would show the tip and send nothing, and the steps below would prove
  // nothing.
  ASSERT_NE(cursor, -1);

  // The second page fails: the 50 stay, and so does the cursor.
  *failing = true;
  ASSERT_TRUE(pressFooter());
  ASSERT_TRUE(waitForPages(2));
  EXPECT_EQ(lastCursor(), std::to_string(cursor));
  EXPECT_TRUE(driver_.isShowing("获取失败，服务繁忙"));
  EXPECT_EQ(rows(), 50);
  EXPECT_EQ(screen_->mNextCursor, cursor);
  EXPECT_TRUE(footerShown());
  env_.advance(V::kTipSeconds + 0.5);

  // The footer asks for the same page again.
  *failing = false;
  ASSERT_TRUE(pressFooter());
  // The third request is the retry, after the first page and the failed second one. Only its 10
  // users are added, giving 60 with no repeats.
  ASSERT_TRUE(waitForPages(3));
  EXPECT_EQ(lastCursor(), std::to_string(cursor));
  EXPECT_EQ(rows(), 60);
  EXPECT_EQ(screen_->mNextCursor, -1);
  EXPECT_TRUE(driver_.isShowing(V::kAllLoadedTip));
}

TEST_F(BlackListTest, ReleasingByASwipeRemovesTheRowOnlyWhenTheServiceDid) {
  ASSERT_NO_FATAL_FAILURE(block(3));
  open();
  ASSERT_TRUE(waitForPages(1));
  // Three users fit on one page, so the all-loaded tip is up at opening; it is left to go before
  // the swipes begin.
  env_.advance(V::kTipSeconds + 0.5);
  uitest::ScrollDriver scroll(driver_);
  auto failing = std::make_shared<std::atomic<bool>>(true);
  ASSERT_NO_FATAL_FAILURE(failWhile("POST", kDeletePath, failing));

  // Refused: the HUD goes, the row stays.
  gate_.close();
  // Row 1 is 黑名单2, uid 200002, since the latest blocked comes first.
  ASSERT_TRUE(scroll.swipeToDelete(screen_->blackListTable, {0, 1}));
  EXPECT_TRUE(driver_.isShowing(V::kRemovingHud));
  gate_.open();
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kDeletePath) == 1 && !screen_->progressHud; }));
  // hideHud drops the pointer at once while the view takes kAnimationDuration to fade, so the
  // screen is checked only after that.
  env_.advance(ui::ProgressHUD::kAnimationDuration + 0.1);
  EXPECT_FALSE(driver_.isShowing(V::kRemovingHud));
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"黑名单3", "黑名单2", "黑名单1"}));
  EXPECT_TRUE(host_->store().isBlacklisted(kMeUid, "200002"));

  // Accepted: that user's row goes.
  *failing = false;
  // The same index still means the same user, because the refusal left the list alone.
  ASSERT_TRUE(scroll.swipeToDelete(screen_->blackListTable, {0, 1}));
  ASSERT_TRUE(waitTicking([&] { return rows() == 2 && !screen_->progressHud; }));
  EXPECT_EQ(host_->api().lastRequest(kDeletePath)->param("uid"), "200002");
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"黑名单3", "黑名单1"}));
  EXPECT_FALSE(host_->store().isBlacklisted(kMeUid, "200002"));
  env_.advance(ui::ProgressHUD::kAnimationDuration + 0.1);
  EXPECT_FALSE(driver_.isShowing(V::kRemovingHud));
}

TEST_F(BlackListTest, EditingButtonTogglesAndLeavingEndsEditing) {
  ASSERT_NO_FATAL_FAILURE(block(3));
  open();
  ASSERT_TRUE(waitForPages(1));
  env_.advance(V::kTipSeconds + 0.5);
  EXPECT_EQ(rightButton(), V::kEditButton);
  EXPECT_FALSE(screen_->blackListTable->isEditing());

  ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
  EXPECT_EQ(rightButton(), V::kDoneButton);
  EXPECT_TRUE(screen_->blackListTable->isEditing());
  EXPECT_TRUE(screen_->isEditing());
  uitest::keepScreenshot(driver_, "black-list-editing");

  // Every row can be released from editing mode.
  auto cell = screen_->blackListTable->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell && cell->editingControl());
  // The first tap only brings up the confirmation button; the removal is sent when that one is
  // tapped.
  ASSERT_TRUE(driver_.tap(cell->editingControl()));
  ASSERT_TRUE(cell->deleteConfirmationButton());
  EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), V::kDeleteConfirmation);
  ASSERT_TRUE(driver_.tap(cell->deleteConfirmationButton()));
  ASSERT_TRUE(waitTicking([&] { return rows() == 2 && !screen_->progressHud; }));
  // Row 0 was 黑名单3, the latest blocked.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"黑名单2", "黑名单1"}));

  ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
  EXPECT_EQ(rightButton(), V::kEditButton);
  EXPECT_FALSE(screen_->blackListTable->isEditing());

  // Leaving in editing mode ends it; the button says so on return.
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
  ASSERT_TRUE(screen_->blackListTable->isEditing());
  // Covering the screen is enough to run viewWillDisappear, and the controller stays on the stack,
  // so its state can be checked during the visit and after it.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  EXPECT_FALSE(screen_->blackListTable->isEditing());
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_EQ(rightButton(), V::kEditButton);

  ASSERT_TRUE(driver_.tap(screen_->titleNavBarLeftButton)) << driver_.lastMiss();
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen_);
}

}  // namespace black_list_view_controller_test
}  // namespace parlix
