/*
 * Shows the signed-in user's account as a three-section table and runs the steps that lead to a
 * new password. A reload on each appearance reads the row texts again from the engine's user
 * record. A tap on the password row checks the phone, then asks the service whether an own
 * password exists, and goes either straight to KRResetPwdVc or through a prompt whose answer a
 * second request checks. A wrong answer shows an alert that leads back to the prompt. progressHud
 * and authAlert hold what is on screen between these steps, and the callbacks hold the screen
 * weakly, so a late answer to a closed screen does nothing.
 */
#include "profile/MyAccountViewController.h"

#include <any>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRResetPwdVc.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "profile/KRSettingsRows.h"

namespace parlix {
namespace my_account_view_controller {

std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

// A missing user and a user without a phone both give an empty string, so callers need only a
// length check.
std::string phoneOf(const std::shared_ptr<KRUserInfo>& user) { return user && user->phone ? *user->phone : ""; }

}  // namespace my_account_view_controller

namespace mavc = my_account_view_controller;

// Counts UTF-16 units: "13" has two and is shown as it is, "1" has one and reads as unbound.
// passwordRowSelected uses the same limit, so the two must change together.
std::string MyAccountViewController::phoneText(const std::string& phone) {
  return base::text::length16(phone) >= 2 ? phone : std::string(kUnbound);
}

// The uid alone decides whether an account is linked. A name left behind without a uid is ignored,
// while a uid with an empty name gives an empty text, and the cell then leaves its right label as
// it was.
std::string MyAccountViewController::weiboText(const std::string& wbUid, const std::string& wbName) {
  return wbUid.empty() ? std::string(kUnbound) : wbName;
}

void MyAccountViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  tableView = profile_settings_rows::makeTable(*this, kRowHeight);
}

void MyAccountViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (tableView) tableView->reloadData();
}

void MyAccountViewController::backAction(ui::Control* sender) {
  KRSuperViewController::backAction(sender);
  // Moving the pointer out empties authAlert here, since the blocks that otherwise clear it are
  // removed below; the local pointer keeps the alert alive through its dismissal.
  if (auto alert = std::move(authAlert)) {
    // Closed without an answer: neither button's block may run.
    alert->okBlock = nullptr;
    alert->cancelBlock = nullptr;
    alert->dismissWithClickedButtonIndex(0, false);
  }
}

double MyAccountViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  return section == 0 ? kFirstHeaderHeight : table.sectionHeaderHeight();
}

ui::TableViewCellPtr MyAccountViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath) {
  std::weak_ptr<MyAccountViewController> weak = sharedAs<MyAccountViewController>();
  auto cell = profile_settings_rows::cell(table, [weak](const ui::IndexPath& path) {
    if (auto self = weak.lock()) self->rowTapped(path);
  });
  cell->setBHideAll(true);
  const auto user = mavc::signedInUser();
  std::string label, right;
  int place = ChatSettingCell::kOnlyRow;
  if (indexPath.section == 0) {
    label = kUidRow;
    right = user && user->uid ? *user->uid : "";
  } else if (indexPath.section == 1 && indexPath.row == 0) {
    label = kPhoneRow;
    place = ChatSettingCell::kFirstRow;
    right = phoneText(mavc::phoneOf(user));
  } else if (indexPath.section == 1) {
    label = kWeiboRow;
    place = ChatSettingCell::kLastRow;
    right = weiboText(user && user->wbUid ? *user->wbUid : "", user && user->wbName ? *user->wbName : "");
  } else {
    label = kPasswordRow;
  }
  cell->setCellType(place);
  cell->settingLabel->setText(label);
  if (indexPath.section != 0) cell->setBShowSwitch(false);  // the arrow, and taps
  if (!right.empty()) {
    cell->cellRightLabel->setText(right);
    cell->cellRightLabel->setHidden(false);
  }
  return cell;
}

void MyAccountViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  rowTapped(indexPath);
}

void MyAccountViewController::rowTapped(const ui::IndexPath& indexPath) {
  if (tableView) tableView->deselectRowAtIndexPath(indexPath, true);
  // The phone row passes -1 and the Weibo row 0. Section 0 matches neither test, so a tap on the
  // uid only clears the selection.
  if (indexPath.section == 1) return openBinding(indexPath.row == 0 ? kPhoneBindingTag : 0);
  if (indexPath.section == 2) passwordRowSelected();
}

void MyAccountViewController::openBinding(int queryTag) {
  KRScreenFactories::BindingWbArgs args;
  args.queryTag = queryTag;
  // The rows are read again when this screen appears.
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb, std::move(args)), true);
}

