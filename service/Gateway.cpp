#include "service/Gateway.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "platform/base/Base64.h"
#include "platform/base/Clock.h"
#include "platform/base/Digest.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/TcpSocket.h"
#include "service/AccessRules.h"
#include "service/AuthCodes.h"
#include "service/ChannelQuota.h"
#include "service/ConfigRoutes.h"
#include "service/NoticeRoutes.h"
#include "service/ServiceStore.h"
#include "service/SipAnswers.h"
#include "service/WebSessions.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/GroupGags.h"
#include "service/GroupMemberProps.h"
#include "service/GroupMemberEvents.h"
#include "service/PasswordHash.h"
#include "service/PushOutbox.h"
#include "sdk/Services/Auth/CredentialCipher.h"

namespace parlix::service {

namespace gateway {

constexpr double kWriteTimeout = 10.0;
constexpr std::string_view kConvMarker = "-conv-";
constexpr std::string_view kMAuthPrefix = "MAuth ";
constexpr std::string_view kGroupMarker = "-grou-G$";
constexpr std::string_view kGroupPartPrefix = "G$";
constexpr std::string_view kGroupPartSuffix = "$1";
constexpr std::string_view kMembersSuffix = "-prop-GMembers";
constexpr std::string_view kSipSuffix = "-sip-stack";
constexpr std::string_view kSubMarker = "-sub-";
// A client's identity of a message longer than this is not kept.
constexpr size_t kMaxIdenBytes = 256;
constexpr std::string_view kShield = "shield";
// Group management operation types.
constexpr uint8_t kManageAddMembers = 1;
constexpr uint8_t kManageRemoveMembers = 2;
constexpr uint8_t kItemGroupMember = 9;
constexpr uint8_t kItemSIP = 19;
// Notice types a user may send another user or a group: read notices (1001
// to a peer, 100 and 1002 to a group) and the web sign-out (1000, to
// themselves). Account notices (types 2 and 3) come only from the service.
constexpr int kUserNoticeTypes[] = {100, 1000, 1001, 1002};
// Who the service's own account notices come from.
constexpr std::string_view kAccountNoticeSender = "7100";
// Channel files: who may fetch each one. A reader is a uid, "G$<gid>" for the
// members of a group, or "*" for a file the service itself put there.
constexpr std::string_view kFileReadersSchema =
    "CREATE TABLE IF NOT EXISTS channel_file_readers (fid TEXT NOT NULL, reader TEXT NOT NULL,"
    " PRIMARY KEY (fid, reader));";
constexpr std::string_view kAnyReader = "*";
constexpr size_t kRoomKeyBytes = 16;

// A key nobody can guess: conference rooms, files the service sends.
std::string newRoomKey() {
  unsigned char bytes[kRoomKeyBytes];
  if (RAND_bytes(bytes, int(sizeof bytes)) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

std::string groupFolderOf(const std::string& uid, const std::string& groupId) {
  return uid + std::string(kGroupMarker) + groupId + std::string(kGroupPartSuffix);
}

// The group id of "<uid>-grou-G$<id>$1" owned by `uid`; nothing otherwise.
std::optional<std::string> groupOfFolder(const std::string& folderId, const std::string& uid) {
  const std::string prefix = uid + std::string(kGroupMarker);
  if (!folderId.starts_with(prefix) || !folderId.ends_with(kGroupPartSuffix)) return std::nullopt;
  std::string id = folderId.substr(prefix.size(), folderId.size() - prefix.size() - kGroupPartSuffix.size());
  if (id.empty() || id.find('$') != std::string::npos) return std::nullopt;
  return id;
}

// "G$<id>$1", the peer of an item sent to a group; nothing for a user.
std::optional<std::string> groupOfPeer(const std::string& peer) {
  if (!peer.starts_with(kGroupPartPrefix) || !peer.ends_with(kGroupPartSuffix)) return std::nullopt;
  if (peer.size() <= kGroupPartPrefix.size() + kGroupPartSuffix.size()) return std::nullopt;
  return peer.substr(kGroupPartPrefix.size(), peer.size() - kGroupPartPrefix.size() - kGroupPartSuffix.size());
}

// The item index a group request carries after its callback id prefix.
std::string indexAfterPrefix(const std::string& callbackId) {
  size_t dash = callbackId.find('-');
  return dash == std::string::npos ? callbackId : callbackId.substr(dash + 1);
}

std::vector<std::string> splitUids(const std::string& text) {
  std::vector<std::string> out;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    std::string uid = text.substr(begin, end - begin);
    if (!uid.empty()) out.push_back(uid);
    begin = end + 1;
  }
  return out;
}

std::optional<uint64_t> parseCount(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dotted version compare: "2.10" > "2.9"; missing parts count as 0, and a part
// that is not a number counts as 0.
int compareVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) -> uint64_t {
    size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    return parseCount(part).value_or(0);
  };
  while (!a.empty() || !b.empty()) {
    uint64_t x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// "X-WVersion" is "<sdk>-<client version>-<device id>-<model>-<channel>".
std::string clientVersionOf(const std::string& xwversion) {
  size_t first = xwversion.find('-');
  if (first == std::string::npos) return {};
  size_t second = xwversion.find('-', first + 1);
  return xwversion.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string bytesOf(const google::protobuf::MessageLite& message) { return message.SerializeAsString(); }

// The sender's own identity of a message ("message_iden" in the JSON of its
// extension), which a resend keeps; empty when there is none.
std::string idenOf(const wire::Meta& item) {
  if (item.contentext().empty()) return {};
  wire::ExtContent ext;
  if (!ext.ParseFromString(item.contentext()) || ext.content().empty()) return {};
  auto body = base::json::parse(ext.content());
  if (!body || !body->is_object()) return {};
  std::string iden = base::json::stringForKey(*body, "message_iden");
  return iden.size() <= kMaxIdenBytes ? iden : std::string();
}

int64_t limitFor(const nlohmann::json& limits, const char* key, int64_t fallback) {
  const int64_t value = base::json::int64ForKey(limits, key, fallback);
  return value < 0 ? fallback : value;
}

// The public half (PEM) of a private key read from the gateway's settings.
std::optional<std::string> publicPemOf(const std::string& privatePem) {
  BIO* in = BIO_new_mem_buf(privatePem.data(), int(privatePem.size()));
  if (!in) return std::nullopt;
  // No pass phrase: an encrypted key is refused instead of prompting.
  auto noPassphrase = [](char*, int, int, void*) -> int { return 0; };
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, noPassphrase, nullptr);
  BIO_free(in);
  if (!key) return std::nullopt;
  std::optional<std::string> result;
  BIO* out = BIO_new(BIO_s_mem());
  if (out && PEM_write_bio_PUBKEY(out, key) == 1) {
    char* bytes = nullptr;
    long size = BIO_get_mem_data(out, &bytes);
    result = std::string(bytes, size_t(size));
  }
  BIO_free(out);
  EVP_PKEY_free(key);
  return result;
}

}  // namespace gateway

ChannelLimits ChannelLimits::from(const nlohmann::json& limits) {
  ChannelLimits out;
  auto size = [&](const char* key, size_t fallback) {
    return size_t(gateway::limitFor(limits, key, int64_t(fallback)));
  };
  out.itemBytes = size("item_bytes", out.itemBytes);
  out.signalBytes = size("signal_bytes", out.signalBytes);
  out.itemsPerMinute = size("items_per_minute", out.itemsPerMinute);
  out.bytesPerMinute = size("bytes_per_minute", out.bytesPerMinute);
  out.unreadItemsPerRecipient = size("unread_items_per_recipient", out.unreadItemsPerRecipient);
  out.unreadBytesPerRecipient = size("unread_bytes_per_recipient", out.unreadBytesPerRecipient);
  out.syncReplyBytes = size("sync_reply_bytes", out.syncReplyBytes);
  out.uploadIdleSeconds = double(gateway::limitFor(limits, "upload_idle_seconds", int64_t(out.uploadIdleSeconds)));
  return out;
}

struct Gateway::Impl : std::enable_shared_from_this<Gateway::Impl> {
  struct Connection {
    uint64_t id = 0;
    std::shared_ptr<net::TcpSocket> socket;
    std::string address;  // the peer's
    FrameReader reader;
    std::string uid;  // set once the handshake is accepted
    std::string token;
    bool closing = false;
    // Bodies not handled yet: they wait while a password is checked.
    std::deque<base::Data> pending;
    bool checkingPassword = false;
    bool stalled = false;  // a stalled packet waits first in `pending`
    double lastActivity = 0;  // uptime
    // Kinds of refusal logged on this connection: each is logged once, so a
    // flood of refused packets writes one line.
    std::set<std::string, std::less<>> loggedRefusals;
  };
  // A password sign-in's outcome, worked out off the lock.
  struct PasswordCheck {
    std::optional<ServiceStore::Account> account;
    bool throttled = false;
    // A credential the key cannot open (it still counts as a wrong attempt).
    bool unknownKey = false;
  };
  // A group's member list: made afresh at each request and never stored,
  // it replaces the one before, whose positions it follows.
  struct MemberList {
    int64_t base = 0;  // the position of items[0]
    std::vector<wire::Meta> items;
  };
  // Why something a user sent is refused: the reply's code and text, and
  // the kind it is logged under.
  struct Refusal {
    int code = kCodeForbidden;
    std::string_view message;
    std::string_view kind;
  };
  // Where a user's items to one of their folders go: a one-to-one peer, a
  // group, or neither (the user's notes to themselves).
  struct Conversation {
    std::string peer;
    std::optional<std::string> groupId;
  };

  Impl(GatewayOptions o, std::shared_ptr<ServiceStore> s)
      : options(std::move(o)),
        outbox(std::make_shared<PushOutbox>(s, options.pushUtcOffsetSeconds)),
        store(std::move(s)),
        limits(options.channel.value_or(ChannelLimits::from(base::json::dictForKey(serviceLimits(*store), "channel")))),
        quota(limits.itemsPerMinute, limits.bytesPerMinute) {
    store->ensureSchema(gateway::kFileReadersSchema);
    ensureGroupGagSchema(*store);
    ensureGroupMemberPropsSchema(*store);
    // Marks set before a restart still fold the groups away.
    for (auto& mark : shieldedGroupMembers(*store)) shielded.insert(std::move(mark));
    // Folder items stay in the store: they are read a page at a time.
  }

  GatewayOptions options;
  std::shared_ptr<PushOutbox> outbox;
  // Accounts, sessions, groups, folders and files live here and survive a
  // restart.
  std::shared_ptr<ServiceStore> store;
  ChannelLimits limits;
  ChannelQuota quota;
  base::QueuePtr queue = base::SerialQueue::make("parlixGateway");
  mutable std::mutex mutex;
  std::shared_ptr<net::TcpServer> server;
  uint16_t port = 0;
  std::string privateKeyPem;
  std::string publicKeyPem;
  // Folder -> position -> the connection that wrote the item there. That
  // connection already has the item (it was confirmed to it), so its later
  // syncs skip it; the user's other connections still get it. Kept until
  // that connection syncs past the item or closes.
  std::map<std::string, std::map<int64_t, uint64_t>> writtenBy;
  std::map<std::string, MemberList> memberLists;  // by member-list folder
  std::shared_ptr<ConferenceEndpoint> roomCall;
  ConferenceRooms rooms{options.conference,
                        [this](const std::string& groupId, const std::string& uid) { return isMember(groupId, uid); },
                        gateway::newRoomKey,
                        // Ids not reused after a restart, which forgets the rooms.
                        uint64_t(base::Clock::now()) * 1000 + 1,
                        [this](const std::string& inviter, const std::string& invitee) {
                          return callReaches(*store, invitee, inviter);
                        }};
  // (uid, group id) pairs whose group folder is shielded.
  std::set<std::pair<std::string, std::string>> shielded;
  struct Upload {
    std::string uid;
    uint64_t connection = 0;
    wire::Meta meta;
    int pieceSize = 0;
    int limit = 0;
    uint64_t length = 0;
    std::map<int, std::string> slices;
    double lastSlice = 0;  // uptime
  };
  std::map<std::string, Upload> uploads;  // by file id
  std::map<std::string, int32_t> badges;  // last unread number by uid
  std::map<uint64_t, std::shared_ptr<Connection>> connections;
  std::vector<wire::FenroPacket> received;  // only with options.recordPackets
  std::shared_ptr<SignInThrottle> throttle = std::make_shared<SignInThrottle>(options.throttle);
  uint64_t nextConnectionId = 1;
  bool cutReplies = false;
  bool withholdLogout = false;
  // Callback ids whose packets wait for release() (a test's gate).
  std::set<std::string, std::less<>> stalledCallbacks;
  // Held send confirmations: the reply and the connection it is for.
  bool holdConfirmations = false;
  std::vector<std::pair<uint64_t, wire::FenroPacket>> heldConfirmations;

  // --- connections (called on `queue`) ---

  void accept(std::shared_ptr<net::TcpSocket> socket) {
    std::lock_guard lock(mutex);
    auto conn = std::make_shared<Connection>();
    conn->id = nextConnectionId++;
    conn->socket = std::move(socket);
    conn->socket->setNoDelay(true);
    conn->address = conn->socket->connectedHost();
    conn->lastActivity = base::Clock::uptime();
    connections[conn->id] = conn;
    std::weak_ptr<Impl> weak = shared_from_this();
    uint64_t id = conn->id;
    conn->socket->onDisconnect([weak, id](std::optional<base::Error>) {
      if (auto self = weak.lock()) {
        std::lock_guard lock(self->mutex);
        self->forgetWrites(id);
        self->connections.erase(id);
      }
    });
    if (options.signInTimeout > 0) queue->after(options.signInTimeout, [weak, id] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      auto it = self->connections.find(id);
      if (it == self->connections.end() || !it->second->uid.empty()) return;
      PLX_LOG_INFO("gateway: connection {} did not sign in in time, closing it", id);
      self->closeNow(*it->second);
    });
    if (options.idleTimeout > 0) watchIdle(id, options.idleTimeout);
    readMore(*conn);
  }

  // Closes the connection once it has sent nothing for the idle time-out.
  void watchIdle(uint64_t id, double delay) {
    std::weak_ptr<Impl> weak = shared_from_this();
    queue->after(delay, [weak, id] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      auto it = self->connections.find(id);
      if (it == self->connections.end()) return;
      const double idle = base::Clock::uptime() - it->second->lastActivity;
      if (idle < self->options.idleTimeout) return self->watchIdle(id, self->options.idleTimeout - idle);
      PLX_LOG_INFO("gateway: connection {} idle for {} s, closing it", id, int(idle));
      self->closeNow(*it->second);
    });
  }

