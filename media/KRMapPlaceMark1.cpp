/*
 * Builds a map annotation from one place record, reading its texts and position by key, while the
 * address type comes from the caller rather than the record.
 */
#include "media/KRMapPlaceMark1.h"

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"

namespace parlix {

std::shared_ptr<KRMapPlaceMark1> KRMapPlaceMark1::fromPlace(const nlohmann::json& place, std::string addressType) {
  auto mark = std::make_shared<KRMapPlaceMark1>();
  mark->title_ = base::json::stringForKey(place, "title");
  mark->subtitle_ = base::json::stringForKey(place, "address");
  mark->addressPoiid_ = base::json::stringForKey(place, "poiid");
  mark->addressType_ = std::move(addressType);
  // The latitude goes first, as in the other coordinates.
  mark->coordinate_ = {base::json::doubleForKey(place, "lat"), base::json::doubleForKey(place, "lon")};
  return mark;
}

}  // namespace parlix
