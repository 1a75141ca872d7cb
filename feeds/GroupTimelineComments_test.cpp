// Likes and comments in the group timeline as a person makes them: the
// action view beside a row, likes shown at once and taken back, activity
// joins and their refusals, comments and replies through the comment bar,
// answers that come after another row was chosen, deleting one's own
// comment (and the service refusing it), the bar's place over the keyboard
// and the expression panel, and the length limit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "feeds/test/GroupTimelineScreenTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_timeline_comments_test {

using nlohmann::json;
using testing::ElementsAre;
using Screen = GroupTimelineViewController2;

// Adds two helpers to the screen fixture: the text of the tip on show, and a feed that the screen
// treats as an activity with a given start.
class GroupTimelineCommentsTest : public test::GroupTimelineScreenTest {
 protected:
  std::string tip() const { return hudText(); }
  static json activity(const std::string& id, std::optional<base::Date> start, json extra = json::object()) {
    json f = groupFeed(id, {{"fflag", 2}, {"text", test::activityBody("爬山", "周六", start)}});
    // Written after the defaults, so a key in extra replaces one set above; the own activity uses
    // this to put the signed-in user in as its author.
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  }
};

// ---- Action view -------------------------------------------------------------------------------------------------

TEST_F(GroupTimelineCommentsTest, TheActionViewFitsTheFeedAndClosesOnASecondTap) {
  // A start a day ahead keeps the activities open for joining and leaving.
  const auto tomorrow = base::Date::now().addingTimeInterval(86400);
  struct Case {
    const char* name;
    json feed;
    // The two buttons fill the view: 76 + 75 = 151 for an ordinary feed, 51 + 50 = 101 for an
    // activity, and 0 + 50 for one's own activity, which has no like button.
    double width, likeWidth, commentWidth;
    bool likeHidden;
    std::string likePicture, commentPicture;
  };
  const Case cases[] = {
      {"ordinary", groupFeed("1"), 151, 76, 75, false, std::string(Comments::kLikePicture),
       std::string(Comments::kCommentPicture)},
      {"liked", groupFeed("1", {{"is_liked", 1}}), 151, 76, 75, false, std::string(Comments::kUnlikePicture),
       std::string(Comments::kCommentPicture)},
      {"someone else's activity", activity("1", tomorrow), 101, 51, 50, false, std::string(Comments::kJoinPicture),
       std::string(Comments::kActivityCommentPicture)},
      {"joined activity", activity("1", tomorrow, {{"is_liked", 1}}), 101, 51, 50, false,
       std::string(Comments::kLeavePicture), std::string(Comments::kActivityCommentPicture)},
      {"own activity", activity("1", tomorrow, {{"uid", kMe}, {"user", me()}}), 50, 0, 50, true, "",
       std::string(Comments::kOwnActivityCommentPicture)},
  };
  for (const auto& c : cases) {
    // A fatal failure inside a helper returns from the helper alone; the macro stops the test
    // there too, before it reads a screen that isn't ready.
    ASSERT_NO_FATAL_FAILURE(open({c.feed}));
    ASSERT_TRUE(openActions(0)) << c.name;
    auto& actions = *screen_->likeAndCommentActionsView;
    ASSERT_TRUE(actions.superview()) << c.name;
    EXPECT_EQ(screen_->selectedFeedInfo, feedAt(0)) << c.name;
    EXPECT_DOUBLE_EQ(actions.frame().width(), c.width) << c.name;
    auto button = shownCell(0)->likeAndCommentsBtn;
    // The button lies inside a cell, so its bounds are converted to the screen's view before they
    // are compared with the action view's frame.
    const ui::Rect small = button->convertRect(button->bounds(), screen_->view().get());
    EXPECT_DOUBLE_EQ(actions.frame().x() + actions.frame().width(), small.x()) << "grown leftwards from the button";
    // The view is centred on the button's height, whatever the height of either.
    EXPECT_DOUBLE_EQ(actions.frame().y() + actions.frame().height() / 2, small.y() + small.height() / 2) << c.name;
    EXPECT_EQ(screen_->likeActionBtn->isHidden(), c.likeHidden) << c.name;
    EXPECT_DOUBLE_EQ(screen_->likeActionBtn->frame().width(), c.likeWidth) << c.name;
    // The comment button begins where the like button ends. With a like width of 0 both begin at
    // the same x.
    EXPECT_DOUBLE_EQ(screen_->commentActionBtn->frame().x(),
                     screen_->likeActionBtn->frame().x() + c.likeWidth) << c.name;
    EXPECT_DOUBLE_EQ(screen_->commentActionBtn->frame().width(), c.commentWidth) << c.name;
    if (!c.likeHidden) EXPECT_EQ(screen_->likeActionBtn->imageForState(ui::ControlState::Normal)->name(), c.likePicture) << c.name;
    EXPECT_EQ(screen_->commentActionBtn->imageForState(ui::ControlState::Normal)->name(), c.commentPicture) << c.name;
    if (std::string(c.name) == "ordinary") uitest::keepScreenshot(driver_, "group_timeline_action_view");

    // The small button again closes it (the finger lands on the cover over the screen).
    driver_.tapAt(uitest::UIDriver::screenCenterOf(*button));
    driver_.settle();
    EXPECT_FALSE(actions.superview()) << c.name;
    // Leaves the screen, so the next case opens a fresh one with its own feed.
    nav_->popToRootViewController(false);
    driver_.settle();
  }

  // A tap anywhere else closes it too, and only it.
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1")}));
  ASSERT_TRUE(openActions(0));
  driver_.tapAt(screen_->view()->convertPointTo({20, 300}, nullptr));
  driver_.settle();
  // The action view and the button behind it are two views; if the second stayed, it would go on
  // catching taps.
  EXPECT_FALSE(screen_->likeAndCommentActionsView->superview());
  EXPECT_FALSE(screen_->pulishFeedActionBkBtn->superview());
}

