#include "data/KRFeedPulishManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace kr_feed_pulish_manager_test {

using nlohmann::json;
using FeedPtr = KRFeedPulishManager::FeedPtr;

constexpr std::string_view kUpload = "/groups/statuses/upload/pic";
constexpr std::string_view kPost = "/groups/statuses/update";

base::Data picture(const ui::Color& color) { return ui::Image::withColor(color, {4, 4})->pngData(); }

FeedPtr newFeed(std::optional<std::string> gid, const std::string& text, size_t pictures = 0) {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->groupId = std::move(gid);
  feed->text = text;
  const ui::Color colors[] = {ui::Color::redColor(), ui::Color::greenColor(), ui::Color::blueColor()};
  for (size_t i = 0; i < pictures; ++i) feed->images.push_back(picture(colors[i % 3]));
  return feed;
}

json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
json refused() { return {{"apistatus", 0}, {"result", {{"error", "no"}, {"error_code", "20001"}}}}; }

class KRFeedPulishManagerTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_->setUid("10001");
    engine_->setIsAuthed(true);
    manager_ = KRFeedPulishManager::shareInstancePtr();
    auto& center = base::NotificationCenter::defaultCenter();
    const std::pair<std::string_view, std::string> names[] = {
        {KRFeedPulishManager::kFeedStartNotification, "START"},
        {KRFeedPulishManager::kFeedFinishNotification, "FINISH"},
        {KRFeedPulishManager::kAllFeedFinishNotification, "ALL"}};
    for (const auto& [name, label] : names) {
      std::string shown = label;
      observations_.push_back(center.addObserver(std::string(name), nullptr, [this, shown](const base::Notification& n) {
        auto feed = std::any_cast<FeedPtr>(n.object);
        notes_.push_back(shown + " " + feed->text.value_or(""));
      }));
    }
  }
  void TearDown() override {
    for (auto token : observations_) base::NotificationCenter::defaultCenter().removeObserver(token);
    manager_.reset();
    KRFeedPulishManager::purgeSharedInstance();
    env_.runUntilIdle();
    EngineTest::TearDown();
  }

  std::string queueFolder() { return engine_->getCurrentAccoutDocDirectory() + "/feedsQueue"; }
  std::vector<std::string> queueFolders() {
    auto names = base::file::contentsOfDirectory(queueFolder()).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<KorvaleEngine::ShortRequest> sentTo(std::string_view path) {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url == path) out.push_back(r);
    return out;
  }
  json paramsOf(const KorvaleEngine::ShortRequest& r) { return KRCommonUtils::getParamDictFrom(r.params); }

  // Answers a request (nullopt: no reply, the network is away).
  void answer(const KorvaleEngine::ShortRequest& r, const std::optional<json>& reply) {
    if (reply) {
      engine_->onShortResponse(nullptr, base::json::write(*reply), r.tag, std::nullopt);
    } else {
      engine_->onShortResponse(nullptr, std::nullopt, r.tag, base::Error::make("YondaErrorDomain", 31, "down"));
    }
    env_.runUntilIdle();
  }

  std::shared_ptr<KRFeedPulishManager> manager_;
  std::vector<uint64_t> observations_;
  std::vector<std::string> notes_;
};

TEST_F(KRFeedPulishManagerTest, FeedsArePublishedOneAtATimeInOrder) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "first"));
  manager_->pulishFeed(newFeed(std::nullopt, "second"));
  env_.runUntilIdle();
  EXPECT_EQ(queueFolders().size(), 2u) << "two feeds of the same second get separate folders";
  EXPECT_EQ(notes_, (std::vector<std::string>{"START first", "START second"}));
  auto posts = sentTo(kPost);
  ASSERT_EQ(posts.size(), 1u) << "one feed at a time";
  auto params = paramsOf(posts[0]);
  EXPECT_EQ(params["group_id"], "g1");
  EXPECT_EQ(params["text"], "first");
  EXPECT_FALSE(params.contains("pic_id")) << "a feed without pictures is posted at once without ids";

  answer(posts[0], ok({{"id", "f1"}, {"text", "first"}, {"group_id", "g1"}}));
  EXPECT_EQ(manager_->needPublishFeeds().size(), 1u);
  ASSERT_EQ(sentTo(kPost).size(), 2u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[1])["text"], "second");
  EXPECT_EQ(queueFolders().size(), 2u) << "the published feed's folder goes a second later";
  env_.advance(0.9);
  EXPECT_EQ(queueFolders().size(), 2u);
  env_.advance(0.2);
  EXPECT_EQ(queueFolders().size(), 1u);

  answer(sentTo(kPost)[1], ok({{"id", "f2"}, {"text", "second"}}));
  EXPECT_EQ(notes_, (std::vector<std::string>{"START first", "START second", "FINISH first", "FINISH second",
                                              "ALL second"}));
  EXPECT_TRUE(manager_->needPublishFeeds().empty());
  env_.advance(1.1);
  EXPECT_TRUE(queueFolders().empty());
}

