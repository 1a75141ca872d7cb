#include "chat/ChatLifeCycle.h"

#include <algorithm>
#include <utility>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/AudioRecView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Views/KRUserOperationVc.h"
#include "chat/ChatViewController.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "media/KRChatBackgroundManager.h"
#include "platform/base/Log.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

void ChatLifeCycle::willAppear() {
  ChatViewController& c = chat_;
  if (c.bDelGroup) {
    // The group was deleted or left from the settings: this chat has nothing to show.
    c.bDelGroup = false;
    // Hosted, the host leaves as its own back does.
    if (auto host = std::dynamic_pointer_cast<GroupContainer>(c.ownerViewController()))
      host->backAction(nullptr);
    else if (auto nav = c.chatNavigationController())
      nav->popViewController(true);
    return;
  }
  if (!isScrollToLastLineAtInitial) {
    isScrollToLastLineAtInitial = true;
    c.reLayoutViews();
  }
  auto& manager = KRMsgManager::shareInstance();
  manager_ = KRMsgManager::shareInstancePtr();
  if (auto found = manager.getConversationByUserId(c.peerId)) c.setConversation(found);
  applyChatBackground();
  if (c.groupInfo) {
    if (c.groupInfo->bMarkChanged && c.tableView) c.tableView->reloadData();
    c.groupInfo->setUserMarkname(manager.groupUserMark(c.conversation()->groupId()));
  }

  c.bViewDisappear = false;
  if (c.isGroupChat() && !c.bTempGroup)
    if (auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(c.conversation()->groupId()))
      c.groupInfo = group;
  manager.currentCvs = c.conversation();
  c.hasRecvNewMsgInShow = false;
  if (c.conversation()->unreadedNum >= 1) sendReadNotices();
  c.conversation()->markAllMessageReaded();
  KRConversationInfo::setAllMsgsReaded(c.allMessages);
  c.refreshBadgeView();
}

void ChatLifeCycle::didAppear() {
  loadDraft();
  if (std::exchange(keyboardPending_, false) && chat_.growingTextView && !chat_.showTalk_)
    chat_.growingTextView->becomeFirstResponder();
}

void ChatLifeCycle::willDisappear() {
  ChatViewController& c = chat_;
  c.keyboardObservations_.clear();
  c.detachProximityState();
  if (c.bViewDisappear) return;
  auto& manager = KRMsgManager::shareInstance();
  if (manager.currentCvs == c.conversation_) manager.currentCvs = nullptr;
  c.bViewDisappear = true;
  handleDisappareAction();
}

void ChatLifeCycle::didDisappear() {
  ChatViewController& c = chat_;
  auto nav = c.chatNavigationController();
  const bool onStack = nav && std::find(nav->viewControllers().begin(), nav->viewControllers().end(), c.self()) !=
                                  nav->viewControllers().end();
  if (!onStack) {
    c.setManualStopFlag();
    c.removeAllRequestTags();
  }
  saveDraft();
}

void ChatLifeCycle::handleDisappareAction() {
  ChatViewController& c = chat_;
  if (c.audioRecView) c.audioRecView->stopAudioRec();
  if (c.conversation()->unreadedNum > 0 || c.hasRecvNewMsgInShow) sendReadNotices();
  c.conversation()->markAllMessageReaded();
  KRConversationInfo::setAllMsgsReaded(c.allMessages);
  if (c.operationView) {
    c.operationView->removeFromSuperview();
    c.operationView = nullptr;
  }
}

void ChatLifeCycle::sendReadNotices() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto sdk = engine ? engine->ruZoduInstance() : nullptr;
  if (!sdk) return;
  const auto& conversation = chat_.conversation();
  // A notice the SDK cannot send is dropped: the local marks are made anyway.
  if (conversation->groupChat()) {
    const std::string gid = conversation->groupId();
    (void)sdk->yondaSendNoticeMessage(gid, kNoticeGroupRead, "", nullptr);
    (void)sdk->yondaSendNoticeMessage(gid, kNoticeGroupReadDone, "", nullptr);
  } else {
    (void)sdk->yondaSendNoticeMessage(conversation->peerId, kNoticePeerRead, "", nullptr);
  }
}

void ChatLifeCycle::saveDraft() {
  ChatViewController& c = chat_;
  // The special views hide the input: saving it would wipe the real draft.
  if (c.chatViewType_ != 0 || !c.growingTextView || !c.conversation_) return;
  const std::string text = c.showTalk_ ? c.draftTextMsg : c.growingTextView->text();
  c.conversation_->draft = text;
  auto& files = KRMsgManager::shareInstance().chatFiles();
  files.saveDraftMsg(text, c.peerId);
  files.saveChatInputTag(c.showTalk_, c.peerId);
}

