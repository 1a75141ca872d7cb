// Whisper media: uploads ("/message/passphrase/upload_pic", answering the
// media id as "pid") and the stored media ("/limitpic/<pid>/<size>", one size
// kept whatever size is asked for).

#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

namespace {

using nlohmann::json;

constexpr std::string_view kErrorUploadFailed = "20403";

}  // namespace

void registerWhisperRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  addRoute(server, context, "POST", "/message/passphrase/upload_pic", Access::SignedIn, [](Call& call) -> json {
    const std::string target = call.text("target_id");
    const std::string targetType = call.optionalText("target_type").value_or("s");
    if (target.empty()) throw RouteError::badParameter("target_id");
    if (targetType != "s" && targetType != "g") throw RouteError::badParameter("target_type");
    // The client sends "pic" or "audio"; a picture when it says nothing.
    const std::string type = call.optionalText("type").value_or("pic");
    if (type != "pic" && type != "audio") throw RouteError::badParameter("type");
    const ApiRequest::Part* part = call.request.part("pic");
    if (!part) throw RouteError::missingParameter("pic");
    if (part->content.empty()) throw RouteError::badParameter("pic");
    std::string pid = call.store().storeFile(base::Data(part->content.begin(), part->content.end()),
                                             type == "audio" ? "audio/amr" : "image/jpeg");
    if (pid.empty()) throw RouteError(std::string(kErrorUploadFailed), "media not stored", 500);
    return json{{"pid", pid}};
  });

  // The store checks the id before it names anything on disk.
  server.setPrefixHandler("GET", "/limitpic/", [context](const ApiRequest& request) {
    std::string id = request.path.substr(std::string_view("/limitpic/").size());
    if (auto slash = id.find('/'); slash != std::string::npos) id.resize(slash);
    auto bytes = context->store->fileBytes(id);
    if (!bytes) return errorReply(RouteError(std::string(kErrorUnknownPath), "no such media", 404));
    return ApiReply{200, std::string(bytes->begin(), bytes->end()),
                    context->store->fileContentType(id).value_or("application/octet-stream")};
  });
}

}  // namespace parlix::service
