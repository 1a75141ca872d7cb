#pragma once
// The place of a group as its screens show and change it. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

namespace parlix {

class KRGroupInfo;

using GroupPlacePicked = std::function<void(double lon, double lat, const std::optional<std::string>& address,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& addressPoiid)>;

// The map at the group's place when it has an address (it cannot be changed
// there), else the place picker, which asks before it names the group's
// place and then tells `picked`.
ui::ViewControllerPtr groupPlaceScreen(const std::shared_ptr<KRGroupInfo>& group, GroupPlacePicked picked);

// Writes a picked place into the record; false, changing nothing, when it is
// the place the record has.
bool applyPickedPlace(KRGroupInfo& group, double lon, double lat, const std::optional<std::string>& address,
                      const std::optional<std::string>& addressPoiid);

}  // namespace parlix
