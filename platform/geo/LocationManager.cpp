#include "platform/geo/LocationManager.h"

#include "platform/base/Dispatch.h"
#include "platform/base/SharedInstance.h"

namespace parlix::geo {

namespace location_manager {
base::SharedInstance<LocationManager>& slot() {
  static auto& s = base::SharedInstance<LocationManager>::forProcess();
  return s;
}
}  // namespace location_manager

LocationManager& LocationManager::shared() { return *location_manager::slot().get(); }

void LocationManager::purgeSharedInstance() { location_manager::slot().reset(); }

void LocationManager::requestLocation(Handler handler) {
  if (handler) pending_.push_back(std::move(handler));
}

void LocationManager::injectFix(Coordinate fix) { deliver(fix, std::nullopt); }

void LocationManager::injectFailure(base::Error error) { deliver(std::nullopt, std::move(error)); }

void LocationManager::injectEmptyUpdate() { deliver(std::nullopt, std::nullopt); }

void LocationManager::deliver(const std::optional<Coordinate>& fix, const std::optional<base::Error>& error) {
  std::vector<Handler> handlers;
  handlers.swap(pending_);
  if (handlers.empty()) return;
  base::MainQueue::shared().async([handlers = std::move(handlers), fix, error] {
    for (const auto& h : handlers) h(fix, error);
  });
}

}  // namespace parlix::geo
