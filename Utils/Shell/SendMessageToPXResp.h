#pragma once
// The answer to a share request: 0 done, -2 cancelled, -3 package unreadable,
// -4 no "app" parameter, -5 unsupported content; a text for the failures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Data.h"

namespace parlix {

class SendMessageToPXResp {
 public:
  int32_t code = 0;
  std::optional<std::string> errDescription;

  void setCode(int32_t c) { code = c; }
  void setErrDescription(std::string text) { errDescription = std::move(text); }

  base::Data dataRepresentation() const;
  static std::shared_ptr<SendMessageToPXResp> objectWithData(const base::Data& data);
};

}  // namespace parlix
