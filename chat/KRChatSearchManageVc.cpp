/*
 * Lays out a table without rows, with a search bar in its header and a notice in its footer, and
 * runs each history search as an overlay kept in chatMsgSearchVc. Touching the bar or choosing the
 * first entry of the sheet leads to beginSearchChatMSgWithSendedString; the overlay answers
 * through the delegate methods for a cancel and for a chosen message. Starting a search replaces
 * chatMsgSearchVc, and the end of the cancel slide clears it. Callbacks that run later hold this
 * screen weakly, so a pending slide or sheet doesn't keep it alive.
 */
#include "chat/KRChatSearchManageVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Views/KRActionSheet.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatSearchOverlay.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void KRChatSearchManageVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kMoreTitle), action(&KRChatSearchManageVc::moreAction));
}

void KRChatSearchManageVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  const ui::Rect b = v->bounds();
  auto self = sharedAs<KRChatSearchManageVc>();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  // The title bar may be a sibling in the same view; the full-height table has to go beneath it or
  // it would cover the bar.
  if (titleNavBar && titleNavBar->superview() == v) {
    v->insertSubviewBelow(tableView, titleNavBar);
  } else {
    v->addSubview(tableView);
  }
  setContentInsetForScrollView(tableView);
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, b.width(), 44));
  searchBar->setPlaceholder(std::string(KRChatMsgSearchViewController::kPlaceholder));
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  auto holder = std::make_shared<ui::View>(searchBar->frame());
  holder->addSubview(searchBar);
  tableView->setTableHeaderView(holder);
  noticeLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, b.width(), 60));
  noticeLabel->setText(std::string(kNoticeText));
  noticeLabel->setTextAlignment(ui::TextAlignment::Center);
  noticeLabel->setFont(ui::Font::systemFont(13));
  noticeLabel->setTextColor(ui::Color::gray());
  tableView->setTableFooterView(noticeLabel);
}

// With a row count of 0 for every section there is no row to ask a cell for; the override only
// satisfies the data source interface.
ui::TableViewCellPtr KRChatSearchManageVc::tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return std::make_shared<ui::TableViewCell>();
}

// Refusing to edit leaves the keyboard to the overlay's own field. Another bar is refused as well,
// but starts no search.
bool KRChatSearchManageVc::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  if (&bar == searchBar.get()) beginSearchChatMSgWithSendedString(std::nullopt);
  return false;
}

void KRChatSearchManageVc::beginSearchChatMSgWithSendedString(const std::optional<std::string>& text) {
  tableView->setScrollsToTop(false);
  // An earlier search goes at once, without a slide. Its view must leave before the pointer is
  // overwritten, or it would stay under the new one with nothing here able to remove it.
  if (chatMsgSearchVc) chatMsgSearchVc->view()->removeFromSuperview();
  auto self = sharedAs<KRChatSearchManageVc>();
  const bool group = conversation && conversation->groupChat();
  const ui::Rect f = tableView->frame();
  std::weak_ptr<KRChatSearchManageVc> weak = self;
  // The overlay starts where the table's content starts and takes the table inset along on its way
  // up. With an inset of 64 and a final top of 20, the search view moves from y 64 to 20 and the
  // inset drops from 64 to 20, so both bars rise together. The conversation's peer id wins over
  // the peerId field, which serves when there is no conversation.
  chatMsgSearchVc = chat_search::begin(
      self, std::static_pointer_cast<ChatMsgSearchVcDelegate>(self),
      {conversation, groupInfo, peerInfo, conversation ? conversation->peerId : peerId, group},
      {f.x(), tableView->contentInset().top, f.width(), f.height()}, text, [weak](double top) {
        auto s = weak.lock();
        if (!s) return;
        ui::EdgeInsets inset = s->tableView->contentInset();
        inset.top = top;
        s->tableView->setContentInset(inset);
      });
}

