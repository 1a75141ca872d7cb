// The composer as a person uses it, on a signed-in client whose requests
// are answered by the test: the four modes, the text limits, pictures from
// the camera, the album and the browser, the place, the target group, the
// Weibo row, leaving, and the feed the queue receives.

#include "feeds/FeedPublicViewController.h"
#include "feeds/test/FeedScreensTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "feeds/KRFeedsSetup.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/Text.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace feed_public_view_controller_test {

using nlohmann::json;
using Composer = FeedPublicViewController;
using testing::ElementsAre;

// Drives the composer screen through a scripted client and checks what it shows and what it hands
// to the publish queue. The fixture's open() builds the screen through the factory and keeps it in
// composer_. The tests then act through driver_ taps and typing, or call the composer directly,
// and read its views. A send is checked from the other end: queuedFeed() runs pending work,
// flushes the file writes and takes the newest feed in the queue. The managers are process-wide
// singletons, so SetUp prepares them before a screen opens and TearDown purges them after the
// screens are gone.
constexpr std::string_view kNearby = "/recommend/pois/nearby";

// A plain one-colour image. The default 80 by 60 stands for a small picture; the tests about
// scaling pass their own size.
std::shared_ptr<ui::Image> picture(ui::Color color, ui::Size size = {80, 60}) {
  return ui::Image::withColor(color, size);
}

// The categories decide which rows appear. In these tests cat1 of 1 hides the group and Weibo
// rows, cat1 of 2 with cat2 of 0 shows them with the check on, and cat1 of 2 with cat2 of 1 shows
// them with the check off.
std::shared_ptr<KRGroupInfo> group(const std::string& gid, const std::string& name, int cat1, int cat2 = 0) {
  auto g = std::make_shared<KRGroupInfo>();
  g->setGroupId(gid);
  g->setName(name);
  g->setCat1(cat1);
  g->cat2 = cat2;
  return g;
}

class FeedComposerTest : public test::FeedScreensTest {
 protected:
  void SetUp() override {
    FeedScreensTest::SetUp();
    // A maximum of 10 lets short strings reach the limit, and the same 10 appears in the expected
    // alert texts. Changing either number here breaks those alerts and the cut results.
    engine_->setGlobalDefaultConfig(
        {{"limits", {{"feed", {{"max", 10}, {"min", 1}}}}}, {"switchs", {{"feed_share_weibo", true}}}});
    // No wb_uid here, so the user starts without a bound Weibo account; the Weibo test adds one
    // later.
    setUserRecord({{"name", "小新"}});
    // Drops a position or a disabled location service left on the shared instance, which would
    // change what the place row shows.
    geo::LocationManager::purgeSharedInstance();
    // With a camera present and access granted, 拍照 reaches the camera screen. The test without a
    // camera changes these two settings itself.
    av::CaptureDevice::setCameraAvailable(true);
    av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::Authorized);
    feeds_ = KRFeedPulishManager::shareInstancePtr();
    feeds_->login();
    groups_ = KRGroupsManager::shareInstancePtr();
    showNavigation();
    driver_.settle();
  }

  void TearDown() override {
    // The order matters: the screens close first, then the fixture drops its own references, and
    // the singletons are purged after that. A pointer still held here would keep an old manager
    // alive past its purge.
    closeNavigation();
    composer_.reset();
    KRScreenFactories::resetForTesting();
    feeds_.reset();
    groups_.reset();
    KRFeedPulishManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
    FeedScreensTest::TearDown();
  }

  // Opens the composer as its owners do: pushed, or modally in its own stack in mode 3.
  void open(KRScreenFactories::FeedPublicArgs args) {
    auto screen = KRScreenFactories::make(KRScreenFactories::kFeedPublic, std::move(args));
    // The cast gives null if the factory builds another class. The assertion then leaves open()
    // but not the test, which is why callers wrap open() in ASSERT_NO_FATAL_FAILURE.
    composer_ = std::dynamic_pointer_cast<Composer>(screen);
    ASSERT_TRUE(composer_);
    // The mode is read from the composer because args has already been moved into the factory
    // call.
    if (composer_->publishType == 3) {
      auto own = KRNavigationController::make(composer_);
      own->setNavigationBarHidden(true, false);
      nav_->topViewController()->presentViewController(own, false);
    } else {
      nav_->pushViewController(composer_, false);
    }
    // Settles before returning, so callers can check frames, focus and labels straight after
    // open().
    driver_.settle();
  }

  // Lists the messages of all the alerts on screen. Comparing it with a single-element ElementsAre
  // therefore also proves that no second alert is showing.
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  void closeAlert() { ASSERT_TRUE(driver_.tapAlertButton("确定")); }

  // The feed handed to the queue, once its files are written.
  std::shared_ptr<KRFeedInfo> queuedFeed() {
    // The first run lets the work started by the send reach the queue, the flush completes the
    // file writes, and the second run delivers what the writes post back. The result is the newest
    // feed, or null when the queue is empty, which tests of refused content rely on.
    env_.runUntilIdle();
    feeds_->flushWritesForTesting();
    env_.runUntilIdle();
    const auto& queued = feeds_->needPublishFeeds();
    return queued.empty() ? nullptr : queued.back();
  }

  // The nearest place search, answered with `pois`.
  void answerNearby(const json& pois) {
    // Call this after a position has been injected, since it expects exactly one search to have
    // been sent. It checks that the search asks for one result on page 1 with no query text, then
    // answers it under result.pois.
    auto sent = sentTo(std::string(kNearby));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].params, testing::HasSubstr("page=1"));
    EXPECT_THAT(sent[0].params, testing::HasSubstr("count=1"));
    EXPECT_THAT(sent[0].params, testing::Not(testing::HasSubstr("q=")));
    ASSERT_NO_FATAL_FAILURE(answer(sent[0].tag, json{{"result", {{"pois", pois}}}}));
    driver_.settle();
  }

  // The title bar's 发送.
  void send() {
    ASSERT_TRUE(composer_->titleNavBarRightBtn);
    ASSERT_TRUE(driver_.tap(composer_->titleNavBarRightBtn));
  }

  void shot(const std::string& name) { uitest::keepScreenshot(driver_, "feed_composer_" + name); }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRFeedPulishManager> feeds_;
  std::shared_ptr<KRGroupsManager> groups_;
  // The composer opened last; open() replaces it. Holding it here keeps it alive after the screen
  // is popped.
  std::shared_ptr<Composer> composer_;
};

