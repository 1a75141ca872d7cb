#pragma once
// First step of binding a phone to the signed-in account: the calling code
// and the number. The service is asked to send a code to the number; once it
// accepts, the verification screen takes over.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/KRRegionCodeVc.h"

namespace parlix {
namespace ui {
class Label;
class ProgressHUD;
class TextField;
}  // namespace ui

class BindPhoneViewController : public KRSuperViewController, public KRRegionCodeVcDelegate {
 public:
  static constexpr std::string_view kTitleStep = "绑定手机(2/2)";
  static constexpr std::string_view kTitle = "绑定手机";
  static constexpr std::string_view kDefaultCodePhone = "中国 +86";
  static constexpr std::string_view kEmptyNumber = "请输入手机号码";
  static constexpr std::string_view kChecking = "正在校验手机号";
  static constexpr std::string_view kGetCodeTitle = "获取验证码";
  static constexpr std::string_view kOk = "确定";

  std::string className() const override { return "BindPhoneViewController"; }

  int enterTag = 0;
  bool bRubMeal = false;
  const std::string& codePhone() const { return codePhone_; }

  std::shared_ptr<ui::TextField> phoneTextField;
  std::shared_ptr<ui::Label> cityCodeLabel;
  std::shared_ptr<ui::Label> regionCityLabel;
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }

  // The "+" and calling code of a region text "<name> +<code>"; a name with
  // blanks of its own still gives the code.
  static std::string callingCodeOf(const std::string& codePhone);
  // The calling code followed directly by the typed number.
  std::string fullPhoneNumber() const;

  void viewDidLoad() override;
  void viewDidUnload() override;

  void getAuthCodeAtcion();
  void getAuthCode();
  void gotoPhoneAuthViewController();
  // Presents the region picker.
  void choosePhoneCode();
  // The region picker's choice, in the form of codePhone.
  void chooseRegionCodeFor(const std::string& codePhone) override;
  void touchDownBkAtcion();

 private:
  std::string codePhone_;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
