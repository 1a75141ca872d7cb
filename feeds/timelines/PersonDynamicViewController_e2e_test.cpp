// A person's feed page against the local service, opened as the timelines
// open it: one's own empty page with its entry and tip, then a camera post
// as row 1; a friend's page with every kind of row, what each row opens,
// paging to the end; a friend who keeps his circle from me shows the visitor
// tip; a next page answered after a newer first page is dropped; the meal
// list, dated by the meals' starts, and bad meal replies.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/FeedPublicViewController.h"
#include "feeds/PersonAlbumPreviewViewController.h"
#include "feeds/test/FriendsTimelineEndToEndTest.h"
#include "feeds/timelines/PersonDynamicCell.h"
#include "feeds/timelines/PersonDynamicViewController.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace person_dynamic_e2e_test {

using namespace test::friends_timeline_fixture;
using Page = PersonDynamicViewController;

// Common ground for the page's tests. A test signs in and then calls openPage, which fills page_;
// cellAt, rowOf, rows and origin all read that page. Both the test and the navigation stack hold
// it, so a popped page stays readable until page_ is replaced or reset. Subclasses differ mainly
// in what their seed puts into the service's store before the page asks for it.
class PersonPageTest : public FriendsTimelineEndToEndTest {
 protected:
  // The test's own reference goes first; otherwise it would keep the page alive past the base
  // fixture's teardown.
  void TearDown() override {
    page_.reset();
    FriendsTimelineEndToEndTest::TearDown();
  }

  // Writes straight into the service's store, without a request, so a test can start with feeds of
  // a given fflag. The id comes back as a number while the page's records carry it as a string,
  // which is why rowOf converts.
  static int64_t addKind(service::ServiceStore& store, const std::string& uid, const std::string& text, int64_t fflag,
                         std::vector<std::string> pictures = {}) {
    service::FeedStore::Feed feed;
    feed.uid = uid;
    feed.text = text;
    feed.shareToFriends = 2;
    feed.fflag = fflag;
    feed.pictures = std::move(pictures);
    return service::FeedStore(store).addFeed(std::move(feed));
  }
  // Ids differ only in their last number: pictures(3) gives 640-480-pp0, 640-480-pp1 and
  // 640-480-pp2, and pictures(0) gives an empty list.
  static std::vector<std::string> pictures(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back("640-480-pp" + std::to_string(i));
    return ids;
  }

  // One's own uid yields the engine's signed-in record itself. Anyone else gets a record with
  // nothing but the uid, so a name shown on his page must have come from the service.
  std::shared_ptr<KRUserInfo> person(const std::string& uid) {
    if (uid == kMe) return KorvaleEngine::shareInstancePtr()->userInfo();
    auto user = std::make_shared<KRUserInfo>();
    user->uid = uid;
    return user;
  }
  // The page pushed over the friends' tab, its first live page answered.
  void openPage(const std::string& uid, int type = Page::kFeedsMode) {
    // A fatal assertion in here only leaves this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    KRScreenFactories::PersonDynamicArgs args;
    args.userInfo = person(uid);
    args.vcType = type;
    page_ = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kPersonDynamic, args));
    ASSERT_TRUE(page_);
    nav_->pushViewController(page_, false);
    driver_.settle();
    // firstPages counts live pages only, so rows shown from the stored page do not end this wait.
    // A newly opened page starts at 0, which makes 1 the right value on a second visit too.
    ASSERT_TRUE(waitTicking([&] { return page_->firstPages == 1; }));
    driver_.settle();
  }
  // Row `row` of section 0, scrolled into view first because a table only has cells for rows on
  // screen. This moves the content offset, so tests that need the top of the page afterwards set
  // it back. Null when there is no such cell.
  std::shared_ptr<PersonDynamicCell> cellAt(int row) {
    page_->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver_.settle();
    return std::dynamic_pointer_cast<PersonDynamicCell>(page_->tableView->cellForRowAtIndexPath({0, row}));
  }
  // Looks a feed up by id, so tests need not know the order the service lists them in. A record
  // without an id matches nothing. An unknown id is reported as a failure, and row 0 is returned
  // so that the test can run on.
  int rowOf(int64_t id) {
    for (size_t i = 0; page_->feedInfos && i < page_->feedInfos->size(); ++i)
      if ((*page_->feedInfos)[i]->feedId == std::to_string(id)) return int(i);
    ADD_FAILURE() << "no row for " << id;
    return 0;
  }
  // Counts a list that has not arrived yet as 0, so that waits can poll this before the first page
  // is there.
  size_t rows() const { return page_->feedInfos ? page_->feedInfos->size() : 0; }
  ui::Point origin(const std::shared_ptr<ui::ImageView>& v) const { return {v->frame().x(), v->frame().y()}; }

  std::shared_ptr<Page> page_;
};

