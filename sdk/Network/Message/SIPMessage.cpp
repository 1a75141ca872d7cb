/*
 * Copies the given bytes as they are into the content of a SIP packet.
 */
#include "sdk/Network/Message/SIPMessage.h"

#include "sdk/Network/Message/PacketSorts.h"

namespace parlix {

SIPMessage::SIPMessage(const base::Data& content) {
  warpPacket(kSortSIP, kCallbackSIP, std::string(content.begin(), content.end()));
}

}  // namespace parlix
