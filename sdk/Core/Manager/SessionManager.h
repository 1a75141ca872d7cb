#pragma once
// The session's side of the gateway channel: the table of pending requests
// and their timers, the reply handlers that end requests and raise the delegate
// callbacks, disconnection and reconnect back-off, the connection state,
// downloads in slices and write confirmations.
//
// Threads. Replies, confirmations, write time-outs, sends and downloads run on
// the connection queue. Request timers fire on the main queue and hand the
// time-out to the connection queue (async, never waiting), so a reply and a
// time-out of one request are ordered there and the request ends once.
// Operations that end requests check that they run on the connection queue
// (assertOnConnectionQueue). The pending table and the folder-sync state
// still sit behind one mutex, held only while they are read or changed:
// the facade, the connection's set-up and tests arm timers and read them
// from other threads (setupTimerWithTimeout, isLive, pendingCounts); it is
// never held while a callback runs or a queue is waited on. Callbacks are
// queued on "synccallbackqueue" (in order, never waited for: the delegate may
// itself wait on the main queue), except onSendMsg (the connection queue) and
// onTimeout (the main queue).
//
// Every operation that the gateway connection calls is virtual so that tests
// can record it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "sdk/Network/HttpConnectionDelegate.h"

namespace parlix {

namespace base {
struct Notification;
}

namespace wire {
class SyncResp;
class GetItemUnreadResp;
class FileData;
}  // namespace wire

class HttpConnection;
class FileMetaMessage;
class SdkContext;
class YondaSDK;
struct YondaSDKDelegate;

class SessionManager : public HttpConnectionDelegate, public std::enable_shared_from_this<SessionManager> {
 public:
  // Fixed write tags of the session's own requests.
  static constexpr long kLoginTag = -1;
  static constexpr long kKeepAliveTag = -2;
  static constexpr long kCloseTag = -3;
  static constexpr long kLogoutTag = -4;
  static constexpr long kPreCloseTag = -5;

  static constexpr std::string_view kCallbackQueueName = "synccallbackqueue";
  static constexpr std::string_view kMissCallNotification = "kNotificationMissCallFromUser";

  // Folder id markers.
  static constexpr std::string_view kSubFolderKind = "-sub-";
  static constexpr std::string_view kPubFolderKind = "-pub-";
  static constexpr std::string_view kConvFolderKind = "-conv-";
  static constexpr std::string_view kGroupFolderKind = "-grou-";
  static constexpr std::string_view kSystemConvFolderKind = "system-conv-";
  static constexpr std::string_view kSipFolderKind = "-sip-stack";
  static constexpr std::string_view kGroupFolderPrefix = "-grou-G$";
  static constexpr std::string_view kGroupMembersFolderSuffix = "-prop-GMembers";
  static constexpr std::string_view kGroupPartPrefix = "G$";
  static constexpr std::string_view kGroupPartSuffix = "$1";

  static constexpr std::string_view kGroupCreatePrefix = "GC-";
  static constexpr std::string_view kGroupManagePrefix = "GM-";

  // Request index counter.
  static constexpr unsigned long kFirstUuid = 10000;
  static constexpr unsigned long kMaxUuid = 100000000;
  // Unread folder syncs and the follow-up slice requests of a download.
  static constexpr double kFolderSyncTimeout = 5.0;
  static constexpr double kSliceRequestTimeout = 5.0;
  // A download with more slices than this goes in batches.
  static constexpr uint32_t kWholeFileMaxSlices = 5;
  static constexpr double kConferenceTimeout = 20.0;
  static constexpr double kNoticeWriteTimeout = 20.0;
  // A folder sync without a reply for this long no longer holds the folder.
  static constexpr double kStaleFolderSync = 15.0;

