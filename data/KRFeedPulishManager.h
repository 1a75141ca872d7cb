#pragma once
// The feed publishing queue. A feed from the composer is written with its
// pictures into a folder of the account ("feedsQueue/<second>", a suffix
// "-<n>" keeping feeds of the same second apart) and published in the
// background, one feed at a time: its pictures are uploaded side by side,
// then the feed is posted with the picture ids in picture order. A feed
// without an answer (network away) stays queued across restarts and is
// retried no sooner than 20 s after the last start, or at the next
// authentication or connection, until it is 48 hours old. Each feed carries
// a key of its own, kept in its file, with every post, so a retry after a
// lost answer does not store the feed twice. A service error drops the feed
// and its files. Screens follow through the notifications (object: the
// feed), including the one of a feed given up, and can list a group's queued
// feeds.
//
// One shared instance, logged in with the other per-account managers; after
// login nothing is sent before the SDK reports an authentication or a
// connection. Everything runs on the main thread except writing a new feed's
// files, which runs on a background queue and hands the feed back.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/KorvaleEngineListener.h"
#include "Engine/Services/EngineServices.h"
#include "data/KRFeedPictureQueue.h"
#include "platform/base/Data.h"

namespace parlix {

namespace base {
class Queue;
}

class KRFeedInfo;

class KRFeedPulishManager : public KRAccountService,
                            public KorvaleEngineListener,
                            public std::enable_shared_from_this<KRFeedPulishManager> {
 public:
  using FeedPtr = std::shared_ptr<KRFeedInfo>;
  using Text = std::optional<std::string>;

  static constexpr std::string_view kFeedStartNotification = "KR_FEED_PULISH_FEED_START_NOTIFICATION";
  static constexpr std::string_view kFeedFinishNotification = "KR_FEED_PULISH_FEED_FINISH_NOTIFICATION";
  static constexpr std::string_view kAllFeedFinishNotification = "KR_FEED_PULISH_ALLFEED_FINISH_NOTIFICATION";
  // A feed the queue gave up (the service refused it, or it grew too old to
  // send); object: the feed; userInfo: the error text under kFeedFailedErrorKey
  // and, for a refusal, the service's code under kFeedFailedErrorCodeKey.
  static constexpr std::string_view kFeedFailedNotification = "KR_FEED_PULISH_FEED_FAILED_NOTIFICATION";
  static constexpr std::string_view kFeedFailedErrorKey = "error";
  static constexpr std::string_view kFeedFailedErrorCodeKey = "error_code";
  // The error text of a feed that expired in the queue.
  static constexpr std::string_view kFeedExpiredText = "动态发送超时，未能发布";
  // The flight of a new feed's pictures: a timeline that shows the new feed
  // tells the flight to start; the flight tells the timelines it has ended.
  static constexpr std::string_view kTableScrollFinishNotification = "KR_FEED_TABLESCROL_FINISH_NOTIFICATION";
  static constexpr std::string_view kFeedAnimationFinishNotification =
      "KR_FEED_PULISH_FEED_ANIMATION_FINISH_NOTIFICATION";
  static constexpr std::string_view kQueueFolder = "feedsQueue";
  static constexpr std::string_view kFeedFileName = "feed";
  // Keys of the queue's own in a feed's file, beside the feed's JSON.
  static constexpr std::string_view kPoiidKey = "addressPoiid";
  static constexpr std::string_view kPublishKeyKey = "publish_key";
  // A feed older than this (seconds since its creation) is deleted unsent.
  static constexpr double kFeedExpiry = 172800;
  // A retry waits until this long after the last start of an attempt.
  static constexpr double kRetrySpacing = 20;
  // A published feed's folder goes this long after success.
  static constexpr double kRemoveDelay = 1;

  static KRFeedPulishManager& shareInstance();
  // Made on first use and registered as the engine's feed publishing manager.
  static std::shared_ptr<KRFeedPulishManager> shareInstancePtr();
  static void purgeSharedInstance();

  KRFeedPulishManager();
  ~KRFeedPulishManager() override;
  KRFeedPulishManager(const KRFeedPulishManager&) = delete;
  KRFeedPulishManager& operator=(const KRFeedPulishManager&) = delete;

  // Reads the account's queue (expired or unreadable feeds are deleted) and
  // listens to the engine; publishes nothing yet.
  void login() override;
  // Forgets the queue and the feed being published; the folder stays.
  void logout() override;

  // Oldest first; the first is published next.
  const std::vector<FeedPtr>& needPublishFeeds() const { return needPublishFeeds_; }
  const FeedPtr& publishingFeed() const { return publishingFeed_; }

  // Takes the feed over: saves it with its pictures (`images`) and queues it.
  void pulishFeed(const FeedPtr& feed);
  // The feed's folder, created when missing; "" when nobody is signed in.
  std::string pathForFeed(const FeedPtr& feed);
  // Starts publishing the next feed unless one is under way.
  void invokePublishQueue();
  // The same, no sooner than kRetrySpacing after the last start.
  void delayInvokePublishQueue();
  // Posts the feed with these picture ids.
  void pulishFeed(const FeedPtr& feed, const std::vector<std::string>& picIds);
  void delayRemoveFeedItemAtPath(const std::string& path);
  // A group's queued feeds; for nullopt, those without a group or shared to friends.
  std::vector<FeedPtr> getPublishingFeedsBygId(const Text& groupId) const;
  // The key sent with the feed's posts; "" for a feed not queued.
  std::string publishKeyFor(const FeedPtr& feed) const;

  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;
  void onConnected(YondaSDK* sdk) override;

  // Waits for the background writes of new feeds (tests on real threads).
  void flushWritesForTesting();

 private:
  struct Attempt;

  std::string queueFolder() const;
  // The feed's folder name, chosen once: its creation second, with a suffix
  // when another feed already has that folder.
  std::string folderNameFor(const FeedPtr& feed);
  bool isExpired(const KRFeedInfo& feed) const;
  // Deletes the feed's folder, takes it out of the queue and tells the
  // screens (kFeedFailedNotification) with this error.
  void dropFeed(const FeedPtr& feed, const nlohmann::json& error);
  // The error of a refusal: its text and code.
  static nlohmann::json refusalOf(const std::optional<nlohmann::json>& reply);
  void uploadPictures(const std::shared_ptr<Attempt>& attempt);
  void pictureAnswered(const std::shared_ptr<Attempt>& attempt, size_t index, const std::string& path,
                       const std::optional<nlohmann::json>& reply);
  void writeFeedFile(const FeedPtr& feed);
  // What a feed's file holds: the feed's JSON with the place id and the key.
  static std::string feedFileText(KRFeedInfo& feed, const std::string& publishKey);
  // The non-empty ids of the uploaded pictures, in picture order.
  static std::vector<std::string> idsInPictureOrder(const KRFeedInfo& feed);
  // Ends the current attempt without an answer: retried later.
  void retryLater();

  std::vector<FeedPtr> needPublishFeeds_;
  FeedPtr publishingFeed_;
  std::shared_ptr<Attempt> attempt_;
  double lastInvokTick_ = 0;
  bool hasInvoked_ = false;
  bool retryScheduled_ = false;
  // Folder names of the feeds taken over, by feed.
  std::map<const KRFeedInfo*, std::string> folders_;
  // Publish keys of the feeds taken over, by feed.
  std::map<const KRFeedInfo*, std::string> publishKeys_;
  // The account folder of this sign-in ("" none).
  std::string accountRoot_;
  uint64_t generation_ = 0;
  std::shared_ptr<base::Queue> writeQueue_;
};

}  // namespace parlix
