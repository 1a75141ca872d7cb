/*
 * Puts its questions to the shared application; openOrTell checks first and alerts only on a
 * failed check, otherwise passing back openURL's own answer.
 */
#include "Utils/Common/KRExternalLinks.h"

#include "Utils/Common/KRUIUtils.h"
#include "platform/ui/Application.h"

namespace parlix {

bool KRExternalLinks::canOpenWebPages() { return canOpen("http:"); }

bool KRExternalLinks::canOpen(std::string_view url) { return ui::Application::shared().canOpenURL(url); }

bool KRExternalLinks::openOrTell(const std::string& url) {
  if (canOpen(url)) return ui::Application::shared().openURL(url);
  utils::KRUIUtils::showAlertWithMsg(kNoApplicationForLink);
  return false;
}

}  // namespace parlix
