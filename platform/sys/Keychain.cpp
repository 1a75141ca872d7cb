/*
 * Reads and writes secrets as a JSON object of services, each an object of accounts. No copy is
 * kept in memory: a lookup parses the file again, and a change reads the whole file, edits it and
 * writes it back under the object's mutex.
 */
#include "platform/sys/Keychain.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix::sys {
namespace keychain {

// A missing file and a broken one both give an empty object, so callers need no error path;
// unreadable() tells the two apart.
nlohmann::json readAll(const std::string& path) {
  auto text = base::file::readString(path);
  if (!text) return nlohmann::json::object();
  auto value = base::json::parse(*text);
  if (!value || !value->is_object()) {
    PLX_LOG_WARN("keychain file unreadable, starting empty");
    return nlohmann::json::object();
  }
  return *value;
}

// There, and holding no keychain.
bool unreadable(const std::string& path) {
  auto text = base::file::readString(path);
  if (!text) return false;
  auto value = base::json::parse(*text);
  return !value || !value->is_object();
}

bool writeAll(const std::string& path, const nlohmann::json& all) {
  base::Error error;
  if (!base::file::writeAtomically(path, base::json::write(all), &error, Keychain::kFileMode)) {
    PLX_LOG_ERROR("keychain write failed: {}", base::toString(error));
    return false;
  }
  // A file made by someone else keeps its mode through the rename: narrow it.
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  // Failing to narrow the mode counts as a failed write, even though the new contents are already
  // in place.
  return !ec;
}

}  // namespace keychain

Keychain::Keychain(std::string path) : path_(std::move(path)) {}

Keychain& Keychain::shared() {
  static Keychain keychain{std::string()};
  return keychain;
}

std::string Keychain::path() const {
  // The shared keychain follows the sandbox, which tests replace.
  return path_.empty() ? base::Sandbox::libraryPath() + "/" + std::string(kFileName) : path_;
}

std::optional<std::string> Keychain::passwordForService(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto all = keychain::readAll(path());
  auto s = all.find(service);
  if (s == all.end() || !s->is_object()) return std::nullopt;
  auto a = s->find(account);
  if (a == s->end() || !a->is_string()) return std::nullopt;
  return a->get<std::string>();
}

// The lock spans read, edit and write, so two calls on this object cannot lose each other's entry.
// On a broken file the edit starts from an empty object, and the write replaces the garbage.
bool Keychain::setPassword(std::string_view password, std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  auto all = keychain::readAll(path());
  auto& entry = all[std::string(service)];
  // A new service starts as null and a damaged one may hold another type; both become an object
  // before the account is set.
  if (!entry.is_object()) entry = nlohmann::json::object();
  entry[std::string(account)] = std::string(password);
  return keychain::writeAll(path(), all);
}

bool Keychain::isUnreadable() const {
  std::lock_guard lock(mutex_);
  return keychain::unreadable(path());
}

bool Keychain::deletePassword(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  auto all = keychain::readAll(path());
  auto s = all.find(service);
  if (s == all.end() || !s->is_object() || !s->contains(account)) {
    // An unreadable file held nothing that could be read back: it goes, so
    // that it is not found unreadable again.
    return !keychain::unreadable(path()) || keychain::writeAll(path(), all);
  }
  s->erase(std::string(account));
  // A service goes with its last account: deleting "a" from {"svc":{"a":"s"}} leaves {}.
  if (s->empty()) all.erase(s);
  return keychain::writeAll(path(), all);
}

}  // namespace parlix::sys
