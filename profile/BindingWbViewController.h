#pragma once
// One screen for the account's outside links, by its query tag: binding (or
// changing) the phone, phone-book matching on or off, Weibo contact matching
// on or off, and binding (or changing) the Weibo account. What it shows is a
// function of the tag, the signed-in user's record and the settings store at
// the moment of drawing; it redraws on every appearance, on the user-record
// notification and after each change. While the phone (phone modes) or the
// Weibo account (Weibo modes) is bound, the bar's right button unbinds it.
//
// While it lives the screen holds the settings store's single delegate slot;
// it empties the slot when it goes, unless another screen took it since.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "data/KRSettingConfig.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
class View;
}  // namespace ui

class BindingWbViewController : public KRSuperViewController, public SettingConfigChangeD {
 public:
  static constexpr int32_t kPhoneBinding = -1;
  static constexpr int32_t kWeiboMatching = 1;
  static constexpr int32_t kPhoneBookMatching = 2;
  static constexpr int32_t kWeiboBinding = 0;

  static constexpr std::string_view kWeiboTitle = "微博";
  static constexpr std::string_view kPhoneTitle = "手机绑定";
  static constexpr std::string_view kPhoneBookTitle = "手机通讯录匹配";
  static constexpr std::string_view kWeiboBindingTitle = "微博绑定";
  static constexpr std::string_view kPhoneIcon = "s_icon_edit_contact";
  static constexpr std::string_view kWeiboMatchIcon = "s_icon_edit_wb@2x";
  static constexpr std::string_view kWeiboBoundIcon = "s_btn_wb_share.png";
  static constexpr std::string_view kWeiboUnboundIcon = "s_btn_wb_unshare.png";
  static constexpr std::string_view kPhoneLine = "你的手机号码: %@";
  static constexpr std::string_view kPhoneBookLine = "你的手机号: %@";
  static constexpr std::string_view kNoPhone = "未绑定手机";
  static constexpr std::string_view kNoWeibo = "未绑定微博";
  static constexpr std::string_view kWeiboLine = "微博: %@";
  static constexpr std::string_view kChangePhone = "修改绑定的手机号码";
  static constexpr std::string_view kBindPhone = "绑定手机号码";
  static constexpr std::string_view kChangeWeibo = "修改绑定的微博帐号";
  static constexpr std::string_view kBindWeibo = "绑定微博帐号";
  static constexpr std::string_view kSwitchOff = "停用";
  static constexpr std::string_view kSwitchOn = "启用";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kChange = "修改";
  static constexpr std::string_view kChanging = "修改设置";
  static constexpr std::string_view kChangeFailed = "设置失败";
  static constexpr std::string_view kBinding = "绑定微博帐号...";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kUnbind = "解绑";
  static constexpr std::string_view kUnbindPhoneTitle = "解绑手机";
  static constexpr std::string_view kUnbindPhoneMessage = "解绑后将不能用手机号登陆，如需解绑，请点击确定";
  static constexpr std::string_view kNo = "否";
  static constexpr std::string_view kUnbindWeiboTitle = "解绑微博";
  // The phone step's tag for binding from the settings.
  static constexpr int kPhoneEnterTag = 1;

  // What one mode in one state shows.
  struct Content {
    std::string title;
    std::string icon;
    std::optional<std::string> line;  // nothing: the account line is hidden
    bool fetchesWeiboName = false;    // the line waits for the Weibo name
    std::string note;
    int noteLines = 2;
    std::string button;
    int buttonStyle = 0;  // 0 blue, 1 red
    bool buttonEnabled = true;
  };
  // The state the content is drawn from.
  struct State {
    std::optional<std::string> phone;
    std::optional<std::string> wbUid;
    std::optional<std::string> wbName;
    bool matchPb = false;
    bool matchWb = false;
    bool debugMode = false;
  };
  static bool isPhoneBound(const std::optional<std::string>& phone);
  static Content contentFor(int32_t queryTag, const State& state);

  // Takes the settings store's delegate slot and follows the user record.
  static std::shared_ptr<BindingWbViewController> make(int32_t queryTag = kWeiboBinding,
                                                       std::function<void()> finishedBoundAction = nullptr);
  ~BindingWbViewController() override;
  std::string className() const override { return "BindingWbViewController"; }

  int32_t queryTag() const { return queryTag_; }
  void setQueryTag(int32_t tag) { queryTag_ = tag; }
  // The delegate's optional operation: a Weibo account was bound (its name
  // fetched) or unbound.
  std::function<void()> finishedBoundAction;

  std::shared_ptr<ui::ImageView> iconBindImg;
  std::shared_ptr<ui::Button> wbBtnText;
  std::shared_ptr<ui::Button> bindBtn;
  std::shared_ptr<ui::Label> noteLabel;
  std::shared_ptr<ui::View> bindBkView;
  std::shared_ptr<ui::View> seperateLine;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void updateContent();
  void bindAction(ui::Control* sender);
  void unBindPhone();
  void unbindWeibo();
  void SettingConfigValueChanged(bool succeeded) override;

  // A Weibo change waits with its binding for the unbinding's answer.
  bool isWaitingForUnbind() const { return unbindPending_; }

 private:
  BindingWbViewController() = default;
  State currentState() const;
  void layoutPanel(bool lineShown);
  void updateRightButton();
  void showChangingHud();
  void startWeiboSignOn();
  void bindWeiboWithToken();
  void onWeiboBound();
  void changeWeiboAccount();
  void fetchWeiboName(const std::string& wbUid);

  int32_t queryTag_ = kWeiboBinding;
  std::weak_ptr<KRSettingConfig> mSettingCfg;
  // This screen as the store's delegate, kept to tell whether it still holds the slot.
  std::weak_ptr<SettingConfigChangeD> asDelegate_;
  base::ScopedObservation userInfoObservation_;
  bool fetchingName_ = false;
  // A change of the Weibo account: the unbinding sent and not answered yet,
  // and a sign-on that came back in the meantime.
  bool unbindPending_ = false;
  bool bindAfterUnbind_ = false;
  // The unbinding of a change was refused: the sign-on binds nothing.
  bool unbindRefused_ = false;
};

}  // namespace parlix
