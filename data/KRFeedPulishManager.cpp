/*
 * Publishes feeds one after another for the signed-in account and keeps each in its own folder on
 * disk, pictures plus a JSON record, until it is sent, refused or expired. A new feed is written
 * on a serial queue, then joins needPublishFeeds_ on the main thread. invokePublishQueue takes the
 * front feed, uploads the pictures without a recorded answer and then posts the feed with the ids.
 * A missing reply leaves the feed queued for a later retry, while an error reply drops it. Late
 * callbacks are recognised by generation_, which changes at login and logout, and by comparing
 * their Attempt with attempt_.
 */
#include "data/KRFeedPulishManager.h"

#include <algorithm>

#include "Engine/Api/KRFeedPostRequest.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "data/KRFeedPictureQueue.h"
#include "platform/base/Clock.h"
#include "platform/base/Date.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_feed_pulish_manager {

using FeedPtr = KRFeedPulishManager::FeedPtr;

base::SharedInstance<KRFeedPulishManager>& sharedSlot() {
  static auto& slot = base::SharedInstance<KRFeedPulishManager>::forProcess();
  return slot;
}

// The raw pointer identifies the sender, while the std::any carries the owning pointer, so a
// listener can keep the feed alive after the queue lets go of it.
void postFeed(std::string_view name, const FeedPtr& feed, nlohmann::json userInfo = nullptr) {
  base::NotificationCenter::defaultCenter().post(name, feed.get(), std::move(userInfo), std::any(feed));
}

// An absent list is treated as an empty one.
std::vector<std::string> listOf(const std::optional<std::vector<std::string>>& list) {
  return list.value_or(std::vector<std::string>{});
}

constexpr int kPublishKeyLength = 24;

}  // namespace kr_feed_pulish_manager

// One publishing attempt of the current feed: the pictures it uploads and
// the ids answered so far, by their place among them.
struct KRFeedPulishManager::Attempt {
  kr_feed_pulish_manager::FeedPtr feed;
  // Fixed once the attempt starts, because the indexes in `answered` refer to places in this list.
  std::vector<std::string> pending;
  // Keyed by index so that a repeated answer counts once; the attempt is complete when it has as
  // many entries as `pending`.
  std::map<size_t, std::string> answered;
};

// --- Shared instance -----------------------------------------------------------------------------

KRFeedPulishManager& KRFeedPulishManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KRFeedPulishManager> KRFeedPulishManager::shareInstancePtr() {
  bool created = false;
  auto manager = kr_feed_pulish_manager::sharedSlot().get([] { return std::make_shared<KRFeedPulishManager>(); }, &created);
  // Registered only by the call that created the manager, so later calls don't replace what
  // EngineServices holds.
  if (created) EngineServices::setFeedPulishManager(manager);
  return manager;
}

void KRFeedPulishManager::purgeSharedInstance() {
  std::shared_ptr<KRFeedPulishManager> old = kr_feed_pulish_manager::sharedSlot().reset();
  // Cleared only while it is still the purged manager; a different one registered since then
  // stays.
  if (old && EngineServices::feedPulishManager() == old) EngineServices::setFeedPulishManager(nullptr);
}

// A serial queue writes the feeds one at a time, in the order they were queued.
KRFeedPulishManager::KRFeedPulishManager() : writeQueue_(base::SerialQueue::make("feedsQueue")) {}

KRFeedPulishManager::~KRFeedPulishManager() = default;

// --- Account -------------------------------------------------------------------------------------

