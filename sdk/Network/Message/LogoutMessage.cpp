/*
 * Frames the logout request at construction, passing no content to warpPacket.
 */
#include "sdk/Network/Message/LogoutMessage.h"

#include "sdk/Network/Message/PacketSorts.h"

namespace parlix {

LogoutMessage::LogoutMessage() { warpPacket(kSortLogout, kCallbackLogout); }

}  // namespace parlix
