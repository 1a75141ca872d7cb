#pragma once
// The fields of one API request and the one way to hand them to the engine's
// dispatcher. The service reads every field as text: integers in decimal,
// single-precision reals with at most 7 significant digits ("%.7g"),
// double-precision with at most 16 ("%.16g"), id lists joined with ",".
// An optional field is left out, never sent empty.
//
//   return KRApiFields().text("uid", uid).text("show_type", "0")
//       .get(*this, "/users/show", tag, error);

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"

namespace parlix {
namespace base {
struct Error;
}
class KREngineRequester;

class KRApiFields {
 public:
  static constexpr double kDefaultTimeout = 20;
  static constexpr double kUploadTimeout = 1800;

  // Request types of the request description.
  static constexpr int kRequestGet = 1;
  static constexpr int kRequestPost = 0;
  static constexpr int kRequestPostFile = 2;

  // Always sent, also when empty.
  KRApiFields& text(std::string_view key, std::string_view value);
  // Left out when empty.
  KRApiFields& textIfSet(std::string_view key, std::string_view value);
  // Left out when absent or empty.
  KRApiFields& optionalText(std::string_view key, const std::optional<std::string>& value);

  // Integers of any width in decimal (bool is not an integer here: use
  // boolean() or text()).
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  KRApiFields& integer(std::string_view key, T value) {
    return text(key, std::to_string(value));
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  KRApiFields& integerIf(bool condition, std::string_view key, T value) {
    return condition ? integer(key, value) : *this;
  }

  // Single precision, "%.7g".
  KRApiFields& single(std::string_view key, float value);
  KRApiFields& singleIf(bool condition, std::string_view key, float value);
  // Double precision, "%.16g".
  KRApiFields& real(std::string_view key, double value);

  // Texts joined with "," in order; an empty list gives an empty value.
  KRApiFields& list(std::string_view key, const std::vector<std::string>& items);
  // Left out when the list is empty.
  KRApiFields& listIfNotEmpty(std::string_view key, const std::vector<std::string>& items);

  // "true" or "false".
  KRApiFields& boolean(std::string_view key, bool value);

  // Every entry of a caller's dictionary as a field: texts unchanged, other
  // values by their JSON description (numbers in decimal). Anything that is
  // not a dictionary adds nothing.
  KRApiFields& entries(const nlohmann::json& dictionary);

  bool empty() const { return fields_.empty(); }
  // The fields as a JSON object of texts, for the request description or the
  // engine's own HTTP client.
  const nlohmann::json& json() const { return fields_; }

  static std::string formatSingle(float value);
  static std::string formatDouble(double value);
  static std::string joinIds(const std::vector<std::string>& items);

  // Build the request description and hand it to the dispatcher; the result
  // is the dispatcher's. `error` may be null (operations whose error
  // out-parameter is never filled pass null).
  bool get(KREngineRequester& engine, std::string_view path, int32_t tag, base::Error* error,
           double timeout = kDefaultTimeout) const;
  bool post(KREngineRequester& engine, std::string_view path, int32_t tag, base::Error* error,
            double timeout = kDefaultTimeout) const;
  // A multipart POST whose part `fileParam` holds `data`.
  bool postFile(KREngineRequester& engine, std::string_view path, std::string_view fileParam,
                const base::Data& data, int32_t tag, base::Error* error,
                double timeout = kUploadTimeout) const;

 private:
  nlohmann::json fields_ = nlohmann::json::object();
};

}  // namespace parlix
