#pragma once
// "发起活动" / "编辑活动": a group member starts a new activity of a group or
// edits one already published. Topic (20 UTF-16 units), content (500), a
// start time between one hour and thirty days from now, and a place marked
// on the map when the switch is on. A successful publish goes to the
// opener's block, which closes the editor; a failure keeps the editor and
// what was typed. The editor never changes the opener's feed record. Main
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "platform/base/Date.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace parlix::ui {
class Button;
class DatePicker;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;
class KRGroupInfo;
class MealExpressionInput;

class CreateActivityViewController : public KRSuperViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::TextFieldDelegate,
                                     public KRGrowingTextViewDelegate,
                                     public ExpressionViewControllerDelegate,
                                     public IEmoJiViewDelegate {
 public:
  static constexpr std::string_view kCreateTitle = "发起活动";
  static constexpr std::string_view kEditTitle = "编辑活动";
  static constexpr std::string_view kPublish = "发布";
  static constexpr std::string_view kDone = "完成";
  static constexpr std::string_view kTopicPlaceholder = "活动主题";
  static constexpr std::string_view kContentPlaceholder = "说说活动的内容吧";
  static constexpr std::string_view kTimeTitle = "活动时间";
  static constexpr std::string_view kTimePlaceholder = "请选择";
  static constexpr std::string_view kSwitchRow = "在地图上标出地点";
  static constexpr std::string_view kPlaceRow = "活动地点";
  static constexpr std::string_view kNoTime = "必须选择一个活动时间";
  static constexpr std::string_view kNoTopic = "活动主题不能为空";
  static constexpr std::string_view kNoContent = "活动内容不能为空";
  static constexpr std::string_view kSending = "正在发布活动";
  static constexpr std::string_view kSent = "活动发起成功";
  static constexpr std::string_view kLeaveEdit = "确定要放弃本次编辑?";
  static constexpr std::string_view kLeaveCreate = "确定要放弃本次操作?";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kSendFormat = "yyyyMMddHHmmssZ";
  static constexpr std::string_view kShowFormat = "MM-dd HH:mm";
  static constexpr int kTopicMax = 20;
  static constexpr int kContentMax = 500;
  static constexpr double kRowHeight = 44;

  struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool isSet() const { return latitude != 0 || longitude != 0; }
  };

  CreateActivityViewController();
  ~CreateActivityViewController() override;
  std::string className() const override { return "CreateActivityViewController"; }
  static std::shared_ptr<CreateActivityViewController> make(const KRScreenFactories::CreateActivityArgs& args);

  // ---- Set by the opener ----
  std::shared_ptr<KRGroupInfo> groupInfo;
  // The opener's activity; replaced by the screen's own copy once loaded.
  std::shared_ptr<KRFeedInfo> feedInfo;
  std::function<void(ui::ViewController& creator, const std::shared_ptr<KRFeedInfo>& activity)> didCreate;

  // ---- Working state ----
  std::string startTimeText;  // "yyyyMMddHHmmssZ"; empty until a time is known
  // Nothing when never set; empty once the place was removed or the switch turned off.
  std::optional<std::string> addressText;
  Coordinate selectLocation;  // the held place
  Coordinate location;        // the first fix
  std::optional<std::string> addressPoiid;
  bool bSwitchOn = false;
  bool bContextChange = false;  // the date panel has been opened

  // ---- Views ----
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> contentContainerView;
  std::shared_ptr<ui::TextField> topicField;
  std::shared_ptr<ui::View> inputContainerView;
  std::shared_ptr<KRGrowingTextView> contentTextView;
  std::shared_ptr<ui::Label> placeholderLabel;
  std::shared_ptr<ui::Button> timeButton;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::View> datePanel;
  std::shared_ptr<ui::DatePicker> datePicker;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  // The expression bar and panel of the content; made with the views.
  std::shared_ptr<MealExpressionInput> expressionInput;

  bool isEditing() const;
  bool isDatePanelShown() const;

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Date ----
  void selectDate(ui::Control* sender);
  void datePickerValueChanged(ui::Control* sender);
  // The time label shows the date; the start time becomes it.
  void takeDate(base::Date date);
  // The service's "start_time" read through the month names; nothing when it
  // does not parse.
  static std::optional<base::Date> readStartTime(const std::string& startTime);

  // ---- Place ----
  void switchAction(bool on);
  void locationSelect(double lon, double lat, const std::optional<std::string>& address,
                      const std::optional<std::string>& title, const std::optional<std::string>& poiid);
  // The first fix an owner hands on: asks for the nearest place once.
  void didUpdateUserLocation(double latitude, double longitude);

  // ---- Sending and leaving ----
  void sendAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  void doforEndEdit();

  // ---- Text ----
  bool shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                     const std::string& replacement) override;
  bool growingTextViewShouldChangeTextInRange(KRGrowingTextView& view, ui::TextRange16 range,
                                              const std::string& replacement) override;
  void growingTextViewDidChange(KRGrowingTextView& view) override;
  void growingTextViewDidChangeHeight(KRGrowingTextView& view, double height) override;
  void growingTextViewDidBeginEditing(KRGrowingTextView& view) override;
  void textFieldDidBeginEditing(ui::TextField& field) override;

  // ---- Expressions in the content ----
  void selectExpressionText(const std::string& text) override;
  void deleteBtnClick() override;
  void selectedFacialView(const std::string& text) override;

  // ---- Place table ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  // Dragging the table ends editing.
  void scrollViewWillBeginDragging(ui::ScrollView&) override { doforEndEdit(); }

 private:
  void buildViews();
  void initActivityInfo();
  void layoutContent();
  void showDatePanel(bool show);
  void setUpExpressions();
  void takeReply(const std::optional<nlohmann::json>& reply);
};

}  // namespace parlix
