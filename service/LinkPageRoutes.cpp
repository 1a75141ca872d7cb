// Link previews from the stored pages.

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/ApiServer.h"
#include "service/LinkPages.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace link_page_routes {

using nlohmann::json;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS link_pages (url TEXT PRIMARY KEY, img TEXT, href TEXT, desc TEXT);";

constexpr std::string_view kErrorNoSuchPage = "10404";

std::optional<std::string> column(SQLite::Statement& s, int i) {
  if (s.getColumn(i).isNull()) return std::nullopt;
  return s.getColumn(i).getString();
}

}  // namespace link_page_routes

void LinkPages::ensureSchema(ServiceStore& store) { store.ensureSchema(link_page_routes::kSchema); }

void LinkPages::addPage(ServiceStore& store, const LinkPage& page) {
  ensureSchema(store);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO link_pages (url, img, href, desc) VALUES (?, ?, ?, ?)");
    s.bind(1, page.url);
    int index = 2;
    for (const auto* value : {&page.img, &page.href, &page.desc}) {
      if (*value) s.bind(index, **value);
      else s.bind(index);
      ++index;
    }
    s.exec();
  });
}

std::optional<LinkPage> LinkPages::page(ServiceStore& store, const std::string& url) {
  std::optional<LinkPage> found;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT img, href, desc FROM link_pages WHERE url = ?");
    s.bind(1, url);
    if (s.executeStep()) found = LinkPage{url, link_page_routes::column(s, 0), link_page_routes::column(s, 1), link_page_routes::column(s, 2)};
  });
  return found;
}

void seedLinkPages(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir) {
  auto text = [](const nlohmann::json& entry, const char* key) -> std::optional<std::string> {
    std::string value = base::json::stringForKey(entry, key);
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
  };
  for (const auto& entry : base::json::arrayForKey(world, "linkPages")) {
    LinkPage page{base::json::stringForKey(entry, "url"), text(entry, "img"), text(entry, "href"), text(entry, "desc")};
    if (page.url.empty()) {
      PLX_LOG_WARN("demo link page without url skipped");
      continue;
    }
    if (auto file = text(entry, "imgFile")) {
      const std::string id = storeWorldFile(store, baseDir + "/demo", *file);
      if (!id.empty()) page.img = "img://pic/" + id;
    }
    LinkPages::addPage(store, page);
  }
}

void registerLinkPageRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  LinkPages::ensureSchema(*context->store);

  addRoute(server, context, "GET", "/proxy/fetch", Access::SignedIn, [](Call& call) {
    const auto page = LinkPages::page(call.store(), call.text("url"));
    if (!page) throw RouteError(std::string(link_page_routes::kErrorNoSuchPage), "page not available", 404);
    nlohmann::json result = nlohmann::json::object();
    if (page->img) result["img"] = *page->img;
    if (page->href) result["href"] = *page->href;
    if (page->desc) result["desc"] = *page->desc;
    return result;
  });
}

}  // namespace parlix::service
