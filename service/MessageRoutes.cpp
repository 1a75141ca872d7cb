// Message history from the gateway's stored folders: older items of a
// conversation or group a page at a time (the body is the channel's sync
// reply, as the client decodes it), and clearing a conversation's history.
// The caller is known by the session token it sends, never by "uId".

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <limits>

#include "platform/base/Json.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace message_routes {

// Where each folder's history starts after a clear; the items stay for the
// channel, which keeps its own positions.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS history_starts (folder TEXT PRIMARY KEY, position INTEGER NOT NULL);";
constexpr int64_t kMaxPage = 100;

std::string folderOf(Call& call) {
  const std::string peer = call.text("tId");
  const std::string type = call.optionalText("type").value_or("simple");
  if (peer.empty()) throw RouteError::badParameter("tId");
  if (type == "group") {
    if (!call.store().member(peer, call.uid)) throw RouteError(std::string(kErrorNotGroupMember), "不是群成员");
    return call.uid + "-grou-G$" + peer + "$1";
  }
  if (type != "simple") throw RouteError::badParameter("type");
  return call.uid + "-conv-" + peer;
}

int64_t historyStart(ServiceStore& store, const std::string& folderId) {
  return store.with([&](SQLite::Database& db) -> int64_t {
    SQLite::Statement s(db, "SELECT position FROM history_starts WHERE folder = ?");
    s.bind(1, folderId);
    return s.executeStep() ? s.getColumn(0).getInt64() : 0;
  });
}

// The route's reply on success is bytes, not the JSON envelope.
ApiReply answer(const std::shared_ptr<RouteContext>& context, const ApiRequest& request,
                const std::function<ApiReply(Call&)>& handler) {
  try {
    auto uid = callerUid(request, *context->store, TokenFrom::HeaderOrField);
    if (!uid) throw RouteError::notSignedIn();
    Call call(request, *context, *uid);
    return handler(call);
  } catch (const RouteError& e) {
    return errorReply(e);
  } catch (const std::exception& e) {
    return errorReply(RouteError(std::string(kErrorSystem), "system error", 500));
  }
}

}  // namespace message_routes

void registerMessageRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(message_routes::kSchema);

  // "num" items before the one named "msgId" (before the newest when none);
  // without a known "msgId", "timestamp" keeps only items older than that
  // second. "follow" keeps only those senders'. Newest first: the client
  // takes a page's first item as its newest.
  server.setHandler("GET", "/getHistoryMessage", [context](const ApiRequest& request) {
    return message_routes::answer(context, request, [](Call& call) {
      const std::string folderId = message_routes::folderOf(call);
      const int64_t num = call.integer("num");
      const int64_t timestamp = call.integer("timestamp", 0);
      const std::optional<std::string> before = call.optionalText("msgId");
      if (num <= 0 || num > message_routes::kMaxPage) throw RouteError::badParameter("num");
      const std::vector<std::string> follow = splitList(call.optionalText("follow").value_or(""));

      const int64_t start = message_routes::historyStart(call.store(), folderId);
      int64_t end = call.store().folderSize(folderId);
      bool anchored = false;
      if (before && !before->empty()) {
        auto anchor = call.store().folderItem(folderId, *before);
        end = anchor ? anchor->position : 0;
        anchored = anchor.has_value();
      }
      // Read back from the end a row at a time, never the whole folder.
      std::vector<wire::Meta> page;
      call.store().visitFolderItems(
          folderId, end, ServiceStore::Order::NewestFirst, std::numeric_limits<int64_t>::max(),
          [&](const ServiceStore::FolderItem& stored) {
            if (stored.position < start || int64_t(page.size()) >= num) return false;
            wire::Meta item;
            if (!item.ParseFromString(stored.bytes)) return true;
            // Items of the anchor's own second stand before it too.
            if (!anchored && timestamp > 0 && item.time() >= timestamp) return true;
            if (!follow.empty() && std::find(follow.begin(), follow.end(), item.from()) == follow.end()) return true;
            page.push_back(std::move(item));
            return true;
          });
      wire::SyncResp reply;
      reply.set_folderid(folderId);
      for (auto& item : page) *reply.add_serverchanges() = std::move(item);
      return ApiReply{200, reply.SerializeAsString(), "application/octet-stream"};
    });
  });

  storesWhatItBrings(*context, "GET", "/delHistoryMessage");
  server.setHandler("GET", "/delHistoryMessage", [context](const ApiRequest& request) {
    return message_routes::answer(context, request, [](Call& call) {
      const std::string folderId = message_routes::folderOf(call);
      const int64_t size = call.store().folderSize(folderId);
      call.store().with([&](SQLite::Database& db) {
        SQLite::Statement s(db, "INSERT OR REPLACE INTO history_starts (folder, position) VALUES (?, ?)");
        s.bind(1, folderId);
        s.bind(2, size);
        s.exec();
      });
      return ApiReply{200, nlohmann::json{{"apistatus", 1}, {"result", "0"}}.dump(), "application/json"};
    });
  });
}

}  // namespace parlix::service
