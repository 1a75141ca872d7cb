#pragma once
// Step 3 of 4 of creating a public group, on its own: the service's places
// around the user's position on a map and in a list, filtered by category
// and searchable, and a countdown that lets the user go on without a place
// when no position comes. The picked place and the earlier steps' values go
// on to the cover step. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/map/MapView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::base {
class Timer;
}  // namespace parlix::base

namespace parlix::ui {
class Button;
class ImageView;
class InfiniteScrollView;
class Label;
class NavigationController;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class FriendsSearchOverlay;
class KRMapPlaceMark1;
class KRSearchBar;

class LocationSelect_NewViewController : public KRSuperViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate,
                                         public map::MapViewDelegate {
 public:
  std::string className() const override { return "LocationSelect_NewViewController"; }

  static constexpr std::string_view kTitle = "选择地点(3/4)";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kClearTitle = "清除位置";
  static constexpr std::string_view kLocating = "定位中...";
  static constexpr std::string_view kLocated = "完成";
  static constexpr double kLocatedSeconds = 0.7;
  static constexpr std::string_view kLocateTimeKey = "locate_time";
  static constexpr std::string_view kLaterTitle = "稍后设置";
  static constexpr std::string_view kSettingsTitle = "现在去设置";
  static constexpr std::string_view kNoPositionText = "暂时无法定位你的位置，稍后再设置群组地点吧";
  static constexpr std::string_view kSkipTitle = "跳过并完成创建";
  static constexpr std::string_view kRetryTitle = "重试";
  // The categories in button order: all, housing, offices, schools.
  static constexpr std::string_view kAllCategory = "";
  static constexpr std::string_view kHousingCategory = "小区";
  static constexpr std::string_view kOfficeCategory = "商务写字楼";
  static constexpr std::string_view kSchoolCategory = "学校";
  static constexpr int kPageSize = 20;
  static constexpr double kSpan = 0.01;
  static constexpr double kRowHeight = 44;
  static constexpr double kExpandDuration = 0.3;
  static constexpr std::string_view kCellIdentifier = "Cell";
  static constexpr std::string_view kPinIdentifier = "annotationID";
  static constexpr std::string_view kArrowPicture = "Arrow-Icon.png";
  static constexpr std::string_view kPlacePlaceholder = "s_n_location_poi_default";
  static constexpr std::string_view kMarked = "location_choose";
  static constexpr std::string_view kUnmarked = "location_unchoose";
  static constexpr std::string_view kExpandPicture = "s_n_location_map_expand";
  static constexpr std::string_view kShrinkPicture = "s_n_location_map_shrink";

  // A row of either list: category icon, bold title, distance, check mark.
  class PlaceCell : public ui::TableViewCell {
   public:
    PlaceCell();
    std::string className() const override { return "LocationSelectPlaceCell"; }
    void setMarked(bool marked);
    bool isMarked() const { return marked_; }
    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> iconView;
    std::shared_ptr<ui::Label> nameLabel;
    std::shared_ptr<ui::Label> distanceLabel;
    std::shared_ptr<ui::ImageView> markView;
    // The icon address asked for, if the category gave a usable one.
    std::optional<std::string> iconAddress;

   private:
    bool marked_ = false;
  };

  // ---- Carried values ----
  void setGroupName(std::string name) { groupName = std::move(name); }
  void setDescripName(std::string intra) { descripName = std::move(intra); }
  void setGroupType(int type) { groupType = type; }
  void setHighGroupType(int type) { highGroupType = type; }
  void setUnionId(std::optional<std::string> gid) { unionId = std::move(gid); }
  void setLocation(geo::Coordinate at) { location = at; }
  void setSelLocation(geo::Coordinate at) { selLocation = at; }
  void setAddressType(std::string type) { addressType = std::move(type); }

  std::string groupName;
  std::string descripName;
  int groupType = 2;
  int highGroupType = 0;
  std::optional<std::string> unionId;
  // Zero until a position is known.
  geo::Coordinate location{0, 0};
  geo::Coordinate selLocation{0, 0};
  std::string addressType;

  // ---- State ----
  struct PickedPlace {
    geo::Coordinate coordinate{0, 0};
    std::string title;
    std::string poiid;
  };
  std::vector<nlohmann::json> pois;
  std::vector<nlohmann::json> searchPois;
  std::vector<std::shared_ptr<KRMapPlaceMark1>> annotations;
  int64_t nextCursor = 1;
  int64_t SearNextCursor = 1;
  std::optional<PickedPlace> picked;
  // Seconds left for locating, and the 1 s timer counting them.
  int64_t locateSeconds = 0;
  std::shared_ptr<base::Timer> locateTimer;
  // The countdown ran out without places: later replies are not shown.
  bool autoCreate = false;
  std::weak_ptr<PlaceCell> markedCell;
  std::shared_ptr<ui::ProgressHUD> hud;

  // ---- Views ----
  std::shared_ptr<ui::View> headerView;
  std::shared_ptr<map::MapView> mapView;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Button> allTypeBtn;
  std::shared_ptr<ui::Button> xqTypeBtn;
  std::shared_ptr<ui::Button> swlTypeBtn;
  std::shared_ptr<ui::Button> xxTypeBtn;
  std::shared_ptr<ui::Button> expandButton;
  std::shared_ptr<ui::Label> locationErrorLabel;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;
  std::shared_ptr<ui::InfiniteScrollView> searchLoadMore;
  // The search overlay: searchContainerView, searchMaskVew, searchBar2 and searchTableView.
  std::shared_ptr<FriendsSearchOverlay> search;
  std::shared_ptr<ui::TableView> searchTableView() const;

  // ---- Actions ----
  // On to the cover step with the picked place, if any.
  void nextAction(ui::Control* sender);
  void beginCreatGroup() { nextAction(nullptr); }
  // A place given in advance is dropped and the screen goes back.
  void removeLocationAction(ui::Control* sender);
  void typeAction(ui::Control* sender);
  void expandAction(ui::Control* sender);
  bool isMapExpanded() const;
  // The position is sought again and the first page reloaded.
  void refreshAction(ui::Control* sender);
  // The application's root stack, wherever the step sits.
  std::shared_ptr<ui::NavigationController> rootNavigationController() const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  map::AnnotationViewPtr viewForAnnotation(map::MapView& map, const map::AnnotationPtr& annotation) override;
  void calloutAccessoryControlTapped(map::MapView& map, map::AnnotationView& view, ui::Control& control) override;

 private:
  void startCountdown();
  void countdownTick();
  void stopCountdown();
  void askForPosition();
  void loadFirstPage();
  void loadNextPage();
  void runSearch(const std::string& text);
  void loadNextSearchPage();
  void showPins();
  void selectCategory(const std::shared_ptr<ui::Button>& button);
  const std::vector<nlohmann::json>& placesOf(const ui::TableView& table) const;
  bool requestPlaces(const std::string& keyword, int64_t page, std::function<void(nlohmann::json places)> done);

  // Pins by a number of this screen, which the callout's arrow carries as its tag.
  std::map<int, std::shared_ptr<KRMapPlaceMark1>> pinsById_;
  int nextPinId_ = 1;
  bool clearsPlace_ = false;
};

}  // namespace parlix
