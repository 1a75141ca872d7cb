#pragma once
// Watches the device's network and tells the session when it comes and goes.
//
// The network kind is kept in the SDK settings as a text ("" not reachable,
// "WiFi", "WWAN", "3G", "2G"). The session hears of a change only when that
// text changes, so repeated readings of the same status do nothing.
//
// Status numbers used here: 0 not reachable, 1 Wi-Fi, 2 WWAN, 3 3G, 4 2G.
// net::Reachability numbers its statuses differently (1 is WWAN, 2 Wi-Fi);
// statusFromNetwork() converts, so a cellular link is never stored as "WiFi".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace parlix {

class CoreManager;

class ReachabilityManager {
 public:
  enum Status : int { kNotReachable = 0, kWiFi = 1, kWWAN = 2, k3G = 3, k2G = 4 };

  // The network-kind text of a status; an unknown status counts as not reachable.
  static std::string netStateForStatus(int status);
  static int statusFromNetwork(net::NetworkStatus status);

  // `setIsReachability` is the session's reaction (reachable or not);
  // `settings` defaults to the shared SDK settings.
  explicit ReachabilityManager(std::function<void(bool reachable)> setIsReachability,
                               std::shared_ptr<CoreManager> settings = nullptr);
  ~ReachabilityManager();
  ReachabilityManager(const ReachabilityManager&) = delete;
  ReachabilityManager& operator=(const ReachabilityManager&) = delete;

  // Stores the kind for `status` when it differs from the stored one and then
  // tells the session. Returns whether it changed.
  bool updateInterfaceWithReachability(int status);
  bool updateInterfaceWithReachability(const net::Reachability& reachability);

  // Reads `reachability` once, then follows its change notifications (main
  // queue). Call on the main thread.
  void start(std::shared_ptr<net::Reachability> reachability);
  void stop();

 private:
  std::function<void(bool)> setIsReachability_;
  std::shared_ptr<CoreManager> settings_;
  std::shared_ptr<net::Reachability> reachability_;
  base::ScopedObservation observation_;
};

}  // namespace parlix