  // `context`: the client's settings, connection state and SIP bridge; null
  // means the application's default context.
  explicit SessionManager(std::shared_ptr<SdkContext> context = nullptr);
  ~SessionManager() override;
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // `initWithCachePath:queue:instance:`: the folder downloads are written to,
  // the connection queue, and the SDK instance passed to every callback.
  // Registers for the missed-call notification.
  void initWithCachePath(std::string cachePath, base::QueuePtr queue, YondaSDK* instance);
  void setDelegate(std::shared_ptr<YondaSDKDelegate> delegate);
  std::shared_ptr<YondaSDKDelegate> delegate() const;
  YondaSDK* instanceServer() const;
  const base::QueuePtr& serverCallbackQueue() const { return callbackQueue_; }
  // The queue replies and sends run on (null before set-up).
  base::QueuePtr connectionQueuePtr() const { return connectionQueue(); }
  std::string cachePath() const;

  SdkContext& context() const { return *context_; }

  // The gateway connection the session writes through; the session owns it
  // and is its delegate.
  void setClient(std::shared_ptr<HttpConnection> client);
  std::shared_ptr<HttpConnection> client() const;

  // `setUserInfo:`: uid, contact and root folders, running.
  void setUserInfo(const std::string& uid) override;

  // --- What the connection asks of the session (HttpConnectionDelegate) ------
  int connectionState() const override;
  bool isReceived() const override;
  void setSessionConnected(bool connected) override { isConnected = connected; }
  bool isRetrying() const override { return isRetry; }
  void setRetrying(bool retry) override;
  bool isOnWiFi() const override;
  HandShakeMessage::ClientFields handshakeFields() const override;
  // Stores "MAuth " + token, the user id and the configuration in the settings.
  void didAcceptHandshake(const nlohmann::json& reply) override;
  void didRenewToken(const std::string& token) override;
  // The handshake's configuration: "conf" ("pieceSize", "missTimeout"),
  // "systemTime" and "userInfo"; what is missing or null is left as it is.
  void getServiceConfig(const nlohmann::json& config);
  void didWriteBytes(size_t count) override;
  void didReadBytes(size_t count) override;
  void recvSIPMessage(const base::Data& content, int64_t time) override;
  void recvSIPMessageCallback(const base::Data& content) override;
  // Fetches the folders with unread items (shielded groups only when
  // entered) and reports the counts by user, group and shielded group.
  void onUnreadList(const wire::GetItemUnreadResp& list) override;

  // --- Folder ids -----------------------------------------------------------
  // "G$<group id>$1": the group's part of its folder id, and the peer of a
  // file sent to the group.
  static std::string groupPart(const std::string& groupId);
  // "<uid>-conv-<peer>" and "<uid>-grou-G$<group id>$1" of the signed-in user.
  std::string conversationFolder(const std::string& peer) const;
  std::string groupFolder(const std::string& groupId) const;
  static bool isFolder(std::string_view folderId, std::string_view kind);
  static bool isSubFolder(std::string_view f) { return isFolder(f, kSubFolderKind); }
  static bool isPubFolder(std::string_view f) { return isFolder(f, kPubFolderKind); }
  static bool isConvFolder(std::string_view f) { return isFolder(f, kConvFolderKind); }
  static bool isGroupFolder(std::string_view f) { return isFolder(f, kGroupFolderKind); }
  static bool isSystemConvFolder(std::string_view f) { return isFolder(f, kSystemConvFolderKind); }
  static bool isSipFolder(std::string_view f) { return isFolder(f, kSipFolderKind); }
  // The text between "-grou-G$" and the next "$"; nothing without both.
  static std::optional<std::string> getGroupId(std::string_view folderId);
  // The text before "-prop-GMembers"; nothing without the marker.
  static std::optional<std::string> getGroupIdFromPropFolder(std::string_view folderId);

  // --- Request indexes and timers -------------------------------------------
  // The next request index: process-wide, from 10001, back to 10000 once it
  // passes 100000000.
  static unsigned long uuid();
  // One-shot timer on the main queue under the tag ("%ld"); firing calls
  // doTimeout(tag). A time-out of 0 or less starts nothing.
  void setupTimerWithTimeout(double timeout, long tag) override;
  void releaseTimer(const std::string& tagText);
  // A request is live while its timer entry exists.
  bool isLive(const std::string& tagText) const;

