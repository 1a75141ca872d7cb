/*
 * Keeps settings in memory as a property-list dictionary and saves them to one file. A read goes
 * through lookup(), which loads the file on first use and prefers stored values to registered
 * ones; the scalar getters then convert the hit by way of JSON. A change loads the file first,
 * updates the stored map and marks it dirty, and synchronize() writes the map back only while that
 * mark is set. One mutex guards the maps and both flags.
 */
#include "platform/base/UserDefaults.h"

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"

namespace parlix::base {

namespace user_defaults {

SharedInstance<UserDefaults>& sharedSlot() {
  static auto& slot = SharedInstance<UserDefaults>::forProcess();
  return slot;
}

// Scalars in their JSON form, so the lenient conversions are the project's
// usual ones; dates, data and containers convert to nothing.
std::optional<nlohmann::json> scalarJson(const PlistValue* v) {
  if (!v) return std::nullopt;
  switch (v->type()) {
    case PlistValue::Type::Bool:
    case PlistValue::Type::Integer:
    case PlistValue::Type::Real:
    case PlistValue::Type::String: return v->toJson();
    default: return std::nullopt;
  }
}

}  // namespace user_defaults

UserDefaults& UserDefaults::standard() {
  // The path is worked out when the slot runs the lambda and then stays fixed in path_, so moving
  // to another sandbox takes a purge first.
  return *user_defaults::sharedSlot().get([] { return std::make_shared<UserDefaults>(standardPath()); });
}

void UserDefaults::purgeSharedInstance() {
  // Destroyed (and flushed) outside the slot's lock.
  user_defaults::sharedSlot().reset();
}

std::string UserDefaults::standardPath() {
  return Sandbox::preferencesPath() + "/" + std::string(Sandbox::kBundleIdentifier) + ".plist";
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {}

UserDefaults::~UserDefaults() {
  // This is what saves pending changes on a purge; with nothing dirty it leaves the disk alone.
  synchronize();
}

void UserDefaults::loadIfNeeded() const {
  if (loaded_) return;
  // Set before the read, so a missing or unreadable file is tried once and not again on every
  // lookup.
  loaded_ = true;
  if (!file::exists(path_)) return;
  auto root = PropertyList::readFile(path_);
  if (root && root->asDictionary()) {
    values_ = std::move(*root->asDictionary());
  } else {
    // Starting empty beats failing every read; the next write replaces it.
    PLX_LOG_WARN("ignoring unreadable defaults file {}", path_);
  }
}

// The pointer leads into one of the maps, so callers copy or convert the value before they release
// mutex_.
const PlistValue* UserDefaults::lookup(std::string_view key) const {
  loadIfNeeded();
  if (auto it = values_.find(key); it != values_.end()) return &it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return &it->second;
  return nullptr;
}

std::optional<PlistValue> UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (auto* v = lookup(key)) return *v;
  return std::nullopt;
}

bool UserDefaults::setObject(const PlistValue& value, std::string_view key) {
  if (value.isNull()) {
    // Called before the lock below is taken: removeObjectForKey() locks the same non-recursive
    // mutex and would deadlock.
    removeObjectForKey(key);
    return true;
  }
  // Refused here rather than at the next synchronize, which would then fail
  // for every other key too.
  if (!PropertyList::isWritable(value)) {
    PLX_LOG_WARN("refusing a defaults value that can't be stored, key {}", key);
    return false;
  }
  std::lock_guard lock(mutex_);
  // Must come before the insert. A later load would assign over values_ and lose the new entry.
  loadIfNeeded();
  values_.insert_or_assign(std::string(key), value);
  dirty_ = true;
  return true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  loadIfNeeded();
  // Only a real removal marks the map dirty. A registered value for the key shows through again
  // afterwards.
  if (auto it = values_.find(key); it != values_.end()) {
    values_.erase(it);
    dirty_ = true;
  }
}

bool UserDefaults::boolForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto j = user_defaults::scalarJson(lookup(key));
  return j ? json::toBool(*j) : false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // Stored 2.75 gives 2 here, while an array or a date yields no JSON and so gives 0.
  auto j = user_defaults::scalarJson(lookup(key));
  return j ? json::toInt64(*j) : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto j = user_defaults::scalarJson(lookup(key));
  return j ? json::toDouble(*j) : 0.0;
}

std::string UserDefaults::stringForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto j = user_defaults::scalarJson(lookup(key));
  return j ? json::toString(*j) : std::string();
}

Data UserDefaults::dataForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto* v = lookup(key);
  // No conversion, and no second try: a stored value of another type hides a registered one of the
  // right type, and the result is empty.
  return v && v->asData() ? *v->asData() : Data();
}

PlistValue::Array UserDefaults::arrayForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto* v = lookup(key);
  return v && v->asArray() ? *v->asArray() : PlistValue::Array();
}

PlistValue::Dictionary UserDefaults::dictionaryForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto* v = lookup(key);
  return v && v->asDictionary() ? *v->asDictionary() : PlistValue::Dictionary();
}

void UserDefaults::setBool(bool value, std::string_view key) { setObject(PlistValue(value), key); }
void UserDefaults::setInteger(int64_t value, std::string_view key) {
  setObject(PlistValue(value), key);
}
void UserDefaults::setDouble(double value, std::string_view key) {
  setObject(PlistValue(value), key);
}

void UserDefaults::registerDefaults(const PlistValue::Dictionary& defaults) {
  std::lock_guard lock(mutex_);
  for (auto& [key, value] : defaults) {
    // Entries with a null anywhere inside are skipped; registering a key again replaces its
    // earlier fallback.
    if (!value.containsNull()) registered_.insert_or_assign(key, value);
  }
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  loadIfNeeded();
  PlistValue::Dictionary out = values_;
  out.insert(registered_.begin(), registered_.end());  // keeps stored values
  return out;
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  // Every change loads the file before setting dirty_, so the map written below also holds the
  // keys that were already on disk.
  if (!dirty_) return true;
  Error error;
  if (!PropertyList::writeFile(PlistValue(values_), path_, PlistFormat::Binary, &error)) {
    PLX_LOG_ERROR("can't save defaults: {}", error.description);
    return false;
  }
  // Reached only after a successful write, so a failed one is retried by the next call. The lock
  // is held throughout, so no setter can slip a change in between the write and this line.
  dirty_ = false;
  return true;
}

}  // namespace parlix::base
