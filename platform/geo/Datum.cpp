#include "platform/geo/Datum.h"

#include <cmath>
#include <numbers>

namespace parlix::geo {

namespace datum {

// The Krasovsky 1940 ellipsoid the offset grid is defined on.
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.006693421622965943;
// a·(1 − ee), kept as the grid's own constant.
constexpr double kMeridianFactor = 6335552.717000426;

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

}  // namespace datum

bool isOutOfChina(Coordinate p) {
  return p.longitude < 72.004 || p.longitude > 137.8347 || p.latitude < 0.8293 || p.latitude > 55.8271;
}

Coordinate wgs84ToGcj02(Coordinate wgs84) {
  using std::numbers::pi;
  if (isOutOfChina(wgs84)) return wgs84;
  const double x = wgs84.longitude - 105.0;
  const double y = wgs84.latitude - 35.0;
  const double radLat = wgs84.latitude / 180.0 * pi;
  double magic = std::sin(radLat);
  magic = 1 - datum::kEccentricitySquared * magic * magic;
  const double sqrtMagic = std::sqrt(magic);
  const double dLat = datum::offsetLatitude(x, y) * 180.0 / ((datum::kMeridianFactor / (magic * sqrtMagic)) * pi);
  const double dLon = datum::offsetLongitude(x, y) * 180.0 / (datum::kSemiMajorAxis / sqrtMagic * std::cos(radLat) * pi);
  return {wgs84.latitude + dLat, wgs84.longitude + dLon};
}

}  // namespace parlix::geo
