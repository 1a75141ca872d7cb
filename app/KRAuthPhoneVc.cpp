/*
 * Runs the screen where a user types the code sent to their phone, for one of three purposes:
 * registering, binding a phone or resetting a password. Confirming picks the purpose from two
 * flags, sends a request under a fresh tag and handles the reply in a block added for that tag.
 * Registering goes on to sign in, then to an introduction; that and binding both lead to the phone
 * book question and the next screen. Resetting ends by telling the delegate. A countdown limits
 * how often a new code can be requested.
 */
#include "app/KRAuthPhoneVc.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRLoginVc.h"
#include "app/KRBindWeiboVc.h"
#include "data/KRPbMatchManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {
namespace kr_auth_phone_vc {

// Replaces the first occurrence of the token by plain search, not by printf rules, so "%d" with
// "59" puts 59 in its place. A format without the token comes back unchanged.
std::string filled(std::string_view format, std::string_view token, const std::string& value) {
  std::string out(format);
  if (auto at = out.find(token); at != std::string::npos) out.replace(at, token.size(), value);
  return out;
}

}  // namespace kr_auth_phone_vc

// The number comes from the engine's account and not from a field on this screen, so the account
// must be set before the screen opens; without one, an empty string is converted.
std::string KRAuthPhoneVc::getCodeAndPhone() const {
  return KRLoginVc::dialledForm(KorvaleEngine::shareInstance().accountID().value_or(""), true);
}

void KRAuthPhoneVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto v = view();
  const double w = v->bounds().width();
  // The screen owns its buttons and the buttons own their actions, so a strong pointer in an
  // action would keep the screen alive for good.
  std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
  auto on = [weak](void (KRAuthPhoneVc::*method)(ui::Control*)) {
    return [weak, method](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*method)(&sender);
    };
  };

  authPhoneLabel = std::make_shared<ui::Label>(ui::Rect(20, 76, w - 40, 28));
  authPhoneLabel->setFont(ui::Font::systemFont(15));
  v->addSubview(authPhoneLabel);

  authEdit = std::make_shared<ui::TextField>(ui::Rect(20, 112, w - 40, 40));
  authEdit->setPlaceholder("短信验证码");
  authEdit->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  authEdit->keyboardType = ui::KeyboardType::NumberPad;
  v->addSubview(authEdit);

  authTimeBtn = ui::Button::withType(ui::ButtonType::Custom);
  authTimeBtn->setFrame(ui::Rect(20, 160, w - 40, 32));
  authTimeBtn->setFont(ui::Font::systemFont(13));
  authTimeBtn->setTitleColor(ui::Color::rgb255(53, 120, 200));
  // The grey title belongs to the disabled state, which is how the button looks while the
  // countdown runs.
  authTimeBtn->setTitleColor(ui::Color::rgb255(150, 150, 150), ui::ControlState::Disabled);
  authTimeBtn->addAction(on(&KRAuthPhoneVc::requestAuthCode), ui::ControlEvent::TouchUpInside);
  v->addSubview(authTimeBtn);

  nextBtn = ui::Button::withType(ui::ButtonType::Custom);
  nextBtn->setFrame(ui::Rect(20, 204, w - 40, 44));
  nextBtn->setTitle(std::string(kConfirmTitle));
  nextBtn->addAction(on(&KRAuthPhoneVc::authAction), ui::ControlEvent::TouchUpInside);
  v->addSubview(nextBtn);

  authPhoneLabel->setText(getCodeAndPhone());
  authEdit->setDelegate(sharedAs<KRAuthPhoneVc>());
  utils::KRUIUtils::commonConfigBtn(nextBtn, 0);
  // Needs authTimeBtn to exist, so it comes after the views are built. The button starts out
  // disabled and the user waits kFirstWait seconds before asking for another code.
  showTimer(kFirstWait);
}

void KRAuthPhoneVc::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  if (authEdit) authEdit->becomeFirstResponder();
}

void KRAuthPhoneVc::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  stopTimer();
}

// ---- Countdown ----

void KRAuthPhoneVc::stopTimer() {
  // A repeating timer goes on firing until it is invalidated, so dropping the pointer is not
  // enough. With no timer this does nothing.
  if (authTimer) authTimer->invalidate();
  authTimer.reset();
}

