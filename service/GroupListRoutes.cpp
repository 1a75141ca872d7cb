// Filled in by the group-list routes.
#include "service/Routes.h"

namespace parlix::service {

void registerGroupListRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
