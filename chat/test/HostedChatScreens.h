#pragma once
// The chat screen's factory for tests of other features that host the chat
// among their pages (the group container): the real chat, made by kind.

#include "chat/KRChatSetup.h"

namespace parlix::test {

inline void installHostedChatScreens() { installChatScreens(); }

}  // namespace parlix::test
