#pragma once
// Platform hosts on this machine only, so that nothing a test or benchmark
// starts asks a name server. Header-only, for tests and benchmarks.

#include <string>

#include <nlohmann/json.hpp>

#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix::test {

// Port 9 on loopback is closed: a request there fails at once.
inline constexpr const char* kClosedLocalUrl = "http://127.0.0.1:9";

// A platform's hosts, all at the local API service `apiBase`
// ("http://127.0.0.1:<port>"); statistics go to a closed local port.
inline nlohmann::json localPlatformHosts(const std::string& apiBase) {
  return {{"gatewayHosts", {"127.0.0.1"}}, {"apiBaseUrl", apiBase},         {"engineApiBaseUrl", apiBase},
          {"apiBaseUrlWithPort", apiBase}, {"pushHost", apiBase.substr(7)}, {"imageBaseUrl", apiBase},
          {"historyBaseUrl", apiBase},     {"upgradeBaseUrl", apiBase},     {"analysisHost", "127.0.0.1:9"},
          {"logHost", "127.0.0.1:9"}};
}

// Every host of both platforms at the closed local port, for code that would
// otherwise reach the shipped hosts in the background (configuration,
// upgrade check, statistics, pictures).
inline void pointHostsAtAClosedPort() {
  const nlohmann::json closed = localPlatformHosts(kClosedLocalUrl);
  DeploymentSettings::overrideForTests({{"platforms", {{"1", closed}, {"2", closed}}}});
}

}  // namespace parlix::test
