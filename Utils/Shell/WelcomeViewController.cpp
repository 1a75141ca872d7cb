/*
 * Builds the signed-out screen, sends sign-in requests to the shared engine and acts on the
 * answer. Both ways in, the typed account and the Weibo token, show the progress HUD, send the
 * request and register this controller as an engine listener only if the request was accepted. The
 * answer arrives in onyondaAuth, which stops listening, then either shows the refusal or fetches
 * the user's record and passes it to checkAuthedUserInfo. That step stores the user and chooses
 * between the intro pages and the signed-in root. lastWay_ remembers which way was used, so that a
 * retry can repeat it.
 */
#include "Utils/Shell/WelcomeViewController.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRSignInReplies.h"
#include "Utils/Shell/KRUserActionPathManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace welcome_view_controller {

// Holds the one authorizer shared by all instances of the controller. It is a function-local
// static, so it exists from the first call on, whichever of the setter or loginWithWeibo comes
// first. The reference lets setWeiboAuthorizer assign to it in place.
WelcomeViewController::WeiboAuthorizer& weiboAuthorizer() {
  static WelcomeViewController::WeiboAuthorizer authorizer;
  return authorizer;
}

std::shared_ptr<ui::Button> textButton(std::string_view title, const ui::Rect& frame, double fontSize) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(std::string(title));
  button->setTitleColor(ui::Color::whiteColor());
  button->setFont(ui::Font::systemFont(fontSize));
  return button;
}

std::shared_ptr<ui::TextField> inputField(const ui::Rect& frame, std::string placeholder) {
  auto field = std::make_shared<ui::TextField>(frame);
  field->setPlaceholder(std::move(placeholder));
  field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  field->setBackgroundColor(ui::Color::whiteColor());
  field->setFont(ui::Font::systemFont(16));
  return field;
}


}  // namespace welcome_view_controller

// Replaces the authorizer for every controller at once. Passing null clears it, after which
// loginWithWeibo only logs a warning.
void WelcomeViewController::setWeiboAuthorizer(WeiboAuthorizer authorizer) {
  welcome_view_controller::weiboAuthorizer() = std::move(authorizer);
}

void WelcomeViewController::viewDidLoad() {
  KRBaseSuperViewController::viewDidLoad();
  buildLayout();
}

