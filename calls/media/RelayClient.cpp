/*
 * Talks to the media relay over UDP and edits SDP text so that a call's audio passes through the
 * relay. registerPort must succeed first: it fills in the relay's address, the mapped address and
 * the user name, and setDestination then sends its request using the first and the last of these.
 * Both run the same resend loop and differ in the reply they accept. The SDP functions work on
 * text alone and share one parser, which treats a body as SDP only if it starts with "v=".
 */
#include "calls/media/RelayClient.h"

#include <charconv>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/net/RelayMessage.h"

namespace parlix::relay {

namespace relay_client {

// Each round sleeps at least this long, so a limit of 2000 ms allows about 200 sends at most.
constexpr auto kPacing = std::chrono::milliseconds(10);

// The whole text must be a decimal number from 1 to 65535. "40x" stops before the end, "70000" is
// out of range, and an empty text fails in from_chars.
std::optional<uint16_t> portIn(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return uint16_t(value);
}

// Sends `request` every 10 ms from `port` and reads without waiting until
// `accept` takes a reply or `limit` has passed.
template <class Accept>
bool exchange(net::DatagramPort& port, const base::Data& request, const net::Endpoint& to,
              std::chrono::milliseconds limit, Accept accept) {
  // The steady clock keeps the limit independent of changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // UDP may lose a request or its reply, so the same bytes go out again in every round.
    port.sendTo(request, to);
    std::this_thread::sleep_for(kPacing);
    net::Endpoint from;
    // Empties the queue in each round, so an unwanted reply cannot hide a good one behind it.
    while (auto reply = port.receive(std::chrono::milliseconds(0), net::relay::kMaxMessage, &from))
      if (accept(*reply, from)) return true;
    // Checked after the reads, so even a tiny limit gives one send and one look for replies, and a
    // call can overrun its limit by about one round.
    if (std::chrono::steady_clock::now() - start > limit) return false;
  }
}

// bodyStart stays npos when the text has no SDP, which is how withAudioAddress knows to leave it
// alone. Lines are held without their line ends.
struct Sdp {
  size_t bodyStart = std::string::npos;
  std::vector<std::string> lines;
};

Sdp sdpOf(const std::string& text) {
  Sdp sdp;
  const size_t split = text.find("\r\n\r\n");
  if (split == std::string::npos) return sdp;
  const std::string body = text.substr(split + 4);
  if (!body.starts_with("v=")) return sdp;
  sdp.bodyStart = split + 4;
  size_t at = 0;
  while (at < body.size()) {
    // Splitting at the line feed and then dropping a trailing carriage return accepts both kinds
    // of line end. Empty lines are left out.
    size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) sdp.lines.push_back(line);
    at = end + 1;
  }
  return sdp;
}

std::optional<uint32_t> connectionIp(const std::string& line) {
  constexpr std::string_view prefix = "c=IN IP4 ";
  if (!line.starts_with(prefix)) return std::nullopt;
  std::string address = line.substr(prefix.size());
  address = address.substr(0, address.find('/'));
  return net::parseIPv4(address);
}

// Compares names without regard to case and needs a colon or space right after the name, so "l"
// matches "l: 5" but not "length: 5".
bool isHeader(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' && line[name.size()] != ' ') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

}  // namespace relay_client

