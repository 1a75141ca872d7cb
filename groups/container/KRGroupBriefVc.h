#pragma once
// A tab page of the group container listing a group's or union's basic
// data: name, place, introduction, level, creation date and card. Managers
// edit the name and the introduction here; no row answers a tap until the
// user's role in the group is known. Main thread; replies hold the page
// weakly.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class KRGroupInfo;

class KRGroupBriefVc : public ui::ViewController,
                       public KRHostedScreen,
                       public KRGroupMainVCDelegate,
                       public KRInputViewControllerDelegate,
                       public KRGroupsManagerListener,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kScreenName = "KRGroupBriefVc";
  static constexpr std::string_view kLevelFormat = "%d级（成员上限%d人）";
  static constexpr std::string_view kEmptyName = " 名称不能为空！";
  static constexpr std::string_view kGroupFailed = "更新群组信息失败 %@,请重试";
  static constexpr std::string_view kUnionFailed = "更新盟信息失败 %@,请重试";
  static constexpr std::string_view kBarcodePicture = "s_n_group_barcode";
  static constexpr double kRowHeight = 44;
  // Which row a row is.
  enum class RowKind { Name, Place, Intro, Level, Created, Card };
  struct Row {
    RowKind kind;
    std::string label;
    std::string value;
    bool arrow = true;
    bool operator==(const Row&) const = default;
  };
  // The rows of a group for a user of `role` (a manager is above 2); the
  // count follows from the same conditions as the rows.
  static std::vector<Row> rowsFor(const KRGroupInfo& group, int role);

  static std::shared_ptr<KRGroupBriefVc> make();
  std::string className() const override { return std::string(kScreenName); }
  ~KRGroupBriefVc() override;

  std::shared_ptr<KRGroupInfo> curGroupInfo;
  bool bGotMyRole = false;
  int myRole = 0;
  int editTag = 0;
  std::optional<std::string> gnameTemp;
  std::optional<std::string> gintroTemp;
  std::shared_ptr<ui::TableView> briefTable;

  // ---- Hosting ----
  std::shared_ptr<ui::ViewController> ownerViewController() const override { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) override { owner_ = owner; }
  // The host's navigation, else the page's own.
  std::shared_ptr<ui::NavigationController> nav() const;
  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override;
  void titleButtonFrameChanged(double height) override;

  // ---- Actions ----
  void getRoleForGroup();
  void editGroupInfo(int tag);
  void inputViewControllerWithText(const std::string& text) override;
  void locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                              const std::optional<std::string>& title, const std::optional<std::string>& addressPoiid);
  void groupsManagerReset(const std::vector<GroupPtr>& groups) override;

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView& tableView) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  void viewDidLoad() override;

 private:
  KRGroupBriefVc() = default;
  std::vector<Row> rows() const;
  bool isManager() const { return myRole > 2; }
  void updateGroupInfo();
  void perform(RowKind kind);

  std::weak_ptr<ui::ViewController> owner_;
  bool listening_ = false;
  // The place before the last change, put back when the service refuses it.
  struct Place {
    std::optional<std::string> address;
    std::optional<std::string> addressPoiid;
    float latitude = 0;
    float longitude = 0;
  };
  std::optional<Place> placeTemp_;
};

}  // namespace parlix
