// Sign-in flow: registration by phone, password reset, Weibo's user show,
// large avatar and single sign-on, the region codes and complaints.

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/RateLimit.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/SignInThrottle.h"

namespace parlix::service {
namespace sign_in_routes {

// What a registration of a number that has an account answers ("error").
constexpr std::string_view kPhoneRegistered = "the phone has registered";
constexpr std::string_view kErrorPhoneNotRegistered = "20108";
constexpr std::string_view kErrorBadPhone = "20205";
// Weibo's own error of an unknown user.
constexpr int kWeiboNoSuchUser = 20003;
// Weibo's own error of a request without its application's key.
constexpr int kWeiboInvalidClient = 21323;
// Weibo's own errors of a sign-in: a wrong password or an unknown session,
// and too many tries.
constexpr int kWeiboSignInRefused = 21302;
constexpr int kWeiboTooManyTries = 10023;
// Weibo's own error of an address that asked too often.
constexpr int kWeiboAddressOverLimit = 10022;
// Sign-ons one address may make in a minute.
constexpr size_t kGrantsPerAddressPerMinute = 20;

constexpr std::string_view kComplaintsSchema =
    "CREATE TABLE IF NOT EXISTS complaints (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL, "
    "content TEXT NOT NULL, sent REAL NOT NULL);";

// The calling codes the region picker offers.
constexpr std::pair<const char*, const char*> kRegions[] = {
    {"中国", "+86"},     {"中国香港", "+852"}, {"中国澳门", "+853"}, {"中国台湾", "+886"},
    {"美国", "+1"},      {"加拿大", "+1"},     {"英国", "+44"},     {"法国", "+33"},
    {"德国", "+49"},     {"日本", "+81"},      {"韩国", "+82"},     {"新加坡", "+65"},
    {"马来西亚", "+60"}, {"澳大利亚", "+61"},  {"新西兰", "+64"},   {"俄罗斯", "+7"},
    {"意大利", "+39"},   {"西班牙", "+34"},    {"泰国", "+66"},     {"印度", "+91"}};

std::string phoneOf(Call& call) {
  const std::string phone = call.text("phone");
  if (!AuthCodes::isPhoneNumber(phone)) throw RouteError(std::string(kErrorBadPhone), "手机号码格式不正确");
  return phone;
}

// The password inside the credential text the client made with the
// gateway's key: what the SDK signs in with.
std::string passwordOf(Call& call) {
  const std::string credential = call.text("encrypted_password");
  auto password = call.context.decryptCredential ? call.context.decryptCredential(credential) : std::nullopt;
  if (!password || password->empty()) throw RouteError(std::string(kErrorCredential), "密码解密失败");
  return *password;
}

void consumeCode(Call& call, const std::string& phone) {
  if (!AuthCodes::consume(call.store(), phone, call.text("auth_code"), call.request.remoteAddress)) {
    throw RouteError(std::string(kErrorBadAuthCode), "验证码校验错误");
  }
}

// A stored Weibo user as Weibo shows it: the large avatar served from the stored files.
nlohmann::json shownWeiboUser(const RouteContext& context, nlohmann::json user) {
  const std::string avatar = base::json::stringForKey(user, "avatar_file");
  user.erase("avatar_file");
  if (!avatar.empty()) user["avatar_large"] = context.baseUrl + "/avatar/weibo/" + avatar + "/0/180";
  return user;
}

}  // namespace sign_in_routes

void registerSignInRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Open: there is no account yet.
  addRoute(server, context, "POST", "/register/by_phone", Access::Open, [](Call& call) {
    const std::string phone = sign_in_routes::phoneOf(call);
    if (AuthCodes::accountForSignInName(call.store(), phone)) {
      throw RouteError(std::string(kErrorPhoneTaken), std::string(sign_in_routes::kPhoneRegistered));
    }
    const std::string password = sign_in_routes::passwordOf(call);
    sign_in_routes::consumeCode(call, phone);
    (void)call.flag("is_temp_password", false);
    const std::string uid = call.store().nextUserId();
    call.store().putUser(uid, {{"id", uid}, {"phone", phone}, {"created_at", int64_t(base::Clock::now())}});
    call.store().putAccount({phone, password, uid});
    return nlohmann::json{{"uid", uid}};
  });

  addRoute(server, context, "POST", "/account/reset_password/notify", Access::Open, [](Call& call) {
    const std::string phone = sign_in_routes::phoneOf(call);
    if (!AuthCodes::accountForSignInName(call.store(), phone)) {
      throw RouteError(std::string(sign_in_routes::kErrorPhoneNotRegistered), "该手机号尚未注册");
    }
    AuthCodes::issueForRoute(call.store(), phone);
    return nlohmann::json{{"phone", phone}};
  });

  addRoute(server, context, "POST", "/account/reset_password/update", Access::Open, [](Call& call) {
    const std::string phone = sign_in_routes::phoneOf(call);
    auto account = AuthCodes::accountForSignInName(call.store(), phone);
    if (!account) throw RouteError(std::string(sign_in_routes::kErrorPhoneNotRegistered), "该手机号尚未注册");
    const std::string password = sign_in_routes::passwordOf(call);
    sign_in_routes::consumeCode(call, phone);
    (void)call.flag("is_temp_password", false);
    account->password = password;
    call.store().putAccount(*account);
    UntoldPasswords::clear(call.store(), account->uid);
    return nlohmann::json::object();
  });

  addRoute(server, context, "GET", "/common/phone_code", Access::Open, [](Call&) {
    nlohmann::json regions = nlohmann::json::array();
    for (const auto& [name, code] : sign_in_routes::kRegions) regions.push_back({{"name", name}, {"code", code}});
    return regions;
  });

