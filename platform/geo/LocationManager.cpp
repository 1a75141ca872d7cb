/*
 * Hands position reports to two kinds of listener: one-shot handlers and a delegate that is told
 * while updating is on. Injected reports pass through one delivery step that tells the delegate
 * and empties the list of waiting handlers; a standing device position or failure answers starts
 * and requests without any injection. Answers are posted to the main queue and never made inside
 * the call that causes them, so a listener may call back into the manager.
 */
#include "platform/geo/LocationManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <numbers>

#include "platform/base/Dispatch.h"
#include "platform/base/SharedInstance.h"

namespace parlix::geo {

namespace location_manager {
base::SharedInstance<LocationManager>& slot() {
  static auto& s = base::SharedInstance<LocationManager>::forProcess();
  return s;
}
}  // namespace location_manager

// Haversine: a is the squared half-chord between the points on a unit sphere. No wrapping is
// needed at the date line: from 179.5 to -179.5 dLon is -359 degrees, and the squared sine of its
// half equals that of half a degree, giving 111194.93 m on the equator.
double distanceMetres(Coordinate from, Coordinate to) {
  constexpr double rad = std::numbers::pi / 180;
  const double dLat = (to.latitude - from.latitude) * rad;
  const double dLon = (to.longitude - from.longitude) * rad;
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(from.latitude * rad) * std::cos(to.latitude * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can push a just past 1 for antipodal points.
  return 2 * kEarthRadiusMetres * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1 - a)));
}

std::optional<Coordinate> parseCoordinate(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view part) -> std::optional<double> {
    const std::string s(part);
    // strtod skips leading white space by itself, so it is refused here first.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    // The whole part must be used up, which rejects "116.4x" and a second comma; the finite test
    // rejects "nan" and "inf", which strtod accepts.
    if (end != s.c_str() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
  };
  const auto latitude = number(text.substr(0, comma));
  const auto longitude = number(text.substr(comma + 1));
  if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
  return Coordinate{*latitude, *longitude};
}

LocationManager& LocationManager::shared() { return *location_manager::slot().get(); }

void LocationManager::purgeSharedInstance() { location_manager::slot().reset(); }

void LocationManager::startUpdatingLocation() {
  ++starts_;
  updating_ = true;
  if (standingFix_) tellDelegate({Location{*standingFix_, 0, 10, -1, -1, -1, base::Date::now()}}, std::nullopt);
  if (standingFailure_) tellDelegate({}, standingFailure_);
}

void LocationManager::stopUpdatingLocation() {
  ++stops_;
  updating_ = false;
}

void LocationManager::requestLocation(Handler handler) {
  if (!handler) return;
  if (standingFix_) {
    // About as often as a device reports: a map following the user asks again
    // at every answer and would otherwise spin.
    base::mainQueue().after(kStandingFixInterval, [handler, fix = *standingFix_] { handler(fix, std::nullopt); });
    return;
  }
  if (standingFailure_) {
    // Paced like a fix: a map that asks again at every answer would otherwise spin.
    base::mainQueue().after(kStandingFixInterval, [handler, error = *standingFailure_] { handler(std::nullopt, error); });
    return;
  }
  pending_.push_back(std::move(handler));
}

void LocationManager::injectFix(Coordinate fix) { deliver({Location{fix, 0, 10, -1, -1, -1, base::Date::now()}}, std::nullopt); }

void LocationManager::injectFixes(std::vector<Location> fixes) { deliver(std::move(fixes), std::nullopt); }

void LocationManager::injectFailure(base::Error error) { deliver({}, std::move(error)); }

void LocationManager::injectEmptyUpdate() { deliver({}, std::nullopt); }

void LocationManager::setDevicePosition(std::optional<Coordinate> fix) {
  standingFix_ = fix;
  standingFailure_.reset();
  // After any call exactly one of the two standing values is set; before the first call neither
  // is, and requests wait in pending_.
  if (!fix) standingFailure_ = base::Error{std::string(kLocationErrorDomain), kLocationErrorDenied, "the device has no position", nullptr};
}

void LocationManager::deliver(std::vector<Location> fixes, const std::optional<base::Error>& error) {
  if (updating_) tellDelegate(fixes, error);
  std::vector<Handler> handlers;
  // Emptied before the handlers run, so one that asks again from inside its answer waits for the
  // next report.
  handlers.swap(pending_);
  if (handlers.empty()) return;
  std::optional<Coordinate> fix;
  if (!fixes.empty()) fix = fixes.front().coordinate;
  // Captures nothing of the manager, so these handlers are answered even if it is destroyed first.
  base::MainQueue::shared().async([handlers = std::move(handlers), fix, error] {
    for (const auto& h : handlers) h(fix, error);
  });
}

void LocationManager::tellDelegate(std::vector<Location> fixes, const std::optional<base::Error>& error) {
  std::weak_ptr<const int> alive = alive_;
  LocationManager* self = this;
  base::MainQueue::shared().async([alive, self, fixes = std::move(fixes), error] {
    // A manager stopped (or gone) since reports nothing more.
    if (alive.expired() || !self->updating_) return;
    auto delegate = self->delegate_.lock();
    if (!delegate) return;
    if (error) {
      delegate->didFailWithError(*self, *error);
    } else {
      delegate->didUpdateLocations(*self, fixes);
    }
  });
}

}  // namespace parlix::geo
