#pragma once
// Handing a route to the system's Maps application. There is no such
// application here: each hand-off is recorded (items and launch options) for
// whoever wants to see what was asked for.
//
// Main thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/geo/LocationManager.h"

namespace parlix::map {

struct MapItem {
  // None: the device's current location, resolved by Maps itself.
  std::optional<geo::Coordinate> coordinate;
  std::string name;
  bool isCurrentLocation() const { return !coordinate; }

  static MapItem forCurrentLocation() { return {}; }
};

struct MapsLaunchOptions {
  static constexpr std::string_view kDirectionsModeDriving = "driving";
  std::string directionsMode;  // empty: no route
  bool showsTraffic = false;
};

struct MapsHandOff {
  std::vector<MapItem> items;
  MapsLaunchOptions options;
};

// Opens Maps with the items (a route from the first to the last when a
// directions mode is given). Always succeeds.
bool openMapsWithItems(std::vector<MapItem> items, MapsLaunchOptions options);
const std::vector<MapsHandOff>& mapsHandOffsForTesting();
void resetMapsHandOffsForTesting();

}  // namespace parlix::map