// ---- One's own page --------------------------------------------------------------------------------

TEST_F(PersonPageTest, AnEmptyOwnPageShowsTheEntryAndTipThenACameraPostBecomesRowOne) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_NO_FATAL_FAILURE(openPage(kMe));
  EXPECT_EQ(page_->title(), "我的相册");
  EXPECT_FALSE(page_->titleNavBarRightBtn->isHidden());
  // One's own page is never without rows: the entry counts as row 0, so no feeds means one row,
  // and the first feed is row 1.
  ASSERT_EQ(rows(), 1u);
  EXPECT_TRUE(page_->feedInfos->front()->isTop);
  EXPECT_EQ(page_->nextCursor, Page::kNoMorePages);
  auto entry = cellAt(0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->noPhotoTipLabel->text(), "拍一张照片\n开始记录你的生活");
  EXPECT_EQ(page_->noFeedTipImageView->superview(), page_->tableView);
  // The tip lies in the table's content below the header: y is 279 + 96 = 375.
  EXPECT_EQ(origin(page_->noFeedTipImageView), (ui::Point{95, Page::kHeadHeight + 96}));
  EXPECT_FALSE(page_->tableView->tableFooterView()) << "no footer under the tip";
  ASSERT_TRUE(waitTicking([&] { return page_->header->isCoverHintShown(); }))
      << "the hint over an empty cover, once the service's record came";
  uitest::keepScreenshot(driver_, "person-page-own-empty");

  // The camera button offers the camera and the album.
  ASSERT_TRUE(tap(entry->photoButton));
  EXPECT_TRUE(driver_.isShowing("从手机相册选择"));
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  driver_.settle();

  // The camera's picture goes to the composer; the feed shows at once below the entry.
  host_->api().stall("POST", "/groups/statuses/update");
  page_->imagePickerControllerDidFinishPickingImage(ui::Image::withColor(ui::Color::rgb255(90, 140, 60), {1280, 960}));
  driver_.settle();
  auto composer = std::dynamic_pointer_cast<FeedPublicViewController>(nav_->topViewController());
  ASSERT_TRUE(composer);
  ASSERT_EQ(composer->images.size(), 1u);
  // The 1280 x 960 picture is brought to the camera width of 640 with its proportions kept: 960 *
  // 640 / 1280 = 480.
  EXPECT_EQ(composer->images.front()->size(), (ui::Size{640, 480}));
  ASSERT_TRUE(tap(composer->growingTextView));
  ASSERT_TRUE(driver_.typeText("傍晚的河边"));
  ASSERT_TRUE(tap(composer->titleNavBarRightBtn));
  // The update request is still held by the service here, so this row can only be the one the page
  // put in by itself.
  ASSERT_TRUE(waitTicking([&] { return rows() == 2 && (*page_->feedInfos)[1]->text == "傍晚的河边"; }));
  driver_.settle();
  EXPECT_EQ(page_->feedInfos->front()->text, "") << "the entry's hint goes";
  EXPECT_FALSE(page_->noFeedTipImageView->superview());
  host_->api().release();
  // Once the request is let through, the same row has to receive the service's id. Until then the
  // id may be absent or empty, so both are checked.
  ASSERT_TRUE(waitTicking([&] {
    const auto& f = (*page_->feedInfos)[1];
    return f->feedId && !f->feedId->empty();
  }));
  while (nav_->topViewController() != page_) nav_->popViewController(false);
  // Pending layout has to run before the row rects are read. The loop below compares them with
  // heights computed afresh, so one kept from before the entry lost its text would show up as a
  // difference.
  driver_.settle();
  // Heights follow the rows as they changed: the entry lost its text, the
  // feed came in below it on the same day.
  for (int r = 0; r < int(rows()); ++r)
    EXPECT_DOUBLE_EQ(page_->tableView->rectForRowAtIndexPath({0, r}).height(),
                     PersonDynamicCell::heightOfCellForFeedInfo(*(*page_->feedInfos)[r], page_->showsDate(r), false));
  EXPECT_FALSE(page_->showsDate(1)) << "posted today, under the entry's date";
  uitest::keepScreenshot(driver_, "person-page-own");

  // The profile from the avatar; a new avatar saved there shows at once.
  ASSERT_TRUE(tap(page_->header->ownerHeadButton));
  auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(profile);
  auto profileArgs = profile->args(KRScreenFactories::kProfile);
  ASSERT_TRUE(profileArgs);
  EXPECT_EQ(profileArgs->userInfo->uid, kMe);
  auto me = KorvaleEngine::shareInstancePtr()->userInfo();
  // The placeholder screen saves nothing itself, so the test changes the engine's record and then
  // reports the save by hand. The page works on its own copy of the user, made at load; the new
  // avatar reaches that copy only if avatarSaveSuccess carries it over.
  auto changed = me->userInfoByJsonDic;
  changed["avatar"] = "new-avatar-id";
  me->setUserInfoByJsonDic(changed);
  // The delegate is held weakly, so it is checked to be alive before the call through it.
  ASSERT_TRUE(profileArgs->delegate.lock());
  profileArgs->delegate.lock()->avatarSaveSuccess();
  EXPECT_EQ(page_->userInfo()->largeAvatarUrl(), me->largeAvatarUrl());
  nav_->popViewController(false);
  driver_.settle();

  // Another visit: the service's page holds it below the entry, no tip.
  nav_->popViewController(false);
  ASSERT_NO_FATAL_FAILURE(openPage(kMe));
  // This is a new page object, so the feed inserted during the first visit is not carried over in
  // its list; the row has to come from a loaded page.
  ASSERT_EQ(rows(), 2u);
  EXPECT_EQ((*page_->feedInfos)[1]->text, "傍晚的河边");
  EXPECT_FALSE(page_->noFeedTipImageView->superview());
}

