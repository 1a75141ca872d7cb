#pragma once
// The phone-entry screen of sign-in, registration and phone binding. For now
// only what its openers set; the screen itself comes later.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

// What the phone-entry screen asks of the screen that opened it.
class KRLoginDelegater {
 public:
  virtual ~KRLoginDelegater() = default;
  virtual void loginWithWeibo() = 0;
};

class KRLoginVc : public KRSuperViewController {
 public:
  static constexpr int kShowLogin = 0;
  static constexpr int kShowRegister = 1;
  static constexpr int kShowBindPhone = 2;
  static constexpr std::string_view kLoginTitle = "登录";
  static constexpr std::string_view kRegisterTitle = "注册";
  static constexpr std::string_view kBindPhoneTitle = "绑定手机号";

  std::string className() const override { return "KRLoginVc"; }

  int showtype() const { return showtype_; }
  void setShowtype(int type) { showtype_ = type; }
  std::weak_ptr<KRLoginDelegater> loginDlg;

  void viewDidLoad() override;

 private:
  int showtype_ = kShowLogin;
};

}  // namespace parlix
