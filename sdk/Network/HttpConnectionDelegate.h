#pragma once
// What the gateway connection asks of the session that owns it: the session
// implements this and gives itself to the connection as a weak delegate, so
// the connection knows nothing of the session's tables, settings or
// statistics. Every operation is called on the connection queue.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Error.h"
#include "sdk/Network/Message/HandShakeMessage.h"

namespace parlix {

namespace wire {
class SyncResp;
class GetItemUnreadResp;
class FileData;
}  // namespace wire

class HttpConnectionDelegate {
 public:
  virtual ~HttpConnectionDelegate() = default;

  // --- Connection state and flags -----------------------------------------
  // 1 not connected, 4 connecting, 2 connected, 3 receiving.
  virtual void changeState(int state) = 0;
  virtual int connectionState() const = 0;
  // State 3 was entered since the last reset.
  virtual bool isReceived() const = 0;
  virtual void setSessionConnected(bool connected) = 0;
  virtual bool isRetrying() const = 0;
  // Turns automatic reconnection on or off; the attempt count starts again,
  // and off drops an attempt already planned.
  virtual void setRetrying(bool retry) = 0;

  // --- The client's settings ------------------------------------------------
  virtual bool isOnWiFi() const = 0;
  // Language, "X-WVersion" and client id for the handshake.
  virtual HandShakeMessage::ClientFields handshakeFields() const = 0;
  // The accepted handshake's reply object ("token", "userId", "conf",
  // "systemTime", "userInfo").
  virtual void didAcceptHandshake(const nlohmann::json& reply) = 0;
  // A heartbeat reply carried a new session token (without "MAuth ").
  virtual void didRenewToken(const std::string& token) = 0;

  // --- Traffic --------------------------------------------------------------
  virtual void didWriteBytes(size_t count) = 0;
  virtual void didReadBytes(size_t count) = 0;

  // --- Sign-in -------------------------------------------------------------
  // The one-shot timer of a request (the sign-in uses tag -1).
  virtual void setupTimerWithTimeout(double timeout, long tag) = 0;
  virtual void doAuthWithError(std::optional<base::Error> error) = 0;
  virtual void doConnected() = 0;
  virtual void setUserInfo(const std::string& uid) = 0;
  virtual void processUnreadMsgAfterLogin() = 0;
  virtual void doDisconnection(std::optional<base::Error> error) = 0;

  // --- Replies and pushes ----------------------------------------------------
  virtual void doKeepAlive(std::optional<base::Error> error) = 0;
  virtual void doPreClose(std::optional<base::Error> error) = 0;
  virtual void doClose(std::optional<base::Error> error) = 0;
  virtual void doLogout(std::optional<base::Error> error) = 0;
  virtual void doCreateGroup(const base::Data& content, const std::string& callbackId) = 0;
  virtual void doManageGroup(const base::Data& content, const std::string& callbackId) = 0;
  virtual void doNoticeCallback(const base::Data& content) = 0;
  virtual void doCallbackApp(const std::string& callbackId, const base::Data& content) = 0;
  virtual void addSyncKey(const std::string& key, const std::string& folderId) = 0;
  virtual void doSyncContentFlow(const wire::SyncResp& response) = 0;
  // A sync reply that was empty or unreadable.
  virtual void folderSyncFailed() = 0;
  // A sync the service refused with `code` and its `reason` text: the own
  // items written with it were not taken.
  virtual void folderSyncRefused(int code, const std::string& reason) = 0;
  virtual void onProcessNotice(const wire::GetItemUnreadResp& notice) = 0;
  virtual void onProcessGetFileData(const wire::FileData& fileData) = 0;
  virtual void onReceiveConfeneceCallback(const base::Data& content) = 0;
  virtual void conferenceExpiredRoomID(const std::string& roomId, const std::string& key) = 0;
  virtual void recvSIPMessage(const base::Data& content, int64_t time) = 0;
  virtual void recvSIPMessageCallback(const base::Data& content) = 0;

  // --- Unread items ------------------------------------------------------------
  // The unread list after a sign-in or reconnect (empty when it had no
  // content): fetches and reports the counts.
  virtual void onUnreadList(const wire::GetItemUnreadResp& list) = 0;
  virtual void processUnreadMsg(const std::string& folderId) = 0;
  virtual std::optional<std::vector<std::string>> getEnterGroups() = 0;
  virtual void onRecvUnreadNumber(const nlohmann::json& userCounts, const nlohmann::json& groupCounts) = 0;
  virtual void onRecvUnreadNumberWithBlockGroup(const nlohmann::json& blockGroupCounts) = 0;

  // --- Socket writes and the heartbeat ----------------------------------------
  virtual void onReceiveSocketWriteTag(long tag) = 0;
  virtual void doWriteTimeoutCallback(long tag) = 0;
  // A write that never went out (no socket): its request fails with `error`.
  virtual void doWriteFailedCallback(long tag, const base::Error& error) = 0;
  virtual void sendKeepAlive(double timeout) = 0;
};

}  // namespace parlix
