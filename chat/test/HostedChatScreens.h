#pragma once
// The chat screen's factory for tests of other features that host the chat
// among their pages (the group container): the real chat, made by kind, and
// what its settings tell it, for hosts that cannot name its class.

#include <memory>
#include <string>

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

}  // namespace parlix::test
