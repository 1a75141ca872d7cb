#pragma once
// The signed-out root: sign-in with account and password (or through the
// phone-entry screen), Weibo single sign-on, registration. A successful
// authentication stores the user's record and either asks for phone binding
// (through the intro pages) or hands over to the signed-in root.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/KorvaleEngineListener.h"
#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "Utils/Shell/KRLoginVc.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "platform/base/Date.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class ProgressHUD;
}  // namespace ui

class WelcomeViewController : public KRBaseSuperViewController,
                              public KorvaleEngineListener,
                              public ui::TextFieldDelegate,
                              public KRLoginDelegater,
                              public XKIntroViewControllerDelegate {
 public:
  static constexpr double kSlideDuration = 0.7;
  static constexpr std::string_view kBackgroundImage = "s_login_bg";
  static constexpr std::string_view kSigningIn = "正在登录请稍等";
  static constexpr std::string_view kEmptyFields = "账号或密码不能为空";
  static constexpr std::string_view kTimeout = "超时，请重新再试";
  static constexpr std::string_view kNoNetwork = "网络不可用，请检查";
  static constexpr std::string_view kWrongPassword = "账号或密码错误，请重新再试";
  static constexpr std::string_view kFetchFailed = "登录失败，请重新再试";
  static constexpr std::string_view kSignInTitle = "登录";
  static constexpr std::string_view kPhoneSignInTitle = "手机号登录";
  static constexpr std::string_view kWeiboTitle = "微博登录";
  static constexpr std::string_view kRegisterTitle = "注册";
  static constexpr int kErrorTimeoutCode = 32;
  static constexpr int kErrorElsewhereCode = 14;
  static constexpr int kErrorUpgradeCode = 15;
  static constexpr int kErrorNoNetworkCode = 31;

  // What a Weibo authorisation answers: status 0 is success.
  struct WeiboAuthResponse {
    int statusCode = -1;
    std::string accessToken;
    std::string refreshToken;
    std::optional<base::Date> expirationDate;
  };
  using WeiboAuthorizer = std::function<void(std::function<void(const WeiboAuthResponse&)> result)>;
  // The Weibo authorisation in use; the application installs it.
  static void setWeiboAuthorizer(WeiboAuthorizer authorizer);

  std::string className() const override { return "WelcomeViewController"; }
  bool isHasNormalTitle() const override { return false; }

  std::shared_ptr<ui::View> loginContainerView;
  std::shared_ptr<ui::View> loginBgMaskView;
  std::shared_ptr<ui::ImageView> bgMaskImgview;
  std::shared_ptr<ui::TextField> AccountTextField;
  std::shared_ptr<ui::TextField> passwordTextField;
  std::shared_ptr<ui::Button> signInButton;
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidUnload() override;

  // ---- Actions ----
  void loginAction();
  void weiboLoginAction() { loginWithWeibo(); }
  void registerAction();
  void forgetPasswordAction() {}

  void doLogin();
  void loginWithWeibo() override;
  void doLoginWithToken();
  void checkAuthedUserInfo(const nlohmann::json& userInfo);

  // KorvaleEngineListener
  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;
  // ui::TextFieldDelegate
  bool textFieldShouldReturn(ui::TextField& field) override;
  // XKIntroViewControllerDelegate
  void introduceVcFinish(XKIntroViewController& intro) override;

 private:
  enum class SignInWay { Password, WeiboToken };
  void buildLayout();
  void showSigningInHud();
  void hideHud(bool animated);
  void listen();
  void stopListening();
  // A sign-in taken over from another device goes the way the user signed in.
  void signInAgain();

  std::shared_ptr<ui::ProgressHUD> hud_;
  SignInWay lastWay_ = SignInWay::WeiboToken;
};

}  // namespace parlix