  void readMore(Connection& conn) {
    std::weak_ptr<Impl> weak = shared_from_this();
    uint64_t id = conn.id;
    conn.socket->readAvailable(net::kNoTimeout, 0, [weak, id](base::Data data, long) {
      if (auto self = weak.lock()) self->onBytes(id, data);
    });
  }

  void onBytes(uint64_t id, const base::Data& data) {
    std::lock_guard lock(mutex);
    auto it = connections.find(id);
    if (it == connections.end()) return;
    auto conn = it->second;  // keep it while a close may erase the entry
    conn->lastActivity = base::Clock::uptime();
    std::vector<base::Data> bodies;
    if (conn->reader.feed(data, bodies) != FrameReader::Status::Ok) {
      PLX_LOG_WARN("gateway: broken frame on connection {}, closing it", id);
      closeNow(*conn);
      return;
    }
    // Before sign-in a frame holds a handshake: a larger one is not buffered.
    const bool signedIn = !conn->uid.empty();
    size_t largest = conn->reader.buffered() + conn->reader.bytesNeeded();
    for (const auto& body : bodies) largest = std::max(largest, body.size());
    if (!signedIn && largest > options.maxFrameBeforeSignIn) {
      PLX_LOG_WARN("gateway: a frame of {} bytes before sign-in on connection {}, closing it", largest, id);
      closeNow(*conn);
      return;
    }
    for (auto& body : bodies) conn->pending.push_back(std::move(body));
    handlePending(conn);
  }

  // Handles the connection's waiting bodies in order, until a password
  // check holds them; reads on when none wait.
  void handlePending(const std::shared_ptr<Connection>& conn) {
    while (!conn->pending.empty() && !conn->checkingPassword && !conn->closing && !conn->stalled) {
      base::Data body = std::move(conn->pending.front());
      conn->pending.pop_front();
      auto packet = parsePacket(body);
      if (!packet) {
        PLX_LOG_WARN("gateway: a body that is not a packet on connection {}, closing it", conn->id);
        closeNow(*conn);
        return;
      }
      if (isStalled(*packet)) {
        // It and what follows it wait for release().
        conn->stalled = true;
        conn->pending.push_front(std::move(body));
        break;
      }
      if (options.recordPackets) received.push_back(*packet);
      if (startPasswordCheck(conn, *packet)) break;
      handle(*conn, *packet);
    }
    if (!conn->checkingPassword && !conn->closing && !conn->stalled) readMore(*conn);
  }

  static bool isHandshake(const wire::FenroPacket& packet) {
    const std::string& cb = packet.callbackid();
    return cb == kHandshakeCallbackId || (cb.empty() && packet.sort() == 1);
  }

  bool isStalled(const wire::FenroPacket& packet) const {
    if (stalledCallbacks.empty()) return false;
    return stalledCallbacks.count(isHandshake(packet) ? std::string(kHandshakeCallbackId) : packet.callbackid()) != 0;
  }

  // A password handshake of an accepted client version: its check runs on
  // the global queue and the handshake ends in finishPasswordCheck(). False
  // for every other packet.
  bool startPasswordCheck(const std::shared_ptr<Connection>& conn, const wire::FenroPacket& packet) {
    if (!isHandshake(packet)) return false;
    wire::HandShake hs;
    if (!hs.ParseFromString(packet.content()) || hs.username().empty()) return false;
    std::string credential, version;
    for (const auto& h : hs.header()) {
      if (h.name() == "Authorization") credential = h.value();
      if (h.name() == "X-WVersion") version = h.value();
    }
    if (!versionAccepted(version)) return false;  // handshake() asks for an upgrade
    conn->checkingPassword = true;
    std::weak_ptr<Impl> weak = shared_from_this();
    base::globalQueue().async([weak, id = conn->id, packet, username = hs.username(), credential,
                               address = conn->address, store = store, throttle = throttle, pem = privateKeyPem,
                               queue = queue] {
      PasswordCheck check = checkPassword(*store, *throttle, pem, username, credential, address);
      queue->async([weak, id, packet, check = std::move(check)] {
        if (auto self = weak.lock()) self->finishPasswordCheck(id, packet, check);
      });
    });
    return true;
  }

  // The slow part, on any thread: the throttle first, so a flood costs
  // nothing more, then the RSA decryption and the password hash.
  static PasswordCheck checkPassword(const ServiceStore& store, SignInThrottle& throttle, const std::string& pem,
                                     const std::string& username, const std::string& credential,
                                     const std::string& address) {
    PasswordCheck check;
    if (throttle.check(username, address) != SignInThrottle::Verdict::Allowed) {
      check.throttled = true;
      return check;
    }
    auto account = AuthCodes::accountForSignInName(store, username);
    std::optional<std::string> password =
        credential.empty() ? std::nullopt : CredentialCipher::decrypt(credential, pem);
    if (account && password && passwordMatches(*password, account->password)) {
      throttle.succeeded(username, address);
      check.account = std::move(account);
    } else {
      check.unknownKey = !credential.empty() && !password;
      throttle.failed(username, address);
    }
    return check;
  }

  void finishPasswordCheck(uint64_t id, const wire::FenroPacket& packet, const PasswordCheck& check) {
    std::lock_guard lock(mutex);
    auto it = connections.find(id);
    if (it == connections.end()) return;
    auto conn = it->second;
    conn->checkingPassword = false;
    if (conn->closing) return;
    handshake(*conn, packet, &check);
    handlePending(conn);
  }

  bool versionAccepted(const std::string& xwversion) const {
    return options.minClientVersion.empty() ||
           gateway::compareVersions(gateway::clientVersionOf(xwversion), options.minClientVersion) >= 0;
  }

  void closeNow(Connection& conn) {
    conn.closing = true;
    conn.socket->disconnect();
    forgetWrites(conn.id);
    connections.erase(conn.id);
  }

  // A closed connection's items are handed to the user's next connection
  // like any other unread item.
  void forgetWrites(uint64_t connection) {
    for (auto folder = writtenBy.begin(); folder != writtenBy.end();) {
      std::erase_if(folder->second, [&](const auto& entry) { return entry.second == connection; });
      folder = folder->second.empty() ? writtenBy.erase(folder) : std::next(folder);
    }
  }

  // The connection synced `folderId` from `confirmed`: what it wrote before
  // that no longer needs skipping.
  void forgetConfirmedWrites(const std::string& folderId, uint64_t connection, int64_t confirmed) {
    auto folder = writtenBy.find(folderId);
    if (folder == writtenBy.end()) return;
    auto& written = folder->second;
    for (auto it = written.begin(); it != written.end() && it->first < confirmed;)
      it = it->second == connection ? written.erase(it) : std::next(it);
    if (written.empty()) writtenBy.erase(folder);
  }

  void closeAfterWriting(Connection& conn) {
    conn.closing = true;
    conn.socket->disconnectAfterWriting();
  }

  void send(Connection& conn, const wire::FenroPacket& packet) {
    if (conn.closing) return;
    base::Data frame = framePacket(packet);
    if (cutReplies) {
      writeHalfAndClose(conn, std::move(frame));
      return;
    }
    conn.socket->write(std::move(frame), gateway::kWriteTimeout, 0);
  }

  void writeHalfAndClose(Connection& conn, base::Data frame) {
    frame.resize(std::max<size_t>(1, frame.size() / 2));
    conn.socket->write(std::move(frame), gateway::kWriteTimeout, 0);
    closeAfterWriting(conn);
  }

  static wire::FenroPacket replyTo(const wire::FenroPacket& request, int code, std::string_view message = {},
                                   std::string content = {}) {
    wire::FenroPacket reply;
    reply.set_sort(request.sort());
    reply.set_callbackid(request.callbackid());
    reply.set_code(code);
    if (!message.empty()) reply.set_message(std::string(message));
    if (!content.empty()) reply.set_content(std::move(content));
    return reply;
  }

  // The JSON of a packet's content. Content that is not JSON, or nests too
  // deeply for the walks over it (a copy, the text sent on), is refused with
  // 400; the connection goes on. It is logged once per connection and never
  // quoted: it is the user's.
  std::optional<nlohmann::json> contentJson(Connection& conn, const wire::FenroPacket& packet) {
    std::string why;
    auto value = base::json::parse(packet.content(), &why);
    if (value) return value;
    if (firstRefusal(conn, "unreadable")) {
      PLX_LOG_WARN("gateway: connection {} (user {}) sent {} bytes of sort {} that are {}; refused, and such packets "
                   "are not logged again on it",
                   conn.id, conn.uid, packet.content().size(), packet.sort(), why);
    }
    send(conn, replyTo(packet, kCodeBadRequest, kUnreadableContentMessage));
    return std::nullopt;
  }

  // True the first time a refusal of `kind` happens on the connection: only
  // that one is logged.
  static bool firstRefusal(Connection& conn, std::string_view kind) {
    return conn.loggedRefusals.emplace(kind).second;
  }

  // Answers the request with the refusal; the first of its kind on the
  // connection is logged, naming what was refused (never its content).
  void refuse(Connection& conn, const wire::FenroPacket& packet, const Refusal& refusal, std::string_view what) {
    if (firstRefusal(conn, refusal.kind)) {
      PLX_LOG_WARN("gateway: {} from user {} on connection {} refused ({}: {}); such refusals are not logged again "
                   "on it",
                   what, conn.uid, conn.id, refusal.code, refusal.kind);
    }
    send(conn, replyTo(packet, refusal.code, refusal.message));
  }

