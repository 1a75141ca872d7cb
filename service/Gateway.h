#pragma once
// A small gateway that speaks the channel's frames and packets on 127.0.0.1.
// Tests and the demo run the real SDK against it: it signs accounts in,
// answers keep-alive, close and logout, keeps chat folders with sync keys, delivers items to the peer's folder (or to every other member's
// group folder "<uid>-grou-G$<group id>$1") with an unread push, lists
// unread folders (shielded groups marked "shield"), creates and manages
// groups and lists their members, takes file uploads in slices and forwards
// of stored files, serves files in slices to their sender and recipients,
// passes read notices between users (other kinds come only from the service)
// and keeps each user's last unread number, stores call invitations in the
// callee's SIP folder and answers conference commands of a group's members.
// Group operations follow the routes' rules (AccessRules.h), and nothing a
// user sends reaches a peer who black-listed them: a call of theirs is
// answered busy in that peer's stead, and a conference invitation leaves him
// out. What reaches a user with
// no live channel (a chat item, a held notice) is offered to the push
// outbox (PushOutbox.h), which the gateway calls under its lock.
//
// Accounts, sessions, groups and their members, folders with their items and
// read marks, and uploaded files live in a ServiceStore shared with the HTTP
// API, so they survive a restart on the same data folder. A folder's items
// count as read only once the client confirms them by syncing from a key
// after them. Items stay in the store and are read a page at a time, so the
// gateway's memory does not grow with what it keeps.
//
// What users send is outside input. Items are taken only for
// "<own uid>-conv-<a known user>" and the user's folder of a group they
// belong to (the black list is checked on that user); unread lists name only
// such folders and those the service writes. Items, SIP texts and notices
// have size caps, each user a quota of items and bytes a minute and of what
// of theirs may wait unread for one recipient (ChannelLimits); a sync reply
// holds at most ChannelLimits::syncReplyBytes of items and is followed by an
// unread push when more wait. A resend of an item the sender already stored
// (the same "message_iden") is answered with that message's id. Each kind of
// refusal is logged once per connection.
//
// The gateway's own state lives behind one lock; the sockets deliver on the
// gateway's own serial queue, and the test hooks may be called from any
// thread. A password sign-in's slow part (the credential's RSA decryption
// and the password hash) runs on the global queue, outside the lock and off
// the gateway's queue, while that connection's later packets wait. The gateway calls the store under its lock, so nothing may call the
// gateway while holding the store's lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "service/ConferenceRooms.h"
#include "service/SignInThrottle.h"

namespace parlix::wire {
class FenroPacket;
class Meta;
}  // namespace parlix::wire

