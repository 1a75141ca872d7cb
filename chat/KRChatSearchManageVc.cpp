#include "chat/KRChatSearchManageVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Views/KRActionSheet.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace {

std::optional<std::string> avatarText(const nlohmann::json& avatar) {
  if (avatar.is_string()) return avatar.get<std::string>();
  if (avatar.is_number()) return avatar.dump();
  return std::nullopt;
}

}  // namespace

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

ui::TableViewCellPtr KRChatSearchManageVc::tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return std::make_shared<ui::TableViewCell>();
}

bool KRChatSearchManageVc::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  if (&bar == searchBar.get()) beginSearchChatMSgWithSendedString(std::nullopt);
  return false;
}

void KRChatSearchManageVc::beginSearchChatMSgWithSendedString(const std::optional<std::string>& text) {
  tableView->setScrollsToTop(false);
  if (chatMsgSearchVc) chatMsgSearchVc->view()->removeFromSuperview();
  auto search = std::make_shared<KRChatMsgSearchViewController>();
  chatMsgSearchVc = search;
  auto self = sharedAs<KRChatSearchManageVc>();
  search->delagte = std::static_pointer_cast<ChatMsgSearchVcDelegate>(self);
  search->containerVc = self;
  search->conversation = conversation;
  if (conversation && conversation->groupChat()) {
    search->groupInfo = groupInfo;
  } else {
    search->peerInfo = peerInfo;
  }
  search->peerId = conversation ? conversation->peerId : peerId;
  auto searchView = search->view();
  searchView->setFrame(tableView->frame());
  search->tableView->setHidden(true);
  if (text) search->searchBar->setText(*text);
  view()->addSubview(searchView);
  if (!text) search->searchBar->becomeFirstResponder();
  search->searchBar->setShowsCancelButton(true, true);
  search->searchMaskVew->setAlpha(0);
  ui::Rect f = searchView->frame();
  searchView->setFrame({f.x(), tableView->contentInset().top, f.width(), f.height()});

  std::weak_ptr<KRChatSearchManageVc> weak = self;
  std::weak_ptr<KRChatMsgSearchViewController> weakSearch = search;
  const bool run = text.has_value();
  ui::View::animate(
      kAnimation,
      [weak, weakSearch] {
        auto s = weak.lock();
        auto searchVc = weakSearch.lock();
        if (!s || !searchVc) return;
        const double del = utils::KRUIUtils::getDelYPos();
        auto sv = searchVc->view();
        sv->setFrame({sv->frame().x(), del, sv->frame().width(), s->view()->bounds().height() - del});
        ui::EdgeInsets inset = s->tableView->contentInset();
        inset.top = del;
        s->tableView->setContentInset(inset);
        searchVc->searchMaskVew->setAlpha(0.5);
      },
      [weakSearch, run](bool) {
        if (!run) return;
        if (auto searchVc = weakSearch.lock()) searchVc->doSearchAction();
      });
}

void KRChatSearchManageVc::chatMsgSearchBarCancelButtonClicked() {
  auto search = chatMsgSearchVc;
  if (!search) return;
  search->searchBar->resignFirstResponder();
  search->searchBar->setShowsCancelButton(false, true);
  auto searchView = search->view();
  std::weak_ptr<KRChatSearchManageVc> weak = sharedAs<KRChatSearchManageVc>();
  ui::View::animate(
      kAnimation,
      [weak, search, searchView] {
        auto s = weak.lock();
        if (!s) return;
        const double barHeight = s->titleNavBar ? s->titleNavBar->frame().height() : 0;
        s->setContentInsetForScrollView(s->tableView);
        searchView->setFrame({searchView->frame().x(), barHeight, searchView->frame().width(),
                              searchView->frame().height()});
        search->searchMaskVew->setAlpha(0);
        s->tableView->setContentOffset(ui::Point{0, -barHeight});
      },
      [weak, search, searchView](bool) {
        searchView->removeFromSuperview();
        auto s = weak.lock();
        if (!s) return;
        s->tableView->setScrollsToTop(true);
        if (s->chatMsgSearchVc == search) s->chatMsgSearchVc.reset();
      });
}

void KRChatSearchManageVc::chatMsgTableViewCellButtonClicked(const std::shared_ptr<KRMsgItemInfo>& msg) {
  auto search = chatMsgSearchVc;
  if (!search || !msg) return;
  std::shared_ptr<ChatViewController> chat;
  if (auto group = search->groupInfo) {
    chat = ChatViewController::make("G" + group->groupId().value_or(""), group->name(), avatarText(group->avatar()),
                                    msg);
  } else {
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

void KRChatSearchManageVc::doActionSheetWithButtonIndex(int index) {
  if (index == 0) {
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
