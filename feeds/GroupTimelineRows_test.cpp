// The group timeline's rows as a person uses them: pinned and ordinary rows
// and the empty list, opening a feed (or nothing while it is published),
// profiles, shared links, expanding and collapsing, the photo browser with
// its stand-by pictures and flight back, what the detail screen reports,
// and the like and comment notices of "my messages".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/test/GroupTimelineScreenTest.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_timeline_rows_test {

using nlohmann::json;
using testing::ElementsAre;
using Screen = GroupTimelineViewController2;
using ProfileArgs = KRScreenFactories::ProfileArgs;

// Three picture ids, 640 x 480 each.
std::string pictures(int n) {
  std::string ids;
  // The comma goes in front of every id but the first, so pictures(2) gives
  // "640-480-p1,640-480-p2" and pictures(0) an empty string.
  // ASinglePicturesStandByIsThePictureTheRowShows builds its cache key from the same "640-480-p1",
  // so a change of pattern here has to be made there too.
  for (int i = 1; i <= n; ++i) ids += (i > 1 ? "," : "") + std::string("640-480-p") + std::to_string(i);
  return ids;
}

// Writes a list as feed ids with an asterisk after a pinned record: {"7*", "1", "7"} is a pinned
// copy of 7, then the ordinary 1 and 7. A list that was not loaded and a loaded but empty one both
// come out as an empty vector, so a test that cares about the difference must look at the optional
// itself.
std::vector<std::string> ids(const std::optional<Screen::FeedList>& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& f : *list) out.push_back(f->feedId.value_or("") + (f->isTop ? "*" : ""));
  return out;
}

// The message body is JSON text with the notice under its "body" key. The inner value may be any
// JSON, which lets a case pass a bare string such as json("like") as a malformed notice.
std::shared_ptr<KRMsgItemInfo> notice(const json& body) {
  auto message = std::make_shared<KRMsgItemInfo>();
  message->setMsgBody(json{{"body", body}}.dump());
  return message;
}

// The liking user is taken from source (id and desc) and the feed from the feedid in the object's
// href. The host is written in lower case here and as ShowFeed in commentNotice; both are expected
// to find their feed, so the pair also covers matching without regard to case.
json likeNotice(const std::string& feedId, const std::string& uid, const std::string& name) {
  return {{"type", "like"},
          {"desc", "赞了你的动态"},
          {"source", {{"id", uid}, {"desc", name}}},
          {"object", {{"href", "fenro://showfeed?feedid=" + feedId}}}};
}

// The commenter is fixed as user 20002, and the new comment's id travels in the link beside the
// feed's id. A null ext leaves the key out altogether, which makes a plain comment; a reply passes
// its reply_to through it.
json commentNotice(const std::string& feedId, const std::string& commentId, const std::string& text,
                   json ext = nullptr) {
  json body = {{"type", "comment"},
               {"desc", text},
               {"source", {{"id", "20002"}, {"desc", "小李"}}},
               {"object", {{"href", "fenro://ShowFeed?feedid=" + feedId + "&commentid=" + commentId}}}};
  if (!ext.is_null()) body["ext"] = ext;
  return body;
}

class GroupTimelineRowsTest : public test::GroupTimelineScreenTest {
 protected:
  // Null when the screen on top is not a placeholder, for instance the timeline itself or a detail
  // screen. Callers therefore assert on the result before they read its arguments.
  std::shared_ptr<KRPlaceholderScreen> topPlaceholder() const {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  }
};

// ---- Rows ------------------------------------------------------------------------------------------------

