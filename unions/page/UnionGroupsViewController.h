#pragma once
// The groups of a union, in two kinds of page told apart by the record:
// a union's page lists its member groups and, for a member whose role
// reaches the union's levels, a bar that creates a group inside the union
// and opens its management; a member group's page shows its union first and
// the union's other groups below, without a bar.
//
// The page is a tab of the group container (which then owns its spinner,
// its bottom bar and its navigation) or pushed on its own. The list comes
// stored first, then fresh at every appearance; a failed list keeps its
// rows. Main thread; replies hold the page weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class NavigationController;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class UnionGroupsViewController : public KRSuperViewController,
                                  public KRHostedScreen,
                                  public KRGroupMainVCDelegate,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kScreenName = "UnionGroupsViewController";
  static constexpr std::string_view kTitle = "联盟群组";
  static constexpr std::string_view kCreateTitle = "创建联盟群组";
  static constexpr std::string_view kManageTitle = "管理联盟群组";
  static constexpr std::string_view kLimitTitle = "提示";
  static constexpr std::string_view kLimitFormat = "目前该联盟内的联盟群组已经达到上限%d个，暂时无法再创建新的联盟群组。";
  static constexpr std::string_view kLimitButton = "知道了";
  static constexpr std::string_view kUnionHeader = "所属联盟";
  static constexpr std::string_view kOthersHeader = "其它盟内群组";
  static constexpr std::string_view kPublicEmpty = "联盟里还没有群组";
  static constexpr std::string_view kPublicEmptyDetail = "盟友们创建的群组会出现在这里";
  static constexpr std::string_view kPrivateEmpty = "这个私密联盟还没有群组";
  static constexpr std::string_view kPrivateEmptyDetail = "盟主和管理员可以在联盟里创建群组";
  static constexpr std::string_view kInUnionEmpty = "联盟里暂时没有其它群组";
  static constexpr std::string_view kBarBackground = "s_new_green_action.png";
  static constexpr std::string_view kDisabledBackground = "15_chat_face_send_disable.png";
  static constexpr std::string_view kHeaderBackground = "1.3.0_neargroup_newheadbg.png";
  static constexpr std::string_view kEmptyPicture = "union_groups_empty_notice.png";
  static constexpr std::string_view kGroupCreateRole = "GROUP_CREATE_ROLE";
  static constexpr std::string_view kGroupRemoveRole = "GROUP_REMOVE_ROLE";
  static constexpr int kMaxGroups = 100;
  static constexpr double kRowHeight = 97;
  static constexpr double kHeaderHeight = 30;
  static constexpr double kBarHeight = 50;
  static constexpr double kBarMargin = 11;
  static constexpr double kPullDistance = 60;
  // Nobody manages a private union's groups from this page.
  static constexpr int kPrivateUnionRemoveLevel = 5;

  static std::shared_ptr<UnionGroupsViewController> make();
  std::string className() const override { return std::string(kScreenName); }
  // A tab lies under the container's own bar.
  bool isHasNormalTitle() const override { return owner_.expired(); }

  // ---- Set by the opener before the view loads ----
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::shared_ptr<ui::ViewController> ownerViewController() const override { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) override { owner_ = owner; }

  // ---- State ----
  int32_t myRole = 0;
  std::vector<std::shared_ptr<KRGroupInfo>> unionGroups;
  std::shared_ptr<KRGroupInfo> belongUnionInfo;
  double originalFrameHeight = -1;
  double delFrameHeight = 0;
  bool readyForRefresh = false;
  bool isGetMyRole = false;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> bottomNavContainerView;
  std::shared_ptr<ui::Button> creatButton;
  std::shared_ptr<ui::Button> manageButton;
  std::shared_ptr<ui::View> publicUnionNotice;
  std::shared_ptr<ui::View> privateUnionNotice;
  std::shared_ptr<ui::View> groupInUnionNotice;
  std::weak_ptr<ui::View> noticeView;

  // ---- What the record says ----
  // The union every request names: the parent of a member group, else the record.
  std::string unionId() const;
  bool isMemberGroupPage() const;
  bool isPrivateUnion() const;
  // The roles that may create groups inside the union, and remove them.
  int createLevel() const;
  int removeLevel() const;
  bool isUnionJoined() const;

  // The navigation stack pushes and pops go to: the host's when it has one.
  std::shared_ptr<ui::NavigationController> hostNavigation() const;

  // ---- Container messages ----
  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override;
  void setSubViewTableViewDelHeight(double height) override;
  void titleButtonFrameChanged(double height) override;

  // The management screen removed these groups from the union.
  void unionGroupsManageVc(const std::vector<std::shared_ptr<KRGroupInfo>>& removed);

  // ---- Actions ----
  void creatUnionGroupAction(ui::Control* sender);
  void manageUnionGroupAction(ui::Control* sender);

  // ---- Replies ----
  // A stored or fresh list: the whole list again, the page's own group left out.
  void applyUnionGroupList(const std::optional<nlohmann::json>& reply, bool fresh);
  void applyRole(const std::optional<nlohmann::json>& reply);
  void applyUnionInfo(const std::optional<nlohmann::json>& reply);

  // Shows the bar as the role and the union's levels allow, or takes it away.
  void updateBottomBar();
  // The empty list's notice, or the list.
  void updateNoticeView();
  // The list asked from the service, the spinner running meanwhile.
  void getUnionGroupList();
  void getMyRole();
  // The spinner a fresh list runs: the container's, else the page's own.
  std::shared_ptr<ui::ActivityIndicator> refreshSpinner() const;
  int runningListsForTesting() const { return runningLists_; }

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

 private:
  UnionGroupsViewController() = default;
  // Sets the height the container leaves and asks the list again.
  void relayView();
  void readStoredList();
  void getUnionInfo();
  void layoutBar(bool create, bool manage);
  void removeBar();
  std::shared_ptr<KRGroupInfo> groupAt(const ui::IndexPath& indexPath) const;
  // The union the first row of a member group's page opens.
  std::shared_ptr<KRGroupInfo> unionToOpen() const;
  void openGroupHome(const std::shared_ptr<KRGroupInfo>& group);
  std::shared_ptr<ui::View> makeNotice(std::string_view text, std::string_view detail, double width, double height);
  double barTopInset() const;

  std::weak_ptr<ui::ViewController> owner_;
  int runningLists_ = 0;
  bool hasFreshList_ = false;
  double stripHeight_ = 0;
};

}  // namespace parlix