// ---- Likes ----------------------------------------------------------------------------------------------------------

TEST_F(GroupTimelineCommentsTest, ALikeShowsAtOnceAndTheServicesLikeReplacesIt) {
  // The feed starts with one like from another user, so the tests of order and count can tell that
  // like from one's own.
  ASSERT_NO_FATAL_FAILURE(
      open({groupFeed("1", {{"likes", json::array({test::like("20002", "小李")})}, {"likes_count", 1}})}));
  ASSERT_TRUE(like(0));
  EXPECT_FALSE(screen_->likeAndCommentActionsView->superview());
  auto requests = sent(kLike);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(param(requests[0], "id"), "1");
  auto feed = feedAt(0);
  EXPECT_TRUE(feed->isLiked);
  // One like from the service plus the one just made, counted before an answer has come.
  EXPECT_EQ(feed->likeCount, 2);
  // The provisional like goes to the front with the user's own id. Its missing like id is what
  // tells it from a confirmed one.
  auto placeholder = feed->likes()->front();
  EXPECT_EQ(placeholder->userId, kMe);
  EXPECT_FALSE(placeholder->likeId);
  // The key joins the request's tag and the feed's id, so tag 7 for feed 1 would give "7-1".
  // Through it the placeholder can be found when that request is answered.
  EXPECT_EQ(screen_->mendaciousLikedDic.at(std::to_string(requests[0].tag) + "-1"), placeholder);
  EXPECT_TRUE(driver_.isShowing(FeedTimelineCell2::likeNamesText(*feed->likes()).text));

  // Answered by tag, as the service's like for the same user and feed. It carries no user record.
  ASSERT_NO_FATAL_FAILURE(answer(requests[0].tag, ok({{"id", "l9"}, {"uid", kMe}, {"status_id", "1"}})));
  driver_.settle();
  EXPECT_TRUE(feed->isLiked);
  // Still 2: the confirmed like takes the placeholder's place and is not counted a second time.
  EXPECT_EQ(feed->likeCount, 2);
  ASSERT_EQ(feed->likes()->size(), 2u);
  EXPECT_EQ(feed->likes()->front()->likeId, "l9");
  ASSERT_TRUE(feed->likes()->front()->userInfo);
  EXPECT_EQ(feed->likes()->front()->userInfo->nickName(), "我") << "the signed-in user's record";

  // Unliking waits for the service.
  ASSERT_TRUE(like(0));
  // The same tap on a liked feed sends an unlike. Count and state stay as they are until the
  // answer comes, unlike the like above, which shows first.
  ASSERT_EQ(sent(kUnlike).size(), 1u);
  EXPECT_EQ(feed->likeCount, 2);
  EXPECT_TRUE(feed->isLiked);
  ASSERT_NO_FATAL_FAILURE(answerLast(kUnlike, ok(json::object())));
  EXPECT_FALSE(feed->isLiked);
  EXPECT_EQ(feed->likeCount, 1);
  // The user's own like is gone from the list and the other person's is left, so the removal went
  // by user and not by clearing the list.
  ASSERT_EQ(feed->likes()->size(), 1u);
  EXPECT_EQ(feed->likes()->front()->userId, "20002");
}

