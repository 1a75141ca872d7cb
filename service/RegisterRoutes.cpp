// Codes, phone binding and passwords.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerRegisterRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
