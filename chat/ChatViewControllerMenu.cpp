// The edit menu over a message, and what deleting a message removes.
#include "Engine/Model/KRConversationInfo.h"
#include "chat/ChatViewController.h"

namespace parlix {

void ChatViewController::longClickMsgBtn(ui::GestureRecognizer&) {}

bool ChatViewController::hideButtomLayout() {
  hideChatBottomToolBar();
  return false;
}

void ChatViewController::hidePopMenu() {}

// Least form until the menu's deletion lands: the message leaves the store
// (the list update removes its row).
void ChatViewController::deleteMsgItemWithMsg(const MsgPtr& msg) {
  if (!msg || !msgIsExistInTable(msg)) return;
  conversation()->deleteMsgItem(msg);
}

}  // namespace parlix
