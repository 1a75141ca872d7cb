#pragma once
// One row of an operation table: how to call the operation and what request
// it must produce. The tables of the feed, message, gift, service, nearby,
// misc and open-API families are plain vectors of these, so the same rows can
// run against the recording requester here and against the engine and the
// local service end to end.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::test {

// Every row calls its operation with this tag.
inline constexpr int32_t kCaseTag = 42;

enum class ErrorRule {
  Forwarded,   // an immediate failure fills the error out-parameter
  Untouched,   // the operation takes one but never writes it
  NoArgument,  // the operation has none (the call passes null)
};

enum class CaseRoute {
  Dispatcher,   // the request description and the SDK's short request
  EngineHttp,   // the engine's own HTTP client, with the service's headers
  OutsideHttp,  // the engine's HTTP client for outside hosts
};

template <class Family>
struct ApiCase {
  std::string name;
  std::function<bool(Family&, base::Error*)> call;
  std::string method;
  // The dispatcher's path; for the HTTP routes the part after `base`.
  std::string path;
  nlohmann::json fields;
  std::optional<std::string> fileParam{};
  double timeout = 20;
  ErrorRule errorRule = ErrorRule::Forwarded;
  // Returns true even when the request is refused.
  bool alwaysTrue = false;
  CaseRoute route = CaseRoute::Dispatcher;
  // HTTP routes: the server address the path follows.
  std::function<std::string(const KREngineRequester&)> base{};
  // The file bytes handed on, when the operation carries some.
  std::optional<base::Data> data{};

  std::string expectedUrl(const KREngineRequester& engine) const { return base ? base(engine) + path : path; }
};

inline base::Data bytes(std::string_view text) { return base::Data(text.begin(), text.end()); }

}  // namespace parlix::test
