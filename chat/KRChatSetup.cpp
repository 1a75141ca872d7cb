#include "chat/KRChatSetup.h"

#include "Utils/Common/KRScreenFactories.h"

namespace parlix {

void installChatScreens() {
  // ==== chat screen ====
  // ==== system conversations and search ====
  // ==== conversation list ====
}

}  // namespace parlix
