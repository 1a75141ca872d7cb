/*
 * Reads fields out of loosely typed JSON records, filters a service reply down to the usable ones
 * and decides by version and folder which plug-ins need a download. enabledRecords() does the
 * filtering, merge() compares candidates whose ids are already worked out with the stored list,
 * and read() and write() carry a list from and to disk. No state is kept between calls, and an
 * unusable field comes back as an empty optional, an empty string or false.
 */
#include "discover/KRPluginCatalogue.h"

#include <limits>
#include <set>

#include "platform/base/Error.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Url.h"

namespace parlix {

namespace kr_plugin_catalogue {

using nlohmann::json;

// A missing or non-object "data" yields a static null value, so callers look up their key without
// a check and find nothing. It is static because the function returns a reference, which must
// outlive the call.
const json& dataOf(const json& record) {
  static const json kNone;
  const json* data = base::json::find(record, "data");
  return data && data->is_object() ? *data : kNone;
}

// Recurses through objects and arrays. Dropping an array element moves the later ones up: ["a",
// null, "b"] becomes ["a", "b"].
json withoutNulls(const json& value) {
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, item] : value.items())
      if (!item.is_null()) out[key] = withoutNulls(item);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& item : value)
      if (!item.is_null()) out.push_back(withoutNulls(item));
    return out;
  }
  return value;
}

}  // namespace kr_plugin_catalogue

std::optional<int32_t> KRPluginCatalogue::pluginId(const nlohmann::json& record) {
  const nlohmann::json* id = base::json::find(record, "id");
  if (!id) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The JSON library also counts unsigned numbers as integers, so this test comes first; comparing
  // as uint64_t keeps huge values from turning negative.
  if (id->is_number_unsigned()) {
    const auto value = id->get<uint64_t>();
    return value <= uint64_t(kMax) ? std::optional<int32_t>(int32_t(value)) : std::nullopt;
  }
  if (id->is_number_integer()) {
    const auto value = id->get<int64_t>();
    return value >= 0 && value <= kMax ? std::optional<int32_t>(int32_t(value)) : std::nullopt;
  }
  if (!id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  // Ten characters are enough for 2147483647 and keep the sum at 9999999999 or below, which
  // int64_t holds, so the range check can wait until the end. Leading zeros pass: "007" is 7.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= kMax ? std::optional<int32_t>(int32_t(value)) : std::nullopt;
}

bool KRPluginCatalogue::isEnabled(const nlohmann::json& record) {
  const nlohmann::json* enable = base::json::find(kr_plugin_catalogue::dataOf(record), "enable");
  return enable && base::json::toInt64(*enable) != 0;
}

std::string KRPluginCatalogue::mtime(const nlohmann::json& record) {
  const nlohmann::json* value = base::json::find(kr_plugin_catalogue::dataOf(record), "mtime");
  return value ? base::json::description(*value) : std::string();
}

std::optional<std::string> KRPluginCatalogue::archiveUrl(const nlohmann::json& record) {
  const nlohmann::json* value = base::json::find(kr_plugin_catalogue::dataOf(record), "archive");
  if (!value || !value->is_string()) return std::nullopt;
  const auto url = base::Url::parse(value->get_ref<const std::string&>());
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::vector<nlohmann::json>> KRPluginCatalogue::enabledRecords(const nlohmann::json& reply) {
  const nlohmann::json* result = base::json::find(reply, "result");
  const nlohmann::json* data = result ? base::json::find(*result, "data") : nullptr;
  if (!data || !data->is_array()) return std::nullopt;
  std::vector<nlohmann::json> records;
  std::set<int32_t> seen;
  for (const auto& record : *data) {
    if (!record.is_object() || !isEnabled(record)) continue;
    const auto id = pluginId(record);
    // An id counts as seen only once its record has passed isEnabled(), so a disabled record does
    // not block a later enabled one with the same id.
    if (!id || !seen.insert(*id).second) continue;
    records.push_back(record);
  }
  return records;
}

KRPluginCatalogue::Plan KRPluginCatalogue::merge(const std::vector<Candidate>& candidates,
                                                 const std::vector<nlohmann::json>& stored,
                                                 const std::map<int32_t, std::string>& downloading) {
  // If an id is stored twice, emplace keeps the first version.
  std::map<int32_t, std::string> storedVersions;
  for (const auto& record : stored)
    if (auto id = pluginId(record)) storedVersions.emplace(*id, mtime(record));
  Plan plan;
  for (const auto& c : candidates) {
    const std::string version = mtime(c.record);
    // A running download of another version does not count: "3" running against "4" in the reply
    // falls through to the comparison with the stored record.
    if (auto running = downloading.find(c.id); running != downloading.end() && running->second == version) {
      plan.keepDownloading.push_back(c.id);
    } else if (auto kept = storedVersions.find(c.id);
               !(kept != storedVersions.end() && kept->second == version && c.folderExists)) {
      // Reached when the record is new, its version changed or its folder is gone. Stored "10"
      // against "11" downloads; "10" against "10" does so only without a folder.
      auto url = archiveUrl(c.record);
      if (!url) {
        PLX_LOG_WARN("plug-in {} dropped: no http(s) archive", c.id);
        // Skips the catalogue as well as the download list.
        continue;
      }
      plan.download.emplace_back(c.record, std::move(*url));
    }
    plan.catalogue.push_back(c.record);
  }
  return plan;
}

std::optional<std::vector<nlohmann::json>> KRPluginCatalogue::read(const std::string& path) {
  const auto list = base::PropertyList::readFile(path);
  const auto* items = list ? list->asArray() : nullptr;
  if (!items) return std::nullopt;
  std::vector<nlohmann::json> records;
  for (const auto& item : *items) {
    // One item that is no dictionary rejects the whole list, so callers never get part of it.
    if (!item.asDictionary()) return std::nullopt;
    records.push_back(item.toJson());
  }
  return records;
}

bool KRPluginCatalogue::write(const std::vector<nlohmann::json>& records, const std::string& path) {
  base::PlistValue::Array items;
  for (const auto& record : records) items.push_back(base::PlistValue::fromJson(kr_plugin_catalogue::withoutNulls(record)));
  base::Error error;
  if (base::PropertyList::writeFile(base::PlistValue(std::move(items)), path, base::PlistFormat::Xml, &error))
    return true;
  PLX_LOG_WARN("plug-in catalogue not saved: {}", error.description);
  return false;
}

}  // namespace parlix
