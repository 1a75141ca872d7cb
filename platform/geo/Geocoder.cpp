/*
 * Answers reverse lookups from one process-wide table guarded by a mutex, or passes them to the
 * installed source when the table has no entry. A lookup settles its outcome under the lock, then
 * delivers it with the lock released, through one closure shared by both routes. Each geocoder
 * carries a generation number that lookups and cancels raise, and an answer that finds a newer
 * number is dropped.
 */
#include "platform/geo/Geocoder.h"

#include <cstdio>
#include <mutex>

#include "platform/base/Dispatch.h"

namespace parlix::geo {

namespace geocoder {
struct Table {
  std::mutex mutex;
  std::map<std::string, std::vector<Placemark>> placemarks;
  std::map<std::string, base::Error> errors;
  double delay = Geocoder::kDefaultReplyDelay;
  int requests = 0;
  Geocoder::Source source;
};
Table& table() {
  static Table t;
  return t;
}
// Coordinates that print alike share an entry: 39.996 and 39.9960001 both give "39.996000".
std::string keyOf(Coordinate c) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f,%.6f", c.latitude, c.longitude);
  return buffer;
}
}  // namespace geocoder

std::shared_ptr<Geocoder> Geocoder::make() { return std::shared_ptr<Geocoder>(new Geocoder()); }

std::string Placemark::description() const {
  std::string text;
  for (const auto* part : {&name, &address}) {
    if (!*part || (*part)->empty()) continue;
    if (!text.empty()) text += ", ";
    text += **part;
  }
  if (location) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "@<%+.8f,%+.8f> +/- 10.00m", location->latitude, location->longitude);
    if (!text.empty()) text += " ";
    text += buffer;
  }
  return text;
}

void Geocoder::reverseGeocodeLocation(Coordinate location, Completion completion) {
  // A new lookup replaces the running one.
  cancelGeocode();
  // The outcome is copied out of the table so that the source runs without the mutex, which is not
  // recursive: a source that called one of the setters would otherwise deadlock.
  std::vector<Placemark> found;
  std::optional<base::Error> error;
  double delay;
  Source source;
  {
    std::lock_guard lock(geocoder::table().mutex);
    ++geocoder::table().requests;
    const std::string key = geocoder::keyOf(location);
    // An error set for a coordinate wins over placemarks set for the same one.
    if (auto e = geocoder::table().errors.find(key); e != geocoder::table().errors.end()) {
      error = e->second;
    } else if (auto p = geocoder::table().placemarks.find(key); p != geocoder::table().placemarks.end()) {
      // An empty list stands for an empty reply without an error.
      found = p->second;
    } else if (geocoder::table().source) {
      source = geocoder::table().source;
    } else {
      error = base::Error::make(std::string(kErrorDomain), kErrorGeocodeFoundNoResult, "no result");
    }
    delay = geocoder::table().delay;
  }
  for (auto& mark : found)
    if (!mark.location) mark.location = location;
  busy_ = true;
  // The cancel above has already raised the number once, so on a new geocoder the first lookup
  // gets 2 and the next gets 4.
  const uint64_t generation = ++generation_;
  std::weak_ptr<Geocoder> weak = weak_from_this();
  // Only the lookup still current answers, and only once.
  auto finish = [weak, generation, completion](const std::vector<Placemark>& placemarks,
                                               const std::optional<base::Error>& error) {
    auto self = weak.lock();
    if (self) {
      // Leaves busy_ alone, since it now belongs to a newer lookup or was cleared by the cancel.
      if (self->generation_ != generation) return;
      // Cleared before the completion runs, so a completion that starts the next lookup keeps that
      // lookup's flag.
      self->busy_ = false;
    }
    if (completion) completion(placemarks, error);
  };
  // The reply delay is not applied on this route. busy_ and the generation are already set, so a
  // source may answer before its call returns.
  if (source) {
    source(location, [finish, location](const std::vector<Placemark>& placemarks, const std::optional<base::Error>& error) {
      std::vector<Placemark> marks = placemarks;
      for (auto& mark : marks)
        if (!mark.location) mark.location = location;
      finish(marks, error);
    });
    return;
  }
  base::mainQueue().after(delay, [finish, found, error] { finish(found, error); });
}

void Geocoder::cancelGeocode() {
  // A queued answer stays queued and a source is not told; the raised number makes either answer
  // drop out in finish.
  ++generation_;
  busy_ = false;
}

void Geocoder::setPlacemarksForTesting(Coordinate location, std::vector<Placemark> placemarks) {
  std::lock_guard lock(geocoder::table().mutex);
  geocoder::table().placemarks[geocoder::keyOf(location)] = std::move(placemarks);
}

void Geocoder::setErrorForTesting(Coordinate location, base::Error error) {
  std::lock_guard lock(geocoder::table().mutex);
  geocoder::table().errors[geocoder::keyOf(location)] = std::move(error);
}

void Geocoder::setReplyDelayForTesting(double seconds) {
  std::lock_guard lock(geocoder::table().mutex);
  geocoder::table().delay = seconds;
}

void Geocoder::setSource(Source source) {
  std::lock_guard lock(geocoder::table().mutex);
  geocoder::table().source = std::move(source);
}

void Geocoder::resetForTesting() {
  std::lock_guard lock(geocoder::table().mutex);
  geocoder::table().source = nullptr;
  geocoder::table().placemarks.clear();
  geocoder::table().errors.clear();
  geocoder::table().delay = kDefaultReplyDelay;
  geocoder::table().requests = 0;
}

int Geocoder::requestCountForTesting() {
  std::lock_guard lock(geocoder::table().mutex);
  return geocoder::table().requests;
}

}  // namespace parlix::geo
