// The terms and feedback pages of the web host. They are public: anyone may
// open them, and what a visit brings is only echoed back escaped.

#include "service/SupportWebPages.h"

#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "service/ApiServer.h"
#include "service/ConfigRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace support_web_pages {

// Serves two public web pages and keeps what they receive in two tables of the service's database.
// A visit is turned into JSON, recorded with the oldest rows trimmed away, and then answered with
// the page. A submitted form is checked and stored with its details, or the page is shown again
// with a note. Registration creates the tables before it sets the handlers, and the two reading
// functions create them as well, so they also work on a store where the pages were never
// registered.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS web_page_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, "
    "query TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
    "details TEXT NOT NULL);";

// These pieces go into the page as markup, without escaping, so they must stay fixed text.
// Anything taken from a request has to pass through escapeHtml instead.
constexpr std::string_view kFeedbackIntro = "<p>遇到问题或有建议，请告诉我们。我们会在三个工作日内回复。</p>";
constexpr std::string_view kFeedbackPlaceholder = "请写下你的问题或建议";
constexpr std::string_view kSendTitle = "提交";
constexpr std::string_view kThanks = "<p>感谢你的反馈，我们会尽快处理。</p>";
constexpr std::string_view kEmptyFeedback = "<p class=\"error\">请填写反馈内容</p>";
constexpr std::string_view kLongFeedback = "<p class=\"error\">反馈内容太长了</p>";

constexpr std::string_view kTermsBody =
    "<h2>使用条款</h2><p>使用本服务即表示你同意遵守这些条款。请不要发布违法、侵权或骚扰他人的内容；"
    "你发布的内容归你所有，你授权本服务为提供功能而存储和展示它们。</p>"
    "<h2>隐私</h2><p>我们只为提供服务而使用你的资料，不会出售给任何第三方。</p>";

// The details the feedback page lists, with their labels, in order.
constexpr std::pair<std::string_view, std::string_view> kSupportDetails[] = {
    {"uid", "用户"},           {"telephone", "手机"}, {"px_device", "设备"},
    {"px_system", "系统"},     {"px_network", "网络"}, {"px_version", "版本"},
};

// Starts as an object so that a visit without a query is kept as {} and not as null. Of "a=1&a=2"
// the later value stays, giving {"a":"2"}.
nlohmann::json queryOf(const ApiRequest& request) {
  nlohmann::json query = nlohmann::json::object();
  for (const auto& [name, value] : request.queryItems) query[name] = value;
  return query;
}

// Only the most recent visits are kept ("web_page_visits" of the service
// limits): older ones go as new ones come.
void record(ServiceStore& store, std::string_view path, const nlohmann::json& query) {
  // A limit of 0 or less counts as 1, so the trim below cannot delete the visit that was just
  // inserted.
  const int64_t kept = std::max<int64_t>(1, base::json::int64ForKey(serviceLimits(store), "web_page_visits", 1000));
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO web_page_visits (path, query) VALUES (?, ?)");
    s.bind(1, std::string(path));
    s.bind(2, query.dump());
    s.exec();
    SQLite::Statement trim(db, "DELETE FROM web_page_visits WHERE id <= ?");
    // Ids grow with each insert, so age can be cut off by id: with 1000 kept and a new row 1005,
    // rows up to 5 go and 6 to 1005 stay. Both pages share the table and its ids, so many visits
    // to one can push out those of the other.
    trim.bind(1, db.getLastInsertRowid() - kept);
    trim.exec();
  });
}

