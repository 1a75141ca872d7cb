#pragma once
// The session's side of the gateway channel: reply handlers, unread handling
// and the session flags the connection reads and writes. Minimal for now:
// the operations log, keep the flags and send the keep-alive; the full reply,
// time-out and reconnect handling replaces them later. Every operation is
// virtual so that tests can record what the connection calls.

#include <atomic>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix {

namespace wire {
class SyncResp;
class GetItemUnreadResp;
class FileData;
}  // namespace wire

class HttpConnection;

class SessionManager : public std::enable_shared_from_this<SessionManager> {
 public:
  // Fixed write tags of the session's own requests.
  static constexpr long kLoginTag = -1;
  static constexpr long kKeepAliveTag = -2;
  static constexpr long kCloseTag = -3;
  static constexpr long kLogoutTag = -4;
  static constexpr long kPreCloseTag = -5;

  // Folder id markers.
  static constexpr std::string_view kSubFolderKind = "-sub-";
  static constexpr std::string_view kPubFolderKind = "-pub-";
  static constexpr std::string_view kConvFolderKind = "-conv-";
  static constexpr std::string_view kGroupFolderKind = "-grou-";
  static constexpr std::string_view kSystemConvFolderKind = "system-conv-";
  static constexpr std::string_view kSipFolderKind = "-sip-stack";
  static constexpr std::string_view kGroupFolderPrefix = "-grou-G$";
  static constexpr std::string_view kGroupMembersFolderSuffix = "-prop-GMembers";

  SessionManager() = default;
  virtual ~SessionManager() = default;
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // The gateway connection the session writes through (not owned here: the
  // connection holds the session).
  void setClient(std::weak_ptr<HttpConnection> client);
  std::shared_ptr<HttpConnection> client() const;

  // --- Folder ids -----------------------------------------------------------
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

  // --- Connection state -----------------------------------------------------
  // Stores the state in StateManager (and reports the change there).
  virtual void changeState(int state);

  // --- Replies of the session's own requests --------------------------------
  virtual void doKeepAlive(std::optional<base::Error> error);
  virtual void doPreClose(std::optional<base::Error> error);
  virtual void doClose(std::optional<base::Error> error);
  virtual void doLogout(std::optional<base::Error> error);
  virtual void doAuthWithError(std::optional<base::Error> error);
  virtual void doConnected();
  virtual void doDisconnection(std::optional<base::Error> error);

  // --- Replies and pushes ----------------------------------------------------
  virtual void doCreateGroup(const base::Data& content, const std::string& callbackId);
  virtual void doManageGroup(const base::Data& content, const std::string& callbackId);
  virtual void doNoticeCallback(const base::Data& content);
  virtual void doCallbackApp(const std::string& callbackId, const base::Data& content);
  virtual void addSyncKey(const std::string& key, const std::string& folderId);
  virtual void doSyncContentFlow(const wire::SyncResp& response);
  virtual void onProcessNotice(const wire::GetItemUnreadResp& notice);
  virtual void onProcessGetFileData(const wire::FileData& fileData);
  virtual void onReceiveConfeneceCallback(const base::Data& content);
  virtual void conferenceExpiredRoomID(const std::string& roomId, const std::string& key);

  // --- Unread items -----------------------------------------------------------
  virtual void processUnreadMsgAfterLogin();
  virtual void processUnreadMsg(const std::string& folderId);
  // `onRecvUnreadNumber:withGroup:`: counts by user and by group, each
  // {id: {"num": n, "time": t}}.
  virtual void onRecvUnreadNumber(const nlohmann::json& userCounts, const nlohmann::json& groupCounts);
  virtual void onRecvUnreadNumberWithBlockGroup(const nlohmann::json& blockGroupCounts);
  // Shielded groups whose chat is open; nothing before the first entry.
  virtual std::optional<std::vector<std::string>> getEnterGroups();

  // --- Socket writes ------------------------------------------------------------
  virtual void onReceiveSocketWriteTag(long tag);
  virtual void doWriteTimeoutCallback(long tag);

  // --- Requests ------------------------------------------------------------------
  // Writes the keep-alive packet with the keep-alive tag.
  virtual void sendKeepAlive(double timeout);

  // --- Flags, read and written by the connection and the facade -------------
  std::atomic<bool> isConnected{false};
  std::atomic<bool> isRetry{true};
  std::atomic<int> retryConnectTimes{0};
  std::atomic<bool> isRunning{false};

  std::string userId() const;
  void setUserId(std::string uid);
  // The next sync key stored for a folder, if any.
  std::optional<std::string> syncKey(const std::string& folderId) const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<HttpConnection> client_;
  std::string userId_;
  std::map<std::string, std::string> syncKeys_;
};

}  // namespace parlix
