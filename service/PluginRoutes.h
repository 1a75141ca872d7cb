#pragma once
// "/app/plugin/list" and "/app/plugin/load": a group's installed plug-ins.

#include <memory>

namespace parlix::service {

class ApiServer;
struct RouteContext;

void registerPluginRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);

}  // namespace parlix::service
