/*
 * Turns the device's location reports into one-time answers for queued callers, and converts
 * coordinates between the WGS-84, GCJ-02 and BD-09 grids. A request adds its blocks to two lists
 * and starts the location manager, which reports back through didUpdateLocations or
 * didFailWithError. Those stop the device, then serve one list and discard the other. The failure
 * and success lists are not paired by index, because a request may fill only one of them.
 */
#include "Utils/Shell/KRLocationServiceUtil.h"

#include <cmath>
#include <numbers>

#include "Utils/Common/KRUIUtils.h"
#include "platform/base/SharedInstance.h"
#include "platform/geo/Datum.h"

namespace parlix {

namespace kr_location_service_util {
base::SharedInstance<KRLocationServiceUtil>& slot() {
  static auto& s = base::SharedInstance<KRLocationServiceUtil>::forProcess();
  return s;
}

// π · 3000 / 180, the BD-09 grid's wave number.
constexpr double kBearPawK = 52.35987755982988;

geo::Location movedTo(const geo::Location& from, geo::Coordinate to) {
  geo::Location moved = from;
  moved.coordinate = to;
  return moved;
}

}  // namespace kr_location_service_util

bool KRLocationServiceUtil::isOutOfChina(const geo::Coordinate& p) { return geo::isOutOfChina(p); }

geo::Coordinate KRLocationServiceUtil::wgs84ToGcj02(const geo::Coordinate& wgs84) { return geo::wgs84ToGcj02(wgs84); }

geo::Location KRLocationServiceUtil::locationMarsFromEarth(const geo::Location& earth) {
  return kr_location_service_util::movedTo(earth, wgs84ToGcj02(earth.coordinate));
}

geo::Location KRLocationServiceUtil::locationBearPawFromMars(const geo::Location& mars) {
  using kr_location_service_util::kBearPawK;
  const double x = mars.coordinate.longitude;
  const double y = mars.coordinate.latitude;
  const double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * kBearPawK);
  const double theta = std::atan2(y, x) + 0.000003 * std::cos(x * kBearPawK);
  return kr_location_service_util::movedTo(mars, {z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065});
}

// Undoes the shift first, then subtracts the periodic corrections. They are computed from the
// BD-09 point and not from the unknown GCJ-02 one, so a round trip comes back very close but not
// exact.
geo::Location KRLocationServiceUtil::locationMarsFromBearPaw(const geo::Location& bearPaw) {
  using kr_location_service_util::kBearPawK;
  const double x = bearPaw.coordinate.longitude - 0.0065;
  const double y = bearPaw.coordinate.latitude - 0.006;
  const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kBearPawK);
  const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kBearPawK);
  return kr_location_service_util::movedTo(bearPaw, {z * std::sin(theta), z * std::cos(theta)});
}

bool KRLocationServiceUtil::isLocationServiceOpen() {
  auto& manager = geo::LocationManager::shared();
  // Restricted still lets the user be asked; only an explicit denial closes it.
  return manager.locationServicesEnabled() && manager.authorizationStatus() != geo::AuthorizationStatus::Denied;
}

KRLocationServiceUtil& KRLocationServiceUtil::shareInstance() { return *kr_location_service_util::slot().get(); }
void KRLocationServiceUtil::purgeSharedInstance() { kr_location_service_util::slot().reset(); }

void KRLocationServiceUtil::getUserCurrentLocation(Failure failure, Success success) {
  auto& manager = geo::LocationManager::shared();
  if (!manager.locationServicesEnabled()) {
    const std::string denied = utils::KRUIUtils::documentOfLocationDenied();
    // The new request is answered directly because it was never queued; the older ones hear the
    // same text afterwards.
    if (failure) failure(denied);
    notifyAllCallBack(denied);
    return;
  }
  // Queued before the device is started, so that an answer finds the blocks in place. A null block
  // is left out, since the lists are called without a further check.
  if (failure) callbackArray.push_back(std::move(failure));
  if (success) sucessCallbackArray.push_back(std::move(success));
  // The manager may have been replaced since the last request.
  manager.setDelegate(kr_location_service_util::slot().peek());
  manager.startUpdatingLocation();
}

void KRLocationServiceUtil::stopUpdatingUserLocation() { geo::LocationManager::shared().stopUpdatingLocation(); }

void KRLocationServiceUtil::notifyAllCallBack(const std::optional<std::string>& text) {
  if (callbackArray.empty()) return;
  // Taken out first: a request made from inside a block waits for the next answer.
  std::vector<Failure> failures;
  failures.swap(callbackArray);
  std::vector<Success> dropped;
  // Success blocks waiting at this moment are discarded uncalled, as their requests have now been
  // answered with a failure.
  dropped.swap(sucessCallbackArray);
  for (const auto& f : failures) f(text);
}

void KRLocationServiceUtil::notifyAllSucessCallBack(const geo::Location& location) {
  if (sucessCallbackArray.empty()) return;
  std::vector<Success> successes;
  successes.swap(sucessCallbackArray);
  std::vector<Failure> dropped;
  dropped.swap(callbackArray);
  for (const auto& s : successes) s(location);
}

void KRLocationServiceUtil::didUpdateLocations(geo::LocationManager& manager,
                                               const std::vector<geo::Location>& locations) {
  // Must come before the blocks run: a block may ask for another fix, and stopping afterwards
  // would halt the device that the new request has just started.
  manager.stopUpdatingLocation();
  if (locations.empty()) {
    notifyAllCallBack(std::string(kNoValidLocation));
    return;
  }
  // Only the first fix of a report is used; the rest are ignored.
  notifyAllSucessCallBack(locationMarsFromEarth(locations.front()));
}

void KRLocationServiceUtil::didFailWithError(geo::LocationManager& manager, const base::Error& error) {
  manager.stopUpdatingLocation();
  // Stays empty for codes other than the two below, and the failure blocks then receive no text.
  std::optional<std::string> text;
  if (error.code == geo::kLocationErrorUnknown) {
    text = std::string(kStartFailed);
  } else if (error.code == geo::kLocationErrorDenied) {
    text = utils::KRUIUtils::documentOfLocationDenied();
  }
  notifyAllCallBack(text);
}

}  // namespace parlix
