// Web-client sessions signed in by QR code.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerWebSessionRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {}

}  // namespace parlix::service
