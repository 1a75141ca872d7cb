#pragma once
// Helpers for tests that run the messaging SDK in process: its process-wide
// state, instances that ping nobody, and settings that send the channel to a
// local gateway. Header-only, for tests.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix::service::test {

// Drops the settings overrides and the managers' shared instances.
inline void resetSdkSingletons() {
  DeploymentSettings::reset();
  CoreManager::purgeSharedInstance();
  StateManager::purgeSharedInstance();
  AnalysisManager::purgeSharedInstance();
  InnerAnalysis::purgeSharedInstance();
}

// An instance of its own SIP bridge that pings nobody and leaves reachability
// to the test (several instances share one process).
inline YondaSDK::Options quietSdkOptions() {
  YondaSDK::Options options;
  options.sipManager = std::make_shared<SIPManager>();
  options.ping = [](const std::string&) {};
  options.watchReachability = false;
  return options;
}

// As quietSdkOptions(), with settings and connection state of its own, so
// that clients in one process never share a token or a user id.
inline YondaSDK::Options separateSdkOptions() {
  YondaSDK::Options options = quietSdkOptions();
  options.context = SdkContext::make(options.sipManager);
  return options;
}

// Settings that send both platforms' channel to a gateway on 127.0.0.1.
inline nlohmann::json localGatewaySettings(uint16_t port, const std::string& publicKeyPem) {
  return {{"gateway", {{"port", port}, {"secondPort", port}}},
          {"platforms", {{"1", {{"gatewayHosts", {"127.0.0.1"}}}}, {"2", {{"gatewayHosts", {"127.0.0.1"}}}}}},
          {"credentials", {{"rsaPublicKeyPem", publicKeyPem}}}};
}

}  // namespace parlix::service::test
