#pragma once
// The client side of the media relay: registers a call's audio port with
// the relay (which maps an address of its own to it), tells the relay where
// the call's audio goes, and puts the mapped address into the call's SDP.
// Each exchange blocks its thread for at most `limit`.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Data.h"
#include "platform/net/DatagramPort.h"

namespace parlix::relay {

inline constexpr uint16_t kDefaultRelayPort = 3478;
inline constexpr auto kExchangeLimit = std::chrono::milliseconds(2000);

// "host", "host:port", "[v6]" or "[v6]:port"; nullopt for an empty text or a
// bad port.
struct ServerName {
  std::string host;
  uint16_t port = kDefaultRelayPort;
  bool operator==(const ServerName&) const = default;
};
std::optional<ServerName> parseServer(const std::string& text);

// A call's relay state: 1 registering or failed there, 2 setting the
// destination or failed there, 0 done.
struct Registration {
  int state = 1;
  uint16_t audioPort = 0;
  net::Endpoint relay;   // who answered the registration
  net::Endpoint mapped;  // the address the peer sends to
  base::Data userName;
};

// Registers from `audioSocket`, bound to the port the call's audio will
// take; the caller keeps it until the SIP core opens that port.
Registration registerPort(const std::string& server, uint32_t cookie, net::DatagramPort& audioSocket,
                          std::chrono::milliseconds limit = kExchangeLimit);
// Asks the relay to send this call's audio to `peer`; sets the state to 0 on
// success, leaves 2 otherwise.
bool setDestination(Registration& registration, uint32_t cookie, const net::Endpoint& peer,
                    std::chrono::milliseconds limit = kExchangeLimit);

// The SDP of a SIP text: its audio address (the audio line's own c= or the
// session's) or nullopt when it has none.
std::optional<net::Endpoint> audioAddressIn(const std::string& sipText);
// The text with every c= address and the audio port replaced, and its
// Content-Length recomputed; texts without SDP come back unchanged.
std::string withAudioAddress(const std::string& sipText, const net::Endpoint& address);

}  // namespace parlix::relay