  addRoute(server, context, "POST", "/message/send_complain", Access::SignedIn, [](Call& call) {
    call.store().ensureSchema(sign_in_routes::kComplaintsSchema);
    const std::string content = call.optionalText("content").value_or("");
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "INSERT INTO complaints (uid, content, sent) VALUES (?, ?, ?)");
      s.bind(1, call.uid);
      s.bind(2, content);
      s.bind(3, base::Clock::now());
      s.exec();
    });
    return nlohmann::json::object();
  });

  // Weibo's open API as the client reaches it at the Weibo address setting:
  // the user show, with the large avatar served from the stored files.
  addWeiboApiRoute(
      server, context, "GET", "/2/users/show.json",
      [](const ApiRequest& request, RouteContext& context, const std::string&) -> ApiReply {
        auto user = WeiboUsers::get(*context.store, request.param("uid").value_or(""));
        if (!user) {
          return weiboFailure(400, "User does not exists!", sign_in_routes::kWeiboNoSuchUser, "/2/users/show.json");
        }
        return ApiReply{200, sign_in_routes::shownWeiboUser(context, std::move(*user)).dump(), "application/json"};
      });

  // Weibo's single sign-on as its application on the device reaches it: the
  // Weibo user the application is signed in as, and on the user's consent a
  // token for that user, which the open API, the binding and the gateway
  // then vouch for. Both ask for the key of the application asking. A token
  // is issued only to an application that proves the user: with the
  // password (then it also gets a session of its own, "sso_session"), or
  // with the session an earlier password gave it.
  std::weak_ptr<RouteContext> weak = context;
  server.setHandler("GET", "/oauth2/sso_user.json", [weak](const ApiRequest& request) -> ApiReply {
    auto context = weak.lock();
    const std::string path = "/oauth2/sso_user.json";
    if (!context) return weiboFailure(503, "service unavailable", 10001, path);
    if (request.param("client_id").value_or("").empty()) {
      return weiboFailure(400, "invalid_client", sign_in_routes::kWeiboInvalidClient, path);
    }
    auto user = WeiboUsers::deviceUser(*context->store);
    if (!user) return weiboFailure(400, "User does not exists!", sign_in_routes::kWeiboNoSuchUser, path);
    return ApiReply{200, sign_in_routes::shownWeiboUser(*context, std::move(*user)).dump(), "application/json"};
  });
  // Each grant is a stored row: one address gets a few a minute.
  auto grants = std::make_shared<RateLimit>(sign_in_routes::kGrantsPerAddressPerMinute, 60);
  server.setHandler("POST", "/oauth2/sso_authorize", [weak, grants](const ApiRequest& request) -> ApiReply {
    auto context = weak.lock();
    const std::string path = "/oauth2/sso_authorize";
    if (!context) return weiboFailure(503, "service unavailable", 10001, path);
    if (!grants->take(request.remoteAddress)) {
      return weiboFailure(403, "IP requests out of rate limit!", sign_in_routes::kWeiboAddressOverLimit, path);
    }
    if (request.param("client_id").value_or("").empty()) {
      return weiboFailure(400, "invalid_client", sign_in_routes::kWeiboInvalidClient, path);
    }
    ServiceStore& store = *context->store;
    std::string wbuid;
    std::string session;
    if (const std::string shown = request.param("sso_session").value_or(""); !shown.empty()) {
      auto owner = WeiboUsers::uidForApplicationSession(store, shown);
      if (!owner) return weiboFailure(400, "auth faild!", sign_in_routes::kWeiboSignInRefused, path);
      wbuid = *owner;
    } else {
      auto user = WeiboUsers::deviceUser(store);
      wbuid = user ? base::json::stringForKey(*user, "idstr") : std::string();
      if (wbuid.empty()) return weiboFailure(400, "User does not exists!", sign_in_routes::kWeiboNoSuchUser, path);
      switch (WeiboUsers::provePassword(store, *context->signInThrottle, wbuid,
                                        request.param("password").value_or(""), request.remoteAddress)) {
        case WeiboUsers::Proof::TooManyTries:
          return weiboFailure(403, "User requests out of rate limit!", sign_in_routes::kWeiboTooManyTries, path);
        case WeiboUsers::Proof::Refused:
          return weiboFailure(400, "username or password error!", sign_in_routes::kWeiboSignInRefused, path);
        case WeiboUsers::Proof::Proven:
          break;
      }
      session = WeiboUsers::openApplicationSession(store, wbuid);
    }
    const auto grant = WeiboUsers::issueToken(store, wbuid);
    nlohmann::json reply = {{"access_token", grant.accessToken},
                            {"refresh_token", grant.refreshToken},
                            {"uid", wbuid},
                            {"expires_in", int64_t(WeiboUsers::kTokenLifetime)}};
    if (!session.empty()) reply["sso_session"] = session;
    return ApiReply{200, reply.dump(), "application/json"};
  });
}

std::vector<nlohmann::json> Complaints::all(ServiceStore& store) {
  store.ensureSchema(sign_in_routes::kComplaintsSchema);
  return store.with([](SQLite::Database& db) {
    std::vector<nlohmann::json> out;
    SQLite::Statement s(db, "SELECT uid, content FROM complaints ORDER BY id");
    while (s.executeStep()) out.push_back({{"uid", s.getColumn(0).getString()}, {"content", s.getColumn(1).getString()}});
    return out;
  });
}

}  // namespace parlix::service
