#include "chat/KRChatSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "chat/KRCardView.h"
#include "chat/KRUserOperationVc.h"

namespace parlix {

void installChatScreens() {
  // ==== chat screen ====
  // ==== system conversations and search ====
  // ==== conversation list ====
  // ==== chat parts 2 and 3 support ====
  // The card and the member sheet are loaded from their layouts.
  KRCardView::registerInterface();
  KRUserOperationVc::registerInterface();
  // ==== end of chat parts 2 and 3 support ====
}

}  // namespace parlix
