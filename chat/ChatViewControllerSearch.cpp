// The history search laid over the chat, and the search screen of its own.
#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "chat/KRChatSearchManageVc.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"

namespace parlix {

namespace {

constexpr double kSearchAnimation = 0.3;

// The chat is no search delegate itself; this hands the calls on while it lives.
class ChatSearchHost : public ChatMsgSearchVcDelegate {
 public:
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

std::optional<std::string> avatarText(const nlohmann::json& avatar) {
  if (avatar.is_string()) return avatar.get<std::string>();
  if (avatar.is_number()) return avatar.dump();
  return std::nullopt;
}

}  // namespace

void ChatViewController::beginSearchChatMSgWithSendedString(const std::optional<std::string>& text) {
  lastSearchText = text;
  auto self = sharedAs<ChatViewController>();
  if (!chatSearchHost_) chatSearchHost_ = std::make_shared<ChatSearchHost>(self);
  if (tableView) tableView->setScrollsToTop(false);
  if (chatMsgSearchVc) chatMsgSearchVc->view()->removeFromSuperview();
  auto search = std::make_shared<KRChatMsgSearchViewController>();
  chatMsgSearchVc = search;
  search->delagte = chatSearchHost_;
  search->containerVc = self;
  search->conversation = conversation();
  if (isGroupChat()) {
    search->groupInfo = groupInfo;
  } else {
    search->peerInfo = peerInfo;
  }
  search->peerId = peerId;
  auto searchView = search->view();
  const ui::Rect b = view()->bounds();
  const double top = tableView ? tableView->contentInset().top : 0;
  searchView->setFrame({0, top, b.width(), b.height()});
  search->tableView->setHidden(true);
  if (text) search->searchBar->setText(*text);
  view()->addSubview(searchView);
  if (!text) search->searchBar->becomeFirstResponder();
  search->searchBar->setShowsCancelButton(true, true);
  search->searchMaskVew->setAlpha(0);

  std::weak_ptr<ChatViewController> weak = self;
  std::weak_ptr<KRChatMsgSearchViewController> weakSearch = search;
  const bool run = text.has_value();
  ui::View::animate(
      kSearchAnimation,
      [weak, weakSearch] {
        auto s = weak.lock();
        auto searchVc = weakSearch.lock();
        if (!s || !searchVc) return;
        const double del = utils::KRUIUtils::getDelYPos();
        auto sv = searchVc->view();
        sv->setFrame({0, del, sv->frame().width(), s->view()->bounds().height() - del});
        searchVc->searchMaskVew->setAlpha(0.5);
      },
      [weakSearch, run](bool) {
        if (!run) return;
        if (auto searchVc = weakSearch.lock()) searchVc->doSearchAction();
      });
}

void ChatViewController::chatMsgSearchBarCancelButtonClicked() {
  auto search = chatMsgSearchVc;
  if (!search) return;
  search->searchBar->resignFirstResponder();
  search->searchBar->setShowsCancelButton(false, true);
  auto searchView = search->view();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  ui::View::animate(
      kSearchAnimation,
      [weak, search, searchView] {
        auto s = weak.lock();
        if (!s) return;
        const double barHeight = s->titleNavBar ? s->titleNavBar->frame().height() : 0;
        searchView->setFrame({searchView->frame().x(), barHeight, searchView->frame().width(),
                              searchView->frame().height()});
        search->searchMaskVew->setAlpha(0);
      },
      [weak, search, searchView](bool) {
        searchView->removeFromSuperview();
        auto s = weak.lock();
        if (!s) return;
        if (s->tableView) s->tableView->setScrollsToTop(true);
        if (s->chatMsgSearchVc == search) s->chatMsgSearchVc.reset();
      });
}

void ChatViewController::chatMsgTableViewCellButtonClicked(const MsgPtr& msg) {
  if (!chatMsgSearchVc || !msg) return;
  std::shared_ptr<ChatViewController> chat;
  if (isGroupChat() && groupInfo) {
    chat = make("G" + groupInfo->groupId().value_or(conversation()->groupId()), groupInfo->name(),
                avatarText(groupInfo->avatar()), msg);
  } else {
    std::optional<std::string> name = peerInfo ? peerInfo->nickName() : peerName;
    std::optional<std::string> avatar = peerInfo && peerInfo->avatarId ? peerInfo->avatarId : conversation()->peerAvatar();
    chat = make(peerId, name, avatar, msg);
  }
  chat->setHidesBottomBarWhenPushed(true);
  if (auto nav = chatNavigationController()) nav->pushViewController(chat, true);
}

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
