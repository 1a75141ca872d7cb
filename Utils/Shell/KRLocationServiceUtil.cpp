#include "Utils/Shell/KRLocationServiceUtil.h"

#include <cmath>
#include <numbers>

#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_location_service_util {
base::SharedInstance<KRLocationServiceUtil>& slot() {
  static auto& s = base::SharedInstance<KRLocationServiceUtil>::forProcess();
  return s;
}

// The Krasovsky 1940 ellipsoid the offset grid is defined on.
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.00669342162296594323;

// The grid's offsets in metres-like units, from the distance to (105 E, 35 N).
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

}  // namespace kr_location_service_util

bool KRLocationServiceUtil::isOutOfChina(const geo::Coordinate& p) {
  return p.longitude < 72.004 || p.longitude > 137.8347 || p.latitude < 0.8293 || p.latitude > 55.8271;
}

geo::Coordinate KRLocationServiceUtil::wgs84ToGcj02(const geo::Coordinate& wgs84) {
  using std::numbers::pi;
  if (isOutOfChina(wgs84)) return wgs84;
  const double x = wgs84.longitude - 105.0;
  const double y = wgs84.latitude - 35.0;
  const double radLat = wgs84.latitude / 180.0 * pi;
  double magic = std::sin(radLat);
  magic = 1 - kr_location_service_util::kEccentricitySquared * magic * magic;
  const double sqrtMagic = std::sqrt(magic);
  const double dLat =
      kr_location_service_util::offsetLatitude(x, y) * 180.0 / ((kr_location_service_util::kSemiMajorAxis * (1 - kr_location_service_util::kEccentricitySquared)) / (magic * sqrtMagic) * pi);
  const double dLon = kr_location_service_util::offsetLongitude(x, y) * 180.0 / (kr_location_service_util::kSemiMajorAxis / sqrtMagic * std::cos(radLat) * pi);
  return {wgs84.latitude + dLat, wgs84.longitude + dLon};
}

bool KRLocationServiceUtil::isLocationServiceOpen() {
  auto& manager = geo::LocationManager::shared();
  const auto status = manager.authorizationStatus();
  return manager.locationServicesEnabled() && status != geo::AuthorizationStatus::Denied &&
         status != geo::AuthorizationStatus::Restricted;
}

KRLocationServiceUtil& KRLocationServiceUtil::shareInstance() { return *kr_location_service_util::slot().get(); }
void KRLocationServiceUtil::purgeSharedInstance() { kr_location_service_util::slot().reset(); }

void KRLocationServiceUtil::getUserCurrentLocation(Failure failure, Success success) {
  const bool asking = !waiters_.empty();
  waiters_.push_back({std::move(failure), std::move(success)});
  if (asking) return;
  // The device answers on the main queue; the service may be gone by then.
  std::weak_ptr<KRLocationServiceUtil> weak = kr_location_service_util::slot().peek();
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
      if (w.success) w.success(fix ? std::optional<geo::Coordinate>(wgs84ToGcj02(*fix)) : std::nullopt);
    } else if (w.failure) {
      w.failure(*error);
    }
  }
}

}  // namespace parlix
