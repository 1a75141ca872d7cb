// The meal detail's comments and comment bar against the local service, as a
// person uses them: the rows read from the cache and then live, sending and
// replying with placeholders (and the service refusing or not answering),
// deleting (a refusal puts the comment back), the rows' menu and taps by
// author and host, a notice's comment, and the bar's limit, keys, keyboard
// and panels, also on a system before 6.0.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedCommentCell.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "meals/test/MealScreensTest.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_detail_comments_test {

using Detail = RubMealDetailViewController;
using nlohmann::json;
using testing::ElementsAre;

// Positions in ids_, which follows meals(). The order here must match the order there, or a test
// opens one invitation and expects another's comments: kMine = 1 has to stay the entry hosted by
// kMeUid.
enum Which : size_t { kHotpot, kMine, kLong, kOneComment };
constexpr std::string_view kShow = "/groups/comments/show";
constexpr std::string_view kCreate = "/groups/comments/create";
constexpr std::string_view kReply = "/groups/comments/reply";
constexpr std::string_view kDestroy = "/groups/comments/destroy";
// Seeded as "第1条" to "第30条", so row n shows "第(n+1)条": "第20条" is row 19. The tests on scrolling
// rely on that offset and on the list being taller than the table.
constexpr int kLongComments = 30;

// Stands in for the screen's delegate and keeps the reports in order, as "+text" for a comment
// added and "-text" for one removed. An empty list therefore shows that the screen reported
// nothing, which is how the tests check that a refused change stays private to the screen.
class Heard : public RubMealDetailViewControllerDelegate {
 public:
  void feedDetailViewControllerChangedFeedComment(ui::ViewController*, const std::shared_ptr<KRFeedInfo>&,
                                                  const std::shared_ptr<KRFeedCommentInfo>& comment,
                                                  bool add) override {
    // A comment without text is recorded as "?", so it is told apart from an empty one.
    heard.push_back((add ? "+" : "-") + comment->text.value_or("?"));
  }
  std::vector<std::string> heard;
};

// Fixture that seeds four invitations with their comments, then drives one detail screen at a
// time. meals() and seedMore() fill the store, open() pushes a screen and waits until its rows
// have settled, and the helpers below act on whatever `screen` points to. Helpers that return a
// value report failure through it; the void ones assert inside, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
class RubMealDetailCommentsTest : public test::MealScreensTest {
 protected:
  // Positional fields are host, topic, expense and goal, as the named entry at the end shows. The
  // signed-in user hosts just the second invitation, which gives the tests both a host's and a
  // guest's view.
  std::vector<Meal> meals() const override {
    return {{kHostB, "火锅走起", 1, 2}, {kMeUid, "烤鸭我请", 0, 2}, {kHostC, "长聊", 1, 2}, Meal{.host = kHostD, .topic = "一句话", .expense = 1, .goal = 2, .extraDesc = "吃完去后海走走", .tags = {"小龙虾", "夜宵"}}};
  }
  // Adds the comments in the order the rows are expected in. Each id is kept under its text, so
  // texts have to be unique across all invitations: a repeated one would overwrite the earlier id
  // and a test would then ask for the wrong comment.
  void seedMore(service::ServiceStore& store) override {
    service::FeedStore feeds{store};
    // Returns the new id so that a later comment can answer it; replyTo stays 0 for a plain
    // comment.
    auto add = [&](size_t meal, const char* uid, const std::string& text, int64_t replyTo = 0) {
      const int64_t id = feeds.addComment({0, ids_[meal], uid, text, replyTo, 0});
      commentIds_[text] = std::to_string(id);
      return id;
    };
    // Kept for the next line, where "七点" becomes the reply whose row must name 大刘.
    const int64_t when = add(kHotpot, kHostC, "几点开始？");
    add(kHotpot, kHostB, "七点", when);
    add(kHotpot, kMeUid, "我也想去");
    add(kHotpot, kHostD, "带上我");
    add(kMine, kHostC, "我来了");
    add(kMine, kMeUid, "欢迎");
    for (int i = 1; i <= kLongComments; ++i) add(kLong, kHostD, "第" + std::to_string(i) + "条");
    add(kOneComment, kHostB, "我也想去，几点集合？");
  }
  void SetUp() override {
    MealScreensTest::SetUp();
    // Comes after the base set-up because it needs engine_. The bar allows half of this figure, so
    // 280 gives the 140 that the limit test expects.
    engine_->setGlobalDefaultConfig({{"limits", {{"comment", {{"max", 280}}}}}});
  }
  void TearDown() override {
    // The menu and the device are shared by the whole process. An open menu or the "5.1" of one
    // test would otherwise carry over into the next.
    ui::MenuController::shared().setMenuVisible(false);
    ui::Device::currentDevice().systemVersion = "7.0";
    MealScreensTest::TearDown();
  }

