#pragma once
// The push host's side of offline delivery. Each user has at most one push
// subscription (a device token, a window of hours in which pushes may go out,
// and whether they show sender and text), and a list of peers whose offline
// notifications they blocked. When something reaches a user who has no live
// channel, the gateway offers it here; a push that passes the user's settings
// is appended to the outbox, which tests read instead of a real push network.
//
// The outbox has a lock of its own. It reads the store and is called by the
// gateway under the gateway's lock, so it never calls the gateway.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlix::service {

class ServiceStore;

// Data types of a subscription: 0 hides sender and text, 63 shows both.
inline constexpr int64_t kPushDataHidden = 0;
inline constexpr int64_t kPushDataDetails = 63;
// The alert of a push that shows neither sender nor text.
inline constexpr std::string_view kPlainPushAlert = "你收到一条新消息";
// A window bound that reads as "no window" (pushes at any hour).
inline constexpr int64_t kNoPushWindow = -1;

struct PushSubscription {
  std::string deviceToken;
  int64_t startHour = kNoPushWindow;
  int64_t endHour = kNoPushWindow;
  int64_t dataType = kPushDataDetails;
};

// Creates the subscriptions and the offline-notification black list (once
// per store; later calls do nothing harmful).
void ensurePushSchema(ServiceStore& store);
std::optional<PushSubscription> pushSubscriptionOf(ServiceStore& store, const std::string& uid);
// Whether a window bound is one the service takes: -1 or an hour from 0 to 24.
bool isPushWindowBound(int64_t hour);
// Whether `hour` (0-23) lies in [start, end); a window whose start is later
// than its end wraps past midnight, and -1 on either side means any hour.
bool isInPushWindow(int64_t start, int64_t end, int64_t hour);
// What a push says of a chat item of `itemType` (1 text, 2 voice, 4 picture,
// 17 typed body): a text's words, a label for anything else.
std::string pushTextOf(int itemType, const std::string& content);

class PushOutbox {
 public:
  // What was delivered, as far as a push tells of it.
  struct Offer {
    std::string recipient;
    std::string sender;
    std::string text;
    std::string groupId;  // empty for a one-to-one message or a notice
    bool notice = false;
  };
  struct Push {
    std::string uid;
    std::string deviceToken;
    std::string alert;
    int64_t dataType = kPushDataDetails;
    std::string groupId;
    int64_t at = 0;  // service seconds
  };

  // `utcOffsetSeconds`: the service's time zone, east of UTC.
  PushOutbox(std::shared_ptr<ServiceStore> store, int64_t utcOffsetSeconds);

  // Something reached a recipient without a live channel. True when a push
  // went into the outbox.
  bool offer(const Offer& offer);
  // The user has a live channel again: undisturbed groups may push once more.
  void userConnected(const std::string& uid);

  // The outbox keeps the latest pushes only: it stands in for a push
  // network, so it must not grow with what reaches people who are away.
  static constexpr size_t kKeptPushes = 10000;
  std::vector<Push> pushes() const;
  std::vector<Push> pushesTo(const std::string& uid) const;
  void setUtcOffset(int64_t seconds);
  // The service's hour of the day now (0-23).
  int64_t hourNow() const;

 private:
  std::shared_ptr<ServiceStore> store_;
  mutable std::mutex mutex_;
  int64_t utcOffset_;                                         // under mutex_
  std::deque<Push> pushes_;                                   // under mutex_
  std::set<std::pair<std::string, std::string>> undisturbed_;  // (uid, group) pushed once; under mutex_
};

}  // namespace parlix::service
