/*
 * Runs a form with two password fields: checks the pair locally, sends the change, and on success
 * stores the new password, informs the delegate and pops the screen after a short delay.
 * bSetWhenExit is read while the view loads and decides whether the user may skip, so it must be
 * set before that. Skipping and succeeding both end in the same delegate call.
 */
#include "Utils/Shell/KRResetPwdVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

// Returns the first reason to refuse, or nothing if the pair may be sent. The order decides the
// message: "abc" with "abd" is reported as a mismatch whatever the length. Once the two are known
// to be equal, measuring one is enough. Length counts UTF-16 units, not bytes, so a Chinese
// character of three UTF-8 bytes counts as 1.
std::optional<std::string_view> KRResetPwdVc::localRefusal(const std::string& fresh, const std::string& confirmation) {
  if (confirmation.empty() || fresh.empty()) return kEmpty;
  if (confirmation != fresh) return kMismatch;
  if (base::text::length16(fresh) < kMinLength) return kTooShort;
  return std::nullopt;
}

void KRResetPwdVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kDone), nullptr);

  auto v = view();
  const double w = v->bounds().width();
  v->setBackgroundColor(ui::Color{0.9254902, 0.9254902, 0.9254902, 1});

  // Builds one masked field across the width with 20 points on either side and makes this screen
  // its delegate, which textFieldShouldReturn relies on.
  auto field = [&](double y, std::string placeholder) {
    auto f = std::make_shared<ui::TextField>(ui::Rect(20, y, w - 40, 40));
    f->setPlaceholder(std::move(placeholder));
    f->setSecureTextEntry(true);
    f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    f->setBackgroundColor(ui::Color::whiteColor());
    f->setDelegate(sharedAs<KRResetPwdVc>());
    v->addSubview(f);
    return f;
  };
  pwdTextEdit = field(84, "新密码");
  pwdTextEditCfm = field(132, "确认新密码");
  pwdTextEdit->returnKeyType = ui::ReturnKeyType::Next;

  // The buttons belong to this screen, so their actions hold it weakly to avoid a reference cycle.
  std::weak_ptr<KRResetPwdVc> weak = sharedAs<KRResetPwdVc>();
  doneBtn = ui::Button::withType(ui::ButtonType::Custom);
  doneBtn->setFrame(ui::Rect(20, 192, w - 40, 44));
  doneBtn->setBackgroundImage(ui::Image::named(kButtonImage)->stretchableImage(37, 19));
  doneBtn->setBackgroundColor(ui::Color::rgb255(53, 168, 84));
  doneBtn->setTitle(std::string(kDone));
  doneBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->saveNewPwd();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(doneBtn);

  // In this mode the right-hand bar button becomes the skip button and the large button keeps the
  // title set above. Otherwise there is nothing to skip: the bar button is hidden and the large
  // button is retitled.
  if (bSetWhenExit) {
    if (auto right = titleNavBarRightBtn) {
      right->setImage(nullptr);
      right->setFont(ui::Font::systemFont(15));
      right->setNormalTextColor(ui::Color::rgb255(51, 51, 51));
      right->setTitle(std::string(kSkip));
      right->addAction(
          [weak] {
            if (auto s = weak.lock()) s->skipSetPwd();
          },
          ui::ControlEvent::TouchUpInside);
    }
  } else {
    doneBtn->setTitle(std::string(kFinishSetting));
    if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
  }
}

// Leaves the password unchanged and makes the same call as a successful change, so the delegate
// cannot tell the two apart from it.
void KRResetPwdVc::skipSetPwd() {
  if (auto d = resetPwdDlg.lock()) d->passwdRestCallBK();
}

// Return on the first field moves to the second, and on the second it submits the form.
bool KRResetPwdVc::textFieldShouldReturn(ui::TextField& field) {
  if (&field == pwdTextEdit.get()) {
    pwdTextEditCfm->becomeFirstResponder();
  } else if (&field == pwdTextEditCfm.get()) {
    resetPasswd();
  }
  return false;
}

// Makes a new display for each request and keeps it in progressHud_ so the reply can hide it;
// hiding also takes it out of the view.
void KRResetPwdVc::showProcessHud(std::string_view text) {
  progressHud_ = std::make_shared<ui::ProgressHUD>(view());
  progressHud_->setMode(ui::ProgressHUDMode::Indeterminate);
  progressHud_->setLabelText(std::string(text));
  progressHud_->removeFromSuperviewOnHide = true;
  view()->addSubview(progressHud_);
  progressHud_->show(false);
}

// Nothing is sent unless localRefusal passes the pair; a refusal is shown as a tip and the fields
// keep their text.
void KRResetPwdVc::resetPasswd() {
  pwdTextEdit->endEditing(true);
  pwdTextEditCfm->endEditing(true);
  const std::string fresh = pwdTextEdit->text();
  const std::string confirmation = pwdTextEditCfm->text();
  if (auto refusal = localRefusal(fresh, confirmation)) {
    utils::KRUIUtils::showCommonTip(*refusal, view());
    return;
  }
  showProcessHud(kResetting);

  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  // The stored password goes first and the new one second, with an empty string standing in if
  // none is stored.
  engine.changePasswd(engine.userPassword().value_or(""), confirmation, tag, &error);
  auto self = sharedAs<KRResetPwdVc>();
  std::weak_ptr<KRResetPwdVc> weak = self;
  engine.addOnAppServiceBlock(
      [self, weak, confirmation](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (self->progressHud_) self->progressHud_->hide(false);
        auto screen = weak.lock();
        // A message here means failure: it is shown and the handler stops, leaving the stored
        // password as it was and the screen open for another try.
        if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          if (screen) utils::KRUIUtils::showCommonTip(*message, screen->view());
          return;
        }
        if (screen) utils::KRUIUtils::showCommonTip(kSuccess, screen->view());
        // Stored before the delegate is told, so code run from that call already finds the new
        // password, as does the next change made here.
        KorvaleEngine::shareInstance().setUserPassword(confirmation);
        // The delay leaves time to read the success tip. The delegate below is called at once,
        // before the screen is popped, and may itself have removed it, so the navigation
        // controller is checked again.
        base::mainQueue().after(kLeaveDelay, [self] {
          if (auto nav = self->navigationController()) nav->popViewController(true);
        });
        if (auto d = self->resetPwdDlg.lock()) d->passwdRestCallBK();
      },
      tag);
}

}  // namespace parlix
