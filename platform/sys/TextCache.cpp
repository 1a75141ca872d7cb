/*
 * Keeps each text in its own file, with the expiry time written ahead of it. setString() turns a
 * time-out into an absolute time and writes the file; stringForKey() reads it back, lets decode()
 * judge it and deletes what decode() rejects. No index is held in memory, so entries outlive the
 * object. mutex_ covers the file work and the default time-out.
 */
#include "platform/sys/TextCache.h"

#include <charconv>

#include "platform/base/Clock.h"
#include "platform/base/Digest.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"

namespace parlix::sys {
namespace text_cache {

base::SharedInstance<TextCache>& sharedSlot() {
  static auto& slot = base::SharedInstance<TextCache>::forProcess();
  return slot;
}

// File form: the expiry time (seconds since 1970, decimal), "\n", the text.
std::optional<std::string> decode(const std::string& bytes, double now) {
  // Splits at the first newline only, so the text itself may hold more of them.
  auto newline = bytes.find('\n');
  if (newline == std::string::npos) return std::nullopt;
  double expiry = 0;
  auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + newline, expiry);
  // The whole first line must be a number; "12x" or an empty line makes the entry unreadable.
  if (ec != std::errc() || end != bytes.data() + newline) return std::nullopt;
  // An entry expiring exactly now is already expired, so a time-out of 0 is never readable.
  if (expiry <= now) return std::nullopt;
  return bytes.substr(newline + 1);
}

}  // namespace text_cache

TextCache::TextCache(std::string folder) : folder_(std::move(folder)) {
  base::file::createDirectories(folder_);
}

std::shared_ptr<TextCache> TextCache::sharedInstance() {
  return text_cache::sharedSlot().get(
      [] { return std::make_shared<TextCache>(base::Sandbox::cachesPath() + "/" + std::string(kSharedFolderName)); });
}

void TextCache::purgeSharedInstance() { text_cache::sharedSlot().reset(); }

double TextCache::defaultTimeout() const {
  std::lock_guard lock(mutex_);
  return defaultTimeout_;
}

void TextCache::setDefaultTimeout(double seconds) {
  std::lock_guard lock(mutex_);
  defaultTimeout_ = seconds;
}

// Uses only the constant folder_, so it needs no lock of its own; its callers already hold mutex_.
std::string TextCache::pathForKey(std::string_view key) const {
  // Keys may be long or hold any character; the digest is always a plain name.
  return folder_ + "/" + base::sha1Hex(key);
}

std::optional<std::string> TextCache::stringForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto path = pathForKey(key);
  auto bytes = base::file::readString(path);
  if (!bytes) return std::nullopt;
  auto text = text_cache::decode(*bytes, base::Clock::now());
  // A file that cannot be decoded is removed just like an expired one.
  if (!text) base::file::remove(path);
  return text;
}

bool TextCache::setString(std::string_view value, std::string_view key) {
  // defaultTimeout() releases mutex_ before the other overload locks it. The mutex is not
  // recursive, so calling it under the lock would deadlock.
  return setString(value, key, defaultTimeout());
}

bool TextCache::setString(std::string_view value, std::string_view key, double timeout) {
  std::lock_guard lock(mutex_);
  char expiry[64];
  // Writes the shortest decimal that reads back as the same double: time 1000.5 plus 100 gives
  // "1100.5".
  auto [end, ec] = std::to_chars(expiry, expiry + sizeof expiry, base::Clock::now() + timeout);
  if (ec != std::errc()) return false;
  std::string bytes(expiry, end);
  bytes += '\n';
  bytes.append(value);
  // The folder may have been deleted since construction, so it is made again before each write.
  base::file::createDirectories(folder_);
  base::Error error;
  if (!base::file::writeAtomically(pathForKey(key), bytes, &error)) {
    PLX_LOG_WARN("text cache write failed: {}", base::toString(error));
    return false;
  }
  return true;
}

void TextCache::removeKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  base::file::remove(pathForKey(key));
}

void TextCache::removeAll() {
  std::lock_guard lock(mutex_);
  // Deletes the folder with everything in it, then creates it empty for later writes.
  base::file::remove(folder_);
  base::file::createDirectories(folder_);
}

}  // namespace parlix::sys
