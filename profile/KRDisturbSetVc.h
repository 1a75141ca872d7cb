#pragma once
// Quiet hours ("勿扰时段"): a switch and the start and end hours. Hours picked
// are stored at once; the switch is stored only after the push service has
// accepted the new push window, which "完成" sends. Going back with unsaved
// changes asks whether to save; "取消" puts the opening values back.
//
// The push window is where pushes are delivered: from the end of the quiet
// hours to their start, whole hours (0 to 24 without quiet hours). The
// notification screen sends the same window with its detail setting.
//
// Main thread; the reply reaches the screen only while it lives.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Color.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class ProgressHUD;
class Switch;
}  // namespace ui

class KRSettingConfig;

class KRDisturbSetVc : public KRSuperViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public ui::PickerViewDataSource,
                       public ui::PickerViewDelegate,
                       public SettingConfigChangeD {
 public:
  static constexpr std::string_view kTitle = "勿扰时段";
  static constexpr std::string_view kSwitchRow = "勿扰时段";
  static constexpr std::string_view kStartRow = "开始于";
  static constexpr std::string_view kEndRow = "结束于";
  static constexpr std::string_view kFooter = "打开勿扰时段后，手机在该时段内收到的Fenro通知不会有任何的声音和振动。";
  static constexpr std::string_view kDoneButton = "完成";
  static constexpr std::string_view kEqualTimesAlert = "开始时间和结束时间不能相同！";
  static constexpr std::string_view kSavingHud = "正在设置免打扰";
  static constexpr std::string_view kNoTokenAlert = "设置失败";
  static constexpr std::string_view kRefusedTip = "设置失败,请稍后再试!";
  static constexpr std::string_view kUnsavedMessage = "本次操作尚未保存，是否保存？";
  static constexpr std::string_view kUnsavedCancel = "取消";
  static constexpr std::string_view kUnsavedSave = "保存";
  static constexpr int kSwitchTag = 201;
  static constexpr double kRowHeight = 44;
  static constexpr double kFirstHeaderHeight = 15;
  static constexpr int kHourRows = 25;
  static constexpr ui::Color kTimeColor = ui::Color::gray();
  static constexpr ui::Color kEditedTimeColor = ui::Color::rgb255(28, 150, 230);

  // Push data types: sender and text shown, or hidden.
  static constexpr int32_t kDataTypeShown = 63;
  static constexpr int32_t kDataTypeHidden = 0;
  static constexpr std::string_view kAcceptedCode = "200";

  struct PushWindow {
    int start = 0;
    int stop = 24;
    bool operator==(const PushWindow&) const = default;
  };
  // Quiet hours on: from the whole hour of `to` to the whole hour of `from`;
  // off: 0 to 24.
  static PushWindow pushWindow(bool quietHours, float from, float to);
  static int32_t pushDataType(bool hideDetail) { return hideDetail ? kDataTypeHidden : kDataTypeShown; }
  // The device's push token, none before registration (or without a shell).
  static std::optional<std::string> deviceToken();
  // Sends the subscription with the window and data type; `done` hears
  // whether the push service accepted it ("code" "200").
  static void sendPushWindow(const std::string& token, PushWindow window, int32_t dataType,
                             std::function<void(bool accepted)> done);

  // Hours and minutes of a stored time (hour + minutes / 100): minutes are
  // the nearest whole number, as single precision cannot hold most of them.
  static int hoursOf(float time);
  static int minutesOf(float time);
  // "%02d:%02d".
  static std::string timeText(float time);

  KRDisturbSetVc();
  ~KRDisturbSetVc() override;
  std::string className() const override { return "KRDisturbSetVc"; }

  std::shared_ptr<ui::TableView> tdTable;
  std::shared_ptr<ui::PickerView> mTimerPicker;
  // 0 the start is being edited, 1 the end.
  int mSelectIndex = 0;
  // The switch as shown.
  bool bTempDisturb = false;
  // The stored values when the screen opened.
  bool bOriginalSwitch = false;
  float bOriginalFrom = 0;
  float bOriginalTo = 0;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  void SettingTimerChanged() override;
  void toggleSetValue(ui::Switch& toggle);
  void pickTimeFor(int index);
  void didSaveDisturb(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  // The switch or a bound differs from its value at opening.
  bool isChanged() const;

  int numberOfSectionsInTableView(ui::TableView&) override;
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  double tableViewHeightForFooterInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForFooterInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
  int pickerViewNumberOfRowsInComponent(ui::PickerView&, int component) override;
  std::string pickerViewTitleForRow(ui::PickerView&, int row, int component) override;
  void pickerViewDidSelectRow(ui::PickerView&, int row, int component) override;

 private:
  void showPickerForStart();
  // Reloads the rows, the time being edited selected and marked.
  void showEditedRow();
  // Equal bounds: the alert, and the end one whole hour on.
  bool correctEqualTimes();
  void leave();

  // The signed-in account's store, taken at creation.
  std::shared_ptr<KRSettingConfig> mSettingConfig;
};

}  // namespace parlix
