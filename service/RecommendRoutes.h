#pragma once
// What a new account is offered at the end of sign-up, from stored state: its
// Weibo friends with an account (to follow) and without one (to invite), and
// the groups and unions it is not in. Weibo friendships come from the world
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