// ---- Modes ----------------------------------------------------------------------------------

TEST_F(FeedComposerTest, EachModeShowsItsRows) {
  struct Case {
    const char* name;
    int type;
    std::shared_ptr<KRGroupInfo> group;
    const char* placeholder;
    const char* title;
    // The four row flags and toolbar say what must be visible, so the checks below negate
    // isHidden(). checkOn is the highlight of the group check mark, which is compared even where
    // the row itself is hidden.
    bool placeRow, groupRow, weiboRow, toolbar, checkOn;
    const char* target;
    const char* groupLabel;
  } cases[] = {
      {"text_public_group", 1, group("501", "徒步俱乐部", 2), "说点什么...", "", true, true, true, true, true,
       "徒步俱乐部", "同时显示在Fenro圈"},
      {"text_union", 1, group("502", "骑行联盟", 2, 1), "说点什么...", "", true, true, true, true, false, "骑行联盟",
       "同时显示在Fenro圈"},
      {"text_private_group", 1, group("503", "读书会", 1), "说点什么...", "", true, false, false, true, false,
       "读书会", "同时显示在Fenro圈"},
      {"notice", 2, group("501", "徒步俱乐部", 2), "输入公告内容...", "新公告", false, false, true, true, false,
       "徒步俱乐部", "同时显示在Fenro圈"},
      {"text_choose_group", 3, nullptr, "说点什么...", "", true, true, true, false, false, "我的相册",
       "点击选择群组"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRScreenFactories::FeedPublicArgs args;
    args.publishType = c.type;
    args.groupInfo = c.group;
    ASSERT_NO_FATAL_FAILURE(open(args));
    EXPECT_EQ(composer_->placeholderLabel->text(), c.placeholder);
    EXPECT_EQ(composer_->title(), c.title);
    EXPECT_TRUE(composer_->imagesGridView->isHidden());
    EXPECT_EQ(!composer_->geoContainerView->isHidden(), c.placeRow);
    EXPECT_EQ(!composer_->selGroupView->isHidden(), c.groupRow);
    EXPECT_EQ(!composer_->wbContainerView->isHidden(), c.weiboRow);
    EXPECT_EQ(!composer_->expressionToolbarContainerView->isHidden(), c.toolbar);
    EXPECT_EQ(composer_->selgroupIconImageView->isHighlighted(), c.checkOn);
    EXPECT_EQ(composer_->publicGoalTipLabel->text(), c.target);
    EXPECT_EQ(composer_->selgroupLabel->text(), c.groupLabel);
    // The composer counts as opened from friends exactly when it was given no group.
    EXPECT_EQ(composer_->isFromFriends, c.group == nullptr);
    // With the picture grid hidden, the input area moves up to 11 from the top.
    EXPECT_DOUBLE_EQ(composer_->inputContainerView->frame().y(), 11);
    EXPECT_TRUE(composer_->growingTextView->isFirstResponder()) << "text modes focus the text";
    shot(c.name);
    // Nothing written: leaves without asking.
    composer_->backAction(nullptr);
    driver_.settle();
    EXPECT_TRUE(alertMessages().empty());
    EXPECT_EQ(nav_->presentedViewController(), nullptr);
    // Back to the root screen alone, in both the pushed and the modal case, so the next row starts
    // from the same stack.
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
  }
}

// ---- Text -----------------------------------------------------------------------------------

TEST_F(FeedComposerTest, TypingStopsAtTheLimitButAcceptsLineBreaks) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  ASSERT_TRUE(driver_.typeText("0123456789"));
  EXPECT_TRUE(alertMessages().empty()) << "exactly max characters are accepted";
  EXPECT_TRUE(composer_->placeholderLabel->isHidden());
  driver_.typeText("x");
  // There are two different alerts. This one refuses a character before it goes in; the one after
  // the return key reports text that went in and was then cut back.
  EXPECT_THAT(alertMessages(), ElementsAre("内容字已经到达最大值:10,不能再输入"));
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  EXPECT_EQ(composer_->growingTextView->text(), "0123456789");
  // A line break passes the check at the limit, then the cut to max takes it.
  driver_.pressReturn();
  EXPECT_THAT(alertMessages(), ElementsAre("内容字已经超出最大值:10,输入文字已经被截断"));
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  EXPECT_EQ(composer_->growingTextView->text(), "0123456789");
}