// One feed without pictures and one with a single picture, because the two kinds open different
// screens: the text its detail, the picture the album. Deletion can thus be tried through both.
class OwnFeedsTest : public PersonPageTest {
 protected:
  void seed(service::ServiceStore& store) override {
    textId_ = addFeed(store, kMe, "今天没拍照");
    pictureId_ = addKind(store, kMe, "一张照片", 0, pictures(1));
  }
  // Chooses "删除" in the sheet of `screen` (its more button) and confirms.
  // `sheet` is the screen's feed sheet, read once the more button has made it.
  void deleteThrough(const std::shared_ptr<ui::Button>& more,
                     const std::shared_ptr<KRFeedShareActionSheet>& (*sheet)(ui::ViewController&),
                     ui::ViewController& screen) {
    ASSERT_TRUE(tap(more));
    // This refers to the screen's own member, so the screen must outlive the helper even if
    // confirming closes it. The caller's shared pointer to the album or detail ensures that.
    const auto& action = sheet(screen);
    ASSERT_TRUE(action && action->csheet()) << driver_.dump();
    ASSERT_NO_FATAL_FAILURE(test::tapSheetItem(driver_, *action->csheet(), "删除"));
    ASSERT_TRUE(driver_.isShowing("是否确认删除?")) << driver_.dump();
    ASSERT_TRUE(driver_.tapActionSheetButton("确认"));
    driver_.settle();
  }
  int64_t textId_ = 0, pictureId_ = 0;
};