  // Opens the detail as a notice does, with the id alone; `commentsLast`
  // holds the comments back until the invitation has come, so the rows
  // stand where they stay.
  void open(Which meal, size_t rows, const std::function<void(KRScreenFactories::RubMealDetailArgs&)>& edit = {},
            bool commentsLast = false) {
    // Has to precede the push, which sets off the request; stalled any later, the comments could
    // already be on their way.
    if (commentsLast) host_->api().stall("GET", kShow);
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = std::to_string(ids_[meal]);
    // Runs before the screen is made, so a test can set the notice's comment, bCommit or isRubMeal
    // for its construction.
    if (edit) edit(args);
    screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    ASSERT_TRUE(screen);
    screen->setDelegate(heard);
    nav->pushViewController(screen, false);
    driver.settle();
    // The title stays empty until the invitation has been shown, which makes it the sign of
    // arrival.
    auto invitationCame = [&] { return !screen->titleTopicLabel->text().empty(); };
    if (commentsLast) {
      // EXPECT lets the function go on after a timeout, so the stalled comments are still released
      // below.
      EXPECT_TRUE(waitTicking(invitationCame));
      driver.settle();
      host_->api().release();
    }
    // The row count alone is not enough, since the stored page can reach it before the live one
    // has come. Waiting for the indicator to stop and the title to appear as well keeps later
    // steps from racing a reload.
    ASSERT_TRUE(waitTicking([&] {
      return screen->feedComments.size() == rows && !screen->loadingIndicator->isAnimating() && invitationCame();
    })) << screen->feedComments.size();
    driver.settle();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : screen->feedComments) out.push_back(c->text.value_or(""));
    return out;
  }
  // Gives the first row with exactly this text, or -1. Tests use the -1 to see that a placeholder
  // has been taken away again.
  int rowOf(const std::string& text) const {
    for (size_t i = 0; i < screen->feedComments.size(); ++i)
      if (screen->feedComments[i]->text == text) return int(i);
    return -1;
  }
  // Scrolls the row to the middle first so that it can be touched, which moves the list. Don't
  // call it between an action and a check of where the list came to rest. The result can be null.
  std::shared_ptr<FeedCommentCell> cellAt(int row) {
    screen->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver.settle();
    return std::dynamic_pointer_cast<FeedCommentCell>(screen->tableView->cellForRowAtIndexPath({0, row}));
  }
  bool tapRow(int row) {
    auto cell = cellAt(row);
    if (!cell || !driver.tap(cell)) return false;
    driver.settle();
    return true;
  }
  // Long-presses the row, reads the titles and hides the menu again. The screen keeps the pressed
  // comment as its target, which is why a test can call performAction() afterwards. A failed press
  // gives "no press", which matches none of the expected lists and so fails legibly.
  std::vector<std::string> menuTitles(int row) {
    auto cell = cellAt(row);
    if (!cell || !driver.longPress(cell)) return {"no press"};
    driver.settle();
    std::vector<std::string> out;
    for (const auto& item : ui::MenuController::shared().visibleItems()) out.push_back(item.title);
    ui::MenuController::shared().setMenuVisible(false);
    return out;
  }
  // Taps the comment button just when the bar is not yet editing. During a reply the tap is
  // skipped, so the reply target survives and the text goes to it. The text is added to what the
  // bar already holds; clear it first where that matters.
  void type(std::string_view text) {
    if (!screen->commentBar->isEditing()) ASSERT_TRUE(driver.tap(screen->commentButton));
    driver.settle();
    ASSERT_TRUE(driver.typeText(text));
    driver.settle();
  }
  void send() {
    ASSERT_TRUE(driver.tap(screen->commentBar->emotionSendBtn));
    driver.settle();
  }
  // Empty when no tip is on screen, so waiting for a non-empty text means waiting for the tip.
  std::string hudText() const {
    auto hud = ui::ProgressHUD::HUDForView(screen->view());
    return hud ? hud->detailsLabelText() : std::string();
  }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  // Closes alerts one after another. The break ends the loop when the OK button cannot be tapped;
  // without it an alert that stays would hang the test.
  void dismissAlerts() {
    while (!ui::AlertView::visibleAlerts().empty()) {
      if (!driver.tapAlertButton(Detail::kOkTitle)) break;
      driver.settle();
    }
  }
  // Tips stay 1.5 s and take the touches meanwhile.
  void waitHudGone() {
    // A tenth of a second past the tip's life, so the next tap reaches the screen.
    env_.advance(1.6);
    driver.settle();
  }
  std::string header() const { return screen->commentTipLabel->text(); }
  double barTop() const { return screen->commentBar->barTop(); }
  // Where the bar's top lies with neither keyboard nor panel: the toolbar stands on the view's
  // lower edge. Computed from the live frames, so it follows the toolbar's height.
  double restingBarTop() const {
    return screen->view()->bounds().height() - screen->commentBar->toolbarContainerView->frame().height();
  }
  // The resting bar lies under the taller bottom bar, where the list ends.
  double restingListFoot() const { return screen->bottomBar->frame().y(); }
  // The on-screen point of a row's bottom edge, in the screen's view.
  double rowBottomInView(int row) const {
    // The row's rectangle is in content coordinates. Adding the table's top and taking off the
    // scroll offset turns it into view coordinates: a row ending at 900 in a table at y 0 scrolled
    // by 500 ends at 400.
    const ui::Rect r = screen->tableView->rectForRowAtIndexPath({0, row});
    return screen->tableView->frame().y() + r.y() + r.height() - screen->tableView->contentOffset().y;
  }
  // Drags 80 points upwards inside the table, starting 200 below its top. Tests use it as the
  // gesture that puts away the keyboard or the panels. The start point must lie on the visible
  // table, above the risen bar.
  void dragTable() {
    const ui::Rect f = screen->tableView->frame();
    driver.drag({f.x() + 160, f.y() + 200}, {f.x() + 160, f.y() + 120});
    driver.settle();
  }
  // Swaps a route's answer for `reply` until the returned guard goes.
  struct Swap {
    // Holds what is needed to put the route back. Creating a Swap changes nothing by itself; the
    // test then sets a reply or a stall on the same route.
    service::ApiServer& api;
    std::string method, path;
    service::ApiServer::Handler real;
    // Releases held requests first, then restores the handler. This also happens when an ASSERT
    // leaves the test early, so no route stays stalled or refusing for the steps that follow.
    ~Swap() {
      api.release();
      api.setHandler(method, path, real);
    }
  };
  // Reads the current handler at the call, so it has to come before setReply() or setRawReply();
  // called after them it would save the false answer as the real one. The pointer makes sure the
  // restoring destructor runs once, and the result must be kept in a variable, or the route is
  // restored at once.
  std::unique_ptr<Swap> swapRoute(std::string_view method, std::string_view path) {
    auto& api = host_->api();
    return std::unique_ptr<Swap>(new Swap{api, std::string(method), std::string(path), api.handlerFor(method, path)});
  }

  // The screen opened last. open() replaces it, so a reference to an earlier screen's parts must
  // not be used through it afterwards.
  std::shared_ptr<Detail> screen;
  // Shared by all screens a test opens, so reports add up over several open() calls.
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  // Comment text to service id, in the decimal form that requests and comment records carry.
  std::map<std::string, std::string> commentIds_;
};

