#pragma once
// The password screen of a phone sign-in. A forgotten password is replaced
// by a generated one through an SMS code (the verification screen, presented
// here), after which this screen signs in with it. A signed-in user without
// a phone number or nickname goes on with the registration.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Engine/KorvaleEngineListener.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "app/KRAuthPhoneVc.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace ui {
class Button;
class ProgressHUD;
}  // namespace ui

class KRInputPwdVc : public KRSuperViewController,
                     public KorvaleEngineListener,
                     public KRAuthPhoneDlg,
                     public ui::TextFieldDelegate {
 public:
  static constexpr std::string_view kTitle = "填写密码";
  static constexpr std::string_view kLoginTitle = "登录";
  static constexpr std::string_view kAuthCodeTitle = "忘记密码？用短信验证码登录";
  static constexpr std::string_view kEmptyPassword = "密码不能为空";
  static constexpr std::string_view kSigningIn = "正在登录请稍等";
  static constexpr std::string_view kVerifying = "正在验证";
  static constexpr std::string_view kTimeout = "超时，请重新再试";
  static constexpr std::string_view kNoNetwork = "网络不可用，请检查";
  static constexpr std::string_view kWrongPassword = "手机号或密码错误，请检查后重试";
  static constexpr std::string_view kFetchFailed = "登录失败，请重试";
  static constexpr int kErrorTimeoutCode = 32;
  static constexpr int kErrorElsewhereCode = 14;
  static constexpr int kErrorUpgradeCode = 15;
  static constexpr int kErrorNoNetworkCode = 31;

  std::string className() const override { return "KRInputPwdVc"; }

  std::string numberCode;
  std::shared_ptr<ui::TextField> pwdEditText;
  std::shared_ptr<ui::Button> loginBtn;
  std::shared_ptr<ui::ProgressHUD> hud;

  // Makes this screen and the verification screen the ones the screen
  // factories give for their kinds.
  static void registerScreenFactories();

  // The dialled form of the engine's account text; empty without ",".
  std::string getCodeAndPhone() const;

  void viewDidLoad() override;
  void viewDidUnload() override;

  // ---- Actions ----
  void loginWithPwd(ui::Control* sender);
  void loginWithAuthCode(ui::Control* sender);
  void loginRoute();

  bool textFieldShouldReturn(ui::TextField& field) override;
  void authPhoneResetPwdSuccess(KRAuthPhoneVc& authVc) override;
  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;

 private:
  void showHud(std::string_view label);
  void hideHud(bool animated);
  void listen();
  void stopListening();
  void checkProfile(const nlohmann::json& userInfo);
};

}  // namespace parlix
