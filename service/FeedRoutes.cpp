// Filled in by the feed/media/config routes.
#include "service/Routes.h"

namespace parlix::service {

void registerFeedRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