TEST_F(OwnFeedsTest, FeedsDeletedFromTheAlbumOrTheDetailLeaveThePageAndTheTipComesBack) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_NO_FATAL_FAILURE(openPage(kMe));
  // The entry plus the two seeded feeds.
  ASSERT_EQ(rows(), 3u);
  EXPECT_EQ(page_->feedInfos->front()->text, "") << "the entry is quiet above feeds";
  EXPECT_FALSE(page_->noFeedTipImageView->superview());

  // The album: the sheet deletes its only feed and the album closes.
  ASSERT_TRUE(tap(cellAt(rowOf(pictureId_))->feedLinkButton));
  auto album = std::dynamic_pointer_cast<PersonAlbumPreviewViewController>(nav_->topViewController());
  ASSERT_TRUE(album);
  ASSERT_NO_FATAL_FAILURE(deleteThrough(
      album->moreButton,
      [](ui::ViewController& v) -> const std::shared_ptr<KRFeedShareActionSheet>& {
        return static_cast<PersonAlbumPreviewViewController&>(v).shareAction;
      },
      *album));
  // The page drops the row on the album's report, without a refresh by the test; the store is then
  // asked separately whether the feed is really gone there.
  ASSERT_TRUE(waitTicking([&] { return rows() == 2; }));
  driver_.settle();
  EXPECT_FALSE(service::FeedStore(host_->store()).feed(pictureId_));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() == page_; }));

  // The detail: deleting goes back to the page, and the empty page's tip returns.
  ASSERT_TRUE(tap(cellAt(rowOf(textId_))->feedLinkButton));
  auto detail = std::dynamic_pointer_cast<FeedDetailViewController>(nav_->topViewController());
  ASSERT_TRUE(detail);
  // The button may not exist or be enabled right after the push, so both are awaited before the
  // tap.
  ASSERT_TRUE(waitTicking([&] { return detail->moreButton && detail->moreButton->isEnabled(); }));
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(deleteThrough(
      detail->moreButton,
      [](ui::ViewController& v) -> const std::shared_ptr<KRFeedShareActionSheet>& {
        return static_cast<FeedDetailViewController&>(v).shareAction;
      },
      *detail));
  ASSERT_TRUE(waitTicking([&] { return rows() == 1; }));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), page_);
  // With the last feed gone only the entry is left, and it must take back the text it loses while
  // feeds are listed below it.
  EXPECT_EQ(page_->feedInfos->front()->text, "拍一张照片\n开始记录你的生活");
  EXPECT_EQ(page_->noFeedTipImageView->superview(), page_->tableView);
}

// ---- A friend's page ----------------------------------------------------------------------------

class FriendPageTest : public PersonPageTest {
 protected:
  // Covers the different row layouts: short text, a shared link, one, three and nine pictures, and
  // a text of several lines. The ids kept here let the tests find each row whatever its place; the
  // last feed is only counted and measured.
  void seed(service::ServiceStore& store) override {
    textId_ = addKind(store, kFriend, "周末去爬山，风景不错", 0);
    linkId_ = addKind(store, kFriend, test::shareBody("share", "分享一篇文章", "城市里的秋天", "http://i.example/a.png"), 4);
    oneId_ = addKind(store, kFriend, "一张", 0, pictures(1));
    threeId_ = addKind(store, kFriend, "三张", 0, pictures(3));
    nineId_ = addKind(store, kFriend, "九张", 0, pictures(9));
    addKind(store, kFriend, test::lines(6), 0);
  }
  int64_t textId_ = 0, linkId_ = 0, oneId_ = 0, threeId_ = 0, nineId_ = 0;
};

