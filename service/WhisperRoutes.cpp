// Whisper media: uploads ("/message/passphrase/upload_pic", answering the
// media id as "pid") and the stored media ("/limitpic/<pid>/<size>", one size
// kept whatever size is asked for); the notice that a receiver took a
// screenshot of a whisper ("/message/passphrase/capture_notify"), accepted
// only from a receiver of that message from that sender, kept once per
// receiver and passed on to the sender.

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/WhisperMedia.h"

namespace parlix::service {

namespace whisper_routes {

using nlohmann::json;

constexpr std::string_view kErrorUploadFailed = "20403";
constexpr int kNoticeWhisperCaptured = 1031;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS whisper_captures (msg_id TEXT NOT NULL, viewer TEXT NOT NULL, sender TEXT NOT NULL,"
    " gid TEXT NOT NULL, time REAL NOT NULL, PRIMARY KEY (msg_id, viewer));";

constexpr std::string_view kMediaSchema =
    "CREATE TABLE IF NOT EXISTS whisper_media (pid TEXT PRIMARY KEY, uploader TEXT NOT NULL);";

// Whether `viewer`'s folder holds the message `msgId` from `sender`.
bool receivedFrom(const ServiceStore& store, const std::string& folderId, const std::string& msgId,
                  const std::string& sender) {
  for (const auto& item : store.folderItems(folderId)) {
    if (item.messageId != msgId) continue;
    wire::Meta meta;
    if (meta.ParseFromString(item.bytes) && meta.from() == sender) return true;
  }
  return false;
}

}  // namespace whisper_routes

void recordWhisperMedia(ServiceStore& store, const std::string& pid, const std::string& uploader) {
  store.ensureSchema(whisper_routes::kMediaSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO whisper_media (pid, uploader) VALUES (?, ?)");
    s.bind(1, pid);
    s.bind(2, uploader);
    s.exec();
  });
}

std::optional<std::string> whisperMediaUploader(ServiceStore& store, const std::string& pid) {
  store.ensureSchema(whisper_routes::kMediaSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT uploader FROM whisper_media WHERE pid = ?");
    s.bind(1, pid);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

void registerWhisperRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(whisper_routes::kSchema);
  addRoute(server, context, "POST", "/message/passphrase/upload_pic", Access::SignedIn, [](Call& call) -> nlohmann::json {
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
    if (pid.empty()) throw RouteError(std::string(whisper_routes::kErrorUploadFailed), "media not stored", 500);
    recordWhisperMedia(call.store(), pid, call.uid);
    return nlohmann::json{{"pid", pid}};
  });

  addRoute(server, context, "POST", "/message/passphrase/capture_notify", Access::SignedIn,
           [](Call& call) -> nlohmann::json {
             const std::string msgId = call.text("msg_id");
             const std::string sender = call.text("touid");
             const std::string gid = call.optionalText("gid").value_or("");
             if (msgId.empty()) throw RouteError::badParameter("msg_id");
             if (sender.empty() || sender == call.uid) throw RouteError::badParameter("touid");
             std::string folderId;
             if (!gid.empty()) {
               if (!call.store().member(gid, call.uid))
                 throw RouteError(std::string(kErrorNotGroupMember), "不是群成员");
               folderId = call.uid + "-grou-G$" + gid + "$1";
             } else {
               folderId = call.uid + "-conv-" + sender;
             }
             // Anyone else could make a sender believe their whisper was copied.
             if (!whisper_routes::receivedFrom(call.store(), folderId, msgId, sender))
               throw RouteError(std::string(kErrorNoPermission), "no such whisper", 403);
             const bool first = call.store().with([&](SQLite::Database& db) {
               SQLite::Statement s(db,
                                   "INSERT OR IGNORE INTO whisper_captures (msg_id, viewer, sender, gid, time)"
                                   " VALUES (?, ?, ?, ?, ?)");
               s.bind(1, msgId);
               s.bind(2, call.uid);
               s.bind(3, sender);
               s.bind(4, gid);
               s.bind(5, base::Clock::now());
               return s.exec() == 1;
             });
             if (first && call.context.notify) {
               nlohmann::json notice = {{"from", call.uid}, {"to", sender}, {"type", whisper_routes::kNoticeWhisperCaptured},
                              {"content", msgId}};
               if (!gid.empty()) notice["gid"] = gid;
               call.context.notify(sender, notice);
             }
             return nlohmann::json{{"msg_id", msgId}};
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
