#pragma once
// One row of an operation table: how to call the operation and what request
// it must produce. Every family's table is a plain vector of these, so the
// same rows run against the recording requester (ApiCaseRunner.h) and
// against the engine and the local service end to end. `call` takes the
// family (KorvaleEngine is one of its derived classes) and the tag to use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::test {

// The tag the unit runner calls every row with.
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
  std::function<bool(Family&, int32_t tag, base::Error*)> call;
  std::string method;
  // The dispatcher's path; for the HTTP routes the part after `base`.
  std::string path;
  // Exactly these fields, as texts (null: none).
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
  nlohmann::json expectedFields() const { return fields.is_null() ? nlohmann::json::object() : fields; }
};

// The row of an operation that takes an error out-parameter but never fills it.
template <class Family>
ApiCase<Family> untouched(ApiCase<Family> c) {
  c.errorRule = ErrorRule::Untouched;
  return c;
}

inline base::Data bytes(std::string_view text) { return base::Data(text.begin(), text.end()); }

}  // namespace parlix::test
