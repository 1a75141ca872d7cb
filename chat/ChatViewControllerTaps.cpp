// What a tap on a message does: the dispatch by kind and the pages it opens.
#include "chat/ChatViewController.h"

namespace parlix {

void ChatViewController::tapMsgBtn(ui::GestureRecognizer&) {}

void ChatViewController::handleClickMsgAt(const ui::IndexPath&) {}

void ChatViewController::openProfileFor(const std::string&) {}

}  // namespace parlix
