#pragma once
// Setting a new password for the signed-in account: typed twice, checked
// here, sent with the stored current password, then stored as the
// account's password; the screen leaves a second after the success tip.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace ui {
class Button;
class ProgressHUD;
}  // namespace ui

class KRResetPwdDlg {
 public:
  virtual ~KRResetPwdDlg() = default;
  // The password was set, or the user skipped setting it.
  virtual void passwdRestCallBK() {}
};

class KRResetPwdVc : public KRSuperViewController, public ui::TextFieldDelegate {
 public:
  static constexpr std::string_view kTitle = "设置密码";
  static constexpr std::string_view kDone = "完成";
  static constexpr std::string_view kSkip = "跳过";
  static constexpr std::string_view kFinishSetting = "完成设置";
  static constexpr std::string_view kButtonImage = "s_new_green_action.png";
  static constexpr std::string_view kEmpty = "密码不能为空";
  static constexpr std::string_view kMismatch = "两次密码输入不一致！";
  static constexpr std::string_view kTooShort = "密码长度不可以小于六位";
  static constexpr std::string_view kResetting = "正在重设密码";
  static constexpr std::string_view kSuccess = "密码设置成功";
  static constexpr int kMinLength = 6;
  static constexpr double kLeaveDelay = 1.0;

  std::string className() const override { return "KRResetPwdVc"; }

  std::weak_ptr<KRResetPwdDlg> resetPwdDlg;
  bool bSetWhenExit = false;

  std::shared_ptr<ui::TextField> pwdTextEdit;
  std::shared_ptr<ui::TextField> pwdTextEditCfm;
  std::shared_ptr<ui::Button> doneBtn;
  std::shared_ptr<ui::ProgressHUD> progressHud() const { return progressHud_; }

  // The local refusal of a new password and its confirmation; nothing when
  // they may be sent.
  static std::optional<std::string_view> localRefusal(const std::string& fresh, const std::string& confirmation);

  void viewDidLoad() override;

  void saveNewPwd() { resetPasswd(); }
  void skipSetPwd();
  void resetPasswd();
  void showProcessHud(std::string_view text);

  bool textFieldShouldReturn(ui::TextField& field) override;

 private:
  std::shared_ptr<ui::ProgressHUD> progressHud_;
};

}  // namespace parlix
