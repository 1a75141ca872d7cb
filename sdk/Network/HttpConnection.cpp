/*
 * Keeps the channel to the gateway: it walks a list of hosts until one accepts a socket, writes
 * the handshake, cuts the incoming bytes into frames and routes each packet to the session by
 * callback id or sort. Work on the connection's state runs on one serial queue, reached through
 * onQueue or the transport's events; host, port and the heartbeat timer are guarded by a mutex
 * because other threads use them too. A lost channel comes back through socketDidDisconnect, which
 * tries the next host while the walk is on and otherwise tells the session.
 */
#include "sdk/Network/HttpConnection.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Library/Metrova/Tallyhub.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/Network/Message/HandShakeMessage.h"
#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

namespace http_connection {

// Connection states the connection moves the session to.
constexpr int kStateDisconnected = 1;
// Not set when the socket opens or the handshake is accepted, but in endSyncReply, after a sync
// reply.
constexpr int kStateConnected = 2;
constexpr int kStateConnecting = 4;
constexpr std::string_view kStreamErrorDomain = "FenroStreamErrorDomain";
constexpr int kStreamErrorBadMarker = 1;

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of reading past its end.
  return text.substr(0, prefix.size()) == prefix;
}

base::Data toData(const std::string& bytes) { return base::Data(bytes.begin(), bytes.end()); }

// Sorts whose packets finishBody hands to doCallbackApp when they carry a callback id; with a sort
// not listed here such a packet ends in the "unhandled" warning.
bool isAppServiceSort(int32_t sort) {
  return sort == 257 || sort == 305 || sort == 321 || sort == 353 || sort == 388;
}

}  // namespace http_connection

// The object must be owned by a shared_ptr: queued tasks hold it through shared_from_this, and
// transport listeners through weak_from_this.
std::shared_ptr<HttpConnection> HttpConnection::make(Dependencies deps) {
  return std::shared_ptr<HttpConnection>(new HttpConnection(std::move(deps)));
}

HttpConnection::HttpConnection(Dependencies deps) : deps_(std::move(deps)) {
  session_ = deps_.session;
  deps_.session.reset();
  // Dependencies left unset get their defaults here, so later code can call the transport factory
  // and gatewayHosts without checking them.
  if (!deps_.queue) deps_.queue = base::SerialQueue::make(std::string(kQueueName));
  queue_ = deps_.queue;
  if (!deps_.transportFactory) deps_.transportFactory = makeTcpChannelTransport;
  if (!deps_.ping) deps_.ping = [](const std::string& host) { CoreHelper::pingWithHost(host); };
  if (!deps_.gatewayHosts) deps_.gatewayHosts = [] { return CoreHelper::gatewayHosts(); };
  // A frame too large to read is passed over: dropping the channel for it
  // would bring the same frame again at every reconnect.
  reader_.setPassesOverLargeFrames(true);
}

// No shared_ptr to the object can be made any more, so the teardown acts directly instead of going
// through onQueue. The listener is cleared before disconnect so that closing reports nothing.
HttpConnection::~HttpConnection() {
  stopHeartbeat();
  // The log-upload client and its upload queue go with the connection.
  Tallyhub::purgeSharedInstance();
  if (transport_) {
    transport_->setListener({});
    transport_->disconnect();
  }
}

namespace http_connection {
// Runs `task` on `queue`: inline when already there, else later.
void onQueue(const base::QueuePtr& queue, base::Task task) {
  // Running inline matters to callers already on the queue: when a packet handler calls
  // closeSocket, closingTransport_ is set before didReadData looks at the next frame. A caller on
  // another thread must not expect the effect on return.
  if (queue->isCurrent())
    task();
  else
    queue->async(std::move(task));
}
}  // namespace http_connection

// --- Starting ------------------------------------------------------------------

void HttpConnection::startWithUsername(const std::string& username, const std::string& password, bool onBackGround,
                                       double timeout) {
  // The same two strings serve both ways of signing in: here the name and the password, in
  // startWithToken the token and the refresh token. byPassword tells them apart.
  Credentials c{true, username, password};
  http_connection::onQueue(queue_, [self = shared_from_this(), c = std::move(c), onBackGround, timeout]() mutable {
    self->onBackGround_ = onBackGround;
    self->start(std::move(c), timeout);
  });
}

