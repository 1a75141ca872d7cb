#pragma once
// One row of an API operation table: a call of one operation and what must
// leave the engine for it. The rows run against the recording requester in
// unit tests and against the real engine and a local HTTP service end to end,
// so `call` takes the family (KorvaleEngine is one of its derived classes).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::test {

enum class ApiErrorRule {
  kFills,      // the caller's error out-parameter gets an immediate failure
  kUntouched,  // no out-parameter, or one the operation never fills
};

template <class Api>
struct ApiCase {
  std::string name;
  std::function<bool(Api& api, int32_t tag, base::Error* error)> call;
  std::string method;  // "GET" or "POST"
  std::string path;
  std::map<std::string, std::string> fields;  // exactly these, as texts
  std::optional<std::string> fileParam;       // file part of a multipart POST
  base::Data fileData;                        // its bytes
  double timeout = 20;
  ApiErrorRule errorRule = ApiErrorRule::kFills;
};

}  // namespace parlix::test
