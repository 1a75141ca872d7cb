/*
 * Adds a menu bar to the toolbar of a subscription chat, swaps it with the normal input bar, and
 * buffers a recorded voice until it can be sent whole. `initCustomButtons` comes first: it builds
 * the views, and without them `createCustomMenus` and `changeCustomMenuState` return early. Taps
 * and notifications reach this object through a weak pointer to the chat, so they do nothing once
 * the chat is gone. The voice half runs from `receivePiece` to `sendSubscribeAudioMsg` or, when
 * cancelled, straight to `dropBufferedVoice`.
 */
#include "chat/ChatUnionMenuBar.h"

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextView.h"

namespace parlix {

namespace chat_union_menu_bar {

// Null when the picture is missing; the stretch caps are 10 and 30.
ui::ImagePtr barPicture() {
  auto image = ui::Image::named(ChatUnionMenuBar::kBarPicture);
  return image ? image->stretchableImage(10, 30) : nullptr;
}

// Changes only the horizontal place and, if given, the width. A null view is ignored, so callers
// can pass optional controls unchecked.
void moveX(const std::shared_ptr<ui::View>& v, double x, std::optional<double> width = std::nullopt) {
  if (!v) return;
  const ui::Rect f = v->frame();
  v->setFrame({x, f.y(), width.value_or(f.width()), f.height()});
}

}  // namespace chat_union_menu_bar

ChatUnionMenuBar::~ChatUnionMenuBar() {
  // Without this the notification center would keep the observer block after the bar is gone.
  if (keyboardObservation_) base::NotificationCenter::defaultCenter().removeObserver(keyboardObservation_);
}

bool ChatUnionMenuBar::isUnion() const { return chat_.conversationType() == KRConversationInfo::kTypeSubscription; }

void ChatUnionMenuBar::initCustomButtons() {
  if (!isUnion()) return;
  customButtonsArray = nlohmann::json::array(
      {{{std::string(kNameKey), kChatRoomItem}, {std::string(kActionKey), kChatRoomAction}},
       {{std::string(kNameKey), kTimelineItem}, {std::string(kActionKey), kTimelineAction}}});
  auto normal = chat_.normalToolBarContainerView;
  auto container = chat_.toolbarContainerView;
  if (!normal || !container) return;
  // The tagged view marks the bar as already built. A second call skips the building, which would
  // otherwise move controls and add views again, and only makes the menu items anew.
  if (!normal->viewWithTag(kSwitchTag)) {
    const double height = normal->frame().height();
    auto switchView = std::make_shared<ui::View>(ui::Rect(1, 0, 45, height));
    switchView->setTag(kSwitchTag);
    switchView->setBackgroundColor(ui::Color::clear());
    switchView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    auto ground = std::make_shared<ui::ImageView>(switchView->bounds());
    ground->setImage(chat_union_menu_bar::barPicture());
    ground->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    switchView->addSubview(ground);
    auto show = std::make_shared<ui::Button>(ui::Rect(0, 0, 45, height));
    show->setImage(ui::Image::named(kShowMenuIcon), ui::ControlState::Normal);
    // The button hangs in the chat's own view tree, so a strong pointer in its action would keep
    // the chat alive in a cycle.
    std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
    show->addAction(
        [weak](ui::Control&, const ui::ControlEventInfo&) {
          if (auto chat = weak.lock()) chat->unionMenuBar->showCustomButtonsAction();
        },
        ui::ControlEvent::TouchUpInside);
    switchView->addSubview(show);
    normal->addSubview(switchView);
    if (chat_.toolbarBgImageView) {
      chat_.toolbarBgImageView->setImage(chat_union_menu_bar::barPicture());
      chat_.toolbarBgImageView->setHidden(false);
    }
    normal->setBackgroundColor(ui::Color::clear());

    // The input controls move right of the switch.
    const double afterSwitch = show->frame().width() + 1 + 7;
    // Each place follows from the one before, so the order matters. The switch is 45 wide, which
    // puts the talk button at 45 + 1 + 7 = 53. If that button is 34 wide it ends at 87, the input
    // starts at 94 and the expression button at 94 + 132 + 7 = 233. Without a talk button the
    // input itself starts at 53.
    chat_union_menu_bar::moveX(chat_.talkBtn, afterSwitch);
    const double talkEnd = chat_.talkBtn ? chat_.talkBtn->frame().maxX() + 7 : afterSwitch;
    chat_union_menu_bar::moveX(chat_.inputViewBgImageView, talkEnd, 132);
    // Copies the background's frame, so it has to come after the background has moved.
    if (chat_.audioRecBtn && chat_.inputViewBgImageView) chat_.audioRecBtn->setFrame(chat_.inputViewBgImageView->frame());
    chat_union_menu_bar::moveX(chat_.growingTextView, talkEnd, 132);
    chat_union_menu_bar::moveX(chat_.expressionBtn, talkEnd + 132 + 7);
    if (chat_.expressionBtn) chat_union_menu_bar::moveX(chat_.moreBtn, chat_.expressionBtn->frame().maxX() + 7);

    // The menu bar waits below the container until it is switched in.
    const double width = container->frame().width();
    customViewContainer = std::make_shared<ui::View>(ui::Rect(0, container->frame().height(), width, height));
    customViewContainer->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    customChangeButtonBGImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 46, height));
    customChangeButtonBGImageView->setImage(chat_union_menu_bar::barPicture());
    customViewContainer->addSubview(customChangeButtonBGImageView);
    customChangeButton = std::make_shared<ui::Button>(ui::Rect(0, 0, 46, height));
    customChangeButton->setImage(ui::Image::named("s_n_chat_bottom_btn_text@2x.png"), ui::ControlState::Normal);
    customChangeButton->addAction(
        [weak](ui::Control&, const ui::ControlEventInfo&) {
          if (auto chat = weak.lock()) chat->unionMenuBar->hideCustomButtonsAction();
        },
        ui::ControlEvent::TouchUpInside);
    customViewContainer->addSubview(customChangeButton);
    // The first 46 points belong to the button that switches back; in a container 320 wide the
    // items share the other 274.
    customButtonViewContainer = std::make_shared<ui::View>(ui::Rect(46, 0, width - 46, height));
    customButtonViewContainer->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    customViewContainer->addSubview(customButtonViewContainer);
    customViewContainer->setHidden(true);
    container->addSubview(customViewContainer);
  }
  // Also reached when the views already exist, so the items are rebuilt from the fresh
  // `customButtonsArray`.
  createCustomMenus();
}

