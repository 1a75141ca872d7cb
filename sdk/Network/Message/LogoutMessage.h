#pragma once
// The logout request (sort 400, "22", no content).

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class LogoutMessage : public AbstractMessage {
 public:
  LogoutMessage();
};

}  // namespace parlix
