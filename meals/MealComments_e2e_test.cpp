// Comments on a meal invitation between two people, on the real screens
// against the local service: A comments on B's invitation; B signs in, the
// notice opens the detail with the bar answering A, and B replies; B, the
// host, deletes a stranger's comment; A finds the reply under the comment
// and cannot delete B's, neither from the menu nor by asking the service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedCommentCell.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealMainViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace meal_comments_e2e_test {

using Detail = RubMealDetailViewController;
using List = RubMealMainViewController;
using nlohmann::json;
using testing::ElementsAre;

constexpr const char* kTopic = "周末火锅";

// The fixture signs in as A, while B hosts the meal and C is a stranger to both. Deletion rights
// can thus be checked from the host's side and from a plain visitor's.
class MealCommentsTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override { return {{kHostB, kTopic, 1, 2, 3 * kHour}}; }
  // Two comments exist before anyone opens the screen, so the first openDetail expects 2 rows. It
  // relies on ids_ already holding the seeded meal. The comment ids are kept as text, the form the
  // engine call takes.
  void seedMore(service::ServiceStore& store) override {
    service::FeedStore feeds{store};
    strangers_ = std::to_string(feeds.addComment({0, ids_[0], kHostC, "路过看看", 0, 0}));
    hosts_ = std::to_string(feeds.addComment({0, ids_[0], kHostB, "欢迎大家", 0, 0}));
  }
  // The menu controller is shared by the whole process, so a menu left open by a failed check
  // would still be up in the next test. It is hidden while the screens still exist.
  void TearDown() override {
    ui::MenuController::shared().setMenuVisible(false);
    MealScreensTest::TearDown();
  }

  // Opens the meal and waits for exactly `rows` comments and for the topic, because the two arrive
  // by separate requests in either order. A timeout records a failure and returns null, so callers
  // must check the result.
  std::shared_ptr<Detail> openDetail(size_t rows) {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = std::to_string(ids_[0]);
    auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    nav->pushViewController(screen, false);
    driver.settle();
    if (!waitTicking([&] { return screen->feedComments.size() == rows && !screen->titleTopicLabel->text().empty(); })) {
      ADD_FAILURE() << "the meal with " << rows << " comments never showed: " << screen->feedComments.size();
      return nullptr;
    }
    driver.settle();
    return screen;
  }
  // Gives the first row whose text matches exactly, or -1 when there is none.
  static int rowOf(const Detail& screen, const std::string& text) {
    for (size_t i = 0; i < screen.feedComments.size(); ++i)
      if (screen.feedComments[i]->text == text) return int(i);
    return -1;
  }
  // Scrolls first because a cell off the screen may not exist and cannot be pressed. A failed
  // press gives "no press", which matches no expected menu. The menu stays open on return, and
  // tapMenuItem depends on that.
  std::vector<std::string> menuTitles(Detail& screen, int row) {
    screen.tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver.settle();
    auto cell = screen.tableView->cellForRowAtIndexPath({0, row});
    if (!cell || !driver.longPress(cell)) return {"no press"};
    driver.settle();
    std::vector<std::string> out;
    for (const auto& item : ui::MenuController::shared().visibleItems()) out.push_back(item.title);
    return out;
  }
  // Types into whatever has the focus, so the comment bar must be editing already. Its ASSERTs
  // leave only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void sendText(Detail& screen, std::string_view text) {
    driver.settle();
    ASSERT_TRUE(driver.typeText(text));
    ASSERT_TRUE(driver.tap(screen.commentBar->emotionSendBtn));
    driver.settle();
  }
  // Reads the service's own store, not the screen; the result is empty once the comment is
  // deleted. The id must be numeric text, or stoll throws.
  std::optional<service::FeedStore::Comment> stored(const std::string& id) {
    service::FeedStore feeds{host_->store()};
    return feeds.comment(std::stoll(id));
  }

  std::string strangers_, hosts_;
};