  // --- Queue confinement --------------------------------------------------------
  // Logs and counts a call that is not on the connection queue (no-op without
  // one). Active in debug builds, and where a test turns it on.
  void assertOnConnectionQueue(const char* operation) const;
  // Returns the previous setting.
  static bool setQueueChecksForTesting(bool enabled);
  static size_t queueViolationsForTesting();

  // --- Connection state -----------------------------------------------------
  // Stores the state in StateManager at once and reports onConnectState
  // asynchronously on the callback queue.
  void changeState(int state) override;

  // --- Replies of the session's own requests --------------------------------
  void doKeepAlive(std::optional<base::Error> error) override;
  void doPreClose(std::optional<base::Error> error) override;
  void doClose(std::optional<base::Error> error) override;
  void doLogout(std::optional<base::Error> error) override;
  void doAuthWithError(std::optional<base::Error> error) override;
  void doConnected() override;
  void doDisconnection(std::optional<base::Error> error) override;

  // --- Ends of pending requests ---------------------------------------------
  void doSendMsgWithTag(const std::string& tag, int32_t time, const std::optional<std::string>& messageId,
                        std::optional<base::Error> error);
  void doSendFileWithTag(const std::string& tag, int32_t time, const std::optional<std::string>& messageId,
                         std::optional<base::Error> error);
  void doForwardWithTag(const std::string& tag, int32_t time, const std::optional<std::string>& messageId,
                        std::optional<base::Error> error);
  void doGetFile(const std::optional<std::string>& tag, const std::string& fid, std::optional<base::Error> error);
  void doAppService(const std::string& callbackId, const base::Data& content, std::optional<base::Error> error);
  // A request timer fired (main queue).
  void doTimeout(long tag);
  // Confirms one of the user's own items (index or file id).
  void doCallbackFlow(const std::string& index, int32_t time, const std::string& messageId);
  long getTagWithGroupPrefix(std::string_view prefix, const std::optional<std::string>& callbackId);

  // --- Replies and pushes ----------------------------------------------------
  void doCreateGroup(const base::Data& content, const std::string& callbackId) override;
  void doManageGroup(const base::Data& content, const std::string& callbackId) override;
  void doNoticeCallback(const base::Data& content) override;
  void doCallbackApp(const std::string& callbackId, const base::Data& content) override;
  void addSyncKey(const std::string& key, const std::string& folderId) override;
  void doSyncContentFlow(const wire::SyncResp& response) override;
  void onProcessNotice(const wire::GetItemUnreadResp& notice) override;
  void onProcessGetFileData(const wire::FileData& fileData) override;
  void onReceiveConfeneceCallback(const base::Data& content) override;
  void conferenceExpiredRoomID(const std::string& roomId, const std::string& key) override;

  // --- Unread items -----------------------------------------------------------
  void processUnreadMsgAfterLogin() override;
  void processUnreadMsg(const std::string& folderId) override;
  // `onRecvUnreadNumber:withGroup:`: counts by user and by group, each
  // {id: {"num": n, "time": t}}.
  void onRecvUnreadNumber(const nlohmann::json& userCounts, const nlohmann::json& groupCounts) override;
  void onRecvUnreadNumberWithBlockGroup(const nlohmann::json& blockGroupCounts) override;
  // Shielded groups whose chat is open; nothing before the first entry.
  std::optional<std::vector<std::string>> getEnterGroups() override;
  // Enters a shielded group (its items are fetched from then on) and syncs
  // its folder: from the folder's stored key, else from `messageId`, else
  // from the start. Leaving it reports only its unread numbers again.
  void syncBlockGroup(const std::string& groupId, const std::string& messageId);
  void exitBlockGroup(const std::string& groupId);
  // Syncs the group's folder now.
  void syncGroup(const std::string& groupId);
  // Syncs the folders whose last reply's items the delegate did not keep.
  void syncUnkeptFolders();
  std::set<std::string> unkeptFoldersForTesting() const;
  virtual void missCallFromUser(const base::Notification& notification);
  // The folder sync is done with this folder: when another was wanted while
  // it ran, sync again from the stored key. Called after each sync reply.
  void finishNoticeSync(const std::string& folderId);
  // A sync reply that names no folder (refused, empty or unreadable) ends
  // the oldest folder sync in flight: the gateway answers syncs in order.
  void folderSyncFailed() override;

