// Sign-in flow: registration by phone, password reset, Weibo binding, brief profile, phone codes and complaints.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerSignInRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {}

}  // namespace parlix::service
