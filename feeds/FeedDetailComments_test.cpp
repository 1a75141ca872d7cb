// The feed detail screen's comments and likes as a person uses them, on a
// signed-in client whose requests the test answers: comment pages and the
// earlier page, sending and replying with placeholders, deleting (and the
// service refusing it), likes and activity joins, the comment menu, and
// what the opener hears.

#include "feeds/FeedDetailViewController.h"
#include "feeds/test/FeedScreensTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedCommentCell.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "data/test/SignedInDataTest.h"
#include "feeds/KRFeedsSetup.h"
#include "feeds/test/FeedDetailFinger.h"
#include "feeds/test/FeedDetailOpener.h"
#include "platform/base/Url.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace feed_detail_comments_test {

using nlohmann::json;
using Screen = FeedDetailViewController;
using Request = KorvaleEngine::ShortRequest;
using testing::ElementsAre;
using testing::Pair;

constexpr std::string_view kShow = "/groups/comments/show";
constexpr std::string_view kCreate = "/groups/comments/create";
constexpr std::string_view kReply = "/groups/comments/reply";
constexpr std::string_view kDestroy = "/groups/comments/destroy";
constexpr std::string_view kLikes = "/groups/like/timeline";
constexpr std::string_view kLike = "/groups/like/create";
constexpr std::string_view kUnlike = "/groups/like/destroy";
constexpr std::string_view kJoin = "/groups/like/activity/join";
constexpr const char* kMe = "10001";  // the fixture's signed-in uid

// wang() and li() are other people, while me() carries the signed-in uid. That uid decides whether
// a comment counts as one's own and may be deleted.
json wang() { return test::user("20001", "小王"); }
json li() { return test::user("20002", "小李"); }
json me() { return test::user(kMe, "我"); }

// A list of one would otherwise read as that one object.
json page(const std::vector<json>& comments, json cursor) {
  // There is no apistatus here, unlike in ok() and failure(); the screen reads such a page as a
  // success. A next_cursor of -1 means that no earlier page is left.
  return {{"result", {{"group_comments", json(comments)}, {"next_cursor", std::move(cursor)}}}};
}
// The error_zh_CN text is what the screen is expected to show, so a test can tell the service's
// own words from the app's built-in messages.
json failure(const std::string& text) {
  return {{"apistatus", 0}, {"result", {{"error_code", "20101"}, {"error_zh_CN", text}}}};
}
json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }

// Gives nothing for a missing key, which differs from a key with an empty value. If a key occurs
// twice, the first one counts.
std::optional<std::string> param(const Request& r, std::string_view key) {
  for (const auto& [k, v] : base::parseQuery(r.params))
    if (k == key) return v;
  return std::nullopt;
}

using Opener = test::FeedDetailOpener;

// No service runs here: a request stays open until the test answers it, so a test can look at the
// screen between the request and its answer and can choose the order of answers.
class FeedDetailCommentsTest : public test::FeedScreensTest, protected test::FeedDetailFinger {
 protected:
  void SetUp() override {
    FeedScreensTest::SetUp();
    engine_->setGlobalDefaultConfig({{"limits", {{"comment", {{"max", 280}}}}}});
    // The same name as in me(), so the signed-in user is called the same in the client's own
    // record and in the answers.
    setUserRecord({{"name", "我"}});
    showNavigation();
    driver_.settle();
  }

  void TearDown() override {
    ui::MenuController::shared().setMenuVisible(false);
    // The navigation holds the screen as well, so it is closed before the fixture lets go of its
    // own pointer. The screen factories are shared by the process and are reset for the next test.
    closeNavigation();
    screen_.reset();
    KRScreenFactories::resetForTesting();
    FeedScreensTest::TearDown();
  }

  // Opens the screen on a feed as a list does; `settle` false leaves the
  // cached replies unread.
  void open(json feed, bool settle = true) {
    // Makes a new screen on every call, so a test that loops over cases starts each one without
    // the rows of the last. The feed and the delegate must be set before the push, because
    // settling afterwards already sends the first requests.
    screen_ = std::make_shared<Screen>();
    screen_->feedInfo = test::feed(std::move(feed));
    screen_->delegate = opener_;
    nav_->pushViewController(screen_, false);
    if (settle) driver_.settle();
  }
  // Answers only the comment page. The request for the likes stays open, so tests that need the
  // likes in place answer it themselves. The default cursor of -1 leaves no earlier page.
  void openWithComments(const std::vector<json>& comments, json cursor = -1, json feed = {{"id", "f1"}}) {
    open(std::move(feed));
    answerLast(kShow, page(comments, std::move(cursor)));
  }

