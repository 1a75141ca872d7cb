/*
 * Carries SIP texts between a local UDP socket and gateway signals. Going out, onDatagram()
 * filters what arrives, has a REGISTER answered locally and passes the rest through
 * sendFromCore(), signalFor() and sendSignal(). Coming in, recvSIPMessage() records the signal,
 * then runs isExpired(), checkedText(), the incoming rewrite and contactThrough() before
 * deliverToCore(). Both directions share the tunnel, ports and settings under one non-recursive
 * mutex, so the message paths copy what they need, release it and only then call on. No signal
 * reaches the core until bindTunnel() has succeeded and setMediaPort() has given a valid port.
 */
#include "sdk/Core/Manager/SIPManager.h"

#include <cctype>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Base64.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/UdpSocket.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/Message/SIPMessage.h"

namespace parlix {

namespace sip_manager {
// Only the latest signals are kept.
constexpr size_t kMaxKept = 100;
constexpr double kSignalTimeout = 20;
constexpr std::string_view kLoopback = "127.0.0.1";

base::SharedInstance<SIPManager>& slot() {
  static auto& instance = base::SharedInstance<SIPManager>::forProcess();
  return instance;
}

// The domain as a literal inside a pattern: a domain from the settings must
// not change what the expression matches.
std::string escaped(std::string_view text) {
  // Puts a backslash before each character that is not a letter or digit: "a-b.com" becomes
  // "a\-b\.com", so the dot matches only a dot.
  std::string out;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) out += '\\';
    out += c;
  }
  return out;
}

// The SIP core writes a To without angle brackets, so they are optional.
constexpr std::string_view kUsersPattern = R"(From[\w\W]*<?sip:(\d*)@[\w\W]*To:[\w\W]*?<?sip:(\d*)@)";

// The first of the From and To users that is not `own`; "" when none.
std::string peerIn(const std::string& sipText, const std::string& own) {
  auto match = base::text::firstMatch(kUsersPattern, sipText, base::text::kCaseInsensitive);
  if (!match) return {};
  // Either group can be empty, as the pattern allows no digits before the @. With own "100", a
  // text from 100 to 200 gives "200", and so does one from 200 to 100.
  for (const std::string& user : match->groupTexts)
    if (!user.empty() && user != own) return user;
  return {};
}

// A request line or a status line opens every SIP text.
bool looksLikeSip(const std::string& text) {
  // The anchors match at every line, so the pattern alone could be satisfied further down; the
  // second condition also looks at how the text itself begins. front() is reached only after a
  // match, so the text is not empty there.
  return base::text::firstMatch(R"(^(SIP/2\.0 \d{3} |[A-Z]+ sips?:\S+ SIP/2\.0\r?$))", text,
                                base::text::kAnchorsMatchLines)
             .has_value() &&
         (text.starts_with("SIP/2.0 ") || std::isupper(static_cast<unsigned char>(text.front())));
}

// The 200 OK a registrar gives a REGISTER: its Via, From, To (tagged),
// Call-ID, CSeq and Contact headers back, the contact kept for an hour (or
// let go when the request asks for 0). Empty for a request without them.
std::string registrationAnswer(const std::string& request) {
  const size_t headEnd = request.find("\r\n\r\n");
  // Without a blank line headEnd is npos, and the whole request is taken as the head.
  const std::string head = request.substr(0, headEnd);
  std::vector<std::string> kept;
  bool callId = false, cseq = false, to = false;
  std::string expires = "3600";
  // Points at the line end of the request line, so the loop starts with the first header. A head
  // of one line has no headers and skips the loop.
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at < head.size()) {
    const size_t start = at + 2;
    size_t end = head.find("\r\n", start);
    std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Moved on before the checks below, so the continue for a line without a colon still advances.
    at = end;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = base::text::trim(line.substr(0, colon));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Names are compared in lower case along with their one-letter SIP forms. The line is kept as
    // it was written and in its order, so several Via headers all come back in sequence.
    if (name == "via" || name == "v" || name == "from" || name == "f" || name == "contact" || name == "m") {
      kept.push_back(line);
    } else if (name == "to" || name == "t") {
      // A SIP response that sets up a binding carries a To tag; one already present is left alone.
      if (line.find(";tag=") == std::string::npos) line += ";tag=tunnel";
      kept.push_back(line);
      to = true;
    } else if (name == "call-id" || name == "i") {
      kept.push_back(line);
      callId = true;
    } else if (name == "cseq") {
      kept.push_back(line);
      cseq = true;
    } else if (name == "expires") {
      // Only the Expires header is read here. An expires parameter on the Contact goes back
      // unchanged within its own line.
      expires = base::text::trim(line.substr(colon + 1));
    }
  }
  // The caller takes the empty text as a sign to send no answer.
  if (!callId || !cseq || !to) return {};
  std::string answer = "SIP/2.0 200 OK\r\n";
  for (const auto& line : kept) answer += line + "\r\n";
  answer += "Expires: " + expires + "\r\nContent-Length: 0\r\n\r\n";
  return answer;
}

