/*
 * Shows a slide-up whisper menu over the chat's window and opens the composer picked there. The
 * overlay is built on first use, put into the window when shown and taken out when hidden, so its
 * hidden flag tells whether the menu is open. Each composer is given the chat's group or peer as
 * its target before it is presented, and what it returns goes to the message manager with the
 * conversation the chat has at that moment. Button actions and composer callbacks hold the screen
 * weakly and do nothing once it is gone. The status bar flag is kept separately and follows a
 * notification.
 */
#include "chat/ChatWhisperMenu.h"

#include <any>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRStatusBarUtils.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "media/GifWhisperViewController.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/LensoUtilities.h"
#include "media/MyAVCameraViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace chat_whisper_menu {

// Asks only for a view that is already loaded, so looking for the window never loads one; a chat
// not in a window falls back to the key window.
std::shared_ptr<ui::Window> windowOf(ChatViewController& chat) {
  if (auto v = chat.viewIfLoaded(); v && v->window()) return v->window();
  return ui::Application::shared().keyWindow();
}

}  // namespace chat_whisper_menu

// The overlay hangs in the window rather than in the chat's view, so the window would keep showing
// it after the screen had gone.
ChatWhisperMenu::~ChatWhisperMenu() {
  if (whisperSecondMenuView) whisperSecondMenuView->removeFromSuperview();
}

void ChatWhisperMenu::buildMenu() {
  // These sizes are only a starting layout. showWhisperSecondMenu fits the overlay to the window
  // and the panel to the toolbar's height, and the autoresizing masks carry the children along.
  whisperSecondMenuView = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  whisperSecondMenuView->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.4));
  whisperSecondMenuView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  whisperSecondMenuView->setHidden(true);
  whisperSecondMenuContainerView = std::make_shared<ui::View>(ui::Rect(0, 568, 320, 216));
  whisperSecondMenuContainerView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  whisperSecondMenuItemContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 150));
  whisperSecondMenuItemContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  whisperSecondMenuContainerView->addSubview(whisperSecondMenuItemContainerView);
  whisperSecondMenuView->addSubview(whisperSecondMenuContainerView);

  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  struct Item {
    std::string_view title;
    ui::Color color;
    void (ChatWhisperMenu::*action)();
  };
  const Item items[] = {
      {kPictureItem, ui::Color::rgb255(247, 52, 135), &ChatWhisperMenu::sendCryptolaliaAction},
      {kSoundItem, ui::Color::rgb255(15, 157, 244), &ChatWhisperMenu::sendSoundWispher},
      {kGifItem, ui::Color::rgb255(155, 89, 240), &ChatWhisperMenu::sendGifWispher},
  };
  constexpr double kItem = 80, kGap = 20;
  // Centres three 80-point circles with 20-point gaps in 320 points: (320 - 240 - 40) / 2 = 20, so
  // they start at 20, 120 and 220 and the last ends at 300.
  double x = (320 - 3 * kItem - 2 * kGap) / 2;
  for (const auto& item : items) {
    auto button = std::make_shared<ui::Button>(ui::Rect(x, 30, kItem, kItem));
    button->setTitle(std::string(item.title));
    button->setFont(ui::Font::boldSystemFont(15));
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(item.color);
    button->layer().cornerRadius = kItem / 2;
    // The member pointer is copied out because the items array lives only until buildMenu returns,
    // while the button keeps its action.
    auto action = item.action;
    button->addAction(
        [weak, action](ui::Control&, const ui::ControlEventInfo&) {
          if (auto chat = weak.lock()) ((*chat->whisperMenu).*action)();
        },
        ui::ControlEvent::TouchUpInside);
    whisperSecondMenuItemContainerView->addSubview(button);
    x += kItem + kGap;
  }
  auto close = std::make_shared<ui::Button>(ui::Rect(0, 166, 320, 50));
  // The flexible top margin keeps the 50-point close row at the panel's bottom when the panel
  // grows: in a panel 265.5 high it moves from 166 to 215.5.
  close->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
  close->setTitle(std::string(kCloseItem));
  close->setFont(ui::Font::systemFont(17));
  close->setTitleColor(ui::Color::rgb255(51, 51, 51));
  close->setBackgroundColor(ui::Color::whiteColor());
  close->addAction(
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto chat = weak.lock()) chat->whisperMenu->hideWhisperSecondMenuActon();
      },
      ui::ControlEvent::TouchUpInside);
  whisperSecondMenuContainerView->addSubview(close);
}

