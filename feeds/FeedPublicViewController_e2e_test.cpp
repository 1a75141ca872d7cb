// A feed written in the composer on a signed-in client reaches the local
// service through the publishing queue with its pictures in order; its
// pictures' flight waits for the timeline's signal or 5 s; another member
// reads it from the group timeline and its row shows the service's pictures.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "feeds/FeedPublicViewController.h"
#include "feeds/FeedTransitView.h"
#include "feeds/KRFeedsSetup.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace feed_public_view_controller_e2e_test {

using nlohmann::json;

// The author signs in with the first three values and the second member with the next three; each
// test passes them to signIn in that order. The two paths serve both to replace a handler and to
// look up the requests the service received.
constexpr const char* kAccount = "13900000071";
constexpr const char* kPassword = "pass-c";
constexpr const char* kUid = "30071";
constexpr const char* kReaderAccount = "13900000072";
constexpr const char* kReaderPassword = "pass-d";
constexpr const char* kReaderUid = "30072";
constexpr std::string_view kUpload = "/groups/statuses/upload/pic";
constexpr std::string_view kPost = "/groups/statuses/update";

// 0 for the red picture, 1 for the blue one.
int pictureIndexOf(const std::string& bytes) {
  // Samples (2, 2), which lies inside both the 40x30 and the 30x40 picture. Comparing with 0.5
  // instead of exact colours tolerates shifts from encoding: red 0.97 with blue 0.02 still gives
  // 0. Bytes that do not decode, or a colour high in both channels, give -1.
  auto image = ui::Image::fromData(base::Data(bytes.begin(), bytes.end()));
  if (!image) return -1;
  const ui::Color c = image->pixelAt(2, 2);
  if (c.red > 0.5 && c.blue < 0.5) return 0;
  if (c.blue > 0.5 && c.red < 0.5) return 1;
  return -1;
}

// Fixture that runs a local service and a signed-in client in one process. SetUp fills the store
// before the client starts, composeAndSend drives the real screen, publish adds the wait for the
// queue, and recordUploads lets a test translate picture ids back to colours. Tests call
// recordUploads before sending, since it only sees uploads made after it.
class FeedComposerEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-composer-e2e-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so dataDir_ holds the real directory name from here
    // on.
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    service::ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    // A fatal assertion inside a helper only returns from that helper; the wrapper also ends
    // SetUp, so host_ is not used after a failed start.
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    auto& store = host_->store();
    store.putAccount({kAccount, kPassword, kUid});
    store.updateUser(kUid, {{"name", "C"}});
    store.putAccount({kReaderAccount, kReaderPassword, kReaderUid});
    store.updateUser(kReaderUid, {{"name", "D"}});
    gid_ = store.createGroup(kUid, {{"name", "徒步俱乐部"}, {"cat1", 2}});
    startClient();
    groups_ = KRGroupsManager::shareInstancePtr();
    feeds_ = KRFeedPulishManager::shareInstancePtr();
    KRMsgManager::shareInstancePtr();
    installFeedsScreens();
  }

  void TearDown() override {
    // A test that failed early may have no window. Detaching the root controller first releases
    // the screens while the managers they use still exist.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    KRScreenFactories::resetForTesting();
    // The fixture's own references go before the purge, otherwise they would keep the old managers
    // alive past it. Running the loop until idle after logout lets pending work finish while the
    // shared instances are still there.
    groups_.reset();
    feeds_.reset();
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    KRGroupsManager::purgeSharedInstance();
    KRFeedPulishManager::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    LocalServiceTest::TearDown();
    // The service's data directory lies inside dataDir_, so it is deleted only after the base
    // class has torn down.
    base::file::remove(dataDir_);
  }

  // Uploads keep the picture each id stands for.
  void recordUploads() {
    // The replacement handler still stores the picture through FeedStore, so the id it returns can
    // be read back later by another client. The lambda captures the fixture, which therefore has
    // to outlive the handler.
    host_->api().setHandler("POST", kUpload, [this](const service::ApiRequest& request) {
      const auto* part = request.part("pic");
      service::FeedStore pictures(host_->store());
      const std::string id = part ? pictures.addPicture(base::Data(part->content.begin(), part->content.end()), kUid,
                                                        request.param("group_id").value_or(""))
                                  : std::string();
      {
        // The test body takes the same mutex before it reads the map, because requests may be
        // handled on another thread.
        std::lock_guard lock(mutex_);
        if (part) pictureOfId_[id] = pictureIndexOf(part->content);
      }
      return service::ApiReply{200, base::json::write(service::ApiServer::success({{"pic_id", id}})),
                               "application/json"};
    });
  }

  // Opens the composer on a group with a red and a blue picture, types a
  // text and sends; the composer has left when this returns.
  void composeAndSend(uitest::UIDriver& driver) {
    // The plain controller at the bottom makes the composer the second on the stack, so a count of
    // 1 after the send tap shows that the composer has popped itself.
    auto nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav);
    window_->makeKeyAndVisible();
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupId(gid_);
    group->setName("徒步俱乐部");
    group->setCat1(KRGroupInfo::kCatPublicGroup);
    KRScreenFactories::FeedPublicArgs args;
    // Red comes first and blue second, matching the indexes 0 and 1 that pictureIndexOf and
    // shownPicture return; the order checks rest on this.
    args.images = {ui::Image::withColor(ui::Color::redColor(), {40, 30}),
                   ui::Image::withColor(ui::Color::blueColor(), {30, 40})};
    args.groupInfo = group;
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedPublic, args), false);
    driver.settle();
    auto composer = std::dynamic_pointer_cast<FeedPublicViewController>(nav->topViewController());
    ASSERT_TRUE(composer);
    // The typed text goes to the focused field, so the text view takes focus before typeText.
    composer->growingTextView->becomeFirstResponder();
    driver.typeText("山顶");
    ASSERT_TRUE(driver.tap(composer->titleNavBarRightBtn));
    ASSERT_EQ(nav->viewControllers().size(), 1u);
  }

  // composeAndSend, then waits until the service has accepted the feed.
  std::shared_ptr<KRFeedInfo> publish(uitest::UIDriver& driver) {
    std::shared_ptr<KRFeedInfo> finished;
    // The observer is registered before the composer opens so that a quick finish cannot be
    // missed. It writes to a local by reference, so it has to be removed before this method
    // returns.
    auto token = base::NotificationCenter::defaultCenter().addObserver(
        std::string(KRFeedPulishManager::kFeedFinishNotification), nullptr,
        [&](const base::Notification& n) { finished = std::any_cast<std::shared_ptr<KRFeedInfo>>(n.object); });
    composeAndSend(driver);
    // After a fatal failure in composeAndSend the wait of up to 20 s is skipped, but the observer
    // is still removed. Failure and timeout both return null, which callers assert on.
    if (!HasFatalFailure()) env_.runUntil([&] { return finished != nullptr; }, 20);
    base::NotificationCenter::defaultCenter().removeObserver(token);
    return finished;
  }

  // Looks only at the window's direct subviews and returns null once the flight view has been
  // taken out. It needs a window, so composeAndSend has to run first.
  std::shared_ptr<FeedTransitView> transitView() const {
    for (const auto& v : window_->subviews())
      if (auto t = std::dynamic_pointer_cast<FeedTransitView>(v)) return t;
    return nullptr;
  }

  std::string dataDir_;
  std::string gid_;
  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRFeedPulishManager> feeds_;
  std::shared_ptr<ui::Window> window_;
  std::mutex mutex_;
  // Keyed by the picture id given to the client, with the colour index of the uploaded bytes as
  // value; guarded by mutex_.
  std::map<std::string, int> pictureOfId_;
};

