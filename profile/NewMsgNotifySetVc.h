#pragma once
// New-message notifications ("新消息提醒"): whether the system delivers
// pushes to the application, the group push modes, the quiet hours, hiding
// sender and text in pushes, and the in-app sounds. Hiding details is stored
// only after the push service accepted the new subscription.
//
// The table is read again on every appearance, so the texts follow what the
// system settings and the screens it opened changed. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class Switch;
}

class KRSettingConfig;

class NewMsgNotifySetVc : public KRSuperViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "新消息提醒";
  static constexpr std::string_view kReceiveRow = "接收新消息提醒";
  static constexpr std::string_view kGroupRow = "群消息设置";
  static constexpr std::string_view kQuietRow = "勿扰时段";
  static constexpr std::string_view kHideDetailRow = "隐藏消息详情";
  static constexpr std::string_view kSoundRow = "声音";
  static constexpr std::string_view kPushOn = "已开启";
  static constexpr std::string_view kPushOff = "已关闭";
  static constexpr std::string_view kQuietOn = "开启";
  static constexpr std::string_view kQuietOff = "关闭";
  // The device has no system settings of notifications: what the person can
  // change is on this screen.
  static constexpr std::string_view kReceiveFooter =
      "这台设备没有系统设置，Fenro的新消息通知一直开启；提醒的方式可以在下面的勿扰时段、隐藏消息详情和声音中设置。";
  static constexpr std::string_view kHideDetailFooter = "开启后,当收到Fenro消息时,通知提示将不显示发信人和内容摘要。";
  static constexpr std::string_view kSoundFooter = "当Fenro在运行时，你可以设置是否需要声音或者振动";
  static constexpr std::string_view kRefusedTip = "设置失败";
  static constexpr int kHideDetailTag = 202;
  static constexpr double kRowHeight = 44;
  static constexpr double kFirstHeaderHeight = 15;

  NewMsgNotifySetVc();
  std::string className() const override { return "NewMsgNotifySetVc"; }

  std::shared_ptr<ui::TableView> msgNotifyTable;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void toggleSetValue(ui::Switch& toggle);
  // Sends the subscription with the detail setting; stored on "200", else
  // the tip and the stored value shown again. Without a device token the
  // change is dropped.
  void setHideMsgDetail(bool hide);

  int numberOfSectionsInTableView(ui::TableView&) override { return 5; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  double tableViewHeightForFooterInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForFooterInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  // The store taken at creation.
  std::shared_ptr<KRSettingConfig> mSettingConfig;
};

}  // namespace parlix
