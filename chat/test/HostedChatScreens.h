#pragma once
// The chat screen's factory for tests of other features that host the chat
// among their pages (the group container): the real chat, made by kind, and
// what its settings tell it, for hosts that cannot name its class.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatSetup.h"

namespace parlix::test {

inline void installHostedChatScreens() { installChatScreens(); }

// The chat's settings renamed the group.
inline bool hostedChatRenamed(const ui::ViewControllerPtr& page, const std::string& name) {
  auto chat = std::dynamic_pointer_cast<ChatViewController>(page);
  if (!chat) return false;
  chat->ChatSetChangeGroupName(name);
  return true;
}

// The chat's settings left or dissolved the group; the chat acts on it when
// it is shown again.
inline bool hostedChatLeftGroup(const ui::ViewControllerPtr& page) {
  auto chat = std::dynamic_pointer_cast<ChatViewController>(page);
  if (!chat) return false;
  chat->bDelGroup = true;
  return true;
}

// The row the hosted chat drew for its latest message of `type`; null while
// it shows none.
inline std::shared_ptr<ChatMsgBaseCell> hostedChatRowOfType(const ui::ViewControllerPtr& page, int32_t type) {
  auto chat = std::dynamic_pointer_cast<ChatViewController>(page);
  if (!chat || !chat->tableView) return nullptr;
  for (int row = static_cast<int>(chat->allMessages.size()) - 1; row >= 0; --row) {
    if (chat->allMessages[row]->msgType != type) continue;
    return std::dynamic_pointer_cast<ChatMsgBaseCell>(
        chat->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
  }
  return nullptr;
}

}  // namespace parlix::test
