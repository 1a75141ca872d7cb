// A share request from another application as it arrives: the package on the
// pasteboard, then the request in its payload with its media message and
// media object. Every decoder must refuse anything malformed without
// crashing, and what they accept must encode and decode to the same values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Utils/Shell/CRVAppDataPackage.h"
#include "Utils/Shell/PXMediaMessage.h"
#include "Utils/Shell/SendMessageToPXReq.h"
#include "Utils/Shell/SendMessageToPXResp.h"

using namespace parlix;

namespace share_package_fuzz {

bool sameMessage(const std::optional<PXMediaMessage>& a, const std::optional<PXMediaMessage>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->title != b->title || a->description != b->description || a->thumbData != b->thumbData) return false;
  if (a->mediaObject.index() != b->mediaObject.index()) return false;
  if (a->webpage() && a->webpage()->webpageUrl != b->webpage()->webpageUrl) return false;
  if (a->image() && (a->image()->imageData != b->image()->imageData || a->image()->imageUrl != b->image()->imageUrl))
    return false;
  return true;
}

void checkRequest(const base::Data& bytes) {
  auto request = SendMessageToPXReq::objectWithData(bytes);
  if (!request) return;
  // Text a property list cannot hold (a NUL) encodes to nothing; only what
  // encodes is checked for the round trip.
  const base::Data encoded = request->dataRepresentation();
  if (encoded.empty()) return;
  auto again = SendMessageToPXReq::objectWithData(encoded);
  if (!again || again->type != request->type || again->scene != request->scene || again->bText != request->bText ||
      again->text != request->text || !sameMessage(again->message, request->message))
    std::abort();
}

}  // namespace share_package_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const base::Data bytes(data, data + size);
  if (auto package = CRVAppDataPackage::unarchivePackageData(bytes)) {
    const base::Data encoded = package->dataRepresentation();
    auto again = CRVAppDataPackage::unarchivePackageData(encoded);
    if (!encoded.empty() &&
        (!again || again->payload != package->payload || again->sourceApplicationName != package->sourceApplicationName ||
         again->oldPasteboardType() != package->oldPasteboardType() ||
         again->oldPasteboardData() != package->oldPasteboardData()))
      std::abort();
    if (package->payload) share_package_fuzz::checkRequest(*package->payload);
  }
  share_package_fuzz::checkRequest(bytes);
  (void)ShowMessageFromPXReq::objectWithData(bytes);
  (void)PXMediaMessage::objectWithData(bytes);
  if (auto resp = SendMessageToPXResp::objectWithData(bytes)) {
    auto again = SendMessageToPXResp::objectWithData(resp->dataRepresentation());
    if (!resp->dataRepresentation().empty() && (!again || again->code != resp->code || again->errDescription != resp->errDescription))
      std::abort();
  }
  (void)ShowMessageFromPXResp::objectWithData(bytes);
  return 0;
}
