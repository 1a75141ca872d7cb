#include "sdk/Network/Message/HandShakeMessage.h"

#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

namespace hand_shake_message {
void addHeader(wire::HandShake& hs, std::string_view name, const std::string& value) {
  auto* h = hs.add_header();
  h->set_name(std::string(name));
  h->set_value(value);
}
}  // namespace hand_shake_message
using namespace hand_shake_message;

HandShakeMessage::HandShakeMessage(const std::string& authorization, const std::string& refreshToken,
                                   const std::optional<std::string>& username, const ClientFields& client) {
  wire::HandShake hs;
  addHeader(hs, kAuthorizationHeader, authorization);
  addHeader(hs, kRefreshTokenHeader, refreshToken);
  addHeader(hs, kAcceptLanguageHeader, client.language);
  addHeader(hs, kXWVersionHeader, client.xwVersion);
  addHeader(hs, kXClientIDHeader, client.clientId);
  if (username) hs.set_username(*username);
  warpPacket(kSortHandShake, kCallbackHandShake, hs.SerializeAsString());
}

}  // namespace parlix
