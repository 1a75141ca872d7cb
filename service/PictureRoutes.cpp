// Pictures for chat messages: the picture service.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerPictureRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