  std::vector<Request> sent(std::string_view path) const { return sentTo(std::string(path)); }
  // Requests already answered stay in the list, so the newest one is taken: after a reopening that
  // is the current screen's. A reply of nullopt stands for no answer from the service.
  void answerLast(std::string_view path, const std::optional<json>& reply) {
    auto requests = sent(path);
    ASSERT_FALSE(requests.empty()) << path;
    ASSERT_NO_FATAL_FAILURE(answer(requests.back().tag, reply));
    driver_.settle();
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : screen_->feedComments) out.push_back(c->text.value_or(""));
    return out;
  }
  uitest::UIDriver& finger() override { return driver_; }
  const std::shared_ptr<FeedDetailViewController>& detail() const override { return screen_; }
  // Returns false when the row has no cell or the tap did not land, so callers must check it. What
  // a tap does depends on the row: one's own comment brings up a sheet with delete, someone else's
  // starts a reply.
  bool tapRow(int row) {
    auto cell = cellAt(row);
    if (!cell || !driver_.tap(cell)) return false;
    driver_.settle();
    return true;
  }
  void type(std::string_view text) {
    // After a tap on a row the input is already open for the reply, so it is opened here only when
    // needed.
    if (!screen_->commentBar->isEditing()) screen_->commentBar->beginEditing();
    driver_.settle();
    ASSERT_TRUE(driver_.typeText(text));
  }
  void send() {
    ASSERT_TRUE(driver_.tap(screen_->commentBar->emotionSendBtn));
    driver_.settle();
  }
  std::string hudText() const {
    auto hud = ui::ProgressHUD::HUDForView(screen_->view());
    return hud ? hud->detailsLabelText() : std::string();
  }
  // Alerts and the HUD are separate: a blank comment is refused with an alert, while errors from
  // the service show in the HUD read by hudText().
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  std::vector<std::string> menuTitles() const {
    std::vector<std::string> out;
    for (const auto& item : ui::MenuController::shared().visibleItems()) out.push_back(item.title);
    return out;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<Screen> screen_;
  std::shared_ptr<Opener> opener_ = std::make_shared<Opener>();
};

// ---- Pages ----------------------------------------------------------------------------------

TEST_F(FeedDetailCommentsTest, NewestPageThenEarlierPagesAboveIt) {
  open({{"id", "f1"}});
  auto first = sent(kShow);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(param(first[0], "id"), "f1");
  // A cursor of -1 asks for the newest page; later pages send back the next_cursor of the page
  // before.
  EXPECT_EQ(param(first[0], "cursor"), "-1");
  EXPECT_EQ(param(first[0], "count"), "100");
  EXPECT_EQ(param(first[0], "sort"), "0");
  EXPECT_FALSE(param(first[0], "since_id"));
  // The cursor may come as text, and beyond 32 bits.
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kShow, page({test::comment("3", wang(), "三"), test::comment("4", li(), "四")}, "8589934592")));
  EXPECT_THAT(texts(), ElementsAre("三", "四"));
  // 8589934592 is 2 to the power of 33. Cut to 32 bits it would become 0, so this fails if the
  // cursor is narrowed anywhere on its way.
  EXPECT_EQ(screen_->nextCursor, 8589934592);
  EXPECT_TRUE(driver_.isShowing("三"));

  ASSERT_TRUE(tapEarlierComments());
  ASSERT_TRUE(tapEarlierComments());  // the page is on its way: not asked twice
  auto earlier = sent(kShow);
  ASSERT_EQ(earlier.size(), 2u);
  EXPECT_EQ(param(earlier[1], "cursor"), "8589934592");
  EXPECT_EQ(param(earlier[1], "count"), "100");
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kShow, page({test::comment("1", wang(), "一"), test::comment("2", li(), "二")}, -1)));
  // The earlier page goes in above the rows already shown, and both keep their own order.
  EXPECT_THAT(texts(), ElementsAre("一", "二", "三", "四"));
  EXPECT_EQ(screen_->nextCursor, Screen::kNoMoreComments);

  EXPECT_TRUE(screen_->commentMoreContainerView->isHidden()) << "no earlier page is left";
  // Calls the action directly, past the hidden button: the action itself must also refuse to ask
  // when no page is left.
  screen_->commentMoreClickAction();
  EXPECT_EQ(sent(kShow).size(), 2u);
}

