#pragma once
// The messaging SDK's facade: set-up, sign-in, the channel's control
// requests, sending and fetching, and the plain HTTP helpers.
//
// Threads. Every operation runs on the caller's thread, one at a time, and
// only hands work on: the session and the gateway connection write on the
// connection queue, and results come back through the delegate. No
// operation waits on another queue (the engine calls in from the main queue
// and from the callback queue, which itself waits on the main queue), so a
// delegate callback may call the facade again without deadlocking.
//
// The application uses the shared instance; tests make their own instances
// (one per simulated client) with make().

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "sdk/Network/ChannelTransport.h"
#include "sdk/Network/Request/ShortRequestDelegate.h"

namespace parlix {

class HttpConnection;
class ReachabilityManager;
class SessionManager;
class SIPManager;
class SdkContext;
struct YondaSDKDelegate;

class YondaSDK : public ShortRequestDelegate, public std::enable_shared_from_this<YondaSDK> {
 public:
  static constexpr std::string_view kQueueName = "syncServer";

  // What a test replaces; the defaults are those of the real client.
  struct Options {
    // Default: TCP sockets.
    ChannelTransportFactory transportFactory;
    // Default: the gateway hosts of the configured platform.
    std::function<std::vector<std::string>()> gatewayHosts;
    // Default: the shared SIP bridge.
    std::shared_ptr<SIPManager> sipManager;
    // Probe before a reconnect; default: a ping of the gateway host.
    std::function<void(const std::string& host)> ping;
    // Follow the device's network and tell the session (off for tests that
    // run several instances in one process).
    bool watchReachability = true;
    // The client's settings, connection state and SIP bridge. Default: the
    // application's default context (with `sipManager` when one is given).
    std::shared_ptr<SdkContext> context;
  };

  static YondaSDK& sharedInstance();
  static std::shared_ptr<YondaSDK> sharedInstancePtr();
  static std::shared_ptr<YondaSDK> make();
  static std::shared_ptr<YondaSDK> make(Options options);
  ~YondaSDK() override;
  YondaSDK(const YondaSDK&) = delete;
  YondaSDK& operator=(const YondaSDK&) = delete;

  // --- Set-up ---------------------------------------------------------------
  // Stores the client settings (when `clientId` is not empty), checks the
  // working folder (21 missing, 24 not a folder) and creates the session and
  // the connection. Does nothing and succeeds when already set up.
  bool init(const std::string& workFolder, int32_t platform, const std::string& channel, const std::string& clientId,
            const std::string& version, const std::string& language, std::shared_ptr<YondaSDKDelegate> delegate,
            base::Error* error);
  // Tears the set-up down and discards the SDK's shared settings and
  // statistics; init() sets it up again.
  void unInityonda();
  bool isSetUp() const;

  // Signed in and the set-up done.
  bool isRunning() const;
  // The guard of every channel request: 13 while not running, 31 while the
  // channel is down.
  bool isRunning(base::Error* error) const;
  // The signed-in user's uid; empty before a sign-in.
  std::string userId() const;

  // --- Sign-in and the channel ------------------------------------------------
  // 11 when name or password is missing, 13 before init(). The result comes
  // as onyondaAuth. `onBackGround` turns automatic reconnection on for the
  // sign-in itself; once signed in it is on either way.
  bool yondaLogin(const std::string& username, const std::string& password, bool onBackGround, double timeout,
                  base::Error* error);
  bool yondaLoginWithToken(const std::string& token, const std::string& refreshToken, bool onBackGround,
                           double timeout, base::Error* error);
  // Results come as onLogout / onPreClose / onKeepAlive / onClose, or
  // onTimeout with the request's fixed tag. Logout, close and pre-close turn
  // automatic reconnection off (a scheduled attempt goes too); keep-alive,
  // while signed in, turns it on again.
  void yondaLogout(double timeout);
  void yondaPreClose(double timeout);
  void yondaKeepAlive(double timeout);
  void yondaClose(double timeout);
  // Reconnects at once, with automatic reconnection on.
  void yondaReconnect();
  // The password of later handshakes; 11 when none is given.
  bool yondaResetPassword(const std::optional<std::string>& password, base::Error* error);

  static std::optional<std::string> yondaGetAuthString(const std::optional<std::string>& text);
  // "MAuth " and the session token, or nothing before a sign-in.
  std::optional<std::string> yondaGetMAuth() const;
  std::string getXWVersion() const;

