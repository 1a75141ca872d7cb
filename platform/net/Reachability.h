#pragma once
// Whether the device has a network, and which kind.
//
// The host's interfaces are read on demand; a started notifier polls them on
// the main queue and posts kReachabilityChangedNotification there when the
// status changes (sender: the Reachability; object: its shared_ptr; userInfo:
// {"status": n}). Tests replace the reading with setTestStatus().

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::base {
class Timer;
}

namespace parlix::net {

enum NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

inline constexpr std::string_view kReachabilityChangedNotification = "KRNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  // Seconds between two readings while the notifier runs.
  static constexpr double kPollInterval = 3.0;

  static std::shared_ptr<Reachability> forInternetConnection();

  NetworkStatus currentReachabilityStatus() const;

  // Starts polling on the main queue; the first change after this is posted.
  // Start and stop on the main thread. Returns false for an instance not
  // held by a shared_ptr (the notification's object must be able to keep it).
  bool startNotifier();
  void stopNotifier();
  bool isNotifying() const;

  // Replaces the interface reading for every instance (nullopt: read the host
  // again). Started notifiers post the change on the main queue.
  static void setTestStatus(std::optional<NetworkStatus> status);

  // One network interface as the status decision sees it.
  struct Interface {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasIpAddress = false;  // IPv4 or IPv6
  };
  // Cellular-style names ("wwan", "ppp", "rmnet") count as WWAN, any other
  // usable interface as Wi-Fi, which wins when both exist.
  static NetworkStatus statusFromInterfaces(const std::vector<Interface>& interfaces);
  // The host's interfaces (getifaddrs).
  static std::vector<Interface> hostInterfaces();

  Reachability() = default;
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

 private:
  void check();

  std::shared_ptr<base::Timer> timer_;
  NetworkStatus lastStatus_ = NotReachable;
};

}  // namespace parlix::net
