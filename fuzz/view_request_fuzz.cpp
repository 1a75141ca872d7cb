// The device view's request checks on arbitrary bytes: nothing may crash, a
// parsed event always lies inside the screen with a bounded text, and only
// loopback host names pass.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/view/ViewRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlix;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto event = view::parseInputEvent(text, {320, 568});
  if (event) {
    const auto& p = event->point;
    if (!(p.x >= 0 && p.y >= 0 && p.x <= 320 && p.y <= 568)) std::abort();
    if (event->text.size() > view::kMaxInputText) std::abort();
    if (!std::isfinite(event->dx) || !std::isfinite(event->dy)) std::abort();
  }
  if (view::isAllowedHost(text)) {
    std::string lower(text);
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("127.0.0.1") == std::string::npos && lower.find("localhost") == std::string::npos) std::abort();
  }
  (void)view::cookieValue(text, view::kKeyCookie);
  return 0;
}
