// The through-train composer and feed screen against the local service,
// opened as the through-train opens them: the four modes, the typing and
// length rules, sending to picked groups with the service's replies (the
// batch routes answered by stored replies), the picture feed's uploads through
// the real upload route, the return down the stack, and the feed quota.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "groups/test/GroupScreensTest.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"
#include "unions/KRUnionsSetup.h"
#include "unions/feed/UnionAnnouncementViewController.h"
#include "unions/feed/UnionDynamicCell.h"
#include "unions/feed/UnionFeedPictureQueue.h"
#include "unions/feed/UnionNewDynamicViewController.h"
#include "unions/manage/UnionGroupsManageViewController.h"

namespace parlix {
namespace union_feed_composer_e2e_test {

using nlohmann::json;
using Composer = UnionAnnouncementViewController;
using FeedScreen = UnionNewDynamicViewController;
using Picker = UnionGroupsManageViewController;
using Ids = std::vector<std::string>;

constexpr const char* kManager = "13800000381";
constexpr const char* kManagerUid = "100381";
constexpr const char* kLeaderUid = "100382";
// SetUp stores replies for the send, batch update and quota routes. It stores none for the upload
// route, so uploads go to the service's own handler unless a test sets a reply for it, as the
// failed upload test does.
constexpr const char* kSendMsg = "/message/batch/send_msg";
constexpr const char* kBatchUpdate = "/groups/statuses/batch/update";
constexpr const char* kQuota = "/message/batch/msg_count";
constexpr const char* kUpload = "/groups/statuses/upload/pic";

// Each picture gets its own colour, stepping red up and blue down by 0.1: picture 0 has red 0 and
// blue 0.9, picture 8 has red 0.8 and blue 0.1. The steps stay within 0 to 1 for up to ten
// pictures; the tests here ask for nine at most.
std::vector<std::shared_ptr<ui::Image>> pictures(size_t count, ui::Size size = {120, 90}) {
  std::vector<std::shared_ptr<ui::Image>> out;
  for (size_t i = 0; i < count; ++i)
    out.push_back(ui::Image::withColor(ui::Color::rgba(0.1 * double(i), 0.6, 0.9 - 0.1 * double(i), 1), size, 1));
  return out;
}

// Signs a manager in over a service store holding one union with two groups, and leaves two plain
// screens on the navigation stack. Tests open a composer on top of those screens, drive it through
// the interface, then compare both the recorded requests and the screen the stack returns to.
class UnionFeedComposerTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    // The call names MsgManagerServiceTest directly, so a SetUp that GroupScreensTest might define
    // is bypassed; the accounts, the store and the sign-in are supplied by the steps that follow.
    MsgManagerServiceTest::SetUp();
    startWithAccounts("unionfeed", {{kManager, "pass-m", kManagerUid, "阿强"}, {"13800000382", "pass-l", kLeaderUid, "老周"}},
                      [this](service::ServiceStore& store) {
                        // The union must exist before the loop, because its id goes into each
                        // group's "props" as parentId. That value is JSON text inside a string,
                        // hence the dump().
                        union_ = store.createGroup(kManagerUid, {{"name", "湖畔联盟"}, {"cat1", 2}, {"cat2", 1}});
                        // The creation order fixes the indexes that the tests rely on: gids_[0] is
                        // 划船群 and gids_[1] is 钓鱼群.
                        for (const char* name : {"划船群", "钓鱼群"})
                          gids_.push_back(store.createGroup(
                              kLeaderUid, {{"name", name}, {"cat1", 2}, {"props", json{{"parentId", union_}}.dump()}}));
                      });
    // A fatal assertion inside startWithAccounts only returns from that function, so SetUp has to
    // check for it and stop before signing in to a service that did not start.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kManager, "pass-m", kManagerUid));
    // Has to come before any open(), which gets the composer from KRScreenFactories and fails if
    // the factory returns anything but the real one.
    installUnionsScreens();
    unionInfo_ = std::make_shared<KRGroupInfo>();
    unionInfo_->setGroupId(union_);
    unionInfo_->setName(std::string("湖畔联盟"));
    setLimits(140, 2);
    auto& api = host_->api();
    api.setReply("POST", kSendMsg, service::ApiServer::success(true));
    api.setReply("POST", kBatchUpdate, service::ApiServer::success(true));
    // Leaves two feeds for the day, so a feed screen opened with this default is not refused.
    // Tests about the quota replace the reply before they open the screen.
    api.setReply("GET", kQuota, service::ApiServer::success({{"canSend", 3}, {"unSend", 2}}));
    // Two through-train screens below, as the menu and its screen lie under the composer.
    for (int i = 0; i < 2; ++i) {
      // With a composer pushed on top, below_[1] lies directly under it and below_[0] one further
      // down. Which of the two is on top afterwards tells how many screens a send or a back tap
      // removed.
      below_.push_back(std::make_shared<ui::ViewController>());
      nav_->pushViewController(below_.back(), false);
    }
    driver_.settle();
  }

  // Passes a config holding nothing but the feed limits to the shared engine. Both limits count
  // characters, not bytes, as the length test shows with Chinese text.
  void setLimits(int max, int min) {
    KorvaleEngine::shareInstancePtr()->setGlobalDefaultConfig({{"limits", {{"feed", {{"max", max}, {"min", min}}}}}});
  }

