/*
 * Turns coordinates into placemarks through one geocoder. A request files its callback under the
 * coordinate's key and appends the coordinate to a queue; when the geocoder is idle, the front of
 * the queue is looked up. The reply removes that entry, answers the callbacks under its key and
 * starts the next lookup, so the queue drains itself.
 */
#include "media/KRGeocoderUtils.h"

#include <cstdio>

#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_geocoder_utils {
base::SharedInstance<KRGeocoderUtils>& slot() {
  static auto& s = base::SharedInstance<KRGeocoderUtils>::forProcess();
  return s;
}
}  // namespace kr_geocoder_utils

KRGeocoderUtils& KRGeocoderUtils::shareInstance() { return *kr_geocoder_utils::slot().get(); }

void KRGeocoderUtils::purgeSharedInstance() { kr_geocoder_utils::slot().reset(); }

// Six decimals decide who shares an answer: 31.23040001 and 31.2304 both print as 31.230400.
std::string KRGeocoderUtils::keyForLocationCoor2D(geo::Coordinate coordinate) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%f_%f", coordinate.longitude, coordinate.latitude);
  return buffer;
}

void KRGeocoderUtils::reGeocoderLocationFromCLLocation(geo::Coordinate location, Callback callback) {
  if (!mRego_) mRego_ = geo::Geocoder::make();
  callBackDic_[keyForLocationCoor2D(location)].push_back(std::move(callback));
  reverseLocations_.push_back(location);
  if (!mRego_->isGeocoding()) doNextReverse();
}

void KRGeocoderUtils::doNextReverse() {
  if (!mRego_ || reverseLocations_.empty() || mRego_->isGeocoding()) return;
  const geo::Coordinate location = reverseLocations_.front();
  // Weak, so that a lookup in flight doesn't keep a purged instance alive; its reply is then
  // dropped.
  std::weak_ptr<KRGeocoderUtils> weak = weak_from_this();
  mRego_->reverseGeocodeLocation(location, [weak, location](const std::vector<geo::Placemark>& placemarks,
                                                            const std::optional<base::Error>& error) {
    auto self = weak.lock();
    if (!self) return;
    std::optional<geo::Placemark> first;
    if (!error && !placemarks.empty()) first = placemarks.front();
    self->reverseFinished(location, first);
  });
}

void KRGeocoderUtils::reverseFinished(geo::Coordinate location, const std::optional<geo::Placemark>& placemark) {
  const std::string key = keyForLocationCoor2D(location);
  for (auto it = reverseLocations_.begin(); it != reverseLocations_.end(); ++it) {
    if (keyForLocationCoor2D(*it) == key) {
      reverseLocations_.erase(it);
      break;
    }
  }
  if (auto it = callBackDic_.find(key); it != callBackDic_.end()) {
    // Moved out and erased before the calls, because a callback may ask for the same coordinate
    // again; that request then starts a new list and waits for a later reply.
    auto callbacks = std::move(it->second);
    callBackDic_.erase(it);
    for (auto& cb : callbacks)
      if (cb) cb(placemark);
  }
  // Does nothing if a callback above has already started a lookup.
  doNextReverse();
}

}  // namespace parlix