void ChatLifeCycle::loadDraft() {
  ChatViewController& c = chat_;
  if (c.chatViewType_ != 0 || !c.draftTextMsg.empty() || !c.growingTextView) return;
  auto& files = KRMsgManager::shareInstance().chatFiles();
  // The stored draft; one only kept on the conversation (never stored yet) else.
  c.draftTextMsg = files.getDraftMsgFrom(c.peerId).value_or(c.conversation()->draft.value_or(""));
  if (files.talkTagForChatInupt(c.peerId)) {
    // Voice goes only to peers who follow the user (or anyone in a group).
    const bool voice = !c.peerInfo || c.peerInfo->followMe || c.isGroupChat();
    c.setShowTalk(voice);
    return;
  }
  c.bLoadDraft = true;
  c.growingTextView->setText(c.draftTextMsg);
  c.textViewDidChange(*c.growingTextView);
  // Before the first appearance the input has no window yet: the keyboard
  // opens once the chat is on screen.
  if (!c.draftTextMsg.empty() && !c.isEmbedded() && c.conversationType_ != KRConversationInfo::kTypeSubscription)
    keyboardPending_ = !c.growingTextView->becomeFirstResponder();
  c.bLoadDraft = false;
}

std::shared_ptr<KRTabBarView> ChatLifeCycle::mainTabBar() const {
  auto nav = chat_.chatNavigationController();
  if (!nav) return nullptr;
  if (auto tab = KRTabBarViewController::tabController(*nav)) return tab->tabBar();
  for (const auto& vc : nav->viewControllers()) {
    if (auto tab = std::dynamic_pointer_cast<KRTabBarViewController>(vc)) return tab->tabBar();
    if (auto tab = KRTabBarViewController::tabController(*vc)) return tab->tabBar();
  }
  return nullptr;
}

void ChatLifeCycle::backAction(ui::Control* sender) {
  ChatViewController& c = chat_;
  // Embedded in a paging scroll view, the host's own back button is the one.
  if (c.isEmbedded()) {
    auto v = c.viewIfLoaded();
    if (v && std::dynamic_pointer_cast<ui::ScrollView>(v->superview())) return;
  }
  if (c.isRecordingAudio()) return;
  if (c.chatViewType_ != 0) {
    c.KRSuperViewController::backAction(sender);
    return;
  }
  c.bPopToParent = true;
  if (c.audioRecView) c.audioRecView->setDelegate({});
  auto owner = c.ownerViewController();
  if (!c.isGroupChat()) {
    if (auto bar = mainTabBar()) {
      bar->selectIndex(0);
      return;
    }
    // Outside the main tab screen (a chat opened on its own) the back is plain.
  } else if (auto container = std::dynamic_pointer_cast<GroupContainer>(owner)) {
    container->switchTabToTag(GroupContainer::kFeedTabTag, true);
    return;
  }
  c.KRSuperViewController::backAction(sender);
}

void ChatLifeCycle::tearDown() {
  ChatViewController& c = chat_;
  // Only the account the chat was shown for: after a sign-out the manager
  // is another account's, which has its own conversations of that peer id.
  // Asking for the shared manager here would make a new one after a sign-out.
  auto owner = manager_.lock();
  if (!c.conversation_ || !owner) return;
  auto& manager = *owner;
  // Removing a conversation deletes its stored messages: only one that
  // showed none goes.
  if (!c.conversation_->latestMsg() && c.allMessages.empty() &&
      c.conversationType_ != KRConversationInfo::kTypeChatRoom)
    manager.removeConversationByUserId(c.conversation_->peerId);
  if (c.conversation_->groupChat() && c.conversation_->msgNotifyType() == KRConversationInfo::kNotifyShielded)
    manager.stopReceivedShiledGroupMsg(c.conversation_->groupId());
}

void ChatLifeCycle::applyChatBackground() {
  ChatViewController& c = chat_;
  if (!c.containerView || !c.tableView) return;
  if (!chatBgView) {
    chatBgView = std::make_shared<ui::ImageView>(c.containerView->bounds());
    chatBgView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    chatBgView->setUserInteractionEnabled(false);
    c.containerView->insertSubview(chatBgView, 0);
  }
  auto image = KRChatBackgroundManager::shareInstance().getChatBackgroundImageByPeerID(c.peerId);
  chatBgView->setImage(image);
  if (!image) chatBgView->setBackgroundColor(ui::Color::rgb255(kPlainBackgroundWhite, kPlainBackgroundWhite,
                                                               kPlainBackgroundWhite));
}

}  // namespace parlix