TEST_F(FeedComposerTest, TextPastTheLimitIsCutOnACharacterBoundary) {
  // Each row: what is there, what the panel inserts, what stays.
  struct Case {
    // The limit counts UTF-16 units. Three [微笑] make 3 * 4 = 12, and the first 10 end inside the
    // third, which is plain text and may be split. 9 digits and 😀 make 11, so the emoji goes and 9
    // remain. 7 digits and 👍🏽, four units, make 11 too, and the thumb goes along with its skin
    // tone. 8 digits and 😀 make exactly 10 and stay.
    const char* before;
    const char* inserted;
    const char* after;
  } cases[] = {
      {"", "[微笑][微笑][微笑]", "[微笑][微笑][微"},
      // An emoji is two UTF-16 units: the one that crosses max goes whole.
      {"012345678", "😀", "012345678"},
      {"0123456", "👍🏽", "0123456"},
      {"01234567", "😀", "01234567😀"},
  };
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inserted);
    composer_->growingTextView->setText(c.before);
    // The panels insert at the cursor, so it is put at the end of the existing text, measured in
    // UTF-16 units like the limit.
    composer_->growingTextView->internalTextView()->setSelectedRange({base::text::length16(c.before), 0});
    // Bracketed names come from the expression panel and real emoji from the emoji view. Each has
    // its own entry point on the composer, and both must respect the limit.
    const bool emoji = std::string(c.inserted).front() != '[';
    if (emoji) {
      composer_->selectedFacialView(c.inserted);
    } else {
      composer_->selectExpressionText(c.inserted);
    }
    driver_.settle();
    EXPECT_EQ(composer_->growingTextView->text(), c.after);
    // Half of a surrogate pair has no valid UTF-8 form, so this catches a cut through the middle
    // of an emoji.
    EXPECT_TRUE(base::text::isValidUtf8(composer_->growingTextView->text()));
    // Worked out from the row itself: if the result is simply the two strings joined, nothing was
    // cut and no alert may appear.
    const bool cut = std::string(c.after) != std::string(c.before) + c.inserted;
    if (cut) {
      EXPECT_THAT(alertMessages(), ElementsAre("内容字已经超出最大值:10,输入文字已经被截断"));
      ASSERT_NO_FATAL_FAILURE(closeAlert());
    } else {
      EXPECT_TRUE(alertMessages().empty());
    }
  }
}

TEST_F(FeedComposerTest, TextBeingComposedIsNotCut) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  driver_.typeText("012345678");
  // Nine digits and five marked letters make 14, well past 10, yet the text must stay while an
  // input method is still composing it. Cutting it here would break the composition.
  ASSERT_TRUE(driver_.setMarkedText("nihao"));
  EXPECT_EQ(composer_->growingTextView->text(), "012345678nihao");
  EXPECT_TRUE(alertMessages().empty());
  ASSERT_TRUE(driver_.unmarkText());
  // Committed, it is too long and cut.
  composer_->growingTextView->setText(composer_->growingTextView->text());
  driver_.settle();
  // Of the 14 committed characters the first 10 stay: nine digits and the n.
  EXPECT_EQ(composer_->growingTextView->text(), "012345678n");
  EXPECT_THAT(alertMessages(), ElementsAre("内容字已经超出最大值:10,输入文字已经被截断"));
}

