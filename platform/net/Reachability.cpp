/*
 * Reduces the host's network interfaces to one status and reports changes of it. A reading goes
 * through hostInterfaces() and statusFromInterfaces(), unless a test status is set or a recent
 * reading can be reused. Once started, an instance is checked from two sides, by its own repeating
 * timer and by setTestStatus(); both end in check() on the main queue, which posts only when the
 * status differs from the last one seen. The test status, the cached reading and the list of
 * started instances are shared by the whole process behind one mutex.
 */
#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <map>
#include <mutex>

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"

namespace parlix::net {

namespace reachability {

// Reading the interfaces is a netlink round trip, and screens being built ask
// several times in a row: one reading serves for a moment.
constexpr auto kHostReadingLifetime = std::chrono::milliseconds(500);

// `mutex` guards the other fields. `notifiers` holds weak pointers, so being listed does not keep
// an instance alive.
struct Shared {
  std::mutex mutex;
  std::optional<NetworkStatus> testStatus;
  std::vector<std::weak_ptr<Reachability>> notifiers;
  std::optional<NetworkStatus> hostStatus;
  std::chrono::steady_clock::time_point hostReadAt;
};

// Allocated once and never deleted, so code that still runs while static objects are destroyed at
// exit can use it.
Shared& shared() {
  static Shared* s = new Shared();
  return *s;
}

bool isCellularName(std::string_view name) {
  for (std::string_view prefix : {"wwan", "ppp", "rmnet"}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace reachability

std::shared_ptr<Reachability> Reachability::forInternetConnection() { return std::make_shared<Reachability>(); }

// The entry in the shared list is left behind here; it has expired by now and is dropped by the
// next stopNotifier() or setTestStatus().
Reachability::~Reachability() {
  if (timer_) timer_->invalidate();
}

NetworkStatus Reachability::statusFromInterfaces(const std::vector<Interface>& interfaces) {
  NetworkStatus best = NotReachable;
  for (const auto& i : interfaces) {
    if (!i.up || !i.running || i.loopback || !i.hasIpAddress) continue;
    NetworkStatus s = reachability::isCellularName(i.name) ? ReachableViaWWAN : ReachableViaWiFi;
    // Relies on the enum's order, NotReachable 0 < WWAN 1 < WiFi 2: for rmnet0 and wlan0, both
    // usable, the result is max(1, 2), Wi-Fi.
    best = std::max(best, s);
  }
  return best;
}

std::vector<Reachability::Interface> Reachability::hostInterfaces() {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  // getifaddrs() gives an entry per address, so an eth0 with an IPv4 and an IPv6 address comes up
  // several times. Merging by name makes one Interface that has an address if any of its entries
  // had a usable one.
  std::map<std::string, Interface> byName;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    Interface& i = byName[a->ifa_name];
    i.name = a->ifa_name;
    i.up = i.up || (a->ifa_flags & IFF_UP);
    i.running = i.running || (a->ifa_flags & IFF_RUNNING);
    i.loopback = i.loopback || (a->ifa_flags & IFF_LOOPBACK);
    // An entry may come without an address; its flags have been counted already.
    if (!a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      i.hasIpAddress = true;
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      // A link-local address alone reaches nothing beyond the link.
      const auto* a6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (!IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) i.hasIpAddress = true;
    }
  }
  ::freeifaddrs(list);
  for (auto& [name, i] : byName) out.push_back(std::move(i));
  return out;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
  const auto now = std::chrono::steady_clock::now();
  {
    // The lock is not held while the interfaces are read, so a slow reading does not block other
    // callers. Two threads may then both read, and the later one to finish leaves its result in
    // the cache.
    std::lock_guard lock(reachability::shared().mutex);
    if (reachability::shared().testStatus) return *reachability::shared().testStatus;
    if (reachability::shared().hostStatus && now - reachability::shared().hostReadAt < reachability::kHostReadingLifetime) return *reachability::shared().hostStatus;
  }
  const NetworkStatus status = statusFromInterfaces(hostInterfaces());
  std::lock_guard lock(reachability::shared().mutex);
  reachability::shared().hostStatus = status;
  reachability::shared().hostReadAt = now;
  return status;
}

bool Reachability::startNotifier() {
  if (timer_ && timer_->isValid()) return true;
  std::weak_ptr<Reachability> weak = weak_from_this();
  if (weak.expired()) return false;  // only instances held by a shared_ptr can notify
  // The baseline for check(): a status that already held at the start is not posted, only a
  // departure from it.
  lastStatus_ = currentReachabilityStatus();
  // The timer's callback holds only a weak pointer; a strong one would form a cycle with `timer_`
  // and the instance would never be destroyed.
  timer_ = base::Timer::scheduled(base::MainQueue::sharedPtr(), kPollInterval, true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->check();
  });
  std::lock_guard lock(reachability::shared().mutex);
  reachability::shared().notifiers.push_back(weak);
  return true;
}

void Reachability::stopNotifier() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  std::lock_guard lock(reachability::shared().mutex);
  std::erase_if(reachability::shared().notifiers, [this](const std::weak_ptr<Reachability>& w) {
    auto s = w.lock();
    return !s || s.get() == this;
  });
}

bool Reachability::isNotifying() const { return timer_ && timer_->isValid(); }

void Reachability::setTestStatus(std::optional<NetworkStatus> status) {
  std::vector<std::weak_ptr<Reachability>> notifiers;
  {
    std::lock_guard lock(reachability::shared().mutex);
    reachability::shared().testStatus = status;
    std::erase_if(reachability::shared().notifiers, [](const std::weak_ptr<Reachability>& w) { return w.expired(); });
    // Copied so that the checks are queued after the mutex is released; check() takes the same
    // non-recursive mutex when it reads the status.
    notifiers = reachability::shared().notifiers;
  }
  for (auto& weak : notifiers) {
    base::MainQueue::shared().async([weak] {
      if (auto self = weak.lock()) self->check();
    });
  }
}

void Reachability::check() {
  // A check queued by setTestStatus() can still be waiting when the notifier is stopped; it ends
  // here without posting.
  if (!isNotifying()) return;
  NetworkStatus status = currentReachabilityStatus();
  if (status == lastStatus_) return;
  // Stored before posting, so a check made while observers are being told finds no change and does
  // not post again.
  lastStatus_ = status;
  base::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this,
                                                 nlohmann::json{{"status", static_cast<int>(status)}},
                                                 std::any(shared_from_this()));
}

}  // namespace parlix::net
