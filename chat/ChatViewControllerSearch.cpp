// The history search laid over the chat, and the search screen of its own.
#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "chat/KRChatSearchManageVc.h"
#include "chat/KRChatSearchOverlay.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"

namespace parlix {

namespace chat_view_controller_search {

// The chat is no search delegate itself; this hands the calls on while it lives.
class ChatSearchHost : public ChatMsgSearchVcDelegate {
 public:
  // The chat owns this object through chatSearchHost_, so a strong pointer back would keep both
  // alive for good. Calls that arrive after the chat is gone do nothing.
  explicit ChatSearchHost(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void chatMsgSearchBarCancelButtonClicked() override {
    if (auto c = chat_.lock()) c->chatMsgSearchBarCancelButtonClicked();
  }
  void chatMsgTableViewCellButtonClicked(const std::shared_ptr<KRMsgItemInfo>& msg) override {
    if (auto c = chat_.lock()) c->chatMsgTableViewCellButtonClicked(msg);
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace chat_view_controller_search

// Lays a search over the chat in place of any earlier one. The text is optional and is kept in
// lastSearchText.
void ChatViewController::beginSearchChatMSgWithSendedString(const std::optional<std::string>& text) {
  lastSearchText = text;
  auto self = sharedAs<ChatViewController>();
  // Made once and used again by later searches of the same chat.
  if (!chatSearchHost_) chatSearchHost_ = std::make_shared<chat_view_controller_search::ChatSearchHost>(self);
  // Stays off while the search is up; the completion of the cancel turns it on again.
  if (tableView) tableView->setScrollsToTop(false);
  // The pointer is about to be replaced, and the old view would otherwise stay on screen with
  // nothing left to remove it.
  if (chatMsgSearchVc) chatMsgSearchVc->view()->removeFromSuperview();
  const ui::Rect b = view()->bounds();
  // The search starts below the table's top inset, or at 0 when there is no table.
  const double top = tableView ? tableView->contentInset().top : 0;
  chatMsgSearchVc = chat_search::begin(self, chatSearchHost_,
                                       {conversation(), groupInfo, peerInfo, peerId, isGroupChat()},
                                       {0, top, b.width(), b.height()}, text);
}

// Does nothing without a search. The local copy keeps the search alive until its cancel completes.
void ChatViewController::chatMsgSearchBarCancelButtonClicked() {
  auto search = chatMsgSearchVc;
  if (!search) return;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  chat_search::cancel(sharedAs<ChatViewController>(), search, {}, [weak, search] {
    auto s = weak.lock();
    if (!s) return;
    if (s->tableView) s->tableView->setScrollsToTop(true);
    // A new search may have begun by the time this runs; the comparison keeps it from being
    // cleared in place of the old one.
    if (s->chatMsgSearchVc == search) s->chatMsgSearchVc.reset();
  });
  // A chat opened for the search alone ends with it; a search begun over a
  // normal chat leaves the chat.
  if (chatViewType_ == 3)
    if (auto nav = chatNavigationController()) nav->popViewController(true);
}

// Opens a new chat on the message that was tapped, above this one, and leaves the search as it is.
void ChatViewController::chatMsgTableViewCellButtonClicked(const MsgPtr& msg) {
  if (!chatMsgSearchVc || !msg) return;
  std::shared_ptr<ChatViewController> chat;
  if (isGroupChat() && groupInfo) {
    // The G before the id marks a group for make; the conversation supplies the id when the
    // group's own is missing.
    chat = make("G" + groupInfo->groupId().value_or(conversation()->groupId()), groupInfo->name(),
                chat_search::avatarText(groupInfo->avatar()), msg);
  } else {
    std::optional<std::string> name = peerInfo ? peerInfo->nickName() : peerName;
    // The conversation's avatar is used when the user info is missing or has none.
    std::optional<std::string> avatar = peerInfo && peerInfo->avatarId ? peerInfo->avatarId : conversation()->peerAvatar();
    chat = make(peerId, name, avatar, msg);
  }
  chat->setHidesBottomBarWhenPushed(true);
  if (auto nav = chatNavigationController()) nav->pushViewController(chat, true);
}

// The screen gets its data before the push, since it may be loaded during it. Without a navigation
// controller it is simply dropped.
void ChatViewController::pushChatSearchManageVc() {
  auto screen = std::make_shared<KRChatSearchManageVc>();
  screen->conversation = conversation();
  screen->groupInfo = groupInfo;
  screen->peerId = peerId;
  screen->peerInfo = peerInfo;
  screen->setHidesBottomBarWhenPushed(true);
  if (auto nav = chatNavigationController()) nav->pushViewController(screen, true);
}

}  // namespace parlix
