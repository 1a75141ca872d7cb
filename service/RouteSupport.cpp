#include "service/RouteSupport.h"

#include <charconv>

#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace parlix::service {
namespace {

constexpr std::string_view kMAuthPrefix = "MAuth ";

}  // namespace

RouteError RouteError::badParameter(std::string_view name) {
  return RouteError(std::string(kErrorBadParameter), "bad parameter: " + std::string(name));
}

RouteError RouteError::missingParameter(std::string_view name) {
  return RouteError(std::string(kErrorMissingParameter), "missing parameter: " + std::string(name));
}

RouteError RouteError::notSignedIn() { return RouteError(std::string(kErrorNotSignedIn), "auth failed", 401); }

std::optional<std::string> callerUid(const ApiRequest& request, const ServiceStore& store) {
  std::string token = request.header("Authorization");
  if (token.starts_with(kMAuthPrefix)) token = token.substr(kMAuthPrefix.size());
  if (token.empty()) token = request.param("token").value_or("");
  auto session = store.sessionByToken(token);
  if (!session || session->expired) return std::nullopt;
  return session->uid;
}

std::string Call::text(std::string_view key) const {
  auto value = request.param(key);
  if (!value) throw RouteError::missingParameter(key);
  return *value;
}

std::optional<std::string> Call::optionalText(std::string_view key) const { return request.param(key); }

int64_t Call::integer(std::string_view key) const {
  auto value = request.param(key);
  if (!value) throw RouteError::missingParameter(key);
  int64_t n = 0;
  const char* end = value->data() + value->size();
  auto [p, ec] = std::from_chars(value->data(), end, n);
  if (value->empty() || ec != std::errc() || p != end) throw RouteError::badParameter(key);
  return n;
}

int64_t Call::integer(std::string_view key, int64_t fallback) const {
  return request.param(key) ? integer(key) : fallback;
}

bool Call::flag(std::string_view key, bool fallback) const {
  auto value = request.param(key);
  if (!value) return fallback;
  if (*value == "1" || *value == "true") return true;
  if (*value == "0" || *value == "false") return false;
  throw RouteError::badParameter(key);
}

ApiReply errorReply(const RouteError& error) {
  return ApiReply{error.httpStatus(), base::json::write(ApiServer::failure(error.what(), error.code())),
                  "application/json"};
}

void addRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, std::string_view method,
              std::string_view path, Access access, RouteHandler handler) {
  std::string name = std::string(method) + " " + std::string(path);
  server.setHandler(method, path,
                    [context, access, name, handler = std::move(handler)](const ApiRequest& request) -> ApiReply {
                      try {
                        auto uid = callerUid(request, *context->store);
                        if (access == Access::SignedIn && !uid) throw RouteError::notSignedIn();
                        Call call(request, *context, uid.value_or(""));
                        return ApiReply{200, base::json::write(ApiServer::success(handler(call))),
                                        "application/json"};
                      } catch (const RouteError& e) {
                        return errorReply(e);
                      } catch (const std::exception& e) {
                        PLX_LOG_WARN("service route {} failed: {}", name, e.what());
                        return errorReply(RouteError(std::string(kErrorSystem), "system error", 500));
                      }
                    });
}

}  // namespace parlix::service