namespace parlix::service {

class PushOutbox;
class ServiceStore;

// Codes of the gateway's replies: the handshake's and the requests'.
inline constexpr int kCodeAccepted = 200;
// The callback id of a handshake (a sign-in), for stall().
inline constexpr std::string_view kHandshakeCallbackId = "01";
// A password sign-in is refused with 401; 600 means the account is live on
// another connection (the next attempt takes over).
inline constexpr int kCodeWrongAccount = 401;
inline constexpr int kCodeLiveElsewhere = 600;
inline constexpr int kCodeNeedUpgrade = 601;
inline constexpr int kCodeTokenRefused = 902;
inline constexpr int kCodeTokenExpired = 903;
// A password credential this service's key cannot open: made with the key of
// another service, or of this one before its key changed. Not a wrong
// password: the client tells its user the service changed.
inline constexpr int kCodeUnknownKey = 904;
inline constexpr int kCodeUnauthorized = 401;
inline constexpr int kCodeBadRequest = 400;
inline constexpr int kCodeForbidden = 403;
inline constexpr int kCodeNotFound = 404;

inline constexpr std::string_view kWrongAccountMessage = "用户名或密码错误";
inline constexpr std::string_view kLiveElsewhereMessage = "您的账号已在其他设备登录，是否继续在本机登录？";
inline constexpr std::string_view kSignedOutElsewhereMessage = "您的账号已在其他设备登录，本机已退出";
inline constexpr std::string_view kNeedUpgradeMessage = "客户端版本过低，请升级";
inline constexpr std::string_view kTokenRefusedMessage = "token invalid";
inline constexpr std::string_view kTokenExpiredMessage = "token expired";
inline constexpr std::string_view kUnknownKeyMessage = "credential not made with this service's key";
inline constexpr std::string_view kUnauthorizedMessage = "unauthorized";
// A packet whose content should be JSON and is not (or nests too deeply).
inline constexpr std::string_view kUnreadableContentMessage = "unreadable content";
inline constexpr std::string_view kTooManyAttemptsMessage = "too many wrong passwords, try again later";

// What the channel refuses of a signed-in user's items (chat items in a sync,
// file descriptions, SIP texts, notices). The reply to the request that
// carried them has the code and the text; nothing of that request is kept,
// so the client may show the text beside the items and send them again later.
// A folder that is neither "<own uid>-conv-<a user>" nor the user's own
// folder of a group they belong to, or a group that silenced them.
inline constexpr std::string_view kNoSuchConversationMessage = "no such conversation";
// An item (or a SIP text) larger than the channel carries; files go by the
// file route.
inline constexpr int kCodeItemTooLarge = 413;
inline constexpr std::string_view kItemTooLargeMessage = "消息过大，无法发送";
// Over the sender's items or bytes a minute, or over what may wait unread
// for one recipient.
inline constexpr int kCodeOverQuota = 429;
inline constexpr std::string_view kOverQuotaMessage = "发送过于频繁，请稍后再试";
inline constexpr std::string_view kRecipientBacklogMessage = "对方未读消息过多，请稍后再试";

// The channel's bounds per user; the service reads them from the
// "channel" object of "service_limits" (ConfigRoutes.h): "item_bytes",
// "signal_bytes", "items_per_minute", "bytes_per_minute",
// "unread_items_per_recipient", "unread_bytes_per_recipient",
// "sync_reply_bytes", "upload_idle_seconds". Zero turns a bound off (a sync
// reply is never above a quarter of the client's frame limit).
struct ChannelLimits {
  // One chat item (its whole wire record: a text, a card, a file's
  // description with its thumbnail), and one SIP text, conference command
  // or notice.
  size_t itemBytes = 48 * 1024;
  size_t signalBytes = 16 * 1024;
  // What one user sends in any minute: items, SIP texts and notices, and
  // their bytes.
  size_t itemsPerMinute = 600;
  size_t bytesPerMinute = 4 * 1024 * 1024;
  // What of one sender may wait unread for one recipient: in the one-to-one
  // conversation, and among the recipient's held call invitations.
  size_t unreadItemsPerRecipient = 5000;
  size_t unreadBytesPerRecipient = 32 * 1024 * 1024;
  // A sync reply's items in all; a larger item is passed over. Well below
  // the client's frame limit (kMaxFrameBodySize).
  size_t syncReplyBytes = 1024 * 1024;
  // How long an upload over the channel may wait for its next slice.
  double uploadIdleSeconds = 600;

