// Likes and comments on the topic page as a person makes them: the action
// view beside a feed row, likes shown at once under their request and feed
// and settled by the answer, activities that cannot be joined any more,
// comments and replies through the bar (shown at once, replaced or taken
// back), the blank comment, the length limit, and deleting one's own comment.
// PNGs: the action view out; the comment bar over the keyboard.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "discover/test/ThemeScreenTest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_theme_view_controller_comments_test {

using nlohmann::json;
using testing::ElementsAre;
using Screen = KRThemeViewController;

// Drives the topic page through the fixture's taps, typing and hand-made answers, and compares
// what the page sent with what its feeds, rows and tips then show. An action leaves a request
// waiting, so the state before the answer can be checked first; answerLast then settles the newest
// request of its kind, with no value standing for no answer. Tests that run a table of cases pop
// the page at the end of a pass and open it afresh in the next. Requests of earlier passes may
// still be in the sent lists, so the newest entry is the one examined.
class KRThemeViewControllerCommentsTest : public test::ThemeScreenTest {
 protected:
  // Opens the topic with these feeds as its own, no group feeds after them.
  void openFeeds(const std::vector<json>& own) { openWith(own, {}, -1); }
  // Builds a feed whose text is an activity body starting at the given time. The caller picks the
  // start because the page's answer to a like depends on how it compares with now.
  static json activity(const std::string& id, base::Date start, json extra = json::object()) {
    json f = feedJson(id, {{"fflag", 2}, {"text", test::activityBody("爬山", "周六", start)}});
    // Applied last, so an extra field replaces a default with the same key as a whole. Passing
    // "uid" and "user" this way turns someone else's activity into one's own.
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  }
};

// ---- Action view ------------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerCommentsTest, TheActionViewGrowsLeftwardsToTheWidthOfTheFeedsKind) {
  // A day ahead, so the activities cannot start while the test runs and change kind.
  const auto tomorrow = base::Date::now().addingTimeInterval(86400);
  struct Case {
    const char* name;
    json feed;
    double width, likeWidth, commentWidth;
    std::string commentPicture;
  };
  // The two button widths add up to the view's width: 76 + 75 = 151, 51 + 50 = 101, and 0 + 50 =
  // 50 for one's own activity, which has no like button.
  const Case cases[] = {
      {"ordinary", feedJson("t0"), 151, 76, 75, std::string(Comments::kCommentPicture)},
      {"someone else's activity", activity("t0", tomorrow), 101, 51, 50, std::string(Comments::kActivityCommentPicture)},
      {"own activity", activity("t0", tomorrow, {{"uid", kMe}, {"user", me()}}), 50, 0, 50,
       std::string(Comments::kOwnActivityCommentPicture)},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(openFeeds({c.feed, feedJson("t1")}));
    ASSERT_TRUE(openActions(0)) << c.name;
    auto& actions = *screen_->likeAndCommentActionsView;
    ASSERT_TRUE(actions.superview()) << c.name;
    EXPECT_EQ(screen_->selectedFeedInfo, feedAt(0)) << c.name;
    EXPECT_DOUBLE_EQ(actions.frame().width(), c.width) << c.name;
    auto button = shownCell(0)->likeAndCommentsBtn;
    // The button's bounds are in its own coordinates inside a row, so they are converted to the
    // page's view before being compared with the action view's frame.
    const ui::Rect small = button->convertRect(button->bounds(), screen_->view().get());
    // The right edge stays at the button's left edge whatever the width. With the button at x =
    // 280, a view 151 wide would start at 129 and one 50 wide at 230.
    EXPECT_DOUBLE_EQ(actions.frame().maxX(), small.x()) << c.name << ": grown leftwards out of the button";
    EXPECT_DOUBLE_EQ(actions.frame().y() + actions.frame().height() / 2, small.y() + small.height() / 2) << c.name;
    // A like width of 0 in the table also stands for a hidden button.
    EXPECT_EQ(screen_->likeActionBtn->isHidden(), c.likeWidth == 0) << c.name;
    EXPECT_DOUBLE_EQ(screen_->likeActionBtn->frame().width(), c.likeWidth) << c.name;
    EXPECT_DOUBLE_EQ(screen_->commentActionBtn->frame().width(), c.commentWidth) << c.name;
    EXPECT_EQ(screen_->commentActionBtn->imageForState(ui::ControlState::Normal)->name(), c.commentPicture) << c.name;
    // Only the ordinary feed has this width, so a single picture is kept from the three passes.
    if (c.width == 151) uitest::keepScreenshot(driver_, "topic_action_view");
    // The small button again slides it back in.
    driver_.tapAt(uitest::UIDriver::screenCenterOf(*button));
    driver_.settle();
    EXPECT_FALSE(actions.superview()) << c.name;
    backToTopic();
    // Takes the topic page off the stack without animation, so the next case opens its own page.
    nav_->popViewController(false);
    driver_.settle();
  }
}

