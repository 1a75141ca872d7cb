// Filled in by the contact routes.
#include "service/Routes.h"

namespace parlix::service {

void registerContactRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
