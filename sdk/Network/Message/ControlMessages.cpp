/*
 * Frames a packet of just a sort and a callback id in each constructor, so messageData() is filled
 * once the object exists.
 */
#include "sdk/Network/Message/ControlMessages.h"

#include "sdk/Network/Message/PacketSorts.h"

namespace parlix {

KeepAliveMessage::KeepAliveMessage() { warpPacket(kSortKeepAlive, kCallbackKeepAlive); }
PreCloseMessage::PreCloseMessage() { warpPacket(kSortPreClose, kCallbackPreClose); }
CloseMessage::CloseMessage() { warpPacket(kSortClose, kCallbackClose); }
UnreadListMessage::UnreadListMessage() { warpPacket(kSortUnreadList, kCallbackUnreadList); }

}  // namespace parlix