// ---- Likes -----------------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerCommentsTest, ALikeShowsAtOnceUnderItsRequestAndFeedAndTheAnswerSettlesIt) {
  // The liked flag and count are the state after the answer. Before it, all three cases look the
  // same: liked, with a count of 2.
  struct Case {
    const char* name;
    std::optional<json> reply;
    bool liked;
    int count;
    std::string tip;
  };
  const Case cases[] = {
      {"confirmed", ok({{"id", "l9"}, {"uid", kMe}, {"status_id", "t1"}}), true, 2, ""},
      {"refused", failure("点赞太快了"), false, 1, "点赞太快了"},
      {"unanswered", std::nullopt, false, 1, std::string(utils::KRUIUtils::kNetworkError)},
  };
  for (const auto& c : cases) {
    // The feed starts with another person's like. Undoing one's own must therefore go back to 1
    // and keep that entry, which an emptied list or a zeroed count would not pass.
    ASSERT_NO_FATAL_FAILURE(openFeeds(
        {feedJson("t0"), feedJson("t1", {{"likes", json::array({test::like("20002", "小李")})}, {"likes_count", 1}})}));
    ASSERT_TRUE(like(1)) << c.name;
    auto requests = sent(kLike);
    ASSERT_FALSE(requests.empty()) << c.name;
    EXPECT_EQ(param(requests.back(), "id"), "t1");
    // The same feed object is held across the answer, so the settling has to change it in place
    // for the later checks to hold.
    auto feed = feedAt(1);
    EXPECT_TRUE(feed->isLiked) << c.name;
    EXPECT_EQ(feed->likeCount, 2) << c.name;
    // One's own like goes to the front of the list, ahead of the one already there.
    auto placeholder = feed->likes()->front();
    EXPECT_EQ(placeholder->userId, kMe);
    // The key joins the request's tag and the feed id, so tag 7 on this feed gives "7-t1". A
    // missing entry makes at() throw and fails the test.
    EXPECT_EQ(screen_->mendaciousLikedDic.at(std::to_string(requests.back().tag) + "-t1"), placeholder) << c.name;

    ASSERT_NO_FATAL_FAILURE(answerLast(kLike, c.reply));
    EXPECT_EQ(feed->isLiked, c.liked) << c.name;
    EXPECT_EQ(feed->likeCount, c.count) << c.name;
    // The list and the separate counter must agree after settling, so the expected count serves
    // for both.
    ASSERT_EQ(feed->likes()->size(), size_t(c.count)) << c.name;
    EXPECT_EQ(feed->likes()->back()->userId, "20002") << c.name;
    if (c.liked) {
      EXPECT_EQ(feed->likes()->front()->likeId, "l9") << "the service's like replaced the placeholder";
      ASSERT_TRUE(feed->likes()->front()->userInfo);
      EXPECT_EQ(feed->likes()->front()->userInfo->nickName(), "我");
      EXPECT_TRUE(driver_.findIn(shownCell(1), FeedTimelineCell2::likeNamesText(*feed->likes()).text));
      // Unliking waits for the service.
      ASSERT_TRUE(like(1));
      EXPECT_EQ(feed->likeCount, 2);
      ASSERT_NO_FATAL_FAILURE(answerLast(kUnlike, ok(json::object())));
      EXPECT_FALSE(feed->isLiked);
      EXPECT_EQ(feed->likeCount, 1);
    }
    // For the confirmed case this also covers the unlike that followed: neither answer leaves a
    // tip.
    EXPECT_EQ(hudText(), c.tip) << c.name;
    backToTopic();
    nav_->popViewController(false);
    driver_.settle();
  }
}

