#include "Utils/Shell/KRLocationServiceUtil.h"

#include <cmath>
#include <numbers>

#include "Utils/Common/KRUIUtils.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_location_service_util {
base::SharedInstance<KRLocationServiceUtil>& slot() {
  static auto& s = base::SharedInstance<KRLocationServiceUtil>::forProcess();
  return s;
}

// The Krasovsky 1940 ellipsoid the offset grid is defined on.
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.006693421622965943;
// a·(1 − ee), kept as the grid's own constant.
constexpr double kMeridianFactor = 6335552.717000426;
// π · 3000 / 180, the BD-09 grid's wave number.
constexpr double kBearPawK = 52.35987755982988;

// The grid's offsets from the distance to (105 E, 35 N). The square-root
// term takes |x| itself: truncating it to whole degrees first moves points
// by up to a fifth of a metre off the grid every map draws on.
double offsetLatitude(double x, double y) {
  using std::numbers::pi;
  double d = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
  d += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
  d += (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0;
  d += (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
  return d;
}

double offsetLongitude(double x, double y) {
  using std::numbers::pi;
  double d = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
  d += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
  d += (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0;
  d += (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
  return d;
}

geo::Location movedTo(const geo::Location& from, geo::Coordinate to) {
  geo::Location moved = from;
  moved.coordinate = to;
  return moved;
}

}  // namespace kr_location_service_util

bool KRLocationServiceUtil::isOutOfChina(const geo::Coordinate& p) {
  return p.longitude < 72.004 || p.longitude > 137.8347 || p.latitude < 0.8293 || p.latitude > 55.8271;
}

geo::Coordinate KRLocationServiceUtil::wgs84ToGcj02(const geo::Coordinate& wgs84) {
  namespace k = kr_location_service_util;
  using std::numbers::pi;
  if (isOutOfChina(wgs84)) return wgs84;
  const double x = wgs84.longitude - 105.0;
  const double y = wgs84.latitude - 35.0;
  const double radLat = wgs84.latitude / 180.0 * pi;
  double magic = std::sin(radLat);
  magic = 1 - k::kEccentricitySquared * magic * magic;
  const double sqrtMagic = std::sqrt(magic);
  const double dLat = k::offsetLatitude(x, y) * 180.0 / ((k::kMeridianFactor / (magic * sqrtMagic)) * pi);
  const double dLon = k::offsetLongitude(x, y) * 180.0 / (k::kSemiMajorAxis / sqrtMagic * std::cos(radLat) * pi);
  return {wgs84.latitude + dLat, wgs84.longitude + dLon};
}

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
    if (failure) failure(denied);
    notifyAllCallBack(denied);
    return;
  }
  if (failure) callbackArray.push_back(std::move(failure));
  if (success) sucessCallbackArray.push_back(std::move(success));
  // The manager may have been replaced since the last request.
  manager.setDelegate(kr_location_service_util::slot().peek());
  manager.startUpdatingLocation();
}

void KRLocationServiceUtil::getUserCurrentLocation(std::function<void(const base::Error&)> failure,
                                                   std::function<void(const std::optional<geo::Coordinate>&)> success) {
  Failure newFailure;
  if (failure)
    newFailure = [failure = std::move(failure)](const std::optional<std::string>& text) {
      failure(base::Error::make(std::string(geo::kLocationErrorDomain), geo::kLocationErrorUnknown, text.value_or("")));
    };
  Success newSuccess;
  if (success)
    newSuccess = [success = std::move(success)](const geo::Location& location) { success(location.coordinate); };
  getUserCurrentLocation(std::move(newFailure), std::move(newSuccess));
}

void KRLocationServiceUtil::stopUpdatingUserLocation() { geo::LocationManager::shared().stopUpdatingLocation(); }

void KRLocationServiceUtil::notifyAllCallBack(const std::optional<std::string>& text) {
  if (callbackArray.empty()) return;
  // Taken out first: a request made from inside a block waits for the next answer.
  std::vector<Failure> failures;
  failures.swap(callbackArray);
  std::vector<Success> dropped;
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
  manager.stopUpdatingLocation();
  if (locations.empty()) {
    notifyAllCallBack(std::string(kNoValidLocation));
    return;
  }
  notifyAllSucessCallBack(locationMarsFromEarth(locations.front()));
}

void KRLocationServiceUtil::didFailWithError(geo::LocationManager& manager, const base::Error& error) {
  manager.stopUpdatingLocation();
  std::optional<std::string> text;
  if (error.code == geo::kLocationErrorUnknown) {
    text = std::string(kStartFailed);
  } else if (error.code == geo::kLocationErrorDenied) {
    text = utils::KRUIUtils::documentOfLocationDenied();
  }
  notifyAllCallBack(text);
}

}  // namespace parlix