void KRChatSearchManageVc::chatMsgSearchBarCancelButtonClicked() {
  auto search = chatMsgSearchVc;
  if (!search) return;
  std::weak_ptr<KRChatSearchManageVc> weak = sharedAs<KRChatSearchManageVc>();
  chat_search::cancel(
      sharedAs<KRChatSearchManageVc>(), search,
      [weak](double barHeight) {
        auto s = weak.lock();
        if (!s) return;
        // Undoes the inset the opening slide changed. The offset then puts the header bar right
        // under the title bar: a bar height of 64 gives an offset of -64.
        s->setContentInsetForScrollView(s->tableView);
        s->tableView->setContentOffset(ui::Point{0, -barHeight});
      },
      [weak, search] {
        auto s = weak.lock();
        if (!s) return;
        s->tableView->setScrollsToTop(true);
        // Another search may have been started while this one slid away; the comparison keeps the
        // newer one from being dropped.
        if (s->chatMsgSearchVc == search) s->chatMsgSearchVc.reset();
      });
}

void KRChatSearchManageVc::chatMsgTableViewCellButtonClicked(const std::shared_ptr<KRMsgItemInfo>& msg) {
  auto search = chatMsgSearchVc;
  if (!search || !msg) return;
  std::shared_ptr<ChatViewController> chat;
  // The search screen holds a group record only when it was begun for a group chat, so this test
  // also tells the two kinds of chat apart. A group's chat id is its group id behind a "G": group
  // 123 opens as "G123".
  if (auto group = search->groupInfo) {
    chat = ChatViewController::make("G" + group->groupId().value_or(""), group->name(),
                                    chat_search::avatarText(group->avatar()), msg);
  } else {
    // Name and avatar fall back to the conversation separately, so a peer record with a nickname
    // but no avatar still gets the conversation's avatar.
    std::optional<std::string> name = peerInfo ? peerInfo->nickName() : std::nullopt;
    std::optional<std::string> avatar = peerInfo ? peerInfo->avatarId : std::nullopt;
    if (!name && conversation) name = conversation->peerName();
    if (!avatar && conversation) avatar = conversation->peerAvatar();
    chat = ChatViewController::make(search->peerId, name, avatar, msg);
  }
  chat->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(chat, true);
}

std::string KRChatSearchManageVc::mentionSearchText(const std::shared_ptr<KRGroupInfo>& group,
                                                    const std::string& groupId) {
  // Tries the name in the group record, then the one the message manager keeps for the group, then
  // the user's own nickname. An empty name counts as missing: an empty record name with "Li"
  // stored in the manager gives "@Li".
  std::optional<std::string> name = group ? group->userMarkname() : std::nullopt;
  if (!name || name->empty()) name = KRMsgManager::shareInstance().groupUserMark(groupId);
  if (!name || name->empty()) {
    auto engine = KorvaleEngine::shareInstancePtr();
    auto me = engine ? engine->userInfo() : nullptr;
    name = me ? me->nickName() : std::nullopt;
  }
  return name && !name->empty() ? "@" + *name : std::string("@");
}

void KRChatSearchManageVc::moreAction(ui::Control*) {
  std::weak_ptr<KRChatSearchManageVc> weak = sharedAs<KRChatSearchManageVc>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        if (auto s = weak.lock()) s->doActionSheetWithButtonIndex(index);
      },
      std::string(kCancelTitle), "", {std::string(kMentionMeTitle), std::string(kMyAttentionTitle)});
  sheet->showInView(view());
}

// The indexes follow the order of the titles given in moreAction, so the two must change together.
// An index other than 0 or 1 does nothing.
void KRChatSearchManageVc::doActionSheetWithButtonIndex(int index) {
  if (index == 0) {
    // The group record's id is preferred, then the conversation's; without either, the lookup runs
    // with an empty id.
    const std::string gid = groupInfo && groupInfo->groupId() ? *groupInfo->groupId()
                                                              : (conversation ? conversation->groupId() : "");
    beginSearchChatMSgWithSendedString(mentionSearchText(groupInfo, gid));
  } else if (index == 1) {
    const std::string peer = conversation ? conversation->peerId : peerId;
    auto chat = ChatViewController::make(peer, conversation ? conversation->peerName() : std::nullopt,
                                         conversation ? conversation->peerAvatar() : std::nullopt, 2);
    if (auto nav = navigationController()) nav->pushViewController(chat, true);
  }
}

}  // namespace parlix
