// The plug-in catalogue and its archives. Open routes: the list holds no
// account data, and the client may ask for it without a session.

#include "service/PluginCatalogueRoutes.h"

#include <stdlib.h>

#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>
#include <zip.h>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace plugin_catalogue_routes {

using nlohmann::json;

// Keeps one row for each plug-in: putCataloguePlugin writes it, "/plugin/get" lists it, and the
// archive handler follows archive_file to the stored zip. `data` is a JSON object as text.
// archive_file is a file id of the store, NULL for a plug-in without an archive.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS plugin_catalogue (id INTEGER PRIMARY KEY, type INTEGER NOT NULL, "
    "data TEXT NOT NULL, archive_file TEXT);";
// Both the upper bound and the value used when the client gives no usable limit.
constexpr int64_t kMaxLimit = 200;

// The files under `folder` as (path inside it, full path), folders first.
void collect(const std::string& folder, const std::string& prefix,
             std::vector<std::pair<std::string, std::string>>& out) {
  // A folder that cannot be listed counts as empty and is not reported.
  for (const auto& name : base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    const std::string path = folder + "/" + name;
    if (base::file::isDirectory(path)) {
      // An empty source path marks a folder, and the name ends in "/". A folder "a" holding
      // "b.txt" gives "a/" and then "a/b.txt".
      out.emplace_back(prefix + name + "/", "");
      collect(path, prefix + name + "/", out);
    } else if (base::file::isRegularFile(path)) {
      out.emplace_back(prefix + name, path);
    }
  }
}

