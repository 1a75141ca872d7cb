/*
 * Matches a gift count exactly against the fixed list, and joins a picture address only from a
 * meta name that stays one path segment.
 */
#include "Utils/Common/KRGiftRules.h"

#include <algorithm>

#include "platform/base/Url.h"

namespace parlix {

bool KRGiftRules::isAnimatedGiftAmount(int amount) {
  return std::find(kAmounts.begin(), kAmounts.end(), amount) != kAmounts.end();
}

std::optional<std::string> KRGiftRules::giftPictureAddress(const std::string& base, const std::string& effectMeta) {
  if (!base::isPlainPathSegment(effectMeta)) return std::nullopt;
  return base + "/pic/" + effectMeta + "/0";
}

}  // namespace parlix