TEST_F(FriendPageTest, AFriendsPageShowsHisRowsOfEveryKindAndEachOpensItsScreen) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_NO_FATAL_FAILURE(openPage(kFriend));
  ASSERT_TRUE(waitTicking([&] { return page_->title() == "阿May"; })) << "the name from the service's record";
  EXPECT_TRUE(page_->titleNavBarRightBtn->isHidden());
  EXPECT_FALSE(page_->header->isCoverHintShown()) << "never on another's page";
  // All six fit into one page of ten, so there is nothing more to load and the footer shows at
  // once.
  ASSERT_EQ(rows(), 6u);
  EXPECT_FALSE(page_->feedInfos->front()->isTop) << "no entry on another's page";
  EXPECT_FALSE(page_->noFeedTipVisitorImageView->superview());
  EXPECT_EQ(page_->tableView->tableFooterView(), page_->footerView);
  // Heights from the class operation; only the day's first row is dated.
  for (int r = 0; r < int(rows()); ++r) {
    SCOPED_TRACE(r);
    const auto& f = *(*page_->feedInfos)[r];
    // The feeds were all seeded together and fall on one day, so only row 0 carries a date. That
    // also enters the height, which is why r == 0 is passed on below.
    EXPECT_EQ(page_->showsDate(r), r == 0);
    EXPECT_DOUBLE_EQ(page_->tableView->rectForRowAtIndexPath({0, r}).height(),
                     PersonDynamicCell::heightOfCellForFeedInfo(f, r == 0, false));
  }
  auto three = cellAt(rowOf(threeId_));
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->image3GridView->isHidden());
  EXPECT_EQ(cellAt(rowOf(nineId_))->imageCountLabel->text(), "共9张");
  // cellAt has scrolled the table; the cover must be back in view for the picture and for the tap
  // that follows.
  page_->tableView->setContentOffset({0, 0}, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "person-page-friend");

  // A tap on the cover changes nothing on another's page.
  ASSERT_TRUE(tap(page_->header->coverButton));
  EXPECT_FALSE(driver_.isShowing("更换相册封面"));
  EXPECT_FALSE(driver_.isShowing("拍照"));

  // Text and links open the detail, pictures the album at that feed.
  auto opened = [&](int64_t id) -> ui::ViewControllerPtr {
    // A row with a shared link is opened by the link's own button, other rows by the button over
    // the feed; the hidden link container tells them apart.
    auto cell = cellAt(rowOf(id));
    if (!cell) return nullptr;
    auto button = cell->linkContainerView->isHidden() ? cell->feedLinkButton : cell->shareLinkButton;
    if (!tap(button)) return nullptr;
    // Taken before the pop, and the shared pointer keeps the screen readable afterwards. If the
    // tap opened nothing, this is the page itself and the caller's check of the class fails.
    auto top = nav_->topViewController();
    if (top != page_) nav_->popToViewController(page_, false);
    driver_.settle();
    return top;
  };
  EXPECT_EQ(opened(textId_)->className(), "FeedDetailViewController");
  EXPECT_EQ(opened(linkId_)->className(), "FeedDetailViewController");
  auto album = std::dynamic_pointer_cast<PersonAlbumPreviewViewController>(opened(oneId_));
  ASSERT_TRUE(album);
  EXPECT_EQ(album->firstShowFeedId, std::to_string(oneId_));
  // Of the six seeded feeds, those with one, three and nine pictures; the texts and the link are
  // left out.
  EXPECT_EQ(album->feedInfoArray.size(), 3u) << "the feeds with pictures";
}

