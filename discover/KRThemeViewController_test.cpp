// The topic page as a person opens and reads it: the stored topic, then the
// live one (six feeds at once, all of them with the first timeline page),
// paging to the end, the failures that keep what is shown, the pull that
// refreshes only after a drag, the sections, what rows and strips open, the
// photo browser, the detail screen's reports, and how long the page lives
// after it is left. PNG: the page with its modules and feeds.

#include "discover/KRThemeViewController.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRThemeItem.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/SortGroupViewCell.h"
#include "discover/ThemeHistoryViewController.h"
#include "discover/test/ThemeScreenTest.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_theme_view_controller_test {

using nlohmann::json;
using Screen = KRThemeViewController;

// Picture ids, 640 x 480 each.
std::string pictures(int n) {
  // Joins the ids with commas, putting one before each id but the first: pictures(2) gives
  // "640-480-p1,640-480-p2", and pictures(0) an empty string.
  std::string ids;
  for (int i = 1; i <= n; ++i) ids += (i > 1 ? "," : "") + std::string("640-480-p") + std::to_string(i);
  return ids;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
  // Counts from zero, like the ids of the feeds the tests build: numbered("t", 3) gives t0, t1,
  // t2.
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  // The first list was taken by value, so it can be extended here without changing the caller's.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class KRThemeViewControllerTest : public test::ThemeScreenTest {
 protected:
  // The label may not exist before the view is built, which reads as an empty title here instead
  // of a null dereference.
  std::string titleText() const { return screen_->titleLabel ? screen_->titleLabel->text() : std::string(); }
  void pullFooter() {
    // Starts the footer's loading directly, without scrolling to the end, and then lets the page
    // react. The page may ask for the next page or, when there is none, end the loading itself;
    // the tests tell the two apart by counting timeline requests.
    screen_->infiniteScroll->triggerLoading();
    driver_.settle();
  }
};