  // Builds the composer through the factory and pushes it without animation. With no pictures
  // args.images keeps its default. A wrong or absent screen is recorded as a failure and gives
  // null, so callers must assert the result before using it.
  std::shared_ptr<Composer> open(int mode, size_t pictureCount = 0) {
    KRScreenFactories::UnionAnnouncementArgs args;
    args.groupInfo = unionInfo_;
    args.unPublishType = mode;
    if (pictureCount) args.images = pictures(pictureCount);
    auto composer = std::dynamic_pointer_cast<Composer>(KRScreenFactories::make(KRScreenFactories::kUnionAnnouncement, args));
    EXPECT_TRUE(composer) << "the real composer is registered";
    if (!composer) return nullptr;
    nav_->pushViewController(composer, false);
    driver_.settle();
    return composer;
  }

  // Focus is taken first because a picture feed opens without the keyboard, and typed text goes to
  // whatever has focus. The assertion inside only leaves this helper, which is why callers wrap it
  // in ASSERT_NO_FATAL_FAILURE.
  void type(const std::shared_ptr<Composer>& composer, const std::string& text) {
    if (!composer->growingTextView->isFirstResponder()) composer->growingTextView->becomeFirstResponder();
    ASSERT_TRUE(driver_.typeText(text));
  }

  // Taps "发送", picks 钓鱼群 then 划船群 and sends them back.
  void sendToPickedGroups(const std::shared_ptr<Composer>& composer, int expectedMode) {
    ASSERT_TRUE(driver_.tap(composer->titleNavBarRightBtn));
    // The picker is looked up on the stack rather than returned by the composer, so this also
    // proves that the tap passed the length rules; a text that is refused leaves the composer on
    // top.
    auto picker = std::dynamic_pointer_cast<Picker>(nav_->topViewController());
    ASSERT_TRUE(picker) << "the group picker opens";
    EXPECT_EQ(picker->comesType, expectedMode);
    // The stored list shows first; the fresh one starts the choice again.
    ASSERT_TRUE(waitTicking([&] { return picker->unionGroups.size() == 2 && !picker->loadingIndicator->isAnimating(); }));
    driver_.settle();
    // The tap order is deliberately the reverse of the creation order. Requests must then carry
    // gids_[1] before gids_[0], which tells picking order apart from list order.
    ASSERT_TRUE(driver_.tap("钓鱼群"));
    ASSERT_TRUE(driver_.tap("划船群"));
    ASSERT_TRUE(driver_.tap(picker->sendToSelectUnionGroupsBtn));
  }

  // Gives null when the scroll view has no HUD. Tests for a finished send also accept a HUD that
  // still exists but has no superview.
  std::shared_ptr<ui::ProgressHUD> hudOf(const std::shared_ptr<Composer>& composer) {
    return ui::ProgressHUD::HUDForView(composer->mainScrollView);
  }
  // Any recorded request on the path satisfies this at once, so callers clear the record
  // beforehand or make sure that no earlier send reached the path.
  bool waitForRequest(const char* path) {
    return waitTicking([&] { return host_->api().lastRequest(path).has_value(); });
  }
  // Returns the dump of the whole frontmost window that contains "Alert", or an empty string if
  // there is none. Callers search it for the expected text, and an empty result serves as the
  // check that no alert is up.
  std::string alertShown() {
    for (const auto& w : driver_.windowsFrontToBack()) {
      auto dump = uitest::UIDriver::dump(*w);
      if (dump.find("Alert") != std::string::npos) return dump;
    }
    return "";
  }

  std::string union_;
  Ids gids_;  // 划船群, 钓鱼群
  // Carries only the id and the name, which is all the tests give the composer and the feed screen
  // to work from.
  std::shared_ptr<KRGroupInfo> unionInfo_;
  std::vector<std::shared_ptr<ui::ViewController>> below_;
};

TEST_F(UnionFeedComposerTest, EachModeShowsItsTitlePlaceholderGridPlaceAndNotice) {
  struct Case {
    int mode;
    size_t pictures;
    std::string_view title, placeholder;
    bool grid, place, notice;
    const char* shot;
  } cases[] = {
      {Composer::kPictureFeed, 9, Composer::kFeedTitle, Composer::kPicturePlaceholder, true, true, false,
       "union-composer-picture-feed"},
      {Composer::kAnnouncement, 0, Composer::kAnnouncementTitle, Composer::kAnnouncementPlaceholder, false, false, true,
       "union-composer-announcement"},
      {Composer::kTextFeed, 0, Composer::kFeedTitle, Composer::kTextFeedPlaceholder, false, true, false,
       "union-composer-text-feed"},
      {Composer::kTextMessage, 0, Composer::kMessageTitle, Composer::kMessagePlaceholder, false, false, false,
       "union-composer-text-message"},
  };
  // The cases share one stack, so each must leave its composer before the next opens.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    auto composer = open(c.mode, c.pictures);
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->title(), c.title);
    EXPECT_EQ(composer->titleNavBarRightBtn->currentTitle(), Composer::kSendTitle);
    // The placeholder is visible only while the text is empty, so this is checked before anything
    // is typed.
    EXPECT_TRUE(driver_.isShowing(c.placeholder));
    EXPECT_EQ(!composer->imagesGridView->isHidden(), c.grid);
    EXPECT_EQ(!composer->geoContainerView->isHidden(), c.place);
    EXPECT_EQ(driver_.isShowing(Composer::kAnnouncementNotice), c.notice);
    EXPECT_EQ(composer->growingTextView->isFirstResponder(), c.mode != Composer::kPictureFeed)
        << "the text-only modes take the keyboard";
    if (c.grid) EXPECT_EQ(composer->imagesGridView->numberOfItems(), 9) << "no add cell at nine pictures";
    uitest::keepScreenshot(driver_, c.shot);
    composer->isSend = true;  // leave without the question
    ASSERT_TRUE(driver_.tap(composer->titleNavBarLeftButton));
    driver_.settle();
  }
}

