#include "Utils/Shell/KRServicePlaceGeocoder.h"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "Utils/Common/KREngineRequests.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"

namespace parlix {

namespace kr_service_place_geocoder {

base::Error noResult() {
  return base::Error::make(std::string(geo::Geocoder::kErrorDomain), geo::Geocoder::kErrorGeocodeFoundNoResult,
                           "no place nearby");
}

// A coordinate given as a number or as its decimal text.
std::optional<double> degreesOf(const nlohmann::json& place, const char* key, double limit) {
  const auto it = place.find(key);
  if (it == place.end()) return std::nullopt;
  std::optional<double> value;
  if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    const std::string text = it->get<std::string>();
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size()) value = parsed;
  }
  if (!value || !std::isfinite(*value) || std::fabs(*value) > limit) return std::nullopt;
  return value;
}

}  // namespace kr_service_place_geocoder

std::vector<geo::Placemark> KRServicePlaceGeocoder::placemarksOfReply(const nlohmann::json& reply, geo::Coordinate at) {
  namespace k = kr_service_place_geocoder;
  if (!reply.is_object() || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return {};
  std::optional<geo::Placemark> nearest;
  double best = kReachMetres;
  for (const auto& place : base::json::arrayForKey(base::json::dictForKey(reply, "result"), "pois")) {
    if (!place.is_object()) continue;
    const auto lat = k::degreesOf(place, "lat", 90);
    const auto lon = k::degreesOf(place, "lon", 180);
    if (!lat || !lon) continue;
    const double metres = geo::distanceMetres(at, {*lat, *lon});
    if (metres > best) continue;
    best = metres;
    geo::Placemark mark;
    mark.name = base::json::stringForKey(place, "title");
    mark.address = base::json::stringForKey(place, "address");
    mark.location = geo::Coordinate{*lat, *lon};
    nearest = std::move(mark);
  }
  if (!nearest) return {};
  return {*nearest};
}

void KRServicePlaceGeocoder::install() {
  geo::Geocoder::setSource([](geo::Coordinate at, geo::Geocoder::Completion done) {
    auto engine = KorvaleEngine::shareInstancePtr();
    if (!engine) {
      base::mainQueue().async([done] { done({}, kr_service_place_geocoder::noResult()); });
      return;
    }
    sendEngineRequest(
        *engine,
        [done, at](const KREngineReply& reply) {
          if (!reply) {
            done({}, base::Error::make(std::string(geo::Geocoder::kErrorDomain), geo::Geocoder::kErrorNetwork,
                                       "the service did not answer"));
            return;
          }
          auto marks = placemarksOfReply(*reply, at);
          if (marks.empty()) {
            done({}, kr_service_place_geocoder::noResult());
          } else {
            done(marks, std::nullopt);
          }
        },
        [&](int32_t tag, base::Error*) { return engine->getNearByWithLong(at.longitude, at.latitude, std::nullopt, std::nullopt, 1, 20, tag); },
        "places for a reverse lookup");
  });
}

}  // namespace parlix
