// Pictures for chat messages: the picture service. An upload is kept as a
// stored file; its picture id is that file's id, which the "/pic/<id>/<size>"
// route of the media routes serves.

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

namespace picture_routes {

constexpr std::string_view kErrorPictureError = "20401";
constexpr std::string_view kErrorUploadFailed = "20403";

}  // namespace picture_routes

void registerPictureRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // The client reads "picid" at the top of the reply, beside "apistatus".
  server.setHandler("POST", "/weiphoto/upload_pic", [context](const ApiRequest& request) -> ApiReply {
    try {
      if (!callerUid(request, *context->store)) throw RouteError::notSignedIn();
      const ApiRequest::Part* part = request.part("pic");
      if (!part) throw RouteError::missingParameter("pic");
      base::Data bytes(part->content.begin(), part->content.end());
      auto info = sniffPicture(bytes);
      if (!info) throw RouteError(std::string(picture_routes::kErrorPictureError), "not a picture");
      std::string id = context->store->storeFile(bytes, info->contentType, ServiceStore::FileKind::Picture);
      if (id.empty()) throw RouteError(std::string(picture_routes::kErrorUploadFailed), "picture not stored", 500);
      nlohmann::json reply = ApiServer::success({{"picid", id}});
      reply["picid"] = id;
      return ApiReply{200, base::json::write(reply), "application/json"};
    } catch (const RouteError& e) {
      return errorReply(e);
    } catch (const std::exception& e) {
      PLX_LOG_WARN("service route POST /weiphoto/upload_pic failed: {}", e.what());
      return errorReply(RouteError(std::string(kErrorSystem), "system error", 500));
    }
  });
}

}  // namespace parlix::service
