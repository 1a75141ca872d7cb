#pragma once
// How the service's HTTP API routes are written. Each family of operations
// lives in its own file with one `register…Routes(ApiServer&, const
// std::shared_ptr<RouteContext>&)` that adds its routes with addRoute().
//
// A route's handler reads its fields through Call (which throws RouteError
// for a missing or malformed field), works on the store and returns the
// "result" of the success envelope. A RouteError becomes the service's error
// envelope; any other exception is a system error (10001), logged without the
// request's fields.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/ApiServer.h"
#include "service/ServiceStore.h"

namespace parlix::service {

// Codes of the service's error envelope.
inline constexpr std::string_view kErrorSystem = "10001";
inline constexpr std::string_view kErrorUnknownPath = "10010";
inline constexpr std::string_view kErrorBadParameter = "10014";
inline constexpr std::string_view kErrorMissingParameter = "10016";
inline constexpr std::string_view kErrorNotSignedIn = "21301";
inline constexpr std::string_view kErrorNoSuchUser = "20201";

struct RouteContext {
  std::shared_ptr<ServiceStore> store;
  // "http://127.0.0.1:<port>" of the HTTP API, for addresses of stored files.
  std::string baseUrl;
  // Sends a notice to a user over the channel; the host wires it to the
  // gateway. May be empty (tests without a gateway).
  std::function<void(const std::string& toUid, const nlohmann::json& notice)> notify;
};

class RouteError : public std::runtime_error {
 public:
  RouteError(std::string code, const std::string& message, int httpStatus = 400)
      : std::runtime_error(message), code_(std::move(code)), status_(httpStatus) {}
  const std::string& code() const { return code_; }
  int httpStatus() const { return status_; }

  static RouteError badParameter(std::string_view name);
  static RouteError missingParameter(std::string_view name);
  static RouteError notSignedIn();

 private:
  std::string code_;
  int status_;
};

// The caller's uid from "Authorization: MAuth <token>" (or a "token" field),
// when the gateway issued that token and it has not expired.
std::optional<std::string> callerUid(const ApiRequest& request, const ServiceStore& store);

class Call {
 public:
  Call(const ApiRequest& request, RouteContext& context, std::string uid)
      : request(request), context(context), uid(std::move(uid)) {}

  const ApiRequest& request;
  RouteContext& context;
  // The signed-in caller; empty on an open route called without a session.
  const std::string uid;

  ServiceStore& store() const { return *context.store; }

  // A required text field (query, else form); RouteError when missing.
  std::string text(std::string_view key) const;
  std::optional<std::string> optionalText(std::string_view key) const;
  // A decimal field; RouteError when missing or malformed.
  int64_t integer(std::string_view key) const;
  // `fallback` when missing; RouteError when malformed.
  int64_t integer(std::string_view key, int64_t fallback) const;
  // "1"/"true" and "0"/"false"; `fallback` when missing; RouteError otherwise.
  bool flag(std::string_view key, bool fallback) const;
};

enum class Access { Open, SignedIn };
using RouteHandler = std::function<nlohmann::json(Call&)>;

void addRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, std::string_view method,
              std::string_view path, Access access, RouteHandler handler);

// The JSON reply of a route's error.
ApiReply errorReply(const RouteError& error);

}  // namespace parlix::service
