#pragma once
// The SDK's process-wide settings: who the client is, what the gateway told
// it at the handshake, and the last ping of the gateway host. Values only:
// nothing is validated or persisted here. Several queues read and write it,
// so all values sit in one struct behind one lock: an accessor copies one
// value out, values() copies all of them at one instant.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace parlix {

class CoreManager {
 public:
  static constexpr std::string_view kDefaultClientLanguage = "CN";
  static constexpr std::string_view kSdkVersion = "3.8.18";
  static constexpr std::string_view kDefaultChannel = "fenro";
  static constexpr int32_t kDefaultPlatform = 1;
  // Platform value that selects the test servers.
  static constexpr int32_t kTestPlatform = 2;
  static constexpr uint32_t kDefaultPiecesize = 51200;
  static constexpr int32_t kDefaultMissTimeout = 25;

  // The single instance, created with the defaults on first use.
  static CoreManager& sharedInstance();
  static CoreManager& shareInstance() { return sharedInstance(); }
  static std::shared_ptr<CoreManager> sharedInstancePtr();
  // Puts the instance back to the defaults and reads the device identifier
  // again on next use. The instance itself stays: other queues hold it
  // through sharedInstance() while a re-login purges it.
  static void purgeSharedInstance();

  // A fresh object with the defaults; `udid` is the per-device identifier.
  explicit CoreManager(std::optional<std::string> udid);
  CoreManager(const CoreManager&) = delete;
  CoreManager& operator=(const CoreManager&) = delete;

  std::optional<std::string> clientVersion() const;
  void setClientVersion(std::optional<std::string> value);

  std::string clientLanguage() const;
  // Nothing stores "CN".
  void setClientLanguage(std::optional<std::string> value);

  std::string sdkVersion() const { return std::string(kSdkVersion); }
  std::optional<std::string> udid() const;

  std::string channel() const;
  void setChannel(std::string value);

  std::optional<std::string> clientId() const;
  void setClientId(std::optional<std::string> value);

  // "MAuth " followed by the session token.
  std::optional<std::string> token() const;
  void setToken(std::optional<std::string> value);

  std::optional<std::string> userId() const;
  void setUserId(std::optional<std::string> value);

  // The handshake's "userInfo" object; null before any.
  nlohmann::json userInfo() const;
  void setUserInfo(nlohmann::json value);

  int32_t platform() const;
  void setPlatform(int32_t value);
  bool isTestPlatform() const { return platform() == kTestPlatform; }

  // Empty when not reachable, otherwise "WiFi", "WWAN", "3G" or "2G"; nothing
  // until the reachability monitor has reported once.
  std::optional<std::string> netState() const;
  void setNetState(std::optional<std::string> value);

  uint32_t piecesize() const;
  // 0 stores the default.
  void setPiecesize(uint32_t value);

  int32_t missTimeout() const;
  void setMissTimeout(int32_t value);

  int32_t serverTime() const;
  void setServerTime(int32_t value);

  int32_t averagePing() const;
  void setAveragePing(int32_t value);

  int32_t packageLost() const;
  void setPackageLost(int32_t value);

  // Every settable value at one instant.
  struct Values {
    std::optional<std::string> clientVersion;
    std::string clientLanguage{kDefaultClientLanguage};
    std::string channel{kDefaultChannel};
    std::optional<std::string> clientId;
    std::optional<std::string> token;
    std::optional<std::string> userId;
    nlohmann::json userInfo;
    int32_t platform = kDefaultPlatform;
    std::optional<std::string> netState;
    uint32_t piecesize = kDefaultPiecesize;
    int32_t missTimeout = kDefaultMissTimeout;
    int32_t serverTime = 0;
    int32_t averagePing = 0;
    int32_t packageLost = 0;
  };
  Values values() const;

 private:
  template <typename T>
  T get(T Values::*field) const {
    std::lock_guard lock(mutex_);
    return values_.*field;
  }
  template <typename T>
  void set(T Values::*field, T value) {
    std::lock_guard lock(mutex_);
    values_.*field = std::move(value);
  }

  void restoreDefaults();

  mutable std::mutex mutex_;
  Values values_;
  // Read again after a purge, outside the lock: its helper may read the settings.
  mutable std::optional<std::string> udid_;
  mutable bool udidRead_ = true;
};

}  // namespace parlix
