/*
 * Turns network readings into a stored kind and a yes/no call to the session. Readings come from
 * start(), which takes one at once, and from the notification handler it installs. Both are mapped
 * by statusFromNetwork() and end in updateInterfaceWithReachability(), where the text held in the
 * settings decides whether anything changed. stop() undoes start() and is also run by the
 * destructor and by a restart.
 */
#include "sdk/Core/Manager/ReachabilityManager.h"

#include <utility>

#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {

std::string ReachabilityManager::netStateForStatus(int status) {
  switch (status) {
    case kWiFi:
      return "WiFi";
    case kWWAN:
      return "WWAN";
    case k3G:
      return "3G";
    case k2G:
      return "2G";
    default:
      return "";
  }
}

int ReachabilityManager::statusFromNetwork(net::NetworkStatus status) {
  switch (status) {
    case net::ReachableViaWiFi:
      return kWiFi;
    case net::ReachableViaWWAN:
      return kWWAN;
    default:
      return kNotReachable;
  }
}

ReachabilityManager::ReachabilityManager(std::function<void(bool)> setIsReachability,
                                         std::shared_ptr<CoreManager> settings)
    : setIsReachability_(std::move(setIsReachability)),
      settings_(settings ? std::move(settings) : CoreManager::sharedInstancePtr()) {}

ReachabilityManager::~ReachabilityManager() { stop(); }

bool ReachabilityManager::updateInterfaceWithReachability(int status) {
  std::string text = netStateForStatus(status);
  // A settings object that has no kind yet differs even from "", so a first reading of not
  // reachable is still stored and reported as false.
  if (settings_->netState() == text) return false;
  settings_->setNetState(text);
  if (setIsReachability_) setIsReachability_(!text.empty());
  return true;
}

bool ReachabilityManager::updateInterfaceWithReachability(const net::Reachability& reachability) {
  return updateInterfaceWithReachability(statusFromNetwork(reachability.currentReachabilityStatus()));
}

void ReachabilityManager::start(std::shared_ptr<net::Reachability> reachability) {
  // Ends an earlier watch first, so a second start() never leaves two observers. A null argument
  // therefore just stops.
  stop();
  if (!reachability) return;
  reachability_ = std::move(reachability);
  const void* sender = reachability_.get();
  auto& center = base::NotificationCenter::defaultCenter();
  // The notification carries the new status; read it from there so that a
  // change and the reading that follows cannot disagree.
  observation_ = base::ScopedObservation(
      center, center.addObserver(this, std::string(net::kReachabilityChangedNotification), sender,
                                 [this](const base::Notification& n) {
                                   int status = kNotReachable;
                                   if (n.userInfo.is_object() && n.userInfo.contains("status") &&
                                       n.userInfo["status"].is_number_integer()) {
                                     // The number is on the net::Reachability scale: a 1 here is
                                     // WWAN and becomes kWWAN, 2.
                                     status = statusFromNetwork(
                                         static_cast<net::NetworkStatus>(n.userInfo["status"].get<int>()));
                                   } else if (reachability_) {
                                     status = statusFromNetwork(reachability_->currentReachabilityStatus());
                                   }
                                   updateInterfaceWithReachability(status);
                                 }));
  updateInterfaceWithReachability(*reachability_);
  reachability_->startNotifier();
}

void ReachabilityManager::stop() {
  // The handler captures a bare this, so the observation goes before the notifier and before the
  // object itself.
  observation_.reset();
  if (reachability_) reachability_->stopNotifier();
  reachability_.reset();
}

}  // namespace parlix
