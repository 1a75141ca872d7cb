#pragma once
// "隐私设置": the privacy switches the service keeps, the entries to the
// contact black list and the two feed-circle lists, and the state of
// phone-book and Weibo contact matching (each row opening the binding
// screen in its mode).
//
// A switch only asks the settings store to send the change; the store's
// flag follows the service's answer. A refused change shows a tip and the
// switch goes back to the stored flag. The screen holds the store's single
// delegate slot while it is in view, takes it back on every appearance
// (the binding screen takes it too), and gives it up when destroyed only
// if it still holds it.
//
// Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class Switch;
}

class PrivacySettingViewController : public KRSuperViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public SettingConfigChangeD {
 public:
  static constexpr std::string_view kTitle = "隐私设置";
  static constexpr std::string_view kAddAfterReplyRow = "回复即添加对方好友";
  static constexpr std::string_view kAddNeedVerifyRow = "加我为朋友时需要验证";
  static constexpr std::string_view kBlackListRow = "联系人黑名单";
  static constexpr std::string_view kCircleBlackListRow = "Fenro圈黑名单";
  static constexpr std::string_view kCircleShieldRow = "不看他(她)的图片";
  static constexpr std::string_view kAllowUsePbRow = "通过通讯录自动推荐联系人";
  static constexpr std::string_view kMatchPbRow = "手机通讯录匹配";
  static constexpr std::string_view kAllowUseWbRow = "通过微博自动推荐联系人";
  static constexpr std::string_view kMatchWbRow = "微博联系人匹配";
  static constexpr std::string_view kShowWbRow = "显示我的微博";
  static constexpr std::string_view kShowPosRow = "显示我的地理位置";
  static constexpr std::string_view kMatchOnPicture = "s_choose_hover_bg";
  static constexpr std::string_view kMatchOff = "未启用";
  static constexpr std::string_view kRefusedTip = "设置失败";
  static constexpr double kTipSeconds = 1;

  // Switch tags.
  static constexpr int kAddAfterReplyTag = 199;
  static constexpr int kAddNeedVerifyTag = 198;
  static constexpr int kAllowUsePbTag = 202;
  static constexpr int kAllowUseWbTag = 203;
  static constexpr int kShowWbTag = 204;
  static constexpr int kShowPosTag = 205;

  static constexpr double kRowHeight = 44;
  static constexpr double kFirstHeaderHeight = 15;

  PrivacySettingViewController();
  ~PrivacySettingViewController() override;
  std::string className() const override { return "PrivacySettingViewController"; }

  std::shared_ptr<ui::TableView> privacyTable;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The store's answer to a change this screen (or another) sent.
  void SettingConfigValueChanged(bool succeeded) override;
  // Sends the switch's new state through the store's setter for its tag.
  void toggleSetValue(ui::Switch& toggle);

  int numberOfSectionsInTableView(ui::TableView&) override { return 5; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void takeDelegateSlot();
  void openBinding(int32_t queryTag);

  // Not kept alive by the screen: a store of an account signed out since
  // is not written to.
  std::weak_ptr<KRSettingConfig> mSettingConfig;
  std::weak_ptr<SettingConfigChangeD> asDelegate_;
};

}  // namespace parlix
