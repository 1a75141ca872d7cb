#pragma once
// The bridge between the local SIP core and the gateway channel. Minimal for
// now: received signals are logged and the latest kept in memory, and an
// invitation that waited too long is reported as a missed call. The tunnel's
// local UDP socket is bound at the SDK's set-up (its port is what the SIP core
// is started with); handing datagrams across comes later.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"

namespace parlix {

class CoreManager;
class HttpConnection;
namespace net {
class UdpSocket;
}

class SIPManager {
 public:
  static SIPManager& sharedInstance();
  static SIPManager& shareInstance() { return sharedInstance(); }
  static std::shared_ptr<SIPManager> sharedInstancePtr();
  static void purgeSharedInstance();

  SIPManager() = default;
  virtual ~SIPManager();
  SIPManager(const SIPManager&) = delete;
  SIPManager& operator=(const SIPManager&) = delete;

  void setHttpconnection(std::weak_ptr<HttpConnection> connection);
  // The settings whose server time and missed-call time-out the missed-call
  // test reads (a client's own); the shared settings while none is set.
  void setCoreManager(std::weak_ptr<CoreManager> settings);

  // A tunnelled SIP signal (JSON content) and the time it was received or sent
  // (seconds since 1970).
  virtual void recvSIPMessage(const base::Data& content, int64_t time);
  // The signal's JSON: "from", "isInvite", "isconference", "content" (the SIP
  // text in base64). An invitation whose age at the last handshake's server
  // time is the missed-call time-out or more is not delivered: it is posted
  // as kMissCallNotification {"fromUid", "time" (decimal text)}.
  static constexpr std::string_view kMissCallNotification = "kNotificationMissCallFromUser";
  // True when the invitation was missed (and reported).
  bool isExpired(const nlohmann::json& signal, int64_t time);

  // Binds the tunnel's local UDP socket on 127.0.0.1 (a free port) unless it
  // is bound already; false when binding failed (the port then reads 0).
  bool bindTunnel();
  // The tunnel's bound local UDP port; 0 while it is not bound.
  int32_t yondaPort() const;
  // The SIP core's own UDP port, where tunnelled signals are handed on.
  void setMediaPort(int32_t port);
  int32_t mediaPort() const;

  // The gateway's reply to a SIP signal this side sent.
  virtual void recvSIPMessageCallback(const base::Data& content);

  struct Received {
    base::Data content;
    int64_t time = 0;
    bool isCallback = false;
  };
  std::vector<Received> received() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<HttpConnection> connection_;
  std::weak_ptr<CoreManager> settings_;
  std::shared_ptr<net::UdpSocket> tunnel_;
  std::vector<Received> received_;
  int32_t yondaPort_ = 0;
  int32_t mediaPort_ = 0;
};

}  // namespace parlix