// ---- Loading -----------------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerTest, TheStoredTopicShowsSixFeedsThenTheLiveOneListsAllItsFeedsBeforeTheGroupFeeds) {
  // The topic's picture, as an earlier visit left it in the picture cache.
  ASSERT_TRUE(ui::ImageCache::shared().store(
      kTopicPicture, ui::Image::withColor(ui::Color::rgb255(90, 160, 110), {320, 160})->pngData()));
  ASSERT_NO_FATAL_FAILURE(open(kTopicId, false, "专题"));
  auto live = sent(kTopic);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(param(live[0], "id"), kTopicId);
  EXPECT_EQ(param(live[0], "cmt_count"), "10");
  EXPECT_EQ(param(live[0], "like_count"), "10");
  EXPECT_EQ(titleText(), "专题") << "the opener's title until the topic names itself";
  EXPECT_FALSE(screen_->feedInfos) << "nothing stored yet";

  // The next visit finds the stored reply of the same address.
  engine_->saveCacheWithString(topic(feeds(10, "s"), "存着的专题").dump(), std::string(kTopic) + "?" + live[0].params);
  backToTopic();
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(titleText(), "存着的专题");
  // The stored reply holds ten feeds, s0 to s9, of which s0 to s5 are listed. With no timeline
  // asked for, the other four stay out.
  EXPECT_EQ(ids(), numbered("s", 6)) << "six, not five";
  EXPECT_EQ(table().numberOfSections(), 3);
  EXPECT_TRUE(sent(kTimeline).empty()) << "the stored topic asks for no timeline";
  ASSERT_EQ(sent(kTopic).size(), 2u);

  // The live topic: its first six at once, the whole list read off the main queue.
  ASSERT_NO_FATAL_FAILURE(answer(sent(kTopic).back().tag, topic(feeds(10, "t"))));
  EXPECT_EQ(ids(), numbered("t", 6));
  EXPECT_TRUE(screen_->tempInfos.empty());
  EXPECT_TRUE(sent(kTimeline).empty());
  // Runs the queued reading of the whole list and its return to the main queue. Before this step
  // tempInfos is empty and no timeline may be asked for, because the group feeds have to follow
  // the complete list.
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(screen_->tempInfos.size(), 10u);
  EXPECT_EQ(titleText(), "春日登山");
  auto first = sent(kTimeline);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(param(first[0], "id"), kTopicId);
  EXPECT_EQ(param(first[0], "cursor"), "0");
  EXPECT_EQ(param(first[0], "count"), "10");
  EXPECT_EQ(param(first[0], "cmt_count"), "10");
  EXPECT_EQ(param(first[0], "like_count"), "10");

  ASSERT_NO_FATAL_FAILURE(
      answerLast(kTimeline, page({feedJson("g0", {{"pic", pictures(3)}}), feedJson("g1"), feedJson("g2")}, 5)));
  // The six feeds shown so far grow to all ten when the first timeline page arrives, and its three
  // group feeds go behind them: thirteen rows, t0 to t9 and then g0 to g2.
  EXPECT_EQ(ids(), joined(numbered("t", 10), {"g0", "g1", "g2"}));
  EXPECT_EQ(screen_->nextCursor, 5);
  EXPECT_TRUE(screen_->infiniteScroll->isShown());

  // Sections: one per module, then the feeds; every header 30 high and titled.
  table().setContentOffset({0, -table().contentInset().top}, false);
  driver_.settle();
  for (const char* title : {"热门群组", "新群推荐", "专题动态"}) EXPECT_TRUE(driver_.isShowing(title)) << title;
  for (int s = 0; s < 3; ++s) EXPECT_DOUBLE_EQ(table().rectForHeaderInSection(s).height(), 30) << s;
  EXPECT_DOUBLE_EQ(table().rectForRowAtIndexPath({0, 0}).height(), 115);
  auto strip = std::dynamic_pointer_cast<SortGroupViewCell>(table().cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->bTheme);
  EXPECT_EQ(strip->imageGridView->numberOfItems(), 2);
  EXPECT_TRUE(driver_.isShowing("登山队"));
  auto empty = std::dynamic_pointer_cast<SortGroupViewCell>(table().cellForRowAtIndexPath({1, 0}));
  ASSERT_TRUE(empty) << "a module without groups still has its row";
  EXPECT_EQ(empty->imageGridView->numberOfItems(), 0);
  EXPECT_EQ(table().tableHeaderView(), screen_->headView);
  ASSERT_TRUE(screen_->headImageView->image()) << "the topic's picture heads the page";
  uitest::keepScreenshot(driver_, "topic_page");
  // Section 2 is the feeds, after the two modules, and row 9 is t9, the last of the topic's own.
  // The picture therefore shows where the group feeds begin, with the three photos of g0.
  table().scrollToRowAtIndexPath({2, 9}, ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "topic_page_feeds");
}

TEST_F(KRThemeViewControllerTest, AStoredTopicReadAfterTheLiveOneChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto live = sent(kTopic);
  // Stores a reply with other ids and another title under the address the next page will use, so a
  // late overwrite would show at once.
  engine_->saveCacheWithString(topic(feeds(8, "s"), "存着的专题").dump(), std::string(kTopic) + "?" + live[0].params);
  nav_->popViewController(false);
  driver_.settle();

  // The live answer comes before the stored one is read.
  KRScreenFactories::ThemeArgs args;
  args.themeid = kTopicId;
  screen_ = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kTheme, args));
  nav_->pushViewController(screen_, false);
  // Asking for the view loads it, which sends the live request. Nothing settles between here and
  // the answer, so the stored topic is still waiting to be read when the live one arrives.
  ASSERT_TRUE(screen_->view());
  ASSERT_NO_FATAL_FAILURE(answer(sent(kTopic).back().tag, topic(feeds(3, "t"))));
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_EQ(titleText(), "春日登山");
  // Reading the stored topic late would have put s0 to s5 here and its own title above.
  EXPECT_EQ(ids(), numbered("t", 3));
}

