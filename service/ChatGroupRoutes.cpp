// Group context of the chat screen: group records, member props and lists, member removal, chat pictures as group feeds.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerChatGroupRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {}

}  // namespace parlix::service
