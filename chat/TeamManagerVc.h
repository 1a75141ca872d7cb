#pragma once
// The permission settings of a group or union ("管理设置"): every row shows
// one server setting; its managers pick a new value in a sheet and it is
// sent at once. Who may change a row is decided when it is drawn: rows the
// user may not change are read-only.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Views/KRCellCommonCfg.h"
#include "chat/KRSettingsTableSupport.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class ProgressHUD;
class Switch;
}  // namespace ui

class KRGroupInfo;
class KRGroupMemberInfo;

class TeamManagerVc : public KRSuperViewController,
                      public KRCellOperationsOwner,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
 public:
  static constexpr int kApplySwitchTag = 201;
  // Change codes of the rows.
  enum Code {
    kChat = 101,
    kInvite = 102,
    kFeed = 104,
    kComment = 106,
    kFeedVisible = 107,
    kGroupCreate = 108,
    kGroupRemove = 109,
    kMemberApply = 110,
    kActivity = 111,
    kMemberVisible = 112,
  };

  static std::shared_ptr<TeamManagerVc> make(const std::shared_ptr<KRGroupInfo>& group,
                                             const std::shared_ptr<KRGroupMemberInfo>& myRole);
  static void registerScreenFactory();
  std::string className() const override { return "TeamManagerVc"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  std::shared_ptr<KRGroupInfo> groupInfo;
  std::shared_ptr<KRGroupMemberInfo> myRoleInfo;
  std::shared_ptr<ui::TableView> teamSetTable;
  settings_table::Hud prepareHud;

  bool isUnion() const;
  bool isPrivate() const;
  bool isTeamManager() const;
  bool isTeamOwner() const;
  // The union's through-train row: for roles at least its "WRITE_TO_GROUP".
  bool mayOpenUnionCar() const;
  std::string getNewSettingText(std::string_view text, std::string_view defaultText = "群") const;
  nlohmann::json dataModule() const;
  // The right text of a level row for `code`.
  std::string levelText(int code) const;

  void getGroupSettingInfo();
  void showChangeRoleAs(int code);
  void doActionSheetSelectorWithTag(int code, int index);
  void updateGroupSet(int value, const std::string& key, bool unionForm);
  void toggleAutoSave(ui::Switch& sender);
  void showChangeAlert();
  void handleChangeTeamPrivate();

  int numberOfSectionsInTableView(ui::TableView&) override;
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
  double tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override;

 private:
  TeamManagerVc() = default;
  void registerOperations();
  void showProcessHud(const std::string& label);
  void hideProgressHud();
  void showAlertWithMsg(const std::string& message);
  std::string errorText(const std::optional<nlohmann::json>& reply) const;
};

}  // namespace parlix