TEST_F(KRThemeViewControllerTest, PagingFollowsTheCursorAndAFailedPageIsAskedAgain) {
  struct Case {
    const char* name;
    int64_t cursor;
    bool footer;
  };
  // Both cursors end the paging, but they look different. With -1 the footer is hidden as soon as
  // the page arrives; with 0 it stays until a pull finds nothing to ask for and hides it.
  for (const Case& c : {Case{"last page", -1, false}, Case{"cursor 0", 0, true}}) {
    ASSERT_NO_FATAL_FAILURE(openWith(feeds(2, "t"), feeds(3, "g"), c.cursor));
    EXPECT_EQ(screen_->infiniteScroll->isShown(), c.footer) << c.name;
    // Counted per case because requests of the earlier visit stay in the record.
    const size_t asked = sent(kTimeline).size();
    pullFooter();
    EXPECT_EQ(sent(kTimeline).size(), asked) << c.name << ": nothing more is asked";
    EXPECT_FALSE(screen_->infiniteScroll->isLoading()) << c.name;
    EXPECT_FALSE(screen_->infiniteScroll->isShown()) << c.name;
    backToTopic();
    nav_->popViewController(false);
    driver_.settle();
  }

  ASSERT_NO_FATAL_FAILURE(openWith(feeds(2, "t"), feeds(3, "g"), 5));
  // The two ways a page can fail: a refusal with a message, which is shown as it is, and no reply
  // at all, which shows the general network text.
  for (const std::optional<json>& reply : {std::optional<json>(failure("慢点")), std::optional<json>(std::nullopt)}) {
    pullFooter();
    auto asked = sent(kTimeline).back();
    EXPECT_EQ(param(asked, "cursor"), "5") << "the same page again";
    EXPECT_EQ(param(asked, "count"), "10");
    ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, reply));
    EXPECT_EQ(hudText(), reply ? "慢点" : std::string(utils::KRUIUtils::kNetworkError));
    // The cursor moves on only with a page that arrived. Keeping 5 here is what makes the next
    // pull ask for the same page, and the five rows, two own and three from groups, stay listed.
    EXPECT_EQ(screen_->nextCursor, 5);
    EXPECT_EQ(ids().size(), 5u);
    EXPECT_FALSE(screen_->infiniteScroll->isLoading());
  }
  pullFooter();
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(feeds(2, "n"), -1)));
  // After two failures the third try succeeds and adds its two feeds behind the five, without gaps
  // or repeats.
  EXPECT_EQ(ids(), joined(joined(numbered("t", 2), numbered("g", 3)), numbered("n", 2)));
  EXPECT_FALSE(screen_->infiniteScroll->isShown());
}

TEST_F(KRThemeViewControllerTest, ANextPageAskedBeforeARefreshIsDropped) {
  ASSERT_NO_FATAL_FAILURE(openWith(feeds(2, "t"), feeds(3, "g"), 5));
  pullFooter();
  // The tag is kept now because the refresh below sends a newer timeline request, which then is
  // the last one.
  const int32_t stale = sent(kTimeline).back().tag;
  // Stands in for the reader's drag, without which themeBeginPull asks for nothing. Each refresh
  // uses the flag up, so the tests set it again before every pull they make this way.
  screen_->isScrollViewDrag = true;
  screen_->themeBeginPull();
  ASSERT_NO_FATAL_FAILURE(answerTopic(topic(feeds(1, "u"))));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(feeds(2, "h"), 9)));
  // The old page is answered last, after the refreshed list is complete. If it were taken, x0 to
  // x3 would follow h1 and the cursor would fall from 9 to -1, ending the paging too early.
  ASSERT_NO_FATAL_FAILURE(answer(stale, page(feeds(4, "x"), -1)));
  driver_.settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"u0", "h0", "h1"}));
  EXPECT_EQ(screen_->nextCursor, 9);
}

