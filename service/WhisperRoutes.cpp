// Whisper media uploads.

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

void registerWhisperRoutes(ApiServer&, const std::shared_ptr<RouteContext>&) {}

}  // namespace parlix::service
