#pragma once
// The place of a coordinate, for the picked-photo preview: one process-wide
// reverse geocoder that runs one lookup at a time. Callers of the same
// coordinate (keyed "%f_%f", longitude first) wait together; every waiting
// callback gets the first placemark of the reply, or nothing on an error or
// an empty reply, on the main thread in the order asked.
//
// Main thread.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geo/Geocoder.h"

namespace parlix {

class KRGeocoderUtils : public std::enable_shared_from_this<KRGeocoderUtils> {
 public:
  using Callback = std::function<void(const std::optional<geo::Placemark>& placemark)>;

  static KRGeocoderUtils& shareInstance();
  static void purgeSharedInstance();

  void reGeocoderLocationFromCLLocation(geo::Coordinate location, Callback callback);
  static std::string keyForLocationCoor2D(geo::Coordinate coordinate);
  size_t pendingCountForTesting() const { return reverseLocations_.size(); }

 private:
  void doNextReverse();
  void reverseFinished(geo::Coordinate location, const std::optional<geo::Placemark>& placemark);

  std::shared_ptr<geo::Geocoder> mRego_;
  std::map<std::string, std::vector<Callback>> callBackDic_;
  std::deque<geo::Coordinate> reverseLocations_;
};

}  // namespace parlix