void ChatUnionMenuBar::createCustomMenus() {
  if (!isUnion() || !customButtonViewContainer || customButtonsArray.empty()) return;
  // Walks a copy, because removing a view changes the parent's own list of subviews.
  for (const auto& v : std::vector<std::shared_ptr<ui::View>>(customButtonViewContainer->subviews()))
    v->removeFromSuperview();
  const ui::Rect bounds = customButtonViewContainer->bounds();
  // Two items in 274 points get 137 each, with the second starting at x 137.
  const double width = bounds.width() / double(customButtonsArray.size());
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  int i = 0;
  for (const auto& item : customButtonsArray) {
    if (!item.is_object()) continue;
    auto cell = std::make_shared<ui::View>(ui::Rect(i * width, 0, width, bounds.height()));
    cell->setBackgroundColor(ui::Color::clear());
    auto ground = std::make_shared<ui::ImageView>(cell->bounds());
    ground->setImage(chat_union_menu_bar::barPicture());
    cell->addSubview(ground);
    auto button = std::make_shared<ui::Button>(cell->bounds());
    button->setTitle(item.value(std::string(kNameKey), std::string()));
    button->setFont(ui::Font::systemFont(14));
    button->setTitleColor(ui::Color::rgba(0.133, 0.133, 0.133), ui::ControlState::Normal);
    button->setTitleColor(ui::Color::rgba(0.133, 0.133, 0.133), ui::ControlState::Highlighted);
    const auto submenu = item.find(std::string(kSubmenuKey));
    // A submenu that is not empty wins over an action. An item with neither still gets a button,
    // but one that does nothing.
    if (submenu != item.end() && submenu->is_array() && !submenu->empty()) {
      button->setImage(ui::Image::named(kSubmenuIcon), ui::ControlState::Normal);
      button->setTag(kSubmenuTagBase + i);
      button->addAction(
          [weak](ui::Control&, const ui::ControlEventInfo&) {
            if (auto chat = weak.lock()) chat->unionMenuBar->showCustomSecondMenu();
          },
          ui::ControlEvent::TouchUpInside);
    } else if (auto action = item.find(std::string(kActionKey)); action != item.end() && action->is_string()) {
      // Copied into the tap's closure, since `customButtonsArray` may be replaced while the button
      // lives.
      const std::string name = *action;
      button->addAction(
          [weak, name](ui::Control&, const ui::ControlEventInfo&) {
            if (auto chat = weak.lock()) chat->unionMenuBar->performItemAction(name);
          },
          ui::ControlEvent::TouchUpInside);
    }
    cell->addSubview(button);
    customButtonViewContainer->addSubview(cell);
    ++i;
  }
}