TEST_F(FeedDetailCommentsTest, OddPagesShowWhatTheyCanAndThrowNothing) {
  struct Case {
    const char* name;
    json result;
    std::vector<std::string> rows;
    int64_t cursor;
  };
  // The rows and the cursor are read independently. A list that is really text gives no rows but
  // keeps its cursor 5; a missing cursor or one like "abc" ends the paging. Among mixed entries
  // "x" and 3 are skipped and the one real comment stays.
  const Case cases[] = {
      {"list as text", {{"group_comments", "不是列表"}, {"next_cursor", 5}}, {}, 5},
      {"list as object", {{"group_comments", {{"id", "1"}}}}, {}, Screen::kNoMoreComments},
      {"entries not objects",
       {{"group_comments", json::array({"x", 3, test::comment("9", wang(), "留下")})}, {"next_cursor", "abc"}},
       {"留下"},
       Screen::kNoMoreComments},
      {"result not an object", json("oops"), {}, Screen::kNoMoreComments},
  };
  for (const auto& c : cases) {
    open({{"id", "f1"}});
    ASSERT_NO_FATAL_FAILURE(answerLast(kShow, ok(c.result)));
    EXPECT_EQ(texts(), c.rows) << c.name;
    EXPECT_EQ(screen_->nextCursor, c.cursor) << c.name;
    // Leaves the screen so that the next case opens on the root. The request list keeps growing,
    // which is why answerLast picks the newest.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(FeedDetailCommentsTest, FailedPageKeepsTheRowsAndShowsTheError) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "一")}, 7));
  ASSERT_TRUE(tapEarlierComments());
  ASSERT_NO_FATAL_FAILURE(answerLast(kShow, failure("评论读不到")));
  EXPECT_THAT(texts(), ElementsAre("一"));
  // The cursor stays at 7, so the same earlier page can be asked for again after the failure.
  EXPECT_EQ(screen_->nextCursor, 7);
  EXPECT_EQ(hudText(), "评论读不到");
}

TEST_F(FeedDetailCommentsTest, StoredPageShowsFirstButNeverOverLiveRows) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "旧的")}));
  // What the service answered is stored under the page's address.
  const Request live = sent(kShow).back();
  // Stored pages are found by the request's address and parameters together. The test writes the
  // page under those of the request just sent, and opening the same feed again asks for the same
  // ones, so the new screen finds it.
  engine_->saveCacheWithString(page({test::comment("1", wang(), "旧的")}, -1).dump(), live.url + "?" + live.params);
  nav_->popToRootViewController(false);
  driver_.settle();

  open({{"id", "f1"}});
  EXPECT_THAT(texts(), ElementsAre("旧的")) << "the stored page before the service answers";
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kShow, page({test::comment("1", wang(), "旧的"), test::comment("2", li(), "新的")}, -1)));
  EXPECT_THAT(texts(), ElementsAre("旧的", "新的"));
  nav_->popToRootViewController(false);
  driver_.settle();

  // The service answers before the stored page is read: the stored page is dropped.
  open({{"id", "f1"}}, false);
  // The screen was opened without settling, so the stored page has not been read yet. The settling
  // inside answerLast and the one below give it the chance to arrive late, and it must not replace
  // the live row.
  ASSERT_NO_FATAL_FAILURE(answerLast(kShow, page({test::comment("5", li(), "最新")}, -1)));
  driver_.settle();
  EXPECT_THAT(texts(), ElementsAre("最新"));
}

// ---- Sending --------------------------------------------------------------------------------

TEST_F(FeedDetailCommentsTest, ACommentShowsAtOnceAndTheServiceRecordReplacesIt) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "一")}));
  ASSERT_NO_FATAL_FAILURE(type("  你好"));
  ASSERT_NO_FATAL_FAILURE(send());
  auto create = sent(kCreate);
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(param(create[0], "id"), "f1");
  EXPECT_EQ(param(create[0], "comment"), "  你好") << "sent as typed";
  EXPECT_EQ(screen_->commentBar->text(), "");
  ASSERT_THAT(texts(), ElementsAre("一", "  你好"));
  // Kept for comparison with the row after the answer: the service's record comes in as a new
  // object, so code that holds on to a placeholder would be left with a row no longer in the list.
  auto placeholder = screen_->feedComments.back();
  EXPECT_TRUE(placeholder->isUnreal);
  auto row = cellAt(1);
  ASSERT_TRUE(row);
  // A row waiting for the service is drawn at 0.6 opacity and returns to 1.0 once confirmed.
  EXPECT_DOUBLE_EQ(row->contentView()->alpha(), 0.6);
  uitest::keepScreenshot(driver_, "feed_detail_comment_placeholder");
  EXPECT_TRUE(opener_->heard.empty()) << "nothing confirmed yet";

  ASSERT_NO_FATAL_FAILURE(answer(create[0].tag, ok(test::comment("2", me(), "  你好"))));
  driver_.settle();
  ASSERT_EQ(screen_->feedComments.size(), 2u);
  EXPECT_NE(screen_->feedComments.back(), placeholder);
  EXPECT_EQ(screen_->feedComments.back()->commentId, "2");
  EXPECT_FALSE(screen_->feedComments.back()->isUnreal);
  EXPECT_DOUBLE_EQ(cellAt(1)->contentView()->alpha(), 1.0);
  // The feed came without a count, so it goes from 0 to 1. Placeholder and confirmation together
  // count as one comment.
  EXPECT_EQ(screen_->feedInfo->commentCount, 1);
  // The opener gets the text untrimmed: the space after "comment" and the two typed ones make
  // three.
  EXPECT_THAT(opener_->heard, ElementsAre(Pair("comment   你好", true)));
}