void KRFeedPulishManager::login() {
  // Raised first, so that writes, replies and retries started under the previous login fail their
  // generation check and leave the new queue alone.
  ++generation_;
  needPublishFeeds_.clear();
  publishingFeed_.reset();
  attempt_.reset();
  // Both maps are keyed by the feed's address, so they must be emptied with the feeds: a later
  // feed could be allocated at the same address.
  folders_.clear();
  publishKeys_.clear();
  auto engine = KorvaleEngine::shareInstancePtr();
  accountRoot_ = engine ? engine->getCurrentAccoutDocDirectory() : std::string();
  if (engine) engine->addNoTagYondaDelegate(shared_from_this());

  std::string folder = queueFolder();
  if (folder.empty()) return;
  auto names = base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
  // Folder names begin with the creation second, so sorting puts older feeds first, for example
  // "1700000000", "1700000000-1", "1700000005".
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    auto dir = base::file::appendPathComponent(folder, name);
    if (!dir || !base::file::isDirectory(*dir)) continue;
    auto text = base::file::readString(*dir + "/" + std::string(kFeedFileName));
    auto dict = text ? base::json::parse(*text) : std::nullopt;
    // The record is written after the pictures, so a folder whose writing was cut short has none
    // and is removed here.
    if (!dict || !dict->is_object()) {
      base::file::remove(*dir);
      continue;
    }
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(*dict);
    // Removed without a notification, unlike dropFeed, since this feed has not been put in the
    // queue yet.
    if (isExpired(*feed)) {
      base::file::remove(*dir);
      continue;
    }
    // Uploads answered in any order; put the pairs back in picture order.
    auto paths = kr_feed_pulish_manager::listOf(feed->imagesPath);
    auto uploaded = kr_feed_pulish_manager::listOf(feed->hasUpdateImagesPath);
    auto ids = kr_feed_pulish_manager::listOf(feed->picIds);
    // Handles just feeds whose pictures are all answered. With paths a, b, uploaded b, a and ids
    // 8, 5, the lists become a, b and 5, 8. Partly uploaded feeds keep their answer order, which
    // idsInPictureOrder sorts out when they are posted.
    if (!ids.empty() && ids.size() == paths.size() && uploaded.size() == ids.size()) {
      std::vector<std::string> orderedIds, orderedPaths;
      for (const auto& path : paths) {
        auto at = std::find(uploaded.begin(), uploaded.end(), path);
        if (at == uploaded.end()) continue;
        orderedPaths.push_back(path);
        orderedIds.push_back(ids[static_cast<size_t>(at - uploaded.begin())]);
      }
      // If some path has no match in `uploaded`, the stored pairs are left as they were.
      if (orderedIds.size() == ids.size()) {
        feed->picIds = std::move(orderedIds);
        feed->hasUpdateImagesPath = std::move(orderedPaths);
        feed->setJsonString(std::nullopt);
      }
    }
    // The record's own JSON has no place id; the queue keeps it beside.
    if (const auto* poiid = base::json::find(*dict, kPoiidKey); poiid && poiid->is_string())
      feed->addressPoiid = poiid->get<std::string>();
    // Must precede writeFeedFile below, which looks up the folder here and does nothing without
    // it.
    folders_[feed.get()] = name;
    const auto* key = base::json::find(*dict, kPublishKeyKey);
    if (key && key->is_string() && !key->get_ref<const std::string&>().empty()) {
      publishKeys_[feed.get()] = key->get<std::string>();
    } else {
      // A record without a key gets one that is written back at once, so the next login reads the
      // same key instead of making another.
      publishKeys_[feed.get()] = KRCommonUtils::getRandomStringForLength(kr_feed_pulish_manager::kPublishKeyLength);
      writeFeedFile(feed);
    }
    // Loading sends nothing; publishing starts with an engine callback or the next queued feed.
    needPublishFeeds_.push_back(std::move(feed));
  }
}

void KRFeedPulishManager::logout() {
  // Just the memory is cleared. The folders stay on disk, and the account's next login loads them
  // again. A write already under way has its own copy of the path and completes, but its feed no
  // longer joins the queue.
  ++generation_;
  needPublishFeeds_.clear();
  publishingFeed_.reset();
  attempt_.reset();
  folders_.clear();
  publishKeys_.clear();
  accountRoot_.clear();
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(shared_from_this());
}

// --- Folders -------------------------------------------------------------------------------------

std::string KRFeedPulishManager::queueFolder() const {
  // Empty while nobody is signed in. Callers must check for that before appending a name, or the
  // path would start at the file system root.
  return accountRoot_.empty() ? std::string() : accountRoot_ + "/" + std::string(kQueueFolder);
}

// The first call chooses the name and later calls repeat it, for as long as folders_ knows the
// feed.
std::string KRFeedPulishManager::folderNameFor(const kr_feed_pulish_manager::FeedPtr& feed) {
  auto known = folders_.find(feed.get());
  if (known != folders_.end()) return known->second;
  const auto second = static_cast<int64_t>(feed->crateAt ? feed->crateAt->timeIntervalSince1970() : 0);
  // Also checks names already handed out, since such a folder need not exist on disk yet.
  std::string name = KRFeedPictureQueue::freeFolderName(queueFolder(), second, [this](const std::string& name) {
    for (const auto& [other, used] : folders_)
      if (used == name) return true;
    return false;
  });
  folders_[feed.get()] = name;
  return name;
}

