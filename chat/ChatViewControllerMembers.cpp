// Avatars in the rows: the member sheet in group chats, else the profile.
#include "chat/ChatViewController.h"

namespace parlix {

void ChatViewController::tapAvatar(ui::GestureRecognizer&) {}

}  // namespace parlix
