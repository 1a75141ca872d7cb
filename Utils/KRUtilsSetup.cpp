#include "Utils/KRUtilsSetup.h"

#include <typeinfo>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/KRHorizonLoadingProgressBar.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRToolBarBackButton.h"
#include "Utils/SplitLeftCell.h"
#include "Utils/Views/KRTitleNavBarView.h"
#include "Utils/Views/KRVTLoadingOriginalImageView.h"
#include "Utils/Views/LocationInfoCell.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace parlix {

void KRUtilsSetup::install() {
  installDeviceInfoProvider();
  registerInterfaces();
  installShellHooks();
  installLoadingProgressBar();
}

void KRUtilsSetup::installDeviceInfoProvider() {
  KRCommonUtils::setDeviceInfoProvider([] {
    KRCommonUtils::DeviceInfo info;
    info.mainScreenHeight = ui::Screen::mainScreen().bounds().height();
    info.systemMajorVersion = ui::Device::currentDevice().systemMajorVersion();
    return info;
  });
}

void KRUtilsSetup::registerInterfaces() {
  KRCustomerAlert::registerInterface();
  KRTabBarItemView::registerInterface();
  ChatSettingCell::registerInterfaces();
  SplitLeftCell::registerInterface();
  KRTitleNavBarView::registerInterface();
  KRVTLoadingOriginalImageView::registerInterface();
  LocationInfoCell::registerInterface();
}

void KRUtilsSetup::installShellHooks() {
  auto& hooks = KRShellHooks::shared();
  hooks.showAlert = [](const std::string& title, const std::string& message, const std::string& button) {
    KRAlertView::make(title, message, button)->show();
  };
  hooks.makeBackButton = [] { return std::make_shared<KRToolBarBackButton>(); };
  // A subclass may draw or act differently, so only the class itself keeps
  // its tap when a screen asks for the back action.
  hooks.isBackButton = [](const ui::Button& button) { return typeid(button) == typeid(KRToolBarBackButton); };
}

void KRUtilsSetup::installLoadingProgressBar() {
  KRVTLoadingOriginalImageView::progressBarFactory() = [](const ui::Rect& frame) {
    return KRHorizonLoadingProgressBar::make(frame);
  };
}

}  // namespace parlix
