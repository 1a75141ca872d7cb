/*
 * Chooses which chat to push from a group's chat, and leaves a room on request. chat_.groupInfo
 * decides the way: a union goes through the entered check and, if needed, a join whose success
 * callback comes back to openChatView, while another group goes there directly. Callbacks that may
 * run late hold the owning chat weakly and reach this object through it, so an answer after the
 * chat has gone does nothing.
 */
#include "chat/ChatRooms.h"

#include <string>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRChatRoomJoin.h"
#include "Utils/KRAlertView.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

bool ChatRooms::isUnion() const { return chat_.groupInfo && chat_.groupInfo->cat2 == KRGroupInfo::kCat2Union; }

void ChatRooms::showJoinChatRoomNotice() {
  if (!isUnion()) {
    openChatView(false);
    return;
  }
  // isUnion has already proved groupInfo non-null; a missing room id is looked up as the empty
  // string.
  if (KRChatRoomJoin::isEntered(chat_.groupInfo->groupChatId().value_or("")))
    openChatView(true);
  else
    joinChatRoom();
}

void ChatRooms::joinChatRoom() {
  if (!isUnion()) return;
  std::weak_ptr<ChatViewController> weak = chat_.weakAs<ChatViewController>();
  KRChatRoomJoin::join(chat_.groupInfo->groupChatId().value_or(""), chat_.view(), [weak] {
    if (auto s = weak.lock()) s->chatRooms->openChatView(true);
  });
}

void ChatRooms::openChatView(bool isChatRoom) {
  if (!chat_.groupInfo) return;
  auto nav = chat_.chatNavigationController();
  if (!nav) return;
  std::optional<std::string> avatar;
  // The string check comes first because get<std::string> throws on a JSON value of another type.
  if (!isChatRoom && chat_.groupInfo->avatar().is_string()) avatar = chat_.groupInfo->avatar().get<std::string>();
  auto room = ChatViewController::make(
      KRCommonUtils::GroupChatIdFromGroupId(chat_.groupInfo->groupChatId().value_or("")), chat_.groupInfo->name(),
      avatar);
  room->setConversationType(isChatRoom ? KRConversationInfo::kTypeChatRoom : 0);
  nav->pushViewController(room, true);
}

void ChatRooms::beforeExitChatRoomAction() {
  chat_.hideChatMenu();
  std::string title(kExitTitleFormat);
  // The title must contain "%@": without it find gives npos and replace throws.
  title.replace(title.find("%@"), 2, chat_.conversation()->peerName().value_or(""));
  std::weak_ptr<ChatViewController> weak = chat_.weakAs<ChatViewController>();
  KRAlertView::make(title, std::string(kExitMessage), std::string(kCancel), nullptr, std::string(kConfirm), [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->chatRooms->exitChatRoom();
    base::MainQueue::shared().after(kCloseDelay, [weak] {
      // Locked a second time because the chat may go away during the delay.
      if (auto s = weak.lock()) s->backAction(nullptr);
    });
  })->show();
}

void ChatRooms::exitChatRoom() { KRMsgManager::shareInstance().exitChatRoom(chat_.conversation()); }

}  // namespace parlix
