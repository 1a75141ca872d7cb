#pragma once
// People nearby: the users the service finds around the user's current fix,
// filtered by gender. Loading the list stores the user's position on the
// service (others can then see the user); the menu clears it again. A
// header counts new greetings and opens them. The first opening explains
// this once, and asks for a complete profile first. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "data/KRMessageListener.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class GestureRecognizer;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRConversationInfo;
class KRUserInfo;
class NearByPeopleViewControllerDelegate;

class NearByPeopleViewController : public KRSuperViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public KRMessageListener {
 public:
  static constexpr std::string_view kTitle = "附近的人";
  static constexpr std::string_view kMoreImage = "15_personprofile_top";
  static constexpr std::string_view kMoreHoverImage = "15_personprofile_top_hover";
  static constexpr std::string_view kFirstUseKey = "nearbyUse";
  static constexpr std::string_view kGreetingsPeer = "6";
  static constexpr std::string_view kFirstUseTitle = "查看附近的人";
  static constexpr std::string_view kFirstUseMessage =
      "你可以看到附近的人,同时你也会被他们看到。\n\n你的地理位置会被保存一段时间,你也可以点击右上角选择清除位置。";
  static constexpr std::string_view kProfileTitle = "请完善你的个人资料";
  static constexpr std::string_view kProfileMessage = "完整的资料可以让更多人来认识你！\n\n点击完成将进入查看附近的人。";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kLoading = "正在获取附近的人，请稍等";
  static constexpr std::string_view kLoadFailed = "加载失败，请检查网络是否连接正常";
  // With location on but no fix: the network is what the person can look at
  // here (the device has no system settings to send him to).
  static constexpr std::string_view kNetworkText = "无法获取你的位置信息。\n请检查这台设备的网络连接后再试";
  static constexpr std::string_view kNewMsgFormat = "%d 条新消息";
  static constexpr int32_t kMaxShownCount = 99;
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kNewMsgButtonImage = "s_n_new_grayborder_btn.png";
  static constexpr std::string_view kMenuItems[5] = {"查看全部", "只看男生", "只看女生", "打招呼的人", "清除位置并退出"};
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kCheckedFormat = "    %@  √";
  static constexpr int kCancelIndex = 5;
  static constexpr std::string_view kDeleteTitle = "清除位置信息后，别人将不能查看到你";
  static constexpr std::string_view kDeleteButton = "清除位置信息并退出";
  static constexpr std::string_view kDeleting = "正在清除...";
  static constexpr std::string_view kDeleteFailed = "清除位置失败，请重试";
  static constexpr std::string_view kDeletedTitle = "提示";
  static constexpr std::string_view kDeletedMessage = "您的地理位置信息已被删除";
  static constexpr std::string_view kSourceType = "near_user";
  static constexpr double kRowHeight = 87;
  static constexpr double kHeaderHeight = 60;
  // Marks that no valid fix is known.
  static constexpr double kNoFix = -180;

  static std::shared_ptr<NearByPeopleViewController> make(const KRScreenFactories::NearByPeopleArgs& args);
  ~NearByPeopleViewController() override;
  std::string className() const override { return "NearByPeopleViewController"; }

  // ---- Set by the opener ----
  int32_t newMsgNum = 0;
  bool isFootprintSaved = false;
  std::weak_ptr<NearByPeopleViewControllerDelegate> delegate;

  // ---- State ----
  int32_t chooseUserType = 0;  // 0 all, 1 men, 2 women
  double latitude = 0;
  double longitude = 0;
  bool isLocationOpen = false;
  std::vector<std::shared_ptr<KRUserInfo>> nearbyAllUserArr;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<ui::View> bgview;
  std::shared_ptr<ui::View> msgContainView;
  std::shared_ptr<ui::Label> msglabel;
  std::shared_ptr<ui::ImageView> sayHiImageView;
  std::shared_ptr<ui::Button> goNewMsgbtn;
  std::shared_ptr<ui::Label> locationErrorLabel;

  // The user-defaults key of the first-use flag for `uid`.
  static std::string firstUseKey(const std::string& uid);
  // The header's count: at most 99.
  static int32_t shownCount(int32_t count);
  // The filter's value sent to the service.
  static std::string_view genderParameter(int32_t chooseUserType);

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void viewDidUnload() override;

  // The profile editor's answer.
  void profileSaved(bool saved);
  void handleViewLoad();
  void getNearbyPeople();
  void doGetNearbyPeople();
  void handleFailLoation();
  void setNewMsgView(const std::shared_ptr<KRConversationInfo>& conversation);
  void goNewMsgAction(ui::Control* sender);
  void moreAction(ui::Control* sender);
  void moreActionsheet(int index);
  void deleteActionsheet(int index);
  void deleteLocation();
  void handleTapAt(ui::GestureRecognizer& tap);
  void showProgressMsg(std::string_view text, const std::shared_ptr<ui::View>& view);

  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;
  void conversationClearAllMsgs(const ConversationPtr& conversation) override;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  NearByPeopleViewController() = default;
  void buildHeader();
  void showFirstUseAlert();
  void openProfileEditor();
  void hideProgress();
  void setMoreEnabled(bool enabled);
  void pushGreetings();
  void takeList(const nlohmann::json& reply);
  void tellFootprint(bool saved);
  bool listening_ = false;
};

}  // namespace parlix