TEST_F(GroupTimelineRowsTest, PinnedAndOrdinaryRowsAndTheEmptyList) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1", {{"istop", 1}}), groupFeed("2", {{"text", test::lines(3)}})}));
  ASSERT_EQ(table().numberOfSections(), 1);
  // A pinned row has the fixed height 61 whatever it holds. An ordinary row is measured from its
  // content, so the screen's answer must equal what the cell class computes for the same record.
  EXPECT_DOUBLE_EQ(screen_->tableViewHeightForRowAtIndexPath(table(), {0, 0}), 61);
  EXPECT_DOUBLE_EQ(screen_->tableViewHeightForRowAtIndexPath(table(), {0, 1}),
                   FeedTimelineCell2::heightOfCellForFeedInfo(*feedAt(1), false, false));
  auto pinned = cellAt<FeedStickCell>(0);
  ASSERT_TRUE(pinned);
  // Compares the record itself, not its contents: cells work on the list's own records, which is
  // what lets a change made through the list show up in the row.
  EXPECT_EQ(pinned->feedInfo(), feedAt(0));
  EXPECT_EQ(pinned->selectionStyle(), ui::TableViewCellSelectionStyle::None);
  auto row = cellAt(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->feedInfo(), feedAt(1));
  EXPECT_FALSE(row->likeAndCommentsBtn->isHidden());
  EXPECT_TRUE(row->groupContainerView->isHidden());
  // The screen implements several interfaces, so the cast picks the sub-object whose address the
  // cell was given.
  EXPECT_EQ(row->delegate().get(), static_cast<FeedTimelineCellDelegate2*>(screen_.get()));
  EXPECT_FALSE(screen_->tableViewViewForHeaderInSection(table(), 0));
  EXPECT_DOUBLE_EQ(screen_->tableViewHeightForHeaderInSection(table(), 0), 0);

  // clear() keeps the optional filled: this is a loaded list with nothing in it, the state that
  // brings up the section header, and not a list still waiting for its first page.
  screen_->feedInfos->clear();
  table().reloadData();
  driver_.settle();
  auto header = screen_->tableViewViewForHeaderInSection(table(), 0);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frame(), ui::Rect(0, 0, 320, 20));
  // The section header takes what the insets and the group header leave over. A table 480 high
  // with a top inset of 64, no bottom inset and a head of 200 would give 216, so the content ends
  // exactly at the visible edge and has nothing to scroll.
  const ui::EdgeInsets inset = table().contentInset();
  EXPECT_DOUBLE_EQ(screen_->tableViewHeightForHeaderInSection(table(), 0),
                   table().bounds().height() - inset.top - inset.bottom - screen_->headView->bounds().height());
  EXPECT_LE(table().contentSize().height, table().bounds().height() - inset.top - inset.bottom)
      << "an empty list does not scroll its header away";
  EXPECT_DOUBLE_EQ(table().contentOffset().y, -inset.top);
}

TEST_F(GroupTimelineRowsTest, OddPagesAndRolesNeitherCrashNorClearTheList) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1"), groupFeed("2")}));
  const json odd[] = {
      ok({{"group_statuses", {{"id", "9"}}}, {"next_cursor", -1}}),
      ok({{"group_statuses", "不是列表"}, {"next_cursor", -1}}),
      ok({{"group_statuses", nullptr}}),
      ok(json("oops")),
  };
  // All four replies carry no array under group_statuses. firstPageRespond gives up on such a page
  // before it touches the list or the cursor, so the two feeds from open() must still stand after
  // each one.
  for (const auto& reply : odd) {
    screen_->refreshFeeds();
    ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, reply));
    EXPECT_EQ(ids(screen_->feedInfos), (std::vector<std::string>{"1", "2"})) << reply.dump();
    EXPECT_TRUE(driver_.isShowing("动态1")) << reply.dump();
  }
  // The role arrives as text, as a word and as an array. Whatever is read from it, the reply leads
  // to refreshGroupInfoShow, which redoes header, tips and footers and must leave the feeds as
  // they were.
  for (const json& role : {json("3"), json("管理员"), json::array({4})}) {
    screen_->refreshMyRole();
    auto asked = sent("/groupuser/show_role");
    if (asked.empty()) break;
    ASSERT_NO_FATAL_FAILURE(answer(asked.back().tag, ok({{"role", role}})));
    driver_.settle();
    EXPECT_EQ(ids(screen_->feedInfos), (std::vector<std::string>{"1", "2"})) << role.dump();
  }
}

TEST_F(GroupTimelineRowsTest, SelectingARowOpensTheListsOwnRecord) {
  json train = groupFeed("3", {{"fflag", 4}});
  // The shared link is swapped for an in-app user link, so that following it ends on a profile
  // placeholder the test can recognise. The address searched for has to be part of what shareBody
  // writes; if it were not, find would return npos and replace would throw.
  std::string body = test::shareBody("direct_train", "直通车", "盟里的帖子");
  body.replace(body.find("http://example.org/x"), std::string("http://example.org/x").size(), "parlix://user/20002");
  train["text"] = body;
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1", {{"istop", 1}}), groupFeed("2"), train, groupFeed("4")}));
  // A feed still being published has no id yet.
  (*screen_->feedInfos)[3]->feedId = "";

  for (int row : {0, 1}) {
    // Row 0 is a stick cell and row 1 a full timeline cell, so the lookup goes through their
    // common base class.
    ASSERT_TRUE(tap(cellAt<ui::TableViewCell>(row))) << row;
    auto detail = std::dynamic_pointer_cast<FeedDetailViewController>(nav_->topViewController());
    ASSERT_TRUE(detail) << row;
    ASSERT_TRUE(detail->feedInfo) << row;
    EXPECT_EQ(detail->feedInfo->feedId, feedAt(size_t(row))->feedId) << row;
    EXPECT_EQ(detail->delegate.lock().get(), static_cast<FeedDetailViewControllerDelegate*>(screen_.get()));
    EXPECT_FALSE(detail->bShowGroupEntry);
    nav_->popViewController(false);
    driver_.settle();
    // Coming back from the detail screen must leave no highlighted row behind, for the pinned row
    // as well as the ordinary one.
    EXPECT_FALSE(table().indexPathForSelectedRow()) << row;
  }

  // A through-train row skips the detail screen and follows the link in its text straight away.
  ASSERT_TRUE(tap(cellAt(2)));
  auto profile = topPlaceholder();
  ASSERT_TRUE(profile) << "the through-train's link";
  ASSERT_TRUE(profile->args(KRScreenFactories::kProfile));
  nav_->popViewController(false);
  driver_.settle();

  const size_t depth = nav_->viewControllers().size();
  // The delegate method is called by hand, once with the row unselected and once with it selected.
  // Neither call may push a screen for a feed with an empty id, and the second must not clear the
  // selection it finds.
  screen_->tableViewDidSelectRowAtIndexPath(table(), {0, 3});
  table().selectRowAtIndexPath({0, 3}, false, ui::TableViewScrollPosition::None);
  screen_->tableViewDidSelectRowAtIndexPath(table(), {0, 3});
  driver_.settle();
  EXPECT_EQ(nav_->viewControllers().size(), depth);
  EXPECT_TRUE(table().indexPathForSelectedRow()) << "stays selected";
}

