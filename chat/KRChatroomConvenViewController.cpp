/*
 * Supplies the folded conversation list of the base class with chat rooms, through hooks that pick
 * the conversations, mark them read, leave a room on deletion and set up the chat. On top of that
 * it reloads a row when a notification names its conversation, and asks the engine for member
 * counts, which are stored in the conversations of rows_. showJoinChatRoomNotice joins a room that
 * isn't entered yet before its chat opens.
 */
#include "chat/KRChatroomConvenViewController.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRChatRoomJoin.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

void KRChatroomConvenViewController::viewDidLoad() {
  KRFoldedConvenViewController::viewDidLoad();
  std::weak_ptr<KRChatroomConvenViewController> weak = sharedAs<KRChatroomConvenViewController>();
  auto& center = base::NotificationCenter::defaultCenter();
  observations_.emplace_back(center, center.addObserver(this, std::string(kMembersChangedNotification), nullptr,
                                                        [weak](const base::Notification& n) {
                                                          auto s = weak.lock();
                                                          // The pointer form of any_cast gives null for
                                                          // another type instead of throwing, so a
                                                          // notification with a different object is ignored.
                                                          // The object must hold exactly a ConversationPtr.
                                                          auto c = std::any_cast<ConversationPtr>(&n.object);
                                                          if (s && c && *c) s->reloadRowOf(*c);
                                                        }));
}

std::vector<KRFoldedConvenViewController::ConversationPtr> KRChatroomConvenViewController::candidates() {
  return KRMsgManager::shareInstance().getAllChatRoomConversations();
}

bool KRChatroomConvenViewController::belongs(const ConversationPtr& c) const {
  return c->conversationType() == KRConversationInfo::kTypeChatRoom;
}

void KRChatroomConvenViewController::markFolderRead() { KRMsgManager::shareInstance().setChatRoomConversionReaded(); }

void KRChatroomConvenViewController::beforeDelete(const ConversationPtr& c) {
  KRMsgManager::shareInstance().exitChatRoom(c);
}

std::string KRChatroomConvenViewController::chatIdFor(const KRGroupInfo& group) const {
  return group.groupChatId().value_or("");
}

void KRChatroomConvenViewController::setUpChat(KRScreenFactories::ChatArgs& params, const ConversationPtr&,
                                               const std::shared_ptr<KRGroupInfo>&) {
  // Held weakly, so an open chat doesn't keep this list alive.
  params.chatDelegate = std::weak_ptr<ChatSetDelegate>(sharedAs<KRFoldedConvenViewController>());
  params.conversationType = KRConversationInfo::kTypeChatRoom;
}

// The index holds only until rows_ changes; -1 means no row has this peer id.
int KRChatroomConvenViewController::getIndexOfConversation(const std::string& peerId) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->peerId == peerId) return int(i);
  }
  return -1;
}

// Sends one request for all rows that have a group id; the reply is matched to its handler by the
// connect tag.
void KRChatroomConvenViewController::getAllChatRoomOnlineNumber() {
  std::vector<std::string> gids;
  for (const auto& c : rows_) {
    std::string gid = c->groupId();
    if (!gid.empty()) gids.push_back(std::move(gid));
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (gids.empty() || !engine) return;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<KRChatroomConvenViewController> weak = sharedAs<KRChatroomConvenViewController>();
  // Registered before the request goes out, so that even a quick reply finds its handler.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        // The object test has to come before value(), which throws on any other JSON type.
        if (!s || !reply || !reply->is_object()) return;
        if (base::json::stringForKey(*reply, "apistatus") == "0") return;
        nlohmann::json result = reply->value("result", nlohmann::json::object());
        // The result may be an object or a string holding JSON. Text that doesn't parse becomes
        // null and is passed on as an empty object, which sets the counts to 0; a reply with
        // apistatus "0" returns earlier and leaves them as they were.
        if (result.is_string()) result = base::json::parse(result.get<std::string>()).value_or(nlohmann::json());
        s->updateChatRoomOnlineMemberNumbers(result.is_object() ? result : nlohmann::json::object());
      },
      tag);
  engine->getMemberNumOfGroups(gids, tag);
}

// Overwrites the count of each row with a group id, not just those in the reply. With {"g1": 12}
// and rows g1 and g2, g1 gets 12 and g2 gets 0; a row without a group id keeps its old number.
void KRChatroomConvenViewController::updateChatRoomOnlineMemberNumbers(const nlohmann::json& counts) {
  for (const auto& c : rows_) {
    const std::string gid = c->groupId();
    if (gid.empty()) continue;
    uint32_t number = 0;
    if (counts.is_object()) {
      auto it = counts.find(gid);
      if (it != counts.end() && it->is_number()) number = it->get<uint32_t>();
    }
    c->membersNum = number;
  }
  if (tableView_) tableView_->reloadData();
}

// Conversations of another type and rooms already entered open directly.
void KRChatroomConvenViewController::showJoinChatRoomNotice(const ConversationPtr& c) {
  if (!c) return;
  if (c->conversationType() == KRConversationInfo::kTypeChatRoom && !KRChatRoomJoin::isEntered(c->groupId())) {
    joinChatRoom(c);
    return;
  }
  openChatView(c->peerId, c->peerName(), c->peerAvatar());
}

void KRChatroomConvenViewController::joinChatRoom(const ConversationPtr& c) {
  if (!c || c->conversationType() != KRConversationInfo::kTypeChatRoom) return;
  std::weak_ptr<KRChatroomConvenViewController> weak = sharedAs<KRChatroomConvenViewController>();
  // The callback owns the conversation, so its id and name stay usable even if the row has gone by
  // the time the join completes. If the screen itself is gone, no chat opens.
  KRChatRoomJoin::join(c->groupId(), view(), [weak, c] {
    if (auto s = weak.lock()) s->openChatView(c->peerId, c->peerName(), c->peerAvatar());
  });
}

}  // namespace parlix
