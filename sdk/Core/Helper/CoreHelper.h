#pragma once
// Small class operations of the SDK: request header values, the server choice
// by platform, statistics URLs, the per-installation identifier and the ping
// probe of the gateway.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlix {

class CoreHelper {
 public:
  // What the helpers read of the SDK's shared settings. CoreManager installs
  // the source (the helpers sit below it and do not reach up to it).
  struct Settings {
    int32_t platform = 1;
    std::string sdkVersion;
    std::optional<std::string> clientVersion;
    std::optional<std::string> udid;
    std::string channel;
    std::optional<std::string> clientId;
  };
  static void setSettingsSource(std::function<Settings()> source);
  // Where a ping of a gateway host stores its average time (ms) and loss (%).
  static void setPingResultSink(std::function<void(int averagePingMs, int packageLost)> sink);

  // File under Library/Preferences that keeps the per-installation identifier.
  static constexpr std::string_view kUdidFileName = "com.parlix.sdk.udid";
  static constexpr int kPingCount = 4;
  static constexpr double kPingTimeout = 2.0;

  // The local date as "yyyyMMdd" (process time zone).
  static std::string today();

  // "X-WVersion": sdkVersion-clientVersion-udid-deviceModel-channel, from
  // the shared settings, or from the given values (a client's own settings).
  static std::string headerXWversion();
  static std::string headerXWversion(const std::string& sdkVersion, const std::string& clientVersion,
                                     const std::string& udid, const std::string& channel);
  // "X-Client-ID": the client id.
  static std::string headerXClientID();
  // The analytics application key: the client id.
  static std::string analysisKey();

  // True when the settings select the test servers (platform 2).
  static bool isTestPlatform();
  // `testValue` on the test servers, else `onlineValue`.
  template <typename T>
  static T switchPlatformValue(T testValue, T onlineValue) {
    return isTestPlatform() ? std::move(testValue) : std::move(onlineValue);
  }
  static std::string switchPlatformValue(std::string_view testValue, std::string_view onlineValue) {
    return std::string(isTestPlatform() ? testValue : onlineValue);
  }

  // Servers of the configured platform.
  static std::string apiBaseUrl();
  static std::vector<std::string> gatewayHosts();
  // "http://<analytics host>", no trailing "/".
  static std::string analysisHost();
  // "http://<log host>:81/report", or the log host's own port when it names one.
  static std::string tallyhubUrl();

  // The per-installation identifier: a random UUID text made on first use and
  // kept in the sandbox. Nothing when it can be neither read nor stored.
  static std::optional<std::string> udid();

  struct PingResult {
    std::string host;
    int averagePingMs = 0;  // over the probes that connected; 0 when none did
    int packageLost = 0;    // percent of probes that failed, truncated
  };
  using PingCompletion = std::function<void(const PingResult&)>;

  // Times kPingCount TCP connects to host:port, one after the other (port 0:
  // the gateway port). When `host` is one of the gateway hosts, stores the
  // average and the loss in the SDK settings. `completion` (optional) runs on
  // the main queue when done.
  static void pingWithHost(const std::string& host, uint16_t port = 0, PingCompletion completion = nullptr);
};

}  // namespace parlix
