#pragma once
// The phone-entry screen: the first step of signing in with a phone number
// (mode 0), registering (mode 1) and binding a phone to an account made
// through Weibo (mode 2). It stores the region and number as the engine's
// account text, then opens the password screen or, after asking the service
// for an SMS code, the verification screen. Both live with the program and
// are made through the screen factories.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/KRRegionCodeVc.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace ui {
class Button;
class Label;
class ProgressHUD;
}  // namespace ui

// What the phone-entry screen asks of the screen that opened it.
class KRLoginDelegater {
 public:
  virtual ~KRLoginDelegater() = default;
  virtual void loginWithWeibo() = 0;
};

class KRLoginVc : public KRSuperViewController, public ui::TextFieldDelegate, public KRRegionCodeVcDelegate {
 public:
  static constexpr int kShowLogin = 0;
  static constexpr int kShowRegister = 1;
  static constexpr int kShowBindPhone = 2;
  static constexpr std::string_view kTitle = "填写手机号";
  static constexpr std::string_view kBindPhoneTitle = "绑定手机号";
  static constexpr std::string_view kSkipTitle = "以后再说";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kHasAccountTitle = "已有帐号，直接登录";
  static constexpr std::string_view kWeiboTitle = "使用微博帐号登录";
  static constexpr std::string_view kReadProtocolTitle = "Fenro使用条款";
  static constexpr std::string_view kDefaultNumberCode = "中国 +86";
  static constexpr std::string_view kEmptyPhone = "手机号不能为空";
  static constexpr std::string_view kReadProtocolFirst = "请先阅读Fenro使用条款";
  static constexpr std::string_view kVerifying = "正在验证";
  static constexpr std::string_view kCodeNetworkError = "获取失败，请检查网络是否连接正常";
  static constexpr std::string_view kSkipBindSwitch = "allow_skip_bind_phone";
  static constexpr std::string_view kTermsUrlSetting = "web.termsUrl";
  static constexpr double kRegisterTipShift = 32;

  std::string className() const override { return "KRLoginVc"; }

  std::weak_ptr<KRLoginDelegater> loginDlg;
  int showtype() const { return showtype_; }
  void setShowtype(int type) { showtype_ = type; }
  std::shared_ptr<ui::ProgressHUD> hud;
  std::shared_ptr<ui::View> loginWithWeiboView;
  std::shared_ptr<ui::View> registerTipView;
  std::shared_ptr<ui::View> bindPhoneTipView;
  std::shared_ptr<ui::Button> readPtotocolCheckBtn;
  std::shared_ptr<ui::Button> nextBtn;
  std::shared_ptr<ui::Label> regionCodeLabel;
  std::shared_ptr<ui::Label> regionCityLabel;
  std::shared_ptr<ui::TextField> AccountTextField;
  std::shared_ptr<ui::Button> hasAccoutBtn;
  std::string numberCode{kDefaultNumberCode};

  // The dialled form of an account text ("中国 +86,138..." gives "+86138...").
  // Without a "," it is empty, or the text itself when `keepWithoutComma`.
  static std::string dialledForm(const std::string& account, bool keepWithoutComma);
  // The sign-in screens read "apistatus" as text: "0" is a refusal.
  static bool isRefused(const nlohmann::json& reply);
  // The dialled form of the engine's account text.
  std::string getCodeAndPhone() const;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  // ---- Actions ----
  void regionCodeAction(ui::Control* sender);
  void nextAction(ui::Control* sender);
  void skipAction(ui::Control* sender);
  void loginWithWeibo(ui::Control* sender);
  void actionReadedProtocol(ui::Control* sender);
  void hasAccoutAction(ui::Control* sender);
  void readprotocolAction(ui::Control* sender);

  bool textFieldShouldReturn(ui::TextField& field) override;
  void chooseRegionCodeFor(const std::string& codePhone) override;

 private:
  void buildLayout();
  void showRegion(const std::string& codePhone);
  void getRegAuthCode();

  int showtype_ = kShowLogin;
};

}  // namespace parlix