// The tip depends on having joined and on the time since the start: not joined after an hour means
// entry is closed, joined after ten minutes means under way, joined after a day means over.
TEST_F(KRThemeViewControllerCommentsTest, AnActivityUnderWayOrOverOnlyTellsWhy) {
  const auto now = base::Date::now();
  struct Case {
    const char* name;
    // Seconds before now. It is negated when the start is computed, so 600 gives a start ten
    // minutes ago.
    double startedAgo;
    bool joined;
    std::string_view tip;
  };
  const Case cases[] = {
      {"started an hour ago", 3600, false, "报名已截止"},
      {"joined, over", 86400, true, "活动已结束"},
      {"joined, under way", 600, true, "活动已开始"},
  };
  for (const auto& c : cases) {
    // An activity keeps joining in the like field, so is_liked 1 means already joined.
    ASSERT_NO_FATAL_FAILURE(
        openFeeds({activity("t0", now.addingTimeInterval(-c.startedAgo), {{"is_liked", c.joined ? 1 : 0}})}));
    ASSERT_TRUE(like(0)) << c.name;
    EXPECT_EQ(hudText(), c.tip) << c.name;
    // Both kinds are checked because the same press would join when not joined and withdraw when
    // joined.
    EXPECT_TRUE(sent(kJoin).empty() && sent(kUnlike).empty()) << c.name;
    backToTopic();
    nav_->popViewController(false);
    driver_.settle();
  }
}

// ---- Comments --------------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerCommentsTest, ACommentShowsAtOnceAndTheAnswerReplacesOrRemovesIt) {
  // The expected texts are the whole list in order, so a leftover placeholder beside the confirmed
  // comment would fail as well.
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::vector<std::string> after;
    int count;
    std::string tip;
  };
  const Case cases[] = {
      {"confirmed", ok(test::comment("c2", me(), "好风景")), {"一", "好风景"}, 2, ""},
      {"refused", failure("你已被禁言"), {"一"}, 1, "你已被禁言"},
      {"unanswered", std::nullopt, {"一"}, 1, std::string(Screen::kLoadFailedText)},
  };
  for (const auto& c : cases) {
    openFeeds({feedJson("t0"), feedJson("t1", {{"comments", json::array({test::comment("c1", wang(), "一")})},
                                               {"comments_count", 1}})});
    // A fatal assertion inside openFeeds returns only from that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(startComment(1)) << c.name;
    EXPECT_EQ(screen_->commentBar->placeHolderLabel->text(), "评论");
    // Earlier passes may already have sent such requests. Comparing with this number shows that
    // one send makes exactly one more.
    const size_t before = sent(kCreate).size();
    ASSERT_NO_FATAL_FAILURE(type("好风景"));
    ASSERT_NO_FATAL_FAILURE(send());
    auto create = sent(kCreate);
    ASSERT_EQ(create.size(), before + 1) << c.name;
    EXPECT_EQ(param(create.back(), "id"), "t1");
    EXPECT_EQ(param(create.back(), "comment"), "好风景");
    EXPECT_THAT(commentTexts(1), ElementsAre("一", "好风景")) << c.name;
    // Until the answer the list holds two comments while the counter still says 1, unlike a like,
    // which is counted at once.
    EXPECT_EQ(feedAt(1)->commentCount, 1) << "counted once the service has it";
    // Comments are filed under the request's tag alone, without the feed id that the likes' key
    // carries.
    EXPECT_EQ(screen_->mendaciousDic.at(std::to_string(create.back().tag)), feedAt(1)->comments()->back());
    EXPECT_FALSE(screen_->commentBar->isEditing()) << "the bar closes on sending";

    ASSERT_NO_FATAL_FAILURE(answerLast(kCreate, c.reply));
    EXPECT_EQ(commentTexts(1), c.after) << c.name;
    EXPECT_EQ(feedAt(1)->commentCount, c.count) << c.name;
    // A count of 2 marks the confirmed case. The service's id shows that its comment took the
    // placeholder's place, which the equal text alone could not tell.
    if (c.count == 2) EXPECT_EQ(feedAt(1)->comments()->back()->commentId, "c2");
    EXPECT_EQ(hudText(), c.tip) << c.name;
    // Goes just past the tip's 1.5 s, which also keeps this tip out of the next pass.
    env_.advance(1.6);
    driver_.settle();
    EXPECT_EQ(hudText(), "") << c.name << ": gone after 1.5 s";
    backToTopic();
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(KRThemeViewControllerCommentsTest, AReplyNamesWhoIsAnsweredAndBlankTextIsRefused) {
  std::vector<json> own;
  // Three-line texts make the list tall, so the table has room to scroll when the tapped line is
  // brought above the bar.
  for (int i = 0; i < 4; ++i) own.push_back(feedJson("t" + std::to_string(i), {{"text", test::lines(3)}}));
  own[2]["comments"] = json::array({test::comment("c1", wang(), "去哪"), test::comment("c2", li(), "山上")});
  own[2]["comments_count"] = 2;
  ASSERT_NO_FATAL_FAILURE(openFeeds(own));
  ASSERT_TRUE(tapCommentLine(2, 0));
  ASSERT_TRUE(screen_->replyCommentInfo);
  EXPECT_EQ(screen_->replyCommentInfo->commentId, "c1");
  EXPECT_TRUE(screen_->commentBar->isEditing());
  EXPECT_EQ(screen_->commentBar->placeHolderLabel->text(), "回复 小王:");
  // The tapped line ends right above the bar.
  auto& bar = *screen_->commentBar;
  const double barTop = bar.toolbarContainerView->frame().y();
  // The bar rests on the keyboard: a container 460 high, a bar of 44 and a keyboard of 216 would
  // put its top at 460 - 260 = 200.
  EXPECT_DOUBLE_EQ(barTop, screen_->containerView->bounds().height() -
                               (bar.toolbarContainerView->frame().height() + ui::Keyboard::kHeight));
  // The offset is the line's end in the table's content minus the height visible above the bar. An
  // end at 390 with 200 visible gives an offset of 190.
  EXPECT_DOUBLE_EQ(table().contentOffset().y,
                   screen_->selCellRect.y() + screen_->tableViewContentOffHeigh - (barTop - table().frame().y()));
  uitest::keepScreenshot(driver_, "topic_comment_bar");

  // The refused blanks stay in the bar, so the two spaces turn up again in front of the reply sent
  // below.
  ASSERT_NO_FATAL_FAILURE(type("  "));
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_THAT(alertMessages(), ElementsAre("评论不能为空"));
  EXPECT_TRUE(sent(kReply).empty() && sent(kCreate).empty());
  // The alert has to be closed before typing goes on.
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  driver_.settle();

  // A typed return sends.
  ASSERT_NO_FATAL_FAILURE(type("一起去\n"));
  auto reply = sent(kReply);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(param(reply[0], "id"), "t2");
  EXPECT_EQ(param(reply[0], "cid"), "c1");
  EXPECT_EQ(param(reply[0], "comment"), "  一起去");
  // Sending clears the answered comment, so the next text is not taken for another reply to it.
  EXPECT_FALSE(screen_->replyCommentInfo);
  // Three spaces follow the colon: one from the format and the two typed earlier.
  EXPECT_EQ(FeedTimelineCell2::getCommentTextByCommentInfo(*feedAt(2)->comments()->back()), "我: 回复 小王:   一起去");
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kReply, ok({{"id", "c3"}, {"uid", kMe}, {"text", "  一起去"}, {"reply_id", "c1"}, {"user", me()}})));
  auto confirmed = feedAt(2)->comments()->back();
  EXPECT_EQ(confirmed->commentId, "c3");
  // The answer above carries only "reply_id", so the "reply" entry has to be added on this side
  // for the line to go on naming 小王.
  EXPECT_EQ(confirmed->commentInfoByDic["reply"]["id"], "c1") << "the answered comment under \"reply\"";
  EXPECT_EQ(FeedTimelineCell2::getCommentTextByCommentInfo(*confirmed), "我: 回复 小王:   一起去");
}

