#pragma once
// Regions and the spherical Mercator projection the map view draws with.
// Map points run from 0 to kWorldSize west to east and north to south.

#include "platform/geo/LocationManager.h"
#include "platform/ui/Geometry.h"

namespace parlix::map {

struct CoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
};

struct CoordinateRegion {
  geo::Coordinate center;
  CoordinateSpan span;
};

inline CoordinateRegion regionMake(geo::Coordinate center, double latitudeDelta, double longitudeDelta) {
  return {center, {latitudeDelta, longitudeDelta}};
}

// The projection's latitude limit (the world is a square).
inline constexpr double kMaxLatitude = 85.0511287798066;
inline constexpr double kWorldSize = 268435456.0;  // 2^28 map points

bool isValidCoordinate(geo::Coordinate c);
// Latitude clamped to the projection's limit.
ui::Point mapPointForCoordinate(geo::Coordinate c);
geo::Coordinate coordinateForMapPoint(ui::Point p);
// Metres on the ground between two map points (the great-circle distance of
// their coordinates), not the planar distance, which the projection stretches
// away from the equator.
double metersBetweenMapPoints(ui::Point a, ui::Point b);

}  // namespace parlix::map
