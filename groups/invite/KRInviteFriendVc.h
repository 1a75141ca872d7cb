#pragma once
// "邀请新成员": every way of bringing new members into one group, each row
// opening the screen that does the inviting (friends on the service, Weibo
// mutual followers, phone-book contacts, the QR scanner) or sending the
// group's card to a RuZodu friend, and below them the hold-together radar
// that searches in the group's name while its button is held. The screen
// keeps the group's member list (the opener's, else read here) so the
// inviting screens leave members out. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Views/KRRadarHoldButton.h"
#include "Utils/Views/KRRadarScanView.h"
#include "platform/ui/TableView.h"

namespace parlix::base {
class Timer;
}  // namespace parlix::base

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRUserInfo;

class KRInviteFriendVc : public KRSuperViewController,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate,
                         public KRRadarScanDlg {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;

  static constexpr std::string_view kTitle = "邀请新成员";
  static constexpr std::string_view kCardTitle = "Fenro群组名片";
  static constexpr std::string_view kCardFallbackImage = "group_avatar_default";
  static constexpr std::string_view kArrowImage = "s_n_card_arrow@2x.png";
  static constexpr std::string_view kLineImage = "s_n_set_line";
  static constexpr std::string_view kRadarNormalImage = KRRadarHoldButton::kNormalImage;
  static constexpr std::string_view kRadarHoldImage = KRRadarHoldButton::kHoldingImage;
  static constexpr std::string_view kHint = "按住雷达按钮，和想邀请的人同时按住";
  static constexpr int kHintTag = KRRadarHoldButton::kHintTag;
  static constexpr int kIconTag = 100;
  static constexpr int kTitleTag = 101;
  static constexpr double kRowHeight = 48;

  struct Row {
    std::string_view icon;
    std::string_view title;
  };
  // Three sections of 1, 3 and 1 rows.
  static constexpr Row kRows[3][3] = {
      {{"13_icon_addFenro@2x.png", "邀请Fenro好友"}},
      {{"13_icon_addwb@2x.png", "邀请微博互粉"},
       {"13_icon_addlinkman@2x.png", "邀请通讯录联系人"},
       {"13_icon_add_ruzodu@2x.png", "邀请RuZodu好友"}},
      {{"1.6_group_barcode@2x.png", "扫描二维码"}},
  };
  static constexpr int kRowCounts[3] = {1, 3, 1};

  static std::shared_ptr<KRInviteFriendVc> make();
  ~KRInviteFriendVc() override;
  std::string className() const override { return "KRInviteFriendVc"; }

  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) { groupInfo_ = std::move(groupInfo); }
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  void setGroupMembers(std::vector<UserPtr> members) { groupMembers_ = std::move(members); }
  const std::vector<UserPtr>& groupMembers() const { return groupMembers_; }
  void setBFromChatSet(bool fromChatSet) { bFromChatSet_ = fromChatSet; }
  bool bFromChatSet() const { return bFromChatSet_; }

  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<ui::Button> addFriendBtn;
  std::shared_ptr<ui::ImageView> addFriendBg;
  std::shared_ptr<KRRadarScanView> addFriendContainerView;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  bool isHideStatusBar = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  bool prefersStatusBarHidden() const override { return isHideStatusBar; }
  void backAction(ui::Control* sender) override;

  int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView&, int section) override { return section == 0 ? 14 : 19; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  // The radar button: pressed, and let go.
  void startDetect(ui::Control* sender);
  void stopDetect(ui::Control* sender);
  void radarScanExit() override;

  void handleGrouplistJsonRet(const std::optional<nlohmann::json>& reply);
  bool isBoundWeibo() const;
  void doSSO_Process();
  void navToPbFriendsViewController();
  // Sends the group's card to a RuZodu friend (scene 0, one chat).
  void shareCard2Rz(int scene);
  void initRadarView();
  void showAddFriendView();
  void setLabelState(double alpha);
  void changeStatusBarState(bool hide);
  void showProcessHud(std::string_view text);
  void showProcessingHud(std::string_view text);

  // The hint under the radar button.
  std::shared_ptr<ui::View> hintLabel() const;

 private:
  KRInviteFriendVc() = default;
  // Cached first; live as well only on the local Wi-Fi.
  void loadMembers();
  void push(const ui::ViewControllerPtr& screen);
  void buildRadarButton();
  std::unique_ptr<KRRadarHoldButton> hold_;

  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::vector<UserPtr> groupMembers_;
  bool bFromChatSet_ = false;
  std::shared_ptr<base::Timer> pendingScan_;
};

}  // namespace parlix