std::optional<ServerName> parseServer(const std::string& text) {
  if (text.empty()) return std::nullopt;
  ServerName server;
  std::string rest;
  if (text.front() == '[') {
    const size_t close = text.find(']');
    // A closing bracket at index 1 means "[]", a host with no text.
    if (close == std::string::npos || close == 1) return std::nullopt;
    server.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    // Without brackets the first colon ends the host, so an IPv6 address has to be written in
    // brackets.
    const size_t colon = text.find(':');
    server.host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (server.host.empty()) return std::nullopt;
  if (!rest.empty()) {
    // rest starts with the colon here, so "host:" leaves an empty text, which portIn refuses.
    auto port = relay_client::portIn(std::string_view(rest).substr(1));
    if (!port) return std::nullopt;
    server.port = *port;
  }
  return server;
}

// The early returns leave state at its initial 1 but keep audioPort filled in. A bad server name
// or a closed socket returns at once, without waiting for the limit.
Registration registerPort(const std::string& serverText, uint32_t cookie, net::DatagramPort& port,
                          std::chrono::milliseconds limit) {
  Registration r;
  r.audioPort = port.localPort();
  auto server = parseServer(serverText);
  auto ip = server ? net::resolveIPv4(server->host) : std::nullopt;
  if (!ip) {
    PLX_LOG_ERROR("Fail to parser stun server address: {}", serverText);
    return r;
  }
  if (!port.isOpen()) {
    PLX_LOG_ERROR("no socket to register the call's audio from");
    return r;
  }
  const net::Endpoint to{*ip, server->port};
  const auto started = std::chrono::steady_clock::now();
  // Built once, so all resends carry the same transaction id.
  const base::Data request =
      net::relay::registrationRequest(cookie, net::relay::transactionId(net::relay::kRegistrationId));
  const bool done = relay_client::exchange(port, request, to, limit,
                             [&](const base::Data& bytes, const net::Endpoint& from) {
                               auto reply = net::relay::decode(bytes.data(), bytes.size());
                               if (!reply || !reply->mapped) return false;
                               // Keeps the address that really answered, which is where
                               // setDestination sends its request.
                               r.relay = from;
                               r.mapped = net::Endpoint{reply->mapped->ip, reply->mapped->port};
                               r.userName = reply->userName.value_or(base::Data{});
                               return true;
                             });
  if (!done) {
    PLX_LOG_ERROR("Stun get user and mapped address responses timeout.");
    return r;
  }
  r.state = 0;
  PLX_LOG_INFO("STUN get user and mapped address successfully, addr: {}:{} ({} ms)", net::ipv4Text(r.mapped.ip),
               r.mapped.port,
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return r;
}

bool setDestination(Registration& r, uint32_t cookie, const net::Endpoint& peer, std::chrono::milliseconds limit) {
  // Set before anything can fail, so both failure returns leave 2 even if the registration had
  // reached 0.
  r.state = 2;
  // The relay knows the call by its user name, so any local port will do.
  net::DatagramPort port("", 0);
  if (!port.isOpen()) return false;
  const base::Data request =
      net::relay::destinationRequest(cookie, net::relay::transactionId(net::relay::kDestinationId),
                                     net::relay::Address{peer.ip, peer.port}, r.userName);
  // Only the reply type that confirms the destination ends the wait; others are dropped and the
  // request goes out again.
  const bool done = relay_client::exchange(port, request, r.relay, limit, [](const base::Data& bytes, const net::Endpoint&) {
    auto reply = net::relay::decode(bytes.data(), bytes.size());
    return reply && reply->type == net::relay::kDestinationSet;
  });
  if (!done) {
    PLX_LOG_ERROR("Stun responses timeout, going ahead.");
    return false;
  }
  r.state = 0;
  return true;
}

std::optional<net::Endpoint> audioAddressIn(const std::string& sipText) {
  const relay_client::Sdp sdp = relay_client::sdpOf(sipText);
  std::optional<uint32_t> session, audio;
  std::optional<uint16_t> port;
  bool inAudio = false, inMedia = false;
  for (const std::string& line : sdp.lines) {
    if (line.starts_with("m=")) {
      inMedia = true;
      inAudio = line.starts_with("m=audio ");
      if (inAudio) {
        const std::string rest = line.substr(8);
        port = relay_client::portIn(std::string_view(rest).substr(0, rest.find(' ')));
        // An address found under an earlier audio line must not carry over to this one.
        audio.reset();
      }
    } else if (auto ip = relay_client::connectionIp(line)) {
      // Before the first media line an address belongs to the session; after it, to the media line
      // above. A video line's address is therefore ignored.
      if (!inMedia) session = ip;
      else if (inAudio) audio = ip;
    }
  }
  // The audio line's own address wins over the session's. Both an address and a valid port are
  // needed, so a port of 0 gives no result.
  const auto ip = audio ? audio : session;
  if (!ip || !port) return std::nullopt;
  return net::Endpoint{*ip, *port};
}

// The body is rebuilt first because the header's Content-Length needs its final size. Each line is
// written back with a carriage return and line feed, whatever it ended with before.
std::string withAudioAddress(const std::string& sipText, const net::Endpoint& address) {
  const relay_client::Sdp sdp = relay_client::sdpOf(sipText);
  if (sdp.bodyStart == std::string::npos) return sipText;
  std::string body;
  for (const std::string& line : sdp.lines) {
    if (relay_client::connectionIp(line)) {
      body += "c=IN IP4 " + net::ipv4Text(address.ip);
    } else if (line.starts_with("m=audio ")) {
      const size_t portEnd = line.find(' ', 8);
      // Only the port is swapped: "m=audio 7078 RTP/AVP 96 0" with port 40123 becomes "m=audio
      // 40123 RTP/AVP 96 0".
      body += "m=audio " + std::to_string(address.port) + (portEnd == std::string::npos ? "" : line.substr(portEnd));
    } else {
      body += line;
    }
    body += "\r\n";
  }
  std::string head = sipText.substr(0, sdp.bodyStart);
  std::string out;
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(at, end - at);
    // "l" is SIP's short form of Content-Length; either spelling is written back in full.
    if (relay_client::isHeader(line, "Content-Length") || relay_client::isHeader(line, "l"))
      out += "Content-Length: " + std::to_string(body.size());
    else
      out += line;
    // The head ends with an empty line, which passes through this loop like any other, so the
    // blank line before the body is kept.
    if (end < head.size()) out += "\r\n";
    at = end + 2;
  }
  return out + body;
}

}  // namespace parlix::relay
