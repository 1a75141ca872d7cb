#pragma once
// The registration's Weibo step: binding a Weibo account fills the new
// profile from Weibo (name, gender, Weibo name and id) and takes the Weibo
// avatar; skipping it asks for a name and gender instead. Both end on the
// recommendations and then the signed-in root as a first sign-in. There is
// no way back from here.
//
// Main thread; the avatar download runs on a background queue.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {
namespace ui {
class Button;
class ProgressHUD;
}  // namespace ui
class KRUserInfo;
class WbUserInfo;

class KRBindWeiboVc : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "绑定微博";
  static constexpr std::string_view kSkipTitle = "跳过";
  static constexpr std::string_view kBindTitle = "绑定微博帐号";
  static constexpr std::string_view kBinding = "绑定微博帐号...";
  static constexpr std::string_view kFetching = "正在登录...";
  static constexpr std::string_view kWeiboInfoFailedFormat = "获取微博用户信息失败:%@";
  static constexpr std::string_view kAvatarFailed = "头像保存失败，请重试";
  static constexpr std::string_view kTempAvatarFile = "tempAvatar";
  static constexpr double kTipSeconds = 1.5;

  std::string className() const override { return "KRBindWeiboVc"; }

  std::shared_ptr<ui::Button> bindBtn;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::shared_ptr<KRUserInfo> tempUserInfo;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void backAction(ui::Control* sender) override {}

  // ---- Actions ----
  void doBindAction(ui::Control* sender);
  void skipAction(ui::Control* sender);

  void bindWeiboWithToken();
  void getUserInfo();
  void saveUserInfoBy(const WbUserInfo& weiboUser);
  void saveAvatar(const std::string& path);
  // The text-only tip of a failed step.
  void showTipHud(const std::string& text);

  // Both screens of this step save the profile the same way and end on the
  // recommendations, then the root as a first sign-in.
  static void showRecommendInfo(const std::shared_ptr<ui::ViewController>& from);

 private:
  void showHud(std::string_view label);
  void hideHud(bool animated);
  void saveProfile();
};

}  // namespace parlix