// Follows one text message from typing to the return. The reply is held back, so the HUD and the
// disabled button can be checked while the request is out, and is then released to let the success
// path run.
TEST_F(UnionFeedComposerTest, ATextMessageGoesToThePickedGroupsAndReturnsBelowTheMenu) {
  auto composer = open(Composer::kTextMessage);
  ASSERT_TRUE(composer);
  ASSERT_NO_FATAL_FAILURE(type(composer, "  今晚湖边集合\n"));
  host_->api().clearRequests();
  host_->api().stall("POST", kSendMsg);  // held, so the running state can be seen
  ASSERT_NO_FATAL_FAILURE(sendToPickedGroups(composer, Picker::kMessageMode));
  // The picker has closed itself by now; the send runs from the composer, which shows the
  // progress.
  EXPECT_EQ(nav_->topViewController(), composer);
  ASSERT_TRUE(hudOf(composer));
  EXPECT_EQ(hudOf(composer)->labelText(), Composer::kSendingMessage);
  EXPECT_FALSE(composer->titleNavBarRightBtn->isEnabled()) << "no second send while one runs";
  ASSERT_TRUE(waitForRequest(kSendMsg));
  auto sent = *host_->api().lastRequest(kSendMsg);
  // The picker was tapped 钓鱼群 first, so its id, gids_[1], leads the list.
  EXPECT_EQ(sent.param("gids"), gids_[1] + "," + gids_[0]) << "in the order picked";
  EXPECT_EQ(sent.param("text"), "今晚湖边集合") << "trimmed";
  EXPECT_EQ(sent.param("ftype"), "1");
  EXPECT_EQ(sent.param("id"), union_);
  EXPECT_EQ(sent.param("uid"), kManagerUid);
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(Composer::kMessageSent); }));
  uitest::keepScreenshot(driver_, "union-composer-message-sent");
  EXPECT_FALSE(hudOf(composer) && hudOf(composer)->superview());
  // The return waits on a timer after the success tip. Moving the test clock 1.6 s lets it fire
  // without real waiting.
  env_.advance(1.6);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), below_[0]) << "n - 3: below the screen that opened the composer";
}

// A reply that is not a success leaves the composition as it is and lets the
// manager send again: an error shows its text, a false "result" a tip.
TEST_F(UnionFeedComposerTest, AFailedOrRefusedSendEnablesSendingAgain) {
  // Each case pairs a route with a reply: a failure carries its own text, while success(false) is
  // an accepted request whose result says no. Both must end in the same state, with the text kept
  // and the button enabled.
  struct Case {
    const char* name;
    int mode;
    const char* path;
    json reply;
    std::string shown;
  } cases[] = {
      {"message error", Composer::kTextMessage, kSendMsg, service::ApiServer::failure("quota", "20901", "今天的消息已发完"),
       "今天的消息已发完"},
      {"message false", Composer::kTextMessage, kSendMsg, service::ApiServer::success(false),
       std::string(Composer::kNotSent)},
      {"feed false", Composer::kTextFeed, kBatchUpdate, service::ApiServer::success(false),
       std::string(Composer::kNotSent)},
      {"feed error", Composer::kTextFeed, kBatchUpdate, service::ApiServer::failure("quota", "20902", "今天的动态已发完"),
       "今天的动态已发完"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->api().setReply("POST", c.path, c.reply);
    auto composer = open(c.mode);
    ASSERT_TRUE(composer);
    ASSERT_NO_FATAL_FAILURE(type(composer, "周末活动"));
    // The picker knows two modes here: a text message uses kMessageMode, and feeds use
    // kPictureMode even when they hold no picture.
    ASSERT_NO_FATAL_FAILURE(
        sendToPickedGroups(composer, c.mode == Composer::kTextMessage ? Picker::kMessageMode : Picker::kPictureMode));
    // The button was disabled when the send began, so its being enabled again marks the point
    // where the reply has been handled.
    ASSERT_TRUE(waitTicking([&] { return composer->titleNavBarRightBtn->isEnabled(); }));
    driver_.settle();
    // The error text comes in an alert and the refusal as a tip on the screen, so either place
    // counts.
    EXPECT_TRUE(alertShown().find(c.shown) != std::string::npos || driver_.isShowing(c.shown)) << c.shown;
    // Only the alert has a button to close; the tip for kNotSent goes without a tap.
    if (c.shown != Composer::kNotSent) ASSERT_TRUE(driver_.tapAlertButton("确定"));
    EXPECT_FALSE(composer->isSend);
    EXPECT_EQ(composer->growingTextView->text(), "周末活动");
    // Three seconds is longer than the delays after which the successful sends in these tests
    // return, so a return scheduled by mistake would have fired by now.
    env_.advance(3);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), composer) << "it stays";
    // Going back now asks, as there is unsent text.
    ASSERT_TRUE(driver_.tap(composer->titleNavBarLeftButton));
    EXPECT_TRUE(driver_.isShowing(Composer::kGiveUpText));
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    driver_.settle();
    // Back removes only the composer, which leaves both lower screens in place for the next case.
    EXPECT_EQ(nav_->topViewController(), below_[1]);
  }
}

