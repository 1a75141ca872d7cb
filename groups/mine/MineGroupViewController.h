#pragma once
// The user's own groups, or unions, by the user's relation to them: groups
// created, joined and applied to (still waiting), or unions managed and
// followed. The joined lists follow the groups manager; the applications
// come from the service, the stored reply first. A search covers all listed
// groups; a tap opens the group's page. In union mode the title bar links to
// the page about unions and an entry finds unions.
//
// The empty state is checked again after every change of the lists, so a
// list hidden while it was empty shows once the groups manager brings groups.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class PullToRefreshView;
}  // namespace parlix::ui

namespace parlix {

class FriendsSearchOverlay;
class KRGroupInfo;
class KRSearchBar;

class MineGroupViewController : public KRSuperViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::SearchBarDelegate,
                                public KRGroupsManagerListener {
 public:
  using GroupPtr = std::shared_ptr<KRGroupInfo>;

  static constexpr int32_t kGroupMode = 0;
  static constexpr int32_t kUnionMode = 1;

  static constexpr std::string_view kGroupsTitle = "我的群组";
  // With the number of unions listed.
  static constexpr std::string_view kUnionsTitlePrefix = "我的联盟(";
  static constexpr std::string_view kAboutUnionTitle = "了解联盟";
  static constexpr std::string_view kAboutUnionPath = "/about_group_union/";
  static constexpr std::string_view kFindUnionsTitle = "联盟";
  static constexpr std::string_view kFindUnionsTag = "群联盟";
  static constexpr std::string_view kFindUnionsEntry = "发现更多联盟";
  static constexpr double kFindUnionsButtonHeight = 40;
  static constexpr std::string_view kCreatedTitle = "创建的群组";
  static constexpr std::string_view kJoinedTitle = "加入的群组";
  static constexpr std::string_view kAppliedTitle = "申请加入的群组";
  static constexpr std::string_view kManagedTitle = "管理的联盟";
  static constexpr std::string_view kFollowedTitle = "关注的联盟";
  static constexpr std::string_view kNoResult = "没有找到相关群组";
  static constexpr std::string_view kRefreshDone = "刷新成功";
  static constexpr std::string_view kRefreshFailed = "刷新失败";
  static constexpr std::string_view kNoGroupPicture = "1.8_mine_no_group_blankpage.png";
  static constexpr std::string_view kNoUnionPicture = "1.8_mine_no_uniongroup_blankpage.png";
  static constexpr std::string_view kHeaderBackground = "1.3.0_neargroup_newheadbg.png";
  static constexpr double kEmptyX = 64;
  static constexpr double kEmptyY = 167;
  static constexpr double kEmptyWidth = 192;
  static constexpr double kEmptyHeight = 176;
  static constexpr double kHeaderHeight = 30;

  std::string className() const override { return "MineGroupViewController"; }

  // Set before the view loads: 0 groups, 1 unions; other values list nothing.
  int32_t groupType = kGroupMode;
  void setGroupType(int32_t type) { groupType = type; }

  std::vector<GroupPtr> secretGroups;  // created, or unions managed
  std::vector<GroupPtr> publicGroups;  // joined otherwise, or unions followed
  std::vector<GroupPtr> applyGroups;   // applied to and still waiting (groups only)
  std::vector<GroupPtr> searchGroups;
  std::string searchContent;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<FriendsSearchOverlay> searchOverlay;
  std::shared_ptr<ui::View> searchView;
  std::shared_ptr<KRSearchBar> searchBar2;
  std::shared_ptr<ui::TableView> searchTableView;
  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::shared_ptr<ui::View> noGroupsTipView;
  std::shared_ptr<ui::ImageView> noGroupsTipImageView;
  // Union mode: the entry for finding unions while none are listed.
  std::shared_ptr<ui::Button> findUnionsButton;
  std::shared_ptr<ui::PullToRefreshView> refreshControl;

  ~MineGroupViewController() override;

  // "%@(%d)": a section's title with its count.
  static std::string sectionTitle(std::string_view title, size_t count);
  std::string sectionTitleAt(int section) const;
  const std::vector<GroupPtr>* sectionList(int section) const;

  void refreshAndSortGroups();
  void refreshUI();
  void getCacheApplyGroups();
  void refreshApplyGroups();
  void doRefreshApplyGroupsRespond(const std::optional<nlohmann::json>& reply);
  void excludeRepetitiveGroup();
  void doSearchAction();
  void cancleSearch();
  void dropViewDidBeginRefreshing();
  void aboutUnionAction(ui::Control* sender);
  void addUnionAction(ui::Control* sender);
  void openGroup(const GroupPtr& group);

  void viewDidLoad() override;
  void viewDidUnload() override;
  void initNormalTitleNavBarSubviews() override;

  void groupsManagerReset(const std::vector<GroupPtr>& groups) override;

  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

 private:
  bool isUnionMode() const { return groupType == kUnionMode; }
  GroupPtr groupAt(ui::TableView& table, const ui::IndexPath& indexPath) const;
  void closeSearch();
  bool listening_ = false;
};

}  // namespace parlix
