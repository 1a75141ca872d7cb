/*
 * Collects request fields as text and sends them through the engine. Every setter that stores a
 * value does so through text(), which writes into the one JSON object fields_, and returns the
 * same object so that calls can be chained. The sending methods have the requester build a
 * description from that object, then hand it straight to the dispatcher. Sending is const and
 * leaves the fields in place.
 */
#include "Engine/Api/KRApiFields.h"

#include <cstdio>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Error.h"
#include "platform/base/Json.h"

namespace parlix {

namespace kr_api_fields {

// snprintf returns the length the full text needs, not what it wrote, so the count is capped at
// 63, the room left beside the terminator. A negative result means failure and gives an empty
// string. `format` must take exactly one double.
std::string formatWith(const char* format, double value) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, format, value);
  if (n < 0) return {};
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

}  // namespace kr_api_fields

// A key set twice keeps the last value. Both views are copied, so the caller's buffers may go away
// before sending.
KRApiFields& KRApiFields::text(std::string_view key, std::string_view value) {
  fields_[std::string(key)] = std::string(value);
  return *this;
}

// Skipping does not erase: a value set earlier under the same key stays.
KRApiFields& KRApiFields::textIfSet(std::string_view key, std::string_view value) {
  return value.empty() ? *this : text(key, value);
}

KRApiFields& KRApiFields::optionalText(std::string_view key,
                                       const std::optional<std::string>& value) {
  return value ? textIfSet(key, *value) : *this;
}

KRApiFields& KRApiFields::single(std::string_view key, float value) {
  return text(key, formatSingle(value));
}

KRApiFields& KRApiFields::singleIf(bool condition, std::string_view key, float value) {
  return condition ? single(key, value) : *this;
}

KRApiFields& KRApiFields::real(std::string_view key, double value) {
  return text(key, formatDouble(value));
}

KRApiFields& KRApiFields::list(std::string_view key, const std::vector<std::string>& items) {
  return text(key, joinIds(items));
}

KRApiFields& KRApiFields::listIfNotEmpty(std::string_view key,
                                         const std::vector<std::string>& items) {
  return items.empty() ? *this : list(key, items);
}

KRApiFields& KRApiFields::boolean(std::string_view key, bool value) {
  return text(key, value ? "true" : "false");
}

KRApiFields& KRApiFields::entries(const nlohmann::json& dictionary) {
  if (!dictionary.is_object()) return *this;
  for (const auto& [key, value] : dictionary.items()) {
    if (value.is_string()) {
      text(key, value.get_ref<const std::string&>());
    } else {
      // Booleans take this path too, and true comes out as "1", whereas boolean() writes "true".
      text(key, base::json::description(value));
    }
  }
  return *this;
}

// Widening to double is exact and rounding happens only at the 7 digits: 0.1f is about
// 0.1000000015 as a double and prints as "0.1".
std::string KRApiFields::formatSingle(float value) {
  return kr_api_fields::formatWith("%.7g", static_cast<double>(value));
}

// Sixteen digits print 0.1 as "0.1"; a seventeenth would show 0.10000000000000001.
std::string KRApiFields::formatDouble(double value) { return kr_api_fields::formatWith("%.16g", value); }

std::string KRApiFields::joinIds(const std::vector<std::string>& items) {
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) joined += ',';
    joined += items[i];
  }
  return joined;
}

bool KRApiFields::get(KREngineRequester& engine, std::string_view path, int32_t tag,
                      base::Error* error, double timeout) const {
  auto description = engine.getRequestJsonWithUrl(std::string(path), kRequestGet, 1, fields_,
                                                   std::nullopt);
  return engine.reDirectFenroCommonWithFormatDic(description, nullptr, tag, timeout, error);
}

bool KRApiFields::post(KREngineRequester& engine, std::string_view path, int32_t tag,
                       base::Error* error, double timeout) const {
  auto description = engine.getRequestJsonWithUrl(std::string(path), kRequestPost, 1, fields_,
                                                   std::nullopt);
  return engine.reDirectFenroCommonWithFormatDic(description, nullptr, tag, timeout, error);
}

// The one sender that passes a data pointer and names a file part; the fields still go along as
// parameters.
bool KRApiFields::postFile(KREngineRequester& engine, std::string_view path,
                           std::string_view fileParam, const base::Data& data, int32_t tag,
                           base::Error* error, double timeout) const {
  auto description = engine.getRequestJsonWithUrl(std::string(path), kRequestPostFile, 1, fields_,
                                                   std::string(fileParam));
  return engine.reDirectFenroCommonWithFormatDic(description, &data, tag, timeout, error);
}

}  // namespace parlix
