/*
 * Turns packet fields into one frame: warpPacket serialises a FenroPacket, then warpMessageData
 * passes those bytes through frameBody and stores the result, replacing any earlier frame.
 */
#include "sdk/Network/Message/AbstractMessage.h"

#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

void AbstractMessage::warpMessageData(const base::Data& packetBytes) { messageData_ = frameBody(packetBytes); }

void AbstractMessage::warpPacket(int32_t sort, std::string_view callbackId, const std::optional<std::string>& content,
                                 const std::optional<std::string>& uri) {
  wire::FenroPacket packet;
  packet.set_sort(sort);
  packet.set_callbackid(std::string(callbackId));
  // An absent optional leaves its field unset, while a present but empty string is still set.
  if (content) packet.set_content(*content);
  if (uri) packet.set_uri(*uri);
  std::string bytes = packet.SerializeAsString();
  warpMessageData(base::Data(bytes.begin(), bytes.end()));
}

}  // namespace parlix