TEST_F(KRThemeViewControllerTest, FailuresKeepWhatThePageShows) {
  ASSERT_NO_FATAL_FAILURE(openWith(feeds(8, "t"), feeds(2, "g"), -1));

  // No answer at all: the warning over the page for a second.
  screen_->isScrollViewDrag = true;
  screen_->themeBeginPull();
  ASSERT_NO_FATAL_FAILURE(answerTopic(std::nullopt));
  EXPECT_EQ(hudText(), Screen::kLoadFailedText);
  // Just short of the second the warning is still up; half a second later, at 1.4 in all, it must
  // be gone.
  env_.advance(0.9);
  EXPECT_EQ(hudText(), Screen::kLoadFailedText);
  env_.advance(0.5);
  driver_.settle();
  EXPECT_EQ(hudText(), "");
  EXPECT_EQ(ids().size(), 10u);

  // A refusal: nothing shown, nothing asked again.
  screen_->isScrollViewDrag = true;
  screen_->themeBeginPull();
  // Counted after the pull has sent its own request, so an equal count below means that the
  // refusal caused no second try.
  const size_t asked = sent(kTopic).size();
  ASSERT_NO_FATAL_FAILURE(answerTopic(failure("专题不存在")));
  EXPECT_EQ(sent(kTopic).size(), asked);
  EXPECT_EQ(hudText(), "");
  EXPECT_EQ(ids().size(), 10u);
  EXPECT_EQ(titleText(), "春日登山");

  // A refused first page leaves the topic's first six.
  screen_->isScrollViewDrag = true;
  screen_->themeBeginPull();
  ASSERT_NO_FATAL_FAILURE(answerTopic(topic(feeds(9, "n"))));
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, failure("没有了")));
  // The new topic had already replaced the ten old rows with its first six when the timeline was
  // refused. The remaining three, n6 to n8, would have been listed together with the first
  // timeline page, so they stay out.
  EXPECT_EQ(ids(), numbered("n", 6));
}

TEST_F(KRThemeViewControllerTest, AnEmptyTopicIdAsksNothingAndAPastTopicHasNoOldTopicsButton) {
  ASSERT_NO_FATAL_FAILURE(open("", false, "空专题"));
  EXPECT_TRUE(sent(kTopic).empty());
  // Without a topic there are no module sections, just the feed section with no rows.
  EXPECT_EQ(table().numberOfSections(), 1);
  EXPECT_EQ(table().numberOfRowsInSection(0), 0);
  // The drag flag is set so that the empty id alone is what stops the request. The control must
  // still end its loading, or the spinner would stay with no answer to wait for.
  screen_->isScrollViewDrag = true;
  screen_->themeBeginPull();
  EXPECT_TRUE(sent(kTopic).empty());
  EXPECT_FALSE(screen_->themeControl->isLoading());
  ASSERT_TRUE(driver_.isShowing(Screen::kOldThemesTitle));

  ASSERT_TRUE(driver_.tap(std::string(Screen::kOldThemesTitle)));
  driver_.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<ThemeHistoryViewController>(nav_->topViewController()));

  backToTopic();
  // The second argument marks a past topic, for which the button to the old topics isn't even
  // created, as the check on titleNavBarRightBtn shows.
  ASSERT_NO_FATAL_FAILURE(open(kTopicId, true, "去年的专题"));
  EXPECT_EQ(titleText(), "去年的专题");
  EXPECT_FALSE(driver_.isShowing(Screen::kOldThemesTitle));
  EXPECT_FALSE(screen_->titleNavBarRightBtn);
}

TEST_F(KRThemeViewControllerTest, PullingRefreshesOnlyAfterTheReaderDragged) {
  ASSERT_NO_FATAL_FAILURE(openWith(feeds(2, "t"), feeds(1, "g"), -1));
  // Starts the control from code, so no drag has set the flag. The one topic request counted below
  // is the one from opening the page.
  screen_->themeControl->triggerRefresh();
  driver_.settle();
  EXPECT_EQ(sent(kTopic).size(), 1u) << "a pull nobody made asks nothing";
  EXPECT_FALSE(screen_->themeControl->isLoading());

  const ui::Point middle = uitest::UIDriver::screenCenterOf(table());
  // Moves the finger 300 points down in 20 steps through the middle of the table, so the page sets
  // its drag flag itself instead of having the test do it.
  driver_.drag({middle.x, 150}, {middle.x, 450}, 20);
  driver_.settle();
  ASSERT_EQ(sent(kTopic).size(), 2u) << "a real pull refreshes";
  EXPECT_FALSE(screen_->isScrollViewDrag) << "the refresh used the drag up";
  EXPECT_TRUE(screen_->themeControl->isLoading());
  ASSERT_NO_FATAL_FAILURE(answerTopic(topic(feeds(1, "n"))));
  // The control reports success once the topic is answered, before the timeline is.
  EXPECT_EQ(screen_->themeControl->statusLabel()->text(), Screen::kRefreshDone);
  ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page({}, -1)));
  // An empty first timeline page is still a success: it leaves just the topic's own feed and takes
  // the two old rows away.
  EXPECT_EQ(ids(), (std::vector<std::string>{"n0"}));
}

