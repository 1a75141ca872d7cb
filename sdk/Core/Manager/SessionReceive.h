#pragma once
// The receive half of the session: the dispatch of folder sync replies to the
// delegate (or the SIP bridge), notice pushes of new items, the unread-number
// reports and missed calls.
//
// SessionManager forwards to the free functions below:
//   SessionManager::doSyncContentFlow(r)              -> receive::doSyncContentFlow(*this, r)
//   SessionManager::onProcessNotice(n)                -> receive::onProcessNotice(*this, n)
//   SessionManager::onRecvUnreadNumber(u, g)          -> receive::onRecvUnreadNumber(*this, u, g)
//   SessionManager::onRecvUnreadNumberWithBlockGroup  -> receive::onRecvUnreadNumberWithBlockGroup(*this, b)
//   SessionManager::missCallFromUser(notification)    -> receive::missCallFromUser(*this, notification)
//   SessionManager::doNoticeCallback(content)         -> receive::doNoticeCallback(*this, content)
// They use only this public interface of SessionManager:
//   std::shared_ptr<YondaSDKDelegate> delegate() const
//   YondaSDK* instanceServer() const
//   base::QueuePtr serverCallbackQueue() const         ("synccallbackqueue")
//   void doCallbackFlow(const std::string& index, int time, const std::string& messageId)
//   void processUnreadMsg(const std::string& folderId)
//   std::optional<std::vector<std::string>> getEnterGroups()
//
// Everything else works on a ReceiveContext, so the dispatch can be driven
// without a session (tests, fuzzing). No function here lets an exception or
// a malformed item escape: bad items are logged and skipped, the rest of the
// reply is still delivered.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"

namespace parlix {

namespace base {
class Queue;
struct Notification;
}  // namespace base

namespace wire {
class SyncResp;
class Meta;
class GetItemUnreadResp;
}  // namespace wire

class SessionManager;
class YondaSDK;
struct YondaSDKDelegate;

namespace receive {

// Item types: the first byte of Meta.type, unsigned.
inline constexpr int kTypeText = 1;
inline constexpr int kTypeVoice = 2;
inline constexpr int kTypeCustom = 17;
inline constexpr int kTypePicture = 3;
inline constexpr int kTypeFile4 = 4;
inline constexpr int kTypeFile5 = 5;
inline constexpr int kTypeFile18 = 18;
inline constexpr int kTypeGroupOperation = 7;
inline constexpr int kTypeGroupMember = 9;
inline constexpr int kTypeSIP = 19;
inline constexpr int kTypeConference = 20;

inline constexpr std::string_view kShieldType = "shield";
// The conference command raised from a received item.
inline constexpr std::string_view kConferenceCommand = "3";
inline constexpr int kConferenceType = 3;

// User info keys of SessionManager::kMissCallNotification.
inline constexpr std::string_view kMissCallFromUidKey = "fromUid";
inline constexpr std::string_view kMissCallTimeKey = "time";

// What the receive functions need of the session.
struct ReceiveContext {
  std::shared_ptr<YondaSDKDelegate> delegate;  // may be null: nothing is raised
  YondaSDK* instance = nullptr;                 // first argument of each callback
  std::shared_ptr<base::Queue> callbackQueue;   // "synccallbackqueue"; null runs inline
  // The connection queue: a reply's confirmations run there once the items
  // before them have been delivered on the callback queue. Null: at once.
  std::shared_ptr<base::Queue> connectionQueue;
  // The SIP bridge's recvSIPMessage (content, time); null drops SIP signals.
  std::function<void(const base::Data&, int64_t)> recvSIPMessage;
  // Confirmation of the user's own sent item (index, time, server message id).
  std::function<void(const std::string&, int, const std::string&)> doCallbackFlow;
  std::function<void(const std::string&)> processUnreadMsg;
  std::function<std::optional<std::vector<std::string>>()> getEnterGroups;
  // Ends the running sync timing record; records a diagnostic text for upload.
  std::function<void()> finishRecordSync;
  std::function<void(const std::string&)> recordLog;
};

// Builds the context from the session's public interface.
ReceiveContext contextFor(SessionManager& session);

// Item type of a Meta: first byte of `type` as 0..255; 0 (no such type) when empty.
int itemType(const wire::Meta& meta);

void doSyncContentFlow(const ReceiveContext& context, const wire::SyncResp& response);
void onProcessNotice(const ReceiveContext& context, const wire::GetItemUnreadResp& notice);
void onRecvUnreadNumber(const ReceiveContext& context, const nlohmann::json& userCounts,
                        const nlohmann::json& groupCounts);
void onRecvUnreadNumberWithBlockGroup(const ReceiveContext& context, const nlohmann::json& blockGroupCounts);
// The missed-call notice's user info {"fromUid": text, "time": decimal text}.
void missCallFromUser(const ReceiveContext& context, const nlohmann::json& userInfo);
// A notice pushed by the gateway (sort 276): onPushNotice with the bytes, then,
// when they are a notice object {"from", "type", "content"}, onRecvNoticeMessage
// with the sender (or group) id, the type and the content text. Returns the
// notice's type, 0 for a raw push.
int32_t doNoticeCallback(const ReceiveContext& context, const base::Data& content);

// Notice types that end the signed-in state (the account signed in on another
// device, or signed out by the service); each carries a text for the user.
inline constexpr int32_t kNoticeSignedOutElsewhere = 2;
inline constexpr int32_t kNoticeSignedOut = 3;
inline constexpr bool endsSignedInState(int32_t noticeType) {
  return noticeType == kNoticeSignedOutElsewhere || noticeType == kNoticeSignedOut;
}

// The forms SessionManager calls.
void doSyncContentFlow(SessionManager& session, const wire::SyncResp& response);
void onProcessNotice(SessionManager& session, const wire::GetItemUnreadResp& notice);
void onRecvUnreadNumber(SessionManager& session, const nlohmann::json& userCounts,
                        const nlohmann::json& groupCounts);
void onRecvUnreadNumberWithBlockGroup(SessionManager& session, const nlohmann::json& blockGroupCounts);
void missCallFromUser(SessionManager& session, const base::Notification& notification);
int32_t doNoticeCallback(SessionManager& session, const base::Data& content);

}  // namespace receive
}  // namespace parlix
