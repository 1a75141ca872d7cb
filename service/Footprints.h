#pragma once
// Each user's last known position (the footprint): one row per user in
// shell_locations, written by the location report and by people nearby,
// removed when the user clears it. Positions are personal data: nothing here
// logs them.

#include <cstdint>
#include <optional>
#include <string>

namespace parlix::service {

class ServiceStore;

struct Footprint {
  double longitude = 0;
  double latitude = 0;
  int64_t at = 0;  // when it was last refreshed, in service seconds
};

void ensureFootprintSchema(ServiceStore& store);
void putFootprint(ServiceStore& store, const std::string& uid, double longitude, double latitude, int64_t at);
// True when there was one to remove.
bool deleteFootprint(ServiceStore& store, const std::string& uid);
std::optional<Footprint> footprintOf(ServiceStore& store, const std::string& uid);

}  // namespace parlix::service
