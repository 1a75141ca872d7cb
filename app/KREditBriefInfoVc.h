#pragma once
// The registration's brief profile when Weibo binding was skipped: a
// nickname and a gender, then the recommendations and the signed-in root as
// a first sign-in.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace ui {
class Button;
class ProgressHUD;
}  // namespace ui
class KRUserInfo;

class KREditBriefInfoVc : public KRSuperViewController, public ui::TextFieldDelegate {
 public:
  static constexpr std::string_view kTitle = "添加姓名性别";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kMaleTitle = "男";
  static constexpr std::string_view kFemaleTitle = "女";
  static constexpr std::string_view kEmptyName = "请填写你的昵称";
  static constexpr std::string_view kSaving = "正在保存用户信息,请稍等";
  static constexpr std::string_view kSaveFailed = "保存失败，请检查网络是否连接正常";
  static constexpr int kMaleTag = 100;
  static constexpr int kFemaleTag = 101;

  std::string className() const override { return "KREditBriefInfoVc"; }

  std::shared_ptr<ui::TextField> nameEdit;
  std::shared_ptr<KRUserInfo> tempUserInfo;
  std::shared_ptr<ui::Button> nextBtn;

  void viewDidLoad() override;
  void viewDidUnload() override;

  // ---- Actions ----
  void sexChanged(ui::Control* sender);
  void nextStage(ui::Control* sender);
  void checkTextChaneg();

 private:
  std::shared_ptr<ui::Button> genderButton(int tag);
  std::shared_ptr<ui::ProgressHUD> hud_;
  base::ScopedObservation textChange_;
};

}  // namespace parlix
