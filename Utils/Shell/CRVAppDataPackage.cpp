#include "Utils/Shell/CRVAppDataPackage.h"

#include "Engine/KorvaleEngineCore.h"
#include "platform/base/KeyedArchive.h"

namespace parlix {

namespace crv_app_data_package {
constexpr std::string_view kName = "sourceApplicationName";
constexpr std::string_view kIdentifier = "sourceApplicationIdentifier";
constexpr std::string_view kVersion = "sourceApplicationVersion";
constexpr std::string_view kBuild = "sourceApplicationBuild";
constexpr std::string_view kPayload = "payload";
}  // namespace crv_app_data_package

std::shared_ptr<CRVAppDataPackage> CRVAppDataPackage::dataPackageForCurrentApplicationWithPayload(
    const base::Data& payload) {
  auto package = std::make_shared<CRVAppDataPackage>();
  package->sourceApplicationName = "Fenro";
  package->sourceApplicationIdentifier = "com.parlix.client";
  package->sourceApplicationVersion = KorvaleEngineCore::bundleVersion();
  package->sourceApplicationBuild = KorvaleEngineCore::bundleVersion();
  package->payload = payload;
  return package;
}

base::Data CRVAppDataPackage::dataRepresentation() const {
  base::KeyedArchiver archiver;
  archiver.encodeString(sourceApplicationName, crv_app_data_package::kName);
  archiver.encodeString(sourceApplicationIdentifier, crv_app_data_package::kIdentifier);
  archiver.encodeString(sourceApplicationVersion, crv_app_data_package::kVersion);
  archiver.encodeString(sourceApplicationBuild, crv_app_data_package::kBuild);
  archiver.encodeData(payload, crv_app_data_package::kPayload);
  return archiver.encodedData().value_or(base::Data{});
}

std::shared_ptr<CRVAppDataPackage> CRVAppDataPackage::packageWithData(const base::Data& data) {
  if (data.empty() || data.size() > kMaxEncodedSize) return nullptr;
  auto archive = base::KeyedUnarchiver::fromData(data);
  if (!archive) return nullptr;
  for (const auto& key : archive->allKeys()) {
    if (key != crv_app_data_package::kName && key != crv_app_data_package::kIdentifier && key != crv_app_data_package::kVersion && key != crv_app_data_package::kBuild && key != crv_app_data_package::kPayload) return nullptr;
  }
  auto name = archive->decodeString(crv_app_data_package::kName);
  auto identifier = archive->decodeString(crv_app_data_package::kIdentifier);
  auto version = archive->decodeString(crv_app_data_package::kVersion);
  auto build = archive->decodeString(crv_app_data_package::kBuild);
  auto payload = archive->decodeData(crv_app_data_package::kPayload);
  if (!name || !identifier || !version || !build || !payload) return nullptr;
  auto package = std::make_shared<CRVAppDataPackage>();
  package->sourceApplicationName = std::move(*name);
  package->sourceApplicationIdentifier = std::move(*identifier);
  package->sourceApplicationVersion = std::move(*version);
  package->sourceApplicationBuild = std::move(*build);
  package->payload = std::move(*payload);
  return package;
}

}  // namespace parlix
