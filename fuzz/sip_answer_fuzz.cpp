// A tunnelled SIP text the gateway answers busy in a callee's stead: any
// bytes, as a black-listed caller may send them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/SipAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto answer = parlix::service::busyAnswerTo(std::string_view(reinterpret_cast<const char*>(data), size));
  // An answer holds only what the request carried (a compact header name
  // spelt out at most doubles its line) and a fixed few lines more.
  if (answer && answer->size() > 2 * size + 256) __builtin_trap();
  return 0;
}