// Shows the starting number at once and then counts once a second. Started with 3, the title reads
// 3, 2, 1, and the third tick reaches 0 and enables the button.
void KRAuthPhoneVc::showTimer(int seconds) {
  authTimeBtn->setEnabled(false);
  currentSecond = seconds;
  // Ends an earlier countdown first; two timers lowering currentSecond together would count twice
  // as fast.
  stopTimer();
  std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
  authTimer = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->authCountDown();
  });
  updateAuthTimerBtn();
}

void KRAuthPhoneVc::authCountDown() {
  --currentSecond;
  updateAuthTimerBtn();
}

void KRAuthPhoneVc::updateAuthTimerBtn() {
  // The countdown ends on exactly 0, so showTimer needs a start above 0 to count. A start of 0
  // enables the button straight away.
  if (currentSecond != 0) {
    authTimeBtn->setTitle(kr_auth_phone_vc::filled(kCountdownFormat, "%d", std::to_string(currentSecond)), ui::ControlState::Disabled);
    return;
  }
  stopTimer();
  authTimeBtn->setEnabled(true);
  authTimeBtn->setTitle(std::string(kRequestAgain));
}

void KRAuthPhoneVc::requestAuthCode(ui::Control*) {
  auto& engine = KorvaleEngine::shareInstance();
  engine.resetPasswordNotifyWithPhone(getCodeAndPhone(), engine.getConnectTag());
  utils::KRUIUtils::showCommonTip(kRequestSent, view());
  // The wait starts as soon as the request is handed over, without a reply, so a quick second tap
  // finds the button disabled.
  showTimer(kNextWait);
}

// ---- Confirm ----

bool KRAuthPhoneVc::textFieldShouldReturn(ui::TextField&) {
  // The return key does the same as the confirm button; authAction does not use its sender, so
  // null will do.
  authAction(nullptr);
  return true;
}

void KRAuthPhoneVc::showHud(std::string_view label) {
  progressHud = std::make_shared<ui::ProgressHUD>(view());
  progressHud->setLabelText(std::string(label));
  // hideHud drops its pointer while the fade may still be running; this flag lets the HUD take
  // itself out of the view once it is hidden.
  progressHud->removeFromSuperviewOnHide = true;
  view()->addSubview(progressHud);
  progressHud->show(true);
}

void KRAuthPhoneVc::hideHud(bool animated) {
  if (progressHud) progressHud->hide(animated);
  progressHud.reset();
}

void KRAuthPhoneVc::authAction(ui::Control*) {
  // Checked before the HUD goes up, since nothing would take it down again on this early return.
  if (!authEdit || authEdit->text().empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyCode);
    return;
  }
  view()->endEditing(true);
  showHud(kVerifying);
  // The reset flag is tested first and wins if both flags are set; registering is what remains
  // when neither is.
  if (bResetPwd) {
    resetPwdAction();
  } else if (isBindPhone) {
    bindPhoneAction();
  } else {
    authRegisterAction();
  }
}

void KRAuthPhoneVc::authRegisterAction() {
  auto& engine = KorvaleEngine::shareInstance();
  // The user never types a password here: one is generated, sent with the registration and used
  // for the sign-in that follows.
  const std::string password = KRCommonUtils::genPwd();
  // Captured by value below, so the "already registered" message names the number that was sent.
  const std::string phone = getCodeAndPhone();
  const int32_t tag = engine.getConnectTag();
  engine.regiterWithPhone(phone, password, authEdit->text(), tag, true);
  std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
  // The block is added under the tag the request was sent with, which is what ties the reply to
  // it.
  engine.addOnAppServiceBlock(
      [weak, password, phone](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        // Has to come before the reply is dereferenced: an empty reply is treated as a network
        // failure, while a refusal is a reply that carries an error.
        if (!reply) {
          s->hideHud(false);
          utils::KRUIUtils::showAlertWithMsg(kNetworkFailed);
          return;
        }
        if (KRLoginVc::isRefused(*reply)) {
          s->hideHud(true);
          const nlohmann::json result = base::json::dictForKey(*reply, "result");
          if (base::json::stringForKey(result, "error") == kPhoneRegisteredError) {
            // A number that already has an account cannot go on from here, so OK leads back to the
            // previous screen. Other refusals leave the user here to try again.
            KRAlertView::make("", kr_auth_phone_vc::filled(kRegisteredFormat, "%@", phone), std::string(kOk), [weak] {
              auto screen = weak.lock();
              if (!screen) return;
              if (auto nav = screen->navigationController()) nav->popViewController(true);
            })->show();
          } else {
            utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(""));
          }
          return;
        }
        // Stored after the service has accepted the registration, and before the sign-in, which
        // reads the password back from the engine.
        KorvaleEngine::shareInstance().setGenPwd(password);
        s->signInWithGeneratedPassword();
      },
      tag);
}