TEST_F(KRFeedPulishManagerTest, PicturesUploadSideBySideAndArePostedInPictureOrder) {
  manager_->login();
  auto feed = newFeed("g1", "three", 3);
  manager_->pulishFeed(feed);
  env_.runUntilIdle();
  auto uploads = sentTo(kUpload);
  ASSERT_EQ(uploads.size(), 3u) << "all pictures at once";
  for (const auto& u : uploads) {
    ASSERT_TRUE(u.data);
    EXPECT_TRUE(ui::Image::fromData(*u.data)) << "a picture goes up";
    EXPECT_EQ((*u.data)[0], 0xFF) << "as a JPEG";
  }
  EXPECT_EQ(paramsOf(uploads[0])["group_id"], "g1");
  // The saved pictures are JPEGs numbered in order.
  ASSERT_TRUE(feed->imagesPath);
  EXPECT_TRUE(feed->imagesPath->at(2).ends_with("/images/2"));

  answer(uploads[2], ok({{"pic_id", "p2"}}));
  answer(uploads[0], ok({{"pic_id", "p0"}}));
  EXPECT_TRUE(sentTo(kPost).empty());
  answer(uploads[1], ok({{"pic_id", "p1"}}));
  ASSERT_EQ(sentTo(kPost).size(), 1u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[0])["pic_id"], "p0,p1,p2");
}

TEST_F(KRFeedPulishManagerTest, PictureWithoutIdIsLeftOutOfThePublishedFeed) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "two", 2));
  env_.runUntilIdle();
  auto uploads = sentTo(kUpload);
  ASSERT_EQ(uploads.size(), 2u);
  answer(uploads[1], ok({{"pic_id", nullptr}}));
  answer(uploads[0], ok({{"pic_id", "p0"}}));
  ASSERT_EQ(sentTo(kPost).size(), 1u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[0])["pic_id"], "p0");
  EXPECT_EQ(sentTo(kUpload).size(), 2u) << "nothing uploaded again";
}

TEST_F(KRFeedPulishManagerTest, LostNetworkRetriesOnlyMissingPicturesNoSoonerThanTwentySeconds) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "retry", 3));
  env_.runUntilIdle();
  auto uploads = sentTo(kUpload);
  ASSERT_EQ(uploads.size(), 3u);
  env_.advance(2);
  answer(uploads[1], ok({{"pic_id", "p1"}}));
  answer(uploads[0], std::nullopt);
  env_.advance(2);
  answer(uploads[2], std::nullopt);  // the same attempt: no second retry
  env_.advance(15.9);
  EXPECT_EQ(sentTo(kUpload).size(), 3u) << "no sooner than 20 s after the start";
  env_.advance(0.2);
  auto again = sentTo(kUpload);
  ASSERT_EQ(again.size(), 5u) << "only the pictures without an id";

  // A failed retry waits 20 s after its own start; a connection report in between starts at once.
  answer(again[3], std::nullopt);
  env_.advance(5);
  EXPECT_EQ(sentTo(kUpload).size(), 5u);
  manager_->onConnected(nullptr);
  EXPECT_EQ(sentTo(kUpload).size(), 7u);
  auto third = sentTo(kUpload);
  answer(again[4], ok({{"pic_id", "late"}}));  // an answer of an abandoned attempt still counts
  answer(third[5], ok({{"pic_id", "p0"}}));
  answer(third[6], ok({{"pic_id", "p2"}}));
  ASSERT_EQ(sentTo(kPost).size(), 1u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[0])["pic_id"], "p0,p1,late");
  env_.advance(60);
  EXPECT_EQ(sentTo(kPost).size(), 1u) << "published once";
}

