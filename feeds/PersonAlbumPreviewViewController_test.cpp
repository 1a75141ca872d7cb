// The album preview as a person uses it, on a signed-in client whose
// requests the test answers: the run through the feeds, paging by finger,
// the title and caption, the counts, the controls with the status bar (the
// usual 20 pt bar and the 40 pt in-call bar), the buttons, answers to likes
// and deleting feeds. Likes against the service are in the end-to-end test.

#include "feeds/PersonAlbumPreviewViewController.h"
#include "feeds/test/FeedScreensTest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedCommentView.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "data/test/SignedInDataTest.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/KRFeedsSetup.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace person_album_preview_view_controller_test {

using nlohmann::json;
using Album = PersonAlbumPreviewViewController;

// Differs from the signed-in person's uid, so feeds made here count as other people's unless a
// test sets their userId to kUid.
constexpr const char* kAuthor = "20002";

// Writes down what the album tells its opener.
class Listener : public FeedDetailViewControllerDelegate {
 public:
  // One entry per delegate call, in the order the calls came. A delete carries no like, so like
  // stays null and add false there.
  struct Heard {
    std::string what;
    ui::ViewController* screen = nullptr;
    std::shared_ptr<KRFeedInfo> feed;
    std::shared_ptr<KRFeedLikeInfo> like;
    bool add = false;
  };
  // Grows for as long as the listener lives. A test that opens the album several times has to
  // clear it between rounds.
  std::vector<Heard> heard;
  void feedDetailViewControllerDeleteFeed(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed) override {
    heard.push_back({"delete", screen, feed, nullptr, false});
  }
  void feedDetailViewControllerChangedFeedLike(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed,
                                               const std::shared_ptr<KRFeedLikeInfo>& like, bool add) override {
    heard.push_back({"like", screen, feed, like, add});
  }
};

// A record of another kind than the plain feed.
class OtherFeed : public KRFeedInfo {};

// The year is fixed because the title's format shows only month, day and time.
base::Date localDate(int month, int day, int hour, int minute) {
  return base::Calendar::dateFromComponents({2026, month, day, hour, minute, 0});
}

// A feed of `pictures` pictures (ids "640-480-<id>-<n>") with its text.
json feedDict(const std::string& id, int pictures, const std::string& text, base::Date created) {
  // The record reads created_at as text, so the date goes through the app's own formatter. Neither
  // is_liked nor the two counts are given here; a test that needs them adds them to the returned
  // dict before filling its record.
  json dict = {{"id", id},
               {"uid", kAuthor},
               {"text", text},
               {"created_at", KRCommonUtils::dateFormatterOFUS().string(created)},
               {"user", {{"id", kAuthor}, {"name", "相册主人"}}},
               {"likes", json::array()},
               {"comments", json::array()}};
  std::string pic;
  // The comma goes before each entry but the first: id "f1" with 2 pictures gives
  // "640-480-f1-1,640-480-f1-2".
  for (int i = 1; i <= pictures; ++i) pic += (i > 1 ? "," : "") + ("640-480-" + id + "-" + std::to_string(i));
  // With 0 pictures the key is left out altogether instead of holding an empty string. This makes
  // the feeds that the run has to skip.
  if (!pic.empty()) dict["pic"] = pic;
  return dict;
}

// Record picks the class that is created, while the pointer is always to the base, so a record of
// another kind can stand in the same list as plain feeds. An empty text is replaced by "说说" and
// the id; a feed without text therefore needs its text reset after this call.
template <class Record = KRFeedInfo>
std::shared_ptr<KRFeedInfo> feed(const std::string& id, int pictures, const std::string& text = "",
                                 base::Date created = localDate(3, 7, 9, 30)) {
  auto f = std::make_shared<Record>();
  f->setFeedInfoByDic(feedDict(id, pictures, text.empty() ? "说说" + id : text, created));
  return f;
}