// An announcement skips the picker and is sent straight from the first tap. It uses the same route
// as the feeds, and is told apart by ftype 1 and the absence of group ids.
TEST_F(UnionFeedComposerTest, TheAnnouncementGoesToTheUnionWithSendingDisabledAndReturnsOneScreen) {
  auto composer = open(Composer::kAnnouncement);
  ASSERT_TRUE(composer);
  ASSERT_NO_FATAL_FAILURE(type(composer, "联盟年会通知"));
  host_->api().clearRequests();
  host_->api().stall("POST", kBatchUpdate);
  ASSERT_TRUE(driver_.tap(composer->titleNavBarRightBtn));
  EXPECT_EQ(nav_->topViewController(), composer) << "no groups are picked";
  ASSERT_TRUE(hudOf(composer));
  EXPECT_EQ(hudOf(composer)->labelText(), Composer::kSendingAnnouncement);
  EXPECT_FALSE(composer->titleNavBarRightBtn->isEnabled()) << "a second tap would send it twice";
  ASSERT_TRUE(waitForRequest(kBatchUpdate));
  auto sent = *host_->api().lastRequest(kBatchUpdate);
  EXPECT_EQ(sent.param("ftype"), "1");
  EXPECT_FALSE(sent.param("gids"));
  EXPECT_FALSE(sent.param("pic_id"));
  EXPECT_EQ(sent.param("text"), "联盟年会通知");
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(Composer::kAnnouncementSent); }));
  // The two steps bracket the delay: at 1.9 s the composer must still be there, and at 2.1 s it
  // must be gone. A single longer step would not notice a return that came too early.
  env_.advance(1.9);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), composer) << "returns after 2 s";
  env_.advance(0.2);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), below_[1]) << "n - 2 for the announcement";
}

TEST_F(UnionFeedComposerTest, LengthRulesWhileTypingAndOnSending) {
  // Small limits keep the texts short: six characters at most and three at least. They are set
  // before the composer opens.
  setLimits(6, 3);
  auto feed = open(Composer::kTextFeed);
  ASSERT_TRUE(feed);
  // Six characters, though eighteen bytes in UTF-8, so a limit counted in bytes would already have
  // raised the alert here.
  ASSERT_NO_FATAL_FAILURE(type(feed, "一二三四五六"));
  EXPECT_TRUE(alertShown().empty()) << "exactly the maximum is fine";
  ASSERT_TRUE(driver_.typeText("七"));
  EXPECT_NE(alertShown().find("内容字已经到达最大值:6,不能再输入"), std::string::npos);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The seventh character was turned away before it entered the text, so there is nothing to cut
  // afterwards.
  EXPECT_EQ(feed->growingTextView->text(), "一二三四五六");
  // A line break passes the first check and is cut by the second.
  ASSERT_TRUE(driver_.pressReturn());
  EXPECT_NE(alertShown().find("内容字已经超出最大值:6,输入文字已经被截断"), std::string::npos);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(feed->growingTextView->text(), "一二三四五六");
  // Read at use: a smaller maximum applies at once.
  feed->growingTextView->setText("");
  // One character against a minimum of three: typing it is allowed, and the rule is applied only
  // when sending.
  ASSERT_TRUE(driver_.typeText("短"));
  ASSERT_TRUE(driver_.tap(feed->titleNavBarRightBtn));
  EXPECT_NE(alertShown().find("内容字数不能少于3个"), std::string::npos);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(nav_->topViewController(), feed) << "nothing is sent";
  // The text is not empty as it stands but has nothing left once trimmed. It must get the message
  // for empty text, not the one about the minimum.
  feed->growingTextView->setText(" \n ");
  ASSERT_TRUE(driver_.tap(feed->titleNavBarRightBtn));
  EXPECT_NE(alertShown().find(Composer::kEmptyText), std::string::npos);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  feed->isSend = true;
  ASSERT_TRUE(driver_.tap(feed->titleNavBarLeftButton));
  driver_.settle();

  // The text message has no minimum.
  auto message = open(Composer::kTextMessage);
  ASSERT_TRUE(message);
  // The minimum is still three here, so reaching the picker with one character shows that the
  // mode, not a changed limit, lifts the rule.
  ASSERT_NO_FATAL_FAILURE(type(message, "好"));
  ASSERT_TRUE(driver_.tap(message->titleNavBarRightBtn));
  EXPECT_TRUE(std::dynamic_pointer_cast<Picker>(nav_->topViewController())) << "one character goes on to the groups";
}