void ChatWhisperMenu::showWhisperSecondMenu() {
  if (!whisperSecondMenuView) buildMenu();
  // Already open, or still sliding out, since the hidden flag is set only when that slide ends.
  if (!whisperSecondMenuView->isHidden()) return;
  auto window = chat_whisper_menu::windowOf(chat_);
  // This check comes before the overlay is unhidden, so without a window the menu still counts as
  // closed and a later call can open it.
  if (!window) return;
  if (!whisperSecondMenuView->superview()) {
    whisperSecondMenuView->setFrame(window->bounds());
    window->addSubview(whisperSecondMenuView);
    window->bringSubviewToFront(whisperSecondMenuView);
  }
  whisperSecondMenuView->setHidden(false);
  const ui::Rect wb = window->bounds();
  const double barHeight = chat_.toolbarContainerView ? chat_.toolbarContainerView->frame().height() : 0;
  const double moreHeight = chat_.moreFunctionsView ? chat_.moreFunctionsView->frame().height() : 0;
  // The panel covers the toolbar and the functions area below it. With a window 568 high, a bar of
  // 50 and an area of 216, the height is 265.5 and the slide ends at 568 - 265.5 + 0.5 = 303, so
  // the lower edge sits half a point past the window's.
  const double height = barHeight + moreHeight - 0.5;
  auto panel = whisperSecondMenuContainerView;
  // Placed just below the window first, because the slide starts from the frame set here.
  panel->setFrame({panel->frame().x(), wb.height(), wb.width(), height});
  std::weak_ptr<ui::View> weakPanel = panel;
  ui::View::animate(
      kSlide, [panel, wb, height] { panel->setFrame({panel->frame().x(), wb.height() - height + 0.5, wb.width(), height}); },
      [weakPanel](bool) {
        auto p = weakPanel.lock();
        // The panel may have left its overlay by the time the slide ends, so both are checked
        // before it is raised.
        if (auto overlay = p ? p->superview() : nullptr) overlay->bringSubviewToFront(p);
      });
}

void ChatWhisperMenu::hideWhisperSecondMenu(bool animated) {
  if (!whisperSecondMenuView) return;
  if (!animated) {
    // Without animation the overlay leaves at once, so it cannot lie over an alert or composer
    // that opens next.
    whisperSecondMenuView->removeFromSuperview();
    whisperSecondMenuView->setHidden(true);
    return;
  }
  if (whisperSecondMenuView->isHidden()) return;
  // The blocks hold the views themselves, so the slide can finish and take the overlay out of the
  // window even if this object goes first.
  auto overlay = whisperSecondMenuView;
  auto panel = whisperSecondMenuContainerView;
  const double bottom = overlay->bounds().height();
  ui::View::animate(
      kSlide, [panel, bottom] { panel->setFrame({panel->frame().x(), bottom, panel->frame().width(), panel->frame().height()}); },
      [overlay](bool) {
        // Hiding waits for the end of the slide, as a hidden overlay would make the panel vanish
        // at once.
        overlay->setHidden(true);
        overlay->removeFromSuperview();
      });
}

// ---- Composers ----

void ChatWhisperMenu::present(const std::shared_ptr<ui::ViewController>& composer, std::function<void()> completion) {
  // A chat without a navigation controller presents the composer itself.
  auto nav = chat_.navigationController();
  ui::ViewControllerPtr presenter = nav ? std::static_pointer_cast<ui::ViewController>(nav)
                                        : chat_.sharedAs<ui::ViewController>();
  presenter->presentViewController(composer, true, std::move(completion));
}