  // --- what users may send ---

  // The folder's conversation when the user may write to it: their own
  // conversation with a known user (themselves included: notes), or their
  // folder of a group they belong to and may speak in.
  std::variant<Conversation, Refusal> conversationOf(const std::string& uid, const std::string& folderId) const {
    constexpr Refusal noSuchConversation{kCodeForbidden, kNoSuchConversationMessage, "folder"};
    if (auto groupId = gateway::groupOfFolder(folderId, uid)) {
      if (!isMember(*groupId, uid)) return Refusal{kCodeForbidden, "not a member", "not a member"};
      if (isGagged(*store, *groupId, uid)) return Refusal{kCodeForbidden, "muted", "muted"};
      return Conversation{{}, *groupId};
    }
    const std::string prefix = uid + std::string(gateway::kConvMarker);
    if (!folderId.starts_with(prefix)) return noSuchConversation;
    std::string peer = folderId.substr(prefix.size());
    // The whole rest must name a user: a peer is checked as what it is.
    if (peer.empty() || !store->user(peer)) return noSuchConversation;
    if (peer == uid) peer.clear();
    return Conversation{std::move(peer), std::nullopt};
  }

  // The one-to-one peer's folder that items of `sender` to the conversation
  // go to; empty for a group or the sender's notes.
  static std::string recipientFolderOf(const Conversation& conversation, const std::string& sender) {
    if (conversation.peer.empty()) return {};
    return conversation.peer + std::string(gateway::kConvMarker) + sender;
  }

  // Whether an unread list may name the folder: one the user may write to,
  // or one only the service writes (a system conversation, held calls, a
  // union's subscription).
  bool listable(const std::string& uid, const std::string& folderId) const {
    if (folderId == uid + std::string(gateway::kSipSuffix)) return true;
    const std::string conv = uid + std::string(gateway::kConvMarker);
    if (folderId.starts_with(conv)) {
      const std::string peer = folderId.substr(conv.size());
      return isSystemNoticePeer(peer) || (!peer.empty() && store->user(peer));
    }
    if (auto groupId = gateway::groupOfFolder(folderId, uid)) return isMember(*groupId, uid);
    const std::string sub = uid + std::string(gateway::kSubMarker);
    if (folderId.starts_with(sub)) {
      auto groupId = gateway::groupOfPeer(folderId.substr(sub.size()));
      return groupId && store->group(*groupId);
    }
    return false;
  }

  // Items a user sends of these sizes, to be delivered into a folder whose
  // unread items all wait for their one recipient (none: no such folder):
  // too large, too many for that recipient, or over the sender's quota. The
  // quota counts them when they pass.
  std::optional<Refusal> admit(const std::string& uid, const std::vector<size_t>& sizes, size_t maxItemBytes,
                               const std::string& recipientFolder) {
    size_t total = 0;
    for (size_t size : sizes) {
      if (maxItemBytes > 0 && size > maxItemBytes) return Refusal{kCodeItemTooLarge, kItemTooLargeMessage, "too large"};
      total += size;
    }
    if (sizes.empty()) return std::nullopt;
    if (!recipientFolder.empty())
      if (auto refusal = backlogRefusal(recipientFolder, {}, sizes.size(), total)) return refusal;
    if (!quota.take(uid, sizes.size(), total)) return Refusal{kCodeOverQuota, kOverQuotaMessage, "quota"};
    return std::nullopt;
  }

  // Whether `items` more of `bytes` would be more than may wait unread in
  // the recipient's folder (of `sender` only, when given).
  std::optional<Refusal> backlogRefusal(const std::string& folderId, const std::string& sender, size_t items,
                                        size_t bytes) const {
    if (limits.unreadItemsPerRecipient == 0 && limits.unreadBytesPerRecipient == 0) return std::nullopt;
    const auto waiting = store->folderBacklog(folderId, store->readMark(folderId), sender);
    const bool tooMany =
        limits.unreadItemsPerRecipient > 0 && size_t(waiting.items) + items > limits.unreadItemsPerRecipient;
    const bool tooLarge =
        limits.unreadBytesPerRecipient > 0 && size_t(waiting.bytes) + bytes > limits.unreadBytesPerRecipient;
    if (tooMany || tooLarge) return Refusal{kCodeOverQuota, kRecipientBacklogMessage, "recipient backlog"};
    return std::nullopt;
  }

  // --- requests ---

  void handle(Connection& conn, const wire::FenroPacket& packet) {
    const std::string& cb = packet.callbackid();
    if (cb == "01" || (cb.empty() && packet.sort() == 1)) return handshake(conn, packet);
    if (cb == "20" || cb == "23") return send(conn, replyTo(packet, kCodeAccepted));
    if (cb == "19") {
      send(conn, replyTo(packet, kCodeAccepted));
      return closeAfterWriting(conn);
    }
    if (cb == "22") {
      if (withholdLogout) return;
      send(conn, replyTo(packet, kCodeAccepted));
      endSession(conn);
      return closeAfterWriting(conn);
    }
    if (cb == "07" || cb == "13" || cb == "12") {
      if (conn.uid.empty()) return send(conn, replyTo(packet, kCodeUnauthorized, kUnauthorizedMessage));
      if (cb == "07") return sync(conn, packet);
      if (cb == "13") return unreadList(conn, packet);
      return getFile(conn, packet);
    }
    if (cb == "26") {
      if (conn.uid.empty()) return send(conn, replyTo(packet, kCodeUnauthorized, kUnauthorizedMessage));
      if (signalTooLarge(conn, packet)) return;
      return conference(conn, packet);
    }
    if (packet.sort() == 769 && cb == "24") {
      if (conn.uid.empty()) return send(conn, replyTo(packet, kCodeUnauthorized, kUnauthorizedMessage));
      if (signalTooLarge(conn, packet)) return;
      return sipSignal(conn, packet);
    }
    const int sort = packet.sort();
    const bool group = sort == 32 || sort == 33 || sort == 34;
    const bool file = cb == "14" || cb == "15" || cb == "16";
    const bool notice = (sort == 276 && cb.starts_with("NT-")) || (sort == 277 && cb.starts_with("UN-"));
    if (!group && !file && !notice) return;  // only recorded: the tests read it from received()
    if (conn.uid.empty()) return send(conn, replyTo(packet, kCodeUnauthorized, kUnauthorizedMessage));
    if (sort == 32) return createGroup(conn, packet);
    if (sort == 33) return manageGroup(conn, packet);
    if (sort == 34) return listMembers(conn, packet);
    if (cb == "14") return fileMeta(conn, packet);
    if (cb == "15") return fileSlices(conn, packet);
    if (cb == "16") return forward(conn, packet);
    if (signalTooLarge(conn, packet)) return;
    if (sort == 276) return userNotice(conn, packet);
    return unreadNumber(conn, packet);
  }

  // A SIP text, conference command or notice is refused unread above the
  // bound: what is passed on must stay small for its recipients.
  bool signalTooLarge(Connection& conn, const wire::FenroPacket& packet) {
    if (limits.signalBytes == 0 || packet.content().size() <= limits.signalBytes) return false;
    refuse(conn, packet, {kCodeItemTooLarge, kItemTooLargeMessage, "signal too large"},
           fmt::format("a packet of sort {} with {} bytes", packet.sort(), packet.content().size()));
    return true;
  }

  // A tunnelled SIP signal goes on to the connections of its "to" user with
  // "from" set to the sender's uid, so no client can speak for another; an
  // invitation to a user without a connection waits in "<uid>-sip-stack".
  // The sender gets the "24" acknowledgement either way.
  void sipSignal(Connection& conn, const wire::FenroPacket& packet) {
    auto parsed = contentJson(conn, packet);
    if (!parsed) return;
    nlohmann::json signal = std::move(*parsed);
    if (auto refusal = admit(conn.uid, {packet.content().size()}, limits.signalBytes, {}))
      return refuse(conn, packet, *refusal, "a SIP text");
    if (signal.is_object())
      if (auto room = signal.find("to"); room != signal.end() && room->is_object())
        return roomSignal(conn, packet, *room, signal);
    if (!signal.is_object()) return send(conn, replyTo(packet, kCodeAccepted));
    auto to = signal.find("to");
    if (to == signal.end() || !to->is_string() || to->get<std::string>().empty())
      return send(conn, replyTo(packet, kCodeAccepted));
    const std::string toUid = to->get<std::string>();
    if (!callReaches(*store, toUid, conn.uid)) {
      send(conn, replyTo(packet, kCodeAccepted));
      return refuseCall(conn, signal, toUid);
    }
    signal["from"] = conn.uid;
    const auto invite = signal.find("isInvite");
    const bool held = !isLiveElsewhere(toUid, conn.id) && invite != signal.end() && *invite == "1";
    const std::string folderId = toUid + std::string(gateway::kSipSuffix);
    // An invitation kept for a callee who is away counts towards what of
    // this caller waits for him.
    if (held)
      if (auto refusal = backlogRefusal(folderId, conn.uid, 1, packet.content().size()))
        return refuse(conn, packet, *refusal, "a call invitation for " + toUid);
    send(conn, replyTo(packet, kCodeAccepted));
    wire::FenroPacket push;
    push.set_sort(769);
    push.set_callbackid("");
    push.set_content(signal.dump());
    for (auto& [id, other] : connections)
      if (other->uid == toUid && other->id != conn.id) send(*other, push);
    if (!held) return;
    wire::Meta item;
    item.set_type(std::string(1, char(gateway::kItemSIP)));
    item.set_from(conn.uid);
    item.set_to(toUid);
    item.set_content(push.content());
    storeItem(folderId, item);
  }

  // Whether `uid` has a connection other than `except`.
  bool isLiveElsewhere(const std::string& uid, uint64_t except) const {
    for (const auto& [id, other] : connections)
      if (other->uid == uid && id != except) return true;
    return false;
  }

  // Nothing of a caller the callee black-listed reaches the callee, not even
  // as a missed call; the caller's INVITE is answered busy in the callee's
  // stead, so his screen ends the call as refused.
  void refuseCall(Connection& conn, const nlohmann::json& signal, const std::string& toUid) {
    if (firstRefusal(conn, "black-listed call"))
      PLX_LOG_INFO("gateway: a SIP text from {} to {} kept back: black-listed (not logged again on connection {})",
                   conn.uid, toUid, conn.id);
    auto content = signal.find("content");
    if (content == signal.end() || !content->is_string()) return;
    auto bytes = base::base64::decode(content->get<std::string>());
    if (!bytes) return;
    auto answer = busyAnswerTo(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!answer) return;
    const nlohmann::json busy = {{"from", toUid},
                                 {"to", conn.uid},
                                 {"isInvite", "0"},
                                 {"isconference", 0},
                                 {"content", base::base64::encode(base::ByteView(*answer))}};
    wire::FenroPacket push;
    push.set_sort(769);
    push.set_callbackid("");
    push.set_content(busy.dump());
    send(conn, push);
  }

  // Conference commands (sort 772, "26"): the rooms answer them; the answer
  // goes back as a conference packet with the command and "code", events and
  // invitations go to the connections of the users they name. Content that is
  // not JSON is refused; a value that is not an object, and commands the
  // rooms do not know, are only recorded.
  void conference(Connection& conn, const wire::FenroPacket& packet) {
    auto command = contentJson(conn, packet);
    if (!command || !command->is_object()) return;
    if (auto refusal = admit(conn.uid, {packet.content().size()}, limits.signalBytes, {}))
      return refuse(conn, packet, *refusal, "a conference command");
    auto outcome = rooms.command(conn.uid, *command, int64_t(base::Clock::now()));
    if (outcome.reply.is_null()) return;
    send(conn, replyTo(packet, kCodeAccepted, {}, outcome.reply.dump()));
    pushConference(outcome.pushes);
    if (outcome.openedRoom) timeRoom(*outcome.openedRoom);
    if (!roomCall) return;
    for (const auto& uid : outcome.muted) roomCall->setMuted(outcome.roomId, uid, true);
    for (const auto& uid : outcome.unmuted) roomCall->setMuted(outcome.roomId, uid, false);
    for (const auto& uid : outcome.kicked) roomCall->hangUp(outcome.roomId, uid);
  }

