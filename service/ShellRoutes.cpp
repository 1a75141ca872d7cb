// Install and invitation reports, push subscriptions, the version file, locations and share links.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerShellRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