void HttpConnection::startWithToken(const std::string& token, const std::string& refreshToken, bool onBackGround,
                                    double timeout) {
  Credentials c{false, token, refreshToken};
  http_connection::onQueue(queue_, [self = shared_from_this(), c = std::move(c), onBackGround, timeout]() mutable {
    self->onBackGround_ = onBackGround;
    self->start(std::move(c), timeout);
  });
}

void HttpConnection::setPassword(const std::string& password) {
  http_connection::onQueue(queue_, [self = shared_from_this(), password] {
    // For a token sign-in `secret` holds the refresh token, which a password must not overwrite.
    // The new password is used from the next handshake on, since writeHandshake reads the
    // credentials afresh each time.
    if (self->credentials_.byPassword) self->credentials_.secret = password;
  });
}

void HttpConnection::start(Credentials credentials, double timeout) {
  credentials_ = std::move(credentials);
  // Zero or a negative timeout selects the default. The value also serves as the limit for
  // connecting and for writing the handshake.
  timeout_ = timeout > 0 ? timeout : kDefaultTimeout;
  // Decides how a failure is reported: while set, running out of hosts or losing the channel ends
  // in doAuthWithError. An accepted or refused handshake clears it as well.
  signingIn_ = true;
  auto s = session();
  if (!s) return;
  s->changeState(http_connection::kStateConnecting);
  // A gateway that accepts the socket but never answers the handshake ends
  // the sign-in through this timer (error 32).
  s->setupTimerWithTimeout(timeout_, kSignInTag);
  beginHostList();
  tryNextHost();
}

void HttpConnection::beginHostList() {
  candidates_.clear();
  nextCandidate_ = 0;
  uint16_t port = DeploymentSettings::gatewayPort();
  uint16_t secondPort = DeploymentSettings::gatewaySecondPort();
  auto s = session();
  bool wifi = s && s->isOnWiFi();
  // With hosts A and B, port p and second port q, Wi-Fi gives A:p, A:q, B:p, B:q; without Wi-Fi
  // only A:p and B:p. A second port of zero or equal to the first adds nothing.
  for (const auto& host : deps_.gatewayHosts()) {
    candidates_.emplace_back(host, port);
    if (wifi && secondPort != 0 && secondPort != port) candidates_.emplace_back(host, secondPort);
  }
  // From here until a socket opens or the list runs out, a failed connection moves on to the next
  // candidate instead of reaching the session.
  tryingHosts_ = true;
}

void HttpConnection::startWithServer() {
  http_connection::onQueue(queue_, [self = shared_from_this()] {
    // During a walk this goes on to the next candidate; otherwise it starts over with a fresh
    // list.
    if (!self->tryingHosts_) self->beginHostList();
    self->tryNextHost();
  });
}

void HttpConnection::tryNextHost() {
  while (nextCandidate_ < candidates_.size()) {
    // The index moves on before the attempt, because a failure may arrive later as a disconnected
    // event, and socketDidDisconnect then calls this method again for the next candidate.
    auto [host, port] = candidates_[nextCandidate_++];
    base::Error error;
    // True means only that the attempt has begun; its outcome comes through the connected or
    // disconnected event.
    if (startWithHost(host, port, timeout_, &error)) return;
    PLX_LOG_WARN("cannot connect to {}:{}: {}", host, port, error.description);
  }
  // The list is used up, or was empty. Cleared before the session is told, so that a
  // startWithServer from then on builds a new list.
  tryingHosts_ = false;
  auto session = this->session();
  if (!session) return;
  session->changeState(http_connection::kStateDisconnected);
  // A failed sign-in turns retrying off and is reported as an authentication error; for a channel
  // that was already signed in, retrying is turned on and the loss is reported as a disconnection.
  if (signingIn_) {
    PLX_LOG_ERROR("no gateway host accepted the sign-in connection");
    session->setRetrying(false);
    // Cleared before the callback: a new sign-in begun from inside it sets the flag again, and
    // clearing it afterwards would undo that.
    signingIn_ = false;
    session->doAuthWithError(yondaDisconnectError());
  } else {
    PLX_LOG_ERROR("no gateway host accepted the connection");
    session->setRetrying(true);
    session->doDisconnection(yondaCannotConnectError());
  }
}

