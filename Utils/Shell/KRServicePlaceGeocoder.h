#pragma once
// Reverse lookups of the running client answered from the service's places:
// the nearest place within a kilometre of the asked position, as a placemark
// with the place's title as its name and its address. Installed as the
// geocoder's source by the program; tests fill the geocoder's table instead.
//
// Main thread.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/geo/Geocoder.h"

namespace parlix {

class KRServicePlaceGeocoder {
 public:
  static constexpr double kReachMetres = 1000;

  static void install();
  // The nearest place of a "/recommend/pois/nearby" reply within reach of
  // `at`, or none; places without a usable position are passed over.
  static std::vector<geo::Placemark> placemarksOfReply(const nlohmann::json& reply, geo::Coordinate at);
};

}  // namespace parlix