// ---- Reading --------------------------------------------------------------------------------------

TEST_F(RubMealDetailCommentsTest, TheStoredPageShowsFirstThenTheLiveOneWithTheCount) {
  // The count of 4 matches the seeded comments, so the order checked next is that of the seed.
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  EXPECT_THAT(texts(), ElementsAre("几点开始？", "七点", "我也想去", "带上我"));
  EXPECT_EQ(header(), "4条 评论");
  auto asks = host_->api().requests(std::string(kShow));
  ASSERT_EQ(asks.size(), 1u) << "the stored page is read without asking";
  EXPECT_EQ(asks[0].queryValue("id"), std::to_string(ids_[kHotpot]));
  EXPECT_EQ(asks[0].queryValue("cursor"), "-1");
  EXPECT_EQ(asks[0].queryValue("count"), "100");
  EXPECT_EQ(asks[0].queryValue("sort"), "0");
  // find() giving 0 means the text begins with the phrase, not merely that it holds it somewhere.
  EXPECT_EQ(FeedCommentCell::getCommentTextByCommentInfo(*screen->feedComments[1]).find("回复 大刘"), 0u)
      << "the reply names whom it answers";
  nav->popViewController(false);
  driver.settle();

  // Again, with the live page held back and refused: the stored rows show.
  {
    // Taken before the refusal is set, so the guard holds the working handler and gives it back at
    // the end of the block.
    auto guard = swapRoute("GET", kShow);
    host_->api().setReply("GET", kShow, service::ApiServer::failure("failed", "20101", "评论暂时读不到"));
    host_->api().stall("GET", kShow);
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::make_shared<KRFeedInfo>();
    args.feedInfo->feedId = std::to_string(ids_[kHotpot]);
    screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    nav->pushViewController(screen, false);
    driver.settle();
    // The live page is still stalled here, so these four rows can have come from nowhere but the
    // store.
    ASSERT_TRUE(waitTicking([&] { return screen->feedComments.size() == 4; }));
    driver.settle();
    EXPECT_EQ(header(), "4条 评论");
    // Lets the refusal through. The tip proves it has arrived, so the row count checked after it
    // is the one left once the failure was handled.
    host_->api().release();
    ASSERT_TRUE(waitTicking([&] { return !hudText().empty(); }));
    driver.settle();
    EXPECT_EQ(hudText(), "评论暂时读不到");
    EXPECT_EQ(screen->feedComments.size(), 4u) << "a refused page keeps the rows";
  }
}

// ---- Sending ----------------------------------------------------------------------------------------