bool HttpConnection::startWithHost(const std::string& host, uint16_t port, double timeout, base::Error* error) {
  if (auto s = session()) s->changeState(http_connection::kStateConnecting);
  // The old transport goes first, without a report, so none of its late events can be taken for
  // the new one's.
  dropTransport();
  {
    std::lock_guard lock(mutex_);
    // Recorded before the attempt, so after a failure these name the last host tried, which is
    // also the one retryConnection goes back to.
    host_ = host;
    port_ = port;
  }
  // Half a frame left from the previous channel would otherwise be read as the start of the new
  // stream.
  reader_.reset();
  auto transport = deps_.transportFactory(queue_);
  if (!transport) {
    base::setError(error, base::Error::make(std::string(http_connection::kStreamErrorDomain), 0, "no transport"));
    return false;
  }
  // The listener is in place before connect, so that an early event is not missed.
  attachTransport(transport);
  PLX_LOG_INFO("connecting to {}:{}", host, port);
  if (!transport->connect(host, port, timeout, error)) {
    dropTransport();
    return false;
  }
  return true;
}

void HttpConnection::retryConnection() {
  // The probe is sent from the caller's thread, before the work is queued; host() takes the lock
  // for that reason. Before any attempt has been made the first gateway host is probed.
  std::string probeHost = host();
  if (probeHost.empty()) {
    auto hosts = deps_.gatewayHosts();
    if (!hosts.empty()) probeHost = hosts.front();
  }
  if (!probeHost.empty() && deps_.ping) deps_.ping(probeHost);

  http_connection::onQueue(queue_, [self = shared_from_this()] {
    // Dropped without a disconnected event, so the steps socketDidDisconnect would take for the
    // state and heartbeat are done here by hand.
    self->dropTransport();
    self->connected_ = false;
    self->stopHeartbeat();
    // A reconnect goes to a single host. With the walk off, a later failure reaches the session
    // instead of moving on to another candidate.
    self->tryingHosts_ = false;
    auto session = self->session();
    if (!session) return;
    session->setSessionConnected(false);
    session->changeState(http_connection::kStateDisconnected);

    std::string host = self->host();
    uint16_t port = self->port();
    if (host.empty()) {
      auto hosts = self->deps_.gatewayHosts();
      if (!hosts.empty()) host = hosts.front();
    }
    // The port is zero until the first attempt has recorded one.
    if (port == 0) port = DeploymentSettings::gatewayPort();
    PLX_LOG_INFO("------------ reconnect host {} port {}", host, port);
    base::Error error;
    // Only a failure at once is handled here; a later one arrives through socketDidDisconnect.
    if (!self->startWithHost(host, port, kRetryConnectTimeout, &error)) {
      PLX_LOG_ERROR("reconnect failed at once: {}", error.description);
      session->doDisconnection(error);
    }
  });
}

void HttpConnection::closeSocket() {
  http_connection::onQueue(queue_, [self = shared_from_this()] {
    if (!self->transport_) return;
    // Marks the transport as closed from this side, so didReadData stops handling frames that
    // arrived with the closing packet. Unlike dropTransport, this leaves the listener attached,
    // and a disconnected event still reaches the session.
    self->closingTransport_ = self->transport_;
    self->transport_->disconnect();
  });
}

// --- Transport plumbing ----------------------------------------------------------

