/*
 * Looks up texts in a JSON table that text() loads on first use and keeps until reset(). Both
 * methods take the mutex before they touch the shared slot, so threads that ask together cause a
 * single load.
 */
#include "sdk/Core/Helper/YondaStrings.h"

#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix {

namespace yonda_strings {

// Created on the first call, so it also works for a lookup made while other globals are still
// being initialised.
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}

// Loaded on first use; an object (possibly empty) once tried.
std::optional<nlohmann::json>& tableSlot() {
  static std::optional<nlohmann::json> table;
  return table;
}

// A missing resource is passed over silently, an unreadable one is logged. Both give an empty
// object, which fills the slot, so the load is not tried again before a reset().
nlohmann::json loadTable() {
  const std::string path =
      base::Sandbox::pathForResource(YondaStrings::kResourceName, YondaStrings::kResourceExtension);
  if (path.empty()) return nlohmann::json::object();
  auto bytes = base::file::readData(path);
  auto table = bytes ? base::json::parse(*bytes) : std::nullopt;
  if (!table || !table->is_object()) {
    PLX_LOG_WARN("strings table {} cannot be read; default texts are used", path);
    return nlohmann::json::object();
  }
  return *table;
}

}  // namespace yonda_strings

std::string YondaStrings::text(std::string_view key, std::string_view defaultText) {
  std::lock_guard lock(yonda_strings::tableMutex());
  auto& table = yonda_strings::tableSlot();
  if (!table) table = yonda_strings::loadTable();
  const nlohmann::json* value = base::json::find(*table, key);
  if (!value || !value->is_string()) return std::string(defaultText);
  // Copied while the lock is held, since a reset() on another thread may free the table right
  // afterwards.
  return value->get<std::string>();
}

void YondaStrings::reset() {
  std::lock_guard lock(yonda_strings::tableMutex());
  yonda_strings::tableSlot().reset();
}

}  // namespace parlix
