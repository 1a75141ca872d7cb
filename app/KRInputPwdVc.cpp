/*
 * Signs a user in with the phone account and a password, then routes the result to the signed-in
 * root or on to the Weibo binding screen. The typed password and the SMS code reset both end in
 * loginRoute, which takes account and password from the shared engine, not from its caller. Once a
 * sign-in has started, the screen listens to the engine; the answer comes to onyondaAuth, which
 * stops listening and has the user record fetched for checkProfile. A HUD is up while a request is
 * under way.
 */
#include "app/KRInputPwdVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRLoginVc.h"
#include "Utils/Shell/KRSignInReplies.h"
#include "app/KRBindWeiboVc.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace kr_input_pwd_vc {


}  // namespace kr_input_pwd_vc

// The factories are looked up by kind, so this has to run before a screen of these kinds is asked
// for. An absent number code reaches the screen as an empty string.
void KRInputPwdVc::registerScreenFactories() {
  KRScreenFactories::registerFactory(KRScreenFactories::kInputPwd, [](const KRScreenFactories::InputPwdArgs& params) {
    auto screen = std::make_shared<KRInputPwdVc>();
    screen->numberCode = params.numberCode.value_or("");
    return screen;
  });
  KRScreenFactories::registerFactory(KRScreenFactories::kBindWeibo, [](const KRScreenFactories::NoArgs&) {
    return std::make_shared<KRBindWeiboVc>();
  });
  KRScreenFactories::registerFactory(KRScreenFactories::kAuthPhone, [](const KRScreenFactories::AuthPhoneArgs& params) {
    auto screen = std::make_shared<KRAuthPhoneVc>();
    screen->numberCode = params.numberCode.value_or("");
    screen->isBindPhone = params.isBindPhone;
    return screen;
  });
}

std::string KRInputPwdVc::getCodeAndPhone() const {
  return KRLoginVc::dialledForm(KorvaleEngine::shareInstance().accountID().value_or(""), false);
}

void KRInputPwdVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto v = view();
  const double w = v->bounds().width();
  // The buttons belong to this screen and hold their actions, so a strong capture would keep the
  // screen alive in a cycle.
  std::weak_ptr<KRInputPwdVc> weak = sharedAs<KRInputPwdVc>();
  auto on = [weak](void (KRInputPwdVc::*method)(ui::Control*)) {
    return [weak, method](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*method)(&sender);
    };
  };

  pwdEditText = std::make_shared<ui::TextField>(ui::Rect(20, 84, w - 40, 40));
  pwdEditText->setPlaceholder("密码");
  pwdEditText->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  pwdEditText->setSecureTextEntry(true);
  v->addSubview(pwdEditText);

  loginBtn = ui::Button::withType(ui::ButtonType::Custom);
  loginBtn->setFrame(ui::Rect(20, 140, w - 40, 44));
  loginBtn->setTitle(std::string(kLoginTitle));
  loginBtn->addAction(on(&KRInputPwdVc::loginWithPwd), ui::ControlEvent::TouchUpInside);
  v->addSubview(loginBtn);

  auto byCode = ui::Button::withType(ui::ButtonType::Custom);
  byCode->setFrame(ui::Rect(20, 196, w - 40, 32));
  byCode->setFont(ui::Font::systemFont(14));
  byCode->setTitle(std::string(kAuthCodeTitle));
  byCode->setTitleColor(ui::Color::rgb255(53, 120, 200));
  byCode->addAction(on(&KRInputPwdVc::loginWithAuthCode), ui::ControlEvent::TouchUpInside);
  v->addSubview(byCode);

  pwdEditText->setDelegate(sharedAs<KRInputPwdVc>());
  pwdEditText->becomeFirstResponder();
  utils::KRUIUtils::commonConfigBtn(loginBtn, 0);
}

void KRInputPwdVc::viewDidUnload() {
  stopListening();
  KRSuperViewController::viewDidUnload();
}

// The return key signs in like the button. The null sender is fine because loginWithPwd ignores
// it.
bool KRInputPwdVc::textFieldShouldReturn(ui::TextField&) {
  loginWithPwd(nullptr);
  return false;
}

void KRInputPwdVc::showHud(std::string_view label) {
  hud = std::make_shared<ui::ProgressHUD>(view());
  hud->setLabelText(std::string(label));
  // hideHud drops its pointer at once, so the HUD has to leave the view by itself when its hiding
  // ends.
  hud->removeFromSuperviewOnHide = true;
  view()->addSubview(hud);
  hud->show(true);
}

void KRInputPwdVc::hideHud(bool animated) {
  if (hud) hud->hide(animated);
  hud.reset();
}

void KRInputPwdVc::listen() {
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->addNoTagYondaDelegate(sharedAs<KRInputPwdVc>());
}

