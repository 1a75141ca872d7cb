/*
 * Builds the handshake packet: five headers go in first, then the account name if there is one,
 * and the serialized result is framed by warpPacket.
 */
#include "sdk/Network/Message/HandShakeMessage.h"

#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

namespace hand_shake_message {
// Appends without looking for an earlier header of that name, so a second call with the same name
// would send it twice.
void addHeader(wire::HandShake& hs, std::string_view name, const std::string& value) {
  auto* h = hs.add_header();
  h->set_name(std::string(name));
  h->set_value(value);
}
}  // namespace hand_shake_message

HandShakeMessage::HandShakeMessage(const std::string& authorization, const std::string& refreshToken,
                                   const std::optional<std::string>& username, const ClientFields& client) {
  wire::HandShake hs;
  hand_shake_message::addHeader(hs, kAuthorizationHeader, authorization);
  hand_shake_message::addHeader(hs, kRefreshTokenHeader, refreshToken);
  hand_shake_message::addHeader(hs, kAcceptLanguageHeader, client.language);
  hand_shake_message::addHeader(hs, kXWVersionHeader, client.xwVersion);
  hand_shake_message::addHeader(hs, kXClientIDHeader, client.clientId);
  // Without a name the field stays absent, while an empty name would still be sent.
  if (username) hs.set_username(*username);
  warpPacket(kSortHandShake, kCallbackHandShake, hs.SerializeAsString());
}

}  // namespace parlix