// Creates the folder as a side effect. The result is empty for a null feed or when signed out, and
// in those cases no name is taken.
std::string KRFeedPulishManager::pathForFeed(const kr_feed_pulish_manager::FeedPtr& feed) {
  std::string folder = queueFolder();
  if (!feed || folder.empty()) return {};
  std::string path = folder + "/" + folderNameFor(feed);
  base::file::createDirectories(path);
  return path;
}

// A feed without a date counts as created in 1970, so its age is the whole time since then.
bool KRFeedPulishManager::isExpired(const KRFeedInfo& feed) const {
  const double created = feed.crateAt ? feed.crateAt->timeIntervalSince1970() : 0;
  return base::Date::now().timeIntervalSince1970() - created > kFeedExpiry;
}

// Removes the feed from disk, from both maps and from the queue, but leaves publishingFeed_ and
// attempt_ for the caller to reset. Don't pass an element of needPublishFeeds_ itself: std::erase
// would change or destroy it while `feed` still refers to it.
void KRFeedPulishManager::dropFeed(const kr_feed_pulish_manager::FeedPtr& feed, const nlohmann::json& error) {
  auto folder = folders_.find(feed.get());
  if (folder != folders_.end()) {
    if (!queueFolder().empty()) base::file::remove(queueFolder() + "/" + folder->second);
    folders_.erase(folder);
  }
  publishKeys_.erase(feed.get());
  std::erase(needPublishFeeds_, feed);
  // Screens showing the feed since its start take it out again.
  kr_feed_pulish_manager::postFeed(kFeedFailedNotification, feed, error);
}

// The message entry is present even if empty; the code entry is added only when the reply has one.
nlohmann::json KRFeedPulishManager::refusalOf(const std::optional<nlohmann::json>& reply) {
  nlohmann::json error = {{std::string(kFeedFailedErrorKey), KorvaleEngine::getErrorMsgWithReponseDic(reply).value_or("")}};
  if (auto code = KorvaleEngine::getErrorCodeWithReponseDic(reply)) error[std::string(kFeedFailedErrorCodeKey)] = *code;
  return error;
}

void KRFeedPulishManager::delayRemoveFeedItemAtPath(const std::string& path) {
  if (path.empty()) return;
  // Captures just the path, so the removal doesn't depend on the manager still existing or the
  // account still being signed in.
  base::mainQueue().after(kRemoveDelay, [path] { base::file::remove(path); });
}

void KRFeedPulishManager::writeFeedFile(const kr_feed_pulish_manager::FeedPtr& feed) {
  auto folder = folders_.find(feed.get());
  // A feed already finished or dropped has no entry, so its record is not written again.
  if (folder == folders_.end() || queueFolder().empty()) return;
  // Cleared so that feedFileText builds on the feed's current lists rather than on text stored
  // earlier.
  feed->setJsonString(std::nullopt);
  std::string path = queueFolder() + "/" + folder->second + "/" + std::string(kFeedFileName);
  base::Error error;
  if (!base::file::writeAtomically(path, feedFileText(*feed, publishKeyFor(feed)), &error))
    PLX_LOG_WARN("cannot write a queued feed: {}", error.description);
}

// Adds the two entries that login reads back separately. The key is a parameter because this also
// runs on the write queue, while publishKeys_ belongs to the main thread.
std::string KRFeedPulishManager::feedFileText(KRFeedInfo& feed, const std::string& publishKey) {
  auto dict = base::json::parse(feed.jsonString()).value_or(nlohmann::json::object());
  if (feed.addressPoiid) dict[std::string(kPoiidKey)] = *feed.addressPoiid;
  if (!publishKey.empty()) dict[std::string(kPublishKeyKey)] = publishKey;
  return base::json::write(dict);
}

// An empty result means no key is known, and feedFileText then leaves the entry out.
std::string KRFeedPulishManager::publishKeyFor(const kr_feed_pulish_manager::FeedPtr& feed) const {
  auto key = feed ? publishKeys_.find(feed.get()) : publishKeys_.end();
  return key == publishKeys_.end() ? std::string() : key->second;
}

