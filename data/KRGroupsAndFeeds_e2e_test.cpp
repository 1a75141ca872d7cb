// The joined groups and the feed publishing queue against the whole local
// service, with real sign-ins over loopback: a group another user joins
// shows in the groups manager after connecting; a feed with three pictures
// whose uploads answer out of order is published once with its ids in
// picture order, also when the channel drops mid-upload and across a restart
// of the client; a post the service stored but whose answer was lost is not
// stored again by the retry.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include <httplib.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace kr_groups_and_feeds_e2e_test {

using nlohmann::json;
using service::ServiceHost;
using service::ServiceHostOptions;

constexpr const char* kAccountA = "13900000001";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30001";
constexpr const char* kUidB = "30002";

constexpr std::string_view kUpload = "/groups/statuses/upload/pic";
constexpr std::string_view kPost = "/groups/statuses/update";

const ui::Color kColors[] = {ui::Color::redColor(), ui::Color::greenColor(), ui::Color::blueColor()};

// Which of the three pictures a JPEG shows.
int pictureIndexOf(const std::string& bytes) {
  auto image = ui::Image::fromData(base::Data(bytes.begin(), bytes.end()));
  if (!image) return -1;
  ui::Color c = image->pixelAt(1, 1);
  if (c.red > 0.5) return 0;
  if (c.green > 0.5) return 1;
  if (c.blue > 0.5) return 2;
  return -1;
}

class GroupsAndFeedsEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-d2-e2e-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    auto& store = host_->store();
    store.putAccount({kAccountA, kPasswordA, kUidA});
    store.putAccount({"13900000002", "pass-b", kUidB});
    store.updateUser(kUidA, {{"name", "A"}});
    store.updateUser(kUidB, {{"name", "B"}});
    startClient();
  }

  void TearDown() override {
    stopClient();  // the managers first
    LocalServiceTest::TearDown();
    base::file::remove(dataDir_);
  }

  void startClient() {
    LocalServiceTest::startClient();
    // The managers the engine logs in at the first authentication.
    groups_ = KRGroupsManager::shareInstancePtr();
    feeds_ = KRFeedPulishManager::shareInstancePtr();
    KRMsgManager::shareInstancePtr();
  }

  // The client process ends (the service keeps running).
  void stopClient() {
    groups_.reset();
    feeds_.reset();
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    KRGroupsManager::purgeSharedInstance();
    KRFeedPulishManager::purgeSharedInstance();
    KRMsgManager::purgeSharedInstance();
    releaseEngine();
  }

  bool waitFor(const std::function<bool()>& done, double seconds = 15) { return env_.runUntil(done, seconds); }

  void signInA() { signIn(kAccountA, kPasswordA, kUidA); }

  // B's own call to the HTTP API, with a session the gateway issued to B.
  json postAsB(const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    std::string token = host_->store().openSession(kUidB).token;
    auto r = c.Post(path, {{"Authorization", "MAuth " + token}}, params);
    return r ? base::json::parse(r->body).value_or(nullptr) : json();
  }

  // Uploads answer in the order 2, 1, 0 (each stored as the service stores pictures).
  void answerUploadsOutOfOrder() {
    host_->api().setHandler("POST", kUpload, [this](const service::ApiRequest& request) {
      const auto* part = request.part("pic");
      int index = part ? pictureIndexOf(part->content) : -1;
      {
        std::lock_guard lock(mutex_);
        ++uploadsSeen_;
      }
      // All three are in flight together; each waits for the next one's
      // answer, so the order holds however slowly the requests come in.
      if (index >= 0 && index < 2) {
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, std::chrono::seconds(10), [&] { return answeredPictures_.count(index + 1) > 0; });
      }
      if (index >= 0 && index == dropOnPicture_.load()) {
        dropOnPicture_ = -1;
        // Nothing comes back, as when the connection breaks mid-upload.
        {
          std::lock_guard lock(mutex_);
          answerOrder_.push_back(-1);
          answeredPictures_.insert(index);
        }
        answered_.notify_all();
        return service::ApiReply{503, "", "text/plain"};
      }
      // Kept as the service keeps feed pictures, so the feed may name it.
      service::FeedStore pictures(host_->store());
      std::string id = part ? pictures.addPicture(base::Data(part->content.begin(), part->content.end()), kUidA,
                                                  request.param("group_id").value_or(""))
                            : std::string();
      {
        std::lock_guard lock(mutex_);
        if (index >= 0) idOfPicture_[index] = id;
        answerOrder_.push_back(index);
        answeredPictures_.insert(index);
      }
      answered_.notify_all();
      return service::ApiReply{200, base::json::write(service::ApiServer::success({{"pic_id", id}})),
                               "application/json"};
    });
  }

  std::shared_ptr<KRFeedInfo> feedWithThreePictures(const std::string& gid) {
    auto feed = std::make_shared<KRFeedInfo>();
    feed->groupId = gid;
    feed->text = "three pictures";
    for (const auto& c : kColors) feed->images.push_back(ui::Image::withColor(c, {8, 8})->pngData());
    return feed;
  }

  std::string expectedPicIds() {
    std::lock_guard lock(mutex_);
    return idOfPicture_[0] + "," + idOfPicture_[1] + "," + idOfPicture_[2];
  }

  std::string dataDir_;
  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRFeedPulishManager> feeds_;
  std::mutex mutex_;
  std::map<int, std::string> idOfPicture_;
  std::vector<int> answerOrder_;
  std::set<int> answeredPictures_;
  std::condition_variable answered_;
  int uploadsSeen_ = 0;
  std::atomic<int> dropOnPicture_{-1};
};