TEST_F(FeedComposerEndToEndTest, APictureFeedReachesTheServiceWithItsPicturesInOrder) {
  recordUploads();
  ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
  uitest::UIDriver driver(env_);
  auto finished = publish(driver);
  ASSERT_TRUE(finished);

  auto posts = host_->api().requests(kPost);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].param("group_id"), gid_);
  EXPECT_EQ(posts[0].param("text"), "山顶");
  const std::string ids = posts[0].param("pic_id").value_or("");
  // The ids arrive joined by a comma in picture order: for "a,b" the comma is at 1, so the two
  // substrings are "a" and "b".
  const auto comma = ids.find(',');
  ASSERT_NE(comma, std::string::npos) << ids;
  std::lock_guard lock(mutex_);
  EXPECT_EQ(pictureOfId_[ids.substr(0, comma)], 0);
  EXPECT_EQ(pictureOfId_[ids.substr(comma + 1)], 1);
  EXPECT_TRUE(finished->feedId);
}

TEST_F(FeedComposerEndToEndTest, TheFlightWaitsFiveSecondsAloneOrStartsOnTheTimelinesSignal) {
  recordUploads();
  ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
  uitest::UIDriver driver(env_);
  int flightsEnded = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRFeedPulishManager::kFeedAnimationFinishNotification), nullptr,
      [&](const base::Notification&) { ++flightsEnded; });

  // Alone: the pictures wait over a blocked window, then fly at 5 s.
  ASSERT_NO_FATAL_FAILURE(composeAndSend(driver));
  auto waiting = transitView();
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(window_->isUserInteractionEnabled());
  EXPECT_EQ(waiting->images.size(), 2u);
  // Stops half a second short of the fallback, at 4.5 s of 5, and the next step lands exactly on
  // it, which pins the start from both sides.
  env_.advance(FeedTransitView::kStartFallback - 0.5);
  EXPECT_FALSE(waiting->isSend());
  env_.advance(0.5);
  EXPECT_TRUE(waiting->isSend());
  env_.advance(FeedTransitView::kFlightDuration + 0.1);
  EXPECT_EQ(flightsEnded, 1);
  EXPECT_TRUE(window_->isUserInteractionEnabled());
  // The end of the flight and the view's removal are checked separately, the removal 0.1 s later.
  // The local pointer keeps the object alive, so the check goes by the window's subviews.
  env_.advance(0.1);
  EXPECT_FALSE(transitView());

  // With a timeline showing the feed: at once on its signal.
  ASSERT_NO_FATAL_FAILURE(composeAndSend(driver));
  // The second send has replaced window_, so this finds the new window's flight and not the first
  // one.
  auto second = transitView();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->isSend());
  base::NotificationCenter::defaultCenter().post(KRFeedPulishManager::kTableScrollFinishNotification);
  // No time is advanced after the post, so the flight has to start within the notification's
  // delivery.
  EXPECT_TRUE(second->isSend());
  env_.advance(FeedTransitView::kFlightDuration + 0.1);
  EXPECT_EQ(flightsEnded, 2);
  EXPECT_TRUE(window_->isUserInteractionEnabled());
  base::NotificationCenter::defaultCenter().removeObserver(token);
}