// Twelve feeds against a page size of ten: the first page brings 10 rows, the second the remaining
// 2 and the end.
class FriendPagesTest : public PersonPageTest {
 protected:
  void seed(service::ServiceStore& store) override {
    for (int i = 0; i < 12; ++i) addFeed(store, kFriend, "第" + std::to_string(i) + "条");
  }
};

TEST_F(FriendPagesTest, PagingRunsToTheEndAndANewerFirstPageDropsAPageInFlight) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_NO_FATAL_FAILURE(openPage(kFriend));
  ASSERT_EQ(rows(), 10u);
  EXPECT_TRUE(page_->infiniteScroll->isShown());
  EXPECT_FALSE(page_->tableView->tableFooterView());
  page_->infiniteScroll->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return rows() == 12; }));
  EXPECT_EQ(page_->nextCursor, Page::kNoMorePages);
  EXPECT_FALSE(page_->infiniteScroll->isShown());
  EXPECT_EQ(page_->tableView->tableFooterView(), page_->footerView);

  // A refresh starts over; a next page is asked and held.
  page_->refreshFeeds();
  // A live first page replaces the list instead of adding to it, so the rows fall from 12 back to
  // 10. Waiting for the count as well shows that this is the refresh's answer.
  ASSERT_TRUE(waitTicking([&] { return page_->firstPages == 2 && rows() == 10; }));
  host_->api().stall("GET", "/groups/statuses/user_timeline");
  // Read before the trigger, so that a higher count proves the next page was asked while
  // firstPages was still 2. Without that wait the newer first page could arrive before the request
  // and nothing would be out of date.
  const size_t asked = host_->api().requestCount("/groups/statuses/user_timeline");
  page_->infiniteScroll->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/groups/statuses/user_timeline") > asked; }));
  ASSERT_TRUE(page_->infiniteScroll->isLoading());
  // Meanwhile a newer first page comes: one feed, more to follow.
  auto newest = test::feed({{"id", "999"}, {"text", "最新的一条"}});
  // Handed to the page directly, since the service is holding its answers. Passing false for
  // isCache makes it a live page, which is what outdates the request in flight. The cursor 5
  // leaves paging on.
  page_->doRefreshFeedsRespond(
      nlohmann::json{{"result", {{"group_statuses", {nlohmann::json::parse(newest->jsonString())}}, {"next_cursor", 5}}}},
      false);
  ASSERT_EQ(rows(), 1u);
  // The held page's answer ends the loading.
  ASSERT_TRUE(page_->infiniteScroll->isLoading());
  host_->api().release();
  // A dropped answer must still stop the spinner, or loading would hang. Had it been taken, the
  // two feeds left after the first ten would give 1 + 2 = 3 rows and the cursor would be -1
  // instead of 5.
  ASSERT_TRUE(waitTicking([&] { return !page_->infiniteScroll->isLoading(); }));
  EXPECT_EQ(rows(), 1u) << "the page continued a list that is gone";
  EXPECT_EQ(page_->nextCursor, 5);

  // A cursor of 0 keeps paging on, but the next trigger ends it unasked.
  page_->doRefreshFeedsRespond(
      nlohmann::json{{"result", {{"group_statuses", {nlohmann::json::parse(newest->jsonString())}}, {"next_cursor", 0}}}},
      false);
  // The end is marked by -1, so 0 does not switch paging off when the page arrives; it is only
  // noticed when the next page is wanted.
  EXPECT_TRUE(page_->infiniteScroll->isShown());
  const size_t before = host_->api().requestCount("/groups/statuses/user_timeline");
  page_->infiniteScroll->triggerLoading();
  // Pending work runs before the count is read again, so that an unchanged count is not merely one
  // read too early.
  env_.runUntilIdle();
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/user_timeline"), before);
  EXPECT_FALSE(page_->infiniteScroll->isShown());
  EXPECT_EQ(page_->tableView->tableFooterView(), page_->footerView);
}

class WithheldPageTest : public PersonPageTest {
 protected:
  void seed(service::ServiceStore& store) override { addFeed(store, kFriend, "只给好友"); }
};