TEST_F(KRThemeViewControllerCommentsTest, LeavingWithTheBarUpPutsItAwayAndBackItComesUpAgain) {
  ASSERT_NO_FATAL_FAILURE(openFeeds({feedJson("t0"), feedJson("t1")}));
  ASSERT_TRUE(startComment(0));
  ASSERT_TRUE(screen_->commentBar->isEditing());
  // One reference serves for the whole test: the page keeps its bar while another screen is on top
  // and attaches the same views again on return.
  auto& bar = *screen_->commentBar;
  // Another screen on top: the bar, the panel and the action view leave the page.
  screen_->feedTimelineCellAvatarClickWithCell(*cellAt(1));
  driver_.settle();
  // Without this check, a push that did not happen would make the checks below fail for a
  // misleading reason.
  ASSERT_NE(nav_->topViewController(), screen_);
  EXPECT_FALSE(bar.isEditing());
  EXPECT_FALSE(bar.toolbarContainerView->superview());
  EXPECT_FALSE(bar.expressionView->superview());
  // With the bar gone the table takes the full height of the page again.
  EXPECT_DOUBLE_EQ(table().frame().height(), screen_->view()->bounds().height());
  EXPECT_TRUE(screen_->bViewDisappear);

  backToTopic();
  EXPECT_FALSE(screen_->bViewDisappear);
  ASSERT_EQ(bar.toolbarContainerView->superview(), screen_->containerView);
  EXPECT_DOUBLE_EQ(bar.toolbarContainerView->frame().y(), screen_->containerView->bounds().height()) << "waiting below";
  // A different row from the first time, so the comment must go to the newly chosen feed and not
  // the one selected before leaving.
  ASSERT_TRUE(startComment(1));
  EXPECT_DOUBLE_EQ(bar.toolbarContainerView->frame().y(),
                   screen_->containerView->bounds().height() -
                       (bar.toolbarContainerView->frame().height() + ui::Keyboard::kHeight));
  ASSERT_NO_FATAL_FAILURE(type("回来了"));
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_THAT(commentTexts(1), ElementsAre("回来了"));
}