TEST_F(GroupsAndFeedsEndToEndTest, GroupJoinedByAnotherUserShowsAfterConnecting) {
  const std::string gid = host_->store().createGroup(kUidA, {{"name", "Open group"}, {"cat1", 2}});
  json joined = postAsB("/groupapply/add", {{"gid", gid}});
  ASSERT_EQ(joined.value("apistatus", 0), 1) << joined.dump();
  ASSERT_TRUE(host_->store().member(gid, kUidB));

  ASSERT_NO_FATAL_FAILURE(signInA());
  ASSERT_TRUE(waitFor([&] { return groups_->groupsHasLoaded(); })) << "the list came after connecting";
  auto group = groups_->getGroupInfoByGid(gid);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name(), "Open group");
  EXPECT_EQ(group->cat1(), 2);
  EXPECT_EQ(KRMsgManager::shareInstance().getLocalGnameByGid(gid), "Open group");
}

TEST_F(GroupsAndFeedsEndToEndTest, FeedWithPicturesAnsweredOutOfOrderIsPublishedOnceInPictureOrder) {
  const std::string gid = host_->store().createGroup(kUidA, {{"name", "Feeds"}, {"cat1", 1}});
  answerUploadsOutOfOrder();
  ASSERT_NO_FATAL_FAILURE(signInA());
  std::shared_ptr<KRFeedInfo> finished;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRFeedPulishManager::kFeedFinishNotification), nullptr,
      [&](const base::Notification& n) { finished = std::any_cast<std::shared_ptr<KRFeedInfo>>(n.object); });
  feeds_->pulishFeed(feedWithThreePictures(gid));
  ASSERT_TRUE(waitFor([&] { return finished != nullptr; }));
  base::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(answerOrder_, (std::vector<int>{2, 1, 0}));
  auto posts = host_->api().requests(kPost);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].param("pic_id"), expectedPicIds());
  EXPECT_TRUE(finished->feedId);
}

TEST_F(GroupsAndFeedsEndToEndTest, FeedIsPublishedOnceWhenTheNetworkDropsMidUpload) {
  const std::string gid = host_->store().createGroup(kUidA, {{"name", "Feeds"}, {"cat1", 1}});
  answerUploadsOutOfOrder();
  dropOnPicture_ = 1;
  ASSERT_NO_FATAL_FAILURE(signInA());
  std::shared_ptr<KRFeedInfo> finished;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRFeedPulishManager::kFeedFinishNotification), nullptr,
      [&](const base::Notification& n) { finished = std::any_cast<std::shared_ptr<KRFeedInfo>>(n.object); });
  auto feed = feedWithThreePictures(gid);
  feeds_->pulishFeed(feed);
  // Two pictures answered, the attempt given up: nothing is in flight.
  ASSERT_TRUE(waitFor([&] {
    return feed->hasUpdateImagesPath && feed->hasUpdateImagesPath->size() == 2 && !feeds_->publishingFeed();
  }));
  EXPECT_TRUE(host_->api().requests(kPost).empty());
  env_.advance(19);
  EXPECT_EQ(host_->api().requests(kUpload).size(), 3u);
  env_.advance(1.5);  // the retry, 20 s after the start
  ASSERT_TRUE(waitFor([&] { return finished != nullptr; }));
  base::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(host_->api().requests(kUpload).size(), 4u) << "only the lost picture again";
  auto posts = host_->api().requests(kPost);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].param("pic_id"), expectedPicIds());
}