// Each case sends a text feed and looks at which place parameters go out. The three travel
// together: either latitude, longitude and address are all present, or none is.
TEST_F(UnionFeedComposerTest, APlaceIsSentOnlyWithBothCoordinatesAndAClearedPlaceReadsAsNone) {
  struct Case {
    const char* name;
    double lon, lat;
    bool attached;
  } cases[] = {{"a place", 120.1, 30.2, true}, {"latitude 0", 120.1, 0, false}, {"cleared", 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto composer = open(Composer::kTextFeed);
    ASSERT_TRUE(composer);
    ASSERT_NO_FATAL_FAILURE(type(composer, "湖边烧烤"));
    // A full place is set in every case first, so the later cases show that a second choice
    // replaces it and leaves nothing of 断桥 behind in the request.
    composer->locationSelectWithLong(120.1, 30.2, std::string("西湖区"), std::string("断桥"), std::string("poi-1"));
    EXPECT_EQ(composer->geoAddressLabel->text(), "断桥");
    EXPECT_TRUE(composer->geoAddressIcon->isHighlighted());
    // Skipped for the first case, whose coordinates equal those just set. The second case becomes
    // 120.1 and 0, the third 0 and 0, both with empty names.
    if (c.lon != 120.1 || c.lat != 30.2) composer->locationSelectWithLong(c.lon, c.lat, "", std::string(""), "");
    // The label and icon are checked only when both coordinates are zero; with latitude 0 alone
    // the test looks just at the request.
    if (c.lon == 0 && c.lat == 0) {
      EXPECT_EQ(composer->geoAddressLabel->text(), Composer::kShowPlace);
      EXPECT_FALSE(composer->geoAddressIcon->isHighlighted());
    }
    host_->api().clearRequests();
    ASSERT_NO_FATAL_FAILURE(sendToPickedGroups(composer, Picker::kPictureMode));
    ASSERT_TRUE(waitForRequest(kBatchUpdate));
    auto sent = *host_->api().lastRequest(kBatchUpdate);
    EXPECT_EQ(sent.param("ftype"), "0");
    EXPECT_EQ(sent.param("gids"), gids_[1] + "," + gids_[0]);
    EXPECT_EQ(bool(sent.param("latitude")), c.attached);
    EXPECT_EQ(bool(sent.param("longitude")), c.attached);
    EXPECT_EQ(bool(sent.param("address")), c.attached);
    if (c.attached) EXPECT_EQ(sent.param("address"), "断桥");
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(Composer::kFeedSent); }));
    env_.advance(2.6);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), below_[0]);
    // The successful send removed below_[1] together with the composer. It is pushed again so that
    // the next case starts from the same two screens.
    nav_->pushViewController(below_[1], false);
    driver_.settle();
  }
}

// The feed request must wait for all the uploads, because it carries their ids. Holding its reply
// leaves a moment when the uploads are finished but the queue folder must still exist.
TEST_F(UnionFeedComposerTest, APictureFeedUploadsEveryPictureThenSendsTheIdsAndClearsItsQueue) {
  auto composer = open(Composer::kPictureFeed, 3);
  ASSERT_TRUE(composer);
  ASSERT_NO_FATAL_FAILURE(type(composer, "湖上日出"));
  host_->api().clearRequests();
  host_->api().stall("POST", kBatchUpdate);
  ASSERT_NO_FATAL_FAILURE(sendToPickedGroups(composer, Picker::kPictureMode));
  ASSERT_TRUE(hudOf(composer));
  EXPECT_EQ(hudOf(composer)->labelText(), Composer::kSendingPictureFeed);
  // The path is copied now, since the composer may let go of its queue once the send ends, and the
  // folder is checked again after that.
  const std::string folder = composer->pictureQueue ? composer->pictureQueue->folder() : "";
  EXPECT_NE(folder.find("/unionFeedsQueue/"), std::string::npos);
  ASSERT_TRUE(waitForRequest(kBatchUpdate));
  auto uploads = host_->api().requests(kUpload);
  ASSERT_EQ(uploads.size(), 3u);
  auto sent = *host_->api().lastRequest(kBatchUpdate);
  std::string ids = sent.param("pic_id").value_or("");
  // Two commas mean three ids, one for each picture. If pic_id were missing, value_or would give
  // an empty text and the count would be 0.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ','), 2) << ids;
  EXPECT_EQ(sent.param("text"), "湖上日出");
  EXPECT_TRUE(base::file::exists(folder)) << "kept until the reply";
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(Composer::kFeedSent); }));
  EXPECT_FALSE(base::file::exists(folder)) << "the queue folder goes after the reply";
  env_.advance(1.6);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), below_[0]);
}

TEST_F(UnionFeedComposerTest, AFailedPictureUploadEndsTheSendAndASecondSendWritesAfresh) {
  auto& api = host_->api();
  // The upload itself succeeds but returns an empty id. That must count as a failed picture, since
  // there is nothing to put in the feed's pic_id.
  api.setReply("POST", kUpload, service::ApiServer::success({{"pic_id", ""}}));
  auto composer = open(Composer::kPictureFeed, 2);
  ASSERT_TRUE(composer);
  ASSERT_NO_FATAL_FAILURE(type(composer, "雨中湖景"));
  api.clearRequests();
  ASSERT_NO_FATAL_FAILURE(sendToPickedGroups(composer, Picker::kPictureMode));
  const std::string first = composer->pictureQueue ? composer->pictureQueue->folder() : "";
  // No feed request is expected, so there is none to wait for; the button coming back is the sign
  // that the send has ended.
  ASSERT_TRUE(waitTicking([&] { return composer->titleNavBarRightBtn->isEnabled(); }));
  driver_.settle();
  EXPECT_NE(alertShown().find(UnionFeedPictureQueue::kUploadFailedText), std::string::npos);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_FALSE(api.lastRequest(kBatchUpdate)) << "never sent with a picture missing";
  EXPECT_FALSE(hudOf(composer) && hudOf(composer)->superview());
  EXPECT_FALSE(composer->isSend);
  // The folder goes after a failure too, so the second send cannot pick up files from the first.
  EXPECT_FALSE(base::file::exists(first));

  api.setReply("POST", kUpload, service::ApiServer::success({{"pic_id", "pic-9"}}));
  ASSERT_NO_FATAL_FAILURE(sendToPickedGroups(composer, Picker::kPictureMode));
  ASSERT_TRUE(waitForRequest(kBatchUpdate));
  // The record was not cleared between the sends: two uploads from the first and two from the
  // second make four. The first send therefore uploaded its second picture as well.
  EXPECT_EQ(api.requests(kUpload).size(), 4u) << "every picture again";
  EXPECT_EQ(api.lastRequest(kBatchUpdate)->param("pic_id"), "pic-9,pic-9");
}

