#include "sdk/Core/Manager/SessionManager.h"

#include "platform/base/Log.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

namespace {
std::string errorText(const std::optional<base::Error>& error) {
  return error ? base::toString(*error) : std::string("nil");
}
}  // namespace

void SessionManager::setClient(std::weak_ptr<HttpConnection> client) {
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
}

std::shared_ptr<HttpConnection> SessionManager::client() const {
  std::lock_guard lock(mutex_);
  return client_.lock();
}

bool SessionManager::isFolder(std::string_view folderId, std::string_view kind) {
  return folderId.find(kind) != std::string_view::npos;
}

std::optional<std::string> SessionManager::getGroupId(std::string_view folderId) {
  size_t at = folderId.find(kGroupFolderPrefix);
  if (at == std::string_view::npos) return std::nullopt;
  size_t begin = at + kGroupFolderPrefix.size();
  size_t end = folderId.find('$', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(folderId.substr(begin, end - begin));
}

std::optional<std::string> SessionManager::getGroupIdFromPropFolder(std::string_view folderId) {
  size_t at = folderId.find(kGroupMembersFolderSuffix);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(folderId.substr(0, at));
}

void SessionManager::changeState(int state) {
  PLX_LOG_INFO("------------ changeState {}", state);
  StateManager::sharedInstance().changeState(state);
}

void SessionManager::doKeepAlive(std::optional<base::Error> error) { PLX_LOG_INFO("keep-alive reply, {}", errorText(error)); }
void SessionManager::doPreClose(std::optional<base::Error> error) { PLX_LOG_INFO("pre-close reply, {}", errorText(error)); }
void SessionManager::doClose(std::optional<base::Error> error) { PLX_LOG_INFO("close reply, {}", errorText(error)); }

void SessionManager::doLogout(std::optional<base::Error> error) {
  PLX_LOG_INFO("logout reply, {}", errorText(error));
  isRetry = false;
  retryConnectTimes = 0;
  changeState(StateManager::kStateDisconnected);
}

void SessionManager::doAuthWithError(std::optional<base::Error> error) {
  if (error)
    PLX_LOG_ERROR("------------ doAuthWithError {}", base::toString(*error));
  else
    PLX_LOG_INFO("------------ doAuthWithError nil");
}

void SessionManager::doConnected() {
  PLX_LOG_INFO("------------ doConnected");
  changeState(StateManager::kStateConnected);
  retryConnectTimes = 0;
}

void SessionManager::doDisconnection(std::optional<base::Error> error) {
  PLX_LOG_INFO("doDisconnection: isRetry: {}, {}", isRetry.load() ? 1 : 0, errorText(error));
}

void SessionManager::doCreateGroup(const base::Data& content, const std::string& callbackId) {
  PLX_LOG_INFO("group create reply {}, {} bytes", callbackId, content.size());
}
void SessionManager::doManageGroup(const base::Data& content, const std::string& callbackId) {
  PLX_LOG_INFO("group manage reply {}, {} bytes", callbackId, content.size());
}
void SessionManager::doNoticeCallback(const base::Data& content) {
  PLX_LOG_INFO("notice push, {} bytes", content.size());
}
void SessionManager::doCallbackApp(const std::string& callbackId, const base::Data& content) {
  PLX_LOG_INFO("app-service reply {}, {} bytes", callbackId, content.size());
}

void SessionManager::addSyncKey(const std::string& key, const std::string& folderId) {
  std::lock_guard lock(mutex_);
  syncKeys_[folderId] = key;
}

std::optional<std::string> SessionManager::syncKey(const std::string& folderId) const {
  std::lock_guard lock(mutex_);
  auto it = syncKeys_.find(folderId);
  if (it == syncKeys_.end()) return std::nullopt;
  return it->second;
}

void SessionManager::doSyncContentFlow(const wire::SyncResp& response) {
  PLX_LOG_INFO("sync content of {}: {} items", response.folderid(), response.serverchanges_size());
}
void SessionManager::onProcessNotice(const wire::GetItemUnreadResp& notice) {
  PLX_LOG_INFO("unread notice, {} folders", notice.unread_size());
}
void SessionManager::onProcessGetFileData(const wire::FileData& fileData) {
  PLX_LOG_INFO("get-file reply {}, {} slices", fileData.fid(), fileData.slice_size());
}
void SessionManager::onReceiveConfeneceCallback(const base::Data& content) {
  PLX_LOG_INFO("conference packet, {} bytes", content.size());
}
void SessionManager::conferenceExpiredRoomID(const std::string& roomId, const std::string& key) {
  PLX_LOG_INFO("conference room {} expired", roomId);
  (void)key;
}

void SessionManager::processUnreadMsgAfterLogin() { PLX_LOG_INFO("unread after sign-in"); }
void SessionManager::processUnreadMsg(const std::string& folderId) { PLX_LOG_INFO("unread folder {}", folderId); }
void SessionManager::onRecvUnreadNumber(const nlohmann::json& userCounts, const nlohmann::json& groupCounts) {
  PLX_LOG_INFO("unread numbers: {} users, {} groups", userCounts.size(), groupCounts.size());
}
void SessionManager::onRecvUnreadNumberWithBlockGroup(const nlohmann::json& blockGroupCounts) {
  PLX_LOG_INFO("unread numbers: {} shielded groups", blockGroupCounts.size());
}
std::optional<std::vector<std::string>> SessionManager::getEnterGroups() { return std::nullopt; }

void SessionManager::onReceiveSocketWriteTag(long tag) { PLX_LOG_VERBOSE("socket write done, tag {}", tag); }
void SessionManager::doWriteTimeoutCallback(long tag) { PLX_LOG_ERROR("doWriteTimeoutCallback: index: {}", tag); }

void SessionManager::sendKeepAlive(double timeout) {
  auto connection = client();
  if (!connection) return;
  connection->sendData(KeepAliveMessage().messageData(), timeout, kKeepAliveTag);
}

std::string SessionManager::userId() const {
  std::lock_guard lock(mutex_);
  return userId_;
}

void SessionManager::setUserId(std::string uid) {
  std::lock_guard lock(mutex_);
  userId_ = std::move(uid);
}

}  // namespace parlix
