#include "chat/KRChatSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "chat/ChatViewController.h"

namespace parlix {

void installChatScreens() {
  // ==== chat screen ====
  KRScreenFactories::registerFactory(KRScreenFactories::kChat, [](const KRScreenParams& p) -> ui::ViewControllerPtr {
    if (!p.peerId) return nullptr;
    auto vc = ChatViewController::make(*p.peerId, p.peerName, p.avatar, p.chatViewType.value_or(0));
    if (p.conversationType) vc->setConversationType(*p.conversationType);
    return vc;
  });
  // ==== end chat screen ====
  // ==== system conversations and search ====
  // ==== conversation list ====
}

}  // namespace parlix