// Walks the grid through its limits: eight pictures, nine, back to eight, then none. The add cell
// fills the place after the last picture and is missing only at nine, so the item count is 9 with
// eight pictures as well as with nine.
TEST_F(UnionFeedComposerTest, PicturesGridAddsUpToNineAndEditsWithALongPress) {
  auto composer = open(Composer::kPictureFeed, 8);
  ASSERT_TRUE(composer);
  auto grid = composer->imagesGridView;
  EXPECT_EQ(grid->numberOfItems(), 9) << "eight pictures and the add cell";
  // The add cell offers the camera and the album; the album allows what is left.
  composer->gridViewDidTapItemAtIndex(*grid, 8);
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(Composer::kFromAlbum));
  driver_.settle();
  auto album = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController()
                                                                       ? nav_->presentedViewController()
                                                                       : window_->rootViewController()->presentedViewController());
  ASSERT_TRUE(album);
  // Nine allowed minus the eight already there leaves one.
  EXPECT_EQ(album->maxSelectNum(), 1);
  // Calls the picker's callback directly in place of choosing a photo, so no photo library is
  // needed.
  album->onFinish({HNPickedPhoto{{}, pictures(1)[0]}}, false);
  driver_.settle();
  EXPECT_EQ(composer->images.size(), 9u);
  EXPECT_EQ(grid->numberOfItems(), 9) << "the add cell goes at nine";
  uitest::keepScreenshot(driver_, "union-composer-nine-pictures");

  // A picture opens the browser at that picture, over all of them.
  composer->gridViewDidTapItemAtIndex(*grid, 2);
  driver_.settle();
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser);
  // Index 2 of the grid is page 2 of the browser: the add cell comes after the pictures and shifts
  // nothing.
  EXPECT_EQ(browser->currentPageIndex(), 2);
  EXPECT_EQ(composer->numberOfPhotosInPhotoBrowser(), 9);
  nav_->popViewController(false);
  driver_.settle();

  ASSERT_TRUE(driver_.longPress(grid->cellForItemAtIndex(0)));
  EXPECT_TRUE(grid->isEditing());
  uitest::keepScreenshot(driver_, "union-composer-editing");
  // Index 8 is the ninth picture here, not the add cell, since the grid is full.
  composer->gridViewProcessDeleteActionForItemAtIndex(*grid, 8);
  driver_.settle();
  EXPECT_EQ(composer->images.size(), 8u);
  EXPECT_EQ(grid->numberOfItems(), 9) << "the add cell is back";
  while (!composer->images.empty()) composer->gridViewProcessDeleteActionForItemAtIndex(*grid, 0);
  driver_.settle();
  EXPECT_FALSE(grid->isEditing()) << "only the add cell left";

  // With every picture gone the feed goes as a text feed.
  ASSERT_NO_FATAL_FAILURE(type(composer, "只有文字"));
  host_->api().clearRequests();
  host_->api().stall("POST", kBatchUpdate);
  // The composer was opened as a picture feed and the picker still gets that mode; only the
  // progress text and the request change with the pictures gone.
  ASSERT_NO_FATAL_FAILURE(sendToPickedGroups(composer, Picker::kPictureMode));
  ASSERT_TRUE(hudOf(composer));
  EXPECT_EQ(hudOf(composer)->labelText(), Composer::kSendingTextFeed);
  ASSERT_TRUE(waitForRequest(kBatchUpdate));
  EXPECT_FALSE(host_->api().lastRequest(kBatchUpdate)->param("pic_id"));
  EXPECT_TRUE(host_->api().requests(kUpload).empty());
  host_->api().release();
}

// The expression button swaps the keyboard for the panel and back; what the
// panel's two tabs choose goes in at the caret, and its delete key takes a
// whole expression tag.
TEST_F(UnionFeedComposerTest, TheExpressionPanelTypesAtTheCaret) {
  auto composer = open(Composer::kTextFeed);
  ASSERT_TRUE(composer);
  ASSERT_NO_FATAL_FAILURE(type(composer, "好天气"));
  ASSERT_TRUE(driver_.tap(composer->expressionIconButton));
  EXPECT_FALSE(composer->growingTextView->isFirstResponder());
  EXPECT_TRUE(composer->expressionIconImageView->isHighlighted());
  // The panel's bottom edge must meet the bottom of the view, and the toolbar's bottom edge the
  // top of the panel, which leaves no gap or overlap between them.
  const double height = composer->view()->bounds().height();
  EXPECT_EQ(composer->expressionView->frame().maxY(), height) << "the panel is up";
  EXPECT_EQ(composer->expressionToolbarContainerView->frame().maxY(), composer->expressionView->frame().y());
  uitest::keepScreenshot(driver_, "union-composer-expressions");
  composer->selectExpressionText("[微笑]");
  EXPECT_EQ(composer->growingTextView->text(), "好天气[微笑]");
  // The second tab shows the emoji view and hides the expression list, so just one of them is
  // visible at a time.
  ASSERT_TRUE(driver_.tap(composer->face2Button));
  ASSERT_TRUE(composer->emoJiView);
  EXPECT_FALSE(composer->emoJiView->isHidden());
  EXPECT_TRUE(composer->expressionViewController->view()->isHidden());
  composer->selectedFacialView("😀");
  EXPECT_EQ(composer->growingTextView->text(), "好天气[微笑]😀");
  // Two deletes, one through the emoji view's delete text and one through the button handler, must
  // take 😀 and then all of [微笑]. Removing a single character the second time would leave "好天气[微笑".
  composer->selectedFacialView(std::string(EmoJiView::kDeleteText));
  composer->deleteBtnClick();
  EXPECT_EQ(composer->growingTextView->text(), "好天气") << "the tag goes whole";
  // A second tap gives the keyboard back and the button its plain look.
  ASSERT_TRUE(driver_.tap(composer->expressionIconButton));
  EXPECT_TRUE(composer->growingTextView->isFirstResponder());
  EXPECT_FALSE(composer->expressionIconImageView->isHighlighted());
  composer->isSend = true;
}

