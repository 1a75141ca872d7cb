#pragma once
// The user's Weibo friends from stored state: those with an account and those
// without, the most contacted, and what a new account is offered at the end
// of sign-up (the friends to follow or invite, the groups and unions it is
// not in). Weibo friendships come from the world
// file's "weiboFriends": [{"wb_uid", "friends": [{"wb_uid", "name"}]}].

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

void registerRecommendRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void putWeiboFriends(ServiceStore& store, const nlohmann::json& world);

}  // namespace parlix::service
