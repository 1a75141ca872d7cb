/*
 * Decides whether an item for a user who is away becomes a push, and words its alert from stored
 * profiles and groups. offer() checks subscription, hour window, black list and group mode in that
 * order, then builds the Push and appends it to a bounded deque. Subscription and black list are
 * read from the store on each offer, so a changed setting applies to the next item. The mutex
 * guards the UTC offset, the deque and the undisturbed marks, and is not held during store reads.
 */
#include "service/PushOutbox.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/GroupMemberProps.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace push_outbox {

// One subscription per user; the black list holds peers by conversation id
// ("G" and the group id for a group).
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS shell_push (uid TEXT PRIMARY KEY, device_token TEXT NOT NULL,"
    " start_time INTEGER, end_time INTEGER, data_type INTEGER);"
    "CREATE TABLE IF NOT EXISTS contact_apn_blocks (uid TEXT NOT NULL, peer TEXT NOT NULL,"
    " PRIMARY KEY (uid, peer));";

constexpr int kItemText = 1;
constexpr int kItemVoice = 2;
constexpr int kItemPicture = 4;

constexpr int64_t kSecondsPerDay = 24 * 3600;

// `peer` must have the form offer() builds: a bare uid for a person, "G700" for group 700.
bool blocked(ServiceStore& store, const std::string& uid, const std::string& peer) {
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT 1 FROM contact_apn_blocks WHERE uid = ? AND peer = ?");
    s.bind(1, uid);
    s.bind(2, peer);
    return s.executeStep();
  });
}

std::string nameOf(ServiceStore& store, const std::string& uid) {
  auto profile = store.user(uid);
  std::string name = profile ? base::json::stringForKey(*profile, "name") : std::string();
  return name.empty() ? uid : name;
}

std::string groupNameOf(ServiceStore& store, const std::string& gid) {
  auto group = store.group(gid);
  std::string name = group ? base::json::stringForKey(group->info, "name") : std::string();
  return name.empty() ? gid : name;
}

// What the push says: sender (and group) with the text, or nothing of either.
std::string alertOf(ServiceStore& store, const PushOutbox::Offer& offer, int64_t dataType) {
  if (dataType == kPushDataHidden) return std::string(kPlainPushAlert);
  // A sender the store does not know is left out of the alert, so nameOf()'s fallback to the uid
  // serves only stored users with an empty name.
  const bool fromUser = !offer.sender.empty() && store.user(offer.sender).has_value();
  std::string who = fromUser ? nameOf(store, offer.sender) : std::string();
  // Bob in Crew gives "Bob(Crew)"; with no known sender it is "(Crew)".
  if (!offer.groupId.empty()) who += "(" + groupNameOf(store, offer.groupId) + ")";
  if (who.empty()) return offer.text.empty() ? std::string(kPlainPushAlert) : offer.text;
  return offer.text.empty() ? who : who + ": " + offer.text;
}

}  // namespace push_outbox

void ensurePushSchema(ServiceStore& store) { store.ensureSchema(push_outbox::kSchema); }

std::optional<PushSubscription> pushSubscriptionOf(ServiceStore& store, const std::string& uid) {
  ensurePushSchema(store);
  return store.with([&](SQLite::Database& db) -> std::optional<PushSubscription> {
    SQLite::Statement s(db, "SELECT device_token, start_time, end_time, data_type FROM shell_push WHERE uid = ?");
    s.bind(1, uid);
    if (!s.executeStep()) return std::nullopt;
    PushSubscription sub;
    sub.deviceToken = s.getColumn(0).getString();
    // A NULL column keeps the struct's default, so a row with just a token pushes at any hour and
    // with details.
    if (!s.getColumn(1).isNull()) sub.startHour = s.getColumn(1).getInt64();
    if (!s.getColumn(2).isNull()) sub.endHour = s.getColumn(2).getInt64();
    if (!s.getColumn(3).isNull()) sub.dataType = s.getColumn(3).getInt64();
    return sub;
  });
}

// 24 is accepted because the end is exclusive: only [0, 24) covers hour 23.
bool isPushWindowBound(int64_t hour) { return hour == kNoPushWindow || (hour >= 0 && hour <= 24); }

bool isInPushWindow(int64_t start, int64_t end, int64_t hour) {
  if (start == kNoPushWindow || end == kNoPushWindow) return true;
  // Equal bounds give an empty window: 5 to 5 holds no hour.
  if (start <= end) return hour >= start && hour < end;
  // For 22 to 8, hour 23 passes the first test and 7 the second, while 8 and 21 fail both.
  return hour >= start || hour < end;
}