TEST_F(RubMealDetailCommentsTest, ACommentShowsAtOnceAndTheServiceRecordReplacesIt) {
  // Follows one reply from placeholder to service record, then sends a plain comment. The two use
  // different routes, kReply and kCreate, which is why their requests are counted separately.
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  auto guard = swapRoute("POST", kReply);
  // Holds the answer back so the placeholder stays long enough to be examined.
  host_->api().stall("POST", kReply);
  // A reply to 大刘, typed with blanks that are sent as typed.
  ASSERT_TRUE(tapRow(rowOf("几点开始？")));
  EXPECT_TRUE(screen->commentBar->isEditing());
  EXPECT_EQ(screen->commentBar->placeHolderLabel->text(), "回复 大刘:");
  ASSERT_NO_FATAL_FAILURE(type(" 八点行吗 "));
  ASSERT_NO_FATAL_FAILURE(send());
  // Four seeded rows and the placeholder, while the header still says 4: rows and count differ
  // until the service answers.
  ASSERT_EQ(screen->feedComments.size(), 5u);
  auto placeholder = screen->feedComments.back();
  EXPECT_TRUE(placeholder->isUnreal);
  // The id comes from the service, so a placeholder has none; anything that needs an id cannot
  // work on it yet.
  EXPECT_FALSE(placeholder->commentId);
  EXPECT_EQ(placeholder->commentInfoByDic["reply"]["text"], "几点开始？");
  EXPECT_DOUBLE_EQ(cellAt(4)->contentView()->alpha(), Detail::kPlaceholderAlpha);
  EXPECT_DOUBLE_EQ(cellAt(0)->contentView()->alpha(), 1.0);
  EXPECT_EQ(header(), "4条 评论") << "counted once the service has it";
  EXPECT_EQ(screen->commentBar->text(), "");
  EXPECT_FALSE(screen->commentBar->replyCommentInfo());
  EXPECT_FALSE(ui::Keyboard::isVisible());
  uitest::keepScreenshot(driver, "meal_detail_comments");

  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return !screen->feedComments.back()->isUnreal; }));
  driver.settle();
  // Read from the list again, because the record replaces the placeholder object held above.
  auto confirmed = screen->feedComments.back();
  EXPECT_EQ(confirmed->text, " 八点行吗 ");
  EXPECT_TRUE(confirmed->commentId);
  EXPECT_EQ(confirmed->commentInfoByDic["reply"]["text"], "几点开始？");
  EXPECT_EQ(header(), "5条 评论");
  EXPECT_DOUBLE_EQ(cellAt(4)->contentView()->alpha(), 1.0);
  auto sent = host_->api().requests(std::string(kReply));
  ASSERT_EQ(sent.size(), 1u);
  // The reply is addressed by the id of the comment it answers, not by the invitation's.
  EXPECT_EQ(sent[0].formValue("cid"), commentIds_["几点开始？"]);
  EXPECT_EQ(sent[0].formValue("comment"), " 八点行吗 ");
  EXPECT_THAT(heard->heard, ElementsAre("+ 八点行吗 "));

  // A plain comment from the comment button.
  ASSERT_TRUE(driver.tap(screen->commentButton));
  driver.settle();
  EXPECT_EQ(screen->commentBar->placeHolderLabel->text(), "评论");
  ASSERT_NO_FATAL_FAILURE(type("好的"));
  ASSERT_NO_FATAL_FAILURE(send());
  // Four seeded, one reply and this one make 6. The size is reached as soon as the placeholder
  // appears, so the second condition is what waits for the service.
  ASSERT_TRUE(waitTicking([&] { return screen->feedComments.size() == 6 && !screen->feedComments.back()->isUnreal; }));
  EXPECT_TRUE(screen->feedComments.back()->commentInfoByDic["reply"].is_null());
  EXPECT_EQ(host_->api().requests(std::string(kCreate)).size(), 1u);
}

// Covers the ways a comment can fail: blank text is stopped before any request, while a refusal
// and an unreadable answer come after the placeholder is already in the list and must take it out
// again.
TEST_F(RubMealDetailCommentsTest, BlankRefusedAndUnansweredCommentsLeaveNoRow) {
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  // The line break acts as the send key, so this tries to send a single blank.
  ASSERT_NO_FATAL_FAILURE(type(" \n"));
  EXPECT_THAT(alertMessages(), ElementsAre(Detail::kEmptyCommentText));
  dismissAlerts();
  EXPECT_EQ(host_->api().requests(std::string(kCreate)).size(), 0u);
  EXPECT_EQ(screen->feedComments.size(), 4u);
  // The blank text would otherwise be put in front of what the cases type, and rowOf() would not
  // find it.
  screen->commentBar->clearText();

  struct Case {
    const char* what;
    std::function<void(service::ApiServer&)> answer;
    std::string tip;
  } cases[] = {
      {"refused", [](service::ApiServer& api) {
         api.setReply("POST", kCreate, service::ApiServer::failure("failed", "20101", "你已被禁言"));
       }, "你已被禁言"},
      {"unanswered", [](service::ApiServer& api) {
         api.setRawReply("POST", kCreate, "<html>bad gateway</html>", "text/html", 502);
       }, std::string(Detail::kSendFailedText)},
  };
  // The guard lives for one pass, so the second case starts from the real handler rather than from
  // the first one's refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto guard = swapRoute("POST", kCreate);
    c.answer(host_->api());
    host_->api().stall("POST", kCreate);
    ASSERT_NO_FATAL_FAILURE(type(c.what));
    ASSERT_NO_FATAL_FAILURE(send());
    // The placeholder stands after the four seeded rows, 0 to 3.
    EXPECT_EQ(rowOf(c.what), 4);
    host_->api().release();
    ASSERT_TRUE(waitTicking([&] { return rowOf(c.what) == -1; }));
    driver.settle();
    // A refusal shows the service's own words. The 502 page carries none that can be read, so the
    // screen falls back on its own text.
    EXPECT_EQ(hudText(), c.tip);
    EXPECT_EQ(header(), "4条 评论");
    EXPECT_TRUE(heard->heard.empty());
    waitHudGone();
  }
}

// ---- Deleting -------------------------------------------------------------------------------------

