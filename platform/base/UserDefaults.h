#pragma once
// Small persistent settings: a property-list dictionary kept in memory and
// written to Library/Preferences/<bundle id>.plist (binary) by synchronize().
//
// The file is read on first use. Unsaved changes are also written when the
// object goes away (purgeSharedInstance(), program exit). Registered defaults
// answer for keys that were never set and are never written.
//
// Typed getters never fail: a missing key, or one holding a value that can't
// be converted, gives false / 0 / empty. Conversions follow the phone's:
// numbers and booleans convert to each other (nonzero is true); text converts
// to numbers by its leading digits ("12abc" -> 12) and to bool when it reads
// "true"/"yes" (any case) or a nonzero number; numbers convert to text.
//
// Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"
#include "platform/base/PropertyList.h"

namespace parlix::base {

class UserDefaults {
 public:
  // The shared defaults of the application, stored in the sandbox that is
  // current when it is first used.
  static UserDefaults& standard();
  // Drops the shared instance (after writing unsaved changes); the next
  // standard() reads the file again. Tests only: references handed out
  // earlier become invalid.
  static void purgeSharedInstance();
  // The file the shared defaults use in the current sandbox.
  static std::string standardPath();

  // Defaults stored at `path`.
  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& path() const { return path_; }

  std::optional<PlistValue> objectForKey(std::string_view key) const;
  // Stores a copy. A null value removes the key, as setting nothing does on
  // the phone. A value that can't be written to a property list (a null
  // inside, bad text) is refused: returns false and changes nothing.
  bool setObject(const PlistValue& value, std::string_view key);
  void removeObjectForKey(std::string_view key);

  bool boolForKey(std::string_view key) const;
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::string stringForKey(std::string_view key) const;
  Data dataForKey(std::string_view key) const;
  PlistValue::Array arrayForKey(std::string_view key) const;
  PlistValue::Dictionary dictionaryForKey(std::string_view key) const;

  void setBool(bool value, std::string_view key);
  void setInteger(int64_t value, std::string_view key);
  void setDouble(double value, std::string_view key);

  // Fallback values for keys that have none; kept in memory only.
  void registerDefaults(const PlistValue::Dictionary& defaults);
  // Stored values over registered ones.
  PlistValue::Dictionary dictionaryRepresentation() const;

  // Writes unsaved changes atomically. True when the file is up to date.
  bool synchronize();

 private:
  // Both require mutex_ to be held.
  void loadIfNeeded() const;
  const PlistValue* lookup(std::string_view key) const;

  const std::string path_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable PlistValue::Dictionary values_;
  PlistValue::Dictionary registered_;
  bool dirty_ = false;
};

}  // namespace parlix::base
