#pragma once
// A gift shown in a chat message: how many were given, the unit word after
// the count, and the gift's picture (one at hand, or its address). A plain
// record; KRGiftMsgView shows it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace parlix {
namespace ui {
class Image;
}  // namespace ui

class KRGiftMsgInfo {
 public:
  int32_t giftCount = 0;
  // None or empty: the view writes its default unit here when shown.
  std::optional<std::string> giftUnit;
  std::optional<std::string> giftImageUrl;
  // Shown instead of loading giftImageUrl when set.
  std::shared_ptr<ui::Image> giftImage;
};

}  // namespace parlix