TEST_F(FeedDetailCommentsTest, ABlankCommentIsRefused) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({}));
  // Blanks alone count as empty, though leading blanks before a text are sent as typed. The
  // refusal happens in the client: no request leaves and no placeholder appears.
  ASSERT_NO_FATAL_FAILURE(type("  "));
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_THAT(alertMessages(), ElementsAre(std::string(Screen::kEmptyCommentText)));
  EXPECT_TRUE(sent(kCreate).empty());
  EXPECT_TRUE(screen_->feedComments.empty());
}

TEST_F(FeedDetailCommentsTest, AFailedCommentLosesItsPlaceholder) {
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string shown;
  };
  // When the service refuses, its own words are shown; without a reply there are none, and the
  // built-in text for a failed sending takes their place.
  const Case cases[] = {
      {"refused", failure("你已被禁言"), "你已被禁言"},
      {"no reply", std::nullopt, std::string(Screen::kSendFailedText)},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "一")}));
    ASSERT_NO_FATAL_FAILURE(type("说一句"));
    ASSERT_NO_FATAL_FAILURE(send());
    ASSERT_THAT(texts(), ElementsAre("一", "说一句")) << c.name;
    ASSERT_NO_FATAL_FAILURE(answerLast(kCreate, c.reply));
    EXPECT_THAT(texts(), ElementsAre("一")) << c.name;
    EXPECT_FALSE(driver_.isShowing("说一句")) << c.name;
    EXPECT_EQ(hudText(), c.shown) << c.name;
    // Only the built-in message is checked for its warning picture and for how long it stays: the
    // clock moves 1.6 seconds, just past the 1.5 it is shown for.
    if (!c.reply) {
      auto hud = ui::ProgressHUD::HUDForView(screen_->view());
      auto picture = std::dynamic_pointer_cast<ui::ImageView>(hud->customView());
      ASSERT_TRUE(picture && picture->image()) << c.name;
      EXPECT_EQ(picture->image()->name(), utils::KRUIUtils::kWarningPicture);
      env_.advance(1.6);
      driver_.settle();
      EXPECT_FALSE(ui::ProgressHUD::HUDForView(screen_->view())) << "gone after 1.5 s";
    }
    EXPECT_EQ(screen_->feedInfo->commentCount, 0) << c.name;
    // The opener is shared by both cases, so neither of them may have told it anything. It hears
    // of a comment only when the service has confirmed it.
    EXPECT_TRUE(opener_->heard.empty()) << c.name;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(FeedDetailCommentsTest, ARepliedRowNamesWhomItAnswers) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "去哪"), test::comment("2", li(), "山上")}));
  ASSERT_TRUE(tapRow(0));
  // A tap on someone else's comment sets the reply target and opens the input. Sending with a
  // target uses the reply request with the comment's id as cid, and clears the target, so the next
  // text is an ordinary comment.
  ASSERT_EQ(screen_->commentBar->replyCommentInfo(), screen_->feedComments[0]);
  EXPECT_TRUE(screen_->commentBar->isEditing());
  ASSERT_NO_FATAL_FAILURE(type("一起"));
  ASSERT_NO_FATAL_FAILURE(send());
  auto reply = sent(kReply);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(param(reply[0], "id"), "f1");
  EXPECT_EQ(param(reply[0], "cid"), "1");
  EXPECT_EQ(param(reply[0], "comment"), "一起");
  EXPECT_FALSE(screen_->commentBar->replyCommentInfo());
  // The name in front comes from the comment being answered, not from the typed text, which was
  // sent as "一起" alone. It must read the same before and after the service's record replaces the
  // placeholder.
  EXPECT_EQ(FeedCommentCell::getCommentTextByCommentInfo(*screen_->feedComments.back()), "回复 小王:一起");

  ASSERT_NO_FATAL_FAILURE(
      answer(reply[0].tag, ok({{"id", "3"}, {"uid", kMe}, {"text", "一起"}, {"reply_id", 1}, {"user", me()}})));
  driver_.settle();
  EXPECT_EQ(FeedCommentCell::getCommentTextByCommentInfo(*screen_->feedComments.back()), "回复 小王:一起");
  EXPECT_TRUE(driver_.isShowing("回复 小王:一起"));
  uitest::keepScreenshot(driver_, "feed_detail_after_reply");

  // A reply to a comment the list no longer holds reads as a plain comment.
  ASSERT_TRUE(tapRow(1));
  ASSERT_NO_FATAL_FAILURE(type("好"));
  ASSERT_NO_FATAL_FAILURE(send());
  // Takes out the answered comment, id 2, while the reply is on its way. The record then names a
  // reply_id that no row has, so there is no name to put in front. Here reply_id comes as text, in
  // the answer above as a number; both forms must be understood.
  screen_->feedComments.erase(screen_->feedComments.begin() + 1);
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kReply, ok({{"id", "4"}, {"uid", kMe}, {"text", "好"}, {"reply_id", "2"}, {"user", me()}})));
  EXPECT_EQ(FeedCommentCell::getCommentTextByCommentInfo(*screen_->feedComments.back()), "好");
}