TEST_F(FeedComposerTest, ExpressionsAndEmojiGoInAtTheCursorAndDeleteWhole) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  driver_.typeText("hi");
  ASSERT_TRUE(driver_.tap(composer_->expressionIconButton));
  EXPECT_TRUE(composer_->isExpressionOn());
  // The panel takes the keyboard's place, so opening it takes the focus from the text.
  EXPECT_FALSE(composer_->growingTextView->isFirstResponder());
  const double h = composer_->view()->bounds().height();
  EXPECT_DOUBLE_EQ(composer_->expressionView->frame().maxY(), h);
  // The toolbar rests directly on top of the panel, with no gap.
  EXPECT_DOUBLE_EQ(composer_->expressionToolbarContainerView->frame().maxY(), composer_->expressionView->frame().y());
  composer_->selectExpressionText("[微笑]");
  EXPECT_EQ(composer_->growingTextView->text(), "hi[微笑]");
  shot("expressions");
  ASSERT_TRUE(driver_.tap(composer_->face2Button));
  ASSERT_TRUE(composer_->emoJiView);
  EXPECT_FALSE(composer_->emoJiView->isHidden());
  // The emoji view and the expression view take turns: showing one hides the other.
  EXPECT_TRUE(composer_->expressionViewController->view()->isHidden());
  composer_->selectedFacialView("😀");
  EXPECT_EQ(composer_->growingTextView->text(), "hi[微笑]😀");
  shot("emoji");
  // 删除 arrives through the same call as an emoji but acts as a delete key. The first removes 😀 and
  // the second removes all four characters of [微笑], leaving hi.
  composer_->selectedFacialView("删除");
  composer_->selectedFacialView("删除");
  EXPECT_EQ(composer_->growingTextView->text(), "hi") << "the emoji view's 删除 deletes a whole expression";
  // A drag of the page closes the panel.
  composer_->textViewbecomeFirstResponderAction();
  driver_.settle();
  EXPECT_FALSE(composer_->isExpressionOn());
  // A closed panel is parked with its top at the bottom edge of the page, out of sight.
  EXPECT_DOUBLE_EQ(composer_->expressionView->frame().y(), h);
}

TEST_F(FeedComposerTest, TheInputAreaGrowsWithTheTextUpTo120) {
  KRScreenFactories::FeedPublicArgs args;
  args.images = {picture(ui::Color::redColor())};
  ASSERT_NO_FATAL_FAILURE(open(args));
  EXPECT_DOUBLE_EQ(composer_->growingTextView->frame().height(), 35);
  // The container is 5 taller than the text: 35 + 5 = 40 at rest and 120 + 5 = 125 at its tallest.
  EXPECT_DOUBLE_EQ(composer_->inputContainerView->frame().height(), 40);
  // A composer opened with pictures does not focus the text, so the return key needs this first.
  composer_->growingTextView->becomeFirstResponder();
  for (int i = 0; i < 3; ++i) driver_.pressReturn();
  const double grown = composer_->growingTextView->frame().height();
  EXPECT_GT(grown, 35);
  EXPECT_DOUBLE_EQ(composer_->inputContainerView->frame().height(), grown + 5);
  // The rows below follow the growing input area at a distance of 8.
  EXPECT_DOUBLE_EQ(composer_->geoContainerView->frame().y(), composer_->inputContainerView->frame().maxY() + 8);
  // Nine line breaks in all, enough to pass the height of 120 but still under the limit of 10
  // characters, so no alert gets in the way.
  for (int i = 0; i < 6; ++i) driver_.pressReturn();
  EXPECT_DOUBLE_EQ(composer_->growingTextView->frame().height(), 120);
  EXPECT_DOUBLE_EQ(composer_->inputContainerView->frame().height(), 125);
}

TEST_F(FeedComposerTest, KeyboardLiftsTheToolbarExceptInTheModalMode) {
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    KRScreenFactories::FeedPublicArgs args;
    args.publishType = type;
    args.groupInfo = type == 1 ? group("501", "徒步俱乐部", 2) : nullptr;
    ASSERT_NO_FATAL_FAILURE(open(args));
    const double h = composer_->view()->bounds().height();
    ASSERT_TRUE(ui::Keyboard::isVisible());
    const double toolbarY = composer_->expressionToolbarContainerView->frame().y();
    if (type == 1) {
      // keyboardBounds is 42 taller than the keyboard itself, so the toolbar's top ends up 42
      // above the keyboard's top edge.
      EXPECT_DOUBLE_EQ(toolbarY, h - composer_->keyboardBounds.height());
      EXPECT_DOUBLE_EQ(composer_->keyboardBounds.height(), ui::Keyboard::kHeight + 42);
    } else {
      // At h the toolbar lies just below the visible page.
      EXPECT_DOUBLE_EQ(toolbarY, h) << "mode 3 ignores the keyboard";
    }
    // Nothing was typed, so this leaves without asking and the next mode starts from the root
    // screen.
    composer_->backAction(nullptr);
    driver_.settle();
  }
}

// ---- Sending and leaving --------------------------------------------------------------------