TEST_F(WithheldPageTest, AFriendWhoKeepsHisCircleFromMeShowsTheVisitorTip) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_NO_FATAL_FAILURE(openPage(kFriend));
  // The feed is visible at first, so the empty list on the second visit is the effect of the
  // friend's setting and not of an empty store.
  ASSERT_EQ(rows(), 1u);
  nav_->popViewController(false);
  driver_.settle();

  // The friend sets this on the service himself. A reply without an apistatus reads as 0 and fails
  // the check.
  ASSERT_EQ(postAsFriend("/groups/statuses/friends_timeline_blacklist/add", {{"type", "not_share"}, {"uid", kMe}})
                .value("apistatus", 0),
            1);
  ASSERT_NO_FATAL_FAILURE(openPage(kFriend));
  // Nobody else's page has an entry, so an empty list means 0 rows here, where one's own page
  // would still have 1.
  EXPECT_EQ(rows(), 0u);
  EXPECT_EQ(page_->noFeedTipVisitorImageView->superview(), page_->tableView);
  // Again measured below the header: y is 279 + 20 = 299.
  EXPECT_EQ(origin(page_->noFeedTipVisitorImageView), (ui::Point{45, Page::kHeadHeight + 20}));
  EXPECT_FALSE(page_->tableView->tableFooterView());
  uitest::keepScreenshot(driver_, "person-page-visitor-tip");
}

// ---- The meal list ---------------------------------------------------------------------------------

class MealPageTest : public PersonPageTest {
 protected:
  // Three meals, none of which starts today, so that the entry saying there is no meal today has
  // to appear. The starts are kept for comparing with the dates the page shows.
  void seed(service::ServiceStore& store) override {
    const auto now = base::Date::now();
    // 25 hours ahead, so the start falls on a later day whatever the time of the run.
    tomorrow_ = now.addingTimeInterval(86400 + 3600);
    lastWeek_ = now.addingTimeInterval(-7 * 86400);
    tomorrowId_ = addMeal(store, "周五吃火锅", tomorrow_);
    lastWeekId_ = addMeal(store, "上周的烧烤", lastWeek_);
    // Posted ten days ago, so that it does not count as today's meal.
    service::FeedStore::Feed bad;
    // Built by hand because addKind cannot set the creation time. The text opens like JSON but
    // does not parse, so neither a topic nor a start can be read from it, while fflag 6 still
    // lists it among the meals.
    bad.uid = kMe;
    bad.text = "{不是蹭饭";
    bad.fflag = 6;
    bad.created = service::ServiceStore::now() - 10 * 86400;
    badId_ = service::FeedStore(store).addFeed(std::move(bad));
  }
  static int64_t addMeal(service::ServiceStore& store, const std::string& topic, base::Date start) {
    // A meal is an ordinary feed with fflag 6 whose text is a JSON object holding the topic and
    // the start. The start is written as text, which drops fractions of a second.
    return addKind(store, kMe, nlohmann::json{{"topic", topic}, {"start_time", test::usDate(start)}}.dump(), 6);
  }
  base::Date tomorrow_{0}, lastWeek_{0};
  int64_t tomorrowId_ = 0, lastWeekId_ = 0, badId_ = 0;
};