TEST_F(GroupTimelineRowsTest, AvatarsAndNamesOpenProfilesFromTheGroup) {
  struct Case {
    const char* name;
    int cat2;
    const char* source;
  };
  // cat2 = 1 makes the group a union group, and the profile is then told it was reached from
  // "uni_group". The source value is the group id in both cases.
  for (const Case& c : {Case{"group", 0, "group"}, Case{"union", 1, "uni_group"}}) {
    ASSERT_NO_FATAL_FAILURE(
        open({groupFeed("1", {{"comments", json::array({test::comment("c1", li(), "好")})}})}, {{"cat2", c.cat2}}));
    auto row = cellAt(0);
    ASSERT_TRUE(tap(row->userAvatarBtn)) << c.name;
    auto profile = topPlaceholder();
    ASSERT_TRUE(profile) << c.name;
    auto* args = profile->args(KRScreenFactories::kProfile);
    ASSERT_TRUE(args) << c.name;
    EXPECT_EQ(args->userInfo, feedAt(0)->userInfo) << c.name;
    EXPECT_EQ(args->sourceType, c.source) << c.name;
    EXPECT_EQ(args->sourceValue, kGid) << c.name;
    nav_->popViewController(false);
    driver_.settle();

    // A user record made on the spot, belonging to no feed. The profile has to receive this very
    // record, which shows that the callback hands on its argument and does not look the user up in
    // the row.
    auto commenter = std::make_shared<KRUserInfo>();
    commenter->uid = "20002";
    screen_->feedCommentCellCommentToClickLinkWithCell(*cellAt(0), commenter);
    driver_.settle();
    ASSERT_TRUE(topPlaceholder()) << c.name;
    EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kProfile)->userInfo, commenter) << c.name;
    // Back to the root, so that the next case opens its own screen on a short stack.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
  // An author without an id opens nothing.
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1", {{"user", {{"name", "无名"}}}, {"uid", ""}})}));
  // Taken after open(), which changes the stack itself; only the avatar click lies between the two
  // counts.
  const size_t depth = nav_->viewControllers().size();
  screen_->feedTimelineCellAvatarClickWithCell(*cellAt(0));
  driver_.settle();
  EXPECT_EQ(nav_->viewControllers().size(), depth);
}

TEST_F(GroupTimelineRowsTest, CollapsingKeepsTheRowsTopAndExpandingLeavesTheOffset) {
  // The helper returns two texts, one that fits the folded height and one that goes beyond it.
  // Doubling the long one for the third feed makes the row lose a good deal of height when it is
  // folded again.
  auto [fits, tooLong] = test::textsAroundHeight(FeedTimelineCell2::kFoldedTextHeight);
  std::vector<json> feeds;
  for (int i = 1; i <= 4; ++i) feeds.push_back(groupFeed(std::to_string(i), {{"text", i == 3 ? tooLong + tooLong : fits}}));
  ASSERT_NO_FATAL_FAILURE(open(feeds));
  auto row = cellAt(2);
  ASSERT_TRUE(row && !row->showMoreButton->isHidden());
  const double folded = screen_->tableViewHeightForRowAtIndexPath(table(), {0, 2});
  // Both the folded height and the offset are noted before the tap, because the checks after
  // expanding and after folding are made against them.
  const double before = table().contentOffset().y;
  ASSERT_TRUE(tap(row->showMoreButton));
  EXPECT_TRUE(feedAt(2)->bExpand);
  const double open = screen_->tableViewHeightForRowAtIndexPath(table(), {0, 2});
  ASSERT_GT(open, folded);
  EXPECT_DOUBLE_EQ(table().contentOffset().y, before) << "expanding leaves the offset";

  // Read on into the long text, then fold it.
  table().setContentOffset({0, before + 150}, false);
  driver_.settle();
  // Expanding and scrolling may have put another cell object in this place, so the row is fetched
  // again before its button is tapped.
  row = std::dynamic_pointer_cast<FeedTimelineCell2>(table().cellForRowAtIndexPath({0, 2}));
  ASSERT_TRUE(row);
  ASSERT_TRUE(tap(row->showMoreButton));
  EXPECT_FALSE(feedAt(2)->bExpand);
  // Folding takes exactly the lost height off the offset. With an open height of 500 and a folded
  // one of 300, an offset of 250 becomes 50, and what lies below the row stays where it was on
  // screen.
  EXPECT_DOUBLE_EQ(table().contentOffset().y, before + 150 - (open - folded));
}

