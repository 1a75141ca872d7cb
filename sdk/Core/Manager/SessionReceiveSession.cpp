// The session's forms of the receive functions: a context built from the
// session's public interface.

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/SessionReceive.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Library/Metrova/Tallyhub.h"

namespace parlix::receive {

ReceiveContext contextFor(SessionManager& session) {
  ReceiveContext context;
  context.delegate = session.delegate();
  context.instance = session.instanceServer();
  context.callbackQueue = session.serverCallbackQueue();
  context.recvSIPMessage = [sip = session.context().sipManagerPtr()](const base::Data& content, int64_t time) {
    sip->recvSIPMessage(content, time);
  };
  context.connectionQueue = session.connectionQueuePtr();
  // Confirmations may run later, on the connection queue: the hooks hold the
  // session weakly.
  std::weak_ptr<SessionManager> weak = session.weak_from_this();
  context.doCallbackFlow = [weak](const std::string& index, int time, const std::string& messageId) {
    if (auto self = weak.lock()) self->doCallbackFlow(index, time, messageId);
  };
  // These two run inside the call that the session forwards.
  SessionManager* s = &session;
  context.processUnreadMsg = [s](const std::string& folderId) { s->processUnreadMsg(folderId); };
  context.getEnterGroups = [s] { return s->getEnterGroups(); };
  context.finishRecordSync = [] { InnerAnalysis::sharedInstance().finishRecordSync(); };
  context.recordLog = [](const std::string& text) { Tallyhub::sharedInstance().recordlog(text); };
  return context;
}

void doSyncContentFlow(SessionManager& session, const wire::SyncResp& response) {
  doSyncContentFlow(contextFor(session), response);
}

void onProcessNotice(SessionManager& session, const wire::GetItemUnreadResp& notice) {
  onProcessNotice(contextFor(session), notice);
}

void onRecvUnreadNumber(SessionManager& session, const nlohmann::json& userCounts,
                        const nlohmann::json& groupCounts) {
  onRecvUnreadNumber(contextFor(session), userCounts, groupCounts);
}

void onRecvUnreadNumberWithBlockGroup(SessionManager& session, const nlohmann::json& blockGroupCounts) {
  onRecvUnreadNumberWithBlockGroup(contextFor(session), blockGroupCounts);
}

void missCallFromUser(SessionManager& session, const base::Notification& notification) {
  missCallFromUser(contextFor(session), notification.userInfo);
}

int32_t doNoticeCallback(SessionManager& session, const base::Data& content) {
  return doNoticeCallback(contextFor(session), content);
}

}  // namespace parlix::receive