  // `limits` is the "channel" object; missing keys keep the values above.
  static ChannelLimits from(const nlohmann::json& limits);
};

struct GatewayOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  // The credential key pair's private half (PEM). Empty: a new pair at start.
  std::string privateKeyPem;
  // Clients whose version (second field of "X-WVersion") is lower are told to
  // upgrade (601). Empty: every version is accepted.
  std::string minClientVersion;
  int pieceSize = 51200;
  int missTimeout = 25;
  // One device per account: a sign-in (password, Weibo token or session
  // token) of an account that another device's connection holds is answered
  // 600 and the next attempt takes over (the other connection gets a type-2
  // notice, its session ends and it is closed); a password or Weibo sign-in
  // ends the account's earlier sessions. Off: an account may be signed in on
  // any number of connections and sessions.
  bool oneDevicePerAccount = false;
  // Connections one session token keeps open at once; a newer one closes
  // the oldest.
  size_t maxConnectionsPerSession = 2;
  // Bounds on connections: before sign-in a frame may hold a handshake and
  // little more; a connection that has not signed in by `signInTimeout`
  // seconds, or sent nothing for `idleTimeout` (longer than the client's
  // keep-alive), is closed. Zero turns a time-out off.
  size_t maxFrameBeforeSignIn = 64 * 1024;
  double signInTimeout = 30;
  double idleTimeout = 600;
  // Wrong passwords slow down, then stop, sign-ins per account and address.
  SignInThrottleOptions throttle;
  // Keeps every packet for received() (tests only: it grows without end).
  bool recordPackets = false;
  // How long conference rooms last and when their members are warned.
  ConferenceRoomOptions conference;
  // The service's time zone (seconds east of UTC), which decides whether an
  // hour lies in a user's push window.
  int64_t pushUtcOffsetSeconds = 8 * 3600;
  // Bounds of what users send over the channel. Unset: the store's
  // "service_limits".
  std::optional<ChannelLimits> channel;
};

class Gateway : public std::enable_shared_from_this<Gateway> {
 public:
  struct Account {
    std::string username;
    std::string password;
    std::string uid;
    nlohmann::json userInfo = nlohmann::json::object();
  };

  // On a store of its own in a temporary folder.
  static std::shared_ptr<Gateway> make(GatewayOptions options = {});
  static std::shared_ptr<Gateway> make(GatewayOptions options, std::shared_ptr<ServiceStore> store);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Makes (or reads) the key pair and listens. Port and key are valid after.
  // Started again after stop(), it keeps its key pair and, when it was given
  // no port, listens on the port it had; folders, accounts and sessions are
  // kept as well.
  std::optional<base::Error> start();
  // Stops listening and closes every connection.
  void stop();
  uint16_t port() const;
  std::string publicKeyPem() const;
  const std::shared_ptr<ServiceStore>& store() const;

  void addAccount(const std::string& username, const std::string& password, const std::string& uid,
                  nlohmann::json userInfo = nlohmann::json::object());
  // Reads {"accounts": [{"username", "password", "uid", "userInfo"}],
  //        "items": [{"folderId", "from", "to", "type", "content"}]}.
  bool loadConfig(const nlohmann::json& config, base::Error* error);

  // Appends an item to a folder as if it had been sent there (the gateway
  // fills in a missing index and time).
  void addItem(const std::string& folderId, const wire::Meta& item);
  // A file to serve to anyone's get-file requests, cut into slices of
  // `pieceSize`. Files sent over the channel are served only to their sender
  // and recipients.
  void putFile(const std::string& fid, const base::Data& bytes, int pieceSize);
  // A file the service sends on someone's behalf, under a new id nobody can
  // guess, cut into slices of `pieceSize` and served only to `readers`: uids, or "G$<gid>" for whoever is a
  // member of that group when asking. The new id; empty when none was made.
  std::string putFileFor(const base::Data& bytes, int pieceSize, const std::vector<std::string>& readers);
  // A stored file's bytes (uploaded or put).
  std::optional<base::Data> fileBytes(const std::string& fid) const;

  // A group with these members (the first is its owner).
  void addGroup(const std::string& groupId, const std::vector<std::string>& members);
  // Nothing for an unknown group.
  std::optional<std::vector<std::string>> groupMembers(const std::string& groupId) const;
  // The user's folder of the group counts as shielded in unread lists and pushes.
  void setGroupShielded(const std::string& uid, const std::string& groupId, bool shielded);

  // A user notice (a JSON object) pushed to every connection of `uid`; held
  // in the store and pushed after the next sign-in when none is open.
  void notifyUser(const std::string& uid, const nlohmann::json& notice);