TEST_F(FeedComposerTest, EmptyOrShortContentIsNotSent) {
  struct Case {
    const char* text;
    // Pictures change the reason for the refusal. Without one, blank text is reported as empty
    // content; with one, the complaint is about the minimum of 1, and the last row shows that
    // spaces do not count towards it.
    int pictures;
    const char* alert;
  } cases[] = {
      {"  \n ", 0, "内容不能为空"},
      {"", 1, "内容字数不能少于1个"},
      {"  ", 1, "内容字数不能少于1个"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    KRScreenFactories::FeedPublicArgs args;
    for (int i = 0; i < c.pictures; ++i) args.images.push_back(picture(ui::Color::redColor()));
    ASSERT_NO_FATAL_FAILURE(open(args));
    // Set directly, so the test does not depend on the text having the focus.
    composer_->growingTextView->setText(c.text);
    ASSERT_NO_FATAL_FAILURE(send());
    EXPECT_THAT(alertMessages(), ElementsAre(c.alert));
    ASSERT_NO_FATAL_FAILURE(closeAlert());
    EXPECT_EQ(nav_->topViewController(), composer_) << "the screen stays";
    EXPECT_EQ(composer_->growingTextView->text(), c.text);
    EXPECT_EQ(queuedFeed(), nullptr);
    // White space counts as content: leaving asks first.
    composer_->backAction(nullptr);
    driver_.settle();
    // In the second row the text is empty, so there the picture alone is what makes leaving ask.
    EXPECT_THAT(alertMessages(), ElementsAre("确定要放弃本次操作?"));
    ASSERT_TRUE(driver_.tapAlertButton("取消"));
    EXPECT_EQ(nav_->topViewController(), composer_);
    composer_->backAction(nullptr);
    driver_.settle();
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    // Confirming returns to the root screen, which the next row needs.
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
  }
}

TEST_F(FeedComposerTest, AGroupTextFeedWithThePlaceFoundAutomatically) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  geo::LocationManager::shared().injectFix({31.2, 121.5});
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(
      answerNearby(json::array({{{"title", "人民广场"}, {"lat", 31.23}, {"lon", 121.47}, {"id", "poi-1"}}})));
  EXPECT_EQ(composer_->geoAddressLabel->text(), "人民广场");
  EXPECT_TRUE(composer_->geoAddressIcon->isHighlighted());
  // Only the first fix counts.
  geo::LocationManager::shared().injectFix({30, 120});
  driver_.settle();
  // An answered request is still counted, so 1 means that the second position sent nothing new.
  EXPECT_EQ(sentTo(std::string(kNearby)).size(), 1u);
  driver_.typeText("周末去爬山");
  shot("text_with_place");
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_EQ(nav_->viewControllers().size(), 1u) << "popped";
  auto feed = queuedFeed();
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->groupId, "501");
  EXPECT_EQ(feed->text, "周末去爬山");
  EXPECT_TRUE(feed->images.empty());
  // The feed carries the coordinates of the place found, 31.23 and 121.47, and not those of the
  // injected position, 31.2 and 121.5.
  EXPECT_FLOAT_EQ(feed->latitude, 31.23f);
  EXPECT_FLOAT_EQ(feed->longitude, 121.47f);
  EXPECT_EQ(feed->address, "人民广场");
  EXPECT_FALSE(feed->addressPoiid) << "a place found automatically has no POI id of its own";
  EXPECT_FALSE(feed->isTop);
  EXPECT_TRUE(feed->bShareToWeibo);
  // Three values occur in these tests: 1 for a public group with the check on, 0 for a notice, a
  // private group or a cleared check, and 2 for a composer opened without a group, even if one is
  // chosen later.
  EXPECT_EQ(feed->bShareToFriends, 1);
}

TEST_F(FeedComposerTest, ANoticeIsPinnedAndGoesOnlyToTheGroup) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 2;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  EXPECT_TRUE(sentTo(std::string(kNearby)).empty()) << "no place for a notice";
  driver_.typeText("周六集合");
  ASSERT_NO_FATAL_FAILURE(send());
  auto feed = queuedFeed();
  ASSERT_TRUE(feed);
  EXPECT_TRUE(feed->isTop);
  EXPECT_EQ(feed->bShareToFriends, 0);
  // Without a place the coordinate stays 0 and the address holds no value.
  EXPECT_EQ(feed->latitude, 0);
  EXPECT_FALSE(feed->address);
}

TEST_F(FeedComposerTest, APrivateGroupFeedStaysInTheGroup) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("503", "读书会", 1);
  ASSERT_NO_FATAL_FAILURE(open(args));
  driver_.typeText("读完了");
  ASSERT_NO_FATAL_FAILURE(send());
  auto feed = queuedFeed();
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->bShareToFriends, 0);
  EXPECT_FALSE(feed->bShareToWeibo) << "the Weibo row is hidden for a private group";
}