void KRAuthPhoneVc::signInWithGeneratedPassword() {
  auto& engine = KorvaleEngine::shareInstance();
  base::Error error;
  // A true result means the attempt has started, not that it succeeded. The HUD stays up and
  // onyondaAuth brings the outcome; a false result ends the attempt here.
  if (engine.loginYondaWithPhone(engine.accountID().value_or(""), engine.genPwd().value_or(""), &error)) {
    listen();
    return;
  }
  hideHud(false);
  utils::KRUIUtils::showAlertWithMsg(kVerifyFailed);
}

void KRAuthPhoneVc::listen() {
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->addNoTagYondaDelegate(sharedAs<KRAuthPhoneVc>());
}

void KRAuthPhoneVc::stopListening() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Locking the weak pointer gives null instead of throwing when no owner is left, and then there
  // is nothing to remove.
  auto self = std::dynamic_pointer_cast<KRAuthPhoneVc>(weak_from_this().lock());
  if (engine && self) engine->removeNoTagYondaDelegate(self);
}

void KRAuthPhoneVc::onyondaAuth(YondaSDK*, const nlohmann::json&, const Err& error) {
  // Holds the screen for the whole call, because removing it as a delegate or showing another
  // screen could drop the last other reference. Listening stops first, so each attempt handles one
  // answer; a new attempt listens again.
  auto keep = sharedAs<KRAuthPhoneVc>();
  stopListening();
  hideHud(true);
  if (error) {
    if (error->code == kErrorElsewhereCode) {
      if (auto* app = KRAppDelegateInterface::shared()) {
        std::weak_ptr<KRAuthPhoneVc> weak = keep;
        // The account is registered already: going on is signing in again
        // with its generated password, not registering once more.
        app->alreadyLoginNotifyWithError(error, [weak](bool takeOver) {
          auto s = weak.lock();
          // Declining leaves the screen as it is, with the HUD already hidden and the code still
          // in the field.
          if (!s || !takeOver) return;
          s->showHud(kVerifying);
          s->signInWithGeneratedPassword();
        });
      }
    } else if (error->code == kErrorUpgradeCode) {
      if (auto* app = KRAppDelegateInterface::shared()) app->handleForForceUpgradeEvent();
    } else if (error->code == kErrorNoNetworkCode) {
      utils::KRUIUtils::showAlertWithMsg(kNoNetwork);
    } else {
      utils::KRUIUtils::showAlertWithMsg(kVerifyFailed);
    }
    return;
  }
  auto intro = std::make_shared<XKIntroViewController>();
  // The introduction reports back through introduceVcFinish, which carries the flow on to the
  // phone book question.
  intro->delegate = keep;
  if (auto nav = navigationController()) nav->pushViewController(intro, true);
}

void KRAuthPhoneVc::introduceVcFinish(XKIntroViewController&) { doalertAccessPhoneBook(); }

// Binding adds a number to an account, so there is no password to generate and no sign-in after
// it; success goes straight to the phone book question.
void KRAuthPhoneVc::bindPhoneAction() {
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  engine.bindPhone(getCodeAndPhone(), authEdit->text(), tag, &error);
  std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        s->hideHud(true);
        // A message means the request failed; without one the reply counts as success.
        if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showAlertWithMsg(*message);
          return;
        }
        s->doalertAccessPhoneBook();
      },
      tag);
}

