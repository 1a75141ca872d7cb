#pragma once
// Finding groups to join: category tiles above one list with two modes,
// nearby groups in distance bands that open and close, and the service's
// hot groups. A tapped group opens its page; the search bar opens the group
// search. Nearby needs the position: without one the list shows why.
//
// A further nearby page that fails is asked again at the next scroll instead
// of being skipped; nothing asks it again until the user scrolls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Groups/NearbyGroupBands.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class InfiniteScrollView;
class Label;
class PullToRefreshView;
}  // namespace parlix::ui

namespace parlix {

class GroupCategoryTiles;
class KRGroupInfo;
class KRSearchBar;

class ContactJoinGroupViewController : public KRSuperViewController,
                                       public ui::SearchBarDelegate,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
 public:
  std::string className() const override { return "ContactJoinGroupViewController"; }

  static constexpr std::string_view kTitle = "加入群组";
  static constexpr std::string_view kNearbyTitle = "附近群组";
  static constexpr std::string_view kHotTitle = "热门群组";
  static constexpr std::string_view kLoadFailed = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kTagSeparator = "，";
  static constexpr std::string_view kCategoryEvent = "group_categorygroup";
  static constexpr std::string_view kOpenArrow = "1.6.0_contact_right_up_arrows.png";
  static constexpr std::string_view kClosedArrow = "1.6.0_contact_right_down_arrows.png";
  static constexpr std::string_view kBandBackground = "1.3.0_neargroup_newheadbg.png";
  static constexpr std::string_view kNearbyNormal = "s_contact_add_group_left_bottom.png";
  static constexpr std::string_view kNearbySelected = "s_contact_add_group_left_on.png";
  static constexpr std::string_view kHotNormal = "s_contact_add_group_right_bottom.png";
  static constexpr std::string_view kHotSelected = "s_contact_add_group_right_on";
  static constexpr int kHotCount = 50;
  static constexpr double kNoPlace = NearbyGroupBands::kNoPlace;
  static constexpr double kBandHeaderHeight = 30;
  static constexpr int kBandButtonTag = 2100;

  nlohmann::json sortGroupTypes = nlohmann::json::array();
  std::optional<std::vector<std::shared_ptr<KRGroupInfo>>> hotGroups;
  // The distance bands (each record's address is the band's name, its
  // distance the band's, its groupInfos the band's groups) and the position.
  NearbyGroupBands nearby;
  bool nearbyScrollable = true;

  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::Button> nearbyButton;
  std::shared_ptr<ui::Button> hotButton;
  std::shared_ptr<ui::TableView> nearbyTableView;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<GroupCategoryTiles> categoryTiles;
  std::shared_ptr<ui::Label> locationErrorLabel;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;
  std::shared_ptr<ui::PullToRefreshView> nearbyControl;

  bool isHotMode() const;
  // Switches the list to the tapped mode button's list.
  void groupTypeAction(ui::Button* sender);
  // Opens or closes band `section`.
  void sectionButtonAction(int section);
  // The next nearby page (the list's end was reached).
  void loadMoreNearby();
  // The pull-down: asks the position again and reloads the nearby list, or the hot list.
  void refreshList();
  // The header of band `section`.
  ui::ViewPtr bandHeader(int section);

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;

  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void refreshSortGroupTypes();
  // The categories of the last visit, laid at the same places as fresh ones.
  void getCacheTypes();
  void showCategories(nlohmann::json list);
  void tapCategory(int tag);
  struct HotPosition {
    float lat = 0;
    float lon = 0;
  };
  HotPosition hotPosition() const;
  // The stored hot reply for the current position, else the service's.
  void getCacheHotGroups();
  void getHotGroups();
  void doRefreshHotGroupsRespond(const std::optional<nlohmann::json>& reply);
  // The stored bands while the position is sought, then the service's.
  void getCacheNearbyGroups();
  void showNearbyBands(std::vector<std::shared_ptr<KRGroupInfo>> bands);
  void getNearbyGroups();
  void doGetNearbyGroups();
  void handleFailLocation();
  std::shared_ptr<KRGroupInfo> groupAt(const ui::IndexPath& indexPath) const;
  void endPull();
};

}  // namespace parlix
