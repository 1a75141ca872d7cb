/*
 * Hands the application's own views and services to the code that asks for them through
 * registries, hooks and factories. install() runs the four parts, and each part can also be called
 * alone. The parts store callbacks that do their work later: alerts, buttons and progress bars are
 * created when a screen needs one, and the shared players and managers are fetched inside the
 * callbacks, not here.
 */
#include "Utils/KRUtilsSetup.h"

#include <typeinfo>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Feeds/AnnouncementFeedCell.h"
#include "Utils/Feeds/FeedStickCell.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/KRHorizonLoadingProgressBar.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRToolBarBackButton.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/SplitLeftCell.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/KRCardView.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "Utils/Views/KRTitleNavBarView.h"
#include "Utils/Views/KRUserOperationVc.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
#include "Utils/Views/LocationInfoCell.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace parlix {

// Interfaces are registered first, before anything that may lead to a view being made from them.
void KRUtilsSetup::install() {
  registerInterfaces();
  installShellHooks();
  installLoadingProgressBar();
  installUtilities();
}

// Connects the engine side: its providers, the sounds for new messages and the alerts. Calling it
// again puts the same callbacks in place once more.
void KRUtilsSetup::installUtilities() {
  utils::KRUIUtils::installEngineProviders();
  // New messages ring through the application's sound player.
  KRMsgManager::installRingPlayer({[](uint32_t soundId) { KRMediaPlayer::shareInstance().playSystemSound(soundId); },
                                   [] { KRMediaPlayer::shareInstance().playNewMsgSound(); }});
  // A store that fails is told in the application's alert.
  KRMsgManager::installStoreAlert([](const std::string& message) { utils::KRUIUtils::showAlertWithMsg(message); });
  // The title is optional for callers of showAlertWithMsg(), but KRAlertView::make() takes a plain
  // string, so a missing title becomes an empty one.
  utils::KRUIUtils::setAlertPresenter(
      [](const std::optional<std::string>& title, const std::string& message, const std::string& button) {
        KRAlertView::make(title.value_or(""), message, button)->show();
      });
}

// Each class brings its own registration under its own interface name. A new view with an
// interface file has to be added here to be available from the start.
void KRUtilsSetup::registerInterfaces() {
  KRCustomerAlert::registerInterface();
  KRTabBarItemView::registerInterface();
  ChatSettingCell::registerInterfaces();
  SplitLeftCell::registerInterface();
  KRTitleNavBarView::registerInterface();
  KRVTLoadingOriginalImageView::registerInterface();
  LocationInfoCell::registerInterface();
  FeedStickCell::registerInterface();
  AnnouncementFeedCell::registerInterface();
  KRCardView::registerInterface();
  KRUserOperationVc::registerInterface();
  FeedTimelineCell2::registerInterface();
  FeedChooseButton::registerInterfaces();
  KRCustomerSheet::registerInterface();
}

// Assigns the hooks in the one shared object, so whatever was set there before is replaced. Code
// that wants its own hook has to set it after this call.
void KRUtilsSetup::installShellHooks() {
  auto& hooks = KRShellHooks::shared();
  hooks.showAlert = [](const std::string& title, const std::string& message, const std::string& button) {
    KRAlertView::make(title, message, button)->show();
  };
  // Makes a new button per call, because each title bar needs one of its own.
  hooks.makeBackButton = [] { return std::make_shared<KRToolBarBackButton>(); };
  // A subclass may draw or act differently, so only the class itself keeps
  // its tap when a screen asks for the back action.
  hooks.isBackButton = [](const ui::Button& button) { return typeid(button) == typeid(KRToolBarBackButton); };
  // A screen presented over the stack takes the banner with it; when the
  // stack shows again, a message held back meanwhile gets its banner.
  hooks.hideStatusBarTemporary = [] { MyStatusBarManager::shareInstance().hideStatusBarTemporary(); };
  hooks.showStatusBarFromTemporaryHide = [] { MyStatusBarManager::shareInstance().showStatusBarFormTemporaryHide(); };
  hooks.showDelayStatusBar = [] { MyStatusBarManager::shareInstance().showDelayStatusBar(); };
}

void KRUtilsSetup::installLoadingProgressBar() {
  // progressBarFactory() returns a reference to the stored factory, so the assignment replaces it
  // for panels made from now on. A caller that wants the former one back has to save it first, as
  // the tests do.
  KRVTLoadingOriginalImageView::progressBarFactory() = [](const ui::Rect& frame) {
    return KRHorizonLoadingProgressBar::make(frame);
  };
}

}  // namespace parlix