  void pushConference(const std::vector<ConferenceRooms::Push>& pushes) {
    for (const auto& p : pushes) {
      wire::FenroPacket push;
      push.set_sort(772);
      push.set_callbackid("26");
      push.set_content(p.body.dump());
      for (auto& [id, other] : connections)
        if (other->uid == p.uid) send(*other, push);
    }
  }

  // The members present are warned before the room's end; at the end it is gone.
  void timeRoom(const std::string& roomId) {
    std::weak_ptr<Impl> weak = shared_from_this();
    const auto& o = rooms.options();
    queue->after(std::max(0.0, o.length - o.warning), [weak, roomId] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      self->pushConference(self->rooms.warn(roomId));
    });
    queue->after(o.length, [weak, roomId] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      PLX_LOG_INFO("gateway: conference room {} ended", roomId);
      // Those still in the call hear it as the tunnel's answer about the room.
      auto ending = self->rooms.end(roomId);
      if (self->roomCall) self->roomCall->endRoom(roomId);
      wire::FenroPacket expired;
      expired.set_sort(769);
      expired.set_callbackid("24");
      expired.set_code(kCodeAccepted);
      expired.set_content(ending.ackContent);
      for (const auto& uid : ending.present)
        for (auto& [id, other] : self->connections)
          if (other->uid == uid) self->send(*other, expired);
    });
  }

  // A SIP text to a room: "to" is {"id", "key"}. The acknowledgement of a
  // text to a room that has ended names that room.
  void roomSignal(Connection& conn, const wire::FenroPacket& packet, const nlohmann::json& to,
                  const nlohmann::json& signal) {
    auto textOf = [](const nlohmann::json& object, const char* key) {
      auto it = object.find(key);
      return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string sipText;
    if (auto bytes = base::base64::decode(textOf(signal, "content"))) sipText.assign(bytes->begin(), bytes->end());
    const std::string roomId = textOf(to, "id");
    auto outcome = rooms.signal(conn.uid, roomId, textOf(to, "key"));
    send(conn, replyTo(packet, kCodeAccepted, {}, outcome.ackContent));
    if (outcome.admitted && roomCall && !sipText.empty()) roomCall->fromUser(roomId, conn.uid, sipText);
  }

  // `check` is the outcome of a password handshake's check; null for every
  // other handshake.
  void handshake(Connection& conn, const wire::FenroPacket& packet, const PasswordCheck* check = nullptr) {
    wire::HandShake hs;
    if (!hs.ParseFromString(packet.content())) {
      return send(conn, replyTo(packet, kCodeUnauthorized, kUnauthorizedMessage));
    }
    std::map<std::string, std::string> headers;
    for (const auto& h : hs.header()) headers[h.name()] = h.value();

    if (!versionAccepted(headers["X-WVersion"])) {
      return send(conn, replyTo(packet, kCodeNeedUpgrade, kNeedUpgradeMessage));
    }

    std::string uid, token, refresh;
    const std::string& auth = headers["Authorization"];
    if (!hs.username().empty()) {
      if (!check) return send(conn, replyTo(packet, kCodeUnauthorized, kWrongAccountMessage));
      if (check->throttled) return send(conn, replyTo(packet, kCodeUnauthorized, kTooManyAttemptsMessage));
      if (check->unknownKey) return send(conn, replyTo(packet, kCodeUnknownKey, kUnknownKeyMessage));
      if (!check->account) return send(conn, replyTo(packet, kCodeUnauthorized, kWrongAccountMessage));
      uid = check->account->uid;
      if (!admitBesideLiveConnections(conn, packet, uid, {})) return;
      std::tie(token, refresh) = openFirstSession(uid);
    } else {
      std::string presented = auth.starts_with(gateway::kMAuthPrefix) ? auth.substr(gateway::kMAuthPrefix.size()) : auth;
      if (presented.empty()) return send(conn, replyTo(packet, kCodeUnauthorized, kUnauthorizedMessage));
      auto session = store->sessionByToken(presented);
      if (!session) {
        // A Weibo access token signs in the account of its Weibo user, as a
        // password would: the account's other devices are asked about first.
        auto bound = weiboBinding(presented);
        if (!bound) return send(conn, replyTo(packet, kCodeTokenRefused, kTokenRefusedMessage));
        uid = *bound;
        if (!admitBesideLiveConnections(conn, packet, uid, {})) return;
        std::tie(token, refresh) = openFirstSession(uid);
      } else if (session->expired) {
        const std::string& presentedRefresh = headers["Refresh-Token"];
        auto r = store->sessionByRefreshToken(presentedRefresh);
        if (presentedRefresh.empty() || !r || r->uid != session->uid) {
          return send(conn, replyTo(packet, kCodeTokenExpired, kTokenExpiredMessage));
        }
        uid = session->uid;
        if (!admitBesideLiveConnections(conn, packet, uid, session->token)) return;
        store->closeSession(session->token);
        if (r->token != session->token) store->closeSession(r->token);
        std::tie(token, refresh) = openSession(uid);
        // The session's other connections are this device's older ones.
        moveSessionConnections(conn, session->token, token);
      } else {
        uid = session->uid;
        if (!admitBesideLiveConnections(conn, packet, uid, presented)) return;
        token = presented;
        refresh = session->refreshToken;
      }
      boundSessionConnections(conn, token);
    }

    conn.uid = uid;
    conn.token = token;
    nlohmann::json userInfo = visibleUser(*store, uid, uid);
    nlohmann::json content = {
        {"token", token},
        {"refreshToken", refresh},
        {"userId", uid},
        {"conf", {{"pieceSize", options.pieceSize}, {"missTimeout", options.missTimeout}}},
        {"systemTime", int64_t(base::Clock::now())},
        {"userInfo", userInfo},
    };
    PLX_LOG_INFO("gateway: user {} signed in on connection {}", uid, conn.id);
    outbox->userConnected(uid);
    send(conn, replyTo(packet, kCodeAccepted, {}, base::json::write(content)));
    // Notices that came while the user was away follow the sign-in.
    for (const auto& notice : store->takeHeldNotices(uid)) send(conn, noticePush(notice));
  }

  // ---- Sign-in while the account is live elsewhere ----
  // Every sign-in (password, Weibo token, session token) of an account that
  // another device's connection holds is answered 600 with a text for the
  // user; the same account's next attempt within kTakeoverWindow takes over:
  // the other connections get a type-2 notice, their sessions end and they
  // are closed. Connections of `ownSession` (the token the attempt signs in
  // with, empty for a new session) are the same device's, not another's.
  // False when the attempt was answered here.
  bool admitBesideLiveConnections(Connection& conn, const wire::FenroPacket& packet, const std::string& uid,
                                  const std::string& ownSession) {
    if (!options.oneDevicePerAccount) return true;
    std::vector<std::shared_ptr<Connection>> live;
    for (auto& [id, other] : connections)
      if (id != conn.id && other->uid == uid && !other->closing && (ownSession.empty() || other->token != ownSession))
        live.push_back(other);
    if (live.empty()) return true;
    const double now = base::Clock::uptime();
    auto asked = takeoverOffered.find(uid);
    if (asked == takeoverOffered.end() || now - asked->second > kTakeoverWindow) {
      takeoverOffered[uid] = now;
      send(conn, replyTo(packet, kCodeLiveElsewhere, kLiveElsewhereMessage));
      return false;
    }
    takeoverOffered.erase(asked);
    const wire::FenroPacket notice =
        noticePush({{"from", std::string(gateway::kAccountNoticeSender)},
                    {"type", kNoticeSignedOut},
                    {"content", std::string(kSignedOutElsewhereMessage)}});
    for (auto& other : live) {
      PLX_LOG_INFO("gateway: connection {} of user {} taken over by connection {}", other->id, uid, conn.id);
      send(*other, notice);
      endSession(*other);
      other->uid.clear();
      closeAfterWriting(*other);
    }
    return true;
  }
  static constexpr double kTakeoverWindow = 300;
  static constexpr int kNoticeSignedOut = 2;
  // uid -> when a sign-in was last told the account is live elsewhere (uptime).
  std::map<std::string, double> takeoverOffered;

  std::optional<std::string> weiboBinding(const std::string& accessToken) const {
    return WeiboUsers::accountForSignIn(*store, accessToken);
  }

  std::pair<std::string, std::string> openSession(const std::string& uid) {
    ServiceStore::Session session = store->openSession(uid);
    return {session.token, session.refreshToken};
  }

  // A sign-in with a credential (password, Weibo token) on one device per
  // account: the account's earlier sessions end, so a token left behind by
  // a socket that closed without a sign-out answers nothing any more.
  std::pair<std::string, std::string> openFirstSession(const std::string& uid) {
    if (options.oneDevicePerAccount) {
      if (int ended = store->closeSessionsOf(uid))
        PLX_LOG_INFO("gateway: a new sign-in of user {} ended {} earlier session(s)", uid, ended);
    }
    return openSession(uid);
  }

  // A session is one device: at most options.maxConnectionsPerSession of
  // its connections stay open, the newest (an older one is more likely a
  // socket that died unseen).
  void boundSessionConnections(Connection& conn, const std::string& token) {
    std::vector<std::shared_ptr<Connection>> same;
    for (auto& [id, other] : connections)
      if (id != conn.id && other->token == token && !other->closing) same.push_back(other);
    const size_t keep = std::max<size_t>(1, options.maxConnectionsPerSession) - 1;
    if (same.size() <= keep) return;
    // Ids grow with each connection: the oldest first.
    std::sort(same.begin(), same.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    for (size_t i = 0; i + keep < same.size(); ++i) {
      PLX_LOG_INFO("gateway: connection {} of user {} closed for a newer one of its session", same[i]->id,
                   same[i]->uid);
      same[i]->uid.clear();
      same[i]->token.clear();
      closeAfterWriting(*same[i]);
    }
  }

  // A refreshed session's connections follow it to its new token.
  void moveSessionConnections(Connection& conn, const std::string& from, const std::string& to) {
    for (auto& [id, other] : connections)
      if (id != conn.id && other->token == from) other->token = to;
  }

  void endSession(Connection& conn) {
    if (!conn.token.empty()) store->closeSession(conn.token);
  }

  static wire::FenroPacket noticePush(const nlohmann::json& notice) {
    wire::FenroPacket push;
    push.set_sort(276);
    push.set_callbackid("");
    push.set_content(notice.dump());
    return push;
  }

  // --- folders ---
  // Items live in the store and are read a page at a time; member lists
  // (made afresh at each request) are the only ones kept here.

  static bool isMemberListFolder(const std::string& folderId) {
    return folderId.ends_with(gateway::kMembersSuffix);
  }

  // Keeps an item in its folder; its position there.
  int64_t appendItem(const std::string& folderId, const wire::Meta& item, const std::string& iden = {}) {
    if (isMemberListFolder(folderId)) {
      MemberList& list = memberLists[folderId];
      list.items.push_back(item);
      return list.base + int64_t(list.items.size()) - 1;
    }
    return store->appendFolderItem(folderId, item.index(), item.SerializeAsString(), {item.from(), iden});
  }

  void setReadMark(const std::string& folderId, int64_t mark) {
    if (store->readMark(folderId) != mark) store->setReadMark(folderId, mark);
  }

  struct StoredItem {
    std::string messageId;
    int64_t position = 0;
  };
  StoredItem storeItem(const std::string& folderId, wire::Meta item, const std::string& iden = {}) {
    std::string messageId = std::to_string(store->nextCounter("message", 100001));
    if (!item.has_index() || item.index().empty()) item.set_index(messageId);
    if (!item.has_time()) item.set_time(int32_t(base::Clock::now()));
    return {messageId, appendItem(folderId, item, iden)};
  }

  int64_t folderSize(const std::string& folderId) const {
    if (!isMemberListFolder(folderId)) return store->folderSize(folderId);
    auto list = memberLists.find(folderId);
    return list == memberLists.end() ? 0 : list->second.base + int64_t(list->second.items.size());
  }

  wire::Unread unreadOf(const std::string& folderId) const {
    const int64_t size = folderSize(folderId);
    const int64_t unread = size - std::min(size, store->readMark(folderId));
    wire::Unread u;
    u.set_folderid(folderId);
    u.set_num(int32_t(std::min<int64_t>(unread, INT32_MAX)));
    u.set_time(0);
    if (size > 0)
      if (auto last = store->folderItemAt(folderId, size - 1)) {
        wire::Meta item;
        if (item.ParseFromString(last->bytes)) u.set_time(item.time());
      }
    const size_t marker = folderId.find(gateway::kGroupMarker);
    if (marker != std::string::npos) {
      const std::string owner = folderId.substr(0, marker);
      if (auto gid = gateway::groupOfFolder(folderId, owner); gid && shielded.count({owner, *gid})) {
        u.set_type(std::string(gateway::kShield));
      }
    }
    return u;
  }

  bool isMember(const std::string& groupId, const std::string& uid) const {
    return store->member(groupId, uid).has_value();
  }

  std::vector<std::string> memberUids(const std::string& groupId) const {
    std::vector<std::string> out;
    for (const auto& m : store->members(groupId)) out.push_back(m.uid);
    return out;
  }

  // Where a sync key starts: a key naming an item of the folder (a message
  // id) starts after that item, any other key is a count of items.
  int64_t startOf(const std::string& folderId, const std::string& key) const {
    if (!key.empty()) {
      if (!isMemberListFolder(folderId)) {
        if (auto item = store->folderItem(folderId, key)) return item->position + 1;
      } else if (auto list = memberLists.find(folderId); list != memberLists.end()) {
        const auto& items = list->second.items;
        for (size_t i = 0; i < items.size(); ++i)
          if (items[i].index() == key) return list->second.base + int64_t(i) + 1;
      }
    }
    const uint64_t count = gateway::parseCount(key).value_or(0);
    return int64_t(std::min<uint64_t>(count, uint64_t(folderSize(folderId))));
  }

  // The reply to a sync of `folderId` from position `from`: the items after
  // it that this connection did not write, at most `limit` positions (0: no
  // limit) and, in all, at most the reply's bytes. `*next` is the position
  // after the last one looked at; `*more` tells that the bytes ran out
  // before the folder did. An item too large for any reply is passed over.
  wire::SyncResp syncReply(Connection& conn, const std::string& folderId, int64_t from, int32_t limit, int64_t* next,
                           bool* more) {
    wire::SyncResp resp;
    resp.set_folderid(folderId);
    const int64_t budget = int64_t(replyBudget());
    const auto written = writtenBy.find(folderId);
    int64_t position = from, looked = 0, bytes = 0;
    *more = false;
    auto take = [&](int64_t at, int64_t size, const std::string& itemBytes) {
      if (limit > 0 && looked == limit) return false;
      const bool own = written != writtenBy.end() && [&] {
        auto w = written->second.find(at);
        return w != written->second.end() && w->second == conn.id;
      }();
      if (size > budget) {
        if (firstRefusal(conn, "oversized item"))
          PLX_LOG_WARN("gateway: an item of {} bytes in {} is too large for a sync reply; passed over (not logged "
                       "again on connection {})",
                       size, folderId, conn.id);
      } else if (!own) {
        if (bytes > 0 && bytes + size > budget) {
          *more = true;
          return false;
        }
        wire::Meta item;
        if (item.ParseFromString(itemBytes)) {
          *resp.add_serverchanges() = std::move(item);
          bytes += size;
        } else {
          if (firstRefusal(conn, "unparsable item"))
            PLX_LOG_WARN("gateway: a stored item of {} does not parse; passed over (not logged again on connection {})",
                         folderId, conn.id);
        }
      }
      position = at + 1;
      ++looked;
      return true;
    };
    if (isMemberListFolder(folderId)) {
      if (auto list = memberLists.find(folderId); list != memberLists.end()) {
        const MemberList& members = list->second;
        position = std::max(from, members.base);
        for (int64_t at = position; at < members.base + int64_t(members.items.size()); ++at) {
          const std::string itemBytes = members.items[size_t(at - members.base)].SerializeAsString();
          if (!take(at, int64_t(itemBytes.size()), itemBytes)) break;
        }
      }
    } else {
      store->visitFolderItems(folderId, from, ServiceStore::Order::OldestFirst, budget,
                              [&](const ServiceStore::FolderItem& item) {
                                return take(item.position, item.size, item.bytes);
                              });
    }
    *next = position;
    return resp;
  }

  // The bytes of a sync reply's items, well under what a client reads.
  size_t replyBudget() const {
    const size_t ceiling = kMaxFrameBodySize / 4;
    return limits.syncReplyBytes == 0 ? ceiling : std::min(limits.syncReplyBytes, ceiling);
  }

  // Tells the connection that items wait after the page it was sent: it
  // syncs again from the reply's key.
  void pushMore(Connection& conn, const std::string& folderId, int64_t next) {
    wire::GetItemUnreadResp push;
    wire::Unread* u = push.add_unread();
    *u = isMemberListFolder(folderId) ? wire::Unread() : unreadOf(folderId);
    u->set_folderid(folderId);
    u->set_num(int32_t(std::min<int64_t>(folderSize(folderId) - next, INT32_MAX)));
    wire::FenroPacket packet;
    packet.set_sort(257);
    packet.set_callbackid("");
    packet.set_content(gateway::bytesOf(push));
    send(conn, packet);
  }

  void sync(Connection& conn, const wire::FenroPacket& packet) {
    wire::SyncReq req;
    if (!req.ParseFromString(packet.content())) return send(conn, replyTo(packet, kCodeBadRequest, "bad SyncReq"));
    const std::string& folderId = req.folderid();
    // A group's member list is shared by its members; every other folder
    // belongs to the user whose uid starts it.
    const bool memberList = isMemberListFolder(folderId) &&
                            isMember(folderId.substr(0, folderId.size() - gateway::kMembersSuffix.size()), conn.uid);
    if (!memberList && !folderId.starts_with(conn.uid + "-")) {
      return send(conn, replyTo(packet, kCodeForbidden, "not your folder"));
    }
    // Items go only to a conversation with a real user or a group of the
    // user's; everything about them is checked before anything is kept.
    std::optional<Conversation> conversation;
    if (req.clientchanges_size() > 0) {
      auto found = conversationOf(conn.uid, memberList ? std::string() : folderId);
      if (auto* refusal = std::get_if<Refusal>(&found)) return refuse(conn, packet, *refusal, "items for " + folderId);
      conversation = std::get<Conversation>(std::move(found));
      // A resend of an item already kept is the same message: it is
      // confirmed again, never kept twice, and costs nothing.
      std::vector<size_t> sizes;
      for (const auto& change : req.clientchanges())
        if (!store->folderMessageIdOfIden(folderId, gateway::idenOf(change))) sizes.push_back(change.ByteSizeLong());
      if (auto refusal = admit(conn.uid, sizes, limits.itemBytes, recipientFolderOf(*conversation, conn.uid)))
        return refuse(conn, packet, *refusal, "items for " + folderId);
    }
    const int64_t before = folderSize(folderId);
    // The key a client syncs from confirms every item before it: only then
    // are those items read. A reply lost with the connection leaves them
    // unread, so the next sign-in still lists them.
    const int64_t confirmed = startOf(folderId, req.synckey());
    if (!memberList && confirmed > store->readMark(folderId)) setReadMark(folderId, confirmed);
    forgetConfirmedWrites(folderId, conn.id, confirmed);
    int64_t next = 0;
    bool more = false;
    wire::SyncResp resp = syncReply(conn, folderId, confirmed, req.limit(), &next, &more);

    // The client's own items: stored here, confirmed, and delivered to the
    // peer or to every other member of the group.
    const int32_t now = int32_t(base::Clock::now());
    bool spoke = false;
    // One commit for the whole sync, on disk before its confirmation goes
    // out below: one sync of the journal however many items and copies.
    store->transaction([&](SQLite::Database&) {
      for (const auto& change : req.clientchanges()) {
        wire::Meta* confirm = resp.add_clientchanges();
        confirm->set_index(change.index());
        confirm->set_time(now);
        const std::string iden = gateway::idenOf(change);
        if (auto known = store->folderMessageIdOfIden(folderId, iden)) {
          confirm->set_content(*known);
          continue;
        }
        wire::Meta stored = change;
        stored.set_from(conn.uid);
        if (!conversation->peer.empty()) stored.set_to(conversation->peer);
        if (conversation->groupId) stored.set_to(*conversation->groupId);
        stored.set_time(now);
        stored.clear_index();
        const StoredItem kept = storeItem(folderId, stored, iden);
        writtenBy[folderId][kept.position] = conn.id;
        confirm->set_content(kept.messageId);
        spoke = true;
        if (!conversation->peer.empty()) deliverToPeer(conn, conversation->peer, stored, kept.messageId);
        if (conversation->groupId) deliverToGroup(*conversation->groupId, conn.uid, stored, kept.messageId);
      }
      // One last-speech mark per sync, not one per item.
      if (spoke && conversation->groupId) recordGroupSpeech(*store, *conversation->groupId, conn.uid, now);
    });
    if (next == before) next = folderSize(folderId);
    resp.set_nextkey(std::to_string(next));
    if (holdConfirmations && req.clientchanges_size() > 0) {
      heldConfirmations.emplace_back(conn.id, replyTo(packet, kCodeAccepted, {}, gateway::bytesOf(resp)));
      return;
    }
    // The client's own items are never unread to it.
    if (!memberList && store->readMark(folderId) >= before) setReadMark(folderId, folderSize(folderId));
    send(conn, replyTo(packet, kCodeAccepted, {}, gateway::bytesOf(resp)));
    if (more) pushMore(conn, folderId, next);
  }

  // A one-to-one item reaches the peer's folder unless the peer black-listed
  // the sender; the sender's copy is confirmed either way.
  void deliverToPeer(Connection& conn, const std::string& peer, const wire::Meta& item, const std::string& messageId) {
    const std::string& sender = conn.uid;
    if (store->isBlacklisted(peer, sender)) {
      if (firstRefusal(conn, "black-listed item"))
        PLX_LOG_INFO("gateway: an item from {} to {} kept back: black-listed (not logged again on connection {})",
                     sender, peer, conn.id);
      return;
    }
    deliver(peer + std::string(gateway::kConvMarker) + sender, item, messageId, peer);
    offerPush(peer, sender, item, {});
  }

  void deliverToGroup(const std::string& groupId, const std::string& sender, const wire::Meta& item,
                      const std::string& messageId) {
    for (const auto& member : memberUids(groupId)) {
      if (member == sender) continue;
      deliver(gateway::groupFolderOf(member, groupId), item, messageId, member);
      offerPush(member, sender, item, groupId);
    }
  }

  bool isLive(const std::string& uid) const {
    for (const auto& [id, conn] : connections)
      if (conn->uid == uid && !conn->closing) return true;
    return false;
  }

  // A chat item that reached a user who is away becomes a push.
  void offerPush(const std::string& recipient, const std::string& sender, const wire::Meta& item,
                 const std::string& groupId) {
    if (isLive(recipient)) return;
    const int type = item.type().empty() ? 0 : uint8_t(item.type()[0]);
    outbox->offer({.recipient = recipient, .sender = sender, .text = pushTextOf(type, item.content()), .groupId = groupId});
  }

  void deliver(const std::string& peerFolder, wire::Meta item, const std::string& messageId,
               const std::string& peerUid) {
    item.set_index(messageId);
    appendItem(peerFolder, item);
    pushUnread(peerFolder, peerUid, 0);
  }

  // Tells every connection of `uid` (but `except`) that a folder has new items.
  void pushUnread(const std::string& folderId, const std::string& uid, uint64_t except) {
    wire::GetItemUnreadResp push;
    *push.add_unread() = unreadOf(folderId);
    wire::FenroPacket packet;
    packet.set_sort(257);
    packet.set_callbackid("");
    packet.set_content(gateway::bytesOf(push));
    for (auto& [id, other] : connections) {
      if (other->uid == uid && id != except) send(*other, packet);
    }
  }

  // --- groups ---

  std::optional<wire::GroupOperation> groupOperation(Connection& conn, const wire::FenroPacket& packet) {
    wire::GroupOperation op;
    if (!op.ParseFromString(packet.content())) {
      send(conn, replyTo(packet, kCodeBadRequest, "bad GroupOperation"));
      return std::nullopt;
    }
    return op;
  }

  void createGroup(Connection& conn, const wire::FenroPacket& packet) {
    auto op = groupOperation(conn, packet);
    if (!op) return;
    nlohmann::json info = nlohmann::json::object();
    if (!op->extend().empty()) info["name"] = op->extend();
    const std::string groupId = store->createGroup(conn.uid, std::move(info));
    wire::FolderCreateResp resp;
    resp.set_folderid(gateway::groupFolderOf(conn.uid, groupId));
    send(conn, replyTo(packet, kCodeAccepted, {}, gateway::bytesOf(resp)));
  }

  static std::string_view denialText(GroupDenial denial) {
    switch (denial) {
      case GroupDenial::None:
        return {};
      case GroupDenial::NoSuchGroup:
        return "no such group";
      case GroupDenial::NotMember:
        return "not a member";
      case GroupDenial::NotAdministrator:
        return "not an administrator";
      case GroupDenial::NoSuchMember:
        return "no such member";
      case GroupDenial::GroupFull:
        return "group full";
    }
    return {};
  }

  // Members join (type 1) or leave (type 2) under the same rules as the HTTP
  // routes (AccessRules.h): administrators add users up to the member limit
  // and remove those ranked below them; anyone but the owner leaves. Each
  // request is done whole or not at all. The reply's item carries the
  // group's members as JSON under the request's index.
  void manageGroup(Connection& conn, const wire::FenroPacket& packet) {
    auto op = groupOperation(conn, packet);
    if (!op) return;
    auto group = store->group(op->groupid());
    if (!group) return send(conn, replyTo(packet, kCodeNotFound, "no such group"));
    if (!isMember(op->groupid(), conn.uid)) return send(conn, replyTo(packet, kCodeForbidden, "not a member"));
    const uint8_t type = op->type().empty() ? 0 : uint8_t(op->type()[0]);
    const std::vector<std::string> uids = gateway::splitUids(op->username());
    auto refuse = [&](GroupDenial denial) {
      send(conn, replyTo(packet, kCodeForbidden, denialText(denial)));
    };
    if (type == gateway::kManageAddMembers) {
      std::vector<std::string> fresh;
      for (const auto& uid : uids) {
        if (!store->user(uid)) return send(conn, replyTo(packet, kCodeNotFound, "no such user"));
        if (!isMember(op->groupid(), uid) && std::find(fresh.begin(), fresh.end(), uid) == fresh.end()) {
          fresh.push_back(uid);
        }
      }
      if (auto denial = mayAddMembers(*store, op->groupid(), conn.uid, fresh.size()); denial != GroupDenial::None) {
        return refuse(denial);
      }
      for (const auto& uid : fresh) {
        if (store->addMember(op->groupid(), uid)) announceMemberChange(op->groupid(), uid, conn.uid, true);
      }
    } else if (type == gateway::kManageRemoveMembers) {
      for (const auto& uid : uids) {
        if (uid == group->owner) return refuse(GroupDenial::NotAdministrator);
        if (auto denial = mayRemoveMember(*store, op->groupid(), conn.uid, uid); denial != GroupDenial::None) {
          return refuse(denial);
        }
      }
      for (const auto& uid : uids) {
        if (store->removeMember(op->groupid(), uid)) announceMemberChange(op->groupid(), uid, conn.uid, false);
      }
    } else {
      return send(conn, replyTo(packet, kCodeBadRequest, "unknown operation"));
    }
    send(conn, replyTo(packet, kCodeAccepted, {}, gateway::bytesOf(membersReply(packet, op->groupid()))));
  }

  // ---- Member events of group chats ----
  // A member who really joined or left is announced to the members (and to
  // itself) by an event item in each one's group folder.
  void announceMemberChange(const std::string& groupId, const std::string& uid, const std::string& actor,
                            bool joined) {
    const wire::Meta item = groupMemberEvent(*store, groupId, uid, actor, joined);
    for (const auto& member : groupMemberEventRecipients(*store, groupId, uid)) {
      deliver(gateway::groupFolderOf(member, groupId), item, item.index(), member);
    }
  }
  // ---- end of member events ----

  wire::MetaSet membersReply(const wire::FenroPacket& packet, const std::string& groupId) {
    wire::MetaSet set;
    wire::Meta* item = set.add_metalist();
    item->set_index(gateway::indexAfterPrefix(packet.callbackid()));
    item->set_content(nlohmann::json{{"groupid", groupId}, {"members", memberUids(groupId)}}.dump());
    return set;
  }

  // The reply names the members; they also arrive as items of the group's
  // member-list folder, which the asking connection is told to sync.
  void listMembers(Connection& conn, const wire::FenroPacket& packet) {
    auto op = groupOperation(conn, packet);
    if (!op) return;
    if (!isMember(op->groupid(), conn.uid)) return send(conn, replyTo(packet, kCodeForbidden, "not a member"));
    send(conn, replyTo(packet, kCodeAccepted, {}, gateway::bytesOf(membersReply(packet, op->groupid()))));
    const std::string folderId = op->groupid() + std::string(gateway::kMembersSuffix);
    const std::vector<std::string> members = memberUids(op->groupid());
    MemberList& list = memberLists[folderId];
    list.base += int64_t(list.items.size());
    list.items.clear();
    for (const auto& uid : members) {
      wire::Meta item;
      item.set_index(uid);
      item.set_type(std::string(1, char(gateway::kItemGroupMember)));
      item.set_time(int32_t(base::Clock::now()));
      list.items.push_back(std::move(item));
    }
    wire::GetItemUnreadResp push;
    wire::Unread* unread = push.add_unread();
    unread->set_folderid(folderId);
    unread->set_num(int32_t(members.size()));
    unread->set_time(int32_t(base::Clock::now()));
    wire::FenroPacket notice;
    notice.set_sort(257);
    notice.set_callbackid("");
    notice.set_content(gateway::bytesOf(push));
    send(conn, notice);
  }

  // --- files ---

  // The description of an upload: its file id, the peer (a uid or a group
  // part), and in its ExtContent the length and slice size.
  void fileMeta(Connection& conn, const wire::FenroPacket& packet) {
    wire::Meta meta;
    wire::ExtContent ext;
    if (!meta.ParseFromString(packet.content()) || !ext.ParseFromString(meta.contentext()) || meta.index().empty() ||
        ext.length() < 0) {
      return send(conn, replyTo(packet, kCodeBadRequest, "bad file description"));
    }
    const std::string fid = meta.index();
    auto pending = uploads.find(fid);
    if (store->channelFile(fid) || (pending != uploads.end() && pending->second.uid != conn.uid)) {
      return send(conn, replyTo(packet, kCodeForbidden, "file id taken"));
    }
    if (auto refusal = admitFile(conn, meta)) return refuse(conn, packet, *refusal, "a file for " + meta.to());
    Upload upload;
    upload.uid = conn.uid;
    upload.connection = conn.id;
    upload.meta = meta;
    upload.lastSlice = base::Clock::uptime();
    upload.pieceSize = ext.piecesize() > 0 ? ext.piecesize() : options.pieceSize;
    upload.length = uint64_t(ext.length());
    upload.limit = int((upload.length + uint64_t(upload.pieceSize) - 1) / uint64_t(upload.pieceSize));
    uploads[fid] = std::move(upload);
    if (uploads[fid].limit == 0) finishUpload(conn, fid);
  }

  void fileSlices(Connection& conn, const wire::FenroPacket& packet) {
    wire::FileData data;
    if (!data.ParseFromString(packet.content())) return send(conn, replyTo(packet, kCodeBadRequest, "bad FileData"));
    auto it = uploads.find(data.fid());
    if (it == uploads.end() || it->second.uid != conn.uid) {
      return send(conn, replyTo(packet, kCodeNotFound, "no such upload"));
    }
    Upload& upload = it->second;
    upload.lastSlice = base::Clock::uptime();
    for (const auto& slice : data.slice()) {
      if (slice.index() < 1 || slice.index() > upload.limit) continue;
      upload.slices[slice.index()] = slice.data();
    }
    if (int(upload.slices.size()) == upload.limit) finishUpload(conn, data.fid());
  }

  void finishUpload(Connection& conn, const std::string& fid) {
    Upload upload = std::move(uploads[fid]);
    uploads.erase(fid);
    base::Data bytes;
    for (const auto& [index, data] : upload.slices) bytes.insert(bytes.end(), data.begin(), data.end());
    if (bytes.size() != upload.length) {
      if (firstRefusal(conn, "upload length"))
        PLX_LOG_WARN("gateway: upload {} has {} bytes, {} announced; dropped (not logged again on connection {})", fid,
                     bytes.size(), upload.length, conn.id);
      return;
    }
    store->putChannelFile(fid, bytes, upload.pieceSize);
    allowFile(fid, conn.uid);
    deliverFile(conn, upload.meta);
  }

  // A forward names a file the gateway stores.
  void forward(Connection& conn, const wire::FenroPacket& packet) {
    wire::Meta meta;
    if (!meta.ParseFromString(packet.content())) return send(conn, replyTo(packet, kCodeBadRequest, "bad Meta"));
    // Only a file the sender may fetch itself; any other reads as missing.
    if (!store->channelFile(meta.index()) || !mayReadFile(meta.index(), conn.uid)) {
      return send(conn, replyTo(packet, kCodeNotFound, "no such file"));
    }
    if (auto refusal = admitFile(conn, meta)) return refuse(conn, packet, *refusal, "a file for " + meta.to());
    deliverFile(conn, meta);
  }

  // A file's item goes where a chat item may: to a known user, or to a
  // group the sender belongs to and may speak in; its description is an item
  // like any other (the bytes go by slices).
  std::optional<Refusal> admitFile(Connection& conn, const wire::Meta& description) {
    const std::optional<std::string> groupId = gateway::groupOfPeer(description.to());
    const std::string folderId = groupId ? gateway::groupFolderOf(conn.uid, *groupId)
                                         : conn.uid + std::string(gateway::kConvMarker) + description.to();
    auto found = conversationOf(conn.uid, folderId);
    if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
    if (store->folderMessageIdOfIden(folderId, gateway::idenOf(description))) return std::nullopt;
    return admit(conn.uid, {description.ByteSizeLong()}, limits.itemBytes,
                 recipientFolderOf(std::get<Conversation>(found), conn.uid));
  }

  // Stores the file's item in the sender's folder and the peers', and
  // confirms it to the sender under the file id in a sync reply of its
  // folder. A resend of an item already kept is confirmed with its id.
  void deliverFile(Connection& conn, const wire::Meta& description) {
    const std::string fid = description.index();
    const std::optional<std::string> groupId = gateway::groupOfPeer(description.to());
    if (groupId && !isMember(*groupId, conn.uid)) {
      if (firstRefusal(conn, "file not a member"))
        PLX_LOG_WARN("gateway: {} sent a file to group {} without being a member; dropped (not logged again on "
                     "connection {})",
                     conn.uid, *groupId, conn.id);
      return;
    }
    const std::string folderId =
        groupId ? gateway::groupFolderOf(conn.uid, *groupId) : conn.uid + std::string(gateway::kConvMarker) + description.to();
    wire::Meta item = description;
    item.set_from(conn.uid);
    item.set_to(groupId.value_or(description.to()));
    item.set_content(fid);
    item.set_time(int32_t(base::Clock::now()));
    item.clear_index();
    const int64_t before = folderSize(folderId);
    const int64_t readMark = store->readMark(folderId);
    int64_t next = 0;
    bool more = false;
    wire::SyncResp resp = syncReply(conn, folderId, readMark, 0, &next, &more);
    const std::string iden = gateway::idenOf(description);
    std::string messageId;
    if (auto known = store->folderMessageIdOfIden(folderId, iden)) {
      messageId = *known;
    } else {
      const StoredItem kept = storeItem(folderId, item, iden);
      messageId = kept.messageId;
      writtenBy[folderId][kept.position] = conn.id;
      allowFile(fid, groupId ? std::string(gateway::kGroupPartPrefix) + *groupId : description.to());
      if (groupId) {
        deliverToGroup(*groupId, conn.uid, item, messageId);
      } else if (description.to() != conn.uid) {
        deliverToPeer(conn, description.to(), item, messageId);
      }
    }
    wire::Meta* confirm = resp.add_clientchanges();
    confirm->set_index(fid);
    confirm->set_time(item.time());
    confirm->set_content(messageId);
    if (!more) next = folderSize(folderId);
    resp.set_nextkey(std::to_string(next));
    if (readMark >= before) setReadMark(folderId, folderSize(folderId));
    wire::FenroPacket reply;
    reply.set_sort(2);
    reply.set_callbackid("07");
    reply.set_code(kCodeAccepted);
    reply.set_content(gateway::bytesOf(resp));
    send(conn, reply);
    if (more) pushMore(conn, folderId, next);
  }

  // Uploads that stopped coming are dropped, so what waits here stays
  // bounded by what is being sent now.
  void dropIdleUploads() {
    const double now = base::Clock::uptime();
    std::erase_if(uploads, [&](const auto& entry) {
      if (now - entry.second.lastSlice < limits.uploadIdleSeconds) return false;
      PLX_LOG_INFO("gateway: upload {} of user {} got no slice for {} s; dropped", entry.first, entry.second.uid,
                   int(now - entry.second.lastSlice));
      return true;
    });
  }

  void watchUploads() {
    if (limits.uploadIdleSeconds <= 0) return;
    std::weak_ptr<Impl> weak = shared_from_this();
    queue->after(limits.uploadIdleSeconds / 2, [weak] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      if (!self->server) return;
      self->dropIdleUploads();
      self->watchUploads();
    });
  }

  // --- notices ---

  // A user's notice tells the user's own other connections what was done
  // with a conversation (read it, signed the web out), naming the peer or
  // group as its sender. It never reaches the peer: a peer's read notice
  // would clear the receiver's own unread count of that conversation.
  void userNotice(Connection& conn, const wire::FenroPacket& packet) {
    auto parsed = contentJson(conn, packet);
    if (!parsed) return;
    nlohmann::json notice = std::move(*parsed);
    if (!notice.is_object() || !notice.contains("to")) {
      return send(conn, replyTo(packet, kCodeBadRequest, "bad notice"));
    }
    const std::string to = notice["to"].is_string() ? notice["to"].get<std::string>() : notice["to"].dump();
    const int type = base::json::toInt(notice.value("type", nlohmann::json()));
    if (std::find(std::begin(gateway::kUserNoticeTypes), std::end(gateway::kUserNoticeTypes), type) == std::end(gateway::kUserNoticeTypes)) {
      return refuse(conn, packet, {kCodeForbidden, "notice type not allowed", "notice type"},
                    fmt::format("a notice of type {}", type));
    }
    if (auto refusal = admit(conn.uid, {packet.content().size()}, limits.signalBytes, {}))
      return refuse(conn, packet, *refusal, "a notice");
    send(conn, replyTo(packet, kCodeAccepted));
    if (store->group(to) && !isMember(to, conn.uid)) return;
    notice["from"] = to;  // the conversation it is about, whatever the sender claims
    const wire::FenroPacket push = noticePush(notice);
    for (auto& [id, other] : connections) {
      if (id != conn.id && other->uid == conn.uid) send(*other, push);
    }
    if (to == conn.uid) webSessionNotice(conn.uid, notice);
  }

  // --- web-client sessions ---
  // A user's notice to themselves of type 1000 with "-1" signs their web
  // clients out; every connection of the user is then told with notice 1028.
  static constexpr int kNoticeWebSignOut = 1000;
  static constexpr int kNoticeWebSignedOut = 1028;
  void webSessionNotice(const std::string& uid, const nlohmann::json& notice) {
    if (base::json::toInt(notice.value("type", nlohmann::json())) != kNoticeWebSignOut) return;
    const nlohmann::json content = notice.value("content", nlohmann::json());
    if (!content.is_string() || content.get<std::string>() != "-1") return;
    WebSessions::signOutAll(*store, uid);
    const wire::FenroPacket push =
        noticePush({{"from", uid}, {"to", uid}, {"type", kNoticeWebSignedOut}, {"content", ""}});
    for (auto& [id, other] : connections) {
      if (other->uid == uid) send(*other, push);
    }
  }

  void unreadNumber(Connection& conn, const wire::FenroPacket& packet) {
    auto body = contentJson(conn, packet);
    if (!body) return;
    if (!body->is_object() || !body->contains("num")) return send(conn, replyTo(packet, kCodeBadRequest, "bad number"));
    badges[conn.uid] = base::json::toInt((*body)["num"]);
    send(conn, replyTo(packet, kCodeAccepted));
  }

  // The user's folders with unread items, of those an unread list may name.
  void unreadList(Connection& conn, const wire::FenroPacket& packet) {
    wire::GetItemUnreadResp resp;
    for (const auto& folderId : store->folderIdsWithPrefix(conn.uid + "-")) {
      if (!listable(conn.uid, folderId)) continue;
      wire::Unread u = unreadOf(folderId);
      if (u.num() > 0) *resp.add_unread() = std::move(u);
    }
    send(conn, replyTo(packet, kCodeAccepted, {}, gateway::bytesOf(resp)));
  }

  // --- who may fetch a channel file ---
  void allowFile(const std::string& fid, const std::string& reader) {
    store->with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "INSERT OR IGNORE INTO channel_file_readers (fid, reader) VALUES (?, ?)");
      s.bind(1, fid);
      s.bind(2, reader);
      s.exec();
    });
  }

  // Its sender and recipients (a group's current members) only.
  bool mayReadFile(const std::string& fid, const std::string& uid) const {
    std::vector<std::string> readers = store->with([&](SQLite::Database& db) {
      std::vector<std::string> out;
      SQLite::Statement s(db, "SELECT reader FROM channel_file_readers WHERE fid = ?");
      s.bind(1, fid);
      while (s.executeStep()) out.push_back(s.getColumn(0).getString());
      return out;
    });
    for (const auto& reader : readers) {
      if (reader == gateway::kAnyReader || reader == uid) return true;
      if (reader.starts_with(gateway::kGroupPartPrefix) && isMember(reader.substr(gateway::kGroupPartPrefix.size()), uid)) return true;
    }
    return false;
  }

  void getFile(Connection& conn, const wire::FenroPacket& packet) {
    wire::FileData req;
    if (!req.ParseFromString(packet.content())) return send(conn, replyTo(packet, kCodeBadRequest, "bad FileData"));
    wire::FileData resp;
    resp.set_fid(req.fid());
    auto file = store->channelFile(req.fid());
    // A file the caller may not fetch answers as one that does not exist.
    if (file && !mayReadFile(req.fid(), conn.uid)) file.reset();
    if (!file) return send(conn, replyTo(packet, kCodeNotFound, "no such file", gateway::bytesOf(resp)));
    const base::Data& bytes = file->bytes;
    const size_t piece = size_t(std::max(1, file->pieceSize));
    const int limit = int(std::max<size_t>(1, (bytes.size() + piece - 1) / piece));
    std::vector<int> wanted;
    if (req.slice_size() == 0) {
      for (int i = 1; i <= limit; ++i) wanted.push_back(i);
    } else {
      for (const auto& s : req.slice()) {
        if (s.index() >= 1 && s.index() <= limit) wanted.push_back(s.index());
      }
    }
    for (int index : wanted) {
      size_t begin = std::min(bytes.size(), size_t(index - 1) * piece);
      size_t end = std::min(bytes.size(), begin + piece);
      base::Data data(bytes.begin() + begin, bytes.begin() + end);
      wire::DataSlice* slice = resp.add_slice();
      slice->set_index(index);
      slice->set_limit(limit);
      slice->set_md(base::md5Hex(data));
      slice->set_data(std::string(data.begin(), data.end()));
    }
    send(conn, replyTo(packet, kCodeAccepted, {}, gateway::bytesOf(resp)));
  }
};

