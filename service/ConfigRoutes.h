#pragma once
// The global configuration ("GET /common/config") and the version file the
// client checks ("GET /ios/checkVersion.txt", "/ios/checkVersionDebug.txt"),
// kept in the service's store. A store without them takes the defaults of
// service/default-config.json ({"config": {...}, "version": {"version_name",
// "notes"}, "service_limits": {...}}), compiled into the program, when the
// routes are registered; tests and the demo may replace them.

#include <optional>
#include <string>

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
// Stores the compiled-in defaults for what is not stored yet.
void seedDefaultConfig(ServiceStore& store);
// Whether the compiled-in defaults parse and hold a "config" and the
// "service_limits": the service refuses to start without them.
bool shippedDefaultsUsable();
// Tests only: defaults read from `text` instead (nothing: the compiled-in ones).
void setShippedDefaultsTextForTesting(std::optional<std::string> text);

}  // namespace parlix::service