// ---- Rows ------------------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerTest, RowsAndStripsOpenWhatTheyShow) {
  json unionGroup = {{"gid", "700"}, {"name", "骑行联盟"}, {"cat1", 1}, {"cat2", 1}};
  // Four kinds of feed, one per row: t0 in the default group 500, t1 with group id "0" and so no
  // group, t2 in the union 700, and t3 shared with friends. The steps below use these row numbers.
  openWith({feedJson("t0"), feedJson("t1", {{"group_id", "0"}}), feedJson("t2", {{"group_id", "700"}, {"group", unionGroup}}),
            feedJson("t3", {{"bShareToFriends", 2}})},
           {}, -1);
  // A fatal failure inside a helper returns from that helper alone, so the test has to stop itself
  // before it touches rows that aren't there.
  if (HasFatalFailure()) return;
  // The group line shows only for a real group, and the height follows.
  auto withGroup = cellAt(0);
  EXPECT_FALSE(withGroup->groupContainerView->isHidden());
  EXPECT_TRUE(cellAt(1)->groupContainerView->isHidden());
  EXPECT_LT(table().rectForRowAtIndexPath({feedSection(), 1}).height(),
            table().rectForRowAtIndexPath({feedSection(), 0}).height());

  // Selecting a row: its detail, with the group entry only for a real group.
  for (int row : {0, 1}) {
    table().selectRowAtIndexPath(ui::IndexPath{feedSection(), row}, false, ui::TableViewScrollPosition::None);
    screen_->tableViewDidSelectRowAtIndexPath(table(), {feedSection(), row});
    driver_.settle();
    auto detail = pushed(KRScreenFactories::kFeedDetail);
    ASSERT_TRUE(detail) << row;
    // Compares the record itself, not its contents. The detail screen works on the same feed the
    // list shows.
    EXPECT_EQ(detail->feedInfo, feedAt(size_t(row)));
    EXPECT_EQ(detail->bShowGroupEntry, row == 0);
    // The detail holds its delegate weakly and reports comments, likes and deletion back to this
    // page through it.
    EXPECT_EQ(detail->delegate.lock(), std::dynamic_pointer_cast<FeedDetailViewControllerDelegate>(screen_));
    backToTopic();
  }
  // A feed not yet on the service opens nothing.
  feedAt(0)->feedId = "";
  screen_->tableViewDidSelectRowAtIndexPath(table(), {feedSection(), 0});
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen_);
  feedAt(0)->feedId = "t0";

  // A group of a module strip: its home page without the bottom bar.
  table().setContentOffset({0, -table().contentInset().top}, false);
  driver_.settle();
  auto strip = std::dynamic_pointer_cast<SortGroupViewCell>(table().cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(strip);
  // Items count from zero, so this is the strip's second group, 602.
  ASSERT_TRUE(tap(strip->imageGridView->cellForItemAtIndex(1)));
  auto home = pushed(KRScreenFactories::kGroupHome);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->groupInfo->groupId(), "602");
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
  backToTopic();

  // The author: the profile, found in the feed's group (a union's counts apart).
  struct Author {
    int row;
    std::optional<std::string> type, value;
  };
  // Row 0 gives the type "group" with 500 and row 2 "uni_group" with 700. Row 1 has no real group,
  // so both values must be absent rather than "0".
  for (const Author& a : {Author{0, "group", "500"}, Author{1, std::nullopt, std::nullopt}, Author{2, "uni_group", "700"}}) {
    ASSERT_TRUE(tap(cellAt(a.row)->userAvatarBtn)) << a.row;
    auto profile = pushed(KRScreenFactories::kProfile);
    ASSERT_TRUE(profile) << a.row;
    EXPECT_EQ(profile->userInfo, feedAt(size_t(a.row))->userInfo);
    EXPECT_EQ(profile->sourceType, a.type) << a.row;
    EXPECT_EQ(profile->sourceValue, a.value) << a.row;
    backToTopic();
  }
  // A name inside a comment: the same page for that person.
  auto someone = std::make_shared<KRUserInfo>();
  someone->setUserInfoByJsonDic(li());
  // The person comes from the link, but the source comes from the cell the comment stands in, here
  // row 2 with the union.
  screen_->feedCommentCellCommentToClickLinkWithCell(*cellAt(2), someone);
  driver_.settle();
  ASSERT_TRUE(pushed(KRScreenFactories::kProfile));
  EXPECT_EQ(pushed(KRScreenFactories::kProfile)->userInfo, someone);
  EXPECT_EQ(pushed(KRScreenFactories::kProfile)->sourceType, "uni_group");
  backToTopic();

  // The group line: the group's home, or the author's feeds for a feed shared with friends.
  ASSERT_TRUE(tap(cellAt(0)->groupContainerButton));
  ASSERT_TRUE(pushed(KRScreenFactories::kGroupHome));
  EXPECT_EQ(pushed(KRScreenFactories::kGroupHome)->groupInfo->groupId(), "500");
  backToTopic();
  // This feed has a group as well, but being shared with friends decides the case, so the author's
  // feeds open instead of the group's home.
  screen_->feedTimelineCellGroupClickWithCell(*cellAt(3));
  driver_.settle();
  ASSERT_TRUE(pushed(KRScreenFactories::kPersonDynamic));
  EXPECT_EQ(pushed(KRScreenFactories::kPersonDynamic)->userInfo, feedAt(3)->userInfo);
  backToTopic();

  // The likers.
  screen_->feedTimelineCellLikesBgClickWithCell(*cellAt(0));
  driver_.settle();
  ASSERT_TRUE(pushed(KRScreenFactories::kFeedLikeMembers));
  EXPECT_EQ(pushed(KRScreenFactories::kFeedLikeMembers)->feedInfo, feedAt(0));
}