// Reads the id from a request path: the prefix followed by "12.zip" gives 12. The prefix is cut
// off by length without being compared, so the caller must have matched it.
std::optional<int64_t> archiveId(std::string_view path) {
  path.remove_prefix(std::min(path.size(), kPluginArchivePrefix.size()));
  if (!path.ends_with(".zip")) return std::nullopt;
  path.remove_suffix(4);
  // Eighteen digits always fit in int64_t, so the sum below cannot overflow.
  if (path.empty() || path.size() > 18) return std::nullopt;
  int64_t id = 0;
  for (char c : path) {
    // Signs, spaces and further slashes are turned away here, so the id is never negative.
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

}  // namespace plugin_catalogue_routes

// Zips a folder through a file in a temporary folder and returns its bytes. With `topName` "demo"
// the entries are "demo/", "demo/a.txt" and so on; with an empty one they start at the folder's
// contents. Any failure gives nothing, not a partial archive.
std::optional<base::Data> zipFolder(const std::string& folder, const std::string& topName) {
  if (!base::file::isDirectory(folder) || (!topName.empty() && !base::file::isPlainPathComponent(topName)))
    return std::nullopt;
  const std::string prefix = topName.empty() ? std::string() : topName + "/";
  std::vector<std::pair<std::string, std::string>> entries;
  // collect() names only what lies inside the folder, so the top folder needs its own entry.
  if (!prefix.empty()) entries.emplace_back(prefix, "");
  plugin_catalogue_routes::collect(folder, prefix, entries);
  std::string scratch = (std::filesystem::temp_directory_path() / "plugin-zip-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `scratch` must be a mutable string.
  if (!::mkdtemp(scratch.data())) return std::nullopt;
  const std::string path = scratch + "/archive.zip";
  bool ok = false;
  if (zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {
    ok = true;
    for (const auto& [name, source] : entries) {
      zip_fileinfo info{};
      ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
      // No entry is open after a failed open, so the loop ends before the close below.
      if (!ok) break;
      if (!source.empty()) {
        auto bytes = base::file::readData(source);
        // An empty file is a valid entry with nothing to write; only a failed read or write counts
        // as an error.
        ok = bytes && (bytes->empty() || zipWriteInFileInZip(zip, bytes->data(), unsigned(bytes->size())) == ZIP_OK);
      }
      // The close stands first in the condition so that it also runs after a failed write. The
      // same order is used for zipClose.
      ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  }
  // Has to come after zipClose, which writes the archive's directory, and before the scratch
  // folder is removed.
  auto bytes = ok ? base::file::readData(path) : std::nullopt;
  (void)base::file::remove(scratch);
  return bytes;
}

// Adds a plug-in or replaces the one with the same id. The whole row is replaced, so a call
// without an archive also drops the link to an earlier one.
bool putCataloguePlugin(ServiceStore& store, int64_t id, int64_t type, const nlohmann::json& data,
                        const std::optional<base::Data>& archive) {
  std::string fileId;
  if (archive) {
    // Stored before the row is written: if it fails, the catalogue stays as it was.
    fileId = store.storeFile(*archive, "application/zip", ServiceStore::FileKind::Archive);
    if (fileId.empty()) return false;
  }
  // Seeding may run before the routes are registered, so the table is ensured here too.
  store.ensureSchema(plugin_catalogue_routes::kSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO plugin_catalogue (id, type, data, archive_file) VALUES (?, ?, ?, ?)");
    s.bind(1, id);
    s.bind(2, type);
    s.bind(3, base::json::write(data.is_object() ? data : nlohmann::json::object()));
    if (fileId.empty()) {
      // Binding no value stores NULL, which the list reads as having no archive.
      s.bind(4);
    } else {
      s.bind(4, fileId);
    }
    s.exec();
  });
  return true;
}

// Fills the catalogue from the "plugins" of a demo world. An item without an id, or with a
// negative one, is passed over; a missing type becomes 5.
void seedPluginCatalogue(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir) {
  for (const auto& item : base::json::arrayForKey(world, "plugins")) {
    const int64_t id = base::json::int64ForKey(item, "id", -1);
    const std::string folder = base::json::stringForKey(item, "folder");
    if (id < 0) continue;
    std::optional<base::Data> archive;
    if (!folder.empty()) {
      auto path = base::file::appendPathComponent(baseDir + "/demo/plugins", folder);
      // The folder's name is also the top folder inside the zip.
      archive = path ? zipFolder(*path, folder) : std::nullopt;
      if (!archive) {
        PLX_LOG_WARN("demo plug-in {} without its folder {} skipped", id, folder);
        // Left out altogether, since an entry without "archive" would look like a plug-in that has
        // none.
        continue;
      }
    }
    (void)putCataloguePlugin(store, id, base::json::int64ForKey(item, "type", 5), base::json::dictForKey(item, "data"),
                             archive);
  }
}

void registerPluginCatalogueRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(plugin_catalogue_routes::kSchema);
  addRoute(server, context, "GET", "/plugin/get", Access::Open, [](Call& call) {
    const auto type = call.optionalText("type") ? std::optional<int64_t>(call.integer("type")) : std::nullopt;
    int64_t limit = call.integer("limit", 0);
    // A limit of 50 stays 50; 0, -1 and 500 all become 200.
    if (limit <= 0 || limit > plugin_catalogue_routes::kMaxLimit) limit = plugin_catalogue_routes::kMaxLimit;
    const std::string base = call.context.baseUrl;
    nlohmann::json list = nlohmann::json::array();
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, type ? "SELECT id, data, archive_file FROM plugin_catalogue WHERE type = ? ORDER BY id LIMIT ?"
                                   : "SELECT id, data, archive_file FROM plugin_catalogue ORDER BY id LIMIT ?");
      // The limit is the second parameter when a type is given and the first when not, so the
      // index has to move with the query.
      int at = 1;
      if (type) s.bind(at++, *type);
      s.bind(at, limit);
      while (s.executeStep()) {
        const int64_t id = s.getColumn(0).getInt64();
        nlohmann::json data = base::json::toDict(base::json::parse(s.getColumn(1).getString()).value_or(nullptr));
        // The address is built for each reply from the current base URL and is not stored.
        // archiveId() reads the same id back out of it.
        if (!s.getColumn(2).isNull())
          data["archive"] = base + std::string(kPluginArchivePrefix) + std::to_string(id) + ".zip";
        list.push_back({{"id", id}, {"data", std::move(data)}});
      }
    });
    return nlohmann::json{{"data", std::move(list)}};
  });
  // The server keeps this handler, and a weak pointer stops it from keeping the context alive.
  // Once the context is gone, requests get the 404 below.
  std::weak_ptr<RouteContext> weak = context;
  server.setPrefixHandler("GET", kPluginArchivePrefix, [weak](const ApiRequest& request) -> ApiReply {
    auto ctx = weak.lock();
    const auto id = plugin_catalogue_routes::archiveId(request.path);
    if (ctx && id) {
      auto fileId = ctx->store->with([&](SQLite::Database& db) -> std::optional<std::string> {
        SQLite::Statement s(db, "SELECT archive_file FROM plugin_catalogue WHERE id = ?");
        s.bind(1, *id);
        // An unknown id and a plug-in without an archive both give nothing.
        if (!s.executeStep() || s.getColumn(0).isNull()) return std::nullopt;
        return s.getColumn(0).getString();
      });
      if (fileId) {
        if (auto bytes = ctx->store->fileBytes(*fileId))
          return ApiReply{200, std::string(bytes->begin(), bytes->end()), "application/zip"};
      }
    }
    // Every miss ends here with the same reply: a malformed name, an unknown id, no archive or no
    // stored bytes.
    return errorReply(RouteError(std::string(kErrorUnknownPath), "no such archive", 404));
  });
}

}  // namespace parlix::service
