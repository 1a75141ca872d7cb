/*
 * Declares one registration function for each family of HTTP routes, in a single shape: an
 * ApiServer to add the routes to and a shared RouteContext for them to work with. ServiceHost
 * calls them during its start, once the API server has a port and the context has been filled with
 * the store, the base URL and the callbacks into the gateway. Each call gets the same server and
 * the same context, so the families share one state.
 */
#pragma once
// The HTTP API's families of routes; ServiceHost registers them all.
#include <memory>

#include "service/MealReviewSettings.h"

namespace parlix::service {
// Forward declarations are enough because the functions take the server by reference and the
// context through a shared_ptr; a file that uses their members includes the full definitions
// itself.
class ApiServer;
struct RouteContext;
void registerAccountRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerUserRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerGroupRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerGroupFindRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerGroupWebPages(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerSupportWebPages(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerMealLandingPage(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerMessageRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
// The only family here that takes settings besides the context. ServiceHost passes its own
// options' value; a caller that leaves the argument out gets a value-initialised
// MealReviewSettings, and this default needs the full type, hence the include above.
void registerFeedRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                        MealReviewSettings review = {});
void registerMediaRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerConfigRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerContactRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerGroupListRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerPictureRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerWhisperRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerSubscribeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerRegisterRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerShellRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerChatGroupRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerConversationListRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerNoticeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerWebSessionRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerSignInRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerGroupSettingsRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerVipVideoPages(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerLinkPageRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerImageHostRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerDiyEmojiRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerProfileRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
void registerReportRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);
}  // namespace parlix::service