TEST_F(KRThemeViewControllerTest, ASharedLinkOfAnotherKindOnlyAsksForANewVersion) {
  // The text field of such a feed is itself JSON, packed as a string, which is why it is dumped
  // before it goes into the feed. Its type, "video", is one the page can't open.
  json unknown = feedJson("t0", {{"fflag", 4}, {"text", json{{"type", "video"}, {"data", json::object()}}.dump()}});
  ASSERT_NO_FATAL_FAILURE(openWith({unknown}, {}, -1));
  ASSERT_TRUE(tap(cellAt(0)->shareLinkButton));
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "温馨提示!");
  EXPECT_EQ(alerts[0]->message(), "此版本不支持的格式，是否要下载新版本？");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  driver_.settle();
  // Confirming closes the alert and leaves the topic page on top; no other screen is pushed.
  EXPECT_EQ(nav_->topViewController(), screen_);
}

TEST_F(KRThemeViewControllerTest, FoldingALongTextKeepsTheRowsBottomInPlace) {
  ASSERT_NO_FATAL_FAILURE(
      openWith({feedJson("t0"), feedJson("t1", {{"text", test::lines(30)}}), feedJson("t2")}, {}, -1));
  auto row = cellAt(1, ui::TableViewScrollPosition::Top);
  // The text starts folded, so this first tap opens it. The same button folds it again below.
  ASSERT_TRUE(tap(row->showMoreButton));
  EXPECT_TRUE(feedAt(1)->bExpand);
  const double open = table().rectForRowAtIndexPath({feedSection(), 1}).height();
  // Scrolls 200 points into the open row, so its top is above the screen. This is the case where
  // folding without moving the offset would pull the rows below out of the reader's view.
  table().setContentOffset({0, table().rectForRowAtIndexPath({feedSection(), 1}).y() + 200}, false);
  driver_.settle();
  // The row's bottom measured on the screen: its end in the content minus the scroll offset. With
  // an end of 900 and an offset of 500 it is 400; if folding takes 300 away, the offset has to
  // become 200 to keep it there.
  const double bottomOnScreen = table().rectForRowAtIndexPath({feedSection(), 1}).maxY() - table().contentOffset().y;
  // Fetched again because the table may have given the row another cell while it changed height
  // and scrolled.
  row = shownCell(1);
  ASSERT_TRUE(row);
  ASSERT_TRUE(tap(row->showMoreButton));
  EXPECT_FALSE(feedAt(1)->bExpand);
  EXPECT_LT(table().rectForRowAtIndexPath({feedSection(), 1}).height(), open);
  EXPECT_DOUBLE_EQ(table().rectForRowAtIndexPath({feedSection(), 1}).maxY() - table().contentOffset().y, bottomOnScreen);
}

