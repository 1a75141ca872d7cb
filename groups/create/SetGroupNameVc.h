#pragma once
// The first step of group creation, used twice per run: as the kind screen
// (private or public) and, pushed by it, as the name screen. A private group
// is created here; a public one goes on to its description. On success the
// wizard's screens leave the root navigation stack and the new group's home
// page (or, inside a union, the union's creation-done page) takes their place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "groups/create/GroupCreateRules.h"
#include "groups/create/GroupCreationFinish.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TextField.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class NavigationController;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class SetGroupNameVc : public KRSuperViewController, public ui::TextFieldDelegate {
 public:
  std::string className() const override { return "SetGroupNameVc"; }

  static constexpr std::string_view kKindTitle = "创建群组";
  static constexpr std::string_view kAboutTitle = "了解群组";
  static constexpr std::string_view kNameTitle = "填写群名称";
  static constexpr std::string_view kNameStepTitle = "填写群名称(1/4)";
  static constexpr std::string_view kFinishTitle = "完成";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kPrivateTitle = "私密群组";
  static constexpr std::string_view kPublicTitle = "公开群组";
  static constexpr std::string_view kNameHint = "请输入群名称";
  static constexpr std::string_view kBindPhoneText = "要创建公开群组，您需要先绑定手机号";
  static constexpr std::string_view kEmptyName = "请填写群名称";
  static constexpr std::string_view kTooShortFormat = "群名称不能小于%d个字";
  static constexpr std::string_view kTooLongFormat = "群名称限制在%d字以内，系统将自动截取。";
  static constexpr std::string_view kLimitFormat = "您创建的公开群组已达上限%d个，您可以解散不需要的群组并重新创建";
  static constexpr std::string_view kCreating = ::parlix::kCreating;
  static constexpr std::string_view kCreated = "完成";
  static constexpr std::string_view kAboutPath = "/about_group";
  static constexpr std::string_view kInputBackground = "1.6_feedPublic_input.png";
  static constexpr int kPrivate = 1;
  static constexpr int kPublic = 2;
  // How long the text tip and the check mark stay.
  static constexpr double kTipSeconds = 0.7;
  static constexpr double kCreatedSeconds = 1.0;

  SetGroupNameVc();

  void setHighGroupType(int type) { highGroupType = type; }
  void setUnionId(std::optional<std::string> gid) { unionId = std::move(gid); }
  void setUnionType(int type) { unionType = type; }
  void setGroupType(int type) { groupType = type; }
  void setIsNewSetNameVc(bool name) { isNewSetNameVc = name; }

  bool isNewSetNameVc = false;
  int groupType = 0;
  int highGroupType = 0;
  std::optional<std::string> unionId;
  int unionType = 0;
  GroupTextBounds bounds;
  std::string inputText;
  int64_t remainTextNum() const { return remainTextNum_; }

  std::shared_ptr<ui::View> selectTipView;
  std::shared_ptr<ui::Button> secretBtn;
  std::shared_ptr<ui::Button> publicBtn;
  std::shared_ptr<ui::Button> secretActionBtn;
  std::shared_ptr<ui::Button> nextButton;
  std::shared_ptr<ui::View> nameInputView;
  std::shared_ptr<ui::TextField> inputTextView;
  std::shared_ptr<ui::ImageView> inputBgView;
  std::shared_ptr<ui::Label> nameTipLabel;
  std::shared_ptr<ui::Label> remainNumLabel;
  std::shared_ptr<ui::ProgressHUD> hud;

  // The application's root navigation stack: every push, pop and
  // replacement of the wizard goes there (this screen's own when no
  // application delegate is installed).
  std::shared_ptr<ui::NavigationController> rootNavigationController() const;
  // The navigation controller of the application delegate's main tab
  // controller, or null.
  static std::shared_ptr<ui::NavigationController> appRootNavigationController();

  void selGroupType(ui::Control* sender);
  void nextAction(ui::Control* sender);
  void nextGroupAction(ui::Control*) { nextAction(nullptr); }
  void aboutGroupAction(ui::Control* sender);
  void createFinishWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group);
  void createFinishWithUnionGroup(const std::shared_ptr<KRGroupInfo>& group);

  void loadView() override;
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;

  // ---- Name field ----
  bool shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                     const std::string& replacement) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void textFieldTextDidChange(ui::TextField& field);

 private:
  void applyKindSelection();
  void goOnWithName();
  void createPrivateGroup();
  void createCompleted(const std::optional<nlohmann::json>& reply);
  void updateRemainCount();

  int64_t remainTextNum_ = 0;
  base::ScopedObservation textChange_;
  // One create request at a time.
  bool creating_ = false;
};

}  // namespace parlix