  // --- Plain HTTP -------------------------------------------------------------
  // Hands the request to the SDK's HTTP client; the reply comes as
  // onShortResponse (or onTimeout) with `callbackId`. Checks neither the
  // channel nor the network.
  bool fenroShortRequest(const std::string& request, const std::string& method, const std::string& params,
                         int32_t callbackId, double timeout, const std::string& fileType,
                         const std::optional<base::Data>& fileData, const nlohmann::json& customHeader,
                         base::Error* error);
  static std::optional<base::Data> sendRequestWithMethod(const std::string& method, const std::string& url,
                                                         const nlohmann::json& body,
                                                         const nlohmann::json& customHeader, double timeout,
                                                         base::Error* error);
  static nlohmann::json PBdecode(const base::Data& bytes);

  // --- Items --------------------------------------------------------------------
  // Each checks isRunning(error) first; results come for `tag`.
  bool yondaSendMsg(const std::string& toUid, const base::Data& body, const base::Data& extBody, int32_t tag,
                    int32_t type, double timeout, base::Error* error);
  // `sequenceNo` -1 marks the last piece of a span.
  bool yondaSendVoice(const std::string& toUid, const std::string& spanId, int32_t sequenceNo,
                      const std::optional<base::Data>& content, const std::optional<base::Data>& ext, int32_t tag,
                      double timeout, base::Error* error);
  // A new voice span id: own uid, peer id, time in milliseconds, a random
  // number 1000–1999, joined by "-".
  std::string getVoiceSpanId(const std::string& peerId) const;
  // The same into a group's folder; results come like those of a chat item.
  bool yondaSendGroupMsg(const std::string& groupId, const base::Data& body, const base::Data& extBody, int32_t tag,
                         int32_t type, double timeout, base::Error* error);
  bool yondaSendGroupVoice(const std::string& groupId, const std::string& spanId, int32_t sequenceNo,
                           const std::optional<base::Data>& content, const std::optional<base::Data>& ext,
                           int32_t tag, double timeout, base::Error* error);

  // A notice {"from", "to", "type", "content"} to a user or a group id; no
  // result is reported.
  bool yondaSendNoticeMessage(const std::string& peerId, int32_t type, const std::string& content,
                              base::Error* error);
  // Tells the service the application's badge number.
  bool yondaSetUnreadNumber(int32_t number, int32_t tag, base::Error* error);

  // --- Files --------------------------------------------------------------------
  // Uploads the file at `path` in slices of the configured piece size, with
  // the thumbnail read from `nailpath` (none when empty). Returns the file id
  // it assigned, or nothing: 13/31 as every request, 21 when the file or the
  // thumbnail is missing, 22 when the thumbnail is above kMaxThumbnailBytes.
  // Each slice written is reported as onFileProgress (slice, count); the end
  // as onSendFile or onTimeout.
  std::optional<std::string> yondaSendFileWithThumbnail(const std::string& toUid, const std::string& path,
                                                        const std::string& nailpath, const base::Data& extBody,
                                                        int32_t tag, int32_t filetype, double timeout,
                                                        base::Error* error);
  std::optional<std::string> yondaSendGroupFileWithThumbnail(const std::string& groupId, const std::string& path,
                                                             const std::string& nailpath, const base::Data& extBody,
                                                             int32_t tag, int32_t filetype, double timeout,
                                                             base::Error* error);
  // Sends a file the service already stores, by its id, length and slice
  // size (0: the configured one). Returns the file id; 11 without one. The end
  // comes as onForward or onTimeout.
  std::optional<std::string> yondaForwardFileWithThumbnail(const std::string& toUid, const std::string& fid,
                                                           const std::string& path, const std::string& nailpath,
                                                           const base::Data& extBody, int32_t tag, int32_t filetype,
                                                           uint64_t fileLength, uint32_t piecesize, double timeout,
                                                           base::Error* error);
  std::optional<std::string> yondaForwardGroupFileWithThumbnail(const std::string& groupId, const std::string& fid,
                                                                const std::string& path, const std::string& nailpath,
                                                                const base::Data& extBody, int32_t tag,
                                                                int32_t filetype, uint64_t fileLength,
                                                                uint32_t piecesize, double timeout,
                                                                base::Error* error);
  static constexpr size_t kMaxThumbnailBytes = 32768;

  // Downloads into the working folder under the file id: in slices from
  // `index`, or whole.
  bool yondaGetFile(const std::string& fileId, uint64_t fileLength, uint32_t pieceSize, int32_t tag, uint32_t index,
                    double timeout, base::Error* error);
  bool yondaGetFile(const std::string& fileId, uint64_t fileLength, int32_t tag, double timeout, base::Error* error);

  // --- Shielded groups ------------------------------------------------------------
  // Enters a shielded group whose chat opened: its items are fetched from
  // `messageId` on and arrive as received items; unread numbers are no
  // longer reported for it. Leaving it turns that back.
  void syncBlockGroup(const std::string& groupId, const std::string& messageId);
  void exitBlockGroup(const std::string& groupId);
  // Fetches the group's pending items now.
  void syncGroup(const std::string& groupId);