void MyAccountViewController::showTip(std::string_view text) {
  utils::KRUIUtils::showCommonTip(text, view(), kTipSeconds);
}

void MyAccountViewController::hideHud() {
  if (progressHud) progressHud->hide(false);
  progressHud.reset();
}

void MyAccountViewController::pushSetPassword() {
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<KRResetPwdVc>(), true);
}

void MyAccountViewController::passwordRowSelected() {
  if (base::text::length16(mavc::phoneOf(mavc::signedInUser())) < 2) return showTip(kNoPhoneTip);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // A second tap while a check is running would overwrite progressHud and leave the first HUD with
  // nothing to hide it.
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kCheckingHud, view());
  std::weak_ptr<MyAccountViewController> weak = sharedAs<MyAccountViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        // An error ends the flow with its message. Otherwise true means there is a password to
        // confirm first, and false leads directly to setting one.
        if (auto message = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return self->showTip(*message);
        if (base::json::boolForKey(*reply, "result")) return self->showOldPasswordPrompt();
        self->pushSetPassword();
      },
      [&](int32_t tag, base::Error* error) { return engine->hasManualSetPwd(tag, error); }, "own password check");
}

void MyAccountViewController::showOldPasswordPrompt() {
  if (!navigationController()) return;
  std::weak_ptr<MyAccountViewController> weak = sharedAs<MyAccountViewController>();
  auto alert = KRAlertView::make(std::string(kPromptTitle), std::string(kPromptMessage), std::string(kCancel),
                                 nullptr, std::string(kConfirm), nullptr);
  alert->setTag(kPromptTag);
  alert->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
  // The alert owns okBlock, so the block refers back to it weakly. It is set after creation
  // because it needs the alert to read the text field.
  std::weak_ptr<KRAlertView> weakAlert = alert;
  alert->okBlock = [weak, weakAlert] {
    auto self = weak.lock();
    auto shown = weakAlert.lock();
    if (!self) return;
    std::string typed;
    if (auto field = shown ? shown->textFieldAtIndex(0) : nullptr) typed = field->text();
    // Cleared only if it still points to this prompt, so a newer alert is left alone. It is done
    // before oldPasswordTyped, which stores the wrong-password alert here at once when the text is
    // empty.
    if (self->authAlert == shown) self->authAlert.reset();
    self->oldPasswordTyped(typed);
  };
  alert->cancelBlock = [weak, weakAlert] {
    auto self = weak.lock();
    if (self && self->authAlert == weakAlert.lock()) self->authAlert.reset();
  };
  authAlert = alert;
  alert->show();
}

void MyAccountViewController::showWrongPasswordAlert() {
  std::weak_ptr<MyAccountViewController> weak = sharedAs<MyAccountViewController>();
  auto alert = KRAlertView::make("", std::string(kWrongPassword), std::string(kConfirm), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Emptied first, since showOldPasswordPrompt returns without setting it when the screen has no
    // navigation controller.
    self->authAlert.reset();
    self->showOldPasswordPrompt();
  });
  alert->setTag(kWrongPasswordTag);
  authAlert = alert;
  alert->show();
}

void MyAccountViewController::oldPasswordTyped(const std::string& password) {
  // Nothing typed is wrong without asking the service.
  if (password.empty()) return showWrongPasswordAlert();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kCheckingOldHud, view());
  std::weak_ptr<MyAccountViewController> weak = sharedAs<MyAccountViewController>();
  // The password is captured by value: the parameter refers to a string local to the prompt's
  // block, which may be gone when the answer arrives.
  sendEngineRequest(
      *engine,
      [weak, password](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        // Code 20103 brings the wrong-password alert and with it another try. Any other error
        // shows its message and ends the flow, and the user starts again from the password row.
        if (auto message = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          // The service's own refusal of a wrong password reads as one.
          if (KorvaleEngineCore::getErrorCodeWithReponseDic(reply) == kWrongPasswordCode)
            return self->showWrongPasswordAlert();
          return self->showTip(*message);
        }
        if (!base::json::boolForKey(*reply, "result", true)) return self->showWrongPasswordAlert();
        // Reached only after the refusals above have returned, so a rejected text is not stored in
        // the engine.
        KorvaleEngine::shareInstance().setUserPassword(password);
        self->pushSetPassword();
      },
      [&](int32_t tag, base::Error* error) { return engine->checkOldManualPwd(password, tag, error); },
      "old password check");
}

}  // namespace parlix