void HttpConnection::attachTransport(const std::shared_ptr<ChannelTransport>& transport) {
  transport_ = transport;
  // Each transport gets its own number. If one is attached as 5 and then dropped, the counter
  // stands at 6, and an event still carrying 5 finds no connection in `current`.
  uint64_t generation = ++transportGeneration_;
  // Weak, because the connection owns the transport and the transport keeps the listener: a strong
  // pointer would make a cycle.
  std::weak_ptr<HttpConnection> weak = weak_from_this();
  // Events of a dropped transport are ignored.
  auto current = [weak, generation]() -> std::shared_ptr<HttpConnection> {
    auto self = weak.lock();
    if (!self || self->transportGeneration_ != generation || !self->transport_) return nullptr;
    return self;
  };
  ChannelTransportListener l;
  l.connected = [current](const std::string& host, uint16_t port) {
    if (auto self = current()) self->didConnectToHost(host, port);
  };
  l.didWrite = [current](long tag) {
    if (auto self = current()) self->didWriteDataWithTag(tag);
  };
  l.writeTimedOut = [current](long tag) {
    if (auto self = current()) self->shouldTimeoutWriteWithTag(tag);
  };
  l.didRead = [current](const base::Data& bytes) {
    if (auto self = current()) self->didReadData(bytes);
  };
  l.disconnected = [current](std::optional<base::Error> error) {
    if (auto self = current()) {
      // The transport is finished; forget it before anything else runs.
      self->transport_.reset();
      ++self->transportGeneration_;
      // This may attach the next candidate's transport, so the old one has to be forgotten before
      // the call; a reset after it would throw the new one away.
      self->socketDidDisconnect(std::move(error));
    }
  };
  transport->setListener(std::move(l));
}

void HttpConnection::dropTransport() {
  if (!transport_) return;
  ++transportGeneration_;
  // Moved to a local first, so transport_ is already empty while disconnect runs and a nested call
  // finds nothing to drop.
  auto transport = std::move(transport_);
  transport_.reset();
  transport->setListener({});
  transport->disconnect();
}

void HttpConnection::closeWithError(base::Error error) {
  // Dropping is silent, so the loss is reported by the explicit call that follows, and only once.
  dropTransport();
  socketDidDisconnect(std::move(error));
}

// --- Socket events -----------------------------------------------------------------

void HttpConnection::didConnectToHost(const std::string& host, uint16_t port) {
  PLX_LOG_INFO("connected to {}:{}", host, port);
  if (auto s = session()) s->changeState(http_connection::kStateConnecting);
  // An open socket ends the walk: if the channel is lost later, even before the handshake is
  // answered, the session is told and no further candidate is tried.
  tryingHosts_ = false;
  connected_ = true;
  // One call asks for one read; didReadData asks again after handling it. The first is asked for
  // before the handshake goes out, so the reply finds a read waiting.
  if (transport_) transport_->readNext();
  writeHandshake();
}

void HttpConnection::writeHandshake() {
  std::string authorization;
  std::string refreshToken;
  std::optional<std::string> username;
  if (credentials_.byPassword) {
    // By password, the authorization is made from the secret and the username goes along, with no
    // refresh token. By token, the refresh token goes along and no username.
    auto credential = CredentialCipher::yondaGetAuthString(credentials_.secret);
    if (!credential) PLX_LOG_ERROR("cannot make the sign-in credential; the handshake goes without one");
    authorization = credential.value_or("");
    username = credentials_.usernameOrToken;
  } else {
    // The token may come with or without the prefix; it is added only where it is absent, so it
    // never appears twice.
    authorization = http_connection::startsWith(credentials_.usernameOrToken, kAuthTokenPrefix)
                        ? credentials_.usernameOrToken
                        : std::string(kAuthTokenPrefix) + credentials_.usernameOrToken;
    refreshToken = credentials_.secret;
  }
  auto s = session();
  HandShakeMessage message(authorization, refreshToken, username, s ? s->handshakeFields() : HandShakeMessage::ClientFields{});
  // With this tag neither completion nor a missing socket is reported to the session, as no
  // request waits for the handshake's write.
  sendData(message.messageData(), timeout_, kUnreportedWriteTag);
}

void HttpConnection::socketDidDisconnect(std::optional<base::Error> error) {
  // During the walk the session hears nothing of single failures; tryNextHost reports once the
  // list is used up.
  if (tryingHosts_) {
    PLX_LOG_WARN("gateway {}:{} failed: {}", host(), port(), error ? error->description : std::string("closed"));
    tryNextHost();
    return;
  }
  PLX_LOG_WARN("gateway connection closed: {}", error ? base::toString(*error) : std::string("no error"));
  connected_ = false;
  stopHeartbeat();
  auto session = this->session();
  if (!session) return;
  session->changeState(http_connection::kStateDisconnected);
  session->setSessionConnected(false);
  session->doDisconnection(error);
  // A channel lost during sign-in is reported twice: as a disconnection above and as a failed
  // authentication here, with retrying turned off first.
  if (signingIn_) {
    session->setRetrying(false);
    signingIn_ = false;
    session->doAuthWithError(yondaDisconnectError());
  }
}

