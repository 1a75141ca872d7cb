#pragma once
// The error value that operations hand back instead of throwing across layers.

#include <iosfwd>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace parlix::base {

// Where a failure came from (domain), a code meaningful within that domain, a
// readable description and optional structured details. Two errors are the
// same error when domain and code match; the texts are for people.
struct Error {
  std::string domain;
  int code = 0;
  std::string description;
  nlohmann::json userInfo;

  static Error make(std::string domain, int code, std::string description,
                    nlohmann::json userInfo = {}) {
    Error e;
    e.domain = std::move(domain);
    e.code = code;
    e.description = std::move(description);
    e.userInfo = std::move(userInfo);
    return e;
  }

  friend bool operator==(const Error& a, const Error& b) {
    return a.code == b.code && a.domain == b.domain;
  }
};

// "domain code: description" (and userInfo when present), for logs and test output.
std::string toString(const Error& e);
std::ostream& operator<<(std::ostream& os, const Error& e);

// Operations that report failure through an out-parameter take `Error* error`,
// which callers may pass as null when they don't care.
inline void setError(Error* out, Error e) {
  if (out) *out = std::move(e);
}

}  // namespace parlix::base