TEST_F(GroupTimelineRowsTest, SharedLinksOpenThroughTheRouterOrAskForANewVersion) {
  json shared = groupFeed("1", {{"fflag", 4}});
  std::string body = test::shareBody("link", "看看这个", "一篇文章");
  body.replace(body.find("http://example.org/x"), std::string("http://example.org/x").size(), "parlix://user/20002");
  shared["text"] = body;
  // The text is a well-formed share body, but of a type the row cannot open. This is the path to
  // the question about a newer version, as opposed to a body that cannot be read.
  json unknown = groupFeed("2", {{"fflag", 4}, {"text", json{{"type", "video"}, {"data", json::object()}}.dump()}});
  ASSERT_NO_FATAL_FAILURE(open({shared, unknown}));
  screen_->feedTimelineCellShareLinkClickWithCell(*cellAt(0));
  driver_.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_TRUE(topPlaceholder()->args(KRScreenFactories::kProfile));
  nav_->popViewController(false);
  driver_.settle();

  screen_->feedTimelineCellShareLinkClickWithCell(*cellAt(1));
  driver_.settle();
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "温馨提示!");
  EXPECT_EQ(alerts[0]->message(), "此版本不支持的格式，是否要下载新版本？");
  // Confirming must also take the alert away; the check after it looks for no visible alert.
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  driver_.settle();
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// ---- Photo browser -------------------------------------------------------------------------------------------

TEST_F(GroupTimelineRowsTest, PicturesOpenTheBrowserOnTheTappedOne) {
  ASSERT_NO_FATAL_FAILURE(
      open({groupFeed("1", {{"pic", pictures(3)}, {"text", "三张"}}), groupFeed("2", {{"pic", pictures(1)}})}));
  auto row = cellAt(0);
  ASSERT_TRUE(row);
  // The second of three tiles, so that an index lost on the way would show as page 0.
  ASSERT_TRUE(tap(row->imageGridView->cellForItemAtIndex(1)));
  EXPECT_EQ(screen_->selectedFeedInfo, feedAt(0));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPageIndex(), 1);
  EXPECT_FALSE(browser->displayActionButton());
  // screen_->rows answers the browser's questions about its photos. It is asked directly here,
  // with the browser passed in as the caller.
  EXPECT_EQ(screen_->rows->numberOfPhotosInPhotoBrowser(*browser), 3);
  const auto urls = feedAt(0)->picURLs();
  EXPECT_EQ(screen_->rows->photoBrowserPhotoAtIndex(*browser, 2)->photoUrl(), urls[2]);
  EXPECT_EQ(screen_->rows->actionSheetTitlesInPhotoBrowser(*browser), std::vector<std::string>{"转发"});
  std::optional<base::Error> refused;
  // The action sheet has one title, at index 0, so index 1 stands for no action. The completion
  // must still run, and before the call returns, since the next line already reads what it
  // delivered.
  screen_->rows->photoBrowserActionSheetAtIndex(*browser, 1, nullptr, [&](const std::optional<base::Error>& e) { refused = e; });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain, "未实现");

  // Stand-by pictures: the grid's thumbnail from the disk cache, none when not cached.
  auto thumb = ui::Image::withColor(ui::Color::rgb255(200, 40, 40), {20, 20});
  // Only the third thumbnail goes into the cache. Index 2 therefore has a stand-by picture, index
  // 0 has none, and index 3 lies past the three pictures and must give nothing as well.
  ASSERT_TRUE(ui::ImageCache::shared().store(feedAt(0)->thumbnailPicURLs()[2], thumb->pngData()));
  auto standBy = screen_->rows->performImageForIndex(2);
  ASSERT_TRUE(standBy);
  // The cached picture comes back decoded from its PNG data, so it is compared by size and not as
  // an object.
  EXPECT_EQ(standBy->size(), thumb->size());
  EXPECT_FALSE(screen_->rows->performImageForIndex(0));
  EXPECT_FALSE(screen_->rows->performImageForIndex(3));
}