void HttpConnection::sendData(base::Data framedBytes, double timeout, long tag) {
  http_connection::onQueue(queue_, [self = shared_from_this(), bytes = std::move(framedBytes), timeout, tag]() mutable {
    if (!self->transport_) {
      PLX_LOG_WARN("no gateway socket, write {} dropped", tag);
      // Its request learns at once that the channel is down, so a message
      // can wait for its resend instead of timing out as failed.
      if (tag != kUnreportedWriteTag)
        if (auto s = self->session()) s->doWriteFailedCallback(tag, yondaDisconnectError());
      return;
    }
    // Counted when handed to the transport, not when written, and before the move below empties
    // the buffer.
    if (auto s = self->session()) s->didWriteBytes(bytes.size());
    self->transport_->write(std::move(bytes), timeout, tag);
  });
}

void HttpConnection::didWriteDataWithTag(long tag) {
  // Writes with this tag, such as the handshake, belong to no request.
  if (tag == kUnreportedWriteTag) return;
  if (auto s = session()) s->onReceiveSocketWriteTag(tag);
}

void HttpConnection::shouldTimeoutWriteWithTag(long tag) {
  PLX_LOG_ERROR("socket write timed out, tag {}", tag);
  if (auto s = session()) s->doWriteTimeoutCallback(tag);
}

void HttpConnection::didReadData(const base::Data& bytes) {
  if (auto s = session()) s->didReadBytes(bytes.size());
  std::vector<FrameReader::Frame> frames;
  // The status is looked at only after the loop, so whole frames ahead of a bad marker are still
  // handled.
  FrameReader::Status status = reader_.feed(bytes, frames);
  // Remembered because a packet's handler may drop or replace the transport; the frames left in
  // this batch belong to the old one.
  std::shared_ptr<ChannelTransport> reading = transport_;
  for (const auto& frame : frames) {
    // A reply may have made us drop the socket; what follows it is not read.
    // A socket the gateway closed still hands over what arrived before.
    if (!transport_ || transport_ != reading || closingTransport_ == reading) return;
    // Tested before parsing, since the body of such a frame holds only its first bytes.
    if (frame.skippedLength > 0) {
      passOverLargeFrame(frame);
      continue;
    }
    auto packet = parsePacket(frame.body);
    // The framing is intact, so one unreadable packet costs only itself and the next frame is read
    // as usual.
    if (!packet) {
      PLX_LOG_ERROR("gateway packet does not parse ({} bytes), dropped", frame.body.size());
      continue;
    }
    finishBody(*packet);
  }
  // Large frames are passed over: only a bad marker breaks the stream.
  if (status != FrameReader::Status::Ok) {
    PLX_LOG_ERROR("gateway stream broken: bad frame marker");
    closeWithError(base::Error::make(std::string(http_connection::kStreamErrorDomain),
                                     http_connection::kStreamErrorBadMarker, "bad frame marker"));
    return;
  }
  // Reads on only if the handlers left the same transport in place and connected; a new one asks
  // for its first read in didConnectToHost.
  if (transport_ && transport_ == reading && transport_->isConnected()) transport_->readNext();
}

// --- The packet reader ---------------------------------------------------------------