namespace chat_whisper_menu {

// The composer's target: the chat's group (a record with only its id when
// none is loaded) or its peer.
template <typename Composer, typename Id>
void addressComposer(ChatViewController& chat, Composer& composer, Id& userID) {
  auto conversation = chat.conversation();
  // Without a conversation neither target is filled in, a case hasTarget answers with false.
  if (!conversation) return;
  if (conversation->groupChat()) {
    composer.groupInfo = chat.groupInfo;
    // The composer needs only an id to address a group, so a chat whose group record is not loaded
    // can still send.
    if (!composer.groupInfo) {
      composer.groupInfo = std::make_shared<KRGroupInfo>();
      composer.groupInfo->setGroupId(conversation->groupId());
    }
  } else {
    userID = conversation->peerId;
  }
}

// A group counts only with an id that is present and not empty. In a group chat userID stays
// empty, so the group id alone decides.
template <typename Composer>
bool hasTarget(const Composer& composer, const std::string& userID) {
  const bool group = composer.groupInfo && composer.groupInfo->groupId() && !composer.groupInfo->groupId()->empty();
  return group || !userID.empty();
}

}  // namespace chat_whisper_menu

void ChatWhisperMenu::sendCryptolaliaAction() {
  hideWhisperSecondMenu(false);
  // Camera permission is checked before the composer is made, so a refusal shows only the alert.
  if (!LensoUtilities::userCaptureIsAuthorization()) {
    chat_.showAlertWithMsg(utils::KRUIUtils::documentOfAVCaptureDenied());
    return;
  }
  auto composer = std::make_shared<MyAVCameraViewController>();
  std::string userID;
  chat_whisper_menu::addressComposer(chat_, *composer, userID);
  // Set only for a peer; in a group chat the composer's own userID is left untouched.
  if (!userID.empty()) composer->userID = userID;
  if (!chat_whisper_menu::hasTarget(*composer, userID)) {
    chat_.showAlertWithMsg(std::string(kNoTargetAlert));
    return;
  }
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  composer->sendWhisperMsgCallBack = [weak](const std::shared_ptr<ui::Image>& picture, const nlohmann::json& body) {
    // The conversation is read when the picture is sent, not when the composer opens.
    if (auto chat = weak.lock()) KRMsgManager::shareInstance().sendWhisperMsgWithImage(picture, body, chat->conversation());
  };
  present(composer);
}

void ChatWhisperMenu::sendSoundWispher() {
  hideWhisperSecondMenu(false);
  auto composer = std::make_shared<KRSoundWhisperViewController>();
  chat_whisper_menu::addressComposer(chat_, *composer, composer->userID);
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  composer->setSendWhisperMsgCallBack([weak](const base::Data& amr, const nlohmann::json& body) {
    if (auto chat = weak.lock()) KRMsgManager::shareInstance().sendWhisperMsgWithAudio(amr, body, chat->conversation());
  });
  // Marks the playback as stopped by the user before the composer appears, so the next unread
  // voice does not start by itself while a whisper is being recorded.
  chat_.setManualStopFlag();
  // The stopped voice's bubble stops moving under the composer.
  present(composer, [weak] {
    // Passing true also forgets the selected voice message, even when its row is gone.
    if (auto chat = weak.lock()) chat->voicePlayback->stopVoiceAnimation(true);
  });
}

void ChatWhisperMenu::sendGifWispher() {
  auto composer = std::make_shared<GifWhisperViewController>();
  chat_whisper_menu::addressComposer(chat_, *composer, composer->userID);
  // The target is checked after the composer has been addressed but before it is shown, so a chat
  // with neither group id nor peer gets the alert instead.
  if (!chat_whisper_menu::hasTarget(*composer, composer->userID)) {
    chat_.showAlertWithMsg(std::string(kNoTargetAlert));
    return;
  }
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  composer->sendBlock = [weak](const base::Data& gif, const nlohmann::json& body) {
    if (auto chat = weak.lock())
      KRMsgManager::shareInstance().sendWhisperMsgWithEmojiData(gif, body, chat->conversation());
  };
  present(composer);
}

// ---- Status bar ----

void ChatWhisperMenu::viewWhisperNeedChangeStatusBarState(const base::Notification* notification) {
  // An embedded chat leaves the status bar alone.
  if (!notification || chat_.ownerViewController()) return;
  // The pointer form of any_cast gives null for an object that is not a bool, where the value form
  // would throw; such a notification is ignored.
  const bool* hide = std::any_cast<bool>(&notification->object);
  if (!hide) return;
  changeStatusBarState(*hide);
}

void ChatWhisperMenu::changeStatusBarState(bool hide) {
  KRStatusBarUtils::setStatusBarHide(hide);
  // Kept in step with the real status bar, so code that reads the flag sees the last state asked
  // for here.
  isHideStatusBar = hide;
}

}  // namespace parlix
