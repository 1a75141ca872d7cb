#pragma once
// The hold-together radar's same-moment search: a user holds the radar in
// their own name (type 0) or in a group's (any other type, the id being a
// group the caller belongs to) at a place; every other hold going on at the
// same time nearby is a match, and both holders are told of each other with a
// "realtime_recommend_user" or "realtime_recommend_group" event. Ending the
// hold takes it out of the search.

#include <memory>

namespace parlix::service {

class ApiServer;
struct RouteContext;

void registerRealtimeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);

}  // namespace parlix::service
