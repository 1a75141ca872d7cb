#pragma once
// The SIP tunnel: the local SIP core talks only to a UDP port on 127.0.0.1,
// and every datagram it sends there leaves as one JSON signal (sort 769) on
// the client's gateway connection; signals from the gateway go back to the
// core's own port as datagrams. An invitation that waited too long is
// reported as a missed call instead of being delivered.
//
// Threads: datagrams arrive on the tunnel's serial queue, signals on the
// connection's queue (or the session's callback queue for synchronised
// items); the state here is guarded by one lock that is never held while
// calling out.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

class SIPManager : public std::enable_shared_from_this<SIPManager> {
 public:
  static SIPManager& sharedInstance();
  static SIPManager& shareInstance() { return sharedInstance(); }
  static std::shared_ptr<SIPManager> sharedInstancePtr();
  static void purgeSharedInstance();

  static constexpr std::string_view kMissCallNotification = "kNotificationMissCallFromUser";
  static constexpr std::string_view kBindPortNotification = "yondaBindPortOK";
  // User default: the key of the room last called.
  static constexpr std::string_view kRoomKeyDefault = "yondaRoomCreateKey";
  // The deployment setting naming the user SIP domain; rooms live under
  // "www." and that domain.
  static constexpr std::string_view kSipDomainSetting = "calls.sipDomain";
  // Received SIP texts larger than this are dropped.
  static constexpr size_t kMaxSipText = 64 * 1024;

  SIPManager() = default;
  virtual ~SIPManager();
  SIPManager(const SIPManager&) = delete;
  SIPManager& operator=(const SIPManager&) = delete;

  void setHttpconnection(std::weak_ptr<HttpConnection> connection);
  // The client's own settings: signed-in uid, server time, missed-call
  // time-out; the shared settings while none is set.
  void setCoreManager(std::weak_ptr<CoreManager> settings);
  // The user SIP domain; default: the deployment setting.
  void setSipDomain(std::string domain);
  std::string sipDomain() const;

  // --- Incoming (gateway to core) --------------------------------------------
  // A tunnelled signal (JSON content) and the time it was received or sent
  // (seconds since 1970). Its "content" (base64 SIP text) is sent to the
  // core's port unless the signal is dropped or a missed invitation.
  virtual void recvSIPMessage(const base::Data& content, int64_t time);
  // True when the signal is an invitation whose age at the last handshake's
  // server time is the missed-call time-out or more; it is then posted as
  // kMissCallNotification {"fromUid", "time" (decimal text)} with this
  // manager as sender, so only the session of the same client hears it.
  bool isExpired(const nlohmann::json& signal, int64_t time);
  // The gateway's reply to a signal this side sent.
  virtual void recvSIPMessageCallback(const base::Data& content);

  // --- Outgoing (core to gateway) --------------------------------------------
  // One SIP text the core sent: wrapped and written to the connection.
  void sendFromCore(const std::string& sipText);
  // The signal for one SIP text (keys "from", "to", "isInvite",
  // "isconference", "content" in that order); updates the last peer.
  std::string signalFor(const std::string& sipText);

  // --- Parsing of SIP texts ----------------------------------------------------
  // The peer uid of a text: its From user, else its To user, the first that
  // is not the signed-in user; else the last peer.
  std::string getUidByRegex(const std::string& sipText);
  // An INVITE request to a user of the user SIP domain.
  bool isInvite(const std::string& sipText) const;
  // The text names an address of the room SIP domain.
  bool isConference(const std::string& sipText) const;
  std::string sendSipToUid() const;
  // The signed-in uid ("" before the sign-in).
  std::string ownUid() const;

  // --- The local endpoint ------------------------------------------------------
  // Binds the tunnel on 127.0.0.1 unless it is bound already. `firstPort` 0
  // takes a free port; otherwise the ports tried are firstPort, +1 and +3.
  // Posts kBindPortNotification on success; false when binding failed (the
  // port then reads 0).
  bool bindTunnel(int firstPort = 0);
  // The tunnel's bound local UDP port; 0 while it is not bound.
  int32_t yondaPort() const;
  // The SIP core's own UDP port, where signals are handed on; datagrams from
  // any other port are dropped once it is set. The tunnel is the core's
  // registrar: it answers a REGISTER itself, so the core's requests carry
  // its own bound address as their contact.
  void setMediaPort(int32_t port);
  int32_t mediaPort() const;

  // Rewrites of SIP texts on their way out and in (the media relay's address
  // in the SDP); nullopt leaves the text as it is.
  using TextRewrite = std::function<std::optional<std::string>(const std::string&)>;
  void setRewrites(TextRewrite outgoing, TextRewrite incoming);
  // Points a text's Contact at 127.0.0.1:`port`, so the core that reads it
  // sends its in-dialog requests (ACK, BYE) back through that port.
  static std::string contactThrough(const std::string& sipText, int32_t port);

  struct Received {
    base::Data content;
    int64_t time = 0;
    bool isCallback = false;
  };
  std::vector<Received> received() const;

 protected:
  // Writes one signal (UTF-8 JSON) as a SIP packet on the connection.
  virtual void sendSignal(const std::string& signal);
  // Hands one SIP text to the core's port.
  virtual void deliverToCore(const std::string& sipText);

 private:
  std::optional<std::string> checkedText(const nlohmann::json& signal);
  void onDatagram(const base::Data& data, uint16_t fromPort);
  // Answers the core (at `port`, its own, known before mediaPort() may be).
  void answerRegistration(const std::string& request, uint16_t port);

  mutable std::mutex mutex_;
  std::weak_ptr<HttpConnection> connection_;
  std::weak_ptr<CoreManager> settings_;
  std::shared_ptr<net::UdpSocket> tunnel_;
  std::vector<Received> received_;
  std::optional<std::string> sipDomain_;
  std::string sendSipToUid_;
  TextRewrite outgoingRewrite_;
  TextRewrite incomingRewrite_;
  int32_t yondaPort_ = 0;
  int32_t mediaPort_ = 0;
};

}  // namespace parlix
