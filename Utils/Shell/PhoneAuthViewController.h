#pragma once
// Second step of binding a phone: the code the service sent by SMS, a new
// code after a countdown, and the binding itself. A successful binding
// returns to the screen that opened the flow.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {
namespace base {
class Timer;
}
namespace ui {
class Button;
class Label;
class ProgressHUD;
class TextField;
}  // namespace ui

class PhoneAuthViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "验证手机号码";
  static constexpr std::string_view kSentFormat = "验证码已发送到 %@";
  static constexpr std::string_view kFetching = "正在获取验证码";
  static constexpr std::string_view kStepTitle = "绑定手机 (2/2)";
  static constexpr std::string_view kFlowTitle = "绑定手机";
  static constexpr std::string_view kAgain = "重新获取验证码";
  static constexpr std::string_view kWaitingFormat = "正在获取验证码(%d秒)";
  static constexpr std::string_view kEmptyCode = "验证码不能为空";
  static constexpr std::string_view kChecking = "正在校验请稍等";
  static constexpr std::string_view kSubmitTitle = "提交";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kWaitConfigKey = "get_next_notify_time";
  // An invalid phone number: the user goes back to the number entry.
  static constexpr std::string_view kInvalidPhoneCode = "20205";

  std::string className() const override { return "PhoneAuthViewController"; }

  std::string phoneNum;
  bool isBindPhone = false;
  int enterTag = 0;
  bool bRubMeal = false;

  // The step caption (the title bar's own label is titleLabel).
  std::shared_ptr<ui::Label> stepLabel;
  std::shared_ptr<ui::Label> authCodeSendToLabel;
  std::shared_ptr<ui::TextField> authCodeTextField;
  std::shared_ptr<ui::Button> getAuthcodeBtn;
  std::shared_ptr<ui::Button> authButton;
  int waitSmsSecond() const { return waitSmsSecond_; }
  bool isCountingDown() const { return waitTimer_ != nullptr; }

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;

  void getAuthCodeAction() { getAuthCode(); }
  void getAuthCode();
  void waitTimerInterval();
  void authAction();

 private:
  std::string sentText() const;
  void stopTimer();

  std::shared_ptr<base::Timer> waitTimer_;
  int waitSmsSecond_ = 0;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