std::shared_ptr<Gateway> Gateway::make(GatewayOptions options) {
  auto store = ServiceStore::openTemporary();
  if (!store) {
    PLX_LOG_ERROR("gateway: no temporary store could be made");
    return nullptr;
  }
  return make(std::move(options), std::move(store));
}

std::shared_ptr<Gateway> Gateway::make(GatewayOptions options, std::shared_ptr<ServiceStore> store) {
  return std::make_shared<Gateway>(std::move(options), std::move(store));
}

Gateway::Gateway(GatewayOptions options) : Gateway(std::move(options), ServiceStore::openTemporary()) {}

Gateway::Gateway(GatewayOptions options, std::shared_ptr<ServiceStore> store)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(store))) {}

const std::shared_ptr<ServiceStore>& Gateway::store() const { return impl_->store; }

Gateway::~Gateway() { stop(); }

std::optional<base::Error> Gateway::start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->server) return base::Error::make("GatewayErrorDomain", 1, "already started");
  if (impl_->options.pieceSize <= 0) impl_->options.pieceSize = 51200;
  if (!impl_->privateKeyPem.empty()) {
    // Started before: the clients' credentials and tokens stay valid.
  } else if (!impl_->options.privateKeyPem.empty()) {
    auto pub = gateway::publicPemOf(impl_->options.privateKeyPem);
    if (!pub) return base::Error::make("GatewayErrorDomain", 2, "the private key cannot be read");
    impl_->privateKeyPem = impl_->options.privateKeyPem;
    impl_->publicKeyPem = *pub;
  } else {
    auto pair = CredentialCipher::generateKeyPair();
    if (!pair) return base::Error::make("GatewayErrorDomain", 3, "no key pair could be made");
    impl_->privateKeyPem = pair->privatePem;
    impl_->publicKeyPem = pair->publicPem;
  }
  auto server = net::TcpServer::make(impl_->queue);
  std::weak_ptr<Impl> weak = impl_;
  // Started again after stop(): the same port, so clients reconnect to it.
  const uint16_t port = impl_->options.port != 0 ? impl_->options.port : impl_->port;
  auto error = server->listen(impl_->options.address, port,
                              [weak](std::shared_ptr<net::TcpSocket> socket) {
                                if (auto self = weak.lock()) self->accept(std::move(socket));
                              });
  if (error) return error;
  impl_->server = server;
  impl_->port = server->port();
  impl_->watchUploads();
  PLX_LOG_INFO("gateway: listening on {}:{}", impl_->options.address, impl_->port);
  return std::nullopt;
}