// The core's keep-alive: line ends only. It keeps a NAT binding open, which
// the tunnel has none of.
bool isKeepAlive(std::string_view text) {
  return !text.empty() && text.find_first_not_of("\r\n") == std::string_view::npos;
}
}  // namespace sip_manager

// Through the tunnel rather than to the peer directly.
std::string SIPManager::contactThrough(const std::string& sipText, int32_t port) {
  return base::text::replaceAll(R"(^(Contact|m)([ \t]*:[^<\r\n]*<sips?:(?:[^@>;\r\n]*@)?)[^;>\r\n]*)", sipText,
                                "$1$2127.0.0.1:" + std::to_string(port),
                                base::text::kCaseInsensitive | base::text::kAnchorsMatchLines);
}

std::shared_ptr<SIPManager> SIPManager::sharedInstancePtr() { return sip_manager::slot().get(); }

// The reference does not keep the object alive across purgeSharedInstance(); code that may outlast
// a purge should hold the pointer from sharedInstancePtr().
SIPManager& SIPManager::sharedInstance() { return *sharedInstancePtr(); }

void SIPManager::purgeSharedInstance() { sip_manager::slot().reset(); }

SIPManager::~SIPManager() {
  if (tunnel_) tunnel_->close();
}

void SIPManager::setHttpconnection(std::weak_ptr<HttpConnection> connection) {
  std::lock_guard lock(mutex_);
  connection_ = std::move(connection);
}