// Creates the views in stacking order: background picture, clear mask, then the controls inside
// loginContainerView. The panel is filled here but left without a superview, which is how
// viewWillAppear knows that the slide has still to run.
void WelcomeViewController::buildLayout() {
  auto v = view();
  const ui::Rect b = v->bounds();
  v->setBackgroundColor(ui::Color::rgb255(40, 44, 52));

  bgMaskImgview = std::make_shared<ui::ImageView>(b);
  bgMaskImgview->setImage(ui::Image::named(kBackgroundImage));
  bgMaskImgview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // Starts invisible; the slide animation in viewWillAppear fades it to 1.
  bgMaskImgview->setAlpha(0);
  v->addSubview(bgMaskImgview);

  loginBgMaskView = std::make_shared<ui::View>(b);
  loginBgMaskView->setBackgroundColor(ui::Color::clear());
  loginBgMaskView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // The mask covers the whole view, so it must not take touches itself.
  loginBgMaskView->setUserInteractionEnabled(false);
  v->addSubview(loginBgMaskView);

  // The panel joins the view on first appearance, sliding in from the bottom.
  const double height = 250;
  // This is the resting frame, which viewWillAppear reads back as the end of the slide. In a view
  // 568 high the panel rests at y 318.
  loginContainerView = std::make_shared<ui::View>(ui::Rect(0, b.height() - height, b.width(), height));
  loginContainerView->setBackgroundColor(ui::Color::black().withAlpha(0.35));
  loginContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);

  auto engine = KorvaleEngine::shareInstancePtr();
  const double w = b.width() - 40;
  AccountTextField = welcome_view_controller::inputField(ui::Rect(20, 18, w, 40), "手机号或账号");
  // A deployment for trying the client (the local demo) may name the account
  // to offer when none is stored.
  const std::string storedAccount = engine ? engine->accountID().value_or("") : "";
  // Account and password come from the same source, so a default password is never paired with a
  // stored account. A missing engine gives an empty storedAccount and so also selects the
  // defaults, which keeps the password line below from dereferencing a null engine.
  const bool offerDefaults = storedAccount.empty();
  AccountTextField->setText(offerDefaults ? DeploymentSettings::text("signInDefaults.account") : storedAccount);
  AccountTextField->returnKeyType = ui::ReturnKeyType::Next;
  AccountTextField->setDelegate(sharedAs<WelcomeViewController>());
  loginContainerView->addSubview(AccountTextField);

  passwordTextField = welcome_view_controller::inputField(ui::Rect(20, 66, w, 40), "密码");
  passwordTextField->setSecureTextEntry(true);
  passwordTextField->setText(offerDefaults ? DeploymentSettings::text("signInDefaults.password")
                                           : engine->userPassword().value_or(""));
  passwordTextField->setDelegate(sharedAs<WelcomeViewController>());
  loginContainerView->addSubview(passwordTextField);

  // The controller owns the panel and, through it, the buttons with their handlers. A strong
  // pointer in a handler would close that circle and keep the controller alive for good.
  std::weak_ptr<WelcomeViewController> weak = sharedAs<WelcomeViewController>();
  // Turns a member function into a button handler that does nothing once the controller is gone.
  auto on = [weak](void (WelcomeViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  signInButton = welcome_view_controller::textButton(kSignInTitle, ui::Rect(20, 118, w, 44), 17);
  signInButton->setBackgroundColor(ui::Color::rgb255(53, 168, 84));
  signInButton->layer().cornerRadius = 4;
  signInButton->addAction(on(&WelcomeViewController::doLogin), ui::ControlEvent::TouchUpInside);
  loginContainerView->addSubview(signInButton);

  // Three equal columns between the 20 pt margins. For a view 320 wide, w is 280 and each column
  // about 93.3, so they start at x 20, 113.3 and 206.7.
  const double third = w / 3;
  auto phone = welcome_view_controller::textButton(kPhoneSignInTitle, ui::Rect(20, 184, third, 40), 15);
  phone->addAction(on(&WelcomeViewController::loginAction), ui::ControlEvent::TouchUpInside);
  auto weibo = welcome_view_controller::textButton(kWeiboTitle, ui::Rect(20 + third, 184, third, 40), 15);
  weibo->addAction(on(&WelcomeViewController::weiboLoginAction), ui::ControlEvent::TouchUpInside);
  auto reg = welcome_view_controller::textButton(kRegisterTitle, ui::Rect(20 + 2 * third, 184, third, 40), 15);
  reg->addAction(on(&WelcomeViewController::registerAction), ui::ControlEvent::TouchUpInside);
  for (const auto& button : {phone, weibo, reg}) loginContainerView->addSubview(button);
}

// Runs the slide once per loaded view: after the first appearance the panel has a superview, so
// coming back from a pushed screen leaves it where it is. The null check covers an appearance
// without a built layout.
void WelcomeViewController::viewWillAppear(bool animated) {
  KRBaseSuperViewController::viewWillAppear(animated);
  if (!loginContainerView || loginContainerView->superview()) return;
  auto v = view();
  const ui::Rect b = v->bounds();
  ui::Rect frame = loginContainerView->frame();
  // Moves the panel just below the bottom edge before it is added, so it isn't seen in its final
  // place first. In a view 568 high, y goes from 568 to 318 during the slide.
  loginContainerView->setFrame(ui::Rect(frame.x(), b.height(), frame.width(), frame.height()));
  v->addSubview(loginContainerView);
  std::weak_ptr<WelcomeViewController> weak = sharedAs<WelcomeViewController>();
  ui::View::animate(
      kSlideDuration,
      [weak, b, frame] {
        auto s = weak.lock();
        if (!s) return;
        s->bgMaskImgview->setAlpha(1);
        s->loginContainerView->setFrame(
            ui::Rect(frame.x(), b.height() - frame.height(), frame.width(), frame.height()));
      },
      [weak](bool) {
        if (auto s = weak.lock()) s->view()->bringSubviewToFront(s->loginContainerView);
      });
}

// Leaves the engine's listeners before the views go, so no answer comes in for a screen without
// them. The text fields are null afterwards, which doLogin allows for.
void WelcomeViewController::viewDidUnload() {
  stopListening();
  loginContainerView.reset();
  loginBgMaskView.reset();
  bgMaskImgview.reset();
  AccountTextField.reset();
  passwordTextField.reset();
  KRBaseSuperViewController::viewDidUnload();
}

void WelcomeViewController::loginAction() {
  auto login = std::make_shared<KRLoginVc>();
  login->setShowtype(KRLoginVc::kShowLogin);
  login->loginDlg = sharedAs<WelcomeViewController>();
  if (auto nav = navigationController()) nav->pushViewController(login, true);
}

// Sets the registration path flag before the screen is created, then opens the same screen class
// as loginAction in its register mode.
void WelcomeViewController::registerAction() {
  KRUserActionPathManager::shareInstance().setRegistActionPath(true);
  auto login = std::make_shared<KRLoginVc>();
  login->setShowtype(KRLoginVc::kShowRegister);
  login->loginDlg = sharedAs<WelcomeViewController>();
  if (auto nav = navigationController()) nav->pushViewController(login, true);
}

// Called when the user leaves the intro pages; the user stored by checkAuthedUserInfo still lacks
// a phone, so the next screen asks for one.
void WelcomeViewController::introduceVcFinish(XKIntroViewController&) {
  auto login = std::make_shared<KRLoginVc>();
  login->setShowtype(KRLoginVc::kShowBindPhone);
  login->loginDlg = sharedAs<WelcomeViewController>();
  if (auto nav = navigationController()) nav->pushViewController(login, true);
}

// Fields are told apart by address. Return in the password field opens the phone-entry screen; it
// doesn't submit the typed account and password, which only the sign-in button does.
bool WelcomeViewController::textFieldShouldReturn(ui::TextField& field) {
  if (&field == AccountTextField.get()) {
    passwordTextField->becomeFirstResponder();
  } else if (&field == passwordTextField.get()) {
    loginAction();
  }
  return true;
}

// Makes a fresh HUD for each attempt and replaces the previous pointer. Removal on hide keeps
// finished HUDs from piling up in the view.
void WelcomeViewController::showSigningInHud() {
  hud_ = std::make_shared<ui::ProgressHUD>(view());
  hud_->setLabelText(std::string(kSigningIn));
  hud_->removeFromSuperviewOnHide = true;
  view()->addSubview(hud_);
  hud_->show(false);
}

void WelcomeViewController::hideHud(bool animated) {
  if (hud_) hud_->hide(animated);
}

void WelcomeViewController::listen() {
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->addNoTagYondaDelegate(sharedAs<WelcomeViewController>());
}

// weak_from_this().lock() gives null instead of throwing when no shared_ptr owns the controller
// any more; the removal is then skipped.
void WelcomeViewController::stopListening() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto self = std::dynamic_pointer_cast<WelcomeViewController>(weak_from_this().lock());
  if (engine && self) engine->removeNoTagYondaDelegate(self);
}

