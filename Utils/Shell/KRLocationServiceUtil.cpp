#include "Utils/Shell/KRLocationServiceUtil.h"

#include "platform/base/SharedInstance.h"

namespace parlix {

namespace {
base::SharedInstance<KRLocationServiceUtil>& slot() {
  static base::SharedInstance<KRLocationServiceUtil> s;
  return s;
}
}  // namespace

bool KRLocationServiceUtil::isLocationServiceOpen() {
  auto& manager = geo::LocationManager::shared();
  const auto status = manager.authorizationStatus();
  return manager.locationServicesEnabled() && status != geo::AuthorizationStatus::Denied &&
         status != geo::AuthorizationStatus::Restricted;
}

KRLocationServiceUtil& KRLocationServiceUtil::shareInstance() { return *slot().get(); }
void KRLocationServiceUtil::purgeSharedInstance() { slot().reset(); }

void KRLocationServiceUtil::getUserCurrentLocation(Failure failure, Success success) {
  const bool asking = !waiters_.empty();
  waiters_.push_back({std::move(failure), std::move(success)});
  if (asking) return;
  // The device answers on the main queue; the service may be gone by then.
  std::weak_ptr<KRLocationServiceUtil> weak = slot().peek();
  geo::LocationManager::shared().requestLocation(
      [weak](const std::optional<geo::Coordinate>& fix, const std::optional<base::Error>& error) {
        if (auto self = weak.lock()) self->deliver(fix, error);
      });
}

void KRLocationServiceUtil::deliver(const std::optional<geo::Coordinate>& fix,
                                    const std::optional<base::Error>& error) {
  std::vector<Waiter> waiters;
  waiters.swap(waiters_);
  for (const auto& w : waiters) {
    if (fix || !error) {
      if (w.success) w.success(fix);
    } else if (w.failure) {
      w.failure(*error);
    }
  }
}

}  // namespace parlix
