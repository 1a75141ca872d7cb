/*
 * Packs a stored file's description through fileItemMeta and hands it to warpPacket as content, so
 * the finished frame can be read from messageData as soon as the constructor returns.
 */
#include "sdk/Network/Message/ForwardMessage.h"

#include "sdk/Network/Message/FileMetaMessage.h"
#include "sdk/Network/Message/PacketSorts.h"

namespace parlix {

ForwardMessage::ForwardMessage(const std::string& fid, const std::string& tuid, int32_t type, uint32_t length,
                               const base::Data& thumbnail, const base::Data& extent, uint32_t piecesize,
                               const std::string& from) {
  warpPacket(kSortForward, kCallbackForward,
             fileItemMeta(from, fid, tuid, type, length, thumbnail, extent, piecesize));
}

}  // namespace parlix
