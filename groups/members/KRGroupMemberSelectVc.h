#pragma once
// Chooses members of one group, never the signed-in user: the managers
// first, the chosen ones in a strip of avatars at the bottom, "全选" for all.
// Several members or one (one is reported at every tap). The picker never
// closes itself: the opener's callbacks pop or dismiss it; "cancel" is heard
// only when it was presented.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "groups/members/GroupMemberCell.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;
class KRGroupMemberInfo;

class KRGroupMemberSelectVc : public KRSuperViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  static constexpr std::string_view kTitle = "选择群成员";
  static constexpr std::string_view kChatRoomTitle = "选择成员";
  static constexpr std::string_view kSelectAll = "全选";
  static constexpr std::string_view kSelectNone = "全不选";
  static constexpr std::string_view kLimitTip = "已达添加人数上限！";
  static constexpr std::string_view kLoading = "正在加载群成员...";
  static constexpr std::string_view kConfirm = "确定";
  static constexpr double kStripAvatar = 36;
  static constexpr double kStripGap = 6;
  static constexpr double kBottomHeight = 50;

  static std::shared_ptr<KRGroupMemberSelectVc> make();
  std::string className() const override { return "KRGroupMemberSelectVc"; }

  // The list's header for a source type; others read as 3.
  static std::string headerTextFor(int sourceType);
  static bool offersSelectAll(int sourceType) { return sourceType != 6; }

  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo);
  int sourceType = 3;
  bool bMultiSelect = true;
  bool isChatRoom = false;
  // Chosen before (type 5: the members already in the conference).
  std::vector<Member> hadSelectedMembers;
  std::function<void(const std::vector<Member>&)> didSelectContacts;
  std::function<void()> didCancel;

  std::vector<Member> allGroupMembers;
  std::vector<Member> selectedMembers;
  bool isSelectedAlready(const std::string& uid) const;
  bool isAlreadyAdd(const std::string& uid) const;
  // The member list's reply: everyone but the signed-in user, managers first.
  void parseMembers(const std::optional<nlohmann::json>& reply);
  // Toggles the member at `row`: the limit, single choice, the strip.
  void handleSelectAt(int row);
  void selectAllAction(ui::Control* sender);
  void confirmAction();
  std::string selectAllTitle() const;

  std::shared_ptr<ui::TableView> groupMemberTable;
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::View> bottomGrid;
  std::shared_ptr<ui::Button> bottomAddBtn;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
    return GroupMemberCell::kRowHeight;
  }
  double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 30; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  void backAction(ui::Control* sender) override;

 private:
  KRGroupMemberSelectVc() = default;
  void loadMembers();
  void reloadStrip();
  void refreshSelectAllTitle();
  void report();
  std::shared_ptr<KRGroupInfo> groupInfo_;
};

}  // namespace parlix
