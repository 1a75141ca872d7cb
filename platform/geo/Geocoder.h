#pragma once
// The reverse geocoder: a coordinate to its places. There is no map service
// here: answers come from a table that tests (or the device view) fill,
// keyed by the coordinate to six decimals, with chosen errors and empty
// replies; a coordinate not in the table finds no result (an error). Each answer arrives on the main queue after the reply delay; the
// geocoder is busy from the request until then and takes one lookup at a
// time (a second one while busy fails at once).
//
// Main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/geo/LocationManager.h"

namespace parlix::geo {

struct Placemark {
  std::optional<std::string> locality;
  std::optional<std::string> subLocality;
  bool operator==(const Placemark&) const = default;
};

class Geocoder : public std::enable_shared_from_this<Geocoder> {
 public:
  static constexpr std::string_view kErrorDomain = "kCLErrorDomain";
  static constexpr int kErrorGeocodeFoundNoResult = 8;
  static constexpr int kErrorNetwork = 2;
  // Seconds from a request to its answer (unless set otherwise).
  static constexpr double kDefaultReplyDelay = 0.5;

  using Completion =
      std::function<void(const std::vector<Placemark>& placemarks, const std::optional<base::Error>& error)>;

  static std::shared_ptr<Geocoder> make();
  void reverseGeocodeLocation(Coordinate location, Completion completion);
  bool isGeocoding() const { return busy_; }
  void cancelGeocode();

  // The table every geocoder answers from (process-wide).
  static void setPlacemarksForTesting(Coordinate location, std::vector<Placemark> placemarks);
  static void setErrorForTesting(Coordinate location, base::Error error);
  static void setReplyDelayForTesting(double seconds);
  static void resetForTesting();
  static int requestCountForTesting();

 private:
  Geocoder() = default;
  bool busy_ = false;
  uint64_t generation_ = 0;
};

}  // namespace parlix::geo