// --- Queuing -------------------------------------------------------------------------------------

void KRFeedPulishManager::pulishFeed(const kr_feed_pulish_manager::FeedPtr& feed) {
  if (!feed) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine) feed->userInfo = engine->userInfo();
  // Set before pathForFeed, which derives the folder name from this second; expiry is counted from
  // it too.
  feed->crateAt = base::Date::now();
  const std::string folder = pathForFeed(feed);  // the name is taken here, on the main thread
  if (folder.empty()) {
    PLX_LOG_WARN("feed not queued: nobody is signed in");
    return;
  }
  // Made once per feed and stored in its record, so a retry posts under the same key, even after a
  // restart.
  const std::string publishKey = KRCommonUtils::getRandomStringForLength(kr_feed_pulish_manager::kPublishKeyLength);
  publishKeys_[feed.get()] = publishKey;
  std::weak_ptr<KRFeedPulishManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  // The task works on captured copies and touches no member of the manager; `weak` is locked
  // later, on the main thread.
  writeQueue_->async([weak, generation, feed, folder, publishKey] {
    // Pictures go first because the record lists their paths.
    std::vector<std::string> paths = KRFeedPictureQueue::writePictures(folder, feed->images);
    feed->imagesPath = std::move(paths);
    feed->setJsonString(std::nullopt);
    base::Error error;
    if (!base::file::writeAtomically(folder + "/" + std::string(kFeedFileName), feedFileText(*feed, publishKey), &error))
      PLX_LOG_WARN("cannot write a queued feed: {}", error.description);
    base::mainQueue().async([weak, generation, feed] {
      auto self = weak.lock();
      // If the account changed during the write, the files remain in the old account's folder for
      // its next login.
      if (!self || self->generation_ != generation) return;
      // Queued before the notification, so a listener calling getPublishingFeedsBygId already
      // finds the feed.
      self->needPublishFeeds_.push_back(feed);
      kr_feed_pulish_manager::postFeed(kFeedStartNotification, feed);
      self->invokePublishQueue();
    });
  });
}

// With a group, only an exact match counts. Without one, feeds that have no group match, and so do
// group feeds shared to friends: a feed of group "7" with bShareToFriends set to 1 is listed both
// for "7" and for no group.
std::vector<kr_feed_pulish_manager::FeedPtr> KRFeedPulishManager::getPublishingFeedsBygId(const Text& groupId) const {
  std::vector<kr_feed_pulish_manager::FeedPtr> out;
  for (const auto& feed : needPublishFeeds_) {
    bool wanted = groupId ? feed->groupId == groupId
                          : (!feed->groupId || feed->groupId->empty() || feed->bShareToFriends != 0);
    if (wanted) out.push_back(feed);
  }
  return out;
}

// --- Publishing ----------------------------------------------------------------------------------

void KRFeedPulishManager::invokePublishQueue() {
  // Noted even when nothing gets started, so each call pushes back the earliest moment of a
  // delayed retry.
  lastInvokTick_ = base::Clock::uptime();
  hasInvoked_ = true;
  // A set publishingFeed_ means an attempt is running; whoever ends it resets the field and calls
  // this again.
  if (needPublishFeeds_.empty() || publishingFeed_) return;
  publishingFeed_ = needPublishFeeds_.front();
  // Each dropFeed takes the expired feed out of the queue, so front() is the next one and the loop
  // ends at a fresh feed or an empty queue.
  while (isExpired(*publishingFeed_)) {
    dropFeed(publishingFeed_, {{std::string(kFeedFailedErrorKey), std::string(kFeedExpiredText)}});
    publishingFeed_.reset();
    if (needPublishFeeds_.empty()) return;
    publishingFeed_ = needPublishFeeds_.front();
  }
  auto attempt = std::make_shared<Attempt>();
  attempt->feed = publishingFeed_;
  auto uploaded = kr_feed_pulish_manager::listOf(publishingFeed_->hasUpdateImagesPath);
  // With pictures a, b, c and b already answered, `pending` is a, c, so index 1 in an answer means
  // c.
  for (const auto& path : kr_feed_pulish_manager::listOf(publishingFeed_->imagesPath))
    if (std::find(uploaded.begin(), uploaded.end(), path) == uploaded.end()) attempt->pending.push_back(path);
  // Set before any upload, since answers compare their attempt with this field.
  attempt_ = attempt;
  // Reached by feeds without pictures and by those whose uploads were all answered earlier, for
  // example when just the final post got no reply.
  if (attempt->pending.empty()) {
    pulishFeed(publishingFeed_, idsInPictureOrder(*publishingFeed_));
    return;
  }
  uploadPictures(attempt);
}

