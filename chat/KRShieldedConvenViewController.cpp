/*
 * Fills the folded conversation list with shielded groups by overriding the hooks of
 * KRFoldedConvenViewController. candidates() takes the rows from KRMsgManager, belongs() and
 * keeps() judge single conversations, and openRow() and setUpChat() shape the chat that gets
 * opened. Unread changes lead to a refresh request, not to an edit of single rows.
 */
#include "chat/KRShieldedConvenViewController.h"

#include <algorithm>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void KRShieldedConvenViewController::viewDidLoad() {
  KRFoldedConvenViewController::viewDidLoad();
  sectionView_ = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 30));
  auto note = std::make_shared<ui::Label>(ui::Rect(10, 0, 300, 30));
  note->setText("以下群组的新消息不会提醒");
  note->setFont(ui::Font::systemFont(13));
  note->setTextColor(ui::Color::rgb255(133, 133, 133));
  sectionView_->addSubview(note);
  tableView_->setTableHeaderView(sectionView_);
  // The button's handler holds the screen weakly, so the button does not keep its own screen
  // alive.
  std::weak_ptr<KRShieldedConvenViewController> weak = sharedAs<KRShieldedConvenViewController>();
  setRightButtonWithTitle(std::string(kSettings), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->changeGroupsMsgNotifyType();
  });
}

void KRShieldedConvenViewController::changeGroupsMsgNotifyType() {
  if (auto nav = navigationController()) {
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupNotifySet), true);
  }
}

std::vector<KRFoldedConvenViewController::ConversationPtr> KRShieldedConvenViewController::candidates() {
  return KRMsgManager::shareInstance().getAllShieldConversations();
}

bool KRShieldedConvenViewController::belongs(const ConversationPtr& c) const {
  return c->msgNotifyType() == KRConversationInfo::kNotifyShielded;
}

bool KRShieldedConvenViewController::keeps(const ConversationPtr& c) const {
  // A conversation without a latest message stays only while it counts something unread; losing
  // the shielded mode drops it in either case.
  return (c->latestMsg() || c->unreadedNum >= 1) && belongs(c);
}

void KRShieldedConvenViewController::markFolderRead() { KRMsgManager::shareInstance().setShieldConversionReaded(); }

void KRShieldedConvenViewController::conversationsUnreadChanged(const ConversationPtr& c) {
  if (!c) return;
  // A conversation that has just left the shielded mode fails belongs() but may still have a row,
  // so rows_ is searched too; otherwise that row would stay.
  if (belongs(c) || std::find(rows_.begin(), rows_.end(), c) != rows_.end()) requestRefresh();
}

void KRShieldedConvenViewController::openRow(const ConversationPtr& c) {
  if (c->unreadedNum > 0) c->setMsgSequece(c->msgSequece() + 1);
  openChatView(c->peerId, c->peerName(), c->peerAvatar());
}

std::string KRShieldedConvenViewController::chatIdFor(const KRGroupInfo& group) const {
  return group.groupId().value_or("");
}

void KRShieldedConvenViewController::setUpChat(KRScreenFactories::ChatArgs& params, const ConversationPtr& c,
                                               const std::shared_ptr<KRGroupInfo>& group) {
  // Union groups open as a subscription chat, and the stored type is changed only when it differs.
  // They return before a delegate is set.
  if (group && group->cat2 == KRGroupInfo::kCat2Union) {
    if (c && c->conversationType() != KRConversationInfo::kTypeSubscription) {
      c->setConversationType(KRConversationInfo::kTypeSubscription, true);
    }
    params.conversationType = KRConversationInfo::kTypeSubscription;
    return;
  }
  params.chatDelegate = std::weak_ptr<ChatSetDelegate>(sharedAs<KRFoldedConvenViewController>());
}

}  // namespace parlix
