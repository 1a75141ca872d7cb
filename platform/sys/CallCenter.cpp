/*
 * Holds one process-wide call flag and posts a notification when it changes.
 */
#include "platform/sys/CallCenter.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"

namespace parlix::sys {

namespace call_center {
std::atomic<bool> gInProgress{false};
}  // namespace call_center

CallCenter& CallCenter::shared() {
  static CallCenter center;
  return center;
}

bool CallCenter::hasCallInProgress() const { return call_center::gInProgress.load(); }

void CallCenter::setCallInProgress(bool inProgress) {
  // The exchange stores the new value and returns the old in one step, so setting true twice posts
  // once.
  if (call_center::gInProgress.exchange(inProgress) == inProgress) return;
  base::NotificationCenter::defaultCenter().post(kCallStateNotification, this, {{"inProgress", inProgress}});
}

}  // namespace parlix::sys
