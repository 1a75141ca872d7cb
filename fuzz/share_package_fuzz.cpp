// A share request from another application as it arrives: the package on the
// pasteboard, then the request in its payload. Both decoders must refuse
// anything malformed without crashing, and what they accept must encode and
// decode to the same values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Utils/Shell/CRVAppDataPackage.h"
#include "Utils/Shell/SendMessageToPXReq.h"
#include "Utils/Shell/SendMessageToPXResp.h"

using namespace parlix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const base::Data bytes(data, data + size);
  // Text a property list cannot hold (a NUL) encodes to nothing; only what
  // encodes is checked for the round trip.
  if (auto package = CRVAppDataPackage::packageWithData(bytes)) {
    const base::Data encoded = package->dataRepresentation();
    auto again = CRVAppDataPackage::packageWithData(encoded);
    if (!encoded.empty() &&
        (!again || again->payload != package->payload || again->sourceApplicationName != package->sourceApplicationName))
      std::abort();
    if (auto request = SendMessageToPXReq::objectWithData(package->payload)) {
      const base::Data again = request->dataRepresentation();
      if (!again.empty() && !SendMessageToPXReq::objectWithData(again)) std::abort();
    }
  }
  if (auto request = SendMessageToPXReq::objectWithData(bytes)) {
    const base::Data encoded = request->dataRepresentation();
    auto again = SendMessageToPXReq::objectWithData(encoded);
    if (!encoded.empty() && (!again || again->scene != request->scene || again->bText != request->bText || again->text != request->text))
      std::abort();
  }
  (void)SendMessageToPXResp::objectWithData(bytes);
  return 0;
}