TEST_F(RubMealDetailCommentsTest, ARefusedOrUnansweredDeletionPutsTheCommentBackInItsRow) {
  // Deleting works the other way round from sending: row and count go at once and come back on
  // failure. The delegate hears of it after the service has agreed.
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  struct Case {
    const char* what;
    std::function<void(service::ApiServer&)> answer;
    std::string tip;
  } cases[] = {
      {"refused", [](service::ApiServer& api) {
         api.setReply("POST", kDestroy, service::ApiServer::failure("failed", "20101", "删除失败"));
       }, "删除失败"},
      {"unanswered", [](service::ApiServer& api) {
         api.setRawReply("POST", kDestroy, "<html>bad gateway</html>", "text/html", 502);
       }, std::string(Detail::kSendFailedText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto guard = swapRoute("POST", kDestroy);
    c.answer(host_->api());
    host_->api().stall("POST", kDestroy);
    // Row 2 is the user's own "我也想去", so the tap brings up the sheet. The second pass can use the
    // same number because the first must have put the comment back in exactly this place.
    ASSERT_TRUE(tapRow(2));
    ASSERT_TRUE(driver.tapActionSheetButton(Detail::kDeleteTitle));
    driver.settle();
    EXPECT_THAT(texts(), ElementsAre("几点开始？", "七点", "带上我")) << "removed at once";
    EXPECT_EQ(header(), "3条 评论");
    host_->api().release();
    ASSERT_TRUE(waitTicking([&] { return screen->feedComments.size() == 4; }));
    driver.settle();
    EXPECT_THAT(texts(), ElementsAre("几点开始？", "七点", "我也想去", "带上我"));
    EXPECT_EQ(header(), "4条 评论");
    EXPECT_EQ(hudText(), c.tip);
    waitHudGone();
  }
  // Looks into the service's store directly, to tell a comment that was really kept from one that
  // is merely shown again.
  service::FeedStore feeds{host_->store()};
  EXPECT_TRUE(feeds.comment(std::stoll(commentIds_["我也想去"])));
  EXPECT_TRUE(heard->heard.empty());

  // Accepted: it stays away, and so does the service's copy.
  ASSERT_TRUE(tapRow(2));
  ASSERT_TRUE(driver.tapActionSheetButton(Detail::kDeleteTitle));
  // Waits for the delegate's report, since the row disappears before the service answers and its
  // absence would prove nothing.
  ASSERT_TRUE(waitTicking([&] { return !heard->heard.empty(); }));
  driver.settle();
  EXPECT_THAT(texts(), ElementsAre("几点开始？", "七点", "带上我"));
  EXPECT_EQ(header(), "3条 评论");
  EXPECT_FALSE(feeds.comment(std::stoll(commentIds_["我也想去"])));
  EXPECT_THAT(heard->heard, ElementsAre("-我也想去"));
}

// ---- The rows' menu and taps ------------------------------------------------------------------------

TEST_F(RubMealDetailCommentsTest, TheMenuOffersDeletingToTheAuthorAndTheHost) {
  struct Case {
    Which meal;
    size_t rows;
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {kHotpot, 4, "我也想去", {"复制", "删除"}},  // my own
      {kHotpot, 4, "带上我", {"复制"}},            // a stranger's under B's invitation
      {kMine, 2, "我来了", {"复制", "删除"}},      // a stranger's under mine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NO_FATAL_FAILURE(open(c.meal, c.rows));
    EXPECT_EQ(menuTitles(rowOf(c.text)), c.items);
    // Leaves the pushed screen so each case starts from the root of the navigation stack.
    nav->popToRootViewController(false);
    driver.settle();
  }

  // The host deletes a stranger's comment through the menu; copying takes the text.
  ASSERT_NO_FATAL_FAILURE(open(kMine, 2));
  // Needed for more than the count: the long press makes "我来了" the target of the two actions
  // below.
  ASSERT_EQ(menuTitles(rowOf("我来了")).size(), 2u);
  auto menu = &ui::MenuController::shared();
  ASSERT_TRUE(screen->performAction(Detail::kCopyReplyTextAction, menu));
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "我来了");
  EXPECT_FALSE(screen->canPerformAction(Detail::kCopyReplyTextAction, nullptr)) << "only the shared menu asks";
  ASSERT_TRUE(screen->performAction(Detail::kDeleteCommentAction, menu));
  // The first report in this test, because the cases above only opened menus.
  ASSERT_TRUE(waitTicking([&] { return heard->heard.size() == 1; }));
  EXPECT_THAT(texts(), ElementsAre("欢迎"));
  EXPECT_EQ(header(), "1条 评论");

  // Tapping a stranger's comment answers it, even for the host.
  ASSERT_NO_FATAL_FAILURE(open(kMine, 1));
  auto guard = swapRoute("POST", kCreate);
  host_->api().stall("POST", kCreate);
  ASSERT_NO_FATAL_FAILURE(type("占位"));
  ASSERT_NO_FATAL_FAILURE(send());
  ASSERT_EQ(screen->feedComments.size(), 2u);
  // A placeholder cannot be deleted from the menu.
  ASSERT_EQ(menuTitles(1), (std::vector<std::string>{"复制", "删除"}));
  // The menu does list "删除" for the placeholder, as it is the user's own, but with no id to send
  // the action leaves the row and asks nothing. The single request counted below is the earlier
  // deletion of "我来了".
  screen->doDeleteCommentSheetAction();
  EXPECT_EQ(screen->feedComments.size(), 2u);
  EXPECT_EQ(host_->api().requests(std::string(kDestroy)).size(), 1u);
}

// What a tap does depends on the author and on whether the bar is editing: an own comment brings
// the sheet, another's starts a reply, and a tap during editing just ends it.
TEST_F(RubMealDetailCommentsTest, TapsAnswerOthersOfferDeletingOwnAndOpenProfiles) {
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  // Own: the sheet with "删除" and "取消".
  ASSERT_TRUE(tapRow(rowOf("我也想去")));
  EXPECT_TRUE(driver.isShowing(Detail::kDeleteTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(Detail::kCancelTitle));
  driver.settle();
  EXPECT_EQ(screen->feedComments.size(), 4u);
  EXPECT_FALSE(screen->commentBar->isEditing());

  // Someone else's: the reply starts; tapped again while editing, it stops.
  ASSERT_TRUE(tapRow(rowOf("带上我")));
  EXPECT_TRUE(screen->commentBar->isEditing());
  ASSERT_TRUE(screen->commentBar->replyCommentInfo());
  EXPECT_EQ(screen->commentBar->replyCommentInfo()->text, "带上我");
  // A different row on purpose: the tap closes the bar and does not move the reply over to "七点".
  ASSERT_TRUE(tapRow(rowOf("七点")));
  EXPECT_FALSE(screen->commentBar->isEditing());
  EXPECT_FALSE(screen->commentBar->replyCommentInfo());

  // The avatar opens its author's profile.
  auto cell = cellAt(rowOf("带上我"));
  ASSERT_TRUE(cell && cell->userAvatarView);
  ASSERT_TRUE(driver.tap(cell->userAvatarView));
  driver.settle();
  ASSERT_EQ(nav->topViewController()->className(), "PersonalProfileViewController");
}

// ---- A notice's comment -----------------------------------------------------------------------------

TEST_F(RubMealDetailCommentsTest, ANoticesCommentIsBroughtAboveTheBarOrAnswered) {
  // Builds the edit that open() runs, giving the screen the comment a notice would name. The text
  // is captured by value because the returned function runs after this call has ended. A text that
  // was not seeded, such as "gone", gets the id "999999", which matches no row.
  auto named = [&](const std::string& text) {
    return [this, text](KRScreenFactories::RubMealDetailArgs& args) {
      args.selCommentInfo = std::make_shared<KRFeedCommentInfo>();
      args.selCommentInfo->commentId = commentIds_.count(text) ? commentIds_[text] : "999999";
      args.selCommentInfo->userInfo = std::make_shared<KRUserInfo>();
      args.selCommentInfo->userInfo->setNickName("小美");
    };
  };
  // Shown: the row's bottom meets the bar.
  ASSERT_NO_FATAL_FAILURE(open(kLong, kLongComments, named("第20条"), true));
  // Half a point of tolerance allows for rounding in the layout.
  EXPECT_NEAR(rowBottomInView(19), barTop(), 0.5);
  EXPECT_FALSE(screen->commentBar->isEditing());
  nav->popToRootViewController(false);
  driver.settle();

  // Answered: the bar opens replying to it.
  open(kLong, kLongComments, [&](KRScreenFactories::RubMealDetailArgs& args) {
    named("第20条")(args);
    args.bCommit = true;
  }, true);
  // An ASSERT inside open() leaves open() alone. Without this check the test would go on with a
  // screen that is missing or not ready.
  if (HasFatalFailure()) return;
  EXPECT_TRUE(screen->commentBar->isEditing());
  ASSERT_TRUE(screen->commentBar->replyCommentInfo());
  EXPECT_EQ(screen->commentBar->replyCommentInfo()->commentId, commentIds_["第20条"]);
  // The name comes from the notice's own user record, set in `named`.
  EXPECT_EQ(screen->commentBar->placeHolderLabel->text(), "回复 小美:");
  EXPECT_NEAR(rowBottomInView(19), barTop(), 0.5) << "kept just above the bar";
  nav->popToRootViewController(false);
  driver.settle();

  // A comment not among those read changes nothing.
  open(kLong, kLongComments, [&](KRScreenFactories::RubMealDetailArgs& args) {
    named("gone")(args);
    args.bCommit = true;
  }, true);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(screen->commentBar->isEditing());
  EXPECT_FALSE(screen->commentBar->replyCommentInfo());
}

// ---- The bar ----------------------------------------------------------------------------------------

TEST_F(RubMealDetailCommentsTest, TheLimitIsHalfTheConfiguredMaximumInChineseAsciiAndComposition) {
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  ASSERT_EQ(screen->commentBar->maxReplyTextLength, 140);
  // Two different alerts: this one when text has been shortened to the limit, the next when new
  // input is turned away and the text stays as it was.
  const std::string cut = "回复文字不可以超过140个字符,已截断";
  const std::string refused = "回复文字不可以超过140个字符";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // `first` is typed, then `then` is added, either as finished text or, with `marked`, as a
  // composition still open. `kept` and `alerts` are what must be left after both.
  struct Case {
    const char* what;
    std::string first, then;
    bool marked;
    std::string kept;
    std::vector<std::string> alerts;
  } cases[] = {
      {"140 Chinese characters", repeat("饭", 140), "", false, repeat("饭", 140), {}},
      {"a 141st is cut", repeat("饭", 140), "菜", false, repeat("饭", 140), {cut}},
      {"280 letters count 140", repeat("a", 280), "", false, repeat("a", 280), {}},
      {"a 281st letter is cut", repeat("a", 280), "b", false, repeat("a", 280), {cut}},
      {"composing is not cut", repeat("饭", 140), "ni", true, repeat("饭", 140) + "ni", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has to start from an empty bar, or the previous case's text would count towards
    // the limit.
    screen->commentBar->clearText();
    ASSERT_NO_FATAL_FAILURE(type(c.first));
    if (!c.then.empty()) {
      if (c.marked) ASSERT_TRUE(driver.setMarkedText(c.then));
      else ASSERT_TRUE(driver.typeText(c.then));
      driver.settle();
    }
    EXPECT_EQ(screen->commentBar->text(), c.kept);
    EXPECT_EQ(alertMessages(), c.alerts);
    dismissAlerts();
    // An ASCII letter counts half, so 140 characters and "ni" make 141: over the limit, yet left
    // alone while composing. "你" is then refused and the text stays. "ma" takes the place of "ni",
    // and committing it applies the cut, back to 140.
    if (c.marked) {
      // Over the limit while composing: further text is refused; a
      // composition committed past the limit is cut then.
      driver.typeText("你");
      driver.settle();
      EXPECT_EQ(screen->commentBar->text(), c.kept);
      EXPECT_THAT(alertMessages(), ElementsAre(refused));
      dismissAlerts();
      ASSERT_TRUE(driver.setMarkedText("ma"));
      ASSERT_TRUE(driver.unmarkText());
      driver.settle();
      EXPECT_EQ(screen->commentBar->text(), repeat("饭", 140));
      EXPECT_THAT(alertMessages(), ElementsAre(cut));
      dismissAlerts();
    }
  }
  EXPECT_EQ(host_->api().requests(std::string(kCreate)).size(), 0u);
}

// Sends once by the return key and once by a line break at the end of typed text. Both must reach
// the service without the break, and the bar must be empty in between, or the second text would
// read "一二".
TEST_F(RubMealDetailCommentsTest, TheSendKeyNeverInsertsALineBreak) {
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  ASSERT_NO_FATAL_FAILURE(type("一"));
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(type("二\n"));
  ASSERT_TRUE(waitTicking([&] { return host_->api().requests(std::string(kCreate)).size() == 2; }));
  std::vector<std::string> sent;
  for (const auto& r : host_->api().requests(std::string(kCreate))) sent.push_back(r.formValue("comment").value_or("?"));
  // Two requests on their way at once may arrive in either order.
  EXPECT_THAT(sent, testing::UnorderedElementsAre("一", "二"));
  EXPECT_EQ(screen->commentBar->text(), "");
}

// Compares the bar's top with its resting place as the keyboard comes and goes, first for the
// bar's own keyboard, then under another screen, then for the dialog's.
TEST_F(RubMealDetailCommentsTest, TheBarFollowsTheKeyboardOnlyOnTopAndWithoutADialog) {
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  const double resting = restingBarTop();
  EXPECT_DOUBLE_EQ(barTop(), resting);
  ASSERT_TRUE(driver.tap(screen->commentButton));
  driver.settle();
  // The toolbar keeps its height here, so its top rises by exactly the keyboard's.
  const double aboveKeyboard = resting - ui::Keyboard::kHeight;
  EXPECT_DOUBLE_EQ(barTop(), aboveKeyboard);
  EXPECT_DOUBLE_EQ(screen->tableView->frame().maxY(), aboveKeyboard) << "the list ends at the bar";
  dragTable();
  EXPECT_DOUBLE_EQ(barTop(), resting);
  EXPECT_FALSE(ui::Keyboard::isVisible());
  // A precondition for the next check: if the two bars were equally tall, the list's foot and the
  // resting bar's top would coincide and the check could not tell them apart.
  ASSERT_LT(restingListFoot(), resting) << "the bottom bar is the taller";
  EXPECT_DOUBLE_EQ(screen->tableView->frame().maxY(), restingListFoot())
      << "no row ends under the bottom bar";

  // Under another screen the keyboard is that screen's.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver.settle();
  EXPECT_FALSE(screen->commentBarShouldFollowKeyboard(*screen->commentBar));
  nav->popViewController(false);
  driver.settle();
  EXPECT_TRUE(screen->commentBarShouldFollowKeyboard(*screen->commentBar));

  // The application dialog's keyboard leaves the bar where it is.
  ASSERT_TRUE(driver.tap(screen->bottomButton));
  driver.settle();
  ASSERT_TRUE(screen->isCustomerAlertShow);
  // Brings up the keyboard for a text view outside the bar; asserting that it is visible keeps the
  // last check from passing for want of a keyboard.
  ASSERT_TRUE(driver.tap(screen->customerAlert->textview));
  driver.settle();
  ASSERT_TRUE(ui::Keyboard::isVisible());
  EXPECT_DOUBLE_EQ(barTop(), resting);
}

// A plain comment's keyboard or panel brings the list's end above the bar:
// the last commenter's row, avatar and all, stays in sight.
TEST_F(RubMealDetailCommentsTest, TheLastCommentStaysWholeAboveTheRisenBar) {
  // One comment under a short invitation fits the whole table, though not
  // the room the title bar leaves it.
  for (Which meal : {kOneComment, kMine, kHotpot, kLong}) {
    SCOPED_TRACE(int(meal));
    // Must agree with the counts seeded in seedMore(), as open() waits for exactly this many rows.
    const size_t rows = meal == kOneComment ? 1 : meal == kMine ? 2 : meal == kHotpot ? 4 : size_t(kLongComments);
    ASSERT_NO_FATAL_FAILURE(open(meal, rows));
    const int last = int(rows) - 1;
    ASSERT_TRUE(driver.tap(screen->commentButton));
    driver.settle();
    ASSERT_TRUE(ui::Keyboard::isVisible());
    EXPECT_LE(rowBottomInView(last), barTop() + 0.5) << "not under the bar";
    // Together with the check above this brackets the row: its bottom may lie above the bar by no
    // more than the list's bottom inset, half a point aside. A list that was not scrolled to its
    // end fails here.
    EXPECT_GE(rowBottomInView(last), barTop() - screen->tableView->contentInset().bottom - 0.5)
        << "the list shows its end";
    // Asks the table directly. cellAt() would scroll the row into view and so hide the very
    // failure being looked for.
    auto cell = std::dynamic_pointer_cast<FeedCommentCell>(screen->tableView->cellForRowAtIndexPath({0, last}));
    ASSERT_TRUE(cell) << "the last row is drawn";
    // The avatar's bounds are carried over into the screen's view, where barTop() is measured.
    const ui::Rect avatar = cell->userAvatarView->convertRect(cell->userAvatarView->bounds(), screen->view().get());
    EXPECT_LE(avatar.maxY(), barTop() + 0.5);
    if (meal == kOneComment) uitest::keepScreenshot(driver, "meal_detail_comment_keyboard_only_row");
    ASSERT_TRUE(driver.tap(screen->commentBar->expressionBtn));
    driver.settle();
    EXPECT_LE(rowBottomInView(last), barTop() + 0.5) << "the panels keep it in sight too";
    EXPECT_GE(rowBottomInView(last), barTop() - screen->tableView->contentInset().bottom - 0.5);
    // Puts the panel away before the screen is left, so the next meal starts with the bar at rest.
    dragTable();
    nav->popViewController(false);
    driver.settle();
  }
}

// Replying pins the answered row to the bar, and it has to stay there when the keyboard gives way
// to a panel of another height. Whether dragging then drops the reply target depends on whether
// text has been typed.
TEST_F(RubMealDetailCommentsTest, ThePanelsWhileReplyingKeepTheRowAboveTheBarAndDraggingClosesAll) {
  ASSERT_NO_FATAL_FAILURE(open(kLong, kLongComments));
  ASSERT_TRUE(tapRow(10));
  ASSERT_TRUE(screen->commentBar->replyCommentInfo());
  // tapRow() had put the row in the middle, so finding it at the bar shows that starting the reply
  // moved it.
  EXPECT_NEAR(rowBottomInView(10), barTop(), 0.5);
  ASSERT_TRUE(driver.tap(screen->commentBar->expressionBtn));
  driver.settle();
  ASSERT_TRUE(screen->commentBar->isExpressionOpen());
  // The panel begins where the toolbar ends, with neither gap nor overlap.
  EXPECT_DOUBLE_EQ(barTop() + screen->commentBar->toolbarContainerView->frame().height(),
                   screen->commentBar->expressionView->frame().y());
  EXPECT_NEAR(rowBottomInView(10), barTop(), 0.5) << "still just above the bar";
  EXPECT_EQ(screen->commentBar->placeHolderLabel->text(), "回复 小美:");
  uitest::keepScreenshot(driver, "meal_detail_comment_panels_replying");

  // Dragging with an empty text closes the panels and forgets whom it answered.
  dragTable();
  EXPECT_FALSE(screen->commentBar->isExpressionOpen());
  EXPECT_FALSE(screen->commentBar->replyCommentInfo());
  EXPECT_DOUBLE_EQ(barTop(), restingBarTop());

  // With text typed the reply target stays.
  ASSERT_TRUE(tapRow(12));
  // The bar is already editing, so type() skips the comment button and the reply to "第13条" goes
  // on.
  ASSERT_NO_FATAL_FAILURE(type("好"));
  dragTable();
  EXPECT_FALSE(ui::Keyboard::isVisible());
  ASSERT_TRUE(screen->commentBar->replyCommentInfo());
  EXPECT_EQ(screen->commentBar->replyCommentInfo()->text, "第13条");
}

// Repeats the drag and the send under an older system version and checks the list's foot along
// with the bar, since both have to come back down.
TEST_F(RubMealDetailCommentsTest, BeforeSixTheScreenTakesTheBarDownAfterASendAndADrag) {
  // Set before open(), so the screen is built and laid out under this version; TearDown() puts
  // "7.0" back.
  ui::Device::currentDevice().systemVersion = "5.1";
  ASSERT_NO_FATAL_FAILURE(open(kHotpot, 4));
  ASSERT_TRUE(driver.tap(screen->commentButton));
  driver.settle();
  ASSERT_TRUE(driver.tap(screen->commentBar->expressionBtn));
  driver.settle();
  // Makes sure the panel has raised the bar; otherwise finding it at rest after the drag would
  // prove nothing.
  ASSERT_LT(barTop(), restingBarTop());
  dragTable();
  EXPECT_DOUBLE_EQ(barTop(), restingBarTop());
  EXPECT_DOUBLE_EQ(screen->tableView->frame().maxY(), restingListFoot());

  ASSERT_NO_FATAL_FAILURE(type("老系统"));
  ASSERT_LT(barTop(), restingBarTop());
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_DOUBLE_EQ(barTop(), restingBarTop());
  EXPECT_DOUBLE_EQ(screen->tableView->frame().maxY(), restingListFoot());
  // The bar's position was checked right after the tap; this then waits until the comment has
  // reached the service.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requests(std::string(kCreate)).size() == 1; }));
  screen->tableView->scrollToRowAtIndexPath({0, int(screen->feedComments.size()) - 1},
                                            ui::TableViewScrollPosition::Bottom, false);
  driver.settle();
  uitest::keepScreenshot(driver, "meal_detail_comment_sent_old_system");
}

// With isRubMeal set the screen has no comment bar, so the list runs to the view's lower edge.
// type(), send() and barTop() go through the bar and must not be used in such a test.
TEST_F(RubMealDetailCommentsTest, JustPublishedHasNoBarButShowsTheComments) {
  ASSERT_NO_FATAL_FAILURE(open(kMine, 2, [](KRScreenFactories::RubMealDetailArgs& args) { args.isRubMeal = true; }));
  EXPECT_FALSE(screen->commentBar);
  EXPECT_DOUBLE_EQ(screen->tableView->frame().maxY(), screen->view()->bounds().height());
  // Called directly to show that the action copes with a missing bar and raises no keyboard.
  screen->commentAction();
  EXPECT_FALSE(ui::Keyboard::isVisible());
}

}  // namespace rub_meal_detail_comments_test
}  // namespace parlix
