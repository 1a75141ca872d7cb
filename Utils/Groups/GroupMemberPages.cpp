/*
 * Tells a failed list load from a good one and a completed change from a refused one, and builds
 * the button that asks for the next page.
 */
#include "Utils/Groups/GroupMemberPages.h"

#include <string>

#include "Engine/KorvaleEngineCore.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"

namespace parlix {

bool GroupMemberPages::alertFailedLoad(const std::optional<nlohmann::json>& reply) {
  const auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
  // A missing reply counts as failed even without any error text; the caller then gets true and no
  // alert appears.
  if (reply && !errorText) return false;
  std::string text = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
  if (text.empty()) text = errorText.value_or("");
  if (!text.empty()) utils::KRUIUtils::showAlertWithMsg(text, std::string("提示"));
  return true;
}

// A missing "result" is false. Numbers count as true unless 0, and an object counts even when
// empty, so 1 and {} pass while 0, null and a string do not.
bool GroupMemberPages::resultIsTrue(const std::optional<nlohmann::json>& reply) {
  if (!reply) return false;
  const auto* result = base::json::find(*reply, "result");
  if (!result) return false;
  if (result->is_boolean()) return result->get<bool>();
  if (result->is_number()) return result->get<double>() != 0;
  return result->is_object();
}

std::shared_ptr<ui::Button> GroupMemberPages::moreButton(double width, std::function<void(ui::Control&)> tapped) {
  auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, width, 44));
  button->setTitle(std::string(kMore));
  button->setTitleColor(ui::Color::rgb255(15, 157, 244));
  button->addAction([tapped = std::move(tapped)](ui::Control& sender, const ui::ControlEventInfo&) { tapped(sender); },
                    ui::ControlEvent::TouchUpInside);
  return button;
}

}  // namespace parlix
