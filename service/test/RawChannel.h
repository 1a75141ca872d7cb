/*
 * Sends packets to a gateway over a socket and gathers what comes back until a test asks for it. A
 * connection starts a read loop that feeds incoming bytes through the client's frame reader and
 * queues the parsed packets on that client. Waiting runs the task environment until a wanted
 * packet is queued, so the test's own thread drives the work instead of blocking on the socket.
 * Failures are reported as gtest expectations, which let the test carry on.
 */
#pragma once
// A bare channel client for gateway tests: frames in, packets out, nothing of
// the SDK. Connections run on their own queue under the test's mock time.
//
//   RawChannel channel(env, queue);
//   auto client = channel.connect(gateway->port());
//   auto reply = channel.roundTrip(*client, rawRequest(1, "01", handshake.SerializeAsString()));

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/TcpSocket.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix::service::test {

struct RawClient {
  std::shared_ptr<net::TcpSocket> socket;
  FrameReader reader;
  std::vector<wire::FenroPacket> packets;
  base::Data rawBytes;
  bool disconnected = false;
  std::optional<base::Error> disconnectError;

  // Removes and returns the oldest packet that matches, leaving the others in their order. With
  // "01" and "07" queued, asking for "07" leaves "01" for a later call.
  std::optional<wire::FenroPacket> take(const std::function<bool(const wire::FenroPacket&)>& match) {
    for (auto it = packets.begin(); it != packets.end(); ++it) {
      if (match(*it)) {
        wire::FenroPacket p = *it;
        packets.erase(it);
        return p;
      }
    }
    return std::nullopt;
  }
};

inline wire::FenroPacket rawRequest(int sort, const std::string& callbackId, const std::string& content = {}) {
  wire::FenroPacket p;
  p.set_sort(sort);
  p.set_callbackid(callbackId);
  // Empty content leaves the field unset instead of setting it to an empty string.
  if (!content.empty()) p.set_content(content);
  return p;
}

inline wire::HandShake handshakeWith(std::vector<std::pair<std::string, std::string>> headers,
                                     std::string username = {}) {
  wire::HandShake hs;
  for (auto& [name, value] : headers) {
    auto* h = hs.add_header();
    h->set_name(name);
    h->set_value(value);
  }
  if (!username.empty()) hs.set_username(username);
  return hs;
}

class RawChannel {
 public:
  RawChannel(base::test::TaskEnvironment& env, base::QueuePtr queue) : env_(env), queue_(std::move(queue)) {}

  std::shared_ptr<RawClient> connect(uint16_t port) {
    auto client = std::make_shared<RawClient>();
    client->socket = net::TcpSocket::make(queue_);
    bool connected = false;
    client->socket->connect("127.0.0.1", port, 5.0, [&](std::optional<base::Error> e) {
      EXPECT_FALSE(e);
      connected = true;
    });
    // The client owns the socket and the socket keeps this handler, so a shared pointer here would
    // form a cycle and keep both alive after clear().
    std::weak_ptr<RawClient> weak = client;
    client->socket->onDisconnect([weak](std::optional<base::Error> e) {
      if (auto c = weak.lock()) {
        c->disconnected = true;
        c->disconnectError = e;
      }
    });
    EXPECT_TRUE(env_.runUntil([&] { return connected; }, 5.0));
    readLoop(client);
    clients_.push_back(client);
    return client;
  }

  static void send(RawClient& client, const wire::FenroPacket& packet) {
    client.socket->write(framePacket(packet), 5.0, 0);
  }

  // Waits for the reply with this callback id (or the push, for an empty id).
  wire::FenroPacket await(RawClient& client, const std::string& callbackId) {
    std::optional<wire::FenroPacket> got;
    bool ok = env_.runUntil(
        [&] {
          // The queue is searched before the disconnect flag is read, so a reply that arrived just
          // before the close is still returned. A disconnect without one ends the wait early and
          // fails the expectation below, and the caller gets an empty packet.
          got = client.take([&](const wire::FenroPacket& p) { return p.callbackid() == callbackId; });
          return got.has_value() || client.disconnected;
        },
        5.0);
    EXPECT_TRUE(ok && got) << "no packet with callback id '" << callbackId << "'";
    return got.value_or(wire::FenroPacket());
  }

  wire::FenroPacket roundTrip(RawClient& client, const wire::FenroPacket& packet) {
    send(client, packet);
    return await(client, packet.callbackid());
  }

  // Forgets every client (their sockets close).
  void clear() { clients_.clear(); }

 private:
  void readLoop(const std::shared_ptr<RawClient>& client) {
    std::weak_ptr<RawClient> weak = client;
    client->socket->readAvailable(net::kNoTimeout, 0, [this, weak](base::Data data, long) {
      auto c = weak.lock();
      if (!c) return;
      // Bytes are kept before framing, so those of an incomplete or rejected frame are recorded
      // too.
      c->rawBytes.insert(c->rawBytes.end(), data.begin(), data.end());
      std::vector<base::Data> bodies;
      EXPECT_EQ(c->reader.feed(data, bodies), FrameReader::Status::Ok);
      for (auto& body : bodies) {
        auto packet = parsePacket(body);
        EXPECT_TRUE(packet);
        if (packet) c->packets.push_back(*packet);
      }
      // Each read hands over one batch, so the handler asks for the next one itself.
      readLoop(c);
    });
  }

  base::test::TaskEnvironment& env_;
  base::QueuePtr queue_;
  std::vector<std::shared_ptr<RawClient>> clients_;
};

}  // namespace parlix::service::test