  // Appends an item to a folder of `toUid` and tells that user's
  // connections it is unread.
  void deliverItem(const std::string& folderId, const std::string& toUid, const wire::Meta& item);
  // The password in a credential text made with the gateway's public key.
  std::optional<std::string> decryptCredential(const std::string& credential) const;
  // What slows down and locks wrong passwords; the HTTP API's password
  // checks count there too.
  std::shared_ptr<SignInThrottle> signInThrottle() const;

  // The pushes of what reached users without a live channel: a one-to-one
  // or group chat item, or a held notice.
  PushOutbox& pushOutbox() const;

  // The last unread number the user's client reported.
  std::optional<int32_t> unreadNumberOf(const std::string& uid) const;

  // A call invitation from `fromUid` sent at `time` (seconds since 1970),
  // stored as a SIP item in the callee's folder "<uid>-sip-stack"; a callee
  // that is connected is told at once, otherwise it is listed as unread at
  // the next sign-in.
  void addCallInvitation(const std::string& fromUid, const std::string& toUid, int32_t time);

  // Tokens it issued stop being accepted: a token sign-in is refused with 903
  // unless its refresh token is still good.
  void expireTokens();
  void setMinClientVersion(std::string version);

  // Writes the first half of a frame to every open connection, then closes it.
  void dropConnectionsMidFrame();
  // From now on every reply is cut the same way (half a frame, then close).
  void setCutRepliesMidFrame(bool cut);

  // Packets of `callbackId` (kHandshakeCallbackId: the sign-in) are taken in
  // but not handled until release(): the client sees a request that waits.
  // What a connection sends after such a packet waits behind it.
  void stall(std::string_view callbackId);
  void release();

  // While on, a logout request is neither answered nor acted on: its session
  // and connection stay as they were (a client waiting for the answer).
  void setWithholdLogoutReplies(bool withhold);

  // Held send confirmations, for tests of a confirmation lost with the
  // channel. While holding, a sync that carries the client's own items still
  // stores and delivers them, but its reply (the confirmation) is kept back
  // and the items stay unread to their writer, which has not confirmed them:
  // its next sign-in is handed them back. Released replies go out on their
  // connection when it is still open; dropped ones are forgotten.
  void setHoldSendConfirmations(bool hold);
  size_t heldConfirmationCount() const;
  void releaseHeldConfirmations();
  void dropHeldConfirmations();

  // Every packet received, in order, over all connections; empty unless the
  // options' recordPackets is on.
  std::vector<wire::FenroPacket> received() const;
  size_t openConnectionCount() const;
  // The items of a folder, in order.
  std::vector<wire::Meta> folderItems(const std::string& folderId) const;

  // Who is in a conference room's call, and who there is muted.
  std::set<std::string> conferencePresent(const std::string& roomId) const;
  std::set<std::string> conferenceMuted(const std::string& roomId) const;

  // The rooms' call. Without one, the legs' texts are acknowledged and go
  // nowhere.
  void setConferenceEndpoint(std::shared_ptr<ConferenceEndpoint> endpoint);
  // From the endpoint (any thread, never inside its own calls above): a
  // SIP text of the room to `uid`'s leg, and the leg connected or ended.
  void conferenceText(const std::string& roomId, const std::string& uid, const std::string& sipText);
  void conferenceLegConnected(const std::string& roomId, const std::string& uid);
  void conferenceLegEnded(const std::string& roomId, const std::string& uid);

  // The queue the sockets deliver on.
  const base::QueuePtr& queue() const;

  // ---- Presence (online counts of chat rooms) ----
  // Whether `uid` has a signed-in connection open now.
  bool isUserConnected(const std::string& uid) const;

  struct Impl;
  explicit Gateway(GatewayOptions options);
  Gateway(GatewayOptions options, std::shared_ptr<ServiceStore> store);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace parlix::service