TEST_F(UnionFeedComposerTest, GoingBackAsksOnlyWithUnsentContent) {
  auto empty = open(Composer::kTextFeed);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(driver_.tap(empty->titleNavBarLeftButton));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), below_[1]) << "nothing written: back at once";

  // One picture without text is already enough to bring up the question.
  auto withPictures = open(Composer::kPictureFeed, 1);
  ASSERT_TRUE(withPictures);
  ASSERT_TRUE(driver_.tap(withPictures->titleNavBarLeftButton));
  EXPECT_TRUE(driver_.isShowing(Composer::kGiveUpText));
  uitest::keepScreenshot(driver_, "union-composer-give-up");
  // Cancelling must leave the composer usable, so the same back button is tapped again and this
  // time confirmed.
  ASSERT_TRUE(driver_.tapAlertButton("取消"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), withPictures);
  ASSERT_TRUE(driver_.tap(withPictures->titleNavBarLeftButton));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), below_[1]);
}

// ---- The feed screen ------------------------------------------------------------------------

class UnionFeedScreenTest : public UnionFeedComposerTest {
 protected:
  std::shared_ptr<FeedScreen> openFeedScreen() {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = unionInfo_;
    auto screen = std::dynamic_pointer_cast<FeedScreen>(KRScreenFactories::make(KRScreenFactories::kUnionNewDynamic, args));
    EXPECT_TRUE(screen);
    if (!screen) return nullptr;
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // Looks from the window's root, because the camera and the album are presented over the
  // navigation stack and are not part of it. Null means that nothing is presented.
  ui::ViewControllerPtr presented() {
    ui::ViewControllerPtr root = window_->rootViewController();
    return root ? root->presentedViewController() : nullptr;
  }
};

TEST_F(UnionFeedScreenTest, TheQuotaNoticeAndRefusalFollowEveryReply) {
  auto& api = host_->api();
  // The counts arrive here as a string and a number, and the other way round in the later reply,
  // so the screen has to accept both forms. Zero left to send is what makes it refuse.
  api.setReply("GET", kQuota, service::ApiServer::success({{"canSend", "3"}, {"unSend", 0}}));
  api.clearRequests();
  auto screen = openFeedScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), FeedScreen::kTitle);
  auto first = std::dynamic_pointer_cast<UnionDynamicCell>(screen->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(first) << "the rows are the feed screen's own cells";
  EXPECT_FALSE(first->topline->isHidden());
  ASSERT_TRUE(waitTicking([&] { return screen->isFeedMax; }));
  driver_.settle();
  EXPECT_EQ(api.lastRequest(kQuota)->param("type"), "feed");
  EXPECT_EQ(api.lastRequest(kQuota)->param("gid"), union_);
  EXPECT_EQ(screen->noticeLabel->text(), "每天可以发布3条动态,今天还可以发送0条。");
  uitest::keepScreenshot(driver_, "union-feed-refused");
  // Every row must stop at the alert, before a composer is pushed or a picker presented.
  for (auto row : {FeedScreen::kCameraRow, FeedScreen::kAlbumRow, FeedScreen::kTextRow}) {
    SCOPED_TRACE(std::string(row));
    ASSERT_TRUE(driver_.tap(row));
    EXPECT_NE(alertShown().find(FeedScreen::kRefusal), std::string::npos);
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    EXPECT_EQ(nav_->topViewController(), screen);
    EXPECT_FALSE(presented());
  }

  // A later visit finds feeds left and lets the manager in.
  api.setReply("GET", kQuota, service::ApiServer::success({{"canSend", 3}, {"unSend", "2"}}));
  // Covering the screen and uncovering it makes it appear again, which is what triggers a new
  // quota request.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav_->popViewController(false);
  ASSERT_TRUE(waitTicking([&] { return !screen->isFeedMax; }));
  driver_.settle();
  EXPECT_EQ(screen->noticeLabel->text(), "每天可以发布3条动态,今天还可以发送2条。");
  uitest::keepScreenshot(driver_, "union-feed-menu");
  ASSERT_TRUE(driver_.tap(FeedScreen::kTextRow));
  driver_.settle();
  auto composer = std::dynamic_pointer_cast<Composer>(nav_->topViewController());
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->unPublishType, Composer::kTextFeed);
  EXPECT_TRUE(composer->images.empty());

  // A reply without "unSend" refuses.
  api.setReply("GET", kQuota, service::ApiServer::success({{"canSend", 3}}));
  // The composer is empty, so back leaves at once and the feed screen asks for the quota again.
  ASSERT_TRUE(driver_.tap(composer->titleNavBarLeftButton));
  ASSERT_TRUE(waitTicking([&] { return screen->isFeedMax; }));
}

