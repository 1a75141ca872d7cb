// The edit menu over a message, and what deleting a message removes.
#include "chat/ChatViewController.h"

namespace parlix {

void ChatViewController::longClickMsgBtn(ui::GestureRecognizer&) {}

bool ChatViewController::hideButtomLayout() {
  hideChatBottomToolBar();
  return false;
}

void ChatViewController::hidePopMenu() {}

void ChatViewController::deleteMsgItemWithMsg(const MsgPtr&) {}

}  // namespace parlix