TEST_F(MealPageTest, TheMealListIsDatedByTheStartsAndBadRepliesThrowNothing) {
  ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  ASSERT_NO_FATAL_FAILURE(openPage(kMe, Page::kMealsMode));
  EXPECT_EQ(page_->title(), "我的蹭饭");
  EXPECT_TRUE(driver_.isShowing("蹭饭消息"));
  EXPECT_FALSE(page_->tableView->tableHeaderView()) << "no cover on the meal list";
  // The entry plus the three seeded meals.
  ASSERT_EQ(rows(), 4u);
  EXPECT_TRUE(page_->feedInfos->front()->isTop);
  EXPECT_EQ(page_->feedInfos->front()->text, "今日暂无蹭饭");
  // Returns a shared pointer of its own, so the record stays valid even when the call it is passed
  // to removes it from the list.
  auto at = [&](int64_t id) { return (*page_->feedInfos)[rowOf(id)]; };
  // The record's date has been replaced by the meal's start. Only whole seconds survive the text
  // form, hence the floor: a start of 100.7 would come back as 100.
  EXPECT_EQ(at(tomorrowId_)->crateAt->timeIntervalSince1970(), std::floor(tomorrow_.timeIntervalSince1970()));
  EXPECT_EQ(at(lastWeekId_)->crateAt->timeIntervalSince1970(), std::floor(lastWeek_.timeIntervalSince1970()));
  EXPECT_TRUE(at(badId_)->crateAt) << "a text that is no meal keeps the post's date";
  // Unlike feeds, the rows here share one height, the entry and the unreadable meal included.
  for (int r = 0; r < int(rows()); ++r) EXPECT_DOUBLE_EQ(page_->tableView->rectForRowAtIndexPath({0, r}).height(), 94);
  auto bad = cellAt(rowOf(badId_));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->feedTextLabel->text(), "") << "shown without a topic";
  auto meal = cellAt(rowOf(tomorrowId_));
  EXPECT_EQ(meal->imageCountLabel->text(), "0人");
  // The hour shown follows the replaced date, so it is the meal's start and not the time of the
  // post.
  EXPECT_EQ(meal->timeLabel->text(), utils::KRUIUtils::dateWithHourAndMinuteFromDate(at(tomorrowId_)->crateAt));
  page_->tableView->setContentOffset({0, 0}, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "person-page-meals");

  // A meal opens its detail; deleted there, it leaves the list, the entry stays on top.
  ASSERT_TRUE(tap(cellAt(rowOf(tomorrowId_))->feedLinkButton));
  auto detail = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(detail);
  auto detailArgs = detail->args(KRScreenFactories::kRubMealDetail);
  ASSERT_TRUE(detailArgs && detailArgs->deleteFeed);
  // The detail is handed the page's own record, not a copy: the two pointers are equal.
  EXPECT_EQ(detailArgs->feedInfo, at(tomorrowId_));
  nav_->popViewController(false);
  driver_.settle();
  // The placeholder screen deletes nothing, so the test makes the detail's report itself, through
  // the callback the page passed along.
  detailArgs->deleteFeed(at(tomorrowId_));
  ASSERT_EQ(rows(), 3u);
  EXPECT_TRUE(page_->feedInfos->front()->isTop);

  // The notices of meals.
  ASSERT_TRUE(tap(page_->titleNavBarRightBtn));
  auto notices = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(notices);
  EXPECT_EQ(notices->args(KRScreenFactories::kSysNotify)->uid, "7");
  nav_->popViewController(false);
  driver_.settle();

  // A list that is no list is no page: the rows stay, the indicator stops.
  host_->api().setReply("GET", "/cengfan/mycengfan",
                        service::ApiServer::success({{"CengfanActivity", "oops"}, {"nextCursor", -1}}));
  host_->api().stall("GET", "/cengfan/mycengfan");  // held until the spinner has been seen
  // The prepared reply carries a string where the list of meals belongs. It is held back so that
  // the indicator can be seen running before the answer has to stop it.
  page_->refreshRubMeal();
  driver_.settle();
  ASSERT_TRUE(page_->loadingIndicator->isAnimating());
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return !page_->loadingIndicator->isAnimating(); }));
  // Taken for an empty page, the reply would have cleared the meals and left only the entry, 1 row
  // instead of 3.
  EXPECT_EQ(rows(), 3u);
  EXPECT_EQ(page_->feedInfos->front()->text, "今日暂无蹭饭");
}

}  // namespace person_dynamic_e2e_test
}  // namespace parlix