// Holds the album strongly next to the navigation stack, so its state can still be read after the
// screen was popped. The tests that open several albums pop to the root between rounds, and open()
// then replaces album_.
class AlbumPreviewTest : public test::FeedScreensTest {
 protected:
  void SetUp() override {
    FeedScreensTest::SetUp();
    setUserRecord({{"name", "看相册的"}});
    // Sets 10 as the limit up to which the count labels use the lists' sizes. The count test
    // replaces this setting for each of its cases.
    engine_->setGlobalDefaultConfig({{"variables", {{"timeline_cmt_count", 10}}}});
    showNavigation();
    driver_.settle();
  }

  void TearDown() override {
    // The fixture's own hold on the screen goes first, so it does not outlive the navigation and
    // the base fixture's client, which are taken down after it.
    album_.reset();
    closeNavigation();
    // The factories are static and shared by all tests in the process, so they are put back before
    // the next one.
    KRScreenFactories::resetForTesting();
    FeedScreensTest::TearDown();
  }

  // Opens the album as the person's feed page does.
  void open(std::vector<std::shared_ptr<KRFeedInfo>> feeds, std::optional<std::string> first = std::nullopt) {
    KRScreenFactories::PersonAlbumPreviewArgs args{std::move(feeds), listener_, std::move(first)};
    // Goes through the factory instead of PersonAlbumPreviewViewController::init(), so the
    // registration and the handing over of the arguments are tested too. The cast gives null if
    // another kind of screen is registered under that key.
    album_ = std::dynamic_pointer_cast<Album>(KRScreenFactories::make(KRScreenFactories::kPersonAlbumPreview, args));
    // A failed ASSERT returns from open() only, not from the test. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they do not go on with a null album_.
    ASSERT_TRUE(album_) << "the real screen is registered";
    nav_->pushViewController(album_, false);
    driver_.settle();
  }

  std::string pageText() const { return album_->titlePageLabel->text(); }
  std::string caption() const { return album_->describeTextLabel->text(); }
  // Swipes the picture by finger and lets it settle.
  void swipe(uitest::Direction direction) {
    // The direction is the finger's: Left brings the next picture, Right the one before.
    ASSERT_TRUE(driver_.swipe(album_->photoBrowser->pagingView(), direction));
    driver_.settle();
  }
  // A single tap on the picture (above the loading ring in its middle), with
  // the pause after it that tells it from a double tap.
  void tapPicture() {
    // The container's rectangle is taken in window coordinates and the point then converted to
    // screen coordinates, which the driver expects. For an area 480 pt high starting at 0 the tap
    // lands at 160, well above the middle at 240.
    const ui::Rect area = inWindow(album_->previewViewContainer);
    driver_.tapAt(window_->convertPointToScreen({area.midX(), area.y() + area.height() / 3}));
    env_.advance(0.5);
    driver_.settle();
  }
  ui::Rect inWindow(const std::shared_ptr<ui::View>& view) const {
    return view->convertRectTo(view->bounds(), nullptr);
  }

  uitest::UIDriver driver_{env_};
  // The album keeps its delegate as a weak pointer, so this member is what keeps the listener
  // alive during a test.
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
  std::shared_ptr<Album> album_;
};

// ---- The run ------------------------------------------------------------------------------------