// A row answers a tap anywhere but on its avatar: the margin, the gap
// between the name and the time, and the space beside a short text too.
TEST_F(FeedDetailCommentsTest, ATapAnywhereOnARowStartsAReply) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "去哪"), test::comment("2", li(), "山上")}));
  struct Spot {
    const char* where;
    double x, y;  // in the row
  } const spots[] = {{"left margin", 12, 18}, {"between name and time", 160, 8},
                     {"beside the text", 290, 26}, {"on the text", 100, 26}};
  for (const auto& s : spots) {
    auto cell = cellAt(1);
    ASSERT_TRUE(cell) << s.where;
    // Each spot starts from a closed input and no target. Otherwise the tap would only put the
    // input away, or a target left from the previous spot would pass the check below.
    if (screen_->commentBar->isEditing()) screen_->commentBar->closeInput();
    screen_->commentBar->setReplyCommentInfo(nullptr);
    driver_.settle();
    // The spots are given in the row's own coordinates and converted to the window's, where the
    // tap is made.
    driver_.tapAt(cell->convertPointTo({s.x, s.y}, nullptr));
    EXPECT_EQ(screen_->commentBar->replyCommentInfo(), screen_->feedComments[1]) << s.where;
  }
}

// ---- Deleting ------------------------------------------------------------------------------------

TEST_F(FeedDetailCommentsTest, OwnCommentDeletesAtOnceAndComesBackWhenRefused) {
  openWithComments({test::comment("1", wang(), "一"), test::comment("2", me(), "我的"), test::comment("3", li(), "三")},
                   -1, {{"id", "f1"}, {"comments_count", 3}});
  // A failed assertion inside the helper only leaves the helper, so the test has to stop by itself
  // here.
  if (HasFatalFailure()) return;
  ASSERT_EQ(screen_->feedInfo->commentCount, 3);
  ASSERT_TRUE(tapRow(1));
  ASSERT_TRUE(driver_.tapActionSheetButton(Screen::kDeleteTitle));
  driver_.settle();
  // The row, the count and the opener all change at the tap, before the service has answered.
  EXPECT_THAT(texts(), ElementsAre("一", "三"));
  EXPECT_EQ(screen_->feedInfo->commentCount, 2);
  EXPECT_THAT(opener_->heard, ElementsAre(Pair("comment 我的", false)));
  auto destroy = sent(kDestroy);
  ASSERT_EQ(destroy.size(), 1u);
  EXPECT_EQ(param(destroy[0], "cid"), "2");

  ASSERT_NO_FATAL_FAILURE(answer(destroy[0].tag, failure("不能删除")));
  driver_.settle();
  // The comment returns to row 1, between its old neighbours, and is not appended. The count goes
  // from 2 back to 3, and the opener hears an addition that cancels the removal.
  EXPECT_THAT(texts(), ElementsAre("一", "我的", "三")) << "back in its place";
  EXPECT_EQ(screen_->feedInfo->commentCount, 3);
  EXPECT_EQ(hudText(), "不能删除");
  EXPECT_THAT(opener_->heard, ElementsAre(Pair("comment 我的", false), Pair("comment 我的", true)));
  EXPECT_TRUE(driver_.isShowing("我的"));

  // Accepted this time (once the error has gone): it stays gone.
  env_.advance(1.6);
  driver_.settle();
  ASSERT_TRUE(tapRow(1));
  ASSERT_TRUE(driver_.tapActionSheetButton(Screen::kDeleteTitle));
  ASSERT_NO_FATAL_FAILURE(answerLast(kDestroy, ok(test::comment("2", me(), "我的"))));
  EXPECT_THAT(texts(), ElementsAre("一", "三"));
  EXPECT_EQ(screen_->feedInfo->commentCount, 2);
}