  // The network became reachable or not.
  void setIsReachability(bool reachable);

  // --- Socket writes ------------------------------------------------------------
  void onReceiveSocketWriteTag(long tag) override;
  void doWriteTimeoutCallback(long tag) override;
  void doWriteFailedCallback(long tag, const base::Error& error) override;

  // --- Requests (all written on the connection queue) -------------------------
  void sendKeepAlive(double timeout) override;
  void sendPreClose(double timeout);
  void sendClose(double timeout);
  void sendLogout(double timeout);
  // A chat item of item type `type` into the conversation with `to`, or
  // into the group's folder. A non-empty `ext` travels as an ExtContent.
  void sendMessage(const std::string& to, int type, long tag, const base::Data& content, const base::Data& ext,
                   double timeout);
  void sendGroupMessage(const std::string& groupId, int type, long tag, const base::Data& content,
                        const base::Data& ext, double timeout);
  void sendVoice(const std::string& to, const base::Data& content, const base::Data& ext, const std::string& spanId,
                 int32_t sequenceNo, long tag, double timeout);
  void sendGroupVoice(const std::string& groupId, const base::Data& content, const base::Data& ext,
                      const std::string& spanId, int32_t sequenceNo, long tag, double timeout);
  // A notice {"from", "to", "type", "content"} to a user (or a group id); no
  // reply is awaited.
  void sendNotice(const std::string& to, int32_t type, const std::string& content);
  // The unread-number notice {"type", "num" (text), "tag"}.
  void sendUnreadNumber(int32_t type, int32_t num, long tag);
  // A file upload: its description (carrying the file id as index), then its
  // bytes in slices of the configured piece size, each written under its own
  // index; each slice's write is reported as onFileProgress (slice, count).
  // `to` is a peer uid or a group part (groupPart()). False (nothing sent)
  // when the file cannot be read or a field is missing.
  bool sendFile(const std::string& filePath, const std::string& fid, const std::string& to, int32_t type,
                const base::Data& thumbnail, const base::Data& ext, long tag, double timeout);
  // Forwards a file the gateway already stores.
  void forwardFile(const std::string& fid, const std::string& to, int32_t type, uint32_t length,
                   const base::Data& thumbnail, const base::Data& ext, uint32_t pieceSize, long tag, double timeout);
  void createGroup(const std::string& groupName, long tag, double timeout);
  void manageGroup(const std::string& groupId, const std::string& members, uint8_t type, long tag, double timeout);
  void getGroupMembers(const std::string& groupId, long tag, double timeout);
  void sendAppService(const std::string& jsonRequest, long tag, double timeout);
  // Downloads: sliced when the file has more than 5 slices.
  void getFile(const std::string& fid, uint64_t fileLength, uint32_t pieceSize, long tag, uint32_t index,
               double timeout);
  void getFile(const std::string& fid, uint64_t fileLength, long tag, double timeout);

