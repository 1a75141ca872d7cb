#pragma once
// Confirms signing the web client in with a scanned code (confirm mode), or,
// while a web client is signed in, offers to sign it out (sign-out mode).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Error.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
class Switch;
class View;
}  // namespace ui

class BarcodeWebLoginViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kConfirmText = "即将在浏览器上登录Fenro网页版请确认是否本人操作";
  static constexpr std::string_view kSignedInText = "您已在浏览器上登录Fenro网页版";
  static constexpr std::string_view kConfirmTitle = "确认登录";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kSignOutTitle = "退出";
  static constexpr std::string_view kSigningIn = "正在登录网页客户端，请稍等";
  static constexpr std::string_view kSucceeded = "网页端登陆成功";
  static constexpr std::string_view kFailed = "网页端登陆失败";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kSignOutQuestion = "是否退出Fenro网页版？";
  static constexpr std::string_view kNo = "否";
  static constexpr std::string_view kYes = "是";
  // The notice to oneself that signs the web client out.
  static constexpr int kSignOutNoticeType = 1000;
  static constexpr std::string_view kSignOutNoticeContent = "-1";

  std::string className() const override { return "BarcodeWebLoginViewController"; }

  std::string barcodestr;
  bool iswebLogin = false;
  std::shared_ptr<ui::Button> webloginbtn;
  std::shared_ptr<ui::Button> cancelbtn;
  std::shared_ptr<ui::ImageView> codeImagview;
  std::shared_ptr<ui::Label> textlabel;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::shared_ptr<ui::View> setNewMessageView;
  std::shared_ptr<ui::Switch> setSwitch;

  // Makes the screen for the screen factories (the scanner opens it by kind).
  static void registerScreen();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void webloginFenro(ui::Control* sender);
  void cancel(ui::Control* sender);
  void setNewMeassageAction(ui::Control* sender);
  void showProgressMsg(std::string_view message, const std::shared_ptr<ui::View>& view);

 private:
  void webLoginReplied(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
  // Back to the screen the scanner was opened from.
  void returnToScannerOpener();
};

}  // namespace parlix
