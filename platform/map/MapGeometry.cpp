/*
 * Checks coordinates and converts between degrees and the square map plane, whose y grows
 * southward.
 */
#include "platform/map/MapGeometry.h"

#include <algorithm>
#include <cmath>

namespace parlix::map {

bool isValidCoordinate(geo::Coordinate c) {
  return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90 &&
         c.longitude >= -180 && c.longitude <= 180;
}

ui::Point mapPointForCoordinate(geo::Coordinate c) {
  // Unclamped, a pole would land far outside the square; at the limits y is about 0 or kWorldSize.
  double lat = std::clamp(c.latitude, -kMaxLatitude, kMaxLatitude) * M_PI / 180;
  double x = (c.longitude + 180) / 360 * kWorldSize;
  double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / M_PI) / 2 * kWorldSize;
  return {x, y};
}

geo::Coordinate coordinateForMapPoint(ui::Point p) {
  double lon = p.x / kWorldSize * 360 - 180;
  // At y = 0 n is pi, the northern limit; halfway down it is 0, the equator.
  double n = M_PI * (1 - 2 * p.y / kWorldSize);
  double lat = std::atan(std::sinh(n)) * 180 / M_PI;
  return {lat, lon};
}

double metersBetweenMapPoints(ui::Point a, ui::Point b) {
  return geo::distanceMetres(coordinateForMapPoint(a), coordinateForMapPoint(b));
}

}  // namespace parlix::map