TEST_F(GroupTimelineRowsTest, ASinglePicturesStandByIsThePictureTheRowShows) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1", {{"pic", pictures(1)}})}));
  ASSERT_TRUE(tap(cellAt(0)->imageGridView->cellForItemAtIndex(0)));
  const ui::Size shown = FeedTimelineCell2::disposePicSize({640, 480});
  // A single picture is shown larger than a grid tile and has its own cache key: the longer side
  // on screen, cut to a whole number and doubled. A picture shown at 160.5 x 120 would ask for
  // 320, because the cut comes before the doubling.
  const auto key = KRCommonUtils::getPicUrlWithPicId("640-480-p1", int(std::max(shown.width, shown.height)) * 2);
  ASSERT_TRUE(key);
  ASSERT_TRUE(ui::ImageCache::shared().store(*key, ui::Image::withColor(ui::Color::whiteColor(), {30, 20})->pngData()));
  auto standBy = screen_->rows->performImageForIndex(0);
  ASSERT_TRUE(standBy);
  EXPECT_EQ(standBy->size(), (ui::Size{30, 20}));
  // Once the feed has left the list there is nothing to stand by with.
  screen_->feedInfos->clear();
  // The browser may still be open when the list loses the feed. Both questions then find no row to
  // lean on and answer with nothing: no picture and an empty rectangle.
  EXPECT_FALSE(screen_->rows->performImageForIndex(0));
  EXPECT_EQ(screen_->rows->goalFrameForIndex(0), ui::Rect());
}

TEST_F(GroupTimelineRowsTest, AFeedBeingPublishedBrowsesItsOwnPictures) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("1")}));
  // An ordinary feed is turned into one still being sent: its id is emptied and its pictures are
  // held as PNG data instead of picture ids. The reload makes the row draw these.
  auto sending = feedAt(0);
  sending->feedId = "";
  sending->images = {ui::Image::withColor(ui::Color::rgb255(0, 0, 200), {40, 30})->pngData(),
                     ui::Image::withColor(ui::Color::rgb255(0, 200, 0), {30, 40})->pngData()};
  table().reloadData();
  driver_.settle();
  ASSERT_TRUE(tap(cellAt(0)->imageGridView->cellForItemAtIndex(1)));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPageIndex(), 1);
  // The checks compare image objects. Row, browser and stand-by picture have to share the images
  // that localImagesOf hands out, with no second decoding of the same data.
  const auto& local = FeedTimelineCell2::localImagesOf(*sending);
  ASSERT_EQ(screen_->browserPhotos.size(), 2u);
  EXPECT_EQ(screen_->browserPhotos[1].image, local[1]);
  EXPECT_EQ(screen_->rows->photoBrowserPhotoAtIndex(*browser, 1)->underlyingImage(), local[1]);
  EXPECT_EQ(screen_->rows->performImageForIndex(0), local[0]) << "the picture itself";
}

TEST_F(GroupTimelineRowsTest, TheBrowserFliesBackToThePictureOnScreen) {
  std::vector<json> feeds = {groupFeed("1", {{"pic", pictures(3)}})};
  // Seven text rows of six lines keep the first and the last picture rows apart, so that scrolling
  // to the end takes row 0 off the screen.
  for (int i = 2; i <= 8; ++i) feeds.push_back(groupFeed(std::to_string(i), {{"text", test::lines(6)}}));
  feeds.push_back(groupFeed("9", {{"pic", pictures(2)}}));
  ASSERT_NO_FATAL_FAILURE(open(feeds));
  auto row = cellAt(0);
  ASSERT_TRUE(tap(row->imageGridView->cellForItemAtIndex(2)));
  const auto tile = row->imageGridView->cellForItemAtIndex(2);
  // The goal is the tile's rectangle in the coordinates of the screen's view, since the flight
  // crosses the whole screen and not just the table.
  EXPECT_EQ(screen_->rows->goalFrameForIndex(2), tile->convertRect(tile->bounds(), screen_->view().get()));
  EXPECT_EQ(screen_->rows->goalFrameForIndex(7), ui::Rect());

  // The same feed's row scrolled away: nowhere to fly to.
  table().setContentOffset({0, table().contentSize().height - table().bounds().height()}, false);
  // The table now stands at its very end. Row 0 has left the screen, and the tapped feed's picture
  // has no tile to return to.
  driver_.settle();
  EXPECT_EQ(screen_->rows->goalFrameForIndex(2), ui::Rect());

  // Another feed's pictures: its row comes back so the flight has a goal.
  screen_->browserPhotos[0].feedInfo = feedAt(8);
  // Photo 0 now belongs to feed 9 in row 8, while the browser was opened from feed 1.
  screen_->browserPhotos[0].url = feedAt(8)->picURLs()[0];
  const double far = table().contentOffset().y;
  // Asking for the goal scrolls the table as a side effect. It has to come before the cell is
  // looked up, or the tile would be measured at its old place.
  const ui::Rect goal = screen_->rows->goalFrameForIndex(0);
  EXPECT_NE(table().contentOffset().y, far);
  auto last = std::dynamic_pointer_cast<FeedTimelineCell2>(table().cellForRowAtIndexPath({0, 8}));
  ASSERT_TRUE(last);
  const auto lastTile = last->imageGridView->cellForItemAtIndex(0);
  EXPECT_EQ(goal, lastTile->convertRect(lastTile->bounds(), screen_->view().get()));
}