// Empty input ends in an alert before the HUD, lastWay_ or the engine is touched. Missing fields
// count as empty, so past that check both pointers are valid.
void WelcomeViewController::doLogin() {
  const std::string account = AccountTextField ? AccountTextField->text() : "";
  const std::string password = passwordTextField ? passwordTextField->text() : "";
  if (account.empty() || password.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyFields);
    return;
  }
  AccountTextField->endEditing(true);
  passwordTextField->endEditing(true);
  showSigningInHud();
  auto& engine = KorvaleEngine::shareInstance();
  lastWay_ = SignInWay::Password;
  base::Error error;
  // The first character picks the request: "13800000001" goes out as a phone number, "nophone" as
  // an account name. The account isn't empty here, so front() is valid, and the cast is needed
  // because isdigit is undefined for negative char values, as bytes of UTF-8 text can be.
  const bool accepted = std::isdigit(static_cast<unsigned char>(account.front()))
                            ? engine.loginYondaWithPhone(account, password, &error)
                            : engine.loginYondaWithAccount(account, password, &error);
  if (accepted) {
    listen();
  } else {
    PLX_LOG_WARN("sign-in not sent: {}", error.description);
  }
}

void WelcomeViewController::loginWithWeibo() {
  auto& authorize = welcome_view_controller::weiboAuthorizer();
  if (!authorize) {
    PLX_LOG_WARN("no Weibo authorisation installed");
    return;
  }
  std::weak_ptr<WelcomeViewController> weak = sharedAs<WelcomeViewController>();
  // The answer may come long after this call, so the controller is held weakly. Any status other
  // than 0 leaves the engine's tokens as they were; the default of -1 makes an unfilled response a
  // refusal too.
  authorize([weak](const WeiboAuthResponse& response) {
    auto s = weak.lock();
    if (!s || response.statusCode != 0) return;
    auto& engine = KorvaleEngine::shareInstance();
    engine.setWbToken(response.accessToken);
    engine.setWbRefreshToken(response.refreshToken);
    engine.setWbExpireDate(response.expirationDate);
    s->doLoginWithToken();
  });
  if (auto* app = KRAppDelegateInterface::shared()) app->setWillEnterBackgroundForSSO(true);
}

