// The image host's published files (stickers, packs, DIY pictures, chat
// backgrounds) and the list of chat backgrounds.

#include "service/ImageHostRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "service/PluginCatalogueRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

namespace image_host_routes {

// Keeps published files by their path on the host and serves them back over GET. Publishing runs
// through putImageHostFile, which checks the path, stores the bytes and then points the path at
// the new file id; serving follows the same link from path to id to bytes. A sticker pack is
// published as several such files, while the background list is one JSON text in the second table.
// The functions that publish or look up files create the tables themselves, so they also work
// before the routes are registered.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS image_host_files (path TEXT PRIMARY KEY, file_id TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS image_host_lists (name TEXT PRIMARY KEY, body TEXT NOT NULL);";
constexpr std::string_view kChatBackgroundList = "chat_bg";

// Published paths are plain: no "..", no empty parts, nothing but the host's
// own tree.
bool isPublishablePath(std::string_view path) {
  if (!path.starts_with('/') || path.size() > 512) return false;
  size_t start = 1;
  // Checks the parts between slashes one by one. For "/emoji/" the first part is "emoji", then
  // start equals the size, 7; the <= gives that empty last part a turn too, so a trailing slash is
  // refused, and so is "/" alone.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::optional<std::string> fileIdAt(ServiceStore& store, const std::string& path) {
  store.ensureSchema(kSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT file_id FROM image_host_files WHERE path = ?");
    s.bind(1, path);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

ApiReply servePublished(ServiceStore& store, const ApiRequest& request) {
  // Both steps must succeed: a path with no row and a row whose bytes can't be read end in the
  // same 404.
  if (auto id = fileIdAt(store, request.path)) {
    if (auto bytes = store.fileBytes(*id))
      return ApiReply{200, std::string(bytes->begin(), bytes->end()),
                      store.fileContentType(*id).value_or("application/octet-stream")};
  }
  return errorReply(RouteError(std::string(kErrorUnknownPath), "no such file", 404));
}

}  // namespace image_host_routes

bool putImageHostFile(ServiceStore& store, const std::string& path, const base::Data& bytes,
                      std::string_view contentType) {
  if (!image_host_routes::isPublishablePath(path)) return false;
  // The bytes are stored before the row is written, so a failed store leaves the path pointing at
  // what it had before.
  const std::string id = store.storeFile(bytes, contentType, ServiceStore::FileKind::Published);
  if (id.empty()) return false;
  store.ensureSchema(image_host_routes::kSchema);
  store.with([&](SQLite::Database& db) {
    // The path is the primary key, so publishing to it again replaces its row with the new id.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO image_host_files (path, file_id) VALUES (?, ?)");
    s.bind(1, path);
    s.bind(2, id);
    s.exec();
  });
  return true;
}

std::optional<base::Data> imageHostFile(ServiceStore& store, const std::string& path) {
  auto id = image_host_routes::fileIdAt(store, path);
  // Nothing comes back for an unknown path, and likewise when the store has no bytes for the id.
  return id ? store.fileBytes(*id) : std::nullopt;
}

void setChatBackgroundList(ServiceStore& store, const nlohmann::json& list) {
  store.ensureSchema(image_host_routes::kSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO image_host_lists (name, body) VALUES (?, ?)");
    s.bind(1, std::string(image_host_routes::kChatBackgroundList));
    s.bind(2, base::json::write(list));
    s.exec();
  });
}

bool publishStickerPack(ServiceStore& store, int number, const std::string& folder) {
  // The client counts a pack as complete only with its captions.
  if (number < 0 || !base::file::isRegularFile(folder + "/readme/meaningMap.txt")) return false;
  const std::string prefix = "/emoji/system/" + std::to_string(number) + "/";
  auto archive = zipFolder(folder, "");
  // The archive goes first. A failure here or in the loop below returns false at once and leaves
  // the files already published in place.
  if (!archive || !putImageHostFile(store, prefix + "package.zip", *archive, "application/zip")) return false;
  for (const auto& name : base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    const std::string path = folder + "/" + name;
    // Folders are skipped, so what they hold reaches clients through the archive.
    if (!base::file::isRegularFile(path)) continue;
    auto bytes = base::file::readData(path);
    const std::string type = name.ends_with(".gif") ? "image/gif" : name.ends_with(".png") ? "image/png"
                                                                                            : "application/octet-stream";
    if (!bytes || !putImageHostFile(store, prefix + name, *bytes, type)) return false;
  }
  return true;
}

void seedStickerPacks(ServiceStore& store, const nlohmann::json& world, const std::string&) {
  const auto numbers = base::json::arrayForKey(world, "stickerPacks");
  // A world without packs needs no bundle folder at all.
  if (numbers.empty()) return;
  const std::string root = base::Sandbox::generatedBundlePath() + "/sticker-packs";
  for (const auto& item : numbers) {
    // The range is checked on the 64-bit value before it is narrowed to int. An unsuitable entry
    // is skipped and the rest are still published.
    if (!item.is_number_integer() || item.get<int64_t>() < 0 || item.get<int64_t>() > 999999) continue;
    const int number = int(item.get<int64_t>());
    // One pack that can't be published is logged and does not stop the others.
    if (!publishStickerPack(store, number, root + "/" + std::to_string(number)))
      PLX_LOG_WARN("demo sticker pack {} not published from {}", number, root);
  }
}

void registerImageHostRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // The list handler below queries its table without creating it, so the tables must exist before
  // the first request.
  context->store->ensureSchema(image_host_routes::kSchema);
  // Files under these prefixes are served without a session, unlike the background list, which
  // asks for a signed-in caller.
  for (std::string_view prefix : {"/emoji/", "/chat_bg/"}) {
    server.setPrefixHandler("GET", prefix, [context](const ApiRequest& request) {
      return image_host_routes::servePublished(*context->store, request);
    });
  }
  addRoute(server, context, "GET", "/common/chat_bg", Access::SignedIn, [](Call& call) {
    return call.store().with([](SQLite::Database& db) {
      SQLite::Statement s(db, "SELECT body FROM image_host_lists WHERE name = ?");
      s.bind(1, std::string(image_host_routes::kChatBackgroundList));
      // A missing row gives an empty array. A body that does not parse becomes null, which the
      // check below also turns into an empty array, so the caller gets an array in every case.
      nlohmann::json list = s.executeStep() ? base::json::parse(s.getColumn(0).getString()).value_or(nullptr)
                                            : nlohmann::json::array();
      return list.is_array() ? list : nlohmann::json::array();
    });
  });
}

}  // namespace parlix::service
