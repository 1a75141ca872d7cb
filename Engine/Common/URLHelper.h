#pragma once
// Percent-encoded query strings for API requests.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class URLHelper {
 public:
  // UTF-8 percent-encoding of a query value: everything but letters, digits
  // and "-_.!~*'()" becomes "%XX" (so "&", "=", "+", "/", space and "#" are
  // always encoded).
  static std::string encodeString(std::string_view text);
  // getURL(base, parameters, true).
  static std::string getURL(std::string_view base, const nlohmann::json& parameters);
  // The base unchanged when there are no parameters; otherwise the base, "?"
  // when prefixed, and "k1=v1&k2=v2" in the dictionary's key order (keys as
  // they are, values by their decimal description, encoded).
  static std::string getURL(std::string_view base, const nlohmann::json& parameters, bool prefixed);
};

}  // namespace parlix
