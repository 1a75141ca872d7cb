#pragma once
// The categories of groups (or of unions): one section per category, each a
// sideways row of its groups, and for groups a strip of every category's
// icon above the list. A category opens its full list of groups, a group its
// home page, the search bar the group search. Pages of categories are
// appended as the list is scrolled to its end.
//
// The service's cursor is sent back as a 32-bit page: a cursor beyond that
// range ends the paging rather than asking for a wrapped page.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Views/SortGroupViewCell.h"
#include "platform/ui/GridView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class InfiniteScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRSearchBar;

class GroupSortViewController : public KRSuperViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::GridViewDataSource,
                                public ui::GridViewDelegate,
                                public ui::SearchBarDelegate,
                                public SortGroupViewCellDelegate {
 public:
  std::string className() const override { return "GroupSortViewController"; }

  static constexpr std::string_view kGroupsTitle = "分类群组";
  static constexpr std::string_view kUnionsTitle = "精选联盟";
  static constexpr std::string_view kAboutUnionTitle = "了解联盟";
  static constexpr std::string_view kAboutUnionPath = "/about_group_union/";
  static constexpr std::string_view kLoadFailed = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kShowAllTitle = "显示全部";
  static constexpr std::string_view kMoreTitle = "更多";
  static constexpr std::string_view kTagSeparator = "，";
  static constexpr std::string_view kHeaderBackground = "1.3.0_neargroup_newheadbg.png";
  static constexpr std::string_view kHeaderArrow = "s_n_card_arrow.png";
  static constexpr int kPageCount = 5;
  static constexpr int64_t kFirstPage = -1;
  static constexpr int64_t kNoMore = -1;
  static constexpr int kSectionButtonTag = 233;
  static constexpr double kRowHeight = 136;
  static constexpr double kSectionHeaderHeight = 30;
  static constexpr double kIconWidth = 89, kIconHeight = 95;
  // View tags inside an icon.
  static constexpr int kIconPictureTag = 201, kIconNameTag = 202;
  static constexpr double kFailTipSeconds = 1;

  // Set before the screen is shown: unions instead of groups.
  bool bUnion = false;
  void setBUnion(bool isUnion) { bUnion = isUnion; }

  nlohmann::json sortGroupTypes = nlohmann::json::array();
  // The page to ask next: 0 before any reply, -1 when there is nothing more.
  int64_t nextCursor = 0;

  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::GridView> imageGridView;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;

  // The page a cursor asks for, or nothing when it cannot be sent.
  static std::optional<int32_t> pageOfCursor(int64_t cursor);
  // The names of a category's sub-tags joined by "，".
  static std::string childTagText(const nlohmann::json& category);

  void viewDidLoad() override;
  void viewDidUnload() override;
  void initNormalTitleNavBarSubviews() override;

  void aboutUnionAction(ui::Control* sender);
  void sectionButtonAction(ui::Control* sender);
  // Opens the full list of category `index`.
  void pushViewController(int index);
  // The paging handler of the list's end.
  void loadMorePage();

  // ---- The list ----
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  // ---- The icon strip ----
  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView&, int) override { return false; }
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidBeginEditing(ui::GridView& grid) override { grid.setEditing(false); }

  void sortGroupCellImageClickWithCell(SortGroupViewCell& cell, int imageIndex,
                                       const std::shared_ptr<KRGroupInfo>& groupInfo) override;
  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;

 private:
  void getCacheTypes();
  void refreshSortGroupTypes();
  void applyFirstPage(const nlohmann::json& reply);
  void setNextCursor(const nlohmann::json& result);
  bool sendPage(int32_t page, const std::function<void(const std::optional<nlohmann::json>&)>& done);
};

}  // namespace parlix