TEST_F(FeedDetailCommentsTest, ADeleteWithoutAnswerComesBackToo) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("2", me(), "我的")}));
  ASSERT_TRUE(tapRow(0));
  ASSERT_TRUE(driver_.tapActionSheetButton(Screen::kDeleteTitle));
  ASSERT_NO_FATAL_FAILURE(answerLast(kDestroy, std::nullopt));
  EXPECT_THAT(texts(), ElementsAre("我的"));
  // A deletion without an answer shows the general network message, unlike a failed sending, which
  // has its own text.
  EXPECT_EQ(hudText(), utils::KRUIUtils::kNetworkError);
}

TEST_F(FeedDetailCommentsTest, CommentsWithoutIdCannotBeDeleted) {
  ASSERT_NO_FATAL_FAILURE(openWithComments({json{{"uid", kMe}, {"text", "没有编号"}, {"user", me()}}}));
  ASSERT_TRUE(tapRow(0));
  ASSERT_TRUE(driver_.tapActionSheetButton(Screen::kDeleteTitle)) << "offered, as for a placeholder";
  // Without an id there is no cid to send, so the row has to stay: removing it would show a
  // deletion the service never heard of.
  EXPECT_THAT(texts(), ElementsAre("没有编号"));
  EXPECT_TRUE(sent(kDestroy).empty());
}

// ---- Menu and taps ------------------------------------------------------------------------------

TEST_F(FeedDetailCommentsTest, LongPressOffersCopyAndDeleteByRight) {
  struct Case {
    const char* name;
    bool mayDelete;  // the feed's "delete"
    int row;
    std::vector<std::string> items;
  };
  // Copy is offered in every case. Delete needs either one's own comment or a feed whose "delete"
  // is "yes"; row 0 is someone else's and row 1 one's own.
  const Case cases[] = {
      {"someone else's", false, 0, {"复制"}},
      {"someone else's, feed's manager", true, 0, {"复制", "删除"}},
      {"own", false, 1, {"复制", "删除"}},
  };
  for (const auto& c : cases) {
    json feed = {{"id", "f1"}};
    // The key is added only for the manager's case, so the others also show that a feed without it
    // gives no right to delete.
    if (c.mayDelete) feed["delete"] = "yes";
    ASSERT_NO_FATAL_FAILURE(
        openWithComments({test::comment("1", wang(), "他的话"), test::comment("2", me(), "我的话")}, -1, feed));
    ASSERT_TRUE(driver_.longPress(cellAt(c.row))) << c.name;
    driver_.settle();
    EXPECT_EQ(menuTitles(), c.items) << c.name;
    ASSERT_TRUE(driver_.tapMenuItem("复制")) << c.name;
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), c.row == 0 ? "他的话" : "我的话") << c.name;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
  // Deleting from the menu as the feed's manager.
  ASSERT_NO_FATAL_FAILURE(
      openWithComments({test::comment("1", wang(), "他的话")}, -1, {{"id", "f1"}, {"delete", "yes"}}));
  ASSERT_TRUE(driver_.longPress(cellAt(0)));
  ASSERT_TRUE(driver_.tapMenuItem("删除"));
  // The menu's delete acts at once, as the sheet's does, without waiting for the service.
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(param(sent(kDestroy).back(), "cid"), "1");
}

TEST_F(FeedDetailCommentsTest, AnActivityNotJoinedTakesNoReplies) {
  const json activity = {{"id", "a1"}, {"fflag", 2}, {"text", test::activityBody("爬山", "周六", std::nullopt)}};
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "去吗")}, -1, activity));
  ASSERT_TRUE(tapRow(0));
  EXPECT_FALSE(screen_->commentBar->replyCommentInfo());
  nav_->popToRootViewController(false);
  driver_.settle();

  json joined = activity;
  // Having joined an activity is kept in the same field as having liked a feed, so this alone
  // turns replies on.
  joined["is_liked"] = 1;
  ASSERT_NO_FATAL_FAILURE(openWithComments({test::comment("1", wang(), "去吗")}, -1, joined));
  ASSERT_TRUE(screen_->feedInfo->isLiked);
  ASSERT_TRUE(tapRow(0));
  EXPECT_TRUE(screen_->commentBar->replyCommentInfo());
  // A second tap while typing only puts the input away.
  ASSERT_TRUE(tapRow(0));
  EXPECT_FALSE(screen_->commentBar->replyCommentInfo());
  EXPECT_FALSE(screen_->commentBar->isEditing());
}