TEST_F(KRFeedPulishManagerTest, TwoRetriesSoonAfterAStartBothWaitForTheSameMoment) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "a"));
  env_.runUntilIdle();
  answer(sentTo(kPost)[0], std::nullopt);
  env_.advance(1);
  manager_->delayInvokePublishQueue();
  env_.advance(3);
  manager_->delayInvokePublishQueue();
  env_.advance(15.9);
  EXPECT_EQ(sentTo(kPost).size(), 1u);
  env_.advance(0.2);
  EXPECT_EQ(sentTo(kPost).size(), 2u) << "one attempt 20 s after the start";
  env_.advance(30);
  EXPECT_EQ(sentTo(kPost).size(), 2u);
}

TEST_F(KRFeedPulishManagerTest, ServiceRefusalDropsTheFeedAndItsFiles) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "bad", 2));
  manager_->pulishFeed(newFeed("g1", "good"));
  env_.runUntilIdle();
  answer(sentTo(kUpload)[0], refused());
  EXPECT_EQ(manager_->needPublishFeeds().size(), 1u);
  EXPECT_EQ(queueFolders().size(), 1u);
  ASSERT_EQ(sentTo(kPost).size(), 1u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[0])["text"], "good");
  answer(sentTo(kUpload)[1], ok({{"pic_id", "p1"}}));  // too late for the dropped feed
  answer(sentTo(kPost)[0], refused());
  EXPECT_TRUE(manager_->needPublishFeeds().empty());
  EXPECT_TRUE(queueFolders().empty());
  EXPECT_EQ(notes_, (std::vector<std::string>{"START bad", "START good"})) << "no finish for a refused feed";
}

// A screen that showed a feed since its start hears once that the queue gave
// it up, with the record it holds and why.
TEST_F(KRFeedPulishManagerTest, AGivenUpPublicationIsReportedOnceWithTheFeedAndTheError) {
  struct Failure {
    FeedPtr feed;
    json userInfo;
  };
  std::vector<Failure> failures;
  base::ScopedObservation observation(
      base::NotificationCenter::defaultCenter(),
      base::NotificationCenter::defaultCenter().addObserver(
          std::string(KRFeedPulishManager::kFeedFailedNotification), nullptr,
          [&](const base::Notification& n) { failures.push_back({std::any_cast<FeedPtr>(n.object), n.userInfo}); }));
  manager_->login();
  auto withPictures = newFeed("g1", "pictures", 2);
  auto plain = newFeed("g1", "plain");
  auto ageing = newFeed("g1", "ageing");
  manager_->pulishFeed(withPictures);
  manager_->pulishFeed(plain);
  manager_->pulishFeed(ageing);
  env_.runUntilIdle();
  ASSERT_TRUE(failures.empty());

  const json refusal = refused();
  const std::string text = KorvaleEngine::getErrorMsgWithReponseDic(refusal).value_or("?");
  answer(sentTo(kUpload)[0], refusal);
  answer(sentTo(kUpload)[1], refusal);  // the dropped feed's other picture: nothing more
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].feed, withPictures) << "the queued record itself";
  EXPECT_EQ(failures[0].userInfo, json({{"error", text}, {"error_code", "20001"}}));

  ASSERT_EQ(sentTo(kPost).size(), 1u);
  answer(sentTo(kPost)[0], refusal);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1].feed, plain);
  EXPECT_EQ(failures[1].userInfo[std::string(KRFeedPulishManager::kFeedFailedErrorKey)], text);

  // Without network the last one waits, until it is too old to send.
  answer(sentTo(kPost)[1], std::nullopt);
  EXPECT_EQ(failures.size(), 2u) << "waiting is no failure";
  env_.setWallClock(env_.now() + KRFeedPulishManager::kFeedExpiry + 1);
  manager_->invokePublishQueue();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[2].feed, ageing);
  EXPECT_EQ(failures[2].userInfo,
            json({{"error", std::string(KRFeedPulishManager::kFeedExpiredText)}}));
  EXPECT_TRUE(manager_->needPublishFeeds().empty());
  EXPECT_TRUE(queueFolders().empty());
  EXPECT_EQ(notes_, (std::vector<std::string>{"START pictures", "START plain", "START ageing"}))
      << "no finish for a feed given up";
}