TEST_F(FeedComposerTest, ThePlacePickerChangesOrClearsThePlace) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  struct Case {
    // Longitude comes first, as in the picker's callback, while injectFix takes latitude first.
    // Two zeros clear the place and bring back the default label. One zero keeps the label but
    // sends no place.
    double lon, lat;
    const char* label;
    bool sent;
  } cases[] = {{121.48, 31.24, "外滩", true}, {0, 0, "显示所在位置", false}, {121.48, 0, "外滩", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(open(args));
    ASSERT_TRUE(driver_.tap(composer_->geoBgBtn));
    auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    ASSERT_TRUE(picker);
    // The placeholder screen keeps the arguments it was opened with, so the test can call
    // didSelect in place of a person choosing a place.
    auto* pick = picker->args(KRScreenFactories::kLocationSelect);
    ASSERT_TRUE(pick && pick->didSelect);
    pick->didSelect(c.lon, c.lat, std::string("中山东一路"), std::string("外滩"), std::string("poi-9"));
    picker->goBack();
    driver_.settle();
    EXPECT_EQ(composer_->geoAddressLabel->text(), c.label);
    // The icon lights up when either coordinate is set, but sending needs both. For 121.48 and 0
    // it is lit although the feed gets no address.
    EXPECT_EQ(composer_->geoAddressIcon->isHighlighted(), c.lon != 0 || c.lat != 0);
    driver_.typeText("到了");
    ASSERT_NO_FATAL_FAILURE(send());
    auto feed = queuedFeed();
    ASSERT_TRUE(feed);
    if (c.sent) {
      // The address sent is the place name, the second to last string of the callback, and not the
      // street before it.
      EXPECT_EQ(feed->address, "外滩");
      EXPECT_EQ(feed->addressPoiid, "poi-9");
      EXPECT_FLOAT_EQ(feed->longitude, 121.48f);
    } else {
      EXPECT_FALSE(feed->address) << "no place is sent with a zero coordinate";
      EXPECT_FALSE(feed->addressPoiid);
    }
  }
}

TEST_F(FeedComposerTest, NoPositionSaysSo) {
  // Switched off before the composer opens, because the label is checked straight after opening.
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  EXPECT_EQ(composer_->geoAddressLabel->text(), "无法获取你的位置信息，是否关闭了?");
}

// ---- Target group and Weibo -----------------------------------------------------------------

TEST_F(FeedComposerTest, TheModalComposerChoosesAndClearsItsGroup) {
  // A chosen group is accepted only if the manager knows it, so both groups are added before the
  // picker is used.
  groups_->addGroupInfo(group("601", "徒步俱乐部", 2));
  groups_->addGroupInfo(group("602", "读书会", 1));
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 3;
  ASSERT_NO_FATAL_FAILURE(open(args));
  // Opens the group picker from its row and answers as the picker would, through the delegate it
  // was given. The assertions leave only the lambda, so its calls are wrapped in
  // ASSERT_NO_FATAL_FAILURE too.
  auto choose = [&](std::shared_ptr<KRGroupInfo> chosen) {
    ASSERT_TRUE(driver_.tap(composer_->selGroupButton));
    auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer_->presenter()->presentedViewController());
    ASSERT_TRUE(picker);
    auto* pick = picker->args(KRScreenFactories::kGroupSelect);
    ASSERT_TRUE(pick);
    EXPECT_TRUE(pick->isSyncToGroup);
    EXPECT_FALSE(pick->bContainPersonSelectCell);
    // The picker holds its delegate weakly; the lock fails if the receiver is already gone.
    auto delegate = pick->delegate.lock();
    ASSERT_TRUE(delegate);
    KRContactSelectDelegate::SelectedContact entry;
    entry.group = std::move(chosen);
    delegate->groupSelectVc(*picker, std::vector{entry});
    driver_.settle();
    EXPECT_EQ(composer_->presenter()->presentedViewController(), nullptr) << "the picker is dismissed";
  };

  ASSERT_NO_FATAL_FAILURE(choose(group("602", "读书会", 1)));
  EXPECT_EQ(composer_->selgroupLabel->text(), "读书会");
  EXPECT_EQ(composer_->selgroupTipLabel->text(), "仅群成员可见");
  EXPECT_TRUE(composer_->selgroupIconImageView->isHighlighted());
  EXPECT_TRUE(composer_->wbContainerView->isHidden());
  ASSERT_FALSE(groups_->getChangePublicGroups().empty());
  EXPECT_EQ(groups_->getChangePublicGroups().front()->groupId(), "602") << "the chosen group comes first";

  ASSERT_NO_FATAL_FAILURE(choose(group("601", "徒步俱乐部", 2)));
  // The tip and the Weibo row follow the new group's cat1: 2 is visible to everyone and brings the
  // row back, while 1 had hidden it.
  EXPECT_EQ(composer_->selgroupTipLabel->text(), "所有人可见");
  EXPECT_FALSE(composer_->wbContainerView->isHidden());
  EXPECT_TRUE(composer_->wbShareImageView->isHighlighted());
  shot("modal_group_chosen");

  // A tap on the check mark clears the choice.
  ASSERT_TRUE(driver_.tap(composer_->selgroupIconButton));
  EXPECT_EQ(composer_->selgroupLabel->text(), "点击选择群组");
  EXPECT_FALSE(composer_->groupInfo);
  EXPECT_FALSE(composer_->selgroupIconImageView->isHighlighted());

  // A group no longer joined cannot be chosen.
  ASSERT_NO_FATAL_FAILURE(choose(group("699", "已退出的群", 2)));
  // 699 was never added to the manager, so the picker closes but the default label and the empty
  // group remain.
  EXPECT_EQ(composer_->selgroupLabel->text(), "点击选择群组");
  EXPECT_FALSE(composer_->groupInfo);

  ASSERT_NO_FATAL_FAILURE(choose(group("601", "徒步俱乐部", 2)));
  composer_->growingTextView->setText("去哪儿");
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_EQ(nav_->presentedViewController(), nullptr) << "mode 3 is dismissed";
  auto feed = queuedFeed();
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->groupId, "601");
  EXPECT_EQ(feed->bShareToFriends, 2);
}

