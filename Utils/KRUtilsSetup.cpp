#include "Utils/KRUtilsSetup.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/SplitLeftCell.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace parlix {

void KRUtilsSetup::install() {
  installDeviceInfoProvider();
  registerInterfaces();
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
}

}  // namespace parlix