void Gateway::stop() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->server) impl_->server->close();
  impl_->server.reset();
  for (auto& [id, conn] : impl_->connections) {
    conn->closing = true;
    conn->socket->disconnect();
  }
  impl_->connections.clear();
  impl_->writtenBy.clear();
}

uint16_t Gateway::port() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->port;
}

std::string Gateway::publicKeyPem() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->publicKeyPem;
}

void Gateway::addAccount(const std::string& username, const std::string& password, const std::string& uid,
                         nlohmann::json userInfo) {
  std::lock_guard lock(impl_->mutex);
  if (!userInfo.is_object()) userInfo = nlohmann::json::object();
  impl_->store->putAccount({username, password, uid});
  if (!userInfo.empty()) impl_->store->putUser(uid, std::move(userInfo));
}

bool Gateway::loadConfig(const nlohmann::json& config, base::Error* error) {
  auto fail = [&](std::string text) {
    base::setError(error, base::Error::make("GatewayErrorDomain", 4, std::move(text)));
    return false;
  };
  if (!config.is_object()) return fail("the configuration is not a JSON object");
  for (const auto& a : base::json::arrayForKey(config, "accounts")) {
    std::string username = base::json::stringForKey(a, "username");
    std::string password = base::json::stringForKey(a, "password");
    std::string uid = base::json::stringForKey(a, "uid");
    if (username.empty() || password.empty() || uid.empty()) {
      return fail("an account needs username, password and uid");
    }
    addAccount(username, password, uid, base::json::dictForKey(a, "userInfo"));
  }
  for (const auto& i : base::json::arrayForKey(config, "items")) {
    std::string folderId = base::json::stringForKey(i, "folderId");
    if (folderId.empty()) return fail("an item needs a folderId");
    wire::Meta meta;
    meta.set_type(std::string(1, char(uint8_t(base::json::intForKey(i, "type", 1)))));
    meta.set_from(base::json::stringForKey(i, "from"));
    meta.set_to(base::json::stringForKey(i, "to"));
    const nlohmann::json* content = base::json::find(i, "content");
    if (content) meta.set_content(content->is_string() ? content->get<std::string>() : base::json::write(*content));
    addItem(folderId, meta);
  }
  return true;
}

