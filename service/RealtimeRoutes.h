#pragma once
// The hold-together radar's same-moment search: a user holds the radar in
// their own name (type 0) or in the name of a group they belong to (type 1)
// at a place; holds going on at the same time within the settings' distance
// match, once per pair for as long as both go on, and both holders are told
// with a "realtime_recommend_user" or "realtime_recommend_group" event whose
// "source" names the other and whose "action" (as a notice action: an "api:"
// link, its parameters, status 1, or 3 when already done, "label",
// "lable_after_processed") is what the holder can do about it: follow a
// user, apply to join a group, or, holding for a group, invite a user into
// it. Two groups do not match: neither can act on the other. Ending the hold
// takes it out of the search; a hold never ended expires.

#include <memory>

#include "service/NearbySettings.h"

namespace parlix::service {

class ApiServer;
struct RouteContext;

void registerRealtimeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                            const NearbySettings& settings = {});

}  // namespace parlix::service