TEST_F(KRThemeViewControllerCommentsTest, TheLimitIsHalfTheServedMaximumAndALongerTextIsCut) {
  ASSERT_NO_FATAL_FAILURE(openFeeds({feedJson("t0")}));
  EXPECT_EQ(screen_->maxReplyTextLength, 70) << "half the served 140";
  ASSERT_TRUE(startComment(0));
  std::string text;
  // The character takes three bytes in UTF-8, so 80 of them are 240 bytes. The limit counts
  // characters: the cut keeps 70, or 210 bytes, where a limit in bytes would keep 23.
  for (int i = 0; i < 80; ++i) text += "字";
  // Pasted: one insertion of all of it.
  ASSERT_TRUE(driver_.firstResponderInput());
  driver_.firstResponderInput()->insertText(text);
  driver_.settle();
  std::string cut;
  for (int i = 0; i < 70; ++i) cut += "字";
  EXPECT_EQ(screen_->commentBar->text(), cut);
  EXPECT_THAT(alertMessages(), ElementsAre("回复文字不可以超过70个字符,已截断"));
  EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title(), "提示");
}

// The service refusing a deletion, or never answering it, puts the comment
// back: a removal that stays whatever the answer would show a failure as done.
TEST_F(KRThemeViewControllerCommentsTest, OwnCommentGoesAtOnceAndComesBackWhenTheServiceDoesNotDeleteIt) {
  for (const std::optional<json>& refusal : {std::optional<json>(failure("不能删除")), std::optional<json>()}) {
    // One's own comment sits between two others, so putting it back at either end would show up as
    // a wrong order.
    openFeeds({feedJson("t0", {{"comments", json::array({test::comment("c1", wang(), "一"), test::comment("c2", me(), "我的"),
                                                         test::comment("c3", li(), "三")})},
                               {"comments_count", 3}})});
    if (HasFatalFailure()) return;
    // Tapping one's own comment brings up the delete sheet, where tapping someone else's starts a
    // reply.
    ASSERT_TRUE(tapCommentLine(0, 1));
    auto sheet = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0]->buttonTitleAtIndex(0), "删除");
    EXPECT_EQ(sheet[0]->buttonTitleAtIndex(sheet[0]->cancelButtonIndex()), "取消");
    ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
    driver_.settle();
    EXPECT_THAT(commentTexts(0), ElementsAre("一", "三"));
    EXPECT_EQ(feedAt(0)->commentCount, 2);
    ASSERT_FALSE(sent(kDestroy).empty());
    EXPECT_EQ(param(sent(kDestroy).back(), "cid"), "c2");

    ASSERT_NO_FATAL_FAILURE(answerLast(kDestroy, refusal));
    EXPECT_THAT(commentTexts(0), ElementsAre("一", "我的", "三")) << "back in its place";
    EXPECT_EQ(feedAt(0)->commentCount, 3);
    // This tests whether there was an answer at all: a refusal shows the service's own words,
    // silence the general network tip.
    EXPECT_EQ(hudText(), refusal ? "不能删除" : std::string(utils::KRUIUtils::kNetworkError));
    backToTopic();
    nav_->popViewController(false);
    driver_.settle();
  }

  // Accepted: it stays gone.
  ASSERT_NO_FATAL_FAILURE(openFeeds(
      {feedJson("t0", {{"comments", json::array({test::comment("c2", me(), "我的")})}, {"comments_count", 1}})}));
  ASSERT_TRUE(tapCommentLine(0, 0));
  ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
  // An empty object is enough for success. The removal was already made at the tap, so the answer
  // only lets it stand.
  ASSERT_NO_FATAL_FAILURE(answerLast(kDestroy, ok(json::object())));
  EXPECT_TRUE(commentTexts(0).empty());
  EXPECT_EQ(feedAt(0)->commentCount, 0);
}

}  // namespace kr_theme_view_controller_comments_test
}  // namespace parlix
