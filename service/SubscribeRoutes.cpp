// Union (subscription) messages.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerSubscribeRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
