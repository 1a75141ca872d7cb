#pragma once
// The package one application hands another through the general pasteboard:
// who sent it (name, identifier, version, build), an opaque payload (the
// archive of a request or a response) and, when the sender's pasteboard held
// something before, its first type and data so that the receiver can put it
// back. Stored as a keyed archive under its root key; a package from outside
// is decoded strictly: a wrong class, root key or value type reads as null.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix {

namespace base {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace base

class CRVAppDataPackage {
 public:
  static constexpr std::string_view kClassName = "CRVAppDataPackage";
  static constexpr std::string_view kCRVPackageDataKey = "kCRVPackageDataKey";
  static constexpr std::string_view kCRVSourceApplicationNameKey = "kCRVSourceApplicationNameKey";
  static constexpr std::string_view kCRVSourceApplicationIdentifierKey = "kCRVSourceApplicationIdentifierKey";
  static constexpr std::string_view kCRVSourceApplicationVersionKey = "kCRVSourceApplicationVersionKey";
  static constexpr std::string_view kCRVSourceApplicationBuildKey = "kCRVSourceApplicationBuildKey";
  static constexpr std::string_view kCRVPayloadKey = "kCRVPayloadKey";
  static constexpr std::string_view kOldPasteboardTypeKey = "kOldPasteboardTypeKey";
  static constexpr std::string_view kOldPasteboardDataKey = "kOldPasteboardDataKey";
  // Packages larger than this are not read (a pasteboard item, not a file).
  static constexpr size_t kMaxEncodedSize = 4 * 1024 * 1024;

  CRVAppDataPackage() = default;
  CRVAppDataPackage(std::optional<std::string> sourceApplicationName,
                    std::optional<std::string> sourceApplicationIdentifier,
                    std::optional<std::string> sourceApplicationVersion,
                    std::optional<std::string> sourceApplicationBuild, std::optional<base::Data> payload,
                    std::optional<std::string> oldPasteboardType, std::optional<base::Data> oldPasteboardData);

  std::optional<std::string> sourceApplicationName;
  std::optional<std::string> sourceApplicationIdentifier;
  std::optional<std::string> sourceApplicationVersion;
  std::optional<std::string> sourceApplicationBuild;
  std::optional<base::Data> payload;

  const std::optional<std::string>& oldPasteboardType() const { return oldPasteboardType_; }
  const std::optional<base::Data>& oldPasteboardData() const { return oldPasteboardData_; }

  // A package of this application (name, identifier, version and build from
  // the bundle's settings) carrying `payload`, with the general pasteboard's
  // first item as the old content (none when it is empty).
  static std::shared_ptr<CRVAppDataPackage> dataPackageForCurrentApplicationWithPayload(const base::Data& payload);

  void encodeWithCoder(base::KeyedArchiver& coder) const;
  static std::shared_ptr<CRVAppDataPackage> initWithCoder(const base::KeyedUnarchiver& coder);
  base::Data dataRepresentation() const;
  // Null for anything that is not a package under its root key.
  static std::shared_ptr<CRVAppDataPackage> unarchivePackageData(const base::Data& data);

 private:
  std::optional<std::string> oldPasteboardType_;
  std::optional<base::Data> oldPasteboardData_;
};

}  // namespace parlix