TEST_F(FeedComposerTest, TheWeiboRowSwitchesOnlyWithABoundAccount) {
  KRScreenFactories::FeedPublicArgs args;
  args.publishType = 1;
  args.groupInfo = group("501", "徒步俱乐部", 2);
  ASSERT_NO_FATAL_FAILURE(open(args));
  // Despite its name, this call puts the keyboard away here. In other tests it closes the
  // expression panel and ends editing in the picture grid.
  composer_->textViewbecomeFirstResponderAction();
  driver_.settle();
  ASSERT_TRUE(composer_->wbShareImageView->isHighlighted());
  ASSERT_TRUE(driver_.tap(composer_->wbButton));
  // Without a wb_uid the tap leads to the binding screen and leaves the switch alone.
  EXPECT_EQ(nav_->topViewController()->className(), "BindingWbViewController");
  EXPECT_TRUE(composer_->wbShareImageView->isHighlighted()) << "unchanged without an account";
  nav_->popViewController(false);
  driver_.settle();
  // Back on the screen the text has the focus again; the keyboard goes first.
  composer_->textViewbecomeFirstResponderAction();
  driver_.settle();
  // The record changes while the composer is open, and the next tap already sees the account, so
  // it is looked up at the tap and not kept from opening.
  setUserRecord({{"name", "小新"}, {"wb_uid", "wb-77"}});
  ASSERT_TRUE(driver_.tap(composer_->wbButton));
  EXPECT_FALSE(composer_->wbShareImageView->isHighlighted());
  EXPECT_EQ(nav_->topViewController(), composer_);
  // The group check box flips too.
  ASSERT_TRUE(driver_.tap(composer_->selGroupButton));
  EXPECT_FALSE(composer_->selgroupIconImageView->isHighlighted());
  composer_->growingTextView->becomeFirstResponder();
  driver_.typeText("hi");
  ASSERT_NO_FATAL_FAILURE(send());
  auto feed = queuedFeed();
  ASSERT_TRUE(feed);
  EXPECT_FALSE(feed->bShareToWeibo);
  EXPECT_EQ(feed->bShareToFriends, 0);
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(FeedComposerTest, PicturesAreTakenPickedAndDeleted) {
  KRScreenFactories::FeedPublicArgs args;
  args.images = {picture(ui::Color::redColor()), picture(ui::Color::greenColor())};
  ASSERT_NO_FATAL_FAILURE(open(args));
  auto grid = composer_->imagesGridView;
  EXPECT_EQ(grid->numberOfItems(), 3) << "two pictures and the add item";
  // One row of items: 1 * 77 + 7 = 84. Nine items take three rows, 3 * 77 + 7 = 238.
  EXPECT_DOUBLE_EQ(grid->frame().height(), 84);
  EXPECT_EQ(composer_->inputContainerView->frame().y(), grid->frame().maxY());
  EXPECT_FALSE(composer_->growingTextView->isFirstResponder());
  shot("pictures");

  // The camera: a wide photo is scaled to 640.
  ASSERT_TRUE(driver_.tap(grid->cellForItemAtIndex(2)));
  ASSERT_TRUE(driver_.tapActionSheetButton("拍照"));
  auto camera = std::dynamic_pointer_cast<KRImagePickerController>(nav_->presentedViewController());
  ASSERT_TRUE(camera);
  camera->onFinish(picture(ui::Color::blueColor(), {1280, 961}));
  driver_.settle();
  EXPECT_EQ(nav_->presentedViewController(), nullptr);
  ASSERT_EQ(composer_->images.size(), 3u);
  // Halving the width from 1280 to 640 gives a height of 961 / 2 = 480.5, which is rounded up to
  // 481.
  EXPECT_EQ(composer_->images[2]->size(), (ui::Size{640, 481}));

  // The album offers what is left of nine.
  ASSERT_TRUE(driver_.tap(grid->cellForItemAtIndex(3)));
  ASSERT_TRUE(driver_.tapActionSheetButton("从手机相册选择"));
  auto album = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController());
  ASSERT_TRUE(album);
  // Nine less the three pictures already there.
  EXPECT_EQ(album->maxSelectNum(), 6);
  std::vector<HNPickedPhoto> picked(6);
  for (auto& p : picked) p.image = picture(ui::Color::darkGray());
  album->onFinish(picked, false);
  driver_.settle();
  EXPECT_EQ(composer_->images.size(), 9u);
  EXPECT_EQ(grid->numberOfItems(), 9) << "no add item with nine pictures";
  EXPECT_DOUBLE_EQ(grid->frame().height(), 3 * 77 + 7);
  shot("nine_pictures");

  // Deleting the ninth only reloads: the add item takes its place.
  driver_.longPress(grid->cellForItemAtIndex(0));
  ASSERT_TRUE(grid->isEditing());
  auto ninth = grid->cellForItemAtIndex(8);
  ASSERT_TRUE(ninth && ninth->deleteButton());
  ASSERT_TRUE(driver_.tap(ninth->deleteButton()));
  EXPECT_EQ(composer_->images.size(), 8u);
  // Eight pictures and the add item make nine again, so the item count is the same before and
  // after the delete.
  EXPECT_EQ(grid->numberOfItems(), 9);
  EXPECT_FALSE(grid->cellForItemAtIndex(8)->deleteButton()) << "the add item cannot be deleted";
  ASSERT_TRUE(driver_.tap(grid->cellForItemAtIndex(0)->deleteButton()));
  ASSERT_EQ(composer_->images.size(), 7u);
  // Compares pointers: the second picture given at opening has moved to the front, and the
  // composer kept that same image object.
  EXPECT_EQ(composer_->images[0], args.images[1]);

  // The browser's 删除 takes the picture shown.
  composer_->textViewbecomeFirstResponderAction();
  driver_.settle();
  // Editing has ended before the next tap, which is meant to open the browser and not to delete.
  EXPECT_FALSE(grid->isEditing());
  ASSERT_TRUE(driver_.tap(grid->cellForItemAtIndex(1)));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->numberOfPhotos(), 7);
  EXPECT_EQ(browser->currentPageIndex(), 1);
  ASSERT_TRUE(browser->titleBarMenuButton());
  ASSERT_TRUE(driver_.tap(browser->titleBarMenuButton()));
  // The delete must reach both sides: the composer's list and the browser's count drop from 7 to 6
  // together.
  EXPECT_EQ(composer_->images.size(), 6u);
  EXPECT_EQ(browser->numberOfPhotos(), 6);
  EXPECT_FALSE(browser->lastActionError());
  std::optional<base::Error> other;
  // Called directly with an action other than the delete. It must still answer through the
  // callback, with an error, and leave the pictures as they are.
  composer_->photoBrowserActionSheetAtIndex(*browser, 1, nullptr, [&](const std::optional<base::Error>& e) { other = e; });
  ASSERT_TRUE(other);
  EXPECT_EQ(other->domain, "未实现");
  EXPECT_EQ(composer_->images.size(), 6u);
}