TEST_F(KRFeedPulishManagerTest, RestartReloadsTheQueueAndSendsOnlyAfterAuthentication) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "kept", 2));
  env_.runUntilIdle();
  auto uploads = sentTo(kUpload);
  answer(uploads[1], ok({{"pic_id", "p1"}}));
  answer(uploads[0], std::nullopt);

  // The process ends; the next one reads the queue from disk.
  KRFeedPulishManager::purgeSharedInstance();
  manager_ = KRFeedPulishManager::shareInstancePtr();
  env_.advance(60);
  sent_.clear();
  manager_->login();
  ASSERT_EQ(manager_->needPublishFeeds().size(), 1u);
  EXPECT_EQ(manager_->needPublishFeeds()[0]->text, "kept");
  env_.advance(60);
  engine_->setIsAuthed(false);
  manager_->onConnected(nullptr);
  EXPECT_TRUE(sent_.empty()) << "nothing before an authentication or connection";
  engine_->setIsAuthed(true);
  manager_->onyondaAuth(nullptr, json::object(), base::Error::make("YondaErrorDomain", 16, ""));
  EXPECT_TRUE(sent_.empty());
  manager_->onyondaAuth(nullptr, json::object(), std::nullopt);
  ASSERT_EQ(sentTo(kUpload).size(), 1u) << "only the picture without an id";
  answer(sentTo(kUpload)[0], ok({{"pic_id", "p0"}}));
  ASSERT_EQ(sentTo(kPost).size(), 1u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[0])["pic_id"], "p0,p1");
}

TEST_F(KRFeedPulishManagerTest, EveryPostOfAFeedCarriesItsPlaceIdAndOneKeyAcrossARestart) {
  manager_->login();
  auto placed = newFeed("g1", "placed");
  placed->addressPoiid = "P9";
  manager_->pulishFeed(placed);
  manager_->pulishFeed(newFeed("g1", "other"));
  env_.runUntilIdle();
  auto first = paramsOf(sentTo(kPost)[0]);
  const std::string key = first.value("publish_key", "");
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(first["poiid"], "P9");
  answer(sentTo(kPost)[0], std::nullopt);  // stored by the service, answer lost
  env_.advance(21);
  ASSERT_EQ(sentTo(kPost).size(), 2u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[1])["publish_key"], key) << "a retry repeats the key";
  answer(sentTo(kPost)[1], std::nullopt);

  // The process ends; the next one sends the same place and key.
  KRFeedPulishManager::purgeSharedInstance();
  manager_ = KRFeedPulishManager::shareInstancePtr();
  sent_.clear();
  manager_->login();
  ASSERT_EQ(manager_->needPublishFeeds().size(), 2u);
  EXPECT_EQ(manager_->needPublishFeeds()[0]->addressPoiid, "P9");
  manager_->onyondaAuth(nullptr, json::object(), std::nullopt);
  ASSERT_EQ(sentTo(kPost).size(), 1u);
  auto resent = paramsOf(sentTo(kPost)[0]);
  EXPECT_EQ(resent["poiid"], "P9");
  EXPECT_EQ(resent["publish_key"], key);
  answer(sentTo(kPost)[0], ok({{"id", "f1"}, {"text", "placed"}}));
  ASSERT_EQ(sentTo(kPost).size(), 2u);
  const std::string otherKey = paramsOf(sentTo(kPost)[1]).value("publish_key", "");
  EXPECT_FALSE(otherKey.empty());
  EXPECT_NE(otherKey, key) << "each feed has its own key";
}

TEST_F(KRFeedPulishManagerTest, AQueuedFeedWithoutAKeyGetsOneThatLastsAcrossRestarts) {
  manager_->login();
  const std::string folder = queueFolder() + "/100";
  ASSERT_TRUE(base::file::createDirectories(folder));
  json old = {{"text", "older"}, {"group_id", "g1"},
              {"created_at", KRCommonUtils::dateFormatterOFUS().string(base::Date::now())}};
  ASSERT_TRUE(base::file::writeAtomically(folder + "/feed", base::json::write(old), nullptr));
  std::string keys[2];
  for (auto& key : keys) {
    KRFeedPulishManager::purgeSharedInstance();
    manager_ = KRFeedPulishManager::shareInstancePtr();
    sent_.clear();
    manager_->login();
    manager_->onyondaAuth(nullptr, json::object(), std::nullopt);
    ASSERT_EQ(sentTo(kPost).size(), 1u);
    key = paramsOf(sentTo(kPost)[0]).value("publish_key", "");
    answer(sentTo(kPost)[0], std::nullopt);
  }
  EXPECT_FALSE(keys[0].empty());
  EXPECT_EQ(keys[0], keys[1]);
}