void KRInputPwdVc::stopListening() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // With no shared owner left, lock() gives null and the removal is skipped, where asking for a
  // shared pointer outright could throw.
  auto self = std::dynamic_pointer_cast<KRInputPwdVc>(weak_from_this().lock());
  if (engine && self) engine->removeNoTagYondaDelegate(self);
}

void KRInputPwdVc::loginWithPwd(ui::Control*) {
  const std::string password = pwdEditText ? pwdEditText->text() : "";
  // Checked before the engine is touched, so an empty entry does not overwrite the stored
  // password.
  if (password.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyPassword);
    return;
  }
  KorvaleEngine::shareInstance().setUserPassword(password);
  loginRoute();
}

// Also run by the retry after a refusal and by the code reset, so it must not depend on what was
// just typed.
void KRInputPwdVc::loginRoute() {
  view()->endEditing(true);
  showHud(kSigningIn);
  auto& engine = KorvaleEngine::shareInstance();
  // The engine's password goes first: after a reset the field can still hold the forgotten one.
  // The field serves only when the engine has none.
  std::string password = engine.userPassword().value_or("");
  if (password.empty() && pwdEditText) password = pwdEditText->text();
  base::Error error;
  // True means only that the sign-in was started; its result comes later to onyondaAuth.
  if (engine.loginYondaWithPhone(engine.accountID().value_or(""), password, &error)) {
    listen();
    return;
  }
  // Nothing was sent, so no result will come to take the HUD down.
  PLX_LOG_WARN("phone sign-in not started: {}", error.description);
  hideHud(false);
  utils::KRUIUtils::showAlertWithMsg(error.description.empty() ? std::string(kFetchFailed) : error.description);
}

void KRInputPwdVc::onyondaAuth(YondaSDK*, const nlohmann::json& userinfo, const Err& error) {
  // Keeps the screen alive to the end of the call, whatever the steps below release.
  auto keep = sharedAs<KRInputPwdVc>();
  // Comes before the alert, because its retry goes through loginRoute, which registers the
  // listener again.
  stopListening();
  std::weak_ptr<KRInputPwdVc> weak = keep;
  if (error) {
    hideHud(false);
    alertSignInRefusal(*error, {kTimeout, kNoNetwork, kWrongPassword}, [weak] {
      if (auto s = weak.lock()) s->loginRoute();
    });
    return;
  }
  withSignedInUserRecord(userinfo, kFetchFailed, [weak](const std::optional<nlohmann::json>& record, bool fetched) {
    auto s = weak.lock();
    if (!s) return;
    // The two results are used apart: fetched takes the HUD down, and only a present record leads
    // on to checkProfile.
    if (fetched) s->hideHud(true);
    if (record) s->checkProfile(*record);
  });
}

void KRInputPwdVc::checkProfile(const nlohmann::json& userInfo) {
  auto& engine = KorvaleEngine::shareInstance();
  auto user = std::make_shared<KRUserInfo>();
  user->uid = signedInSdkUserId(engine);
  user->setUserInfoByJsonDic(userInfo);
  // Set before either way out, so the next screen finds the user in the engine.
  engine.setUserInfo(user);
  // A phone of one character counts as none: "0" has length 1 and leads to the registration, as an
  // absent phone does.
  const bool hasPhone = user->phone && base::text::length16(*user->phone) > 1;
  const bool hasName = user->nickName() && !user->nickName()->empty();
  if (hasPhone && hasName) {
    if (auto* app = KRAppDelegateInterface::shared()) app->signIn();
    return;
  }
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<KRBindWeiboVc>(), true);
}

void KRInputPwdVc::loginWithAuthCode(ui::Control*) {
  view()->endEditing(true);
  showHud(kVerifying);
  auto& engine = KorvaleEngine::shareInstance();
  // The request and its reply block must carry the same tag, or the reply would not find the
  // block.
  const int32_t tag = engine.getConnectTag();
  engine.resetPasswordNotifyWithPhone(getCodeAndPhone(), tag);
  std::weak_ptr<KRInputPwdVc> weak = sharedAs<KRInputPwdVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        s->hideHud(true);
        if (!reply) {
          utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::kNetworkError);
          return;
        }
        if (KRLoginVc::isRefused(*reply)) {
          utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(""));
          return;
        }
        auto code = std::make_shared<KRAuthPhoneVc>();
        code->numberCode = s->numberCode;
        // Makes this screen the one told of the finished reset, through authPhoneResetPwdSuccess.
        code->authDlg = s;
        code->bResetPwd = true;
        s->presentViewController(code, true);
      },
      tag);
}

void KRInputPwdVc::authPhoneResetPwdSuccess(KRAuthPhoneVc&) {
  // Not animated, since the sign-in and its HUD start on this screen right away.
  dismissViewController(false);
  loginRoute();
}

}  // namespace parlix
