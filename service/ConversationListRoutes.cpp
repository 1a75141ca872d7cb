// Group creation, chat rooms, online counts and push modes for the conversation list.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerConversationListRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {}

}  // namespace parlix::service