// ---- Photo browser ---------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerTest, TheSecondOfThreePicturesOpensTheBrowserOnPageOne) {
  std::vector<json> own = {feedJson("t0", {{"pic", pictures(3)}})};
  // Six feeds of six lines each stand between the two with pictures, so that t7 lies well below
  // the visible part and its row has to be scrolled to later.
  for (int i = 1; i <= 6; ++i) own.push_back(feedJson("t" + std::to_string(i), {{"text", test::lines(6)}}));
  own.push_back(feedJson("t7", {{"pic", pictures(2)}}));
  ASSERT_NO_FATAL_FAILURE(openWith(own, {}, -1));
  auto row = cellAt(0);
  ASSERT_TRUE(tap(row->imageGridView->cellForItemAtIndex(1)));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPageIndex(), 1);
  EXPECT_FALSE(browser->displayActionButton());
  EXPECT_EQ(screen_->selectedFeedInfo, feedAt(0));
  // The row holder, not the page, answers the browser. It counts the pictures of the tapped feed
  // alone, so the two of t7 aren't among them.
  EXPECT_EQ(screen_->rows->numberOfPhotosInPhotoBrowser(*browser), 3);
  EXPECT_EQ(screen_->rows->actionSheetTitlesInPhotoBrowser(*browser), std::vector<std::string>{"转发"});

  // The flight back: the tile on the page, one status bar lower.
  const auto tile = row->imageGridView->cellForItemAtIndex(1);
  EXPECT_EQ(screen_->rows->goalFrameForIndex(1),
            tile->convertRect(tile->bounds(), screen_->view().get()).offsetBy(0, 20));
  // Three photos have the indexes 0 to 2. An index past the end gives an empty rectangle.
  EXPECT_EQ(screen_->rows->goalFrameForIndex(3), ui::Rect());

  // Another feed's picture: its row comes back with its grid 120 below the table's top.
  screen_->browserPhotos[0].feedInfo = feedAt(7);
  screen_->browserPhotos[0].url = feedAt(7)->picURLs()[0];
  // Asking for the frame also scrolls the table to the feed's row. It has to come before
  // shownCell(7), which would find no cell until then.
  const ui::Rect goal = screen_->rows->goalFrameForIndex(0);
  auto last = shownCell(7);
  ASSERT_TRUE(last);
  const auto grid = last->imageGridView;
  // The grid's position in the table's content minus the scroll offset gives its distance from the
  // visible top.
  EXPECT_DOUBLE_EQ(grid->convertRect(grid->bounds(), &table()).y() - table().contentOffset().y, 120);
  const auto lastTile = grid->cellForItemAtIndex(0);
  EXPECT_EQ(goal, lastTile->convertRect(lastTile->bounds(), screen_->view().get()).offsetBy(0, 20));
}

