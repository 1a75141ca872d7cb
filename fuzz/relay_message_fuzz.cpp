// Datagrams to and from the media relay: whatever decodes as a message
// encodes again to bytes that decode to the same message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/net/RelayMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlix::net;
  auto message = relay::decode(data, size);
  if (!message) return 0;
  const auto bytes = relay::encode(*message);
  auto again = relay::decode(bytes.data(), bytes.size());
  if (!again || !(*again == *message)) std::abort();
  return 0;
}
