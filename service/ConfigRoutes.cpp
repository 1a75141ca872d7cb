#include "service/ConfigRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace config_routes {

using nlohmann::json;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS service_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);";
constexpr const char* kConfigName = "config";
constexpr const char* kVersionName = "version";
constexpr const char* kLimitsName = "service_limits";

// The shipped file, read once.
const json& shippedDefaults() {
  static const json defaults = [] {
    auto text = base::file::readString(PARLIX_SERVICE_DEFAULT_CONFIG);
    auto parsed = text ? base::json::parse(*text) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
      PLX_LOG_WARN("service: default configuration unreadable: {}", PARLIX_SERVICE_DEFAULT_CONFIG);
      return json::object();
    }
    return *parsed;
  }();
  return defaults;
}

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

nlohmann::json serviceLimits(ServiceStore& store) {
  if (auto stored = config_routes::setting(store, config_routes::kLimitsName)) return *stored;
  return base::json::dictForKey(config_routes::shippedDefaults(), config_routes::kLimitsName);
}

void putServiceLimits(ServiceStore& store, const nlohmann::json& limits) {
  config_routes::putSetting(store, config_routes::kLimitsName, limits);
}

void seedDefaultConfig(ServiceStore& store) {
  const bool hasConfig = config_routes::setting(store, config_routes::kConfigName).has_value();
  const bool hasVersion = config_routes::setting(store, config_routes::kVersionName).has_value();
  if (hasConfig && hasVersion) return;
  const nlohmann::json* defaults = &config_routes::shippedDefaults();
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
    server.setHandler("GET", path, [context](const ApiRequest&) { return config_routes::versionReply(*context->store); });
  }
}

}  // namespace parlix::service
