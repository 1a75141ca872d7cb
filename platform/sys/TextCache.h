#pragma once
// A key-value disk cache of texts with a time-out per entry. Each entry is
// one file in the cache's folder, named after a digest of its key, holding
// its expiry time and the text. An expired entry reads as missing and is
// removed on read. Expiry follows base::Clock, so tests drive it with mock
// time. Thread-safe: one mutex serialises the file access of an instance.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace parlix::sys {

class TextCache {
 public:
  static constexpr double kDefaultTimeout = 86400;  // one day
  static constexpr std::string_view kSharedFolderName = "TextCache";

  // Uses (and creates) `folder`.
  explicit TextCache(std::string folder);

  // The process-wide default cache in Caches/TextCache.
  static std::shared_ptr<TextCache> sharedInstance();
  // Forgets the default instance (tests).
  static void purgeSharedInstance();

  const std::string& folder() const { return folder_; }
  double defaultTimeout() const;
  void setDefaultTimeout(double seconds);

  std::optional<std::string> stringForKey(std::string_view key);
  // Stored with the default time-out, or with `timeout` seconds.
  bool setString(std::string_view value, std::string_view key);
  bool setString(std::string_view value, std::string_view key, double timeout);
  void removeKey(std::string_view key);
  void removeAll();

 private:
  std::string pathForKey(std::string_view key) const;

  const std::string folder_;
  mutable std::mutex mutex_;
  double defaultTimeout_ = kDefaultTimeout;
};

}  // namespace parlix::sys
