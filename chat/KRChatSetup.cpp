#include "chat/KRChatSetup.h"

#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/ChatViewController.h"
#include "chat/ConversationCell.h"
#include "chat/ConversationSearchViewController.h"
#include "chat/KRSysNotifyVc.h"
#include "chat/SingleChatSetNvc.h"
#include "chat/TeamManagerVc.h"
#include "chat/FindChatMsgCell.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "chat/KRChatSearchManageVc.h"
#include "chat/KRGiftMsgView.h"
#include "Engine/Model/KRConversationInfo.h"
#include "data/KRMsgManager.h"

namespace parlix {
void installChatScreens() {
  // ==== expression labels ====
  // ==== chat screen ====
  KRGiftMsgView::registerInterface();
  KRScreenFactories::registerFactory(KRScreenFactories::kChat, [](const KRScreenFactories::ChatArgs& p) -> ui::ViewControllerPtr {
    if (!p.peerId) return nullptr;
    auto vc = ChatViewController::make(*p.peerId, p.peerName, p.avatar, p.chatViewType.value_or(0));
    if (p.conversationType) vc->setConversationType(*p.conversationType);
    vc->chatDelegate = p.chatDelegate;
    vc->sourceType = p.sourceType;
    vc->sourceValue = p.sourceValue;
    if (auto owner = p.owner.lock()) vc->setOwnerViewController(owner);
    return vc;
  });
  // ==== end chat screen ====
  // ==== conversation settings ====
  SingleChatSetNvc::registerScreenFactory();
  TeamManagerVc::registerScreenFactory();
  // ==== end conversation settings ====
  // ==== system conversations and search ====
  ConversationCell::registerInterface();
  KRScreenFactories::registerFactory(KRSysNotifyVc::kScreenKind, [](const KRScreenFactories::SysNotifyArgs& params) -> ui::ViewControllerPtr {
    // The peer id travels as the uid.
    if (!params.uid || params.uid->empty()) return nullptr;
    return KRSysNotifyVc::initWithUserID(*params.uid);
  });
  KRScreenFactories::registerFactory(KRScreenFactories::kConversationSearch, [](const KRScreenFactories::ConversationSearchArgs& p) -> ui::ViewControllerPtr {
    auto vc = std::make_shared<ConversationSearchViewController>();
    vc->delagte = p.delegate;
    vc->containerVc = p.containerVc;
    return vc;
  });
  // ==== end system conversations and search ====
  // ==== conversation list ====
  // ==== chat parts 2 and 3 support ====
  // ==== end of chat parts 2 and 3 support ====
  // ==== group context ====
  // ==== end group context ====
  // ==== panels ====
  // ==== end panels ====
  // ==== view modes and pictures ====
  // ==== end view modes and pictures ====
  // ==== chat-history search ====
  FindChatMsgCell::registerInterface();
  // The screen of its own, for the conversation of the peer id (a group's
  // record when given).
  KRScreenFactories::registerFactory(KRScreenFactories::kChatSearchManage,
                                     [](const KRScreenFactories::ChatSearchArgs& p) -> ui::ViewControllerPtr {
                                       if (!p.peerId || p.peerId->empty()) return nullptr;
                                       auto vc = std::make_shared<KRChatSearchManageVc>();
                                       vc->peerId = *p.peerId;
                                       vc->groupInfo = p.groupInfo;
                                       auto& manager = KRMsgManager::shareInstance();
                                       vc->conversation = manager.getConversationByUserId(*p.peerId);
                                       if (!vc->conversation)
                                         vc->conversation = KRConversationInfo::initWithUser(*p.peerId, p.peerName);
                                       return vc;
                                     });
  // The search alone, for a host that lays it over its own view.
  KRScreenFactories::registerFactory(KRScreenFactories::kChatMsgSearch,
                                     [](const KRScreenFactories::ChatSearchArgs& p) -> ui::ViewControllerPtr {
                                       if (!p.peerId || p.peerId->empty()) return nullptr;
                                       auto vc = std::make_shared<KRChatMsgSearchViewController>();
                                       vc->peerId = *p.peerId;
                                       vc->groupInfo = p.groupInfo;
                                       vc->conversation = KRMsgManager::shareInstance().getConversationByUserId(*p.peerId);
                                       return vc;
                                     });
  // ==== end chat-history search ====
}

}  // namespace parlix