TEST_F(KRFeedPulishManagerTest, QueueReadAtLoginPutsAnsweredIdsBackInPictureOrder) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "ordered", 3));
  env_.runUntilIdle();
  auto uploads = sentTo(kUpload);
  answer(uploads[2], ok({{"pic_id", "p2"}}));
  answer(uploads[0], ok({{"pic_id", "p0"}}));
  engine_->setIsAuthed(false);  // the post waits for a sign-in that never comes
  engine_->setConnectState(4);
  answer(uploads[1], ok({{"pic_id", "p1"}}));

  KRFeedPulishManager::purgeSharedInstance();
  manager_ = KRFeedPulishManager::shareInstancePtr();
  engine_->setIsAuthed(true);
  engine_->setConnectState(1);
  manager_->login();
  ASSERT_EQ(manager_->needPublishFeeds().size(), 1u);
  EXPECT_EQ(*manager_->needPublishFeeds()[0]->picIds, (std::vector<std::string>{"p0", "p1", "p2"}));
  sent_.clear();
  manager_->onConnected(nullptr);
  EXPECT_TRUE(sentTo(kUpload).empty());
  ASSERT_EQ(sentTo(kPost).size(), 1u);
  EXPECT_EQ(paramsOf(sentTo(kPost)[0])["pic_id"], "p0,p1,p2");
}

TEST_F(KRFeedPulishManagerTest, FeedsOlderThanFortyEightHoursAreDeletedUnsent) {
  manager_->login();
  manager_->pulishFeed(newFeed("g1", "old"));
  env_.runUntilIdle();
  answer(sentTo(kPost)[0], std::nullopt);
  ASSERT_EQ(queueFolders().size(), 1u);

  // At login.
  KRFeedPulishManager::purgeSharedInstance();
  manager_ = KRFeedPulishManager::shareInstancePtr();
  env_.setWallClock(env_.now() + 49 * 3600);
  manager_->login();
  EXPECT_TRUE(manager_->needPublishFeeds().empty());
  EXPECT_TRUE(queueFolders().empty());

  // When it comes up.
  sent_.clear();
  manager_->pulishFeed(newFeed("g1", "ageing"));
  env_.runUntilIdle();
  answer(sentTo(kPost)[0], std::nullopt);
  env_.setWallClock(env_.now() + 172801);
  manager_->invokePublishQueue();
  EXPECT_EQ(sentTo(kPost).size(), 1u);
  EXPECT_TRUE(manager_->needPublishFeeds().empty());
  EXPECT_TRUE(queueFolders().empty());
}

TEST_F(KRFeedPulishManagerTest, PublishingFeedsOfAGroupOrOfFriends) {
  manager_->login();
  engine_->setIsAuthed(false);
  engine_->setConnectState(4);  // requests wait: the feeds stay queued
  auto shared = newFeed("g2", "shared");
  shared->bShareToFriends = 1;
  for (const auto& f : {newFeed("g1", "in g1"), newFeed(std::nullopt, "friends"), shared, newFeed("", "empty")})
    manager_->pulishFeed(f);
  env_.runUntilIdle();
  auto texts = [](const std::vector<FeedPtr>& feeds) {
    std::vector<std::string> out;
    for (const auto& f : feeds) out.push_back(*f->text);
    return out;
  };
  EXPECT_EQ(texts(manager_->getPublishingFeedsBygId(std::nullopt)),
            (std::vector<std::string>{"friends", "shared", "empty"}));
  EXPECT_EQ(texts(manager_->getPublishingFeedsBygId(std::string("g1"))), std::vector<std::string>{"in g1"});
  EXPECT_EQ(texts(manager_->getPublishingFeedsBygId(std::string("g2"))), std::vector<std::string>{"shared"});
  EXPECT_EQ(queueFolders().size(), 4u);
}

// Saving a feed crosses to a background queue and back to the main queue:
// on real threads it arrives in the queue and is posted, without hanging.
TEST(KRFeedPulishManagerThreadsTest, QueuedFeedComesBackToTheMainQueue) {
  base::test::ScopedSandbox sandbox;
  base::markMainThread();
  std::vector<KorvaleEngine::ShortRequest> sent;
  auto engine = test::makeRecordingOfflineEngine(sent);
  engine->setIsAuthed(true);
  auto manager = KRFeedPulishManager::shareInstancePtr();
  manager->login();
  manager->pulishFeed(newFeed("g1", "threads", 2));
  bool done = base::MainQueue::shared().runFor(10, [&] { return sent.size() >= 2; });
  EXPECT_TRUE(done) << "the feed never came back to the main queue";
  EXPECT_EQ(manager->needPublishFeeds().size(), 1u);

  manager->logout();
  manager.reset();
  KRFeedPulishManager::purgeSharedInstance();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
}

}  // namespace
}  // namespace parlix