TEST_F(GroupsAndFeedsEndToEndTest, QueuedFeedIsSentAfterAuthenticationAcrossARestartOfTheClient) {
  const std::string gid = host_->store().createGroup(kUidA, {{"name", "Feeds"}, {"cat1", 1}});
  answerUploadsOutOfOrder();
  dropOnPicture_ = 0;
  ASSERT_NO_FATAL_FAILURE(signInA());
  feeds_->pulishFeed(feedWithThreePictures(gid));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex_);
    return answerOrder_.size() >= 3;
  }));
  // The service has answered; the client has kept the two ids it got (the
  // last answer may still be on its way when the service is done).
  ASSERT_TRUE(waitFor([&] {
    const auto& queue = feeds_->needPublishFeeds();
    return !queue.empty() && queue.front()->hasUpdateImagesPath && queue.front()->hasUpdateImagesPath->size() == 2;
  }));
  feeds_->flushWritesForTesting();
  // The client ends before its retry; the next one reads the queue from disk.
  stopClient();
  EXPECT_TRUE(host_->api().requests(kPost).empty());
  startClient();
  const size_t uploads = host_->api().requests(kUpload).size();
  feeds_->login();  // as the shell does when it builds the signed-in root
  env_.runUntil([] { return false; }, 0.3);
  EXPECT_EQ(host_->api().requests(kUpload).size(), uploads) << "nothing before an authentication";

  std::shared_ptr<KRFeedInfo> finished;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRFeedPulishManager::kFeedFinishNotification), nullptr,
      [&](const base::Notification& n) { finished = std::any_cast<std::shared_ptr<KRFeedInfo>>(n.object); });
  ASSERT_NO_FATAL_FAILURE(signInA());
  ASSERT_TRUE(waitFor([&] { return finished != nullptr; }));
  base::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(host_->api().requests(kUpload).size(), uploads + 1) << "only the lost picture again";
  auto posts = host_->api().requests(kPost);
  ASSERT_EQ(posts.size(), 1u) << "published once";
  EXPECT_EQ(posts[0].param("pic_id"), expectedPicIds());
}

TEST_F(GroupsAndFeedsEndToEndTest, PostStoredButUnansweredIsStoredOnceByTheRetry) {
  const std::string gid = host_->store().createGroup(kUidA, {{"name", "Feeds"}, {"cat1", 1}});
  // The real route stores the first post, then its answer is cut off.
  auto routes = std::make_shared<service::ApiServer>();
  service::registerFeedRoutes(*routes, host_->context());
  auto posts = std::make_shared<std::atomic<int>>(0);
  host_->api().setHandler("POST", kPost, [routes, posts](const service::ApiRequest& request) {
    service::ApiReply reply = routes->dispatch(request);
    if ((*posts)++ == 0) return service::ApiReply{503, "", "text/plain"};
    return reply;
  });
  ASSERT_NO_FATAL_FAILURE(signInA());
  std::shared_ptr<KRFeedInfo> finished;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRFeedPulishManager::kFeedFinishNotification), nullptr,
      [&](const base::Notification& n) { finished = std::any_cast<std::shared_ptr<KRFeedInfo>>(n.object); });
  auto feed = std::make_shared<KRFeedInfo>();
  feed->groupId = gid;
  feed->text = "said once";
  feeds_->pulishFeed(feed);
  ASSERT_TRUE(waitFor([&] { return *posts >= 1 && !feeds_->publishingFeed(); }));
  env_.advance(20.5);  // the retry
  ASSERT_TRUE(waitFor([&] { return finished != nullptr; }));
  base::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(*posts, 2);
  auto stored = service::FeedStore(host_->store()).groupTimeline(gid, {}).rows;
  ASSERT_EQ(stored.size(), 1u) << "stored once";
  EXPECT_EQ(finished->feedId, std::to_string(stored[0].id));
}

}  // namespace
}  // namespace parlix