// ---- Detail reports -------------------------------------------------------------------------------------------

TEST_F(GroupTimelineRowsTest, ACommentReportReachesEveryRecordOfTheFeed) {
  ASSERT_NO_FATAL_FAILURE(
      open({groupFeed("7", {{"istop", 1}}), groupFeed("5"), groupFeed("7", {{"comments_count", 2}})}));
  // Feed 7 now has three separate records: the pinned copy at 0, the ordinary one at 2 and one in
  // the essence list. Feed 5 stands between them to show that others are left alone.
  screen_->essenceFeedInfos = Screen::FeedList{test::feed(groupFeed("7"))};
  // The detail screen reports with a record of its own. Its count of 3 is copied to each matching
  // record and not added on, so the ordinary record that started at 2 ends at 3 like the rest.
  auto reported = test::feed(groupFeed("7", {{"comments_count", 3}}));
  auto comment = std::make_shared<KRFeedCommentInfo>();
  comment->setCommentInfoByDic(test::comment("c9", wang(), "新评论"));
  screen_->feedDetailViewControllerChangedFeedComment(nullptr, reported, comment, true);
  for (size_t i : {0u, 2u}) {
    EXPECT_EQ(feedAt(i)->commentCount, 3) << i;
    EXPECT_THAT(commentTexts(i), ElementsAre("新评论")) << i;
  }
  EXPECT_EQ(feedAt(1)->commentCount, 0);
  EXPECT_EQ((*screen_->essenceFeedInfos)[0]->commentCount, 3);
  EXPECT_TRUE(driver_.isShowing("小王: 新评论"));
  // Reported again (a notice brought it first, say): still one line.
  screen_->feedDetailViewControllerChangedFeedComment(nullptr, reported, comment, true);
  // The comment is recognised by its id c9, so a second report finds it already listed and adds no
  // line.
  EXPECT_THAT(commentTexts(2), ElementsAre("新评论"));

  // A comment without an id only moves the counts; removing goes by id.
  auto unsaved = std::make_shared<KRFeedCommentInfo>();
  unsaved->text = "未保存";
  reported->commentCount = 4;
  // Without an id the comment could be neither recognised nor removed later, so the line is not
  // added, but the count of 4 is still taken over.
  screen_->feedDetailViewControllerChangedFeedComment(nullptr, reported, unsaved, true);
  EXPECT_EQ(feedAt(2)->commentCount, 4);
  EXPECT_THAT(commentTexts(2), ElementsAre("新评论"));
  // A different object that shares nothing but the id. Removal has to go by commentId, as the
  // detail screen need not hold the list's own comment object.
  auto same = std::make_shared<KRFeedCommentInfo>();
  same->commentId = "c9";
  reported->commentCount = 3;
  screen_->feedDetailViewControllerChangedFeedComment(nullptr, reported, same, false);
  EXPECT_TRUE(commentTexts(0).empty());
  EXPECT_TRUE(commentTexts(2).empty());
  EXPECT_EQ(feedAt(0)->commentCount, 3);
}

TEST_F(GroupTimelineRowsTest, ALikeReportGoesFirstAndLeavesByItsId) {
  ASSERT_NO_FATAL_FAILURE(
      open({groupFeed("7", {{"likes", json::array({test::like("20002", "小李")})}, {"likes_count", 1}})}));
  auto reported = test::feed(groupFeed("7", {{"likes_count", 2}}));
  auto like = std::make_shared<KRFeedLikeInfo>();
  like->setLikeInfoByDic(test::like(kMe, "我"));
  screen_->feedDetailViewControllerChangedFeedLike(nullptr, reported, like, true);
  auto feed = feedAt(0);
  EXPECT_EQ(feed->likeCount, 2);
  // The like belongs to the signed-in user, which is why the feed now counts as liked; the earlier
  // like from 20002 did not do that.
  EXPECT_TRUE(feed->isLiked);
  ASSERT_EQ(feed->likes()->size(), 2u);
  EXPECT_EQ(feed->likes()->front(), like);

  auto noId = std::make_shared<KRFeedLikeInfo>();
  reported->likeCount = 5;
  // Reported as a removal, yet with no id to remove: the count goes to 5 while both likes and the
  // liked state stay.
  screen_->feedDetailViewControllerChangedFeedLike(nullptr, reported, noId, false);
  EXPECT_EQ(feed->likeCount, 5);
  EXPECT_TRUE(feed->isLiked) << "a like without an id changes only the count";
  EXPECT_EQ(feed->likes()->size(), 2u);

  auto mine = std::make_shared<KRFeedLikeInfo>();
  // The new object carries only the like's id. That is enough to take the right like out and to
  // clear the liked state, leaving the one from 20002.
  mine->likeId = like->likeId;
  reported->likeCount = 1;
  screen_->feedDetailViewControllerChangedFeedLike(nullptr, reported, mine, false);
  EXPECT_FALSE(feed->isLiked);
  ASSERT_EQ(feed->likes()->size(), 1u);
  EXPECT_EQ(feed->likes()->front()->userId, "20002");
}