// Covers both directions: a like that was shown early has to be taken back, while an unlike
// changed nothing yet and has nothing to restore.
TEST_F(GroupTimelineCommentsTest, ARefusedLikeOrUnlikeLeavesTheFeedAsItWas) {
  struct Case {
    const char* name;
    bool liked;
    std::string_view path;
    // Without a value the request gets no reply, and the general network text is expected instead
    // of the service's message.
    std::optional<json> reply;
    std::string shown;
  };
  const Case cases[] = {
      {"like refused", false, kLike, failure("点赞太快了"), "点赞太快了"},
      {"like unanswered", false, kLike, std::nullopt, std::string(utils::KRUIUtils::kNetworkError)},
      {"unlike refused", true, kUnlike, failure("不行"), "不行"},
  };
  for (const auto& c : cases) {
    // The count is 3 but no likes are listed. A placeholder left behind would show up as an entry
    // in the list, a missed correction as a count of 4.
    ASSERT_NO_FATAL_FAILURE(open({groupFeed("1", {{"likes_count", 3}, {"is_liked", c.liked ? 1 : 0}})}));
    ASSERT_TRUE(like(0)) << c.name;
    ASSERT_NO_FATAL_FAILURE(answerLast(c.path, c.reply));
    EXPECT_EQ(feedAt(0)->likeCount, 3) << c.name;
    EXPECT_EQ(feedAt(0)->isLiked, c.liked) << c.name;
    EXPECT_TRUE(feedAt(0)->likes()->empty()) << c.name;
    // A refusal shows the service's own words.
    EXPECT_EQ(tip(), c.shown) << c.name;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// First joins and leaves an activity that is still ahead, then tries four that have started, where
// the tap must end in a tip and send nothing.
TEST_F(GroupTimelineCommentsTest, JoiningAnActivityWaitsAndAStartedOneRefusesWithATip) {
  const auto now = base::Date::now();
  ASSERT_NO_FATAL_FAILURE(open({activity("1", now.addingTimeInterval(86400))}));
  ASSERT_TRUE(like(0));
  ASSERT_EQ(sent(kJoin).size(), 1u);
  EXPECT_EQ(param(sent(kJoin)[0], "id"), "1");
  // An activity's like button uses the join request in place of the like request.
  EXPECT_TRUE(sent(kLike).empty());
  EXPECT_EQ(feedAt(0)->likeCount, 0) << "no placeholder for a join";
  ASSERT_NO_FATAL_FAILURE(answerLast(kJoin, ok({{"id", "l1"}, {"uid", kMe}, {"status_id", "1"}})));
  EXPECT_TRUE(feedAt(0)->isLiked);
  // Join and count arrive together with the answer, from 0 to 1.
  EXPECT_EQ(feedAt(0)->likeCount, 1);
  // Leaving before it starts.
  ASSERT_TRUE(like(0));
  // Leaving goes out as an unlike; there is no request of its own for it. It stays unanswered
  // here, because the screen is left next.
  ASSERT_EQ(sent(kUnlike).size(), 1u);
  nav_->popToRootViewController(false);
  driver_.settle();

  struct Case {
    const char* name;
    // Seconds from now, negative for the past: -600 is ten minutes ago and still under way, -86400
    // is a day ago and over.
    double startsIn;
    bool joined;
    std::string_view tip;
  };
  const Case cases[] = {
      {"not joined, under way", -600, false, Comments::kJoinClosedTip},
      {"not joined, over", -86400, false, Comments::kJoinClosedTip},
      {"joined, under way", -600, true, Comments::kActivityStartedTip},
      {"joined, over", -86400, true, Comments::kActivityOverTip},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(
        open({activity("1", now.addingTimeInterval(c.startsIn), {{"is_liked", c.joined ? 1 : 0}})}));
    // The requests of the part above are still in the list, so the check compares the number
    // before and after the tap instead of expecting zero.
    const size_t requests = sent(kJoin).size() + sent(kUnlike).size();
    ASSERT_TRUE(like(0)) << c.name;
    // Someone who has not joined gets the same tip under way and over; someone who has joined gets
    // a different one for each.
    EXPECT_EQ(tip(), c.tip) << c.name;
    EXPECT_EQ(sent(kJoin).size() + sent(kUnlike).size(), requests) << c.name;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// ---- Comments -------------------------------------------------------------------------------------------------------

TEST_F(GroupTimelineCommentsTest, ACommentShowsAtOnceAndTheServicesCommentReplacesIt) {
  // One comment is already there, so the new one must be added at the end and the count must go
  // from 1 to 2.
  ASSERT_NO_FATAL_FAILURE(
      open({groupFeed("1", {{"comments", json::array({test::comment("c1", wang(), "一")})}, {"comments_count", 1}})}));
  ASSERT_TRUE(startComment(0));
  EXPECT_TRUE(screen_->commentBar->isEditing());
  // The plain prompt of a new comment; a reply shows the name of the person answered instead.
  EXPECT_EQ(screen_->commentBar->placeHolderLabel->text(), "评论");
  // The two leading spaces are there to show that the text is not trimmed on its way to the
  // service or into the row.
  ASSERT_NO_FATAL_FAILURE(type("  你好"));
  ASSERT_NO_FATAL_FAILURE(send());
  auto create = sent(kCreate);
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(param(create[0], "id"), "1");
  EXPECT_EQ(param(create[0], "comment"), "  你好") << "sent as typed";
  // The bar empties and closes on sending, without waiting for the answer.
  EXPECT_EQ(screen_->commentBar->text(), "");
  EXPECT_FALSE(screen_->commentBar->isEditing());
  EXPECT_THAT(commentTexts(0), ElementsAre("一", "  你好"));
  EXPECT_EQ(feedAt(0)->commentCount, 1) << "counted once the service has it";
  // The new comment stands last, marked isUnreal until the service confirms it.
  auto placeholder = feedAt(0)->comments()->back();
  EXPECT_TRUE(placeholder->isUnreal);
  // The key is the request's tag alone, where the provisional likes add the feed's id.
  EXPECT_EQ(screen_->mendaciousDic.at(std::to_string(create[0].tag)), placeholder);
  // One space after the colon comes from the row's format, the other two from the typed text.
  EXPECT_TRUE(driver_.isShowing("我:   你好"));

  ASSERT_NO_FATAL_FAILURE(answer(create[0].tag, ok(test::comment("c2", me(), "  你好"))));
  driver_.settle();
  EXPECT_EQ(feedAt(0)->commentCount, 2);
  // Two entries, not three: the service's comment replaces the provisional one instead of being
  // appended.
  ASSERT_EQ(feedAt(0)->comments()->size(), 2u);
  EXPECT_EQ(feedAt(0)->comments()->back()->commentId, "c2");
  EXPECT_FALSE(feedAt(0)->comments()->back()->isUnreal);
}

TEST_F(GroupTimelineCommentsTest, BlankCommentsAreRefusedAndFailedOnesLeave) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1")}));
  ASSERT_TRUE(startComment(0));
  // Spaces alone count as blank, although leading spaces before real text are kept.
  ASSERT_NO_FATAL_FAILURE(type("   "));
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_THAT(alertMessages(), ElementsAre("评论不能为空"));
  EXPECT_TRUE(sent(kCreate).empty());
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The refused text is still in the field, so its three spaces are deleted before the bar is
  // closed and used again.
  ASSERT_TRUE(driver_.deleteBackward(3));
  ASSERT_TRUE(tap(screen_->bgMarkButtonView)) << "the list under the open bar closes it";

  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string shown;
  };
  const Case cases[] = {
      {"refused", failure("你已被禁言"), "你已被禁言"},
      {"no reply", std::nullopt, std::string(Screen::kLoadFailedText)},
  };
  for (const auto& c : cases) {
    // Both cases run on the same open screen, so a comment left over from the first would spoil
    // the second.
    ASSERT_TRUE(startComment(0)) << c.name;
    ASSERT_NO_FATAL_FAILURE(type("说一句"));
    ASSERT_NO_FATAL_FAILURE(send());
    // Checked before the answer: the comment must have been shown for its disappearance below to
    // mean something.
    ASSERT_THAT(commentTexts(0), ElementsAre("说一句")) << c.name;
    ASSERT_NO_FATAL_FAILURE(answerLast(kCreate, c.reply));
    EXPECT_TRUE(commentTexts(0).empty()) << c.name;
    EXPECT_EQ(feedAt(0)->commentCount, 0) << c.name;
    EXPECT_EQ(tip(), c.shown) << c.name;
    // Without a reply the tip has a warning picture as its custom view; the refusal is checked by
    // its text alone.
    if (!c.reply) {
      auto hud = ui::ProgressHUD::HUDForView(screen_->view());
      auto picture = std::dynamic_pointer_cast<ui::ImageView>(hud->customView());
      ASSERT_TRUE(picture && picture->image()) << c.name;
      EXPECT_EQ(picture->image()->name(), Screen::kWarningPicture);
    }
    // Just past the 1.5 s a tip stays, which also clears it away before the next case reads its
    // own.
    env_.advance(1.6);
    driver_.settle();
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(screen_->view())) << "gone after 1.5 s";
  }
}

// The answer must find its feed through the request. The feed chosen at that moment is a different
// one.
TEST_F(GroupTimelineCommentsTest, AnAnswerGoesToTheFeedItWasSentToWhateverIsChosenSince) {
  struct Case {
    const char* name;
    std::optional<json> reply;
    // The texts and the count expected in the first row after the answer; the second row must stay
    // empty in both cases.
    std::vector<std::string> first;
    int firstCount;
  };
  const Case cases[] = {
      {"confirmed", ok(test::comment("c2", me(), "给一")), {"给一"}, 1},
      {"refused", failure("不行"), {}, 0},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(open({groupFeed("1"), groupFeed("2")}));
    ASSERT_TRUE(startComment(0)) << c.name;
    ASSERT_NO_FATAL_FAILURE(type("给一"));
    ASSERT_NO_FATAL_FAILURE(send());
    // Another row is chosen before the service answers.
    ASSERT_TRUE(openActions(1)) << c.name;
    // Makes sure the choice really moved on. Code that used selectedFeedInfo for the answer would
    // now change feed 2, and the checks below would show it.
    ASSERT_EQ(screen_->selectedFeedInfo, feedAt(1));
    ASSERT_NO_FATAL_FAILURE(answerLast(kCreate, c.reply));
    EXPECT_EQ(commentTexts(0), c.first) << c.name;
    EXPECT_EQ(feedAt(0)->commentCount, c.firstCount) << c.name;
    // After a refusal the list is empty and has no front element to look at, hence the condition.
    if (c.firstCount) EXPECT_FALSE(feedAt(0)->comments()->front()->isUnreal) << c.name;
    EXPECT_TRUE(commentTexts(1).empty()) << c.name;
    EXPECT_EQ(feedAt(1)->commentCount, 0) << c.name;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Goes through opening a reply, dropping it in two ways, and sending one with its answer.
TEST_F(GroupTimelineCommentsTest, TappingSomeoneElsesLineRepliesAndTappingAgainDropsIt) {
  open({groupFeed("1", {{"comments", json::array({test::comment("c1", wang(), "去哪"), test::comment("c2", li(), "山上")})},
                        {"comments_count", 2}})});
  // A fatal failure in open ends open and not this test, so the test has to stop by itself.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tapCommentLine(0, 0));
  EXPECT_EQ(screen_->selectedFeedInfo, feedAt(0));
  ASSERT_TRUE(screen_->replyCommentInfo);
  EXPECT_EQ(screen_->replyCommentInfo->commentId, "c1");
  EXPECT_TRUE(screen_->commentBar->isEditing());
  // The prompt names the author of the tapped comment, so the writer sees who is answered.
  EXPECT_EQ(screen_->commentBar->placeHolderLabel->text(), "回复 小王:");
  // A line tapped again while the bar is open closes the bar and drops the reply.
  screen_->feedTimelineCellReplyCommentClickWithCell(*shownCell(0), 0, 40);
  driver_.settle();
  // The second tap above is given straight to the screen, since a finger would meet the cover.
  // Screen and bar each hold the reply, and both must forget it.
  EXPECT_FALSE(screen_->replyCommentInfo);
  EXPECT_FALSE(screen_->commentBar->replyCommentInfo());
  EXPECT_FALSE(screen_->commentBar->isEditing());
  // With the bar open a finger on the list lands on the cover, which closes the bar too.
  ASSERT_TRUE(tapCommentLine(0, 0));
  ASSERT_TRUE(screen_->commentBar->isEditing());
  driver_.tapAt(uitest::UIDriver::screenCenterOf(*shownCell(0)));
  driver_.settle();
  EXPECT_FALSE(screen_->commentBar->isEditing());
  // The cover has to leave with the bar, or the next tap on a line would not reach the row.
  EXPECT_FALSE(screen_->bgMarkButtonView->superview());

  // The second line this time, so the request below has to name c2 and not the first comment.
  ASSERT_TRUE(tapCommentLine(0, 1));
  ASSERT_NO_FATAL_FAILURE(type("一起"));
  ASSERT_NO_FATAL_FAILURE(send());
  // Replies have their own request, which carries the feed's id, the answered comment's id and the
  // text.
  auto reply = sent(kReply);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(param(reply[0], "id"), "1");
  EXPECT_EQ(param(reply[0], "cid"), "c2");
  EXPECT_EQ(param(reply[0], "comment"), "一起");
  // The reply is dropped once it is sent, so the next text is an ordinary comment again.
  EXPECT_FALSE(screen_->replyCommentInfo);
  // The provisional comment already names the person answered, before the service has replied.
  EXPECT_EQ(FeedTimelineCell2::getCommentTextByCommentInfo(*feedAt(0)->comments()->back()), "我: 回复 小李: 一起");
  // The answer refers to the answered comment by id alone, with no name, yet the confirmed line
  // below must read the same as the provisional one.
  ASSERT_NO_FATAL_FAILURE(
      answer(reply[0].tag, ok({{"id", "c3"}, {"uid", kMe}, {"text", "一起"}, {"reply_id", "c2"}, {"user", me()}})));
  driver_.settle();
  auto confirmed = feedAt(0)->comments()->back();
  EXPECT_EQ(confirmed->commentId, "c3");
  EXPECT_EQ(FeedTimelineCell2::getCommentTextByCommentInfo(*confirmed), "我: 回复 小李: 一起");
  EXPECT_TRUE(driver_.isShowing("我: 回复 小李: 一起"));
}

TEST_F(GroupTimelineCommentsTest, OwnCommentDeletesAtOnceAndComesBackWhenRefused) {
  // The same feed appears twice, pinned in row 0 and in its normal place in row 1. The pinned
  // entry is given neither comments nor a count.
  open({groupFeed("1", {{"istop", 1}}),
        groupFeed("1", {{"comments", json::array({test::comment("c1", wang(), "一"), test::comment("c2", me(), "我的"),
                                                  test::comment("c3", li(), "三")})},
                        {"comments_count", 3}})});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tapCommentLine(1, 1));
  auto sheet = ui::ActionSheet::visibleSheets();
  ASSERT_EQ(sheet.size(), 1u);
  EXPECT_EQ(sheet[0]->buttonTitleAtIndex(0), "删除");
  EXPECT_EQ(sheet[0]->buttonTitleAtIndex(sheet[0]->cancelButtonIndex()), "取消");
  ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
  driver_.settle();
  // The comment leaves its row and the count drops before the service has been answered for.
  EXPECT_THAT(commentTexts(1), ElementsAre("一", "三"));
  EXPECT_EQ(feedAt(1)->commentCount, 2);
  EXPECT_EQ(feedAt(0)->commentCount, 2) << "the pinned copy counts along";
  auto destroy = sent(kDestroy);
  ASSERT_EQ(destroy.size(), 1u);
  EXPECT_EQ(param(destroy[0], "cid"), "c2");

  // The refusal must bring the comment back between its neighbours; putting it at the end would
  // give a different order in the check below.
  ASSERT_NO_FATAL_FAILURE(answer(destroy[0].tag, failure("不能删除")));
  driver_.settle();
  EXPECT_THAT(commentTexts(1), ElementsAre("一", "我的", "三")) << "back in its place";
  EXPECT_EQ(feedAt(1)->commentCount, 3);
  // The pinned copy follows the count back up as well.
  EXPECT_EQ(feedAt(0)->commentCount, 3);
  EXPECT_EQ(tip(), "不能删除");
  EXPECT_TRUE(driver_.isShowing("我: 我的"));

  // Accepted this time: it stays gone. Cancelling deletes nothing.
  env_.advance(1.6);
  driver_.settle();
  ASSERT_TRUE(tapCommentLine(1, 1));
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  driver_.settle();
  // Still the one request from the first round, so cancelling sent nothing.
  EXPECT_EQ(sent(kDestroy).size(), 1u);
  ASSERT_TRUE(tapCommentLine(1, 1));
  ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
  // Answers the latest deletion, the second one; the first was already refused.
  ASSERT_NO_FATAL_FAILURE(answerLast(kDestroy, ok(json::object())));
  EXPECT_THAT(commentTexts(1), ElementsAre("一", "三"));
  EXPECT_EQ(feedAt(1)->commentCount, 2);
}

TEST_F(GroupTimelineCommentsTest, AProvisionalCommentIsDeletedWithoutAsking) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1")}));
  ASSERT_TRUE(startComment(0));
  ASSERT_NO_FATAL_FAILURE(type("还没到"));
  ASSERT_NO_FATAL_FAILURE(send());
  // The comment has not been answered yet, so the line tapped here is the provisional one.
  ASSERT_TRUE(tapCommentLine(0, 0));
  ASSERT_TRUE(driver_.tapActionSheetButton("删除"));
  driver_.settle();
  EXPECT_TRUE(commentTexts(0).empty());
  // The service has not given this comment an id yet, so the deletion stays on the screen and
  // sends nothing.
  EXPECT_TRUE(sent(kDestroy).empty());
}

// ---- Comment bar ------------------------------------------------------------------------------------------------------

TEST_F(GroupTimelineCommentsTest, TheBarRidesOnTheKeyboardAndThePanel) {
  std::vector<json> feeds;
  // Six feeds of four lines make a list long enough to scroll the third row down to the bar's
  // edge.
  for (int i = 1; i <= 6; ++i) feeds.push_back(groupFeed(std::to_string(i), {{"text", test::lines(4)}}));
  // Stand-alone the container reaches the window's bottom; in a tab it ends
  // above the tab bar, which the keyboard covers too.
  for (double below : {0.0, 49.0}) {
    ASSERT_NO_FATAL_FAILURE(open(feeds));
    // The distance from the container's bottom to the window's bottom. The keyboard's height
    // counts from the window, so the bar's place must allow for this.
    screen_->delHeightFromParent = below;
    auto& bar = *screen_->commentBar;
    auto& container = *screen_->containerView;
    const double H = container.bounds().height();
    const double ty = table().frame().y();
    const double T = bar.toolbarContainerView->frame().height();
    const double P = bar.expressionView->frame().height();
    // At rest the toolbar starts at or below the container's lower edge.
    EXPECT_GE(bar.toolbarContainerView->frame().y(), H) << "out of sight at rest";

    ASSERT_TRUE(startComment(2)) << below;
    // The chosen row's rectangle in the table's coordinates, kept by the screen to scroll the row
    // into view once the bar is up.
    const ui::Rect row = screen_->selCellRect;
    EXPECT_EQ(row, table().rectForRowAtIndexPath({0, 2})) << below;
    // The row's height is kept as a whole number, with the fraction cut off.
    EXPECT_EQ(screen_->tableViewContentOffHeigh, int(row.height())) << below;
    // The keyboard came up with the field.
    const double K = ui::Keyboard::kHeight;
    double y = bar.toolbarContainerView->frame().y();
    // The bar stands on the keyboard. With H 400, T 40 and K 200 it would be at 160, and at 209
    // when the container ends 49 above the window's bottom.
    EXPECT_DOUBLE_EQ(y, H + below - (T + K)) << below;
    // The table is shortened to end at the bar's upper edge, so the bar covers none of it.
    EXPECT_DOUBLE_EQ(table().frame().height(), y - ty) << below;
    EXPECT_DOUBLE_EQ(bar.expressionView->frame().y(), y + T) << below;
    EXPECT_DOUBLE_EQ(table().contentOffset().y, row.y() + row.height() - (y - ty)) << "the row ends on the bar";
    ASSERT_TRUE(screen_->bgMarkButtonView && screen_->bgMarkButtonView->superview()) << below;
    EXPECT_FALSE(screen_->bgMarkButtonView->isHidden()) << below;
    if (below == 0) uitest::keepScreenshot(driver_, "group_timeline_comment_bar");

    ASSERT_TRUE(tap(bar.expressionBtn)) << below;
    y = bar.toolbarContainerView->frame().y();
    // The panel lies inside the container and counts from its bottom, so the 49 of the tab bar
    // plays no part here.
    EXPECT_DOUBLE_EQ(y, H - (P + T)) << below;
    EXPECT_DOUBLE_EQ(table().frame().height(), y - ty) << below;
    EXPECT_DOUBLE_EQ(bar.expressionView->frame().y(), y + T) << below;
    if (below == 0) uitest::keepScreenshot(driver_, "group_timeline_expression_panel");

    // A tap on the list closes everything.
    ASSERT_TRUE(tap(screen_->bgMarkButtonView)) << below;
    // Closed, the toolbar starts exactly at the container's bottom with the panel right under it,
    // and the table has its full height again.
    EXPECT_DOUBLE_EQ(bar.toolbarContainerView->frame().y(), H) << below;
    EXPECT_DOUBLE_EQ(table().frame().height(), H - ty) << below;
    EXPECT_DOUBLE_EQ(bar.expressionView->frame().y(), H + T) << below;
    EXPECT_FALSE(screen_->bgMarkButtonView->superview()) << below;
    // Keyboard and panel are separate states, and the tap on the cover has to end both.
    EXPECT_FALSE(bar.isEditing()) << below;
    EXPECT_FALSE(bar.isExpressionOpen()) << below;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Opening a feed and coming back must leave the bar usable: in its place, taking text and sending.
TEST_F(GroupTimelineCommentsTest, BackFromAFeedTheBarComesUpAgain) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1"), groupFeed("2")}));
  ASSERT_TRUE(tap(cellAt(1)));
  // Without this a tap that opened nothing would let the test pass without having left the screen.
  ASSERT_NE(nav_->topViewController(), screen_);
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_TRUE(startComment(0));
  auto& bar = *screen_->commentBar;
  // The place below is measured in this screen's container, so the toolbar has to be a child of
  // it.
  ASSERT_EQ(bar.toolbarContainerView->superview(), screen_->containerView);
  // The container reaches the window's bottom here, so toolbar and keyboard height are taken off
  // with nothing added.
  EXPECT_DOUBLE_EQ(bar.toolbarContainerView->frame().y(),
                   screen_->containerView->bounds().height() -
                       (bar.toolbarContainerView->frame().height() + ui::Keyboard::kHeight));
  ASSERT_NO_FATAL_FAILURE(type("回来了"));
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_THAT(commentTexts(0), ElementsAre("回来了"));
}

TEST_F(GroupTimelineCommentsTest, TooLongATextIsCutWholeCharactersFirst) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1")}));
  ASSERT_EQ(screen_->commentBar->maxReplyTextLength, 140) << "half the configured 280";
  ASSERT_TRUE(startComment(0));
  std::string text;
  // 138 characters of one unit each leave room for 2 more under the limit of 140.
  for (int i = 0; i < 138; ++i) text += "字";
  ASSERT_NO_FATAL_FAILURE(type(text));
  // A thumb with its skin tone is one character of four units: it goes whole.
  ASSERT_NO_FATAL_FAILURE(type("\U0001F44D\U0001F3FD"));
  // 138 + 4 = 142 is over the limit. Cutting at 140 would keep the thumb and lose its skin tone,
  // so the whole character goes and 138 units stay.
  EXPECT_EQ(screen_->commentBar->text(), text);
  // One alert for the cut. The 138 characters typed before it were within the limit and raised
  // none.
  EXPECT_THAT(alertMessages(), ElementsAre("回复文字不可以超过140个字符,已截断"));
  EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title(), "提示");
}

}  // namespace group_timeline_comments_test
}  // namespace parlix
