/*
 * Runs the verification step of phone binding: ask for a new code, wait out a countdown, submit
 * the code. getAuthCode starts the timer and the request side by side; waitTimerInterval drives
 * the button from waitSmsSecond_, and the reply only changes the texts or leads back. authAction
 * submits the typed code and, on success with enterTag 1, refreshes the user and moves the
 * navigation stack. phoneNum, isBindPhone and enterTag have to be set before the view loads,
 * because viewDidLoad builds the captions from them.
 */
#include "Utils/Shell/PhoneAuthViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "data/KRPbMatchManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace phone_auth_view_controller {

// Replaces the first occurrence only and returns the format unchanged when the token is absent.
// With "%d" and 3, "正在获取验证码(%d秒)" becomes "正在获取验证码(3秒)".
std::string replaced(std::string_view format, std::string_view token, const std::string& value) {
  std::string out(format);
  if (auto at = out.find(token); at != std::string::npos) out.replace(at, token.size(), value);
  return out;
}

}  // namespace phone_auth_view_controller

std::string PhoneAuthViewController::sentText() const { return phone_auth_view_controller::replaced(kSentFormat, "%@", phoneNum); }

void PhoneAuthViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));

  auto v = view();
  const double w = v->bounds().width();
  std::weak_ptr<PhoneAuthViewController> weak = sharedAs<PhoneAuthViewController>();
  // Turns a member function into a button action. The weak pointer matters: the screen owns its
  // buttons and the buttons own their actions, so a strong one would keep the screen alive in a
  // cycle.
  auto on = [weak](void (PhoneAuthViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };

  stepLabel = std::make_shared<ui::Label>(ui::Rect(20, 80, w - 40, 24));
  v->addSubview(stepLabel);
  authCodeSendToLabel = std::make_shared<ui::Label>(ui::Rect(20, 108, w - 40, 24));
  authCodeSendToLabel->setFont(ui::Font::systemFont(14));
  v->addSubview(authCodeSendToLabel);

  authCodeTextField = std::make_shared<ui::TextField>(ui::Rect(20, 140, w - 170, 40));
  authCodeTextField->setPlaceholder("验证码");
  authCodeTextField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  authCodeTextField->keyboardType = ui::KeyboardType::NumberPad;
  v->addSubview(authCodeTextField);

  getAuthcodeBtn = ui::Button::withType(ui::ButtonType::Custom);
  // Shares the row with the code field. At a width of 320 the field spans 20 to 170 and the button
  // 175 to 300, leaving a margin of 20 on both sides.
  getAuthcodeBtn->setFrame(ui::Rect(w - 145, 140, 125, 40));
  getAuthcodeBtn->setFont(ui::Font::systemFont(13));
  getAuthcodeBtn->setTitle(std::string(kAgain));
  getAuthcodeBtn->setBackgroundColor(ui::Color::rgb255(120, 120, 120));
  getAuthcodeBtn->addAction(on(&PhoneAuthViewController::getAuthCodeAction), ui::ControlEvent::TouchUpInside);
  v->addSubview(getAuthcodeBtn);

  authButton = ui::Button::withType(ui::ButtonType::Custom);
  authButton->setFrame(ui::Rect(20, 200, w - 40, 44));
  authButton->setTitle(std::string(kSubmitTitle));
  authButton->setBackgroundColor(ui::Color::rgb255(53, 168, 84));
  authButton->addAction(on(&PhoneAuthViewController::authAction), ui::ControlEvent::TouchUpInside);
  v->addSubview(authButton);

  authCodeSendToLabel->setText(sentText());
  if (isBindPhone) stepLabel->setText(std::string(kStepTitle));
  // Comes second on purpose: with isBindPhone set and enterTag 1, this caption replaces the
  // "(2/2)" one.
  if (enterTag == 1) stepLabel->setText(std::string(kFlowTitle));
  authCodeTextField->becomeFirstResponder();
}

void PhoneAuthViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  // Ends the countdown when the screen is left, whether by going back or by another screen
  // covering it.
  stopTimer();
}

void PhoneAuthViewController::viewDidUnload() {
  stepLabel.reset();
  authCodeSendToLabel.reset();
  authCodeTextField.reset();
  getAuthcodeBtn.reset();
  KRSuperViewController::viewDidUnload();
}

void PhoneAuthViewController::stopTimer() {
  if (waitTimer_) waitTimer_->invalidate();
  waitTimer_.reset();
}