TEST_F(GroupTimelineRowsTest, PinningReportsAddOrRemoveThePinnedCopy) {
  struct Case {
    const char* name;
    std::vector<json> list;
    bool reportPinned;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"pinned from an ordinary row", {groupFeed("1"), groupFeed("7")}, true, {"7*", "1", "7"}},
      {"unpinned", {groupFeed("7", {{"istop", 1}}), groupFeed("1"), groupFeed("7")}, false, {"1", "7"}},
      // Agreeing with the list: nothing to add, or the feed would show twice.
      {"already pinned", {groupFeed("7", {{"istop", 1}}), groupFeed("7")}, true, {"7*", "7"}},
      {"already ordinary", {groupFeed("1"), groupFeed("7")}, false, {"1", "7"}},
      {"not in the list", {groupFeed("1")}, true, {"1"}},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(open(c.list));
    screen_->essenceFeedInfos = Screen::FeedList{test::feed(groupFeed("7"))};
    // The last record in the list must be the same object before and after each report. Pinning
    // adds or removes a copy at the front and does not move the ordinary record.
    auto ordinary = screen_->feedInfos->back();
    auto reported = test::feed(groupFeed("7", {{"text", "置顶的"}}));
    reported->isTop = c.reportPinned;
    screen_->feedDetailViewControllerStickFeed(nullptr, reported);
    driver_.settle();
    EXPECT_EQ(ids(screen_->feedInfos), c.after) << c.name;
    EXPECT_EQ(screen_->feedInfos->back(), ordinary) << c.name;
    EXPECT_EQ(ids(screen_->essenceFeedInfos), std::vector<std::string>{"7"}) << c.name;
    // True for the first case alone: the list did not start with feed 7 and now starts with its
    // pinned copy, so this copy was made by the report. In "already pinned" the pinned record was
    // there from the start.
    if (c.after.front() == "7*" && c.list.front()["id"] != "7") {
      // The copy takes over the reported content but is a separate record, so later changes to the
      // detail screen's record do not reach the list unannounced.
      EXPECT_NE(screen_->feedInfos->front(), reported) << "a copy of its own";
      EXPECT_EQ(screen_->feedInfos->front()->text, "置顶的") << c.name;
      EXPECT_TRUE(cellAt<FeedStickCell>(0)) << c.name;
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupTimelineRowsTest, EssenceDeleteAndEditReports) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("7", {{"istop", 1}}), groupFeed("7"), groupFeed("8")}));
  screen_->essenceFeedInfos = Screen::FeedList{test::feed(groupFeed("9"))};
  // group_status_type 1 in the props marks a feed as essence and 0 takes the mark away; the report
  // itself carries no other sign of which of the two happened.
  auto reported = test::feed(groupFeed("7", {{"props", {{"group_status_type", 1}}}}));
  screen_->feedDetailViewControllerEssenceFeed(nullptr, reported);
  // The essence list shares the record with the feed list, so a later like or comment on it shows
  // in both. It goes in front of feed 9.
  EXPECT_EQ(screen_->essenceFeedInfos->front(), feedAt(1)) << "the ordinary record itself";
  EXPECT_EQ(feedAt(1)->props, reported->props);
  EXPECT_TRUE(feedAt(0)->props.is_null()) << "the pinned copy keeps its props";
  reported->props = {{"group_status_type", 0}};
  screen_->feedDetailViewControllerEssenceFeed(nullptr, reported);
  EXPECT_EQ(ids(screen_->essenceFeedInfos), std::vector<std::string>{"9"});

  auto edited = test::feed(groupFeed("8", {{"text", "改过的活动"}}));
  // Counted beforehand, so the check proves that the edit sends one more timeline request,
  // whatever open() has sent.
  const size_t pages = sent(kTimeline).size();
  screen_->feedDetailViewControllerEditActivatyFeed(nullptr, edited);
  EXPECT_EQ(feedAt(2), edited);
  EXPECT_EQ(sent(kTimeline).size(), pages + 1) << "the first page again";

  // Deleting from a detail screen on top: back to the timeline, every record gone.
  ASSERT_TRUE(tap(cellAt(1)));
  ASSERT_NE(nav_->topViewController(), screen_);
  // The feed is put into the essence list too, so the deletion has something to take out of both
  // lists.
  screen_->essenceFeedInfos->push_back(feedAt(1));
  // The report names the feed through a fresh record. Pinned copy, ordinary record and essence
  // entry are matched by id and go together.
  screen_->feedDetailViewControllerDeleteFeed(nullptr, test::feed(groupFeed("7")));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_EQ(ids(screen_->feedInfos), std::vector<std::string>{"8"});
  EXPECT_EQ(ids(screen_->essenceFeedInfos), std::vector<std::string>{"9"});
}

