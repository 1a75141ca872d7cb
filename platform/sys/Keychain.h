#pragma once
// Secrets by service and account, kept apart from the application's other
// files: one JSON file readable only by the owner (mode 0600), written
// atomically. The shared keychain lives in Library/"keychain".
// Thread-safe.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace parlix::sys {

class Keychain {
 public:
  static constexpr std::string_view kFileName = "keychain";
  static constexpr unsigned kFileMode = 0600;

  explicit Keychain(std::string path);
  // Library/"keychain" of the current sandbox.
  static Keychain& shared();

  std::string path() const;

  std::optional<std::string> passwordForService(std::string_view service, std::string_view account) const;
  // Replaces the secret; false when the file could not be written.
  bool setPassword(std::string_view password, std::string_view service, std::string_view account);
  // True when nothing is stored afterwards.
  bool deletePassword(std::string_view service, std::string_view account);
  // The file is there but holds no keychain (garbage, cut off, another
  // format): every secret reads as missing.
  bool isUnreadable() const;

 private:
  const std::string path_;  // empty: the shared keychain's path
  mutable std::mutex mutex_;
};

}  // namespace parlix::sys
