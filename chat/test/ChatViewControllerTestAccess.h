#pragma once
// What tests may read of the chat screen's private row caches.

#include "chat/ChatViewController.h"

namespace parlix {

class ChatViewControllerTestAccess {
 public:
  // Whether the message's row has been configured (its bubble label made).
  static bool rowWasConfigured(const ChatViewController& chat, const std::shared_ptr<KRMsgItemInfo>& m) {
    auto it = chat.rowCache_.find(m.get());
    return it != chat.rowCache_.end() && it->second.label != nullptr;
  }
};

}  // namespace parlix
