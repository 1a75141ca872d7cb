#pragma once
// A conference command (sort 772, "26"): JSON {"cmd", ...}.

#include <nlohmann/json_fwd.hpp>

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class ConferenceMessage : public AbstractMessage {
 public:
  explicit ConferenceMessage(const nlohmann::json& command);
};

}  // namespace parlix
