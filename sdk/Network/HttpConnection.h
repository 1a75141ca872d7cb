#pragma once
// The gateway connection: connects to the gateway hosts, signs in with the
// handshake, writes framed packets, cuts the read stream into packets and
// hands each reply or push to the session (finishBody). The session owns the
// connection and is its delegate (HttpConnectionDelegate), held weakly: the
// connection reaches nothing of the session but that interface.
//
// Everything runs on the serial queue "syncHttpConnection"; the public
// operations may be called from any queue and hop there. The heartbeat timer
// runs on the main queue.
//
// Write time-outs: a write that the transport cannot finish in time is
// reported to the session as doWriteTimeoutCallback(tag) (error 34), and the
// socket then closes (the transport cannot resume a half-written frame), so
// every other pending request ends through the disconnect path
// (doDisconnection).
//
// Reconnects (retryConnection) sign in again with the credentials of the last
// start; setPassword() replaces the password for them. An accepted sign-in
// turns the session's retrying on and a refused handshake turns it off; the
// session plans the attempts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "sdk/Network/ChannelTransport.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/Network/HttpConnectionDelegate.h"

namespace parlix {

namespace wire {
class FenroPacket;
}


class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  static constexpr std::string_view kQueueName = "syncHttpConnection";
  static constexpr double kHeartbeatInterval = 240.0;
  static constexpr double kKeepAliveTimeout = 20.0;
  static constexpr double kRetryConnectTimeout = 5.0;
  // Connect and handshake time-out when a start gives none.
  static constexpr double kDefaultTimeout = 20.0;
  // The sign-in's request tag (its timer ends it with error 32).
  static constexpr long kSignInTag = -1;
  // Writes of the connection itself (handshake, unread list): not reported
  // to the session.
  static constexpr long kUnreportedWriteTag = 91;
  static constexpr std::string_view kAuthTokenPrefix = "MAuth ";
  static constexpr std::string_view kWiFiNetState = "WiFi";

  // Reply code of an accepted request.
  static constexpr int kReplyAccepted = 200;
  // Handshake reply codes.
  static constexpr int kHandshakeAccepted = 200;
  static constexpr int kHandshakeWrongAccount = 600;
  static constexpr int kHandshakeNeedUpgrade = 601;
  // The password credential was made with a key the service does not hold:
  // the service changed (its key with it), not the password.
  static constexpr int kHandshakeUnknownKey = 904;

  struct Dependencies {
    // Required: the session that receives replies and pushes. Held weakly:
    // the session owns the connection.
    std::shared_ptr<HttpConnectionDelegate> session;
    // Default: a TCP socket per connection attempt.
    ChannelTransportFactory transportFactory;
    // Default: a new serial queue named kQueueName.
    base::QueuePtr queue;
    // Probe of the gateway host before a reconnect; default: CoreHelper::pingWithHost.
    std::function<void(const std::string& host)> ping;
    // Gateway hosts of the configured platform; default: the deployment settings.
    std::function<std::vector<std::string>()> gatewayHosts;
  };

  static std::shared_ptr<HttpConnection> make(Dependencies deps);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sign-in with account and password: state 4, then the gateway host list.
  void startWithUsername(const std::string& username, const std::string& password, bool onBackGround,
                         double timeout);
  // Sign-in with an access token and a refresh token.
  void startWithToken(const std::string& token, const std::string& refreshToken, bool onBackGround, double timeout);
  // Connects to the next candidate of the gateway host list (9090, and 8080
  // as a second choice on Wi-Fi); reports when none is left. Outside a host
  // list phase it starts a new one from the first host.
  void startWithServer();
  // Probes the gateway host, drops the socket and connects again to the last
  // host and port with a 5 s time-out.
  void retryConnection();
  // Writes an already framed packet.
  void sendData(base::Data framedBytes, double timeout, long tag);
  // The password used by later handshakes.
  void setPassword(const std::string& password);
  // Closes the socket; the disconnect path follows.
  void closeSocket();

  // --- Socket events and the packet reader (on the connection queue) -------
  void didConnectToHost(const std::string& host, uint16_t port);
  void socketDidDisconnect(std::optional<base::Error> error);
  void didWriteDataWithTag(long tag);
  void shouldTimeoutWriteWithTag(long tag);
  void didReadData(const base::Data& bytes);
  void finishBody(const wire::FenroPacket& packet);
  void processUnreadCallbackWithContent(const base::Data& content, size_t length);

  // --- Observers (any thread) ------------------------------------------------
  const base::QueuePtr& queue() const { return queue_; }
  bool isConnected() const { return connected_.load(); }
  bool isSigningIn() const { return signingIn_.load(); }
  bool isTryingHosts() const { return tryingHosts_.load(); }
  bool isHeartbeatRunning() const;
  // The host and port of the last connection attempt.
  std::string host() const;
  uint16_t port() const;

 private:
  explicit HttpConnection(Dependencies deps);

  struct Credentials {
    bool byPassword = false;
    std::string usernameOrToken;
    std::string secret;  // password or refresh token
  };

  void start(Credentials credentials, double timeout);
  void beginHostList();
  void tryNextHost();
  bool startWithHost(const std::string& host, uint16_t port, double timeout, base::Error* error);
  void attachTransport(const std::shared_ptr<ChannelTransport>& transport);
  void dropTransport();
  void closeWithError(base::Error error);
  void writeHandshake();
  void handleHandshakeReply(const wire::FenroPacket& packet);
  void storeHeartbeatToken(const base::Data& content);
  void handleSyncReply(int code, const base::Data& content);
  void endSyncReply(HttpConnectionDelegate& session);
  void passOverLargeFrame(const FrameReader::Frame& frame);
  void handleSIPCallback(const base::Data& content);
  void startHeartbeat();
  void stopHeartbeat();

  // The session, or null once it is gone (nothing is then reported).
  std::shared_ptr<HttpConnectionDelegate> session() const { return session_.lock(); }

  Dependencies deps_;
  std::weak_ptr<HttpConnectionDelegate> session_;
  base::QueuePtr queue_;

  // Touched on the connection queue only.
  std::shared_ptr<ChannelTransport> transport_;
  uint64_t transportGeneration_ = 0;
  // Set when we close the socket after a reply; later packets are not read.
  std::shared_ptr<ChannelTransport> closingTransport_;
  FrameReader reader_;
  Credentials credentials_;
  double timeout_ = kDefaultTimeout;
  bool onBackGround_ = false;
  std::vector<std::pair<std::string, uint16_t>> candidates_;
  size_t nextCandidate_ = 0;

  mutable std::mutex mutex_;  // guards host_, port_, heartbeat_
  std::string host_;
  uint16_t port_ = 0;
  std::shared_ptr<base::Timer> heartbeat_;

  std::atomic<bool> connected_{false};
  std::atomic<bool> signingIn_{false};
  std::atomic<bool> tryingHosts_{false};
};

}  // namespace parlix