void Gateway::addItem(const std::string& folderId, const wire::Meta& item) {
  std::lock_guard lock(impl_->mutex);
  impl_->storeItem(folderId, item);
}

void Gateway::putFile(const std::string& fid, const base::Data& bytes, int pieceSize) {
  std::lock_guard lock(impl_->mutex);
  impl_->store->putChannelFile(fid, bytes, pieceSize > 0 ? pieceSize : impl_->options.pieceSize);
  impl_->allowFile(fid, std::string(gateway::kAnyReader));
}

std::string Gateway::putFileFor(const base::Data& bytes, int pieceSize, const std::vector<std::string>& readers) {
  std::lock_guard lock(impl_->mutex);
  std::string fid = gateway::newRoomKey();
  if (fid.empty() || impl_->store->channelFile(fid)) return {};
  impl_->store->putChannelFile(fid, bytes, pieceSize > 0 ? pieceSize : impl_->options.pieceSize);
  for (const auto& reader : readers) impl_->allowFile(fid, reader);
  return fid;
}

std::optional<base::Data> Gateway::fileBytes(const std::string& fid) const {
  std::lock_guard lock(impl_->mutex);
  auto file = impl_->store->channelFile(fid);
  if (!file) return std::nullopt;
  return std::move(file->bytes);
}

