#pragma once
// The verification-code screen. By its mode it finishes a registration (with
// a generated password, then signs in), binds the phone to the signed-in
// account, or sets a new generated password for the password screen. A new
// code may be asked for 15 s after loading and 60 s after each request.
// Registration and binding end with the phone-book prompt.
//
// Main thread; only the phone-book access answer arrives elsewhere and is
// carried to the main queue.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Engine/KorvaleEngineListener.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace base {
class Timer;
}
namespace ui {
class Button;
class Label;
class ProgressHUD;
}  // namespace ui

class KRAuthPhoneVc;

// Told when a password reset succeeds.
class KRAuthPhoneDlg {
 public:
  virtual ~KRAuthPhoneDlg() = default;
  virtual void authPhoneResetPwdSuccess(KRAuthPhoneVc& authVc) {}
};

class KRAuthPhoneVc : public KRSuperViewController,
                      public KorvaleEngineListener,
                      public XKIntroViewControllerDelegate,
                      public ui::TextFieldDelegate {
 public:
  static constexpr std::string_view kTitle = "验证手机号";
  static constexpr std::string_view kCountdownFormat = "%d秒后可重新请求验证码";
  static constexpr std::string_view kRequestAgain = "重新请求验证码";
  static constexpr std::string_view kRequestSent = "请求已发送";
  static constexpr std::string_view kConfirmTitle = "确认";
  static constexpr std::string_view kEmptyCode = "验证码不能为空";
  static constexpr std::string_view kVerifying = "正在验证,请稍等";
  static constexpr std::string_view kRegisteredFormat = "手机号码(%@)已注册";
  static constexpr std::string_view kPhoneRegisteredError = "the phone has registered";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kNetworkFailed = "获取失败，请检查网络是否连接正常";
  static constexpr std::string_view kNoNetwork = "网络不可用，请检查";
  static constexpr std::string_view kVerifyFailed = "验证失败,请重新再试";
  static constexpr std::string_view kPbTitle = "启动手机通讯录匹配";
  static constexpr std::string_view kPbMessage =
      "你可以通过匹配通讯录，快速找到使用Fenro的手机好友。（请放心，我们尊重用户隐私，您的通讯录仅用于好友匹配不会被其它任何人知道）";
  static constexpr std::string_view kPbSkip = "跳过";
  static constexpr std::string_view kPbMatch = "匹配";
  static constexpr std::string_view kPbDenied = "请在系统设置的“隐私-通讯录”选项中，选择允许Fenro访问你的通讯录";
  static constexpr int kFirstWait = 15;
  static constexpr int kNextWait = 60;
  static constexpr int kErrorElsewhereCode = 14;
  static constexpr int kErrorUpgradeCode = 15;
  static constexpr int kErrorNoNetworkCode = 31;

  std::string className() const override { return "KRAuthPhoneVc"; }

  std::weak_ptr<KRAuthPhoneDlg> authDlg;
  bool bResetPwd = false;
  bool isBindPhone = false;
  std::string numberCode;
  std::shared_ptr<ui::Button> authTimeBtn;
  std::shared_ptr<ui::TextField> authEdit;
  std::shared_ptr<ui::Label> authPhoneLabel;
  std::shared_ptr<ui::Button> nextBtn;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::shared_ptr<base::Timer> authTimer;
  int currentSecond = 0;

  // The dialled form of the engine's account text; a text without "," as it is.
  std::string getCodeAndPhone() const;

  // Asks for phone-book access; `answer` runs on the main queue whatever
  // thread the answer comes on.
  static void requestPhoneBookAccess(std::function<void(bool granted)> answer);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // ---- Actions ----
  void authAction(ui::Control* sender);
  void requestAuthCode(ui::Control* sender);

  void showTimer(int seconds);
  void authCountDown();
  void updateAuthTimerBtn();

  void authRegisterAction();
  void bindPhoneAction();
  void resetPwdAction();
  void doalertAccessPhoneBook();
  void doMatchPhoneBook();
  void uploadPbInfo();
  void alertCanNotAccessPhoneBook();
  void nextStage();

  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;
  void introduceVcFinish(XKIntroViewController& intro) override;
  bool textFieldShouldReturn(ui::TextField& field) override;

 private:
  void showHud(std::string_view label);
  void hideHud(bool animated);
  void stopTimer();
  void listen();
  void stopListening();
  // Signs in with the stored account and generated password.
  void signInWithGeneratedPassword();
};

}  // namespace parlix
