/*
 * Writes the JSON command to text and frames it as the packet's content during construction,
 * leaving uri unset.
 */
#include "sdk/Network/Message/ConferenceMessage.h"

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "sdk/Network/Message/PacketSorts.h"

namespace parlix {

ConferenceMessage::ConferenceMessage(const nlohmann::json& command) {
  warpPacket(kSortConference, kCallbackConference, base::json::write(command));
}

}  // namespace parlix