// ---- Detail reports --------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerTest, TheDetailsReportsReachTheListedRecords) {
  // The feed t1 is listed twice, as one of the topic's own and again from a group, giving the rows
  // t1, t0, t1. Each is a record of its own, so a report has to reach both.
  ASSERT_NO_FATAL_FAILURE(openWith({feedJson("t1", {{"comments_count", 2}}), feedJson("t0")},
                                   {feedJson("t1", {{"comments_count", 2}})}, -1));
  ASSERT_TRUE(cellAt(0, ui::TableViewScrollPosition::Top));
  // A separate record with the same id, so the page must find its own by feedId and not by
  // pointer. Its count is already 3, one more than the listed 2.
  auto reported = test::feed(feedJson("t1", {{"comments_count", 3}}));
  auto comment = std::make_shared<KRFeedCommentInfo>();
  comment->setCommentInfoByDic(test::comment("c9", wang(), "新评论"));
  screen_->feedDetailViewControllerChangedFeedComment(nullptr, reported, comment, true);
  driver_.settle();
  // The first and the last row both take the new count and the comment.
  for (size_t i : {0u, 2u}) {
    EXPECT_EQ(feedAt(i)->commentCount, 3) << i;
    ASSERT_EQ(feedAt(i)->comments()->size(), 1u) << i;
  }
  // The feed's row itself is drawn again, in the last section.
  EXPECT_TRUE(driver_.findIn(shownCell(0), FeedTimelineCell2::getCommentTextByCommentInfo(*comment)));

  auto like = std::make_shared<KRFeedLikeInfo>();
  like->setLikeInfoByDic(test::like("20002", "小李"));
  reported->likeCount = 1;
  screen_->feedDetailViewControllerChangedFeedLike(nullptr, reported, like, true);
  EXPECT_TRUE(feedAt(0)->isLiked);
  // The list takes the reported like object itself, so later changes to it show here too.
  EXPECT_EQ(feedAt(0)->likes()->front(), like);

  // Deleted in its detail: the page comes back without it.
  table().selectRowAtIndexPath(ui::IndexPath{feedSection(), 0}, false, ui::TableViewScrollPosition::None);
  screen_->tableViewDidSelectRowAtIndexPath(table(), {feedSection(), 0});
  driver_.settle();
  ASSERT_TRUE(pushed(KRScreenFactories::kFeedDetail));
  // The detail is on top at this point, and the page has to take it off as well as drop the feed.
  // Both rows of t1 go, which leaves t0 alone.
  screen_->feedDetailViewControllerDeleteFeed(nav_->topViewController().get(), reported);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_EQ(ids(), (std::vector<std::string>{"t0"}));
}

// ---- Lifetime --------------------------------------------------------------------------------------------------

TEST_F(KRThemeViewControllerTest, ALeftPageGoesWithItsNextPageOutstandingAndAfterItsLiveTopicIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(openWith(feeds(2, "t"), feeds(2, "g"), 5));
  pullFooter();
  // Remembered now, because the request is to be answered after the page is gone.
  const int32_t nextPage = sent(kTimeline).back().tag;
  // Watches the page without keeping it. With the test's own pointer reset and the page popped,
  // whatever still holds it must be a pending request.
  std::weak_ptr<Screen> weak = screen_;
  screen_.reset();
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_TRUE(weak.expired()) << "the next page holds the page weakly";
  // The answer now arrives for a page that no longer exists, and handling it must do no harm.
  ASSERT_NO_FATAL_FAILURE(answer(nextPage, page(feeds(2, "x"), -1)));
  driver_.settle();

  // The live topic and its first page keep the page until they are answered.
  ASSERT_NO_FATAL_FAILURE(open());
  weak = screen_;
  screen_.reset();
  nav_->popViewController(false);
  driver_.settle();
  // Unlike a next page, the opening topic request holds the page strongly, so leaving early
  // doesn't cut the loading short.
  EXPECT_FALSE(weak.expired());
  ASSERT_NO_FATAL_FAILURE(answer(sent(kTopic).back().tag, topic(feeds(1, "t"))));
  // Lets the list be read and the first timeline request go out; that request then takes over
  // keeping the page.
  env_.runUntilIdle();
  driver_.settle();
  EXPECT_FALSE(weak.expired()) << "its first page is on its way";
  ASSERT_NO_FATAL_FAILURE(answer(sent(kTimeline).back().tag, page({}, -1)));
  driver_.settle();
  // The answer to the first timeline page ends the chain and lets the last holder go. A page still
  // alive here would mean that something keeps it for good.
  EXPECT_TRUE(weak.expired());
}

}  // namespace kr_theme_view_controller_test
}  // namespace parlix