void HttpConnection::finishBody(const wire::FenroPacket& packet) {
  const std::string& callbackId = packet.callbackid();
  const int32_t sort = packet.sort();
  const base::Data content = http_connection::toData(packet.content());
  // Held for the whole call, so the session outlives whatever its callbacks release.
  auto held = this->session();
  if (!held) return;
  HttpConnectionDelegate& session = *held;

  // The order of the tests matters: known callback ids and prefixes come first, and the sort
  // decides only for packets that match none of them. A packet with a known id is therefore routed
  // by that id even if its sort also has a branch.
  if (callbackId == kCallbackKeepAlive) {
    storeHeartbeatToken(content);
    session.doKeepAlive(std::nullopt);
  } else if (callbackId == kCallbackPreClose) {
    session.doPreClose(std::nullopt);
  } else if (callbackId == kCallbackClose) {
    // The session hears of the close before the socket goes, so a disconnected event finds it
    // prepared; logout keeps the same order.
    session.doClose(std::nullopt);
    closeSocket();
  } else if (callbackId == kCallbackLogout) {
    session.doLogout(std::nullopt);
    closeSocket();
  } else if (http_connection::startsWith(callbackId, kGroupCreatePrefix)) {
    session.doCreateGroup(content, callbackId);
  } else if (http_connection::startsWith(callbackId, kGroupManagePrefix)) {
    session.doManageGroup(content, callbackId);
  } else if (callbackId == kCallbackHandShake) {
    handleHandshakeReply(packet);
  } else if (callbackId == kCallbackSync) {
    // A sync reply without a code counts as accepted.
    handleSyncReply(packet.has_code() ? packet.code() : kReplyAccepted, content);
  } else if (callbackId == kCallbackUnreadList) {
    processUnreadCallbackWithContent(content, content.size());
  } else if (callbackId == kCallbackGetFile) {
    wire::FileData fileData;
    if (!fileData.ParseFromString(packet.content())) {
      PLX_LOG_ERROR("get-file reply does not parse ({} bytes), dropped", content.size());
      return;
    }
    session.onProcessGetFileData(fileData);
  } else if (callbackId == kCallbackSIP) {
    handleSIPCallback(content);
  } else if (sort == kSortConference || callbackId == kCallbackConference) {
    session.onReceiveConfeneceCallback(content);
  } else if (sort == kSortSIP && !content.empty()) {
    session.recvSIPMessage(content, int64_t(base::Clock::now()));
  } else if (callbackId.empty() && sort == kSortNotice) {
    // An empty callback id marks a packet that answers no request of ours, so here the sort alone
    // says what it is.
    session.doNoticeCallback(content);
  } else if (callbackId.empty() && sort == kSortGetFile && !content.empty()) {
    wire::GetItemUnreadResp notice;
    if (!notice.ParseFromString(packet.content())) {
      PLX_LOG_ERROR("unread notice does not parse ({} bytes), dropped", content.size());
      return;
    }
    session.onProcessNotice(notice);
  } else if (http_connection::startsWith(callbackId, kNoticePrefix) || http_connection::startsWith(callbackId, kUnreadNumberPrefix)) {
    // Acknowledgements of notices we sent: nobody waits for them.
    PLX_LOG_VERBOSE("notice {} acknowledged, code {}", callbackId, packet.code());
  } else if (!callbackId.empty() && http_connection::isAppServiceSort(sort)) {
    session.doCallbackApp(callbackId, content);
  } else {
    PLX_LOG_WARN("unhandled gateway packet, sort {}, callback id \"{}\", {} bytes", sort, callbackId,
                 content.size());
  }
}

// The heartbeat reply may renew the session token, under the same field as
// the handshake reply; a reply without one keeps the token.
void HttpConnection::storeHeartbeatToken(const base::Data& content) {
  if (content.empty()) return;
  auto reply = base::json::parse(content);
  if (!reply || !reply->is_object()) return;
  const auto* token = base::json::find(*reply, "token");
  // is_string has to come before get, which throws for a value of another type. A token that is
  // absent, of another type or empty leaves the current one in place.
  if (!token || !token->is_string() || token->get<std::string>().empty()) return;
  if (auto s = session()) s->didRenewToken(token->get<std::string>());
  PLX_LOG_INFO("session token renewed by the heartbeat reply");
}

