#pragma once
// People nearby from stored footprints (Footprints.h):
//  - GET "/recommend/users/nearby" ("longitude", "latitude", optional
//    "range" in metres, "gender" "m", "f" or "all", "lastupdate"): refreshes
//    the caller's footprint with where the caller is taken to be
//    (claimPosition: a jump from the last claim is refused) and answers
//    {"users": [user records with "distance" in metres, told as a band
//    between position cells (AccessRules.h)], "lastupdate": now}: users whose
//    footprint is within the radius and recent enough, nearest first, of the
//    gender asked, never the caller, nor anyone who turned "show_geo" off or
//    cleared their footprint. Without a position the stored footprint is the
//    centre. The caller is the session's user; a "uid" field is not read.
//  - POST "/recommend/users/nearby/delete": clears the caller's footprint;
//    result true.
//  - GET "/recommend/users/nearby/footprint": {"saved": whether a footprint
//    that is still listed is stored, "lastupdate": its time, 0 without one}.
// The world file's "footprints": [{"uid", "latitude", "longitude",
// "minutesAgo"}] seeds footprints, dated from the seeding.

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "service/NearbySettings.h"

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

void registerNearbyRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                          const NearbySettings& settings = {});
void seedFootprints(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

}  // namespace parlix::service
