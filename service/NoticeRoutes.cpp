// System notices posted by what users do, and the notice actions.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerNoticeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {}

}  // namespace parlix::service
