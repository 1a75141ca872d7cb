/*
 * Picks the screen for a group's place by whether its address is non-empty, and copies a picked
 * place into the group record.
 */
#include "groups/GroupPlaces.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"

namespace parlix {

ui::ViewControllerPtr groupPlaceScreen(const std::shared_ptr<KRGroupInfo>& group, GroupPlacePicked picked) {
  // Without a group there is no screen, so callers must be ready for null.
  if (!group) return nullptr;
  if (!group->address.value_or("").empty()) {
    KRScreenFactories::MapChooseArgs args;
    args.latitude = group->latitude;
    args.longitude = group->longitude;
    return KRScreenFactories::make(KRScreenFactories::kMapChoose, args);
  }
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = 1;
  args.comingSourceInfo = group;
  args.didSelect = std::move(picked);
  return KRScreenFactories::make(KRScreenFactories::kLocationSelect, args);
}

bool applyPickedPlace(KRGroupInfo& group, double lon, double lat, const std::optional<std::string>& address,
                      const std::optional<std::string>& addressPoiid) {
  // The doubles are narrowed as they are for the setters below: 39.9 as a double never equals its
  // float value, so an unchanged place would look new.
  if (float(lat) == group.latitude && float(lon) == group.longitude && address == group.address) return false;
  group.setAddress(address);
  group.setLatitude(float(lat));
  group.setLongitude(float(lon));
  group.setAddressPoiid(addressPoiid);
  return true;
}

}  // namespace parlix