  // --- Received items ---------------------------------------------------------------
  // Fetches again, from their last confirmed keys, the folders whose last
  // received items the delegate did not keep (onSyncItemsHanded).
  void syncUnkeptFolders();
  // The entered groups; nothing before the first entry.
  std::optional<std::vector<std::string>> getEnterGroups() const;

  // --- SIP bridge -------------------------------------------------------------------
  // The tunnel's local UDP port (0 while not bound), and the SIP core's own
  // port that tunnelled signals go to.
  int32_t getyondaPort() const;
  void setSipMediaPort(int32_t port);

  // --- Conferences --------------------------------------------------------------
  // Each checks isRunning(error); those that take users refuse a missing or
  // empty list with 11. The answer comes as onReceiveConfeneceCallback with
  // the command number as type.
  bool yondaConferenceRequestRoomWithGroupID(const std::string& groupId, const std::string& myuid,
                                             base::Error* error);
  bool yondaConferenceInviteUsers(const std::vector<std::string>& users, const std::string& groupId,
                                  const std::string& roomId, const std::string& key, base::Error* error);
  bool yondaConferenceFetchUsersinRoom(const std::string& roomId, const std::string& groupId, base::Error* error);
  bool yondaConferenceKickUsers(const std::vector<std::string>& users, const std::string& roomId, base::Error* error);
  bool yondaConferenceMuteUsers(const std::vector<std::string>& users, const std::string& roomId, base::Error* error);
  bool yondaConferenceUnmuteUsers(const std::vector<std::string>& users, const std::string& roomId,
                                  base::Error* error);

  // --- For tests ------------------------------------------------------------------
  std::shared_ptr<SessionManager> session() const;
  std::shared_ptr<HttpConnection> connection() const;
  SdkContext& context() const { return *context_; }
  const base::QueuePtr& queue() const { return queue_; }

  // ShortRequestDelegate: passed on to the delegate (main queue).
  void onTimeout(int32_t callbackId, const base::Error& error) override;
  void onShortResponse(const std::optional<std::string>& response, int32_t callbackId,
                       const std::optional<base::Error>& error) override;

 private:
  explicit YondaSDK(Options options);

  // Runs `task` on the calling thread, after any operation running on
  // another thread. The task must not wait on a queue.
  void onServer(const std::function<void()>& task) const;
  struct Parts {
    std::shared_ptr<SessionManager> session;
    std::shared_ptr<HttpConnection> connection;
    std::shared_ptr<YondaSDKDelegate> delegate;
  };
  Parts parts() const;
  // The common part of both sign-ins: refused while not set up.
  bool startSignIn(bool onBackGround, base::Error* error, const std::function<void(HttpConnection&)>& start);
  // Runs `send` when running (and, with `users`, when the list is not
  // empty).
  bool conferenceCommand(const std::vector<std::string>* users, base::Error* error,
                         const std::function<void(SessionManager&)>& send);
  // Runs `send` when running.
  bool whenRunning(base::Error* error, const std::function<void(SessionManager&)>& send);
  SIPManager& sip() const;
  // Checks and reads the file and thumbnail of an upload, then hands it on.
  std::optional<std::string> sendFileTo(const std::string& to, const std::string& path, const std::string& nailpath,
                                        const base::Data& extBody, int32_t tag, int32_t filetype, double timeout,
                                        base::Error* error);
  std::optional<std::string> forwardFileTo(const std::string& to, const std::string& fid,
                                           const std::string& nailpath, const base::Data& extBody, int32_t tag,
                                           int32_t filetype, uint64_t fileLength, uint32_t piecesize, double timeout,
                                           base::Error* error);
  // Reads the thumbnail at `nailpath` (empty: none) into `out`; false with
  // 21 or 22 filled.
  static bool readThumbnail(const std::string& nailpath, base::Data& out, base::Error* error);
  std::string newFileId() const;

  Options options_;
  const std::shared_ptr<SdkContext> context_;
  base::QueuePtr queue_;
  // Keeps the operations one at a time; held only while one runs.
  mutable std::recursive_mutex serverMutex_;

  mutable std::mutex mutex_;  // guards the members below
  bool setUp_ = false;
  std::string workFolder_;
  std::shared_ptr<SessionManager> session_;
  std::shared_ptr<HttpConnection> connection_;
  std::shared_ptr<YondaSDKDelegate> delegate_;
  std::shared_ptr<ReachabilityManager> reachability_;
};

}  // namespace parlix