// Which picture an image view shows: 0 red, 1 blue, -1 anything else.
int shownPicture(const ui::View& view) {
  if (auto* iv = dynamic_cast<const ui::ImageView*>(&view)) {
    if (auto image = iv->image()) {
      // Samples the centre, since the row may scale or crop the picture. The green test keeps
      // other colours out: yellow (1, 1, 0) would otherwise pass as red.
      const ui::Color c = image->pixelAt(int(image->size().width / 2), int(image->size().height / 2));
      if (c.red > 0.5 && c.blue < 0.5 && c.green < 0.5) return 0;
      if (c.blue > 0.5 && c.red < 0.5 && c.green < 0.5) return 1;
    }
  }
  return -1;
}

// Visits a view before its subviews and those in their order, so the result follows the view tree
// and can be compared with the picture order.
void collectShown(const ui::View& view, std::vector<int>& out) {
  if (int p = shownPicture(view); p >= 0) out.push_back(p);
  for (const auto& sub : view.subviews()) collectShown(*sub, out);
}

TEST_F(FeedComposerEndToEndTest, AnotherMemberReadsTheFeedAndItsRowShowsTheServicesPictures) {
  host_->store().addMember(gid_, kReaderUid);
  recordUploads();
  ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
  {
    uitest::UIDriver driver(env_);
    ASSERT_TRUE(publish(driver));
  }
  window_->setRootViewController(nullptr);
  window_.reset();

  // Another member on another client.
  feeds_.reset();
  groups_.reset();
  KRGroupsManager::purgeSharedInstance();
  KRFeedPulishManager::purgeSharedInstance();
  stopClient();
  // Both cache levels are emptied so that pictures left by the author's session cannot satisfy the
  // check; the row has to load them again.
  ui::ImageCache::shared().clearMemory();
  ui::ImageCache::shared().clearDisk();
  startClient();
  ASSERT_NO_FATAL_FAILURE(signIn(kReaderAccount, kReaderPassword, kReaderUid));
  auto page = call([&](int32_t tag) {
    return engine_->feedTimelineWithGroupId(gid_, 0, 3, 3, -1, 20, std::nullopt, tag, nullptr);
  });
  // Accepts either an object holding group_statuses or a bare array. A missing key yields a null
  // value, which the is_array assertion catches. The reference binds to a temporary whose life it
  // extends.
  const auto& list = page.result().is_object() ? page.result().value("group_statuses", nlohmann::json())
                                               : page.result();
  ASSERT_TRUE(list.is_array()) << page.result().dump();
  ASSERT_EQ(list.size(), 1u) << list.dump();
  auto feed = std::make_shared<KRFeedInfo>();
  feed->setFeedInfoByDic(list[0]);
  ASSERT_EQ(feed->picIds.value_or(std::vector<std::string>{}).size(), 2u);
  EXPECT_EQ(feed->text, "山顶");

  uitest::UIDriver driver(env_);
  FeedTimelineCell2::registerInterface();
  auto cell = FeedTimelineCell2::make();
  // No table lays out this row, so the test asks for the height itself and sets the frame before
  // giving the cell its feed.
  const double height = FeedTimelineCell2::heightOfCellForFeedInfo(*feed, false, false);
  cell->setFrame({0, 0, 320, height});
  auto root = std::make_shared<ui::ViewController>();
  root->view()->setBackgroundColor(ui::Color::whiteColor());
  window_ = ui::Window::make();
  window_->setRootViewController(root);
  window_->makeKeyAndVisible();
  root->view()->addSubview(cell);
  cell->groupContainerView->setHidden(true);
  cell->setFeedInfo(feed);
  std::vector<int> shown;
  ASSERT_TRUE(env_.runUntil([&] {
    // Each poll starts afresh. If one poll saw {0} and the next {0, 1}, an accumulated list would
    // hold three entries and never match the size of 2.
    shown.clear();
    collectShown(*cell->imageGridView, shown);
    return shown.size() == 2;
  }, 20));
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
  driver.settle();
  uitest::keepScreenshot(driver, "feed-row-from-the-service");
}

}  // namespace feed_public_view_controller_e2e_test
}  // namespace parlix
