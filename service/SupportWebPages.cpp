// The terms and feedback pages of the web host. They are public: anyone may
// open them, and what a visit brings is only echoed back escaped.

#include "service/SupportWebPages.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace support_web_pages {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS web_page_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, "
    "query TEXT NOT NULL);";

constexpr std::string_view kTermsBody =
    "<h2>使用条款</h2><p>使用本服务即表示你同意遵守这些条款。请不要发布违法、侵权或骚扰他人的内容；"
    "你发布的内容归你所有，你授权本服务为提供功能而存储和展示它们。</p>"
    "<h2>隐私</h2><p>我们只为提供服务而使用你的资料，不会出售给任何第三方。</p>";

// The details the feedback page lists, with their labels, in order.
constexpr std::pair<std::string_view, std::string_view> kSupportDetails[] = {
    {"uid", "用户"},           {"telephone", "手机"}, {"px_device", "设备"},
    {"px_system", "系统"},     {"px_network", "网络"}, {"px_version", "版本"},
};

nlohmann::json queryOf(const ApiRequest& request) {
  nlohmann::json query = nlohmann::json::object();
  for (const auto& [name, value] : request.queryItems) query[name] = value;
  return query;
}

void record(ServiceStore& store, std::string_view path, const nlohmann::json& query) {
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO web_page_visits (path, query) VALUES (?, ?)");
    s.bind(1, std::string(path));
    s.bind(2, query.dump());
    s.exec();
  });
}

}  // namespace support_web_pages

std::vector<WebPageVisit> webPageVisits(ServiceStore& store, std::string_view path) {
  store.ensureSchema(support_web_pages::kSchema);
  std::vector<WebPageVisit> visits;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT query FROM web_page_visits WHERE path = ? ORDER BY id");
    s.bind(1, std::string(path));
    while (s.executeStep()) {
      visits.push_back({std::string(path), base::json::parse(s.getColumn(0).getString()).value_or(nullptr)});
    }
  });
  return visits;
}

void registerSupportWebPages(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(support_web_pages::kSchema);
  server.setHandler("GET", "/terms", [context](const ApiRequest& request) {
    support_web_pages::record(*context->store, "/terms", support_web_pages::queryOf(request));
    return webPage(200, "服务条款", std::string(support_web_pages::kTermsBody));
  });
  server.setHandler("GET", "/support", [context](const ApiRequest& request) {
    const nlohmann::json query = support_web_pages::queryOf(request);
    support_web_pages::record(*context->store, "/support", query);
    std::string body = "<p>遇到问题或有建议，请告诉我们。我们会在三个工作日内回复。</p><table>";
    for (const auto& [key, label] : support_web_pages::kSupportDetails) {
      const auto value = request.queryValue(key);
      if (!value) continue;
      body += "<tr><td>" + std::string(label) + "</td><td class=\"" + std::string(key) + "\">" + escapeHtml(*value) +
              "</td></tr>";
    }
    body += "</table>";
    return webPage(200, "意见反馈", body);
  });
}

}  // namespace parlix::service
