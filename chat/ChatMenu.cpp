/*
 * Builds a group chat's drop-down menu from the kind of conversation and carries out the item that
 * is tapped. createPopMenu makes or refills the menu and wires the title bar button to it; a
 * tapped item comes back as a named action through canPerformAction and performAction, which call
 * the chat or the handlers here. The notify item goes on to a sheet, whose answer updates the
 * group, the stored conversation and the title. Callbacks hold the chat or its button weakly, so
 * an open menu or sheet does not keep them alive.
 */
#include "chat/ChatMenu.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRMsgNoticeActionSheet.h"
#include "Utils/Views/KRNewPopMenu.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Button.h"

namespace parlix {

namespace chat_menu {
// Each inner list is a string and a value, so nlohmann reads the outer list as an object and not
// as an array.
nlohmann::json item(std::string_view name, std::string_view action, std::string_view image) {
  return {{std::string(KRNewPopMenu::kMenuName), name},
          {std::string(KRNewPopMenu::kMenuAction), action},
          {std::string(KRNewPopMenu::kMenuImage), image}};
}
}  // namespace chat_menu

ChatMenu::ChatMenu(ChatViewController& chat) : chat_(chat) {}
ChatMenu::~ChatMenu() = default;

// Either sign is enough: the conversation's type, or the group's cat1. The group may not be known
// yet, so it is checked for null first.
bool ChatMenu::isChatRoomKind() const {
  return chat_.conversationType() == KRConversationInfo::kTypeChatRoom ||
         (chat_.groupInfo && chat_.groupInfo->cat1() == KRGroupInfo::kCatChatRoom);
}

// The order of the pushes is the order on screen. A simple chat room returns early with search and
// exit; a plain group gets info, notice, search and settings, while other chat rooms lose notice
// and gain exit at the end.
nlohmann::json ChatMenu::menuItems() const {
  auto items = nlohmann::json::array();
  if (chat_.isSimpleChatRoom()) {
    items.push_back(chat_menu::item(kSearchItem, kSearchAction, "chat_menu_search_icon"));
    items.push_back(chat_menu::item(kExitRoomItem, kExitRoomAction, "chat_menu_exit_icon"));
    return items;
  }
  const bool isUnion = chat_.groupInfo && chat_.groupInfo->cat2 == KRGroupInfo::kCat2Union;
  const bool isRoomConversation = chat_.conversationType() == KRConversationInfo::kTypeChatRoom;
  // A temporary group chat gets no info item. Unions and room conversations share one title for
  // it, but the action is the same as for a plain group.
  if (!chat_.bTempGroup)
    items.push_back(chat_menu::item(isUnion || isRoomConversation ? kUnionInfoItem : kGroupInfoItem, kGroupHomeAction,
                         "chat_menu_groupInfo_icon"));
  if (!isChatRoomKind()) items.push_back(chat_menu::item(kNoticeItem, kNoticeAction, "chat_menu_msg_notice_icon"));
  items.push_back(chat_menu::item(kSearchItem, kSearchAction, "chat_menu_search_icon"));
  items.push_back(chat_menu::item(kSettingsItem, kSettingsAction, "chat_menu_setting_icon"));
  if (isChatRoomKind()) items.push_back(chat_menu::item(kExitRoomItem, kExitRoomAction, "chat_menu_exit_icon"));
  return items;
}

// Can run again when the chat changes: the first call builds the menu, later ones only replace its
// items, and the button is wired anew each time.
void ChatMenu::createPopMenu() {
  auto button = chat_.toolBarRightBtn2;
  if (menuView) {
    menuView->updateMenuItemArray(menuItems());
  } else {
    // The menu hangs from the bottom edge of the title bar, or from the top of the view when there
    // is no bar.
    const double top = chat_.titleNavBar ? chat_.titleNavBar->frame().height() : 0;
    std::weak_ptr<ui::Button> weakButton = button;
    menuView = KRNewPopMenu::make(menuItems(), ui::Point{0, top}, chat_.weakAs<ChatViewController>(),
                                  [weakButton](bool open) {
                                    // The button makes a half turn while the menu is open and
                                    // returns to the identity transform when it closes.
                                    if (auto b = weakButton.lock())
                                      b->setTransform(open ? ui::Transform::rotation(M_PI) : ui::Transform());
                                  });
  }
  if (!button) return;
  // The earlier action is removed first; otherwise every refill would add one more and a single
  // tap would call showOrHideChatMenu several times.
  button->removeTarget({}, ui::ControlEvent::TouchUpInside);
  std::weak_ptr<ChatViewController> weak = chat_.weakAs<ChatViewController>();
  button->addAction(
      [weak] {
        if (auto s = weak.lock()) s->chatMenu->showOrHideChatMenu();
      },
      ui::ControlEvent::TouchUpInside);
  if (!chat_.ownerViewController()) button->setHidden(false);
}

void ChatMenu::showOrHideChatMenu() {
  if (menuView && chat_.toolBarRightBtn2 && !chat_.toolBarRightBtn2->isHidden()) menuView->show();
}

void ChatMenu::hideChatMenu() {
  // The menu is hidden only while its view is attached, so callers may call this without knowing
  // whether it is open.
  if (menuView && menuView->menuView && menuView->menuView->superview()) menuView->hide();
}

void ChatMenu::menuAction() {
  hideChatMenu();
  if (!chat_.toolBarRightBtn2 || chat_.toolBarRightBtn2->isHidden()) return;
  chat_.pushChatSearchManageVc();
}

void ChatMenu::chatNoticeAction() {
  hideChatMenu();
  if (isChatRoomKind()) return;
  // The sheet is made once and kept; the current group is handed over at each showing, so a
  // changed groupInfo is picked up.
  if (!msgNoticeActionSheet) {
    std::weak_ptr<ChatViewController> weak = chat_.weakAs<ChatViewController>();
    msgNoticeActionSheet = KRMsgNoticeActionSheet::initWithOwnerView(
        chat_.view(), false, [weak](int index, bool success, const std::optional<std::string>& error) {
          if (auto s = weak.lock()) s->chatMenu->changeMsgNotifyTypeActionBlock(index, success, error);
        });
  }
  msgNoticeActionSheet->showWithGroupInfo(chat_.groupInfo);
}

// Applies the choice without looking at the success flag or the error. An index of -1, or one past
// the list of types, changes nothing and shows no tip; the negative test comes before the cast to
// size_t.
void ChatMenu::changeMsgNotifyTypeActionBlock(int index, bool, const std::optional<std::string>&) {
  const auto& types = KRCommonUtils::groupMsgRemindTypes();
  if (index < 0 || size_t(index) >= types.size()) return;
  utils::KRUIUtils::showCommonTip(kSetDoneTip, chat_.view());
  if (chat_.groupInfo) chat_.groupInfo->setGroupremind(types[size_t(index)]);
  // The group's own id is preferred; without one, the id comes from the open conversation.
  const std::string gid = chat_.groupInfo && chat_.groupInfo->groupId() ? *chat_.groupInfo->groupId()
                                                                       : chat_.conversation()->groupId();
  if (auto conversation = KRMsgManager::shareInstance().getConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(gid)))
    conversation->changeMsgNotifyStyle(index);
  // Shielding starts from the last message in the chat, or from null when the chat is empty.
  if (index == KRConversationInfo::kNotifyShielded)
    chat_.startReveiverShieldMsg(chat_.allMessages.empty() ? nullptr : chat_.allMessages.back());
  chat_.resizeTitleFrame();
}

// Accepts a sender only if it is a direct child of the menu's own view, and only for the five
// names listed.
bool ChatMenu::canPerformAction(std::string_view action, const ui::Responder* sender) const {
  if (!menuView || !menuView->menuView || !sender) return false;
  auto* view = dynamic_cast<const ui::View*>(sender);
  if (!view || view->superview() != menuView->menuView) return false;
  return action == kGroupHomeAction || action == kNoticeAction || action == kSearchAction ||
         action == kSettingsAction || action == kExitRoomAction;
}

bool ChatMenu::performAction(std::string_view action, ui::Responder* sender) {
  if (!canPerformAction(action, sender)) return false;
  if (action == kGroupHomeAction) {
    hideChatMenu();
    chat_.gotoGroupHomeAction();
  } else if (action == kNoticeAction) {
    chatNoticeAction();
  } else if (action == kSearchAction) {
    menuAction();
  } else if (action == kSettingsAction) {
    chat_.setAction();
  } else {
    // This branch can only be kExitRoomAction, since canPerformAction has refused other names. A
    // new action must be added there and given its own branch above, or it would leave the room.
    chat_.beforeExitChatRoomAction();
  }
  return true;
}

}  // namespace parlix