TEST_F(AlbumPreviewTest, TheRunTakesFeedsWithPicturesAndStartsAtTheChosenFeed) {
  struct Case {
    const char* name;
    std::optional<std::string> first;
    // Counts pictures, not feeds. With f2, the null entry and f4 left out, f1 holds 0 and 1, f3
    // holds 2 to 4 and f5 holds 5, six in all. A first feed that is not in the run falls back to
    // 0.
    size_t index;
  };
  // f1: 2 pictures, f2: none, a null entry, f3: 3, another record kind: 1, f5: 1.
  const Case cases[] = {
      {"a feed in the middle", "f3", 2}, {"the last feed", "f5", 5},      {"the first feed", "f1", 0},
      {"a feed without pictures", "f2", 0}, {"a record of another kind", "f4", 0},
      {"an unknown feed", "nope", 0},     {"no feed asked for", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f1 = feed("f1", 2), f2 = feed("f2", 0), f3 = feed("f3", 3), f4 = feed<OtherFeed>("f4", 1), f5 = feed("f5", 1);
    ASSERT_NO_FATAL_FAILURE(open({f1, f2, nullptr, f3, f4, f5}, c.first));
    // Compares pointers, so the album must keep the opener's own records and not copies; a like
    // made here then shows in the opener's list as well.
    EXPECT_EQ(album_->feedInfoArray, (std::vector<std::shared_ptr<KRFeedInfo>>{f1, f3, f5}));
    std::vector<std::string> run;
    for (const auto& f : {f1, f3, f5}) {
      const auto urls = f->picURLs();
      run.insert(run.end(), urls.begin(), urls.end());
    }
    EXPECT_EQ(album_->feedImageURlsArray, run);
    EXPECT_EQ(album_->showIndex, c.index);
    EXPECT_EQ(album_->photoBrowser->currentPageIndex(), int(c.index));
    // The index counts from 0 and the title from 1, so index 2 reads "3/6".
    EXPECT_EQ(pageText(), std::to_string(c.index + 1) + "/6");
    EXPECT_EQ(album_->currentShowFeedInfo, album_->getFeedInfoByImageIndex(c.index));
    EXPECT_EQ(caption(), *album_->currentShowFeedInfo->text);
    EXPECT_FALSE(album_->isControlHide()) << "the first display keeps the controls";
    // The run's indexes are 0 to 5; 6 is the first one past the end.
    EXPECT_EQ(album_->photoBrowserPhotoAtIndex(6), nullptr);
    EXPECT_EQ(album_->photoBrowserPhotoAtIndex(-1), nullptr);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(AlbumPreviewTest, SwipingPagesThroughTheRunAndHidesTheControls) {
  // The two feeds differ in text and time, so the caption and title show which feed the album took
  // the page to belong to.
  auto f1 = feed("f1", 2, "第一条"), f2 = feed("f2", 2, "第二条", localDate(3, 8, 18, 45));
  ASSERT_NO_FATAL_FAILURE(open({f1, f2}));
  EXPECT_EQ(pageText(), "1/4");
  EXPECT_EQ(album_->titleTimeLabel->text(), "03月07日 09:30");

  // Within one feed only the place changes; settling hides the controls.
  ASSERT_NO_FATAL_FAILURE(swipe(uitest::Direction::Left));
  EXPECT_EQ(album_->showIndex, 1u);
  EXPECT_EQ(pageText(), "2/4");
  EXPECT_EQ(caption(), "第一条");
  EXPECT_TRUE(album_->isControlHide());
  EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());

  // Brings the controls back, so the next swipe again starts with them shown.
  tapPicture();
  EXPECT_FALSE(album_->isControlHide());
  ASSERT_NO_FATAL_FAILURE(swipe(uitest::Direction::Left));
  EXPECT_EQ(pageText(), "3/4");
  // Index 2 is the first picture of f2, as f1 holds 0 and 1. Crossing this border has to change
  // the feed, the caption and the time together.
  EXPECT_EQ(album_->currentShowFeedInfo, f2);
  EXPECT_EQ(caption(), "第二条");
  EXPECT_EQ(album_->titleTimeLabel->text(), "03月08日 18:45");

  // Paging back is a swipe to the right; the screen stays.
  ASSERT_NO_FATAL_FAILURE(swipe(uitest::Direction::Right));
  EXPECT_EQ(nav_->topViewController(), album_);
  EXPECT_EQ(pageText(), "2/4");
  EXPECT_EQ(album_->currentShowFeedInfo, f1);
}

TEST_F(AlbumPreviewTest, TheTitleShowsTheTimeOnTheTwentyFourHourClock) {
  // A 12-hour pattern would show these as 01:05 and 12:30. The second time also covers the hour
  // after midnight, where the two clocks differ in the other direction.
  const struct {
    base::Date created;
    const char* shown;
  } cases[] = {{localDate(3, 7, 13, 5), "03月07日 13:05"}, {localDate(11, 21, 0, 30), "11月21日 00:30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_NO_FATAL_FAILURE(open({feed("f1", 1, "", c.created)}));
    EXPECT_EQ(album_->titleTimeLabel->text(), c.shown);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// ---- Caption and counts -----------------------------------------------------------------------------

// Lines of text, as many as asked.
std::string lines(int count) {
  std::string out;
  // lines(3) gives "第1行字", "第2行字" and "第3行字" with a line break between them and none at the end,
  // which could add an empty line to the measured height.
  for (int i = 1; i <= count; ++i) out += (i > 1 ? "\n" : "") + std::string("第") + std::to_string(i) + "行字";
  return out;
}

TEST_F(AlbumPreviewTest, TheCaptionAreaGrowsWithItsTextBetweenThirtyFiveAndSeventy) {
  ASSERT_NO_FATAL_FAILURE(open({feed("f1", 1)}));
  // The label has its real width only once the screen is laid out, so a first album is opened just
  // to read it. The text must be measured at this width, as it decides where lines wrap.
  const double width = album_->describeTextLabel->frame().width();
  auto height = [&](const std::string& text) {
    // 13 and 20 equal kCaptionFontSize and kCaptionImageSide. Measuring with other values would
    // give a height the label does not have.
    return KRExpressionLabel::heihtOfKRExpressionLabelWithText(text, 13, width, {20, 20});
  };
  struct Case {
    int lines;
    double minH, maxH;  // the range the text's height must fall into
  };
  // One case for each way of laying out the caption: below 35, from 35 to 70, and above.
  const Case cases[] = {{1, 0, 35}, {3, 35, 70}, {8, 70, 1e9}};
  for (const auto& c : cases) {
    const std::string text = lines(c.lines);
    const double h = height(text);
    SCOPED_TRACE(testing::Message() << c.lines << " lines, " << h << " pt");
    // Guards the test itself: if a font change moved a text out of its range, one of the branches
    // below would silently go unchecked.
    ASSERT_GE(h, c.minH);
    ASSERT_LT(h, c.maxH);
    auto f = feed("f" + std::to_string(c.lines), 1, text);
    nav_->popToRootViewController(false);
    driver_.settle();
    ASSERT_NO_FATAL_FAILURE(open({f}));
    const ui::Rect area = album_->describeViewContainer->frame();
    const ui::Rect label = album_->describeTextLabel->frame();
    EXPECT_FALSE(album_->describeViewContainer->isHidden());
    EXPECT_EQ(area.maxY(), album_->bottomViewContainer->frame().y()) << "it sits on the bottom bar";
    EXPECT_EQ(label.height(), h);
    if (h < 35) {
      EXPECT_EQ(area.height(), 35);
      // A short text is centred in the 35 pt area and raised by 1 pt, but never placed higher than
      // the 4 pt inset. A height of 17 gives 18 / 2 - 1 = 8; a height of 30 gives 1.5, so 4 is
      // used.
      EXPECT_EQ(label.y(), std::max(4.0, (35 - h) / 2 - 1));
      EXPECT_FALSE(album_->describeViewContainer->isScrollEnabled());
    } else if (h <= 70) {
      // The text's height alone decides the branch, and the 4 pt inset is added after that: a text
      // of 50 pt makes an area of 54 pt.
      EXPECT_EQ(area.height(), h + 4);
      EXPECT_EQ(label.y(), 4);
      EXPECT_FALSE(album_->describeViewContainer->isScrollEnabled());
    } else {
      EXPECT_EQ(area.height(), 70);
      EXPECT_EQ(label.y(), 4);
      EXPECT_TRUE(album_->describeViewContainer->isScrollEnabled());
      // The inset scrolls along with the text. A text of 130 pt gives 134 pt of content in a 70 pt
      // area, so the last line can still be reached.
      EXPECT_EQ(album_->describeViewContainer->contentSize().height, 4 + h);
    }
  }
}

TEST_F(AlbumPreviewTest, AFeedWithoutTextHidesTheCaption) {
  auto bare = feed("f1", 1);
  // Has to happen after the record is filled, because feed() replaces an empty text with a default
  // one.
  bare->text.reset();
  ASSERT_NO_FATAL_FAILURE(open({bare}));
  EXPECT_TRUE(album_->describeViewContainer->isHidden());
  EXPECT_EQ(caption(), "");
}

TEST_F(AlbumPreviewTest, CountsComeFromTheListsUpToTheConfiguredCount) {
  // Sets the stated counts and the list sizes apart from each other, so a label's number tells
  // which of the two it came from.
  auto withLists = [](int commentCount, int listed, int likeCount, int liked) {
    json dict = feedDict("f1", 1, "数数", localDate(3, 7, 9, 30));
    dict["comments_count"] = commentCount;
    dict["likes_count"] = likeCount;
    for (int i = 0; i < listed; ++i)
      dict["comments"].push_back({{"id", std::to_string(i)}, {"uid", "3"}, {"text", "评"}});
    for (int i = 0; i < liked; ++i) dict["likes"].push_back({{"id", std::to_string(i)}, {"uid", std::to_string(i)}});
    auto f = std::make_shared<KRFeedInfo>();
    f->setFeedInfoByDic(dict);
    return f;
  };
  struct Case {
    const char* name;
    json config;
    int commentCount, listed, likeCount, liked;
    int shownComments, shownLikes;
  };
  const json ten = {{"variables", {{"timeline_cmt_count", 10}}}};
  // The limit is inclusive: with 10, a like count of 10 shows the list's 2, while 11 shows the
  // count itself. The limit works as text too: 8 comments are within "10" and show the list's 3,
  // but 25 likes show 25. Without a limit the stated 8 and 4 show.
  const Case cases[] = {
      {"at most the configured count: the lists", ten, 8, 3, 10, 2, 3, 2},
      {"above it: the counts", ten, 25, 10, 11, 10, 25, 11},
      {"configured as text", {{"variables", {{"timeline_cmt_count", "10"}}}}, 8, 3, 25, 10, 3, 25},
      {"nothing configured: the counts", json::object(), 8, 3, 4, 0, 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comes before open(), since the labels are filled while the screen loads.
    engine_->setGlobalDefaultConfig(c.config);
    ASSERT_NO_FATAL_FAILURE(open({withLists(c.commentCount, c.listed, c.likeCount, c.liked)}));
    EXPECT_EQ(album_->commentView->commentCountLabel()->text(), std::to_string(c.shownComments));
    EXPECT_EQ(album_->commentView->favourCountLabel()->text(), std::to_string(c.shownLikes));
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// ---- Controls and the status bar --------------------------------------------------------------------

TEST_F(AlbumPreviewTest, ControlsHideAndShowWithTheStatusBarOfEitherHeight) {
  for (double barHeight : {20.0, 40.0}) {
    SCOPED_TRACE(testing::Message() << barHeight << " pt status bar");
    auto& app = ui::Application::shared();
    // The application object is shared and keeps its state between rounds, so each round sets both
    // the visibility and the height itself.
    app.setStatusBarHidden(false);
    app.setStatusBarHeight(barHeight);
    ASSERT_NO_FATAL_FAILURE(open({feed("f1", 2, "标题")}));
    const double screenHeight = window_->bounds().height();
    auto bottom = album_->bottomViewContainer;
    ASSERT_EQ(inWindow(bottom).maxY(), screenHeight);

    tapPicture();
    EXPECT_TRUE(album_->isControlHide());
    EXPECT_TRUE(app.isStatusBarHidden());
    // The extra over the usual 20 pt: 0 for the 20 pt bar and 20 for the 40 pt bar. It is noted
    // while hiding, when the height can still be compared.
    EXPECT_EQ(album_->hideStatusBarHeight, barHeight - 20);
    // The title bar's lower edge must be above the window's top; a bar moved by too little would
    // leave a strip on screen.
    EXPECT_LT(inWindow(album_->titleNavBar).maxY(), 0);
    EXPECT_GE(inWindow(bottom).y(), screenHeight);
    // The caption has no place of its own: it has to move with the bottom bar, both when hiding
    // and when coming back.
    EXPECT_EQ(album_->describeViewContainer->frame().maxY(), bottom->frame().y());

    tapPicture();
    EXPECT_FALSE(album_->isControlHide());
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(album_->titleNavBar->frame().y(), 0);
    // With the 40 pt bar this fails if the extra 20 pt is not taken into account on the way back.
    EXPECT_EQ(inWindow(bottom).maxY(), screenHeight) << "the bar sits on the screen's bottom edge";
    EXPECT_EQ(album_->describeViewContainer->frame().maxY(), bottom->frame().y());
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(AlbumPreviewTest, TheStatusBarComesBackForTheForwardingChooser) {
  auto& app = ui::Application::shared();
  ASSERT_NO_FATAL_FAILURE(open({feed("f1", 1)}));
  // With the controls shown the browser's word changes nothing.
  album_->forwardingChooserChanged(true);
  album_->forwardingChooserChanged(false);
  EXPECT_FALSE(album_->isControlHide());
  EXPECT_FALSE(app.isStatusBarHidden());

  tapPicture();
  ASSERT_TRUE(app.isStatusBarHidden());
  // Kept to show that the chooser switches the status bar only. Moving the bars too would bring
  // the controls back over the picture.
  const double hiddenTop = album_->titleNavBar->frame().y();
  album_->forwardingChooserChanged(true);
  EXPECT_FALSE(app.isStatusBarHidden()) << "the chooser shows with the status bar";
  EXPECT_EQ(album_->titleNavBar->frame().y(), hiddenTop) << "the bars stay away";
  album_->forwardingChooserChanged(false);
  EXPECT_TRUE(app.isStatusBarHidden());
  EXPECT_TRUE(album_->isControlHide());
}

// The status bar belongs to the whole application, so a screen that leaves while hiding it would
// leave the next screen without one.
TEST_F(AlbumPreviewTest, LeavingWithTheControlsHiddenGivesTheStatusBarBack) {
  ASSERT_NO_FATAL_FAILURE(open({feed("f1", 1)}));
  tapPicture();
  ASSERT_TRUE(ui::Application::shared().isStatusBarHidden());
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
}

// ---- Buttons ---------------------------------------------------------------------------------------

TEST_F(AlbumPreviewTest, TheCountButtonOpensTheDetailWithTheFeedAndTheOpenersDelegate) {
  auto f1 = feed("f1", 1), f2 = feed("f2", 1);
  // Starts at the second feed, so that handing over simply the first of the list would fail.
  ASSERT_NO_FATAL_FAILURE(open({f1, f2}, "f2"));
  ASSERT_TRUE(driver_.tap(album_->commentView));
  driver_.settle();
  auto detail = std::dynamic_pointer_cast<FeedDetailViewController>(nav_->topViewController());
  ASSERT_TRUE(detail);
  ASSERT_TRUE(detail->feedInfo);
  EXPECT_EQ(detail->feedInfo->feedId, f2->feedId);
  EXPECT_EQ(detail->delegate.lock(), listener_);
}

TEST_F(AlbumPreviewTest, TheMoreButtonShowsTheSheetOfTheShownFeed) {
  auto f1 = feed("f1", 1), f2 = feed("f2", 1);
  ASSERT_NO_FATAL_FAILURE(open({f1, f2}, "f2"));
  ASSERT_TRUE(driver_.tap(album_->moreButton));
  driver_.settle();
  ASSERT_TRUE(album_->shareAction);
  // The sheet must work on the same record, as deleteFeedInShareAction() looks for the feed it is
  // given in the run.
  EXPECT_EQ(album_->shareAction->shareFeedInfo(), f2);
}

TEST_F(AlbumPreviewTest, ForwardingIsOfferedOnOtherPeoplesFeedsOnly) {
  auto theirs = feed("f1", 1);
  auto mine = feed("f2", 1);
  // The viewer's own uid makes this the viewer's feed, whatever author the dict named.
  mine->userId = kUid;
  ASSERT_NO_FATAL_FAILURE(open({theirs, mine}));
  EXPECT_EQ(album_->actionSheetTitlesInPhotoBrowser(), std::vector<std::string>{"转发"});
  album_->selectedImageAtIndex(1);
  // An own feed gives an empty list, which is not the same as no value: std::nullopt would fail
  // this comparison.
  EXPECT_EQ(album_->actionSheetTitlesInPhotoBrowser(), std::vector<std::string>{});
  std::optional<base::Error> refused;
  // The completion is called before this returns, as the error is checked without settling first.
  album_->photoBrowserActionSheetAtIndex(*album_->photoBrowser, 1, nullptr,
                                         [&](const std::optional<base::Error>& e) { refused = e; });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain, "未实现");
}

// ---- Likes answered by the test -----------------------------------------------------------------

TEST_F(AlbumPreviewTest, AnUnlikeWithoutTheViewersLikeInTheListLowersTheCountAndTellsNobody) {
  // The viewer has liked the feed, but the list holds only another person's like. The count of 12
  // is chosen so that both it and the 11 after the unlike stay above the limit of 10; the label
  // then shows the count and not the list's size of 1.
  json dict = feedDict("f1", 1, "赞过", localDate(3, 7, 9, 30));
  dict["is_liked"] = true;
  dict["likes_count"] = 12;
  dict["likes"] = json::array({{{"id", "l1"}, {"uid", "3"}}});
  auto liked = std::make_shared<KRFeedInfo>();
  liked->setFeedInfoByDic(dict);
  ASSERT_NO_FATAL_FAILURE(open({liked}));
  EXPECT_EQ(album_->favourButton->imageForState(ui::ControlState::Normal)->name(), Album::kCancelFavourImage);
  ASSERT_TRUE(driver_.tap(album_->favourButton));
  auto sent = sentTo("/groups/like/destroy");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(liked->isLiked) << "nothing changes before the answer";
  ASSERT_NO_FATAL_FAILURE(answer(sent[0].tag, json{{"apistatus", 1}, {"result", json::object()}}));
  driver_.settle();
  EXPECT_FALSE(liked->isLiked);
  EXPECT_EQ(liked->likeCount, 11);
  EXPECT_EQ(album_->commentView->favourCountLabel()->text(), "11");
  EXPECT_EQ(album_->favourButton->imageForState(ui::ControlState::Normal)->name(), Album::kFavourImage);
  // The delegate's call carries the like that was added or removed, and here the list has no like
  // of the viewer's to pass on.
  EXPECT_TRUE(listener_->heard.empty());
}

TEST_F(AlbumPreviewTest, AnAnswerAfterLeavingIsDropped) {
  auto f1 = feed("f1", 1);
  ASSERT_NO_FATAL_FAILURE(open({f1}));
  ASSERT_TRUE(driver_.tap(album_->favourButton));
  auto sent = sentTo("/groups/like/create");
  ASSERT_EQ(sent.size(), 1u);
  // album_ still holds the screen after the pop, so the answer is dropped because the screen was
  // left and not because it was destroyed.
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(
      answer(sent[0].tag, json{{"apistatus", 1}, {"result", {{"id", "l9"}, {"uid", kUid}, {"status_id", "f1"}}}}));
  EXPECT_FALSE(f1->isLiked);
  EXPECT_EQ(f1->likeCount, 0);
  EXPECT_TRUE(listener_->heard.empty());
}

// ---- Deleting --------------------------------------------------------------------------------------

TEST_F(AlbumPreviewTest, DeletingAFeedDropsItsPicturesAndTheShownPageFollows) {
  struct Case {
    const char* name;
    std::string shownFeed, deleted;
    std::string pageAfter, feedAfter;
  };
  // f1: 2 pictures, f2: 2, f3: 1; a run of 5.
  const Case cases[] = {
      {"the shown feed in the middle", "f2", "f2", "3/3", "f3"},
      {"the shown feed ending the run", "f3", "f3", "4/4", "f2"},
      {"another feed before the shown one", "f3", "f1", "3/3", "f3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's listener serves all rounds, and the check below expects exactly one call.
    listener_->heard.clear();
    auto f1 = feed("f1", 2, "一"), f2 = feed("f2", 2, "二"), f3 = feed("f3", 1, "三");
    ASSERT_NO_FATAL_FAILURE(open({f1, f2, f3}, c.shownFeed));
    std::shared_ptr<KRFeedInfo> deleted;
    for (const auto& f : {f1, f2, f3})
      if (f->feedId == c.deleted) deleted = f;
    // Calls the sheet's delegate method directly, so no sheet has to be shown and no request
    // answered.
    album_->deleteFeedInShareAction(deleted);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), album_);
    EXPECT_EQ(album_->feedImageURlsArray.size(), 5u - deleted->picURLs().size());
    EXPECT_EQ(album_->feedInfoArray.size(), 2u);
    // The browser keeps its own number of pages and has to be reloaded after the run shrinks, or
    // it would ask for pictures past the end.
    EXPECT_EQ(album_->photoBrowser->numberOfPhotos(), int(album_->feedImageURlsArray.size()));
    EXPECT_EQ(pageText(), c.pageAfter);
    ASSERT_TRUE(album_->currentShowFeedInfo);
    EXPECT_EQ(*album_->currentShowFeedInfo->feedId, c.feedAfter);
    EXPECT_EQ(caption(), *album_->currentShowFeedInfo->text) << "the caption is the shown feed's";
    ASSERT_EQ(listener_->heard.size(), 1u);
    EXPECT_EQ(listener_->heard[0].what, "delete");
    // The album passes no screen, so an opener must not rely on the pointer when it handles a
    // delete.
    EXPECT_EQ(listener_->heard[0].screen, nullptr);
    EXPECT_EQ(listener_->heard[0].feed, deleted);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(AlbumPreviewTest, DeletingTheLastFeedLeftClosesTheScreen) {
  auto only = feed("f1", 2);
  ASSERT_NO_FATAL_FAILURE(open({only}));
  // Hides the status bar first, so that closing by a delete is also shown to give it back.
  tapPicture();
  ASSERT_TRUE(ui::Application::shared().isStatusBarHidden());
  album_->deleteFeedInShareAction(feed("other", 1));
  EXPECT_EQ(album_->feedImageURlsArray.size(), 2u) << "a feed not in the run changes nothing";
  EXPECT_TRUE(listener_->heard.empty());

  album_->deleteFeedInShareAction(only);
  driver_.settle();
  // The screen is gone from the stack, but album_ keeps the object, so showIndex can still be read
  // below.
  EXPECT_NE(nav_->topViewController().get(), album_.get()) << "the screen went";
  EXPECT_EQ(album_->showIndex, 0u);
  EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
  ASSERT_EQ(listener_->heard.size(), 1u);
  EXPECT_EQ(listener_->heard[0].what, "delete");
  EXPECT_EQ(listener_->heard[0].feed, only);
}

}  // namespace person_album_preview_view_controller_test
}  // namespace parlix
