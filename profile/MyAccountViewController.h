#pragma once
// The signed-in user's account: his uid, the bound phone number, the linked
// Weibo account and his own password. The phone and Weibo rows open the
// binding screen; the password row asks the service whether he has a
// password of his own, then either asks for it (checked by the service)
// before the new one is entered, or goes straight to setting one.
//
// The old password goes to the service only as the SDK's credential text,
// and to the engine once it was accepted; it is never logged.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class ProgressHUD;
}

class KRAlertView;

class MyAccountViewController : public KRSuperViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "我的账号";
  static constexpr std::string_view kUidRow = "Fenro号";
  static constexpr std::string_view kPhoneRow = "手机号码";
  static constexpr std::string_view kWeiboRow = "微博";
  static constexpr std::string_view kPasswordRow = "独立密码";
  static constexpr std::string_view kUnbound = "未绑定";
  static constexpr std::string_view kNoPhoneTip = "未绑定手机号，不需要设置独立密码";
  static constexpr std::string_view kCheckingHud = "正在验证";
  static constexpr std::string_view kCheckingOldHud = "正在验证原密码";
  static constexpr std::string_view kPromptTitle = "验证原密码";
  static constexpr std::string_view kPromptMessage = "为保障您的数据安全，修改密码前请填写原密码。";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kConfirm = "确定";
  static constexpr std::string_view kWrongPassword = "密码错误，请重新输入";
  // The service's refusal of a wrong password.
  static constexpr std::string_view kWrongPasswordCode = "20103";
  static constexpr int kPromptTag = 100;
  static constexpr int kWrongPasswordTag = 102;
  // The binding screen's mode for the phone number (Weibo is its default).
  static constexpr int kPhoneBindingTag = -1;
  static constexpr double kRowHeight = 44;
  static constexpr double kFirstHeaderHeight = 14;
  static constexpr double kTipSeconds = 1.0;

  std::string className() const override { return "MyAccountViewController"; }

  // The right-hand texts of the phone and Weibo rows.
  static std::string phoneText(const std::string& phone);
  static std::string weiboText(const std::string& wbUid, const std::string& wbName);

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  // The old-password prompt or the wrong-password alert on screen; null when none.
  std::shared_ptr<KRAlertView> authAlert;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void backAction(ui::Control* sender) override;

  // The binding screen in a mode (kPhoneBindingTag, or 0 for Weibo); a
  // placeholder until that screen takes its mode.
  void openBinding(int queryTag);
  void passwordRowSelected();
  void showOldPasswordPrompt();
  void showWrongPasswordAlert();
  // "确定" of the prompt with what was typed.
  void oldPasswordTyped(const std::string& password);

  int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 1 ? 2 : 1; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void rowTapped(const ui::IndexPath& indexPath);
  void showTip(std::string_view text);
  void hideHud();
  void pushSetPassword();
};

}  // namespace parlix
