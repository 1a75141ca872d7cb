#pragma once
// A gift shown in a chat message: how many were given and the gift's
// picture. A plain record; KRGiftMsgView shows it.

#include <optional>
#include <string>

namespace parlix {

class KRGiftMsgInfo {
 public:
  int giftCount = 0;
  std::optional<std::string> giftImageUrl;
};

}  // namespace parlix
