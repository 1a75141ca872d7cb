/*
 * Wraps a payload with the sender's identity and the earlier pasteboard content, and turns the
 * result into bytes and back. On the way out, the factory collects the fields, encodeWithCoder()
 * writes them into an archiver, and dataRepresentation() stores that under the root key. On the
 * way in, unarchivePackageData() applies the size and nesting limits before initWithCoder() reads
 * the fields. Both directions share the key constants, so a changed key makes packages from other
 * builds unreadable.
 */
#include "Utils/Shell/CRVAppDataPackage.h"

#include "Engine/KorvaleEngineCore.h"
#include "platform/base/KeyedArchive.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {

// Parameters and public members share their names: inside each pair of parentheses the name means
// the parameter, so the moves take from the arguments.
CRVAppDataPackage::CRVAppDataPackage(std::optional<std::string> sourceApplicationName,
                                     std::optional<std::string> sourceApplicationIdentifier,
                                     std::optional<std::string> sourceApplicationVersion,
                                     std::optional<std::string> sourceApplicationBuild,
                                     std::optional<base::Data> payload, std::optional<std::string> oldPasteboardType,
                                     std::optional<base::Data> oldPasteboardData)
    : sourceApplicationName(std::move(sourceApplicationName)),
      sourceApplicationIdentifier(std::move(sourceApplicationIdentifier)),
      sourceApplicationVersion(std::move(sourceApplicationVersion)),
      sourceApplicationBuild(std::move(sourceApplicationBuild)),
      payload(std::move(payload)),
      oldPasteboardType_(std::move(oldPasteboardType)),
      oldPasteboardData_(std::move(oldPasteboardData)) {}

std::shared_ptr<CRVAppDataPackage> CRVAppDataPackage::dataPackageForCurrentApplicationWithPayload(
    const base::Data& payload) {
  // The old content is copied at the moment of the call, so the package has to be made before
  // anything is written to the pasteboard; otherwise it would record the new content as the old.
  // Just the first entry is kept, and an empty pasteboard leaves both values unset.
  std::optional<std::string> oldType;
  std::optional<base::Data> oldData;
  const auto& items = ui::Pasteboard::generalPasteboard().items();
  if (!items.empty()) {
    oldType = items.begin()->first;
    oldData = items.begin()->second;
  }
  return std::make_shared<CRVAppDataPackage>("Fenro", "com.parlix.client", KorvaleEngineCore::bundleVersion(),
                                             KorvaleEngineCore::bundleVersion(), payload, std::move(oldType),
                                             std::move(oldData));
}

void CRVAppDataPackage::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeNullableString(sourceApplicationName, kCRVSourceApplicationNameKey);
  coder.encodeNullableString(sourceApplicationIdentifier, kCRVSourceApplicationIdentifierKey);
  coder.encodeNullableString(sourceApplicationVersion, kCRVSourceApplicationVersionKey);
  coder.encodeNullableString(sourceApplicationBuild, kCRVSourceApplicationBuildKey);
  coder.encodeNullableData(payload, kCRVPayloadKey);
  // The old type and data get a key only when present, unlike the five fields above, which go
  // through the nullable encoders even when unset.
  if (oldPasteboardType_) coder.encodeString(*oldPasteboardType_, kOldPasteboardTypeKey);
  if (oldPasteboardData_) coder.encodeData(*oldPasteboardData_, kOldPasteboardDataKey);
}

std::shared_ptr<CRVAppDataPackage> CRVAppDataPackage::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto name = coder.decodeNullableString(kCRVSourceApplicationNameKey);
  auto identifier = coder.decodeNullableString(kCRVSourceApplicationIdentifierKey);
  auto version = coder.decodeNullableString(kCRVSourceApplicationVersionKey);
  auto build = coder.decodeNullableString(kCRVSourceApplicationBuildKey);
  auto payload = coder.decodeNullableData(kCRVPayloadKey);
  auto oldType = coder.decodeNullableString(kOldPasteboardTypeKey);
  auto oldData = coder.decodeNullableData(kOldPasteboardDataKey);
  // One failed decode rejects the whole package, so a caller never gets a partly filled one. The
  // check also has to come before the dereferences below.
  if (!name || !identifier || !version || !build || !payload || !oldType || !oldData) return nullptr;
  return std::make_shared<CRVAppDataPackage>(std::move(*name), std::move(*identifier), std::move(*version),
                                             std::move(*build), std::move(*payload), std::move(*oldType),
                                             std::move(*oldData));
}

base::Data CRVAppDataPackage::dataRepresentation() const {
  base::KeyedArchiver object{kClassName};
  encodeWithCoder(object);
  // A failed archiving comes back as empty data, not as an error, so callers that care have to
  // test for emptiness.
  return base::KeyedArchiver::archivedDataWithRootObject(object, kCRVPackageDataKey).value_or(base::Data{});
}

std::shared_ptr<CRVAppDataPackage> CRVAppDataPackage::unarchivePackageData(const base::Data& data) {
  base::ArchiveLimits limits;
  // The limit of 4,194,304 bytes applies to the whole archive, so the payload and the old
  // pasteboard data share it. It is set on reading; dataRepresentation() doesn't check it.
  limits.maxBytes = kMaxEncodedSize;
  // The payload is bytes here, read on its own later: the package is flat.
  limits.maxNesting = 1;
  // kClassName is the only class name accepted for the root object, the same one
  // dataRepresentation() gives its archiver. A null result here and a failed field decode look
  // alike to the caller.
  auto object = base::KeyedUnarchiver::unarchiveRootObject(data, kCRVPackageDataKey, {kClassName}, limits);
  return object ? initWithCoder(*object) : nullptr;
}

}  // namespace parlix
