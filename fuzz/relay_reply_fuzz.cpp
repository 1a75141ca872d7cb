// Datagrams from the media relay, decoded as replies; a reply's user name is
// echoed into a destination request as the driver does.

#include <cstddef>
#include <cstdint>

#include "calls/media/RelayMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlix;
  auto reply = relay::decodeReply(data, size);
  if (reply && reply->userName) {
    const relay::TransactionId id{relay::kDestinationId};
    auto request = relay::destinationRequest(0x2112A442, id, reply->mapped.value_or(relay::Address{}), *reply->userName);
    (void)request;
  }
  return 0;
}
