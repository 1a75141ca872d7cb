#pragma once
// Groups to find, in three forms fixed when the screen opens: groups near
// the user grouped by the place they meet at, beside the hot groups (the
// nearby form); the hot groups of one tag (the tag form); the unions of a
// tag as a grid of cards (the union form). Every entry opens its group's page.
//
// Nearby pages continue the last place when their first place has its name,
// so a place cut by a page boundary stays one section. A further page that
// fails is asked again at the next scroll rather than skipped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Groups/NearbyGroupBands.h"
#include "nearby/groups/KRSelectUnionGridCellView.h"
#include "platform/ui/GridView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class InfiniteScrollView;
class Label;
class PullToRefreshView;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRSearchBar;

class GroupNearbyNewViewController : public KRSuperViewController,
                                     public ui::SearchBarDelegate,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::GridViewDataSource,
                                     public ui::GridViewDelegate {
 public:
  std::string className() const override { return "GroupNearbyNewViewController"; }

  static constexpr std::string_view kTitle = "发现群组";
  static constexpr std::string_view kNearbyTitle = "附近群组";
  static constexpr std::string_view kHotTitle = "热门群组";
  static constexpr std::string_view kCreateTitle = "创建";
  static constexpr std::string_view kSearchPlaceholder = "搜索群组";
  static constexpr std::string_view kLoadFailed = "加载失败，请检查网络是否连接正常";
  // A hot list or union grid the service answered with nothing.
  static constexpr std::string_view kNoHotGroups = "暂无群组";
  static constexpr std::string_view kNoUnions = "暂无联盟";
  static constexpr std::string_view kRefreshDone = "刷新成功";
  static constexpr std::string_view kRefreshFailed = "刷新失败";
  static constexpr std::string_view kTagSeparator = "，";
  static constexpr std::string_view kNearbyNormal = "1.3.0_group_nearby_Icon@2x.png";
  static constexpr std::string_view kNearbyHighlighted = "1.3.0_group_nearby_Icon_p@2x.png";
  static constexpr std::string_view kPlaceBackground = "1.3.0_neargroup_newheadbg.png";
  static constexpr std::string_view kOpenArrow = "1.6.0_contact_right_up_arrows.png";
  static constexpr std::string_view kClosedArrow = "1.6.0_contact_right_down_arrows.png";
  static constexpr std::string_view kUnionPlaceholder = "group_avatar_default";
  static constexpr std::string_view kCreateGuideKey = "GroupNearbyNewViewController_CreatGroup";
  // The nearby form has no tag of its own: its hot tab asks the configured one.
  static constexpr std::string_view kConfigVariables = "variables";
  static constexpr std::string_view kHotTagVariable = "nearby_hot_group_tag";
  static constexpr std::string_view kDefaultHotTag = "热门";
  static constexpr int kPageSize = 20;
  static constexpr double kNoPlace = NearbyGroupBands::kNoPlace;
  static constexpr double kRowHeight = 97;
  static constexpr double kHeaderHeight = 30;
  static constexpr int kSectionButtonTag = 2100;
  static constexpr int kHotRowTag = 301;
  static constexpr int kNearbyRowTag = 302;
  static constexpr double kCardWidth = KRSelectUnionGridCellView::kWidth;
  static constexpr double kCardHeight = KRSelectUnionGridCellView::kHeight;

  // ---- Set by the opener before the screen is shown ----
  bool isFromSortGroup = false;
  bool bUnion = false;
  std::string titleName;
  std::string tagString;
  void setIsFromSortGroup(bool value) { isFromSortGroup = value; }
  void setBUnion(bool value) { bUnion = value; }
  void setTitleName(std::string value) { titleName = std::move(value); }
  void setTagString(std::string value) { tagString = std::move(value); }

  // ---- State ----
  // The places in reply order (address, distance in km, the place's groups)
  // and where the user is; the hot and union forms ask at that position too.
  NearbyGroupBands nearby;
  std::optional<std::vector<std::shared_ptr<KRGroupInfo>>> hotGroups;
  int64_t sortNextCursor = 0;
  // The last first page of the hot list asked: an older answer arriving late is dropped.
  uint64_t hotFirstPageAsked = 0;

  std::shared_ptr<ui::Label> titleNavLabel;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<KRSearchBar> searchBar2;
  std::shared_ptr<ui::Button> nearbyButton;
  std::shared_ptr<ui::Button> hotButton;
  std::shared_ptr<ui::TableView> nearbyTableView;
  std::shared_ptr<ui::TableView> hotTableView;
  std::shared_ptr<ui::View> gridBackgroundView;
  std::shared_ptr<ui::GridView> setGridview;
  std::shared_ptr<ui::Label> locationErrorLabel;
  std::shared_ptr<ui::Label> hotEmptyLabel;
  std::shared_ptr<ui::ActivityIndicator> firstAi;
  std::shared_ptr<ui::PullToRefreshView> hotControl;
  std::shared_ptr<ui::PullToRefreshView> nearbyControl;
  std::shared_ptr<ui::InfiniteScrollView> nearbyLoadMore;
  std::shared_ptr<ui::InfiniteScrollView> hotLoadMore;
  std::shared_ptr<ui::InfiniteScrollView> gridLoadMore;

  bool isNearbySelected() const;
  // The tag the hot request names: the opener's, or the configured one.
  std::string hotTag() const;
  void groupTypeAction(ui::Button* sender);
  void sectionButtonAction(ui::Button* sender);
  void createGroupAction(ui::Control* sender);
  void newGuideAction2(ui::Control* sender);
  void hotBeginPull();
  void nearbyBeginPull();
  void loadMoreNearby();
  // A further page of places: one continuing the last place joins it.
  void appendNearbyPage(const nlohmann::json& reply);
  void loadMoreHot(bool grid);
  ui::ViewPtr placeHeader(int section);
  void openGroup(const std::shared_ptr<KRGroupInfo>& group, bool keepTabBar);

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;

  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override;

 private:
  void getCacheNearbyGroups();
  void autoPullNearby();
  void getNearbyGroups();
  void doGetNearbyGroups();
  void handleFailLocation();
  void removeFirstAi();
  void getLocationRefreshTypeGroups();
  void getCacheHotGroups();
  void getHotGroups();
  void doRefreshHotGroupsRespond(const std::optional<nlohmann::json>& reply);
  void showHotEmptyText();
  bool sendHotRequest(int32_t page, int32_t tag);
  void initGridView();
  std::shared_ptr<KRGroupInfo> nearbyGroupAt(const ui::IndexPath& indexPath) const;
  std::shared_ptr<KRGroupInfo> hotGroupAt(size_t index) const;
};

}  // namespace parlix