TEST_F(UnionFeedScreenTest, AFailedQuotaAlertsEvenAfterTheScreenClosedAndNeverRefuses) {
  host_->api().setReply("GET", kQuota, service::ApiServer::failure("busy", "20001", "服务繁忙"));
  auto screen = openFeedScreen();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitTicking([&] { return !alertShown().empty(); }));
  EXPECT_NE(alertShown().find("服务繁忙"), std::string::npos);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // An error says nothing about the count, so the screen stays open to the manager and the text
  // row still leads to the composer.
  EXPECT_FALSE(screen->isFeedMax);
  ASSERT_TRUE(driver_.tap(FeedScreen::kTextRow));
  driver_.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<Composer>(nav_->topViewController()));
  // Asked again on the way back, then closed before the reply.
  nav_->popViewController(false);
  EXPECT_EQ(nav_->topViewController(), screen);
  nav_->popViewController(false);
  // The weak pointer shows whether the screen was really released. The test's own reference has to
  // be dropped first, or it would keep the screen alive.
  std::weak_ptr<FeedScreen> gone = screen;
  screen.reset();
  driver_.settle();
  EXPECT_TRUE(gone.expired()) << "the screen is gone before its reply";
  // The first alert was closed above, so this one comes from the second request, whose reply
  // arrives with no screen left to receive it.
  ASSERT_TRUE(waitTicking([&] { return !alertShown().empty(); }));
  EXPECT_NE(alertShown().find("服务繁忙"), std::string::npos);
}

TEST_F(UnionFeedScreenTest, ALowUidAsksNoQuotaAndIsNeverRefused) {
  // This reply would refuse the manager if it were asked for, so isFeedMax staying false confirms
  // that no request was made.
  host_->api().setReply("GET", kQuota, service::ApiServer::success({{"canSend", 3}, {"unSend", 0}}));
  KorvaleEngine::shareInstancePtr()->setUid("20381");
  host_->api().clearRequests();
  auto screen = openFeedScreen();
  ASSERT_TRUE(screen);
  // Gives a request time to show up; checking at once could pass merely because it had not been
  // sent yet.
  env_.advance(1);
  driver_.settle();
  EXPECT_FALSE(host_->api().lastRequest(kQuota));
  EXPECT_FALSE(screen->isFeedMax);
  // The engine is a shared instance, so the changed uid is put back before the test ends.
  KorvaleEngine::shareInstancePtr()->setUid(kManagerUid);
}

TEST_F(UnionFeedScreenTest, CameraAndAlbumPicturesOpenThePictureComposer) {
  auto screen = openFeedScreen();
  ASSERT_TRUE(screen);
  // The notice is filled from the quota reply, so waiting for it means the rows are tapped after
  // the reply has been handled.
  ASSERT_TRUE(waitTicking([&] { return !screen->noticeLabel->text().empty(); }));
  struct Case {
    ui::Size taken, expected;
  } cases[] = {{{3000, 2000}, {640, 427}}, {{1280, 960}, {640, 480}}, {{600, 800}, {600, 800}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.taken.width)));
    ASSERT_TRUE(driver_.tap(FeedScreen::kCameraRow));
    auto camera = std::dynamic_pointer_cast<KRImagePickerController>(presented());
    ASSERT_TRUE(camera) << "the camera opens";
    EXPECT_TRUE(screen->publishImagePicker);
    camera->onFinish(pictures(1, c.taken)[0]);
    driver_.settle();
    EXPECT_FALSE(presented());
    auto composer = std::dynamic_pointer_cast<Composer>(nav_->topViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->unPublishType, Composer::kPictureFeed);
    ASSERT_EQ(composer->images.size(), 1u);
    EXPECT_EQ(composer->images[0]->size().width, c.expected.width);
    EXPECT_EQ(composer->images[0]->size().height, c.expected.height);
    // Goes back to the feed screen directly, since the composer's own back button would ask about
    // the unsent picture.
    nav_->popToViewController(screen, false);
    driver_.settle();
  }
  ASSERT_TRUE(driver_.tap(FeedScreen::kAlbumRow));
  auto album = std::dynamic_pointer_cast<HNAssetPickerController>(presented());
  ASSERT_TRUE(album);
  // Nothing has been chosen yet, so the album offers all nine places, unlike the composer's add
  // cell, which offers what is left.
  EXPECT_EQ(album->maxSelectNum(), 9);
  std::vector<HNPickedPhoto> picked;
  for (const auto& p : pictures(9, {3000, 2000})) picked.push_back(HNPickedPhoto{{}, p});
  album->onFinish(picked, false);
  driver_.settle();
  auto composer = std::dynamic_pointer_cast<Composer>(nav_->topViewController());
  ASSERT_TRUE(composer);
  ASSERT_EQ(composer->images.size(), 9u);
  EXPECT_EQ(composer->images[8]->size().width, 3000) << "album pictures are not scaled here";
}

}  // namespace union_feed_composer_e2e_test
}  // namespace parlix
