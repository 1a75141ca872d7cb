#pragma once
// The global configuration ("GET /common/config") and the version file the
// client checks ("GET /ios/checkVersion.txt", "/ios/checkVersionDebug.txt"),
// kept in the service's store. A store without them takes the defaults of
// service/default-config.json ({"config": {...}, "version": {"version_name",
// "notes"}}) when the routes are registered; tests and the demo may replace
// them.

#include <nlohmann/json.hpp>

namespace parlix::service {

class ServiceStore;

// The stored configuration; an empty object when none is stored.
nlohmann::json serviceConfig(ServiceStore& store);
void putServiceConfig(ServiceStore& store, const nlohmann::json& config);
// The stored version file: {"version_name", "notes"}; an empty object when none.
nlohmann::json serviceVersion(ServiceStore& store);
void putServiceVersion(ServiceStore& store, const nlohmann::json& version);
// The service's own bounds on what callers send and keep (field sizes,
// quotas, log windows), never served to clients: the stored ones, else the
// "service_limits" of service/default-config.json.
nlohmann::json serviceLimits(ServiceStore& store);
void putServiceLimits(ServiceStore& store, const nlohmann::json& limits);
// Stores the defaults of the service folder's file for what is not stored yet.
void seedDefaultConfig(ServiceStore& store);

}  // namespace parlix::service
