#pragma once
// Weibo groups as the Weibo stand-in keeps them: a group's name, region,
// description and its active members (Weibo uids with their names, in order),
// from the world file's "weiboGroups": [{"id", "name", "region",
// "description", "members": [{"wb_uid", "name"}]}]. "/weiboport/groups/show"
// answers one group to a caller with a bound Weibo account.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

void registerWeiboGroupRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void putWeiboGroups(ServiceStore& store, const nlohmann::json& world);
// One group of the "weiboGroups" form, replacing a stored one of its id.
void putWeiboGroup(ServiceStore& store, const nlohmann::json& group);
// The name a Weibo group knows the Weibo user by, for the batch user lookup.
std::optional<std::string> weiboGroupMemberName(ServiceStore& store, const std::string& wbUid);

}  // namespace parlix::service
