/*
 * Runs the phone number screen, which serves logging in, binding a phone and a further mode that
 * asks for a code, with showtype_ choosing the visible parts and the next step. The region and the
 * typed number are joined as "name code,number" and stored in the engine as the account. Later
 * steps read them back from there, so nextAction must store the account before a code is
 * requested. Password and code pages are created through the screen factories and pushed on the
 * navigation controller.
 */
#include "Utils/Shell/KRLoginVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRPbMatchManager.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace kr_login_vc {

// Keeps empty pieces and returns at least one: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty piece. Callers may therefore read the first piece without checking.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::shared_ptr<ui::Button> textButton(const std::string& title, const ui::Rect& frame) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(title);
  button->setFont(ui::Font::systemFont(14));
  button->setTitleColor(ui::Color::rgb255(53, 120, 200));
  return button;
}

}  // namespace kr_login_vc

// Drops the region's name and joins its code to the number: "China 86,5550100" splits into "China
// 86" and "5550100", then yields "865550100". If the part before the comma has no space, the code
// is empty and only the number is returned. Without a comma, the flag chooses between the
// unchanged account and an empty string.
std::string KRLoginVc::dialledForm(const std::string& account, bool keepWithoutComma) {
  const auto pieces = kr_login_vc::split(account, ',');
  if (pieces.size() < 2) return keepWithoutComma ? account : std::string();
  const auto words = kr_login_vc::split(pieces[0], ' ');
  const std::string code = words.size() >= 2 ? words[1] : std::string();
  return code + pieces[1];
}

// Only a status that reads as "0" is a refusal. A reply that lacks the field is not refused, so
// the caller carries on to the code page.
bool KRLoginVc::isRefused(const nlohmann::json& reply) {
  const auto* status = base::json::find(reply, "apistatus");
  return status && base::json::toString(*status) == "0";
}

// Reads the engine's stored account and not the text field. An account that is missing or has no
// comma gives an empty string.
std::string KRLoginVc::getCodeAndPhone() const {
  return dialledForm(KorvaleEngine::shareInstance().accountID().value_or(""), false);
}

void KRLoginVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kSkipTitle), action(&KRLoginVc::skipAction));
  // Skipping starts out unavailable; viewDidLoad reveals the button only when binding a phone and
  // only if the configuration allows it.
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
}

// Creates the parts for every mode at fixed positions, with widths taken from the view's current
// bounds. It must run before viewDidLoad picks what to hide, because that code uses the members
// without null checks.
void KRLoginVc::buildLayout() {
  auto v = view();
  const double w = v->bounds().width();
  // The buttons belong to the controller's own view, so a strong reference in their actions would
  // form a cycle and keep the controller alive. A tap after it has gone does nothing.
  std::weak_ptr<KRLoginVc> weak = sharedAs<KRLoginVc>();
  auto on = [weak](void (KRLoginVc::*method)(ui::Control*)) {
    return [weak, method](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*method)(&sender);
    };
  };

  bindPhoneTipView = std::make_shared<ui::View>(ui::Rect(20, 72, w - 40, 28));
  auto bindTip = std::make_shared<ui::Label>(ui::Rect(0, 0, w - 40, 28));
  bindTip->setFont(ui::Font::systemFont(13));
  bindTip->setText("绑定手机号后，可以用手机号登录Fenro");
  bindPhoneTipView->addSubview(bindTip);
  bindPhoneTipView->setHidden(true);
  v->addSubview(bindPhoneTipView);

  auto regionBtn = ui::Button::withType(ui::ButtonType::Custom);
  regionBtn->setFrame(ui::Rect(20, 104, w - 40, 40));
  regionBtn->setBackgroundColor(ui::Color::rgb255(245, 245, 245));
  regionBtn->addAction(on(&KRLoginVc::regionCodeAction), ui::ControlEvent::TouchUpInside);
  regionCityLabel = std::make_shared<ui::Label>(ui::Rect(10, 8, 160, 24));
  regionCodeLabel = std::make_shared<ui::Label>(ui::Rect(w - 140, 8, 90, 24));
  regionCodeLabel->setTextAlignment(ui::TextAlignment::Right);
  regionBtn->addSubview(regionCityLabel);
  regionBtn->addSubview(regionCodeLabel);
  v->addSubview(regionBtn);

  AccountTextField = std::make_shared<ui::TextField>(ui::Rect(20, 152, w - 40, 40));
  AccountTextField->setPlaceholder("手机号");
  AccountTextField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  AccountTextField->keyboardType = ui::KeyboardType::NumberPad;
  v->addSubview(AccountTextField);

  registerTipView = std::make_shared<ui::View>(ui::Rect(20, 200, w - 40, 30));
  readPtotocolCheckBtn = ui::Button::withType(ui::ButtonType::Custom);
  readPtotocolCheckBtn->setFrame(ui::Rect(0, 3, 24, 24));
  readPtotocolCheckBtn->setTitle("□");
  readPtotocolCheckBtn->setTitle("☑", ui::ControlState::Selected);
  readPtotocolCheckBtn->setTitleColor(ui::Color::rgb255(60, 60, 60));
  // The box starts ticked, so nextAction and skipAction proceed unless the person clears it.
  readPtotocolCheckBtn->setSelected(true);
  readPtotocolCheckBtn->addAction(on(&KRLoginVc::actionReadedProtocol), ui::ControlEvent::TouchUpInside);
  registerTipView->addSubview(readPtotocolCheckBtn);
  auto agree = std::make_shared<ui::Label>(ui::Rect(28, 3, 100, 24));
  agree->setFont(ui::Font::systemFont(13));
  agree->setText("我已阅读并同意");
  registerTipView->addSubview(agree);
  auto terms = kr_login_vc::textButton(std::string(kReadProtocolTitle), ui::Rect(122, 3, 120, 24));
  terms->addAction(on(&KRLoginVc::readprotocolAction), ui::ControlEvent::TouchUpInside);
  registerTipView->addSubview(terms);
  v->addSubview(registerTipView);

  nextBtn = ui::Button::withType(ui::ButtonType::Custom);
  nextBtn->setFrame(ui::Rect(20, 276, w - 40, 44));
  nextBtn->setTitle(std::string(kNextTitle));
  nextBtn->addAction(on(&KRLoginVc::nextAction), ui::ControlEvent::TouchUpInside);
  v->addSubview(nextBtn);

  loginWithWeiboView = std::make_shared<ui::View>(ui::Rect(20, 336, w - 40, 44));
  auto weibo = kr_login_vc::textButton(std::string(kWeiboTitle), ui::Rect(0, 0, w - 40, 44));
  weibo->addAction(on(&KRLoginVc::loginWithWeibo), ui::ControlEvent::TouchUpInside);
  loginWithWeiboView->addSubview(weibo);
  v->addSubview(loginWithWeiboView);

  // Placed from the bottom edge: in a view 568 high it starts at 508, and its height of 40 leaves
  // 20 below it.
  hasAccoutBtn = kr_login_vc::textButton(std::string(kHasAccountTitle), ui::Rect(20, v->bounds().height() - 60, w - 40, 40));
  hasAccoutBtn->addAction(on(&KRLoginVc::hasAccoutAction), ui::ControlEvent::TouchUpInside);
  v->addSubview(hasAccoutBtn);
}

void KRLoginVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  buildLayout();

  if (showtype_ == kShowBindPhone) {
    setTitle(std::string(kBindPhoneTitle));
    bindPhoneTipView->setHidden(false);
    const nlohmann::json& config = KorvaleEngine::shareInstance().globalDefaultConfig();
    const nlohmann::json switchs = base::json::dictForKey(config, "switchs");
    // A missing switch counts as false, which keeps the skip button hidden.
    if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(!base::json::boolForKey(switchs, kSkipBindSwitch, false));
    registerTipView->setHidden(false);
    auto frame = registerTipView->frame();
    // Moves the terms row down by the shift; its other measurements stay as they were.
    registerTipView->setFrame(ui::Rect(frame.x(), frame.y() + kRegisterTipShift, frame.width(), frame.height()));
    loginWithWeiboView->setHidden(true);
    hasAccoutBtn->setHidden(true);
  } else {
    hasAccoutBtn->setHidden(false);
    // Logging in hides the terms row and shows the Weibo button; the remaining mode does the
    // opposite.
    registerTipView->setHidden(showtype_ == kShowLogin);
    loginWithWeiboView->setHidden(showtype_ != kShowLogin);
  }

  const std::string account = KorvaleEngine::shareInstance().accountID().value_or("");
  // An account of fewer than two UTF-16 units is treated as none: the default region is used and
  // the number field is left empty.
  if (base::text::length16(account) < 2) {
    numberCode = std::string(kDefaultNumberCode);
  } else if (account.find(',') == std::string::npos) {
    // Without a comma there is no stored region, so the whole account is taken as the number and
    // paired with the default region.
    numberCode = std::string(kDefaultNumberCode);
    AccountTextField->setText(account);
  } else {
    const size_t comma = account.find(',');
    numberCode = account.substr(0, comma);
    // Everything after the first comma goes into the field: "China 86,5550100" gives the region
    // "China 86" and the number "5550100".
    AccountTextField->setText(account.substr(comma + 1));
  }
  AccountTextField->setDelegate(sharedAs<KRLoginVc>());
  AccountTextField->becomeFirstResponder();
  // Called after the branches above, since each of them sets numberCode.
  showRegion(numberCode);
  utils::KRUIUtils::commonConfigBtn(nextBtn, 0);
}

void KRLoginVc::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (AccountTextField) AccountTextField->resignFirstResponder();
}

// Expects a name and a code separated by a space: "China 86" shows "China" and "86:". A text with
// no space leaves both labels as they were.
void KRLoginVc::showRegion(const std::string& codePhone) {
  const auto words = kr_login_vc::split(codePhone, ' ');
  if (words.size() <= 1) return;
  if (regionCodeLabel) regionCodeLabel->setText(words[1] + ":");
  if (regionCityLabel) regionCityLabel->setText(words[0]);
}