void PhoneAuthViewController::getAuthCode() {
  authCodeSendToLabel->setText(std::string(kFetching));
  // A countdown still running must end first, or two timers would both lower waitSmsSecond_.
  stopTimer();
  std::weak_ptr<PhoneAuthViewController> weak = sharedAs<PhoneAuthViewController>();
  waitTimer_ = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->waitTimerInterval();
  });
  auto& engine = KorvaleEngine::shareInstance();
  const nlohmann::json& config = engine.globalDefaultConfig();
  nlohmann::json variables = base::json::dictForKey(config, "variables");
  // Without the setting the wait is 0 and the button can be used again at once.
  waitSmsSecond_ = base::json::intForKey(variables, kWaitConfigKey, 0);
  getAuthcodeBtn->setEnabled(false);
  // Called once by hand so the button changes now, not a second later. With a setting of 3 it
  // shows 3, then 2 and 1 on the next ticks, and is enabled on the third tick. With 0 this call
  // already stops the timer and enables the button.
  waitTimerInterval();

  const int32_t tag = engine.getConnectTag();
  engine.getRegiterAuthCodeWithPhone(phoneNum, tag);
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        // Without a reply nothing was sent; the countdown runs on regardless.
        if (!reply) {
          utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::kNetworkError);
          return;
        }
        const auto* status = base::json::find(*reply, "apistatus");
        // A status other than 0, or none at all, is taken as the code having been sent; 0 carries
        // an error.
        if (!status || base::json::toString(*status) != "0") {
          // viewDidUnload clears the label, so a late reply may find it null.
          if (s->authCodeSendToLabel) s->authCodeSendToLabel->setText(s->sentText());
          return;
        }
        const std::string message = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
        if (KorvaleEngine::getErrorCodeWithReponseDic(reply) == std::string(kInvalidPhoneCode)) {
          KRAlertView::make("", message, std::string(kOk), [weak] {
            // Locked again because the screen may be gone by the time the alert is answered.
            auto screen = weak.lock();
            if (!screen) return;
            if (auto nav = screen->navigationController()) nav->popViewController(true);
          })->show();
        } else {
          utils::KRUIUtils::showAlertWithMsg(message);
        }
      },
      tag);
}

void PhoneAuthViewController::waitTimerInterval() {
  // Tested before the decrement, so the last second is shown as 1 and a 0 never appears.
  if (waitSmsSecond_ < 1) {
    stopTimer();
    getAuthcodeBtn->setEnabled(true);
    getAuthcodeBtn->setTitle(std::string(kAgain));
    return;
  }
  getAuthcodeBtn->setTitle(phone_auth_view_controller::replaced(kWaitingFormat, "%d", std::to_string(waitSmsSecond_)));
  --waitSmsSecond_;
}

void PhoneAuthViewController::authAction() {
  authCodeTextField->endEditing(true);
  const std::string code = authCodeTextField->text();
  // Refused before the spinner and the request, so an empty code never reaches the service.
  if (code.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyCode);
    return;
  }
  hud_ = std::make_shared<ui::ProgressHUD>(view());
  hud_->setLabelText(std::string(kChecking));
  hud_->removeFromSuperviewOnHide = true;
  view()->addSubview(hud_);
  hud_->show(true);

  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  engine.bindPhone(phoneNum, code, tag, &error);
  // Held strongly, unlike in getAuthCode, so the screen and its spinner still exist when the reply
  // arrives.
  auto self = sharedAs<PhoneAuthViewController>();
  engine.addOnAppServiceBlock(
      [self](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (self->hud_) self->hud_->hide(true);
        self->hud_.reset();
        if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(""));
          return;
        }
        // With another tag a successful binding only removes the spinner.
        if (self->enterTag != 1) return;
        KorvaleEngine::shareInstance().refreshUserInfo();
        if (KRSettingConfig::staticInstance().bMatchPb()) KRPbMatchManager::shareInstance().setPbMatchOpen(true, nullptr);
        // Looked up after the refresh, so the user's record is renewed even if the screen has
        // already left its navigation controller.
        auto nav = self->navigationController();
        if (!nav) return;
        if (self->bRubMeal) {
          // Bound for publishing a meal invitation: straight on to the publisher.
          nav->pushViewController(
              KRScreenFactories::make(KRScreenFactories::kRubMealPublic, KRScreenFactories::RubMealPublicArgs{}), true);
          return;
        }
        const auto& stack = nav->viewControllers();
        // Skips this screen and the one before it. With the opener, the number entry and this
        // screen stacked, the size is 3 and index 0 is the opener; a shorter stack stays as it is.
        if (stack.size() >= 3) nav->popToViewController(stack[stack.size() - 3], true);
      },
      tag);
}

}  // namespace parlix