void HttpConnection::handleHandshakeReply(const wire::FenroPacket& packet) {
  auto held = this->session();
  if (!held) return;
  HttpConnectionDelegate& session = *held;
  const int code = packet.has_code() ? packet.code() : 0;
  if (code != kHandshakeAccepted) {
    // A refusal code without an entry of its own is reported as a refused token.
    int yondaCode = code == kHandshakeWrongAccount ? kYondaErrorWrongAccount
                    : code == kHandshakeNeedUpgrade ? kYondaErrorNeedUpgrade
                    : code == kHandshakeUnknownKey  ? kYondaErrorServiceChanged
                                                    : kYondaErrorTokenRefused;
    PLX_LOG_ERROR("handshake refused, code {}: {}", code, packet.message());
    signingIn_ = false;
    // The same credentials would be refused again: nothing is retried until
    // the next sign-in.
    session.setRetrying(false);
    session.doAuthWithError(makeYondaError(yondaCode, packet.message()));
    return;
  }
  auto reply = base::json::parse(packet.content());
  if (!reply || !reply->is_object()) {
    PLX_LOG_ERROR("handshake reply content does not parse, dropped");
    return;
  }
  // Taken before the session's callbacks run, so both tests below act on the same answer whatever
  // the callbacks do.
  const bool wasSigningIn = signingIn_;
  // Token, user id and the handshake's configuration go to the session's
  // settings.
  session.didAcceptHandshake(*reply);
  const std::string uid = base::json::stringForKey(*reply, "userId");
  // The log-upload client starts with the account (it reads the user id).
  Tallyhub::sharedInstancePtr();
  PLX_LOG_INFO("handshake accepted");

  // The session takes the account here, before anything is sent for it: its
  // folders, the facade's user id and the running flag come from the uid.
  if (!uid.empty()) session.setUserInfo(uid);
  session.setSessionConnected(true);
  // Started after the account is set and the session is marked connected, as keep-alives are sent
  // through the session.
  startHeartbeat();
  // Signed in, whether in the foreground or not: a channel lost from now on
  // is tried again until a sign-out, a close, a pre-close, a refusal or a
  // sign-out notice turns retrying off.
  if (wasSigningIn) session.setRetrying(true);
  session.doConnected();
  if (wasSigningIn) {
    // After a sign-in the session fetches the unread messages itself. After a reconnect the unread
    // list is requested here, and its reply comes back to processUnreadCallbackWithContent.
    signingIn_ = false;
    session.processUnreadMsgAfterLogin();
  } else {
    sendData(UnreadListMessage().messageData(), timeout_, kUnreportedWriteTag);
  }
}

void HttpConnection::handleSyncReply(int code, const base::Data& content) {
  auto held = this->session();
  if (!held) return;
  HttpConnectionDelegate& session = *held;
  // A reply that is refused, empty or unreadable still ends its sync: the
  // folder must not stay held by it.
  if (code != kReplyAccepted) {
    PLX_LOG_ERROR("sync refused, code {}", code);
    session.folderSyncFailed();
  } else if (content.empty()) {
    PLX_LOG_WARN("sync reply without content");
    session.folderSyncFailed();
  } else {
    wire::SyncResp response;
    if (!response.ParseFromArray(content.data(), int(content.size()))) {
      PLX_LOG_ERROR("sync reply does not parse ({} bytes), dropped", content.size());
      session.folderSyncFailed();
      return;
    }
    // The session takes the reply's next key once its items are kept.
    PLX_LOG_INFO("Sync response, syncKey: {}, folderId: {}", response.nextkey(), response.folderid());
    // The code and content checks above have passed, so the session gets only replies that were
    // accepted and parsed.
    session.doSyncContentFlow(response);
  }
  endSyncReply(session);
}

void HttpConnection::endSyncReply(HttpConnectionDelegate& session) {
  // Changes the state only when it is not already connected, so later sync replies do not announce
  // it again.
  if (session.isReceived() && session.connectionState() != http_connection::kStateConnected) {
    PLX_LOG_INFO("------------ SyncCallbackId");
    session.changeState(http_connection::kStateConnected);
  }
}