TEST_F(FeedComposerTest, NoCameraNoPicker) {
  struct Case {
    // Each row blocks the camera in one way: no device though access is granted, or a device with
    // access denied.
    bool camera;
    av::CaptureAuthorizationStatus access;
  } cases[] = {{false, av::CaptureAuthorizationStatus::Authorized}, {true, av::CaptureAuthorizationStatus::Denied}};
  KRScreenFactories::FeedPublicArgs args;
  ASSERT_NO_FATAL_FAILURE(open(args));
  for (const auto& c : cases) {
    av::CaptureDevice::setCameraAvailable(c.camera);
    av::CaptureDevice::setAuthorizationStatus(c.access);
    // Without pictures the add item is the first cell.
    ASSERT_TRUE(driver_.tap(composer_->imagesGridView->cellForItemAtIndex(0)));
    ASSERT_TRUE(driver_.tapActionSheetButton("拍照"));
    EXPECT_EQ(alertMessages().size(), 1u);
    EXPECT_EQ(nav_->presentedViewController(), nullptr);
    // Closed before the next row, whose check expects exactly one alert.
    closeAlert();
  }
}

TEST_F(FeedComposerTest, APictureFeedGoesToTheQueueInOrderWithSmallerFlightCopies) {
  KRScreenFactories::FeedPublicArgs args;
  // One picture is wider than 300 and one is narrower, and their different sizes also show which
  // is which in the queue.
  args.images = {picture(ui::Color::redColor(), {600, 400}), picture(ui::Color::greenColor(), {200, 100})};
  ASSERT_NO_FATAL_FAILURE(open(args));
  composer_->growingTextView->setText("两张");
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  auto feed = queuedFeed();
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->bShareToFriends, 2);
  EXPECT_FALSE(feed->groupId);
  ASSERT_EQ(feed->images.size(), 2u);
  // The queue holds encoded data, so it is decoded to check the size. Sending keeps the full 600
  // by 400; the smaller copy is just for the flight.
  auto first = ui::Image::fromData(feed->images[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), (ui::Size{600, 400}));
  EXPECT_EQ(ui::Image::fromData(feed->images[1])->size(), (ui::Size{200, 100}));
  // The flight's copies are no wider than 300.
  EXPECT_EQ(Composer::flightImageFor(args.images[0])->size(), (ui::Size{300, 200}));
  // A picture 200 wide already fits, so the same object comes back and no copy is made.
  EXPECT_EQ(Composer::flightImageFor(args.images[1]), args.images[1]);
}

}  // namespace feed_public_view_controller_test
}  // namespace parlix