void Gateway::addGroup(const std::string& groupId, const std::vector<std::string>& members) {
  std::lock_guard lock(impl_->mutex);
  if (members.empty()) {
    impl_->store->putGroup({groupId, std::string(), nlohmann::json::object(), 0});
    impl_->store->removeMember(groupId, std::string());
    return;
  }
  impl_->store->putGroup({groupId, members.front(), nlohmann::json::object(), 0},
                         std::vector<std::string>(members.begin() + 1, members.end()));
}

std::optional<std::vector<std::string>> Gateway::groupMembers(const std::string& groupId) const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->store->group(groupId)) return std::nullopt;
  return impl_->memberUids(groupId);
}

void Gateway::deliverItem(const std::string& folderId, const std::string& toUid, const wire::Meta& item) {
  std::lock_guard lock(impl_->mutex);
  impl_->storeItem(folderId, item);
  impl_->pushUnread(folderId, toUid, 0);
}

std::optional<std::string> Gateway::decryptCredential(const std::string& credential) const {
  std::string pem;
  {
    std::lock_guard lock(impl_->mutex);
    pem = impl_->privateKeyPem;
  }
  // Slow: never under the lock every connection needs.
  if (pem.empty()) return std::nullopt;
  return CredentialCipher::decrypt(credential, pem);
}

void Gateway::notifyUser(const std::string& uid, const nlohmann::json& notice) {
  std::lock_guard lock(impl_->mutex);
  const wire::FenroPacket push = Impl::noticePush(notice);
  bool sent = false;
  for (auto& [id, conn] : impl_->connections) {
    if (conn->uid == uid && !conn->closing) {
      impl_->send(*conn, push);
      sent = true;
    }
  }
  if (sent) return;
  impl_->store->holdNotice(uid, notice);
  const nlohmann::json content = notice.value("content", nlohmann::json());
  impl_->outbox->offer({.recipient = uid,
                        .sender = base::json::stringForKey(notice, "from"),
                        .text = content.is_string() ? content.get<std::string>() : std::string(),
                        .notice = true});
}

PushOutbox& Gateway::pushOutbox() const { return *impl_->outbox; }

std::shared_ptr<SignInThrottle> Gateway::signInThrottle() const { return impl_->throttle; }

void Gateway::setGroupShielded(const std::string& uid, const std::string& groupId, bool shielded) {
  std::lock_guard lock(impl_->mutex);
  if (shielded)
    impl_->shielded.insert({uid, groupId});
  else
    impl_->shielded.erase({uid, groupId});
}

std::optional<int32_t> Gateway::unreadNumberOf(const std::string& uid) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->badges.find(uid);
  if (it == impl_->badges.end()) return std::nullopt;
  return it->second;
}

void Gateway::addCallInvitation(const std::string& fromUid, const std::string& toUid, int32_t time) {
  std::lock_guard lock(impl_->mutex);
  const std::string sip = "INVITE sip:" + toUid + "@sip.parlix.example SIP/2.0\r\nFrom: <sip:" + fromUid +
                          "@sip.parlix.example>\r\n\r\n";
  nlohmann::json signal = {{"from", fromUid},
                           {"to", toUid},
                           {"isInvite", "1"},
                           {"isconference", "0"},
                           {"content", base::base64::encode(base::ByteView(sip))}};
  wire::Meta item;
  item.set_type(std::string(1, char(gateway::kItemSIP)));
  item.set_from(fromUid);
  item.set_to(toUid);
  item.set_time(time);
  item.set_content(signal.dump());
  const std::string folderId = toUid + std::string(gateway::kSipSuffix);
  impl_->storeItem(folderId, item);
  impl_->pushUnread(folderId, toUid, 0);
}

void Gateway::expireTokens() {
  std::lock_guard lock(impl_->mutex);
  impl_->store->expireSessions();
}

void Gateway::setMinClientVersion(std::string version) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.minClientVersion = std::move(version);
}

void Gateway::dropConnectionsMidFrame() {
  std::lock_guard lock(impl_->mutex);
  // An unread push, of which only the first half will arrive.
  wire::GetItemUnreadResp notice;
  wire::Unread* unread = notice.add_unread();
  unread->set_folderid("0-conv-0");
  unread->set_num(1);
  wire::FenroPacket push;
  push.set_sort(257);
  push.set_callbackid("");
  push.set_content(gateway::bytesOf(notice));
  for (auto& [id, conn] : impl_->connections) {
    if (!conn->closing) impl_->writeHalfAndClose(*conn, framePacket(push));
  }
}

void Gateway::setCutRepliesMidFrame(bool cut) {
  std::lock_guard lock(impl_->mutex);
  impl_->cutReplies = cut;
}

void Gateway::setWithholdLogoutReplies(bool withhold) {
  std::lock_guard lock(impl_->mutex);
  impl_->withholdLogout = withhold;
}

// --- Stalled requests ----------------------------------------------------------------

void Gateway::stall(std::string_view callbackId) {
  std::lock_guard lock(impl_->mutex);
  impl_->stalledCallbacks.emplace(callbackId);
}

void Gateway::release() {
  std::weak_ptr<Impl> weak = impl_;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stalledCallbacks.clear();
  }
  // On the sockets' queue, as the packets would have been handled.
  impl_->queue->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex);
    std::vector<std::shared_ptr<Impl::Connection>> held;
    for (const auto& [id, conn] : self->connections)
      if (conn->stalled) held.push_back(conn);
    for (const auto& conn : held) {
      conn->stalled = false;
      self->handlePending(conn);
    }
  });
}

// --- Held send confirmations ---------------------------------------------------------

void Gateway::setHoldSendConfirmations(bool hold) {
  std::lock_guard lock(impl_->mutex);
  impl_->holdConfirmations = hold;
}

size_t Gateway::heldConfirmationCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->heldConfirmations.size();
}

void Gateway::releaseHeldConfirmations() {
  std::lock_guard lock(impl_->mutex);
  for (auto& [id, reply] : impl_->heldConfirmations) {
    auto conn = impl_->connections.find(id);
    if (conn != impl_->connections.end()) impl_->send(*conn->second, reply);
  }
  impl_->heldConfirmations.clear();
}

void Gateway::dropHeldConfirmations() {
  std::lock_guard lock(impl_->mutex);
  impl_->heldConfirmations.clear();
}

std::vector<wire::FenroPacket> Gateway::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

size_t Gateway::openConnectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size();
}

std::vector<wire::Meta> Gateway::folderItems(const std::string& folderId) const {
  std::lock_guard lock(impl_->mutex);
  if (Impl::isMemberListFolder(folderId)) {
    auto list = impl_->memberLists.find(folderId);
    return list == impl_->memberLists.end() ? std::vector<wire::Meta>{} : list->second.items;
  }
  std::vector<wire::Meta> items;
  for (const auto& stored : impl_->store->folderItems(folderId)) {
    wire::Meta item;
    if (item.ParseFromString(stored.bytes)) items.push_back(std::move(item));
  }
  return items;
}

std::set<std::string> Gateway::conferencePresent(const std::string& roomId) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->rooms.present(roomId);
}

std::set<std::string> Gateway::conferenceMuted(const std::string& roomId) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->rooms.muted(roomId);
}

void Gateway::setConferenceEndpoint(std::shared_ptr<ConferenceEndpoint> endpoint) {
  std::lock_guard lock(impl_->mutex);
  impl_->roomCall = std::move(endpoint);
}

void Gateway::conferenceText(const std::string& roomId, const std::string& uid, const std::string& sipText) {
  // The room speaks as itself: the client's tunnel takes room texts by
  // their SIP domain, not by a user's "from".
  nlohmann::json signal = {{"from", roomId},
                           {"to", uid},
                           {"isInvite", "0"},
                           {"isconference", 1},
                           {"content", base::base64::encode(base::ByteView(sipText))}};
  wire::FenroPacket push;
  push.set_sort(769);
  push.set_callbackid("");
  push.set_content(signal.dump());
  std::lock_guard lock(impl_->mutex);
  for (auto& [id, conn] : impl_->connections)
    if (conn->uid == uid) impl_->send(*conn, push);
}

void Gateway::conferenceLegConnected(const std::string& roomId, const std::string& uid) {
  std::lock_guard lock(impl_->mutex);
  impl_->pushConference(impl_->rooms.connected(roomId, uid));
}

void Gateway::conferenceLegEnded(const std::string& roomId, const std::string& uid) {
  std::lock_guard lock(impl_->mutex);
  impl_->pushConference(impl_->rooms.disconnected(roomId, uid));
}

const base::QueuePtr& Gateway::queue() const { return impl_->queue; }

// ---- Presence ----

bool Gateway::isUserConnected(const std::string& uid) const {
  if (uid.empty()) return false;
  std::lock_guard lock(impl_->mutex);
  for (const auto& [id, conn] : impl_->connections) {
    if (conn->uid == uid && !conn->closing) return true;
  }
  return false;
}

}  // namespace parlix::service