void ChatUnionMenuBar::performItemAction(const std::string& action) {
  // A name that is neither of the two known actions is ignored.
  if (action == kChatRoomAction) chat_.showJoinChatRoomNotice();
  else if (action == kTimelineAction) chat_.timeLineAction();
}

void ChatUnionMenuBar::watchKeyboardThenShowMenu() {
  // A nonzero token means a watch is already running, so repeated requests don't stack observers.
  // `changeCustomMenuState` clears it after a completed switch.
  if (keyboardObservation_) return;
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  keyboardObservation_ = base::NotificationCenter::defaultCenter().addObserver(
      std::string(ui::kKeyboardDidHideNotification), nullptr, [weak](const base::Notification&) {
        // Once the hiding that told it is over.
        base::mainQueue().async([weak] {
          if (auto chat = weak.lock()) chat->unionMenuBar->showCustomButtonsAction();
        });
      });
}

// Works in one of two ways. With a panel or the keyboard open it only puts that away and leaves
// the switch to a later `showCustomButtonsAction`; otherwise it swaps the two bars at once. The
// container's bottom edge stays where it is, even if the bars differ in height.
void ChatUnionMenuBar::changeCustomMenuState(bool showMenu, bool animated) {
  if (!isUnion()) return;
  const bool keyboard = chat_.growingTextView && chat_.growingTextView->isFirstResponder();
  if (chat_.showExpression() || chat_.showMoreFunctions() || keyboard) {
    // Watched first: the keyboard may tell it has gone while it is put away.
    if (keyboard) watchKeyboardThenShowMenu();
    chat_.hideChatBottomToolBar();
    // The menu bar is where the user goes, whatever was asked.
    if (!keyboard) {
      // Without the keyboard no hide notification is awaited, so a fixed delay of 0.3 seconds
      // leaves the panels time to go.
      std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
      base::mainQueue().after(0.3, [weak] {
        if (auto chat = weak.lock()) chat->unionMenuBar->showCustomButtonsAction();
      });
    }
    return;
  }
  auto container = chat_.toolbarContainerView;
  auto normal = chat_.normalToolBarContainerView;
  if (customButtonsArray.empty() || !customViewContainer || !container || !normal) return;
  // Unhidden before anything moves, so that it can be seen during the animation in either
  // direction.
  customViewContainer->setHidden(false);
  ui::Rect frame = container->frame();
  const double previous = frame.height();
  double menuY = customViewContainer->frame().y(), normalY;
  if (showMenu) {
    // With a container at y 400 and 50 high and a menu 44 high, the frame becomes y 406 and height
    // 44, so the bottom stays at 450. The normal bar goes to y 50, below the container's new edge.
    const double h = customViewContainer->frame().height();
    frame = {frame.x(), frame.maxY() - h, frame.width(), h};
    menuY = 0;
    normalY = previous;
  } else {
    const ui::Rect mf = customViewContainer->frame();
    // On the way back the menu is put below the edge at once; only the normal bar is moved by
    // `apply`.
    customViewContainer->setFrame({mf.x(), chat_.normalToolBarHeight, mf.width(), mf.height()});
    menuY = chat_.normalToolBarHeight;
    normalY = 0;
    frame = {frame.x(), frame.maxY() - chat_.normalToolBarHeight, frame.width(), chat_.normalToolBarHeight};
  }
  container->setFrame(frame);
  chat_.reLayoutViews();
  // The closures hold the views themselves, as the animation's completion may run after this
  // method has returned.
  auto menu = customViewContainer;
  auto apply = [menu, normal, menuY, normalY, showMenu] {
    const ui::Rect mf = menu->frame(), nf = normal->frame();
    if (showMenu) menu->setFrame({mf.x(), menuY, mf.width(), mf.height()});
    normal->setFrame({nf.x(), normalY, nf.width(), nf.height()});
  };
  if (animated) {
    ui::View::animate(0.2, apply, [menu, showMenu](bool) {
      // Hidden only when the animation is over, and only if the menu was being left.
      if (!showMenu) menu->setHidden(true);
    });
  } else {
    apply();
    menu->setHidden(!showMenu);
  }
  // The watch serves one switch. Left in place, each later hiding of the keyboard would call up
  // the menu again.
  if (keyboardObservation_) {
    base::NotificationCenter::defaultCenter().removeObserver(keyboardObservation_);
    keyboardObservation_ = 0;
  }
}