void KRFeedPulishManager::uploadPictures(const std::shared_ptr<Attempt>& attempt) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<KRFeedPulishManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  // Copied: an answer may come before the loop ends.
  const std::vector<std::string> pending = attempt->pending;
  // Without the inBackground argument the pictures are encoded and sent on this thread before the
  // call returns.
  KRFeedPictureQueue::uploadPictures(
      engine, attempt->feed->groupId, pending,
      [weak, generation, attempt, pending](size_t index, int32_t, const std::optional<nlohmann::json>& reply) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->pictureAnswered(attempt, index, pending[index], reply);
      });
}

// Tells apart `current`, an answer to the running attempt, and `queued`, a feed still waiting to
// be sent. An id is worth recording for a queued feed, but only a current answer may move the
// queue on.
void KRFeedPulishManager::pictureAnswered(const std::shared_ptr<Attempt>& attempt, size_t index,
                                          const std::string& path, const std::optional<nlohmann::json>& reply) {
  const kr_feed_pulish_manager::FeedPtr& feed = attempt->feed;
  const bool current = attempt_ == attempt;
  const bool queued = std::find(needPublishFeeds_.begin(), needPublishFeeds_.end(), feed) != needPublishFeeds_.end();
  if (!reply) {
    // retryLater clears attempt_, so further missing replies of the same attempt are no longer
    // current and don't ask for another retry.
    if (current) retryLater();
    return;
  }
  if (KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    if (!current) return;  // a later attempt asks again
    // One refused picture drops the whole feed, and the queue goes on to the next.
    dropFeed(feed, refusalOf(reply));
    publishingFeed_.reset();
    attempt_.reset();
    invokePublishQueue();
    return;
  }
  // The feed may have been sent or dropped since the upload began.
  if (!queued) return;
  // A reply without an id is recorded as an empty one, which keeps the picture from being uploaded
  // again.
  std::string id = KRFeedPictureQueue::picIdOf(*reply).value_or("");
  // An answer of an abandoned attempt still counts, once per picture.
  auto uploaded = kr_feed_pulish_manager::listOf(feed->hasUpdateImagesPath);
  if (std::find(uploaded.begin(), uploaded.end(), path) == uploaded.end()) {
    auto ids = kr_feed_pulish_manager::listOf(feed->picIds);
    // Ids and paths grow together, in the order of the answers, because position is what pairs
    // them. The record is then written at once, so a restart uploads only what is left.
    ids.push_back(id);
    uploaded.push_back(path);
    feed->picIds = std::move(ids);
    feed->hasUpdateImagesPath = std::move(uploaded);
    writeFeedFile(feed);
  }
  if (!current) return;
  // Counted even if an earlier attempt already recorded this picture, otherwise the current
  // attempt would not complete.
  attempt->answered[index] = id;
  if (attempt->answered.size() < attempt->pending.size()) return;
  auto ordered = idsInPictureOrder(*feed);
  if (ordered.size() == kr_feed_pulish_manager::listOf(feed->imagesPath).size()) {
    pulishFeed(feed, ordered);
    return;
  }
  // A picture came back without an id: the feed goes without it.
  publishingFeed_.reset();
  attempt_.reset();
  // The restart finds nothing pending, since the picture without an id is listed as uploaded. With
  // three pictures and one empty id, the feed is posted with two ids.
  invokePublishQueue();
}

std::vector<std::string> KRFeedPulishManager::idsInPictureOrder(const KRFeedInfo& feed) {
  auto uploaded = kr_feed_pulish_manager::listOf(feed.hasUpdateImagesPath);
  auto ids = kr_feed_pulish_manager::listOf(feed.picIds);
  std::map<std::string, std::string> idByPath;
  // Stops at the shorter list, and emplace keeps the first id if a path occurs twice.
  for (size_t i = 0; i < uploaded.size() && i < ids.size(); ++i) idByPath.emplace(uploaded[i], ids[i]);
  return KRFeedPictureQueue::idsInPictureOrder(kr_feed_pulish_manager::listOf(feed.imagesPath), idByPath);
}