void KRLoginVc::regionCodeAction(ui::Control*) {
  auto picker = std::make_shared<KRRegionCodeVc>();
  // The choice comes back through chooseRegionCodeFor.
  picker->regionCodeDelegate = sharedAs<KRLoginVc>();
  presentViewController(picker, true);
}

void KRLoginVc::chooseRegionCodeFor(const std::string& codePhone) {
  showRegion(codePhone);
  // Only this member changes here; the engine's account keeps the old region until nextAction
  // stores it again.
  numberCode = codePhone;
}

bool KRLoginVc::textFieldShouldReturn(ui::TextField&) {
  // The return key acts like the next button; a null sender is fine because nextAction does not
  // use it.
  nextAction(nullptr);
  return true;
}

void KRLoginVc::nextAction(ui::Control*) {
  const std::string phone = AccountTextField ? AccountTextField->text() : "";
  if (phone.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyPhone);
    return;
  }
  auto& engine = KorvaleEngine::shareInstance();
  // Stored before the modes part, because getRegAuthCode builds the dialled number from this
  // account. It therefore stays stored even when the terms check below stops the step.
  engine.setAccountID(numberCode + "," + phone);
  // Logging in leaves here for the password page, ahead of the terms check, as the terms row is
  // hidden in that mode.
  if (showtype_ == kShowLogin) {
    view()->endEditing(true);
    KRScreenFactories::InputPwdArgs params;
    params.numberCode = numberCode;
    if (auto nav = navigationController()) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kInputPwd, params), true);
    return;
  }
  if (!readPtotocolCheckBtn->isSelected()) {
    utils::KRUIUtils::showAlertWithMsg(kReadProtocolFirst);
    return;
  }
  view()->endEditing(true);
  getRegAuthCode();
}

void KRLoginVc::getRegAuthCode() {
  hud = std::make_shared<ui::ProgressHUD>(view());
  hud->setLabelText(std::string(kVerifying));
  hud->removeFromSuperviewOnHide = true;
  view()->addSubview(hud);
  hud->show(true);

  auto& engine = KorvaleEngine::shareInstance();
  // The same tag goes with the request and with the reply block, which is how the answer finds its
  // way back to this call.
  const int32_t tag = engine.getConnectTag();
  engine.getRegiterAuthCodeWithPhone(getCodeAndPhone(), tag);
  // The reply may come after the screen has gone; the weak reference then lets it be ignored
  // without keeping the controller alive.
  std::weak_ptr<KRLoginVc> weak = sharedAs<KRLoginVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        // The indicator is taken down before the outcome is examined, so no branch below can leave
        // it showing.
        if (s->hud) s->hud->hide(true);
        s->hud.reset();
        // No reply at all is reported as a network problem; the error passed with it is not
        // consulted.
        if (!reply) {
          utils::KRUIUtils::showAlertWithMsg(kCodeNetworkError);
          return;
        }
        if (isRefused(*reply)) {
          // When no local message exists for the reply, the alert is shown with an empty text.
          utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(""));
          return;
        }
        KRScreenFactories::AuthPhoneArgs params;
        params.numberCode = s->numberCode;
        // Tells the code page whether the number is being bound to an account.
        params.isBindPhone = s->showtype_ == kShowBindPhone;
        if (auto nav = s->navigationController())
          nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kAuthPhone, params), true);
      },
      tag);
}

void KRLoginVc::skipAction(ui::Control*) {
  // Skipping the phone number still requires the terms to be accepted.
  if (!readPtotocolCheckBtn || !readPtotocolCheckBtn->isSelected()) {
    utils::KRUIUtils::showAlertWithMsg(kReadProtocolFirst);
    return;
  }
  KRPbMatchManager::shareInstance().setPbMatchOpen(false, nullptr);
  KRScreenFactories::EditProfileArgs params;
  params.editForWeiboRegist = true;
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kEditProfile, params), true);
}

void KRLoginVc::loginWithWeibo(ui::Control*) {
  // The dialog is held weakly by this screen; once it is gone, the button does nothing.
  auto dlg = loginDlg.lock();
  if (!dlg) return;
  // Popping can release the navigation controller's last reference to this object, so a local one
  // keeps it alive until the method returns.
  auto keep = sharedAs<KRLoginVc>();
  // Leaves without animation, so this screen is off the stack before the dialog begins its own
  // login.
  if (auto nav = navigationController()) nav->popViewController(false);
  dlg->loginWithWeibo();
}

void KRLoginVc::actionReadedProtocol(ui::Control*) {
  readPtotocolCheckBtn->setSelected(!readPtotocolCheckBtn->isSelected());
}

void KRLoginVc::hasAccoutAction(ui::Control*) {
  // Returns to the screen beneath this one instead of opening a new one.
  if (auto nav = navigationController()) nav->popViewController(true);
}

void KRLoginVc::readprotocolAction(ui::Control*) {
  // The address of the terms is read from the deployment settings at each tap, and the link
  // handler decides how to open it.
  KRMsgLinkerHandler::handleDealWithHref(DeploymentSettings::text(kTermsUrlSetting), navigationController());
}

}  // namespace parlix