std::string pushTextOf(int itemType, const std::string& content) {
  if (itemType == push_outbox::kItemVoice) return "[语音]";
  if (itemType == push_outbox::kItemPicture) return "[图片]";
  if (itemType != push_outbox::kItemText) return "[消息]";
  // A typed body travels as a text item: {"id": type, "body": {...}}.
  auto body = base::json::parse(content);
  // Anything but an object with a "body" is the user's own words, even when it parses: a typed
  // "42" is shown as it is.
  if (!body || !body->is_object() || !body->contains("body")) return content;
  const nlohmann::json inner = base::json::dictForKey(*body, "body");
  std::string text = base::json::stringForKey(inner, "text");
  return text.empty() ? "[消息]" : text;
}

PushOutbox::PushOutbox(std::shared_ptr<ServiceStore> store, int64_t utcOffsetSeconds)
    : store_(std::move(store)), utcOffset_(utcOffsetSeconds) {
  ensurePushSchema(*store_);
  ensureGroupMemberPropsSchema(*store_);
}

bool PushOutbox::offer(const Offer& offer) {
  auto sub = pushSubscriptionOf(*store_, offer.recipient);
  if (!sub || sub->deviceToken.empty()) return false;
  // hourNow() locks mutex_ itself, and std::mutex is not recursive, so this must stay outside the
  // locked block below.
  const int64_t hour = hourNow();
  if (!isInPushWindow(sub->startHour, sub->endHour, hour)) return false;
  // A group item is looked up by its group alone, so blocking Bob does not silence him in groups.
  const std::string peer = offer.groupId.empty() ? offer.sender : "G" + offer.groupId;
  if (!peer.empty() && push_outbox::blocked(*store_, offer.recipient, peer)) return false;
  // Stays empty for one-to-one items and notices; an empty optional equals neither mode, so both
  // comparisons fail.
  std::optional<std::string> remind;
  if (!offer.groupId.empty()) {
    remind = groupRemindOf(*store_, offer.groupId, offer.recipient);
    if (remind == kRemindShielded) return false;
  }
  Push push;
  push.uid = offer.recipient;
  push.deviceToken = sub->deviceToken;
  push.dataType = sub->dataType;
  push.alert = push_outbox::alertOf(*store_, offer, sub->dataType);
  push.groupId = offer.groupId;
  push.at = static_cast<int64_t>(base::Clock::now());
  {
    std::lock_guard lock(mutex_);
    // The mark is set after the other checks, so an item dropped by the window does not use up the
    // group's one push. Sharing the lock with the append keeps two offers from both passing.
    if (remind == kRemindUndisturb && !undisturbed_.insert({offer.recipient, offer.groupId}).second) return false;
    pushes_.push_back(push);
    if (pushes_.size() > kKeptPushes) pushes_.pop_front();
  }
  // Never the alert: it may carry the sender's words.
  PLX_LOG_INFO("push: {} for user {} (data type {}, hour {})",
               offer.notice ? "a notice" : offer.groupId.empty() ? "a message" : "a group message", push.uid,
               push.dataType, hour);
  return true;
}

void PushOutbox::userConnected(const std::string& uid) {
  std::lock_guard lock(mutex_);
  std::erase_if(undisturbed_, [&](const auto& held) { return held.first == uid; });
}

// Returns a copy, so the caller can walk it while offers go on.
std::vector<PushOutbox::Push> PushOutbox::pushes() const {
  std::lock_guard lock(mutex_);
  return {pushes_.begin(), pushes_.end()};
}

std::vector<PushOutbox::Push> PushOutbox::pushesTo(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<Push> out;
  for (const auto& p : pushes_)
    if (p.uid == uid) out.push_back(p);
  return out;
}

void PushOutbox::setUtcOffset(int64_t seconds) {
  std::lock_guard lock(mutex_);
  utcOffset_ = seconds;
}

int64_t PushOutbox::hourNow() const {
  int64_t offset = 0;
  {
    std::lock_guard lock(mutex_);
    offset = utcOffset_;
  }
  const int64_t local = static_cast<int64_t>(base::Clock::now()) + offset;
  // % keeps the sign of a negative time: -3600 becomes 82800 after adding a day, which is hour 23.
  // The second % brings other values back below a day.
  const int64_t secondOfDay = ((local % push_outbox::kSecondsPerDay) + push_outbox::kSecondsPerDay) %
                              push_outbox::kSecondsPerDay;
  return secondOfDay / 3600;
}

}  // namespace parlix::service