// ---- Buffered voice ----

void ChatUnionMenuBar::receivePiece(const std::string& spanId, int n, const std::optional<base::Data>& content) {
  // Content is stored before the piece's number is looked at, so data that comes with a first,
  // limit or last mark is kept too.
  auto& recording = *chat_.voiceRecording;
  if (!subscribeAudioBuffer) {
    subscribeAudioBuffer.emplace();
    subscribeAudioBuffer->reserve(kBufferCapacity);
  }
  if (content) {
    subscribeAudioBuffer->push_back(*content);
    // The last mark is no running number, so a last piece with content counts one on from the
    // piece before: after piece 4 it makes 5. A cancelled recording leaves the count alone.
    if (n != kLastPiece) subscribeAudioSequence = n;
    else if (!recording.bAlreadyTouchOutside) ++subscribeAudioSequence;
  }
  if (n == kLimitPiece) {
    // Reaching the limit only ends the recording; the voice is not sent from here but when the
    // last piece arrives.
    recording.audioRecordEnd();
    return;
  }
  if (n == kFirstPiece) {
    auto conversation = chat_.conversation();
    // Without a conversation or a recording item no message is made here, and
    // `sendSubscribeAudioMsg` sends nothing while `subscribeAudioMsg` is null.
    if (!conversation || !recording.audioMsgItem) return;
    auto& manager = KRMsgManager::shareInstance();
    auto m = std::make_shared<KRMsgItemInfo>();
    // Takes over the recording item's local id, so both stand for the same message. It goes to the
    // manager now, at the first piece, well before the sound is complete.
    m->msgId = recording.audioMsgItem->msgId;
    m->peerUserId = conversation->peerId;
    m->peerName = conversation->peerName();
    m->peerAvatar = conversation->peerAvatar();
    m->createTime = manager.getCreateTime();
    m->isSender = true;
    m->msgType = KRMsgType::kVoice;
    m->msgStatus |= 1;
    m->isGroupMsg = conversation->groupChat();
    subscribeAudioMsg = m;
    recording.audioMsgDic[spanId] = m;
    manager.handleNewMsg(m, conversation);
    return;
  }
  if (n != kLastPiece) return;
  if (recording.bAlreadyTouchOutside) {
    // A cancelled voice loses its message as well as its buffered pieces, so the next recording
    // starts from an empty buffer.
    recording.removeCanceledAudioMsg(recording.audioSendMsgID());
    dropBufferedVoice();
  } else {
    sendSubscribeAudioMsg();
  }
}

void ChatUnionMenuBar::sendSubscribeAudioMsg() {
  auto& recording = *chat_.voiceRecording;
  if (!subscribeAudioBuffer || subscribeAudioBuffer->empty() || recording.bAlreadyTouchOutside || !isUnion() ||
      !subscribeAudioMsg)
    return;
  auto& manager = KRMsgManager::shareInstance();
  auto conversation = chat_.conversation();
  // Set before the message is handed over for sending. The count is passed less one here and in
  // full below: with 5, this call gets 4 and the send gets 5.
  subscribeAudioMsg->setExtContent(
      manager.extendAudioMsgFor(conversation, subscribeAudioSequence - 1, subscribeAudioMsg->msgId));
  manager.sendSubscribeAudioMsg(subscribeAudioMsg, *subscribeAudioBuffer, subscribeAudioSequence, conversation);
  // Must follow the send call, which is given the buffer and the count that this empties and
  // zeroes.
  dropBufferedVoice();
  // A first piece is turned away until a new recording has set this item again.
  recording.audioMsgItem.reset();
}

void ChatUnionMenuBar::dropBufferedVoice() {
  subscribeAudioSequence = 0;
  // Cleared rather than destroyed, so the reserved room serves the next recording.
  if (subscribeAudioBuffer) subscribeAudioBuffer->clear();
  subscribeAudioMsg.reset();
}

}  // namespace parlix
