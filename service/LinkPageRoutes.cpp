// Link previews from the stored pages, and the pages themselves as the
// client's web view opens them through the proxy.

#include <algorithm>
#include <cctype>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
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
    "CREATE TABLE IF NOT EXISTS link_pages (url TEXT PRIMARY KEY, img TEXT, href TEXT, desc TEXT);"
    "CREATE TABLE IF NOT EXISTS link_page_bodies (url TEXT PRIMARY KEY, body TEXT NOT NULL);";

constexpr std::string_view kErrorNoSuchPage = "10404";

std::optional<std::string> column(SQLite::Statement& s, int i) {
  if (s.getColumn(i).isNull()) return std::nullopt;
  return s.getColumn(i).getString();
}

// A stored picture ("img://pic/<id>") is shown through the picture route;
// any other address as it is.
std::string pictureAddress(const std::string& img) {
  constexpr std::string_view kStored = "img://pic/";
  if (img.starts_with(kStored)) return "/pic/" + img.substr(kStored.size()) + "/0";
  return img;
}

// A page made of the preview's fields, for a stored page without a body.
ApiReply previewPage(const LinkPage& page) {
  std::string body;
  if (page.img) body += "<p><img src=\"" + escapeHtml(pictureAddress(*page.img)) + "\" width=\"280\"></p>";
  if (page.desc) body += "<p>" + escapeHtml(*page.desc) + "</p>";
  const std::string href = page.href.value_or(page.url);
  body += "<p class=\"source\">" + escapeHtml(href) + "</p>";
  return webPage(200, page.desc.value_or(page.url), body);
}

// The service's own web pages, which the proxy sends the web view on to. The
// API's routes are never among them: a link in a message must not make the
// web view call one (as whoever taps it), nor show its answer.
constexpr std::string_view kOwnPages[] = {
    "/app/plugin/load", "/about_group", "/about_group_union/", "/group_level", "/support", "/terms",
    "/mobile_video/index.html", "/mobile_video/login.html", "/mobile_video/play.html"};
// Pages named by one last component (a meal invitation's landing page).
constexpr std::string_view kOwnPageFolders[] = {"/landing/"};

bool isOwnPage(std::string_view path) {
  for (std::string_view page : kOwnPages)
    if (path == page) return true;
  for (std::string_view folder : kOwnPageFolders) {
    if (!path.starts_with(folder) || path.size() == folder.size()) continue;
    // No further folder, dot segment or escape that could lead elsewhere once resolved.
    const std::string_view name = path.substr(folder.size());
    const auto plain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
    if (std::all_of(name.begin(), name.end(), plain)) return true;
  }
  return false;
}

bool isOwnPageAddress(const std::string& url, const std::string& hostHeader) {
  const auto target = base::Url::parse(url);
  const auto asked = base::Url::parse("http://" + hostHeader);
  if (!target || !asked || hostHeader.empty()) return false;
  if (target->scheme != "http" && target->scheme != "https") return false;
  if (!target->user.empty() || !target->password.empty()) return false;
  return target->host == asked->host && target->effectivePort() == asked->effectivePort() && isOwnPage(target->path);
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
    SQLite::Statement clear(db, "DELETE FROM link_page_bodies WHERE url = ?");
    clear.bind(1, page.url);
    clear.exec();
    if (page.body) {
      SQLite::Statement b(db, "INSERT INTO link_page_bodies (url, body) VALUES (?, ?)");
      b.bind(1, page.url);
      b.bind(2, *page.body);
      b.exec();
    }
  });
}

std::optional<LinkPage> LinkPages::page(ServiceStore& store, const std::string& url) {
  std::optional<LinkPage> found;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT img, href, desc FROM link_pages WHERE url = ?");
    s.bind(1, url);
    if (s.executeStep()) found = LinkPage{url, link_page_routes::column(s, 0), link_page_routes::column(s, 1), link_page_routes::column(s, 2)};
    if (!found) return;
    SQLite::Statement b(db, "SELECT body FROM link_page_bodies WHERE url = ?");
    b.bind(1, url);
    if (b.executeStep()) found->body = b.getColumn(0).getString();
  });
  return found;
}

void seedLinkPages(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir) {
  auto text = [](const nlohmann::json& entry, const char* key) -> std::optional<std::string> {
    std::string value = base::json::stringForKey(entry, key);
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
  };
  for (const auto& entry : base::json::arrayForKey(world, "linkPages")) {
    LinkPage page{base::json::stringForKey(entry, "url"), text(entry, "img"), text(entry, "href"), text(entry, "desc"),
                  text(entry, "body")};
    if (page.url.empty()) {
      PLX_LOG_WARN("demo link page without url skipped");
      continue;
    }
    if (auto file = text(entry, "imgFile")) {
      const std::string id = storeWorldFile(store, baseDir + "/demo", *file, ServiceStore::FileKind::Picture);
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

  // The client's web view opens outside pages through here (the address it
  // builds with the page in "url" and its "client_id"). Only stored pages
  // are served, by exact address; nothing from the query is fetched or read
  // as a file.
  std::weak_ptr<RouteContext> weak = context;
  server.setHandler("GET", "/proxy/redirect", [weak](const ApiRequest& request) -> ApiReply {
    auto ctx = weak.lock();
    if (!ctx) return webPage(503, "页面暂不可用", "<p>服务正在停止。</p>");
    const std::string url = request.param("url").value_or("");
    if (url.empty() || request.param("client_id").value_or("").empty())
      return webPage(400, "页面不存在", "<p>缺少页面地址。</p>");
    const auto page = LinkPages::page(*ctx->store, url);
    if (!page) {
      // The service's own pages (plug-ins, videos, help) are sent on to their
      // own address: only on the very host and port the client asked, never
      // elsewhere, and never to a route of the API.
      if (link_page_routes::isOwnPageAddress(url, request.header("Host"))) {
        ApiReply reply{302, "", "text/plain"};
        reply.location = url;
        return reply;
      }
      return webPage(404, "页面不存在", "<p>没有找到这个页面。</p>");
    }
    if (page->body) return ApiReply{200, *page->body, "text/html; charset=utf-8"};
    return link_page_routes::previewPage(*page);
  });
}

}  // namespace parlix::service