void KRAuthPhoneVc::resetPwdAction() {
  auto& engine = KorvaleEngine::shareInstance();
  const std::string password = KRCommonUtils::genPwd();
  const int32_t tag = engine.getConnectTag();
  engine.resetPasswordUpdateWithPhone(getCodeAndPhone(), password, authEdit->text(), tag, true);
  std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
  engine.addOnAppServiceBlock(
      [weak, password](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        s->hideHud(true);
        if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showAlertWithMsg(*message);
          return;
        }
        auto& engine = KorvaleEngine::shareInstance();
        // Both copies change together and after the service has accepted the new password, so a
        // failed reset leaves the stored ones as they were.
        engine.setGenPwd(password);
        engine.setUserPassword(password);
        // The delegate is held weakly and may be gone by now, in which case the passwords are
        // still saved but no one is told.
        if (auto dlg = s->authDlg.lock()) dlg->authPhoneResetPwdSuccess(*s);
      },
      tag);
}

// ---- Phone book ----

void KRAuthPhoneVc::doalertAccessPhoneBook() {
  // Skipping turns matching off and matching may turn it on, but either answer ends in nextStage,
  // so the question does not hold the flow up.
  std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
  KRAlertView::make(
      std::string(kPbTitle), std::string(kPbMessage), std::string(kPbSkip),
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        KRPbMatchManager::shareInstance().setPbMatchOpen(false, nullptr);
        s->nextStage();
      },
      std::string(kPbMatch),
      [weak] {
        if (auto s = weak.lock()) s->doMatchPhoneBook();
      })
      ->show();
}

void KRAuthPhoneVc::requestPhoneBookAccess(std::function<void(bool granted)> answer) {
  // The permission answer may arrive on another thread, so it is passed to the main queue before
  // it touches a screen. The queue is fetched here and held by the callback.
  auto main = base::MainQueue::sharedPtr();
  social::AddressBook::shared().requestAccess([main, answer = std::move(answer)](bool granted) {
    main->async([answer, granted] {
      if (answer) answer(granted);
    });
  });
}

void KRAuthPhoneVc::doMatchPhoneBook() {
  // Systems before version 6 have no permission prompt for contacts, so matching is turned on
  // directly.
  if (ui::Device::currentDevice().systemMajorVersion() < 6) {
    uploadPbInfo();
    return;
  }
  auto& book = social::AddressBook::shared();
  // The system's question is put just while the user has not decided; after that, whether the book
  // opens shows what was decided.
  if (book.authorizationStatus() == social::AddressBookAuthorization::NotDetermined) {
    std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
    requestPhoneBookAccess([weak](bool granted) {
      auto s = weak.lock();
      if (!s) return;
      if (granted) {
        s->uploadPbInfo();
      } else {
        s->alertCanNotAccessPhoneBook();
      }
    });
    return;
  }
  if (book.open()) {
    uploadPbInfo();
  } else {
    alertCanNotAccessPhoneBook();
  }
}

// Turns matching on and moves on at once; no contacts are read or sent in this method.
void KRAuthPhoneVc::uploadPbInfo() {
  KRPbMatchManager::shareInstance().setPbMatchOpen(true, nullptr);
  nextStage();
}

void KRAuthPhoneVc::alertCanNotAccessPhoneBook() {
  std::weak_ptr<KRAuthPhoneVc> weak = sharedAs<KRAuthPhoneVc>();
  // A refused phone book does not end the flow: OK goes on to the next stage, and the matching
  // setting is left untouched.
  KRAlertView::make("", std::string(kPbDenied), std::string(kOk), [weak] {
    if (auto s = weak.lock()) s->nextStage();
  })->show();
}

void KRAuthPhoneVc::nextStage() {
  auto nav = navigationController();
  // A screen no longer in a navigation stack has nowhere to push to. This can happen because the
  // alerts answer later.
  if (!nav) return;
  // After binding a phone the user goes on to edit the profile; after registering by phone, to the
  // screen for binding Weibo.
  if (isBindPhone) {
    KRScreenFactories::EditProfileArgs params;
    params.editForWeiboRegist = true;
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kEditProfile, params), true);
  } else {
    nav->pushViewController(std::make_shared<KRBindWeiboVc>(), true);
  }
}

}  // namespace parlix