TEST_F(FeedDetailCommentsTest, AnOpenerAskingToCommentRepliesToItsComment) {
  // Built by hand and not with open(), because bCommit and selCommentInfo must be set before the
  // push. The opener's comment carries nothing but its id, and the reply starts once the page with
  // the comments has come.
  screen_ = std::make_shared<Screen>();
  screen_->feedInfo = test::feed({{"id", "f1"}, {"is_liked", 1}});
  screen_->bCommit = true;
  screen_->selCommentInfo = std::make_shared<KRFeedCommentInfo>();
  screen_->selCommentInfo->commentId = "2";
  nav_->pushViewController(screen_, false);
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kShow, page({test::comment("1", wang(), "一"), test::comment("2", li(), "二")}, -1)));
  auto replying = screen_->commentBar->replyCommentInfo();
  ASSERT_TRUE(replying);
  EXPECT_EQ(replying->commentId, "2");
  EXPECT_TRUE(screen_->commentBar->isEditing());
}

// ---- Likes ---------------------------------------------------------------------------------------

TEST_F(FeedDetailCommentsTest, LikeShowsAtOnceOnceTheLikesCameAndUnlikeWaits) {
  open({{"id", "f1"}, {"likes_count", 1}});
  auto likes = sent(kLikes);
  ASSERT_EQ(likes.size(), 1u);
  EXPECT_EQ(param(likes[0], "cursor"), "-1");
  EXPECT_EQ(param(likes[0], "count"), "21");
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kLikes, ok({{"likes", {test::like("20001", "小王"), "不是对象", json{{"uid", "20002"}}}}})));
  ASSERT_TRUE(screen_->feedLikes);
  ASSERT_EQ(screen_->feedLikes->size(), 2u) << "a like without its user still counts";
  EXPECT_TRUE(screen_->isBeginRefreshLikeInfo);

  ASSERT_TRUE(tapLike());
  tapLike();  // disabled until the answer: no second request
  ASSERT_EQ(sent(kLike).size(), 1u);
  EXPECT_FALSE(screen_->likedBtn->isEnabled());
  // The number comes from the feed and the list from the likes request, and they move separately:
  // the tap takes the count from 1 to 2 and the list from 2 to 3. isLiked stays false until the
  // service agrees.
  EXPECT_EQ(screen_->feedInfo->likeCount, 2);
  ASSERT_EQ(screen_->feedLikes->size(), 3u);
  EXPECT_EQ(screen_->feedLikes->front()->userId, kMe);
  EXPECT_FALSE(screen_->feedInfo->isLiked);

  ASSERT_NO_FATAL_FAILURE(answerLast(kLike, ok({{"id", "l9"}, {"uid", kMe}, {"status_id", "f1"}, {"user", me()}})));
  EXPECT_TRUE(screen_->likedBtn->isEnabled());
  EXPECT_TRUE(screen_->feedInfo->isLiked);
  // The answer replaces the placeholder with like l9 and must not raise the count or lengthen the
  // list again.
  EXPECT_EQ(screen_->feedInfo->likeCount, 2);
  ASSERT_EQ(screen_->feedLikes->size(), 3u);
  EXPECT_EQ(screen_->feedLikes->front()->likeId, "l9");
  EXPECT_THAT(opener_->heard, ElementsAre(Pair(std::string("like ") + kMe, true)));

  ASSERT_TRUE(tapLike());
  ASSERT_EQ(sent(kUnlike).size(), 1u);
  EXPECT_EQ(screen_->feedInfo->likeCount, 2) << "an unlike waits for the service";
  ASSERT_NO_FATAL_FAILURE(answerLast(kUnlike, ok({{"id", "l9"}, {"uid", kMe}})));
  EXPECT_FALSE(screen_->feedInfo->isLiked);
  EXPECT_EQ(screen_->feedInfo->likeCount, 1);
  EXPECT_EQ(screen_->feedLikes->size(), 2u);
  EXPECT_THAT(opener_->heard,
              ElementsAre(Pair(std::string("like ") + kMe, true), Pair(std::string("like ") + kMe, false)));
}

