/*
 * Builds the phone entry form and carries a number from typing to the verification screen. The
 * region text in codePhone_ is the source of the calling code: the picker replaces it, and the
 * full number is put together from it and the text field each time it is needed. The button checks
 * for an empty field, then a request goes to the engine, and its reply block either shows an alert
 * or pushes the next screen. Callbacks hold the controller weakly, so a late tap or reply does
 * nothing once it is gone.
 */
#include "Utils/Shell/BindPhoneViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/PhoneAuthViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace bind_phone_view_controller {

// Runs of blanks give no empty parts: "a  b" yields "a" and "b". Only the space character
// separates, and comparing single bytes can't cut a UTF-8 character, whose bytes are all above the
// ASCII range.
std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == ' ') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

void showOkAlert(const std::string& message, KRAlertView::Block onOk = nullptr) {
  KRAlertView::make("", message, std::string(BindPhoneViewController::kOk), std::move(onOk))->show();
}

}  // namespace bind_phone_view_controller

std::string BindPhoneViewController::callingCodeOf(const std::string& codePhone) {
  auto parts = bind_phone_view_controller::splitAtBlanks(codePhone);
  // The code is the part with the "+", wherever blanks in the name put it.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!it->empty() && it->front() == '+') return *it;
  }
  return parts.size() > 1 ? parts[1] : std::string();
}

std::string BindPhoneViewController::fullPhoneNumber() const {
  // With "中国 +86" and a typed "123" this is "+86123". Once the view is unloaded and the field is
  // gone, just the code is left.
  return callingCodeOf(codePhone_) + (phoneTextField ? phoneTextField->text() : std::string());
}

void BindPhoneViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // enterTag is read here once, so the opener has to set it before the view loads.
  setTitle(std::string(enterTag == 1 ? kTitle : kTitleStep));
  // Each load starts again from the default region. The texts given to the two region labels below
  // repeat this value by hand and must change with it.
  codePhone_ = std::string(kDefaultCodePhone);

  auto v = view();
  const double w = v->bounds().width();
  // The view owns the buttons and the controller owns the view; a strong capture in their actions
  // would keep the controller alive for good.
  std::weak_ptr<BindPhoneViewController> weak = sharedAs<BindPhoneViewController>();

  auto background = ui::Button::withType(ui::ButtonType::Custom);
  background->setFrame(v->bounds());
  background->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  background->addAction(
      [weak] {
        if (auto s = weak.lock()) s->touchDownBkAtcion();
      },
      ui::ControlEvent::TouchDown);
  // At index 0 the full-size button lies behind the other controls and gets just the touches they
  // leave, which close the keyboard.
  v->insertSubview(background, 0);

  auto region = ui::Button::withType(ui::ButtonType::Custom);
  region->setFrame(ui::Rect(0, 80, w, 38));
  region->setAccessibilityLabel("国家和地区");
  region->addAction(
      [weak] {
        if (auto s = weak.lock()) s->choosePhoneCode();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(region);
  regionCityLabel = std::make_shared<ui::Label>(ui::Rect(20, 84, 200, 30));
  regionCityLabel->setText("中国");
  // The label lies on top of the region button; with interaction off, a tap on the name reaches
  // the button.
  regionCityLabel->setUserInteractionEnabled(false);
  v->addSubview(regionCityLabel);
  cityCodeLabel = std::make_shared<ui::Label>(ui::Rect(20, 124, 60, 40));
  cityCodeLabel->setText("+86:");
  v->addSubview(cityCodeLabel);

  phoneTextField = std::make_shared<ui::TextField>(ui::Rect(80, 124, w - 100, 40));
  phoneTextField->setPlaceholder("手机号码");
  phoneTextField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  phoneTextField->keyboardType = ui::KeyboardType::PhonePad;
  v->addSubview(phoneTextField);

  auto next = ui::Button::withType(ui::ButtonType::Custom);
  next->setFrame(ui::Rect(20, 184, w - 40, 44));
  next->setTitle(std::string(kGetCodeTitle));
  next->setBackgroundColor(ui::Color::rgb255(53, 168, 84));
  next->addAction(
      [weak] {
        if (auto s = weak.lock()) s->getAuthCodeAtcion();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(next);

  phoneTextField->becomeFirstResponder();
}

void BindPhoneViewController::viewDidUnload() {
  phoneTextField.reset();
  cityCodeLabel.reset();
  KRSuperViewController::viewDidUnload();
}

void BindPhoneViewController::touchDownBkAtcion() {
  if (phoneTextField) phoneTextField->endEditing(true);
}

void BindPhoneViewController::getAuthCodeAtcion() {
  // The field is null after viewDidUnload(). Emptiness is the only check made here; the number's
  // form is left to the service.
  if (!phoneTextField || phoneTextField->text().empty()) {
    bind_phone_view_controller::showOkAlert(std::string(kEmptyNumber));
    return;
  }
  getAuthCode();
}

void BindPhoneViewController::getAuthCode() {
  hud_ = std::make_shared<ui::ProgressHUD>(view());
  hud_->setLabelText(std::string(kChecking));
  // Each request makes a new HUD, so a finished one has to leave the view or they would pile up.
  hud_->removeFromSuperviewOnHide = true;
  view()->addSubview(hud_);
  hud_->show(false);

  auto& engine = KorvaleEngine::shareInstance();
  // The tag ties the request to its reply block, so both calls must get the same one.
  const int32_t tag = engine.getConnectTag();
  engine.getRegiterAuthCodeWithPhone(fullPhoneNumber(), tag);
  std::weak_ptr<BindPhoneViewController> weak = sharedAs<BindPhoneViewController>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        if (s->hud_) s->hud_->hide(true);
        // Without a reply nothing was sent: the user stays and is told why.
        if (!reply) {
          bind_phone_view_controller::showOkAlert(std::string(utils::KRUIUtils::kNetworkError));
          return;
        }
        // Only an apistatus that reads "0" counts as a refusal; a reply with another value, or
        // without the field, moves on to the next screen.
        const auto* status = base::json::find(*reply, "apistatus");
        if (status && base::json::toString(*status) == "0") {
          bind_phone_view_controller::showOkAlert(utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(""));
          return;
        }
        s->gotoPhoneAuthViewController();
      },
      tag);
}

void BindPhoneViewController::gotoPhoneAuthViewController() {
  auto auth = std::make_shared<PhoneAuthViewController>();
  // The fields are filled in before the push, so they are in place when the new screen loads its
  // view. Outside a navigation controller nothing is shown.
  auth->bRubMeal = bRubMeal;
  auth->isBindPhone = true;
  auth->phoneNum = fullPhoneNumber();
  auth->enterTag = enterTag;
  if (auto nav = navigationController()) nav->pushViewController(auth, true);
}

void BindPhoneViewController::choosePhoneCode() {
  auto picker = std::make_shared<KRRegionCodeVc>();
  picker->regionCodeDelegate = sharedAs<BindPhoneViewController>();
  presentViewController(picker, true);
}

void BindPhoneViewController::chooseRegionCodeFor(const std::string& codePhone) {
  codePhone_ = codePhone;
  auto parts = bind_phone_view_controller::splitAtBlanks(codePhone);
  const std::string code = callingCodeOf(codePhone);
  // The name is everything before the code.
  std::string name;
  // "Hong Kong +852" stops at "+852" and gives "Hong Kong", with runs of blanks reduced to one.
  // When no code is found, code is empty and matches no part, so the whole text becomes the name.
  for (const auto& part : parts) {
    if (part == code) break;
    name += (name.empty() ? "" : " ") + part;
  }
  if (cityCodeLabel) cityCodeLabel->setText(code + ":");
  if (regionCityLabel) regionCityLabel->setText(name);
}

}  // namespace parlix
