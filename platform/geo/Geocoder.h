#pragma once
// The reverse geocoder: a coordinate to its places. There is no map service
// here: answers come from a table that tests fill, keyed by the coordinate to
// six decimals, with chosen errors and empty replies; a coordinate not in the
// table goes to the installed source (the running client asks its service's
// places), and without one finds no result (an error). Each answer arrives on
// the main queue after the reply delay. One lookup at a time per geocoder: a
// new lookup cancels the running one, whose completion is then never called.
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
  // The place's own name and its street address.
  std::optional<std::string> name;
  std::optional<std::string> address;
  // Where the place is; the geocoder fills in the looked-up coordinate when unset.
  std::optional<Coordinate> location;
  bool operator==(const Placemark&) const = default;

  // The one-line form the phone prints: "name, address @<+lat,+lon> +/- 10.00m",
  // the parts that are missing left out.
  std::string description() const;
};

class Geocoder : public std::enable_shared_from_this<Geocoder> {
 public:
  static constexpr std::string_view kErrorDomain = "kCLErrorDomain";
  static constexpr int kErrorGeocodeFoundNoResult = 8;
  static constexpr int kErrorNetwork = 2;
  // Seconds from a request to its answer (unless set otherwise).
  static constexpr double kDefaultReplyDelay = 0.5;

  static constexpr int kErrorGeocodeCanceled = 10;

  using Completion =
      std::function<void(const std::vector<Placemark>& placemarks, const std::optional<base::Error>& error)>;
  // Where lookups outside the table go: answers `done` once, on the main queue.
  using Source = std::function<void(Coordinate location, Completion done)>;

  static std::shared_ptr<Geocoder> make();
  void reverseGeocodeLocation(Coordinate location, Completion completion);
  bool isGeocoding() const { return busy_; }
  void cancelGeocode();

  // The table every geocoder answers from (process-wide).
  static void setPlacemarksForTesting(Coordinate location, std::vector<Placemark> placemarks);
  static void setErrorForTesting(Coordinate location, base::Error error);
  static void setReplyDelayForTesting(double seconds);
  // Process-wide; the running client installs its service's places. Null removes it.
  static void setSource(Source source);
  static void resetForTesting();
  static int requestCountForTesting();

 private:
  Geocoder() = default;
  bool busy_ = false;
  uint64_t generation_ = 0;
};

}  // namespace parlix::geo