// A frame too large to read: a sync reply's items can never be read here,
// so its folder is confirmed past them (the key its head names) and synced
// on from there, and the service hands on what follows. Anything else is
// dropped.
void HttpConnection::passOverLargeFrame(const FrameReader::Frame& frame) {
  const auto head = packetHeadOf(frame.body);
  PLX_LOG_ERROR("gateway frame of {} bytes is over the {} bytes read, passed over (sort {}, callback id \"{}\")",
                frame.skippedLength, kMaxFrameBodySize, head ? head->sort : 0, head ? head->callbackId : "");
  // Without a readable head there is no telling whose reply it was, and for other callback ids
  // there is no folder to move on.
  if (!head || head->callbackId != kCallbackSync) return;
  auto held = this->session();
  if (!held) return;
  HttpConnectionDelegate& session = *held;
  // Empty when the kept bytes do not hold both the folder id and the next key in full; the sync is
  // then ended as failed, so that the folder is not left held.
  const auto reply = syncReplyHeadOf(head->contentHead);
  if (!reply) {
    session.folderSyncFailed();
    return endSyncReply(session);
  }
  PLX_LOG_WARN("items of {} before key {} were too large to read; confirmed", reply->folderId, reply->nextKey);
  // A reply with folder and key but no items stands in for the large one. For a head naming folder
  // "1001-conv-2002" and key "17", that folder moves on to key 17 as if an ordinary reply without
  // changes had come.
  wire::SyncResp response;
  response.set_folderid(reply->folderId);
  response.set_nextkey(reply->nextKey);
  session.addSyncKey(reply->nextKey, reply->folderId);
  session.doSyncContentFlow(response);
  session.processUnreadMsg(reply->folderId);
  endSyncReply(session);
}

void HttpConnection::processUnreadCallbackWithContent(const base::Data& content, size_t length) {
  PLX_LOG_INFO("GetItemUnread response, content length: {}", length);
  wire::GetItemUnreadResp response;
  // Empty content is not an error: parsing is skipped and the session receives an empty list.
  // `length` is used for the log line only.
  if (!content.empty() && !response.ParseFromArray(content.data(), int(content.size()))) {
    PLX_LOG_ERROR("unread list does not parse ({} bytes), dropped", content.size());
    return;
  }
  if (auto s = session()) s->onUnreadList(response);
}

void HttpConnection::handleSIPCallback(const base::Data& content) {
  auto session = this->session();
  if (!session) return;
  // The session gets the raw content first, whether or not it is JSON; the room is looked for only
  // afterwards.
  session->recvSIPMessageCallback(content);
  auto json = base::json::parse(content);
  if (!json || !json->is_object()) return;
  const auto* room = base::json::find(*json, "room");
  if (!room || !room->is_object()) return;
  const auto* id = base::json::find(*room, "id");
  const auto* key = base::json::find(*room, "key");
  // Both strings are needed: {"room":{"id":"a","key":"b"}} reports room a with key b, while a room
  // lacking either one is passed over.
  if (id && id->is_string() && key && key->is_string())
    session->conferenceExpiredRoomID(id->get<std::string>(), key->get<std::string>());
}

// --- Heartbeat ------------------------------------------------------------------------

void HttpConnection::startHeartbeat() {
  // A reconnect's handshake comes here again; without this the earlier timer would go on firing
  // beside the new one.
  stopHeartbeat();
  // The repeating timer holds the session weakly and does not refer to the connection, so it keeps
  // neither alive; with the session gone a tick does nothing.
  std::weak_ptr<HttpConnectionDelegate> session = session_;
  auto timer = base::Timer::scheduled(base::MainQueue::sharedPtr(), kHeartbeatInterval, true,
                                      [session](base::Timer&) {
                                        if (auto s = session.lock()) s->sendKeepAlive(kKeepAliveTimeout);
                                      });
  std::lock_guard lock(mutex_);
  heartbeat_ = std::move(timer);
}

void HttpConnection::stopHeartbeat() {
  std::shared_ptr<base::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but invalidated after its release, so the timer's own code does not
    // run while mutex_ is held. A second call finds nothing and does nothing.
    timer.swap(heartbeat_);
  }
  if (timer) timer->invalidate();
}

bool HttpConnection::isHeartbeatRunning() const {
  std::lock_guard lock(mutex_);
  // Checks the timer as well as the pointer, since a timer can be present and no longer valid.
  return heartbeat_ && heartbeat_->isValid();
}

std::string HttpConnection::host() const {
  // Returns a copy made under the lock, as retryConnection calls this from its caller's thread
  // while the queue may be recording a new host.
  std::lock_guard lock(mutex_);
  return host_;
}

uint16_t HttpConnection::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

}  // namespace parlix
