/*
 * Appends each hand-off to one process-wide list, which the testing functions read and empty.
 */
#include "platform/map/MapItem.h"

namespace parlix::map {

namespace map_item {
std::vector<MapsHandOff>& handOffs() {
  static std::vector<MapsHandOff> all;
  return all;
}
}  // namespace map_item

bool openMapsWithItems(std::vector<MapItem> items, MapsLaunchOptions options) {
  map_item::handOffs().push_back({std::move(items), std::move(options)});
  return true;
}

// This refers to the live list, so later hand-offs and a reset show through it.
const std::vector<MapsHandOff>& mapsHandOffsForTesting() { return map_item::handOffs(); }
void resetMapsHandOffsForTesting() { map_item::handOffs().clear(); }

}  // namespace parlix::map