// The details the page lists, then the form that sends the text back with them.
std::string feedbackPage(const ApiRequest& request, std::string_view note) {
  std::string body(kFeedbackIntro);
  body += note;
  body += "<table>";
  std::string hidden;
  for (const auto& [key, label] : kSupportDetails) {
    // On a first visit the details come in the query; after a refused submission they come back as
    // the form's hidden fields. Looking in both places carries them through a retry. An absent
    // detail gets neither a row nor a field.
    auto value = request.queryValue(key);
    if (!value) value = request.formValue(key);
    if (!value) continue;
    body += "<tr><td>" + std::string(label) + "</td><td class=\"" + std::string(key) + "\">" + escapeHtml(*value) +
            "</td></tr>";
    // The value stands inside double quotes, so the quote itself must be escaped too, or it would
    // end the attribute early.
    hidden += "<input type=\"hidden\" name=\"" + std::string(key) + "\" value=\"" + escapeHtml(*value) + "\">";
  }
  body += "</table><form method=\"post\" action=\"/support\">" + hidden +
          "<textarea name=\"content\" placeholder=\"" + std::string(kFeedbackPlaceholder) +
          "\" style=\"display:block;width:100%;height:120px;margin:12px 0\"></textarea>"
          "<button type=\"submit\" style=\"display:block;width:100%;height:40px\">" +
          std::string(kSendTitle) + "</button></form>";
  return body;
}

}  // namespace support_web_pages

// Details that do not parse come back as an empty object, so a caller can look up keys without a
// check for null.
std::vector<FeedbackEntry> feedbackReceived(ServiceStore& store) {
  store.ensureSchema(support_web_pages::kSchema);
  std::vector<FeedbackEntry> entries;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT content, details FROM feedback ORDER BY id");
    while (s.executeStep()) {
      entries.push_back({s.getColumn(0).getString(),
                         base::json::parse(s.getColumn(1).getString()).value_or(nlohmann::json::object())});
    }
  });
  return entries;
}

std::vector<WebPageVisit> webPageVisits(ServiceStore& store, std::string_view path) {
  store.ensureSchema(support_web_pages::kSchema);
  std::vector<WebPageVisit> visits;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT query FROM web_page_visits WHERE path = ? ORDER BY id");
    s.bind(1, std::string(path));
    while (s.executeStep()) {
      // A stored query that does not parse becomes null, which keeps it apart from the {} of a
      // visit without a query.
      visits.push_back({std::string(path), base::json::parse(s.getColumn(0).getString()).value_or(nullptr)});
    }
  });
  return visits;
}

void registerSupportWebPages(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(support_web_pages::kSchema);
  // The handlers do not check the encoding themselves, and nlohmann's dump() throws on text that
  // is not UTF-8, so such a request must be turned away before it reaches them.
  guardRequests(server, context);
  // Each visit is kept.
  storesWhatItBrings(*context, "GET", "/terms");
  storesWhatItBrings(*context, "GET", "/support");
  server.setHandler("GET", "/terms", [context](const ApiRequest& request) {
    support_web_pages::record(*context->store, "/terms", support_web_pages::queryOf(request));
    return webPage(200, "服务条款", std::string(support_web_pages::kTermsBody));
  });
  server.setHandler("GET", "/support", [context](const ApiRequest& request) {
    const nlohmann::json query = support_web_pages::queryOf(request);
    support_web_pages::record(*context->store, "/support", query);
    return webPage(200, "意见反馈", support_web_pages::feedbackPage(request, ""));
  });
  // The page is public: what it sends is kept as text and shown only escaped.
  server.setHandler("POST", "/support", [context](const ApiRequest& request) {
    namespace swp = support_web_pages;
    // Trimmed before both checks, so blanks alone count as empty and the limit applies to the text
    // as it is stored.
    const std::string content = base::text::trim(request.formValue("content").value_or(""));
    if (content.empty()) return webPage(200, "意见反馈", swp::feedbackPage(request, swp::kEmptyFeedback));
    // Counts bytes, not characters: at three UTF-8 bytes each, about 1333 Chinese characters fit.
    // Exactly 4000 bytes are accepted.
    if (content.size() > kMaxFeedbackBytes) return webPage(200, "意见反馈", swp::feedbackPage(request, swp::kLongFeedback));
    // Copies just the listed fields, so other names in the form are dropped. Unlike the page, this
    // reads the form alone and not the query.
    nlohmann::json details = nlohmann::json::object();
    for (const auto& [key, label] : swp::kSupportDetails)
      if (auto value = request.formValue(key)) details[std::string(key)] = *value;
    context->store->with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "INSERT INTO feedback (content, details) VALUES (?, ?)");
      s.bind(1, content);
      s.bind(2, details.dump());
      s.exec();
    });
    return webPage(200, "意见反馈", std::string(swp::kThanks));
  });
}

}  // namespace parlix::service
