#pragma once
// The package one application hands another through the pasteboard: who sent
// it (name, identifier, version, build) and an opaque payload. Stored as a
// keyed archive; a package from outside is decoded strictly: every field
// present with its type, nothing else accepted.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix {

class CRVAppDataPackage {
 public:
  // Packages larger than this are not read (a pasteboard item, not a file).
  static constexpr size_t kMaxEncodedSize = 4 * 1024 * 1024;

  std::string sourceApplicationName;
  std::string sourceApplicationIdentifier;
  std::string sourceApplicationVersion;
  std::string sourceApplicationBuild;
  base::Data payload;

  // A package of this application (name, identifier, version and build from
  // the bundle's settings) carrying `payload`.
  static std::shared_ptr<CRVAppDataPackage> dataPackageForCurrentApplicationWithPayload(const base::Data& payload);

  base::Data dataRepresentation() const;
  // Null for anything that is not a complete package.
  static std::shared_ptr<CRVAppDataPackage> packageWithData(const base::Data& data);
};

}  // namespace parlix
