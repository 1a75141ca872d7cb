#include "service/MediaRoutes.h"

#include <map>
#include <mutex>
#include <thread>

#include "platform/base/Json.h"
#include "platform/ui/Image.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace media_routes {

using nlohmann::json;

constexpr std::string_view kErrorPictureError = "20401";
constexpr std::string_view kErrorUploadFailed = "20403";

struct UploadDelays {
  std::vector<std::chrono::milliseconds> delays;
  size_t next = 0;
};

std::mutex& delaysMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<const RouteContext*, UploadDelays>& delaysByContext() {
  static std::map<const RouteContext*, UploadDelays> delays;
  return delays;
}

// The delay of the next upload to `context` (zero without a hook).
std::chrono::milliseconds nextUploadDelay(const RouteContext& context) {
  std::lock_guard lock(delaysMutex());
  auto it = delaysByContext().find(&context);
  if (it == delaysByContext().end()) return {};
  UploadDelays& d = it->second;
  const size_t n = d.next++;
  return n < d.delays.size() ? d.delays[n] : std::chrono::milliseconds(0);
}

struct UploadRefusals {
  std::vector<bool> refusals;
  size_t next = 0;
};

std::map<const RouteContext*, UploadRefusals>& refusalsByContext() {
  static std::map<const RouteContext*, UploadRefusals> refusals;
  return refusals;
}

bool nextUploadRefused(const RouteContext& context) {
  std::lock_guard lock(delaysMutex());
  auto it = refusalsByContext().find(&context);
  if (it == refusalsByContext().end()) return false;
  const size_t n = it->second.next++;
  return n < it->second.refusals.size() && it->second.refusals[n];
}

std::map<const RouteContext*, PictureServing>& servingByContext() {
  static std::map<const RouteContext*, PictureServing> serving;
  return serving;
}

PictureServing pictureServing(const RouteContext& context) {
  std::lock_guard lock(delaysMutex());
  auto it = servingByContext().find(&context);
  return it == servingByContext().end() ? PictureServing{} : it->second;
}

ApiReply notFound() {
  return errorReply(RouteError(std::string(kApiUnknownPathCode), "no such file", 404));
}

// Files kept before kinds were recorded stay served where they were, so what
// clients already hold keeps showing; whisper media never leave their route.
constexpr std::initializer_list<ServiceStore::FileKind> kFileRouteKinds = {ServiceStore::FileKind::Picture,
                                                                           ServiceStore::FileKind::Unknown};
// The picture route also shows avatars: clients ask it for one by its id.
constexpr std::initializer_list<ServiceStore::FileKind> kPictureRouteKinds = {
    ServiceStore::FileKind::Picture, ServiceStore::FileKind::Avatar, ServiceStore::FileKind::Unknown};

ApiReply fileReply(const ServiceStore& store, const std::string& fileId,
                   std::initializer_list<ServiceStore::FileKind> kinds) {
  auto bytes = store.fileBytes(fileId, kinds);
  if (!bytes) return notFound();
  return ApiReply{200, std::string(bytes->begin(), bytes->end()),
                  store.fileContentType(fileId).value_or("application/octet-stream")};
}

}  // namespace media_routes

void setPictureUploadDelaysForTesting(const RouteContext& context, std::vector<std::chrono::milliseconds> delays) {
  std::lock_guard lock(media_routes::delaysMutex());
  if (delays.empty()) {
    media_routes::delaysByContext().erase(&context);
  } else {
    media_routes::delaysByContext()[&context] = media_routes::UploadDelays{std::move(delays), 0};
  }
}

void setPictureUploadRefusalsForTesting(const RouteContext& context, std::vector<bool> refusals) {
  std::lock_guard lock(media_routes::delaysMutex());
  if (refusals.empty()) {
    media_routes::refusalsByContext().erase(&context);
  } else {
    media_routes::refusalsByContext()[&context] = media_routes::UploadRefusals{std::move(refusals), 0};
  }
}

void setPictureServingForTesting(const RouteContext& context, const PictureServing& serving) {
  std::lock_guard lock(media_routes::delaysMutex());
  media_routes::servingByContext()[&context] = serving;
}

void registerMediaRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  {
    // A context at the address of an earlier, destroyed one starts clean.
    std::lock_guard lock(media_routes::delaysMutex());
    media_routes::delaysByContext().erase(context.get());
    media_routes::servingByContext().erase(context.get());
  }
  auto feeds = std::make_shared<FeedStore>(*context->store);

  // The file id is checked by the store before it names anything on disk.
  server.setPrefixHandler("GET", "/files/", [context](const ApiRequest& request) {
    return media_routes::fileReply(*context->store, request.path.substr(std::string_view("/files/").size()),
                                     media_routes::kFileRouteKinds);
  });
  // "/pic/<picture id>/<size>": one size is kept, whatever size is asked for.
  server.setPrefixHandler("GET", "/pic/", [context, feeds](const ApiRequest& request) {
    std::string id = request.path.substr(std::string_view("/pic/").size());
    if (auto slash = id.find('/'); slash != std::string::npos) id.resize(slash);
    auto file = feeds->pictureFile(id);
    ApiReply reply = media_routes::fileReply(*context->store, file.value_or(id), media_routes::kPictureRouteKinds);
    if (reply.status == 200) {
      const PictureServing serving = media_routes::pictureServing(*context);
      reply.pieceSize = serving.pieceSize;
      reply.pieceDelay = serving.pieceDelay;
      reply.withoutLength = serving.withoutLength;
    }
    return reply;
  });

  addRoute(server, context, "POST", "/groups/statuses/upload/pic", Access::SignedIn,
           [feeds](Call& call) -> nlohmann::json {
             const ApiRequest::Part* part = call.request.part("pic");
             if (!part) throw RouteError::missingParameter("pic");
             if (part->content.empty()) throw RouteError(std::string(media_routes::kErrorPictureError), "empty picture");
             // Only a picture that decodes is kept: anything else would be served
             // back as a picture to everyone who opens the feed or the album.
             if (part->content.size() > kMaxPictureBytes)
               throw RouteError(std::string(media_routes::kErrorPictureError), "picture too large");
             if (!ui::Image::fromData(base::Data(part->content.begin(), part->content.end())))
               throw RouteError(std::string(media_routes::kErrorPictureError), "not a picture");
             if (media_routes::nextUploadRefused(call.context))
               throw RouteError(std::string(media_routes::kErrorUploadFailed), "picture not stored", 500);
             // The slot is taken before the picture is kept, so tests that wait for
             // the kept picture know which delay this upload got.
             const auto delay = media_routes::nextUploadDelay(call.context);
             const std::string gid = call.optionalText("group_id").value_or("");
             std::string id = feeds->addPicture(base::Data(part->content.begin(), part->content.end()), call.uid, gid);
             if (id.empty()) throw RouteError(std::string(media_routes::kErrorUploadFailed), "picture not stored", 500);
             nlohmann::json reply = {{"pic_id", id}, {"url", call.context.baseUrl + "/files/" + *feeds->pictureFile(id)}};
             if (delay.count() > 0) std::this_thread::sleep_for(delay);
             return reply;
           });
}

}  // namespace parlix::service
