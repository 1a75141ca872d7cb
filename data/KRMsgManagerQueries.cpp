// The message manager's questions about stored messages: latest messages,
// unread messages, pages around an anchor, greeting sources, notices by
// business id, the text search, and the one-time u_ext1 repair.

#include <algorithm>

#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace parlix {

namespace kr_msg_manager_queries {

// Greeting and new-friend conversations: their notices are about a user.
const std::vector<std::string> kNoticePeers = {"4", "6"};

}  // namespace kr_msg_manager_queries

// Passes the maximum as both time and id, so neither bound cuts off a message and the count alone
// limits the page.
std::vector<KRMsgManager::MsgItemPtr> KRMsgManager::getLocalLatestMessagesForUserId(const std::string& peerId,
                                                                                    int count) {
  auto msgs = getLocalMessagesForUserId(peerId, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, count);
  // The result runs opposite to getLocalMessagesForUserId, so pages from the two can't be joined
  // without turning one round.
  std::reverse(msgs.begin(), msgs.end());
  return msgs;
}

// Without an open store the answer is empty, which a caller can't tell from a conversation that
// has no messages.
std::vector<KRMsgManager::MsgItemPtr> KRMsgManager::getLocalMessagesForUserId(const std::string& peerId, int64_t ts,
                                                                              int64_t msgId, int32_t limit,
                                                                              bool ignoreSender) {
  if (!msgDataBase_) return {};
  return msgDataBase_->getMessages(peerId, ts, msgId, limit, ignoreSender);
}

std::vector<KRMsgManager::MsgItemPtr> KRMsgManager::getLocalUnreadMessages(const std::string& peerId, int32_t limit,
                                                                           bool ignoreSender) {
  if (!msgDataBase_) return {};
  return msgDataBase_->getUnreadMessages(peerId, limit, true, ignoreSender);
}

// Pages by one of two cursors, depending on whether the anchor carries a server number. An anchor
// with createTime 1700, svrMsgIDNum 0 and msgId 52 asks getLocalMessagesForUserId with 1700 and
// 52; with svrMsgIDNum 9001 it asks getPreMessages with 1700 and 9001.
std::vector<KRMsgManager::MsgItemPtr> KRMsgManager::getPreLocalMessagesForUserid(const std::string& peerId,
                                                                                 const MsgItemPtr& anchor,
                                                                                 int32_t limit) {
  // A null anchor yields an empty page, not the latest one.
  if (!msgDataBase_ || !anchor) return {};
  auto time = static_cast<int64_t>(anchor->createTime);
  if (anchor->svrMsgIDNum != 0)
    return msgDataBase_->getPreMessages(peerId, time, static_cast<int64_t>(anchor->svrMsgIDNum), limit);
  return getLocalMessagesForUserId(peerId, time, static_cast<int64_t>(anchor->msgId), limit);
}

std::vector<KRMsgManager::MsgItemPtr> KRMsgManager::getAfterLocalMessagesForUserid(const std::string& peerId,
                                                                                   const MsgItemPtr& anchor,
                                                                                   int32_t limit) {
  if (!msgDataBase_ || !anchor) return {};
  auto time = static_cast<int64_t>(anchor->createTime);
  // The server number and the local id go to different store queries, so the id passed must match
  // the query chosen.
  if (anchor->svrMsgIDNum != 0)
    return msgDataBase_->getAferMessages(peerId, time, static_cast<int64_t>(anchor->svrMsgIDNum), limit);
  return msgDataBase_->getAfterMessages(peerId, time, static_cast<int64_t>(anchor->msgId), limit);
}

std::vector<std::string> KRMsgManager::getGreetConversationUnreadedMsgUids(const std::string& peerId) {
  if (!msgDataBase_) return {};
  return msgDataBase_->getConversationUnreadedMsgUids(peerId);
}

// Queries on the caller's thread; replaceStoredNoticeByBsid runs the same store query on the
// global queue instead.
KRMsgManager::MsgItemPtr KRMsgManager::getSingleMsgByBsid(const std::string& peerId, const std::string& businessId) {
  if (!msgDataBase_) return nullptr;
  return msgDataBase_->querySingleMsgBy(peerId, businessId);
}

void KRMsgManager::searchMsgWithText(const std::string& text, const std::string& senderUid, const std::string& peerId,
                                     const MsgItemPtr& cursorMsg, int32_t count, SearchCallback callback) {
  // The task captures this shared pointer and not the manager, so the store outlives the search
  // even if the manager lets go of it.
  auto store = msgDataBase_;
  if (!store) {
    // Queued rather than called directly, so the callback does not run inside the caller's own
    // call here either.
    if (callback) base::mainQueue().async([callback] { callback({}, nullptr); });
    return;
  }
  base::globalQueue().async([store, text, senderUid, peerId, cursorMsg, count, callback = std::move(callback)] {
    store->searchMsgWithText(text, senderUid, peerId, cursorMsg, count, callback);
  });
}

void KRMsgManager::modifyLocalExt1EmptyMessages() {
  // An unset isExt1Modified counts as not yet repaired, and the repair runs.
  if (isExt1Modified && isExt1Modified()) return;
  auto store = msgDataBase_;
  // Leaves the flag unset, so a later call with a store open can still do the repair.
  if (!store) return;
  base::globalQueue().async([store, afterRead = afterExt1RepairReadForTesting] {
    std::vector<MsgItemPtr> repaired;
    for (const auto& msg : store->getExt1EmptyMessages(kr_msg_manager_queries::kNoticePeers)) {
      // parseMsg fills ext1 from the source id when a notice of these peers arrives; this does it
      // for rows stored with ext1 empty.
      std::string source = base::json::stringForKey(msg->srcDic(), "id");
      // Rows without a source id stay out of the write: of five rows with two lacking it, three
      // are updated.
      if (source.empty()) continue;
      msg->ext1 = source;
      repaired.push_back(msg);
    }
    // Lets a test change the rows between the read and the write.
    if (afterRead) afterRead();
    // Only u_ext1: the rows may have been marked read since they were read here.
    if (!repaired.empty() && !store->updateMessagesExt1(repaired)) PLX_LOG_WARN("u_ext1 repair stored in part");
    // Queued only after the write has returned. If there is no settings object by then, nothing is
    // recorded.
    base::mainQueue().async([] {
      if (auto settings = EngineServices::settingConfig()) settings->setBUExt1Modified(true);
    });
  });
}

}  // namespace parlix
