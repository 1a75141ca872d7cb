// The landing page a shared meal invitation links to ("/landing/cengfan_<id>"
// on the landing host): its topic, start, place and host, for anyone with
// the link. Everything from the store is escaped; an id that names no
// invitation, one that is gone, and one not yet through its review get a
// plain not-found page.

#include <cctype>
#include <string>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace meal_landing_page {

constexpr std::string_view kPrefix = "/landing/";
constexpr std::string_view kMealPrefix = "/landing/cengfan_";
constexpr std::string_view kTitle = "Fenro蹭饭";
constexpr int64_t kMealFlag = 6;

ApiReply notFound() { return webPage(404, kTitle, "<p>没有找到这个饭局。</p>"); }

// The invitation's id: digits only, else nothing.
std::optional<int64_t> mealId(std::string_view path) {
  if (path.substr(0, kMealPrefix.size()) != kMealPrefix) return std::nullopt;
  const std::string_view digits = path.substr(kMealPrefix.size());
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return std::stoll(std::string(digits));
}

std::string row(std::string_view name, std::string_view cls, const std::string& value) {
  return "<tr><td>" + std::string(name) + "</td><td class=\"" + std::string(cls) + "\">" + escapeHtml(value) +
         "</td></tr>";
}

}  // namespace meal_landing_page

void registerMealLandingPage(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  namespace mlp = meal_landing_page;
  server.setPrefixHandler("GET", mlp::kPrefix, [context](const ApiRequest& request) {
    const auto id = mlp::mealId(request.path);
    if (!id) return mlp::notFound();
    const FeedStore feeds(*context->store);
    const auto feed = feeds.feed(*id);
    // Under review or refused, an invitation is its host's alone, never a stranger's.
    if (!feed || feed->fflag != mlp::kMealFlag || mealReviewHides(feeds, *feed, {})) return mlp::notFound();
    const auto text = base::json::parse(feed->text).value_or(nlohmann::json::object());
    if (base::json::intForKey(feed->props, "cancelled", 0) == 1) return mlp::notFound();
    const auto host = context->store->user(feed->uid).value_or(nlohmann::json::object());
    std::string body = "<p class=\"topic\">" + escapeHtml(base::json::stringForKey(text, "topic")) + "</p><table>";
    body += mlp::row("时间", "time", base::json::stringForKey(text, "start_time"));
    body += mlp::row("地点", "place", feed->address);
    body += mlp::row("发起人", "host", base::json::stringForKey(host, "name"));
    body += "</table><p>打开Fenro，和大家一起蹭饭。</p>";
    return webPage(200, mlp::kTitle, body);
  });
}

}  // namespace parlix::service