// Reads the tokens from the engine, not from parameters, so signInAgain can call it without a new
// authorisation. The Weibo callback must therefore store them first.
void WelcomeViewController::doLoginWithToken() {
  showSigningInHud();
  auto& engine = KorvaleEngine::shareInstance();
  lastWay_ = SignInWay::WeiboToken;
  base::Error error;
  if (engine.loginYondaWithToken(engine.wbToken().value_or(""), engine.wbRefreshToken().value_or(""), &error)) {
    listen();
  } else {
    PLX_LOG_WARN("token sign-in not sent: {}", error.description);
  }
}

// A password retry reads the fields again, so it sends what they hold now. Until doLogin has
// passed its empty check once, lastWay_ has its initial value and the token way is taken.
void WelcomeViewController::signInAgain() {
  if (lastWay_ == SignInWay::Password) {
    doLogin();
  } else {
    doLoginWithToken();
  }
}

void WelcomeViewController::onyondaAuth(YondaSDK*, const nlohmann::json& userinfo, const Err& error) {
  // Holds the controller for the length of the call, in case another owner lets go of it on the
  // way.
  auto keep = sharedAs<WelcomeViewController>();
  stopListening();
  std::weak_ptr<WelcomeViewController> weak = keep;
  if (error) {
    hideHud(false);
    alertSignInRefusal(*error, {kTimeout, kNoNetwork, kWrongPassword}, [weak] {
      if (auto s = weak.lock()) s->signInAgain();
    });
    return;
  }
  // The two results are handled separately: fetched decides whether the HUD goes away, while a
  // record, if there is one, is passed on whatever fetched says.
  withSignedInUserRecord(userinfo, kFetchFailed, [weak](const std::optional<nlohmann::json>& record, bool fetched) {
    auto s = weak.lock();
    if (!s) return;
    if (fetched) {
      s->hideHud(true);
      s->hud_.reset();
    }
    if (record) s->checkAuthedUserInfo(*record);
  });
}

// Stores the user in the engine before choosing the next screen, so either path finds it there. A
// phone that is absent or shorter than two UTF-16 units counts as missing and leads to the intro
// pages, unless the setting skips binding. In that branch signIn isn't called.
void WelcomeViewController::checkAuthedUserInfo(const nlohmann::json& userInfo) {
  auto& engine = KorvaleEngine::shareInstance();
  auto user = std::make_shared<KRUserInfo>();
  user->uid = signedInSdkUserId(engine);
  user->setUserInfoByJsonDic(userInfo);
  engine.setUserInfo(user);
  const bool noPhone = !user->phone || base::text::length16(*user->phone) < 2;
  if (!KRSettingConfig::isSkipBindPb() && noPhone) {
    auto intro = std::make_shared<XKIntroViewController>();
    intro->delegate = sharedAs<WelcomeViewController>();
    if (auto nav = navigationController()) nav->pushViewController(intro, true);
    return;
  }
  if (auto* app = KRAppDelegateInterface::shared()) app->signIn();
}

}  // namespace parlix
