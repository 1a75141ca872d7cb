#pragma once
// Reading the loosely typed dictionaries of replies and extensions, shared
// by the message manager's sources.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace parlix::msgjson {

// A text, or an integer written as one; nullopt for anything else.
inline std::optional<std::string> textAt(const nlohmann::json& dict, const char* key) {
  if (!dict.is_object()) return std::nullopt;
  auto it = dict.find(key);
  if (it == dict.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return std::nullopt;
}

}  // namespace parlix::msgjson