  // --- Conference commands ------------------------------------------------------
  // Each writes a conference packet (callback id "26") with a 20 s write
  // time-out: the JSON command {"cmd": n, "from": uid, and "groupid",
  // "roomid", "key", "users" as the command needs}. 1 request a room,
  // 2 invite, 7 fetch the members, 4 kick, 5 mute, 6 unmute.
  void conferenceRequestRoomWithGroupID(const std::string& groupId);
  void conferenceInviteUsers(const std::vector<std::string>& users, const std::string& groupId,
                             const std::string& roomId, const std::string& key);
  void conferenceFetchUsersinRoom(const std::string& roomId, const std::string& groupId);
  void conferenceKickUsers(const std::vector<std::string>& users, const std::string& roomId);
  void conferenceMuteUsers(const std::vector<std::string>& users, const std::string& roomId);
  void conferenceUnmuteUsers(const std::vector<std::string>& users, const std::string& roomId);

  // --- Reconnect ---------------------------------------------------------------
  // Delay before the next attempt by the count of attempts so far.
  static double reconnectDelay(int retryCount);
  void reConnect();
  void resetRunningResources();
  // Drops a scheduled reconnect attempt (retrying turned off).
  void cancelReconnect();
  bool isReconnectScheduled() const;

  // --- Flags, read and written by the connection and the facade -------------
  std::atomic<bool> isConnected{false};
  std::atomic<bool> isRetry{true};
  std::atomic<int> retryConnectTimes{0};
  std::atomic<bool> isRunning{false};

  std::string userId() const;
  void setUserId(std::string uid);
  std::string contactFolder() const;
  std::string rootFolder() const;
  // The next sync key stored for a folder, if any.
  std::optional<std::string> syncKey(const std::string& folderId) const;

  // --- Pending tables, read for tests and the facade ---------------------------
  struct PendingCounts {
    size_t timers = 0, tags = 0, fileTags = 0, files = 0, uuidByFile = 0, forwards = 0, apps = 0, noticeSyncs = 0,
           sendMetas = 0;
  };
  PendingCounts pendingCounts() const;
  std::optional<std::string> tagForIndex(const std::string& index) const;
  std::optional<std::string> fileTagFor(const std::string& fid) const;
  std::optional<std::string> noticeSyncMark(const std::string& folderId) const;
  std::shared_ptr<FileMetaMessage> downloadRecord(const std::string& fid) const;

 protected:
  // Queues `call` on the callback queue after what is already there; never
  // waits for it.
  void onCallbackQueue(base::Task call);
  // The queue send operations run on: the one given at set-up, else the
  // connection's.
  base::QueuePtr connectionQueue() const;
  void onConnectionQueue(base::Task task);
  // Always queued behind what is already on the connection queue (inline
  // only without one).
  void onConnectionQueueAsync(base::Task task);
  void writeData(base::Data framed, double timeout, long tag);

