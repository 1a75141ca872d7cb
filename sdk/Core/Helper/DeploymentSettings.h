#pragma once
// Deployment settings of the SDK: which servers it talks to and the service's
// public key for credentials. They ship in the bundle as "settings.json":
//
//   {"gateway":   {"port": 9090, "secondPort": 8080},
//    "platforms": {"1": {...production...}, "2": {...test servers...}},
//    "credentials": {"rsaPublicKeyPem": "-----BEGIN PUBLIC KEY-----..."}}
//
// where each platform holds "gatewayHosts" (host names, no ports),
// "apiBaseUrl" (scheme and host, no trailing "/"), "analysisHost" and
// "logHost" (host, optionally ":port"). Platform 2 selects the test servers;
// every other value the production ones.
//
// The file is read once, on first use. Tests and the demo lay overrides on
// top (JSON merge patch: objects merge, anything else replaces, null removes).
// All functions are thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class DeploymentSettings {
 public:
  static constexpr std::string_view kFileName = "settings.json";
  static constexpr uint16_t kDefaultGatewayPort = 9090;
  static constexpr uint16_t kDefaultGatewaySecondPort = 8080;
  static constexpr int kTestPlatform = 2;

  // The merged settings (file, then overrides).
  static nlohmann::json all();
  // The value at a dotted path ("platforms.1.apiBaseUrl"); null when missing.
  static nlohmann::json value(std::string_view path);
  // The text at a dotted path; "" when missing or not a text.
  static std::string text(std::string_view path);
  // The text of `key` in the platform's entry; "" when missing or not a text.
  static std::string platformText(int platform, std::string_view key);

  static std::vector<std::string> gatewayHosts(int platform);
  static uint16_t gatewayPort();
  // Tried when on Wi-Fi and the first port failed.
  static uint16_t gatewaySecondPort();
  static std::string apiBaseUrl(int platform);
  static std::string analysisHost(int platform);
  static std::string logHost(int platform);
  static std::string credentialPublicKeyPem();

  // Merges `overrides` on top of what is there (several calls accumulate).
  static void overrideForTests(const nlohmann::json& overrides);
  // Drops the overrides and the loaded file; the next use reads the bundle again.
  static void reset();

  // The key under "platforms" of a platform number: "2" for the test servers, else "1".
  static std::string platformKey(int platform);
};

}  // namespace parlix
