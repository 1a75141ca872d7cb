#pragma once
// A union's member groups with a choice mark on every row. Mode 0 removes
// the chosen groups from the union; the picking modes (1, 3, 6, 8) close the
// screen and hand the chosen group ids to the caller, who sends. Mode 8 is
// presented without a navigation controller; the others are pushed.
//
// The union id joins the ids only when the union switch is on; the switch
// starts off and is shown in mode 3 only, so a union never receives an item
// through a switch the user could not see.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Groups/NewGroupCell.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class Label;
class Switch;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRToolBarBackButton;

class UnionGroupsManageViewController : public KRSuperViewController,
                                        public INewGroupCellDelegate,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
 public:
  using Group = std::shared_ptr<KRGroupInfo>;
  using Ids = std::vector<std::string>;

  static constexpr int kManageMode = 0;
  static constexpr int kMessageMode = 1;
  static constexpr int kAllotMode = 3;
  static constexpr int kPictureMode = 6;
  static constexpr int kWhisperMode = 8;

  static constexpr std::string_view kManageTitle = "管理联盟群组";
  static constexpr std::string_view kPickTitle = "选择联盟群组";
  static constexpr std::string_view kSelectAll = "全选";
  static constexpr std::string_view kDeselectAll = "取消全选";
  static constexpr std::string_view kSendTitle = "发布到所选群组";
  static constexpr std::string_view kRemoveTitle = "移出联盟";
  static constexpr std::string_view kUnionSwitchTitle = "同时发布到联盟";
  static constexpr std::string_view kNothingChosen = "您还未选择联盟群组";
  static constexpr std::string_view kDone = "完成";
  static constexpr std::string_view kBackArrow = "s_toolbar_image_arrow";
  static constexpr std::string_view kChosenMark = "s_choose_hover_bg.png";
  static constexpr std::string_view kUnchosenMark = "s_choose_bg.png";
  static constexpr std::string_view kActionBackground = "s_new_green_action.png";
  static constexpr std::string_view kActionDisabled = "15_chat_face_send_disable.png";
  static constexpr double kRowHeight = NewGroupCell::kHeight;
  static constexpr double kContainerX = 32;
  static constexpr double kBottomBarHeight = 50;

  static std::shared_ptr<UnionGroupsManageViewController> make();
  std::string className() const override { return "UnionGroupsManageViewController"; }

  // ---- Set by the opener before the view loads ----
  std::string unionId;
  // 0, 1, 3, 6 or 8; the factory turns any other value into 1.
  int comesType = kMessageMode;
  std::shared_ptr<KRGroupInfo> unionGroupInfo;
  // Mode 0: the manager's unionGroupsManageVc:deletedGroup:, once per removal.
  std::function<void(const std::vector<Group>&)> deletedGroup;
  // Modes 1, 3, 8, and mode 6: the chosen ids, as the screen closes.
  std::function<void(const Ids&)> sendrMsgToUnionCallBack;
  std::function<void(const Ids&)> sendPicToUnionCallBack;

  // ---- State ----
  std::vector<Group> unionGroups;
  // In the order chosen.
  std::vector<Group> selectedGroups;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> bottomNavContainerView;
  std::shared_ptr<ui::Button> manageButton;
  std::shared_ptr<ui::View> unionCarSelectActionView;
  std::shared_ptr<ui::Button> sendToSelectUnionGroupsBtn;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::View> switchHeadView;
  std::shared_ptr<ui::Switch> sendToUnionSwitch;
  std::shared_ptr<KRToolBarBackButton> backButton;
  std::shared_ptr<ui::Button> toolBarRightBtn;

  bool isPicking() const { return comesType != kManageMode; }
  bool isChosen(const Group& group) const;
  // The chosen groups' ids in the order chosen, then the union's when its switch is on.
  Ids chosenIds() const;

  void manageUnionGroupAction(ui::Control* sender);
  void sendToUnionGroupsAction(ui::Control* sender);
  void selectAllGroupsAction(ui::Control* sender);
  void showAlertWithMsg(std::string_view text);
  void groupAvatarClickFromCell(NewGroupCell& cell) override;

  void viewDidLoad() override;

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(unionGroups.size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

 private:
  UnionGroupsManageViewController() = default;
  void buildTitleBar();
  void buildBottomBar();
  void buildSwitchHeader();
  void refreshBottomBar();
  void refreshSelectAllTitle();
  void showList(const nlohmann::json& reply);
  void getCacheGroups();
  void getGroups();
  bool freshShown_ = false;
};

}  // namespace parlix
