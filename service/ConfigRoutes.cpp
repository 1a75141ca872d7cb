/*
 * Keeps the configuration, the version record and the service limits as JSON objects in one
 * name/value table, and answers HTTP requests for the first two. Reads go through setting(), where
 * a missing row and an unreadable one look alike, and writes go through putSetting(). Registering
 * the routes first seeds configuration and version from the compiled-in text where the store has
 * none, so the handlers need only the store. The limits are not seeded: while none are stored,
 * each read falls back to the compiled-in text.
 */
#include "service/ConfigRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <mutex>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {

// service/default-config.json, compiled in (cmake/EmbedText.cmake).
extern const std::string_view kShippedDefaultConfigText;

namespace config_routes {

using nlohmann::json;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS service_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);";
constexpr const char* kConfigName = "config";
constexpr const char* kVersionName = "version";
constexpr const char* kLimitsName = "service_limits";

// The mutex guards both other fields; shippedDefaults() and setShippedDefaultsTextForTesting()
// take it before touching them.
struct ShippedDefaults {
  std::mutex mutex;
  std::optional<std::string> textForTesting;
  std::shared_ptr<const json> parsed;  // null until read; an empty object when unreadable
};

ShippedDefaults& shipped() {
  static auto* s = new ShippedDefaults;  // never destroyed: requests may read it at exit
  return *s;
}

// The compiled-in defaults, parsed once; an empty object when they do not parse.
std::shared_ptr<const json> shippedDefaults() {
  ShippedDefaults& s = shipped();
  // Held while parsing too, so concurrent first callers parse once. The returned shared_ptr keeps
  // its document alive even if a test resets `parsed` meanwhile.
  std::lock_guard lock(s.mutex);
  if (!s.parsed) {
    auto parsed = base::json::parse(s.textForTesting.value_or(std::string(kShippedDefaultConfigText)));
    if (!parsed || !parsed->is_object()) {
      PLX_LOG_ERROR("service: the compiled-in default configuration is not a JSON object");
      // The failure is kept like a result, so it is logged once and not at every request.
      parsed = json::object();
    }
    s.parsed = std::make_shared<const json>(std::move(*parsed));
  }
  return s.parsed;
}

// Gives nothing for a row that is absent, is not JSON or is not an object, so seedDefaultConfig()
// replaces a damaged row just as it fills a missing one.
std::optional<json> setting(ServiceStore& store, const char* name) {
  store.ensureSchema(kSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<json> {
    SQLite::Statement s(db, "SELECT value FROM service_settings WHERE name = ?");
    s.bind(1, name);
    if (!s.executeStep()) return std::nullopt;
    auto value = base::json::parse(s.getColumn(0).getString());
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
  });
}

// Replaces the whole value under the name, without merging. The value must be an object, or
// setting() will read it back as absent.
void putSetting(ServiceStore& store, const char* name, const json& value) {
  store.ensureSchema(kSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO service_settings (name, value) VALUES (?, ?)");
    s.bind(1, name);
    s.bind(2, value.dump());
    s.exec();
  });
}

ApiReply versionReply(ServiceStore& store) {
  return ApiReply{200, base::json::write(serviceVersion(store)), "text/plain"};
}

}  // namespace config_routes

nlohmann::json serviceConfig(ServiceStore& store) { return config_routes::setting(store, config_routes::kConfigName).value_or(nlohmann::json::object()); }

void putServiceConfig(ServiceStore& store, const nlohmann::json& config) { config_routes::putSetting(store, config_routes::kConfigName, config); }

nlohmann::json serviceVersion(ServiceStore& store) { return config_routes::setting(store, config_routes::kVersionName).value_or(nlohmann::json::object()); }

void putServiceVersion(ServiceStore& store, const nlohmann::json& version) { config_routes::putSetting(store, config_routes::kVersionName, version); }

// Stored limits win as a whole: with {"a": 1} stored, no other shipped limit shows through.
nlohmann::json serviceLimits(ServiceStore& store) {
  if (auto stored = config_routes::setting(store, config_routes::kLimitsName)) return *stored;
  return base::json::dictForKey(*config_routes::shippedDefaults(), config_routes::kLimitsName);
}

bool shippedDefaultsUsable() {
  const auto defaults = config_routes::shippedDefaults();
  // An empty "config" object passes, while empty "service_limits" do not.
  const auto* config = base::json::find(*defaults, "config");
  return config && config->is_object() && !base::json::dictForKey(*defaults, config_routes::kLimitsName).empty();
}

void setShippedDefaultsTextForTesting(std::optional<std::string> text) {
  auto& s = config_routes::shipped();
  std::lock_guard lock(s.mutex);
  // Dropping the parsed copy below makes the next read parse the new text.
  s.textForTesting = std::move(text);
  s.parsed.reset();
}

void putServiceLimits(ServiceStore& store, const nlohmann::json& limits) {
  config_routes::putSetting(store, config_routes::kLimitsName, limits);
}

void seedDefaultConfig(ServiceStore& store) {
  const bool hasConfig = config_routes::setting(store, config_routes::kConfigName).has_value();
  const bool hasVersion = config_routes::setting(store, config_routes::kVersionName).has_value();
  if (hasConfig && hasVersion) return;
  const auto defaults = config_routes::shippedDefaults();
  // Also the case of defaults that did not parse, which shippedDefaults() turns into an empty
  // object.
  if (defaults->empty()) return;
  if (!hasConfig && defaults->contains("config") && (*defaults)["config"].is_object()) {
    putServiceConfig(store, (*defaults)["config"]);
  }
  if (!hasVersion && defaults->contains("version") && (*defaults)["version"].is_object()) {
    putServiceVersion(store, (*defaults)["version"]);
  }
}

void registerConfigRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  seedDefaultConfig(*context->store);
  // Read at every start of the client, before it signs in.
  addRoute(server, context, "GET", "/common/config", Access::Open,
           [](Call& call) { return serviceConfig(call.store()); });
  for (std::string_view path : {"/ios/checkVersion.txt", "/ios/checkVersionDebug.txt"}) {
    // Set directly rather than through addRoute(), so the reply is the bare object without the
    // "apistatus" envelope.
    server.setHandler("GET", path, [context](const ApiRequest&) { return config_routes::versionReply(*context->store); });
  }
}

}  // namespace parlix::service