TEST_F(MealCommentsTest, ACommentReachesTheHostWhoRepliesFromTheNoticeAndOnlyTheHostDeletesOthers) {
  // A comments on B's invitation.
  auto aDetail = openDetail(2);
  ASSERT_TRUE(aDetail);
  ASSERT_TRUE(driver.tap(aDetail->commentButton));
  ASSERT_NO_FATAL_FAILURE(sendText(*aDetail, "几点到？"));
  // The comment's id is read only after isUnreal has cleared, since the B half of the test
  // compares against the id the service knows.
  ASSERT_TRUE(waitTicking([&] { return !aDetail->feedComments.back()->isUnreal; }));
  const std::string asks = aDetail->feedComments.back()->commentId.value_or("");
  ASSERT_FALSE(asks.empty());
  // Two seeded comments plus A's make 3.
  EXPECT_EQ(aDetail->commentTipLabel->text(), "3条 评论");

  // B signs in: her list announces the comment, whose notice opens the
  // detail answering A.
  ASSERT_NO_FATAL_FAILURE(signInAgainAs("13800000852", "pass-b", kHostB));
  standAt(kMyLatitude, kMyLongitude);
  auto bList = List::make();
  nav->pushViewController(bList, false);
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return !bList->messageContainerView->isHidden(); }));
  driver.settle();
  ASSERT_TRUE(driver.tap(bList->messageButton));
  ASSERT_TRUE(waitTicking([&] { return nav->topViewController()->className() == "KRSysNotifyVc"; }));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("几点到？"); }));
  driver.settle();
  ASSERT_TRUE(driver.tap("几点到？")) << driver.lastMiss();
  // The notice has to do two things: load the detail with all 3 comments and put the bar into
  // editing. Waiting for both means the reply target is checked on a settled screen.
  ASSERT_TRUE(waitTicking([&] {
    auto d = top<Detail>();
    return d && d->feedComments.size() == 3 && d->commentBar && d->commentBar->isEditing();
  }));
  auto bDetail = top<Detail>();
  driver.settle();
  ASSERT_TRUE(bDetail->commentBar->replyCommentInfo());
  EXPECT_EQ(bDetail->commentBar->replyCommentInfo()->commentId, asks);
  EXPECT_EQ(bDetail->commentBar->placeHolderLabel->text(), "回复 阿明:");
  // The invitation itself comes by a request of its own, after the comments or before.
  EXPECT_TRUE(waitTicking([&] { return bDetail->titleTopicLabel->text() == kTopic; }))
      << bDetail->titleTopicLabel->text();
  uitest::keepScreenshot(driver, "meal_comments_host_replies_from_notice");
  ASSERT_NO_FATAL_FAILURE(sendText(*bDetail, "七点，别迟到"));
  ASSERT_TRUE(waitTicking([&] { return !bDetail->feedComments.back()->isUnreal; }));
  // The "0" stands in for a missing id so that stoll gets a number to parse and does not throw.
  auto reply = stored(bDetail->feedComments.back()->commentId.value_or("0"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::to_string(reply->replyTo), asks);

  // The host deletes a stranger's comment from the menu.
  EXPECT_THAT(menuTitles(*bDetail, rowOf(*bDetail, "路过看看")), ElementsAre("复制", "删除"));
  // Acts on the menu that menuTitles just left open.
  ASSERT_TRUE(driver.tapMenuItem("删除"));
  driver.settle();
  // Waits on the store, so a row that merely vanished from B's screen would not pass.
  ASSERT_TRUE(waitTicking([&] { return !stored(strangers_); }));
  EXPECT_EQ(rowOf(*bDetail, "路过看看"), -1);
  // Two seeded, A's question and B's reply make 4; the deleted one brings it back to 3.
  EXPECT_EQ(bDetail->commentTipLabel->text(), "3条 评论");

  // A sees the reply under the comment it answers, and cannot delete B's.
  ASSERT_NO_FATAL_FAILURE(signInAgainAs(kMe, "pass-a", kMeUid));
  // The 3 rows left are B's welcome, A's question and B's reply.
  auto again = openDetail(3);
  ASSERT_TRUE(again);
  const int row = rowOf(*again, "七点，别迟到");
  ASSERT_GE(row, 0);
  EXPECT_EQ(again->feedComments[size_t(row)]->commentInfoByDic["reply"]["text"], "几点到？");
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the text
  // starts with the reply prefix.
  EXPECT_EQ(FeedCommentCell::getCommentTextByCommentInfo(*again->feedComments[size_t(row)]).rfind("回复 阿明", 0), 0u);
  EXPECT_EQ(again->commentTipLabel->text(), "3条 评论");
  EXPECT_THAT(menuTitles(*again, rowOf(*again, "欢迎大家")), ElementsAre("复制"));
  // Puts away the menu opened for the check above before going on without it.
  ui::MenuController::shared().setMenuVisible(false);
  // A missing menu entry only hides the action, so the same deletion is asked of the service
  // directly, still as A, and must be refused there too.
  auto refused = answer([&](int32_t tag) { return engine_->feedCommentDelWithCommentId(hosts_, tag, nullptr); });
  EXPECT_EQ(KorvaleEngineCore::getErrorCodeWithReponseDic(refused.reply), "20433");
  EXPECT_TRUE(stored(hosts_)) << "the service keeps the host's comment";
}

}  // namespace meal_comments_e2e_test
}  // namespace parlix
