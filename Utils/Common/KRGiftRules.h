#pragma once
// The gift rules the chat, the gift panel and the gift pages share: the
// counts a gift is sent in (only these play the show) and where a gift's
// picture lives.

#include <array>
#include <optional>
#include <string>

namespace parlix {

struct KRGiftRules {
  // The counts a person can send a gift in, in the order the panel lists them.
  static constexpr std::array<int, 6> kAmounts = {1, 5, 11, 30, 50, 99};

  // Whether `amount` gifts play the show.
  static bool isAnimatedGiftAmount(int amount);
  // base + "/pic/" + effectMeta + "/0"; nothing when effectMeta is not a
  // plain path component (it names one folder on the picture host).
  static std::optional<std::string> giftPictureAddress(const std::string& base, const std::string& effectMeta);
};

}  // namespace parlix