void SIPManager::setCoreManager(std::weak_ptr<CoreManager> settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void SIPManager::setSipDomain(std::string domain) {
  std::lock_guard lock(mutex_);
  sipDomain_ = std::move(domain);
}

std::string SIPManager::sipDomain() const {
  {
    std::lock_guard lock(mutex_);
    // Any domain that was set wins, even an empty one; the deployment setting counts only while
    // none was set.
    if (sipDomain_) return *sipDomain_;
  }
  return DeploymentSettings::text(kSipDomainSetting);
}

void SIPManager::setRewrites(TextRewrite outgoing, TextRewrite incoming) {
  std::lock_guard lock(mutex_);
  outgoingRewrite_ = std::move(outgoing);
  incomingRewrite_ = std::move(incoming);
}

std::string SIPManager::ownUid() const {
  std::shared_ptr<CoreManager> own;
  {
    std::lock_guard lock(mutex_);
    // The strong pointer keeps the client's settings alive for the read after the lock is
    // released. Settings that are gone lead to the shared ones, just like settings never set.
    own = settings_.lock();
  }
  const CoreManager& settings = own ? *own : CoreManager::sharedInstance();
  return settings.userId().value_or("");
}

std::string SIPManager::sendSipToUid() const {
  std::lock_guard lock(mutex_);
  return sendSipToUid_;
}

// --- Parsing ---------------------------------------------------------------------

std::string SIPManager::getUidByRegex(const std::string& sipText) {
  // Done before locking, because ownUid() takes the same mutex and would deadlock under it.
  std::string peer = sip_manager::peerIn(sipText, ownUid());
  std::lock_guard lock(mutex_);
  // Only a found peer replaces the last one, so a text naming nobody else is sent to whoever came
  // before.
  if (!peer.empty()) sendSipToUid_ = peer;
  return sendSipToUid_;
}

bool SIPManager::isInvite(const std::string& sipText) const {
  const std::string pattern = R"((INVITE) sip:\d*@)" + sip_manager::escaped(sipDomain()) + " SIP/2\\.0";
  auto match = base::text::firstMatch(pattern, sipText, base::text::kCaseInsensitive);
  return match && !match->groupTexts.empty() && !match->groupTexts[0].empty();
}

bool SIPManager::isConference(const std::string& sipText) const {
  const std::string pattern = "@" + sip_manager::escaped("www." + sipDomain());
  return base::text::firstMatch(pattern, sipText, base::text::kCaseInsensitive).has_value();
}

// --- Outgoing --------------------------------------------------------------------

std::string SIPManager::signalFor(const std::string& sipText) {
  // Called once and reused, since it also updates the last peer.
  const std::string peer = getUidByRegex(sipText);
  const bool conference = isConference(sipText);
  nlohmann::ordered_json signal;
  signal["from"] = ownUid();
  if (conference) {
    signal["to"] = {{"id", peer}, {"key", base::UserDefaults::standard().stringForKey(kRoomKeyDefault)}};
  } else {
    signal["to"] = peer;
  }
  // This flag is a text while "isconference" is a number; keep both types, as they are part of
  // what is sent.
  signal["isInvite"] = isInvite(sipText) ? "1" : "0";
  signal["isconference"] = conference ? 1 : 0;
  signal["content"] = base::base64::encode(base::ByteView(sipText));
  PLX_LOG_VERBOSE("------------ send sip from: {} , to: {}   isConference:{}", signal["from"].get<std::string>(),
                  peer, conference ? "yes" : "no");
  return signal.dump();
}

void SIPManager::sendFromCore(const std::string& sipText) {
  TextRewrite rewrite;
  {
    std::lock_guard lock(mutex_);
    // The copy lets the rewrite run without the lock, so it may call back into this manager.
    rewrite = outgoingRewrite_;
  }
  std::optional<std::string> rewritten = rewrite ? rewrite(sipText) : std::nullopt;
  // Peer, flags and content are all taken from the rewritten text when there is one.
  sendSignal(signalFor(rewritten ? *rewritten : sipText));
}

void SIPManager::sendSignal(const std::string& signal) {
  std::shared_ptr<HttpConnection> connection;
  {
    std::lock_guard lock(mutex_);
    // The manager does not own the connection; this pointer holds it only for the length of the
    // write.
    connection = connection_.lock();
  }
  if (!connection) {
    PLX_LOG_WARN("SIP signal without a connection, dropped");
    return;
  }
  SIPMessage message(base::Data(signal.begin(), signal.end()));
  // The core repeats what gets no answer; a failed write needs no report.
  connection->sendData(message.messageData(), sip_manager::kSignalTimeout, HttpConnection::kUnreportedWriteTag);
}

void SIPManager::onDatagram(const base::Data& data, uint16_t fromPort) {
  // While no media port is set, 0, datagrams from any local port are taken, so the core can
  // register before its port is known here.
  const int32_t core = mediaPort();
  if (core != 0 && fromPort != core) {
    PLX_LOG_WARN("datagram from port {} is not the SIP core's, dropped", fromPort);
    return;
  }
  std::string text(data.begin(), data.end());
  if (sip_manager::isKeepAlive(text)) {
    PLX_LOG_VERBOSE("SIP keep-alive from the core, not forwarded");
    return;
  }
  // checkedText() on a receiving side refuses content that is not UTF-8, so such a text is not
  // sent at all.
  if (!base::text::isValidUtf8(text)) {
    PLX_LOG_ERROR("------------ Error converting received data into UTF-8 String");
    return;
  }
  // Branches off before sendFromCore(), so a registration never becomes a signal and leaves the
  // last peer untouched.
  if (text.starts_with("REGISTER ")) return answerRegistration(text, fromPort);
  sendFromCore(text);
}

void SIPManager::answerRegistration(const std::string& request, uint16_t port) {
  const std::string answer = sip_manager::registrationAnswer(request);
  if (answer.empty()) {
    PLX_LOG_WARN("a REGISTER of the core without its dialog headers, not answered");
    return;
  }
  std::shared_ptr<net::UdpSocket> tunnel;
  {
    std::lock_guard lock(mutex_);
    tunnel = tunnel_;
  }
  if (!tunnel) return;
  PLX_LOG_VERBOSE("REGISTER of the core answered by the tunnel");
  tunnel->sendTo(base::Data(answer.begin(), answer.end()), std::string(sip_manager::kLoopback), port,
                 [](std::optional<base::Error> error) {
                   if (error) PLX_LOG_ERROR("SIP registration answer not sent: {}", base::toString(*error));
                 });
}

// --- Incoming --------------------------------------------------------------------

void SIPManager::recvSIPMessage(const base::Data& content, int64_t time) {
  if (content.empty()) {
    PLX_LOG_VERBOSE("------------ recvSIPMessage is nil");
    return;
  }
  PLX_LOG_VERBOSE("SIP signal, {} bytes, time {}", content.size(), time);
  {
    std::lock_guard lock(mutex_);
    // Drops the oldest entry, so the list stays at 100 or fewer. Recording comes before the
    // checks, which means received() also shows signals that are dropped below.
    if (received_.size() >= sip_manager::kMaxKept) received_.erase(received_.begin());
    received_.push_back({content, time, false});
  }
  auto signal = base::json::parse(content);
  if (!signal || !signal->is_object()) {
    PLX_LOG_ERROR("SIP signal is not a JSON object ({} bytes), dropped", content.size());
    return;
  }
  // isExpired() and checkedText() use the found "from" without testing it, so this check has to
  // come before both.
  if (!base::json::find(*signal, "from")) {
    PLX_LOG_ERROR("------------ from uid is nil");
    return;
  }
  // A late invitation ends here as a missed call, and its content is neither decoded nor
  // delivered.
  if (isExpired(*signal, time)) return;
  auto text = checkedText(*signal);
  if (!text) return;
  TextRewrite rewrite;
  {
    std::lock_guard lock(mutex_);
    rewrite = incomingRewrite_;
  }
  if (rewrite)
    if (auto rewritten = rewrite(*text)) text = std::move(rewritten);
  // The Contact is set last, so a rewrite cannot put another address there. Before the tunnel is
  // bound the port reads 0, but deliverToCore() then sends nothing.
  deliverToCore(contactThrough(*text, yondaPort()));
}

// The SIP text of a signal, or nullopt (logged) when it must not reach the
// core: not base64 of UTF-8, not SIP, too large, or from another user than
// the one the gateway names as sender.
std::optional<std::string> SIPManager::checkedText(const nlohmann::json& signal) {
  const nlohmann::json* content = base::json::find(signal, "content");
  auto bytes = content && content->is_string() ? base::base64::decode(content->get<std::string>()) : std::nullopt;
  // Exactly 65536 bytes still pass. A missing content, one that is not a string and one that does
  // not decode all arrive here as nullopt.
  if (!bytes || bytes->empty() || bytes->size() > kMaxSipText) {
    PLX_LOG_ERROR("SIP signal without a usable content, dropped");
    return std::nullopt;
  }
  std::string text(bytes->begin(), bytes->end());
  // A peer's core may still send its keep-alives along.
  if (sip_manager::isKeepAlive(text)) {
    PLX_LOG_VERBOSE("SIP keep-alive from a peer, dropped");
    return std::nullopt;
  }
  if (!base::text::isValidUtf8(text) || !sip_manager::looksLikeSip(text)) {
    PLX_LOG_ERROR("SIP signal content is not a SIP text, dropped");
    return std::nullopt;
  }
  // Room signals come from the room, not from a user.
  if (!isConference(text)) {
    const std::string from = base::json::toString(*base::json::find(signal, "from"));
    // Uses peerIn() rather than getUidByRegex(), so an incoming text neither changes the last peer
    // nor falls back on it. For own uid 100 and a signal from 200, both a request of 200 and its
    // answer to a request of 100 name 200 as the peer and pass.
    const std::string peer = sip_manager::peerIn(text, ownUid());
    if (peer.empty() || peer != from) {
      PLX_LOG_ERROR("SIP text of user '{}' in a signal from '{}', dropped", peer, from);
      return std::nullopt;
    }
  }
  return text;
}

void SIPManager::deliverToCore(const std::string& sipText) {
  std::shared_ptr<net::UdpSocket> tunnel;
  int32_t port = 0;
  {
    std::lock_guard lock(mutex_);
    tunnel = tunnel_;
    port = mediaPort_;
  }
  // Checked before the cast to uint16_t, where 70596 would wrap round to 5060. This also catches
  // the 0 of a port not set yet.
  if (port <= 0 || port > 65535) {
    PLX_LOG_ERROR("------------ port error");
    return;
  }
  if (!tunnel) {
    PLX_LOG_ERROR("------------ host error");
    return;
  }
  PLX_LOG_VERBOSE("------------ send to port:{} ({} bytes)", port, sipText.size());
  tunnel->sendTo(base::Data(sipText.begin(), sipText.end()), std::string(sip_manager::kLoopback), uint16_t(port),
                 [](std::optional<base::Error> error) {
                   if (error) PLX_LOG_ERROR("SIP datagram not sent: {}", base::toString(*error));
                 });
}

bool SIPManager::isExpired(const nlohmann::json& signal, int64_t time) {
  PLX_LOG_VERBOSE("------------ check isExpired");
  const nlohmann::json* invite = base::json::find(signal, "isInvite");
  // Only invitations age; other signals, such as a BYE, are delivered however late they come.
  if (!invite || !base::json::toBool(*invite)) return false;
  std::shared_ptr<CoreManager> own;
  {
    std::lock_guard lock(mutex_);
    own = settings_.lock();
  }
  const CoreManager& settings = own ? *own : CoreManager::sharedInstance();
  const int32_t serverTime = settings.serverTime();
  const int32_t age = int32_t(int64_t(serverTime) - time);
  PLX_LOG_VERBOSE("------------ serverTime - time <= missTimeout : {} - {} = {}", serverTime, time, age);
  // With a time-out of 60 and server time 1000, an invitation of 941 is 59 old and goes on, while
  // one of 940 is 60 old and counts as missed. A time ahead of the server gives a negative age and
  // is not expired.
  if (age < settings.missTimeout()) return false;
  PLX_LOG_INFO("------------ kNotificationMissCallFromUser fired");
  const nlohmann::json* from = base::json::find(signal, "from");
  const std::string fromUid = from->is_string() ? from->get<std::string>() : base::json::description(*from);
  base::NotificationCenter::defaultCenter().post(kMissCallNotification, this,
                                                 {{"fromUid", fromUid}, {"time", std::to_string(time)}});
  return true;
}

void SIPManager::recvSIPMessageCallback(const base::Data& content) {
  PLX_LOG_VERBOSE("------------ recv sip callback");
  std::lock_guard lock(mutex_);
  if (received_.size() >= sip_manager::kMaxKept) received_.erase(received_.begin());
  // A reply is only kept, with time 0 and the callback flag; nothing is passed to the core. It
  // shares the limit of 100 with the received signals.
  received_.push_back({content, 0, true});
}

std::vector<SIPManager::Received> SIPManager::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// --- The local endpoint ------------------------------------------------------------

bool SIPManager::bindTunnel(int firstPort) {
  std::shared_ptr<net::UdpSocket> socket;
  {
    std::lock_guard lock(mutex_);
    // The lock is held through the whole bind, so two callers at once cannot open two sockets. A
    // repeated call returns true without posting the notification again.
    if (tunnel_) return true;
    socket = net::UdpSocket::make(base::SerialQueue::make("sipTunnel"));
    std::vector<int> ports = {0};
    // For 5000 the ports tried are 5000, 5001 and 5003, in that order.
    if (firstPort > 0) ports = {firstPort, firstPort + 1, firstPort + 3};
    bool bound = false;
    for (int port : ports) {
      // Ends the search rather than skipping: from 65535 only that port is tried, as the next
      // would be 65536.
      if (port < 0 || port > 65535) {
        PLX_LOG_ERROR("------------ port error");
        break;
      }
      // bind() gives back an error, so a false result means the port was taken successfully.
      if (!socket->bind(std::string(sip_manager::kLoopback), uint16_t(port))) {
        bound = true;
        break;
      }
    }
    if (!bound) {
      PLX_LOG_ERROR("bind failed");
      socket->close();
      return false;
    }
    // Stored only once bound, so after a failure the tunnel stays null and a later call can try
    // again.
    tunnel_ = socket;
    // Read back from the socket, because for port 0 the number is known only after binding.
    yondaPort_ = int32_t(socket->localPort());
    PLX_LOG_INFO("------------ Udp Echo server started on host {}, port {}", sip_manager::kLoopback, yondaPort_);
  }
  // The manager owns the socket, so a strong pointer in the handler would keep both alive for
  // good. weak_from_this() needs a manager held by a shared_ptr; otherwise the weak pointer is
  // empty and datagrams are ignored.
  socket->onReceive([weak = weak_from_this()](base::Data data, std::string, uint16_t fromPort) {
    if (auto self = weak.lock()) self->onDatagram(data, fromPort);
  });
  // Posted after the lock is released and the handler is in place, so an observer can read
  // yondaPort() and let the core start sending.
  base::NotificationCenter::defaultCenter().post(kBindPortNotification, nullptr);
  return true;
}

int32_t SIPManager::yondaPort() const {
  std::lock_guard lock(mutex_);
  return yondaPort_;
}

void SIPManager::setMediaPort(int32_t port) {
  std::lock_guard lock(mutex_);
  // Stored unchecked; deliverToCore() tests the range on each send. Setting 0 again lifts the
  // source port check in onDatagram() and halts delivery.
  mediaPort_ = port;
}

int32_t SIPManager::mediaPort() const {
  std::lock_guard lock(mutex_);
  return mediaPort_;
}

}  // namespace parlix
