#pragma once
// A tunnelled SIP signal (sort 769, "24"): JSON {"from", "to", "isInvite",
// "isconference", "sip"} as built by the SIP bridge.

#include "platform/base/Data.h"
#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class SIPMessage : public AbstractMessage {
 public:
  explicit SIPMessage(const base::Data& content);
};

}  // namespace parlix
