// Web-client sessions signed in by QR code, and complaints to the service's team.

#include "platform/base/Json.h"
#include "service/ConfigRoutes.h"
#include "service/RateLimit.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/WebSessions.h"

namespace parlix::service {
namespace web_session_routes {

// The channel notices a signed-in user's phone gets about its web client.
constexpr int kNoticeWebSignedIn = 1027;

constexpr std::string_view kMAuthPrefix = "MAuth ";
// Sign-in codes one address may ask for in a minute, and codes that wait at
// once when the service limits' "waiting_web_codes" says nothing.
constexpr size_t kCodesPerAddressPerMinute = 20;
constexpr int64_t kWaitingCodes = 1000;

}  // namespace web_session_routes

void registerWebSessionRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Open: the web client has no session yet. It shows the answer's "qr" as a
  // QR picture and polls the state below.
  auto quota = std::make_shared<RateLimit>(web_session_routes::kCodesPerAddressPerMinute, 60);
  addRoute(server, context, "POST", "/web/login_code", Access::Open, [quota](Call& call) {
    requireAddressQuota(*quota, call);
    const auto code = WebSessions::issue(
        call.store(), base::json::int64ForKey(serviceLimits(call.store()), "waiting_web_codes",
                                              web_session_routes::kWaitingCodes));
    if (!code) throw RouteError(std::string(kErrorSystem), "登录码太多，请稍后再试", 503);
    return nlohmann::json{{"code", *code}, {"qr", std::string(WebSessions::kQrPrefix) + *code}};
  });

  addRoute(server, context, "GET", "/web/login_state", Access::Open, [](Call& call) {
    auto session = WebSessions::find(call.store(), call.text("code"));
    if (!session) throw RouteError::badParameter("code");
    nlohmann::json state = {{"state", std::string(WebSessions::stateName(session->state))}};
    if (session->state == WebSessions::State::SignedIn) state["uid"] = session->uid;
    return state;
  });

  // The phone confirms a scanned code with its own channel authorisation.
  addRoute(server, context, "POST", "/login_by_code", Access::SignedIn, [context](Call& call) {
    const std::string code = call.text("param");
    std::string token = call.text("Authorization");
    if (token.starts_with(web_session_routes::kMAuthPrefix)) token = token.substr(web_session_routes::kMAuthPrefix.size());
    auto session = call.store().sessionByToken(token);
    if (!session || session->expired || session->uid != call.uid) throw RouteError::notSignedIn();
    if (!WebSessions::signIn(call.store(), code, call.uid)) return nlohmann::json(false);
    if (context->notify) {
      context->notify(call.uid, {{"from", call.uid}, {"to", call.uid}, {"type", web_session_routes::kNoticeWebSignedIn}, {"content", ""}});
    }
    return nlohmann::json(true);
  });
}

}  // namespace parlix::service
