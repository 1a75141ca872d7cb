// Whisper media: uploads ("/message/passphrase/upload_pic", answering the
// media id as "pid") and the stored media ("/limitpic/<pid>/<size>", one size
// kept whatever size is asked for); the notice that a receiver took a
// screenshot of a whisper ("/message/passphrase/capture_notify"), accepted
// only from a receiver of that message from that sender, kept once per
// receiver and passed on to the sender.

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/AccessRules.h"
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
    "CREATE TABLE IF NOT EXISTS whisper_media (pid TEXT PRIMARY KEY, uploader TEXT NOT NULL,"
    " target TEXT NOT NULL DEFAULT '', target_type TEXT NOT NULL DEFAULT '');";

// A store from before the conversation was recorded gets the columns (empty),
// and its media the whisper kind, so they leave the other file routes.
void upgradeMediaTable(ServiceStore& store) {
  store.ensureSchema(kMediaSchema);
  store.transaction([](SQLite::Database& db) {
    bool hasTarget = false;
    SQLite::Statement columns(db, "PRAGMA table_info(whisper_media)");
    while (columns.executeStep()) hasTarget |= columns.getColumn(1).getString() == "target";
    if (!hasTarget) {
      db.exec("ALTER TABLE whisper_media ADD COLUMN target TEXT NOT NULL DEFAULT ''");
      db.exec("ALTER TABLE whisper_media ADD COLUMN target_type TEXT NOT NULL DEFAULT ''");
    }
    db.exec("UPDATE files SET kind = 'whisper' WHERE kind = '' AND id IN (SELECT pid FROM whisper_media)");
  });
}

// Whether a message from `sender` naming `pid` reached one of `uid`'s folders.
bool receivedNaming(ServiceStore& store, const std::string& uid, const std::string& pid, const std::string& sender) {
  const std::string prefix = uid + "-";
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT item FROM folder_items WHERE substr(folder, 1, ?) = ? AND instr(item, ?) > 0");
    s.bind(1, int64_t(prefix.size()));
    s.bind(2, prefix);
    s.bind(3, pid.data(), int(pid.size()));
    while (s.executeStep()) {
      const auto column = s.getColumn(0);
      wire::Meta meta;
      if (meta.ParseFromArray(column.getBlob(), column.getBytes()) && meta.from() == sender) return true;
    }
    return false;
  });
}

// Whether `viewer`'s folder holds the message `msgId` from `sender`.
bool receivedFrom(const ServiceStore& store, const std::string& folderId, const std::string& msgId,
                  const std::string& sender) {
  auto item = store.folderItem(folderId, msgId);
  wire::Meta meta;
  return item && meta.ParseFromString(item->bytes) && meta.from() == sender;
}

// Whether `uid` is in the group whisper media go to: a member, or for a
// union a member of the union or of one of its groups.
bool isInGroup(const ServiceStore& store, const std::string& gid, const std::string& uid) {
  if (store.member(gid, uid)) return true;
  const auto group = store.group(gid);
  if (!group || !isUnion(*group)) return false;
  for (const auto& child : unionChildGroupIds(store, gid))
    if (store.member(child, uid)) return true;
  return false;
}

}  // namespace whisper_routes

bool releaseUnsentWhisperMedia(ServiceStore& store, const std::string& pid) {
  store.ensureSchema(whisper_routes::kMediaSchema);
  // Under the store's lock throughout: nothing may come to name it between.
  return store.with([&](SQLite::Database& db) {
    if (store.fileNamed(pid, {"whisper_media"})) return false;
    SQLite::Statement s(db, "DELETE FROM whisper_media WHERE pid = ?");
    s.bind(1, pid);
    if (s.exec() == 0) return false;
    return store.releaseFile(pid);
  });
}

void recordWhisperMedia(ServiceStore& store, const std::string& pid, const std::string& uploader,
                        const std::string& target, const std::string& targetType) {
  store.ensureSchema(whisper_routes::kMediaSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO whisper_media (pid, uploader, target, target_type)"
                            " VALUES (?, ?, ?, ?)");
    s.bind(1, pid);
    s.bind(2, uploader);
    s.bind(3, target);
    s.bind(4, targetType);
    s.exec();
  });
}

bool isWhisperMediaParty(ServiceStore& store, const std::string& pid, const std::string& uid) {
  if (uid.empty()) return false;
  store.ensureSchema(whisper_routes::kMediaSchema);
  struct Row {
    std::string uploader, target, targetType;
  };
  const auto row = store.with([&](SQLite::Database& db) -> std::optional<Row> {
    SQLite::Statement s(db, "SELECT uploader, target, target_type FROM whisper_media WHERE pid = ?");
    s.bind(1, pid);
    if (!s.executeStep()) return std::nullopt;
    return Row{s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString()};
  });
  if (!row) return false;
  if (uid == row->uploader) return true;
  if (row->target.empty()) return whisper_routes::receivedNaming(store, uid, pid, row->uploader);
  if (row->targetType == "s") return uid == row->target;
  return whisper_routes::isInGroup(store, row->target, uid);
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
  whisper_routes::upgradeMediaTable(*context->store);
  addRoute(server, context, "POST", "/message/passphrase/upload_pic", Access::SignedIn, [](Call& call) -> nlohmann::json {
    const std::string target = call.text("target_id");
    const std::string targetType = call.optionalText("target_type").value_or("s");
    if (target.empty()) throw RouteError::badParameter("target_id");
    if (targetType != "s" && targetType != "g") throw RouteError::badParameter("target_type");
    // Media for a group only from someone in it: nobody else may leave files with its members.
    if (targetType == "g" && !whisper_routes::isInGroup(call.store(), target, call.uid)) {
      requireGroup(call, target);
      throw notMember();
    }
    // The client sends "pic" or "audio"; a picture when it says nothing.
    const std::string type = call.optionalText("type").value_or("pic");
    if (type != "pic" && type != "audio") throw RouteError::badParameter("type");
    const ApiRequest::Part* part = call.request.part("pic");
    if (!part) throw RouteError::missingParameter("pic");
    if (part->content.empty()) throw RouteError::badParameter("pic");
    std::string pid = call.store().storeFile(base::Data(part->content.begin(), part->content.end()),
                                             type == "audio" ? "audio/amr" : "image/jpeg",
                                             ServiceStore::FileKind::Whisper);
    if (pid.empty()) throw RouteError(std::string(whisper_routes::kErrorUploadFailed), "media not stored", 500);
    recordWhisperMedia(call.store(), pid, call.uid, target, targetType);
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

  // The store checks the id before it names anything on disk. Whisper media
  // only, to the parties of its conversation; anyone else is told there is
  // no such medium, as for an unknown id.
  server.setPrefixHandler("GET", "/limitpic/", [context](const ApiRequest& request) {
    std::string id = request.path.substr(std::string_view("/limitpic/").size());
    if (auto slash = id.find('/'); slash != std::string::npos) id.resize(slash);
    const auto caller = callerUid(request, *context->store);
    auto bytes = caller && isWhisperMediaParty(*context->store, id, *caller)
                     ? context->store->fileBytes(id, {ServiceStore::FileKind::Whisper})
                     : std::nullopt;
    if (!bytes) return errorReply(RouteError(std::string(kErrorUnknownPath), "no such media", 404));
    return ApiReply{200, std::string(bytes->begin(), bytes->end()),
                    context->store->fileContentType(id).value_or("application/octet-stream")};
  });
}

}  // namespace parlix::service