// ---- Notices ------------------------------------------------------------------------------------------------------

TEST_F(GroupTimelineRowsTest, NoticesAddALikeOrCommentOnce) {
  struct Case {
    const char* name;
    json body;
    int likes;  // like count afterwards (1 before)
    std::vector<std::string> comments;
  };
  json existing = test::comment("c1", wang(), "在的");
  // Each body starts from a valid notice or breaks it in one respect. Whatever cannot be tied to a
  // listed feed, a known kind and a source must leave the one like and the one comment untouched;
  // a like or comment that is already there must not be counted again.
  const Case cases[] = {
      {"like", likeNotice("7", "20002", "小李"), 2, {"在的"}},
      {"like from someone already liking", likeNotice("7", "20001", "小王"), 1, {"在的"}},
      {"comment", commentNotice("7", "c2", "来了"), 1, {"在的", "来了"}},
      {"comment already there", commentNotice("7", "c1", "在的"), 1, {"在的"}},
      {"feed in neither list", likeNotice("99", "20002", "小李"), 1, {"在的"}},
      {"another host", [] {
         json b = likeNotice("7", "20002", "小李");
         b["object"]["href"] = "fenro://showgroup?feedid=7";
         return b;
       }(), 1, {"在的"}},
      {"another kind", [] {
         json b = likeNotice("7", "20002", "小李");
         b["type"] = "share";
         return b;
       }(), 1, {"在的"}},
      {"no object", json{{"type", "like"}, {"source", {{"id", "20002"}}}}, 1, {"在的"}},
      {"href not a link", json{{"type", "like"}, {"object", {{"href", "不是 链接"}}}}, 1, {"在的"}},
      {"href a number", json{{"type", "like"}, {"object", {{"href", 7}}}}, 1, {"在的"}},
      {"body not an object", json("like"), 1, {"在的"}},
      {"link without a query", [] {
         json b = likeNotice("7", "20002", "小李");
         b["object"]["href"] = "fenro://showfeed";
         return b;
       }(), 1, {"在的"}},
      {"like without its source", [] {
         json b = likeNotice("7", "20002", "小李");
         b.erase("source");
         return b;
       }(), 1, {"在的"}},
      {"comment without its source", [] {
         json b = commentNotice("7", "c2", "来了");
         b.erase("source");
         return b;
       }(), 1, {"在的"}},
  };
  for (const auto& c : cases) {
    open({groupFeed("5"), groupFeed("7", {{"likes", json::array({test::like("20001", "小王")})}, {"likes_count", 1},
                                          {"comments", json::array({existing})}, {"comments_count", 1}})});
    // A fatal assertion inside open() ends only open() itself, so the loop has to check for it
    // before it uses the screen.
    if (HasFatalFailure()) return;
    screen_->feedMsgAddMendaciousFrom(notice(c.body));
    driver_.settle();
    EXPECT_EQ(feedAt(1)->likeCount, c.likes) << c.name;
    EXPECT_EQ(commentTexts(1), c.comments) << c.name;
    // The count moves together with the list: it stays at 1 where nothing is added and goes to 2
    // with comment c2.
    EXPECT_EQ(feedAt(1)->commentCount, int(c.comments.size())) << c.name;
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupTimelineRowsTest, NoticesShowOnTheRowAndFindTheEssenceList) {
  ASSERT_NO_FATAL_FAILURE(open({groupFeed("5")}));
  screen_->essenceFeedInfos = Screen::FeedList{test::feed(groupFeed("8"))};
  screen_->feedMsgAddMendaciousFrom(notice(likeNotice("5", "20002", "小李")));
  driver_.settle();
  auto like = feedAt(0)->likes()->front();
  EXPECT_EQ(like->userId, "20002");
  ASSERT_TRUE(like->userInfo);
  // The like's user is built from the notice's source: id becomes the user id and desc the name
  // shown in the row.
  EXPECT_EQ(like->userInfo->nickName(), "小李");
  EXPECT_TRUE(driver_.isShowing(FeedTimelineCell2::likeNamesText(*feedAt(0)->likes()).text));

  // A reply whose replied-to name is missing names the signed-in user.
  screen_->feedMsgAddMendaciousFrom(
      notice(commentNotice("8", "c5", "同意", {{"type", "reply"}, {"reply_to", {{"id", kMe}}}})));
  // Feed 8 is in the essence list alone, so finding the comment here shows that the search goes
  // beyond the main list.
  auto& essence = (*screen_->essenceFeedInfos)[0];
  ASSERT_EQ(essence->comments()->size(), 1u);
  // The reply names its target by id only. As that id is the signed-in user's, the text falls back
  // to 我 where the name would stand.
  EXPECT_EQ(FeedTimelineCell2::getCommentTextByCommentInfo(*essence->comments()->front()), "小李: 回复 我: 同意");
}

}  // namespace group_timeline_rows_test
}  // namespace parlix