 private:
  static std::string tagText(long tag);
  // Ends the request under `tagText`: drops and stops its timer. False when
  // it had already ended; whoever gets true reports the end.
  bool endRequest(const std::string& tagText);
  // The timer `fired` of the request under `tag` fired (connection queue).
  void timerFired(long tag, const std::weak_ptr<base::Timer>& fired);
  static std::string extContentBytes(const base::Data& ext);
  void sendFolderSync(const std::string& folderId, const std::string& key);
  // Records a folder sync written now; it ends with its reply, or after
  // kStaleFolderSync without one.
  void noteFolderSyncWritten(const std::string& folderId);
  // Ends the sync in flight of `folderId` (the oldest one without a folder).
  void endFolderSync(const std::optional<std::string>& folderId);
  // Its reply came: no longer in flight. The folder, or none when no sync
  // was in flight (folderId not given).
  std::optional<std::string> takeFolderSyncReply(const std::optional<std::string>& folderId);
  // The delegate answered whether a reply's items are kept: the folder goes
  // on from `nextKey` or stays at its key, and its sync ends.
  void settleSyncReply(const std::string& folderId, const std::string& nextKey, bool kept);
  // Queued items of a send that has failed with its time-out are not sent.
  void dropQueuedItemsOfTag(const std::string& tagText);
  // Sends an item in a folder sync now, or queues it while another sync of
  // the folder runs.
  void sendItem(const std::string& folderId, const std::string& serialisedMeta, long writeTag, double timeout);
  bool folderSyncRunningLocked(const std::string& folderId);
  std::vector<std::string> startFolderSyncLocked(const std::string& folderId);
  void writeFolderSync(const std::string& folderId, const std::vector<std::string>& metas, long writeTag,
                       double timeout);
  void sendConferenceCommand(nlohmann::json command);
  void sendSessionPacket(base::Data framed, double timeout, long tag);
  // What a request waits for, by the key its reply names.
  enum class PendingKind {
    Item,       // chat item or group operation: item index
    File,       // upload or download: file id
    Forward,    // forward: file id
    App,        // app-service request: callback id
    FileWrite,  // one write of an upload: write index
    Timer,      // the time-out of a live request: its tag text
  };
  struct Pending {
    std::string tag;  // the caller's tag text (FileWrite: none)
    // File: the upload's description, or the batches of a sliced download.
    std::shared_ptr<FileMetaMessage> record;
    std::string fid;                                  // FileWrite: its upload
    std::optional<std::pair<int32_t, int32_t>> slice;  // FileWrite: (slice, count)
    std::shared_ptr<base::Timer> timer;               // Timer
  };
  using PendingKey = std::pair<PendingKind, std::string>;
  // All with mutex_ held.
  const Pending* findPendingLocked(PendingKind kind, const std::string& key) const;
  std::optional<std::string> pendingTagLocked(PendingKind kind, const std::string& key) const;
  size_t countPendingLocked(PendingKind kind) const;
  // Removes every entry of `kind`; returns (key, tag) in key order.
  std::vector<std::pair<std::string, std::string>> takePendingLocked(PendingKind kind);
  // Drops the write indexes of an upload that ended.
  void forgetUploadLocked(const std::string& fid);
  struct ChatItem {
    std::string to;  // peer uid, or group id when `group`
    bool group = false;
    int type = 1;
    long tag = 0;
    base::Data content;
    base::Data ext;
    std::string spanId;
    int32_t sequenceNo = 0;
    bool voice = false;
    double timeout = 0;
  };
  void sendChatItem(ChatItem item);
  void writeSlices(const wire::FileData& fileData, const std::string& path, uint64_t fileLength,
                   uint64_t pieceSize, base::Error* error);

  const std::shared_ptr<SdkContext> context_;
  mutable std::mutex mutex_;
  std::shared_ptr<HttpConnection> client_;
  YondaSDK* instance_ = nullptr;
  std::shared_ptr<YondaSDKDelegate> delegate_;
  base::QueuePtr queue_;
  base::QueuePtr callbackQueue_;
  std::string cachePath_;
  std::string userId_;
  std::string contactFolder_;
  std::string rootFolder_;
  std::map<std::string, std::string> syncKeys_;
  // Folders whose last reply's items were not kept: their keys stayed.
  std::set<std::string> unkeptFolders_;
  std::optional<std::vector<std::string>> enteredGroups_;
  uint64_t missCallObserver_ = 0;

  // Pending state (mutex_): empty from construction, emptied again by
  // initWithCachePath.
  // Every request that waits for a reply, a write or its time-out, by kind
  // and key. A request is live while its Timer entry exists.
  std::map<PendingKey, Pending> pending_;
  std::map<std::string, std::string> noticeSyncKeyDict_;
  std::map<std::string, double> noticeSyncStarted_;  // uptime
  // Chat items waiting for the running sync of their folder (serialised Meta).
  std::map<std::string, std::vector<std::string>> sendMetaDict_;
  // Folder syncs written and not yet answered, oldest first (folder, serial).
  std::deque<std::pair<std::string, uint64_t>> syncsInFlight_;
  uint64_t nextSyncSerial_ = 0;
  std::shared_ptr<base::Timer> reconnectTimer_;
};

}  // namespace parlix