void KRFeedPulishManager::pulishFeed(const kr_feed_pulish_manager::FeedPtr& feed, const std::vector<std::string>& picIds) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feed) return;
  std::weak_ptr<KRFeedPulishManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  auto attempt = attempt_;
  int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak, generation, attempt, feed](int32_t, const std::optional<nlohmann::json>& reply,
                                        const std::optional<base::Error>&) {
        auto self = weak.lock();
        // The attempt is compared as well as the generation, so a late reply to an abandoned
        // attempt cannot finish or drop the feed.
        if (!self || self->generation_ != generation || self->attempt_ != attempt) return;
        if (!reply) {
          self->retryLater();
          return;
        }
        if (KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          self->dropFeed(feed, refusalOf(reply));
        } else {
          // Fetched before folders_ forgets the feed; afterwards pathForFeed would choose and
          // create a new folder.
          std::string path = self->pathForFeed(feed);
          const auto* result = base::json::find(*reply, "result");
          if (result) feed->setFeedInfoByDic(*result);
          feed->images.clear();
          self->delayRemoveFeedItemAtPath(path);
          self->folders_.erase(feed.get());
          self->publishKeys_.erase(feed.get());
          std::erase(self->needPublishFeeds_, feed);
          // publishingFeed_ is still set while listeners run, so a listener that calls
          // invokePublishQueue starts nothing.
          kr_feed_pulish_manager::postFeed(kFeedFinishNotification, feed);
          // Sent when a successful post empties the queue; dropFeed doesn't send it.
          if (self->needPublishFeeds_.empty()) kr_feed_pulish_manager::postFeed(kAllFeedFinishNotification, feed);
        }
        self->publishingFeed_.reset();
        self->attempt_.reset();
        self->invokePublishQueue();
      },
      tag);
  base::Error error;
  if (!KRFeedPostRequest::post(*engine, feed->groupId, feed->text, picIds, feed->longitude, feed->latitude,
                               feed->address, feed->addressPoiid, feed->isTop, feed->bShareToWeibo,
                               feed->bShareToFriends, publishKeyFor(feed), tag, &error))
    PLX_LOG_WARN("feed not sent: {}", error.description);  // the block hears of it
}

// The feed keeps its place in the queue along with its recorded uploads, so the next attempt sends
// just the remaining pictures.
void KRFeedPulishManager::retryLater() {
  publishingFeed_.reset();
  attempt_.reset();
  delayInvokePublishQueue();
}

// Keeps retries at least kRetrySpacing after the last invokePublishQueue. Were the spacing 30
// seconds and that call 12 seconds ago, the timer would be set for 18.
void KRFeedPulishManager::delayInvokePublishQueue() {
  const double since = base::Clock::uptime() - lastInvokTick_;
  if (hasInvoked_ && since < kRetrySpacing) {
    if (retryScheduled_) return;  // one retry at the moment already chosen
    retryScheduled_ = true;
    std::weak_ptr<KRFeedPulishManager> weak = weak_from_this();
    const uint64_t generation = generation_;
    base::mainQueue().after(kRetrySpacing - since, [weak, generation] {
      auto self = weak.lock();
      if (!self) return;
      // Reset before the generation check, because login and logout leave the flag alone and a set
      // flag would block later retries.
      self->retryScheduled_ = false;
      // An attempt started meanwhile moves the moment on.
      if (self->generation_ == generation) self->delayInvokePublishQueue();
    });
    return;
  }
  invokePublishQueue();
}

// --- Engine callbacks ----------------------------------------------------------------------------

void KRFeedPulishManager::onyondaAuth(YondaSDK*, const nlohmann::json&, const Err& error) {
  // Successful authentication starts the feeds that login loaded, without waiting for the retry
  // spacing.
  if (!error) invokePublishQueue();
}

void KRFeedPulishManager::onConnected(YondaSDK*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // A connection that is not authenticated yet is left to onyondaAuth.
  if (engine && engine->isAuthed()) invokePublishQueue();
}

// The empty task runs after the writes queued before it, so they are done on return. The
// main-thread step that adds a feed to the queue may still be waiting.
void KRFeedPulishManager::flushWritesForTesting() { writeQueue_->sync([] {}); }

}  // namespace parlix