TEST_F(FeedDetailCommentsTest, ARefusedLikePutsTheCountBack) {
  struct Case {
    const char* name;
    bool likesCame;
  };
  // Before the likes have come the tap changes nothing on the screen, so the count stays at 1 and
  // a refusal must not lower it to 0. After they have come it goes from 1 to 2 and back.
  for (const Case& c : {Case{"after the likes came", true}, Case{"before the likes came", false}}) {
    open({{"id", "f1"}, {"likes_count", 1}});
    if (c.likesCame) answerLast(kLikes, ok({{"likes", json::array({test::like("20001", "小王")})}}));
    ASSERT_TRUE(tapLike()) << c.name;
    EXPECT_EQ(screen_->feedInfo->likeCount, c.likesCame ? 2 : 1) << c.name;
    ASSERT_NO_FATAL_FAILURE(answerLast(kLike, failure("点赞太快了")));
    EXPECT_EQ(screen_->feedInfo->likeCount, 1) << c.name;
    EXPECT_FALSE(screen_->feedInfo->isLiked) << c.name;
    if (c.likesCame) EXPECT_EQ(screen_->feedLikes->size(), 1u) << c.name;
    EXPECT_EQ(hudText(), "点赞太快了") << c.name;
    EXPECT_TRUE(screen_->likedBtn->isEnabled()) << c.name;
    EXPECT_TRUE(opener_->heard.empty()) << c.name;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(FeedDetailCommentsTest, JoiningAnActivityWaitsForTheService) {
  const auto tomorrow = base::Date::now().addingTimeInterval(86400);
  open({{"id", "a1"}, {"fflag", 2}, {"likes_count", 0}, {"text", test::activityBody("爬山", "周六", tomorrow)}});
  // An activity asks for 24 likes at a time, an ordinary feed for 21.
  EXPECT_EQ(param(sent(kLikes).back(), "count"), "24");
  ASSERT_NO_FATAL_FAILURE(answerLast(kLikes, ok({{"likes", json::array()}})));
  ASSERT_TRUE(tapLike());
  ASSERT_TRUE(tapLike());  // the join bar stays enabled: the second tap must not join twice
  // Both taps landed, since the join bar is not disabled as the like button is. The screen itself
  // has to drop the second while the first is unanswered.
  ASSERT_EQ(sent(kJoin).size(), 1u);
  EXPECT_EQ(param(sent(kJoin)[0], "id"), "a1");
  EXPECT_TRUE(sent(kLike).empty());
  EXPECT_TRUE(screen_->feedLikes->empty()) << "no placeholder for a join";
  ASSERT_NO_FATAL_FAILURE(answerLast(kJoin, ok({{"id", "l1"}, {"uid", kMe}, {"status_id", "a1"}})));
  EXPECT_TRUE(screen_->feedInfo->isLiked);
  EXPECT_EQ(screen_->feedInfo->likeCount, 1);
  // The answer has no user record, and the join is still added to the list.
  EXPECT_EQ(screen_->feedLikes->size(), 1u);
  EXPECT_THAT(opener_->heard, ElementsAre(Pair(std::string("like ") + kMe, true)));
}

// ---- The comment bar ----------------------------------------------------------------------------

TEST_F(FeedDetailCommentsTest, TheListEndsAtTheBarAndShowsWhatIsAnswered) {
  std::vector<json> many;
  // Thirty rows give the list enough height to scroll, which the checks of its offset depend on.
  for (int i = 1; i <= 30; ++i) many.push_back(test::comment(std::to_string(i), wang(), "第" + std::to_string(i) + "条"));
  ASSERT_NO_FATAL_FAILURE(openWithComments(many));
  auto& table = *screen_->tableView;
  EXPECT_TRUE(screen_->commentBarShouldFollowKeyboard(*screen_->commentBar));

  // Not answering: the end of the list sits on the bar.
  screen_->commentBarDidMove(*screen_->commentBar, FeedCommentBarDelegate::Move::kKeyboardShow, 300);
  EXPECT_DOUBLE_EQ(table.frame().y() + table.frame().height(), 300);
  // The largest offset without overscroll: the content's height less the visible height, which
  // puts the last row right above the bar.
  EXPECT_DOUBLE_EQ(table.contentOffset().y, table.contentSize().height - table.frame().height());

  // Answering row 3: that row's bottom sits on the bar.
  ASSERT_TRUE(tapRow(3));
  const ui::Rect row = table.rectForRowAtIndexPath({0, 3});
  screen_->commentBarDidMove(*screen_->commentBar, FeedCommentBarDelegate::Move::kPanelOpen, 250);
  // The visible height is 250 less the table's top. In a table starting at 0, a row ending at 400
  // in the content would give an offset of 400 - 250 = 150.
  EXPECT_DOUBLE_EQ(table.contentOffset().y, row.y() + row.height() - (250 - table.frame().y()));

  // Hiding moves nothing but the list's end.
  const double offset = table.contentOffset().y;
  screen_->commentBarDidMove(*screen_->commentBar, FeedCommentBarDelegate::Move::kKeyboardHide, 400);
  EXPECT_DOUBLE_EQ(table.frame().y() + table.frame().height(), 400);
  // The list grows down to 400 but keeps its offset, so the rows being read do not jump when the
  // keyboard goes.
  EXPECT_DOUBLE_EQ(table.contentOffset().y, offset);

  // Covered by another screen, the bar leaves the keyboard alone.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  EXPECT_FALSE(screen_->commentBarShouldFollowKeyboard(*screen_->commentBar));
}

}  // namespace feed_detail_comments_test
}  // namespace parlix
