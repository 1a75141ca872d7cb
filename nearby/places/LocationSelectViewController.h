#pragma once
// The place picker: a map with a pin fixed at its centre, the address of the
// centre, and the service's places around the picker's coordinate, 20 a page.
// Context 0 picks a place for its caller, context 1 sets a group's place
// (confirmed first when the group is known), context 2 is step 3 of 4 of
// creating a public group and hands the place on to the cover step. A search
// overlay finds places by keyword; a keyword with few results can be placed
// by hand (the custom-place mode). Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "nearby/places/PlaceMarkViews.h"
#include "platform/geo/Geocoder.h"
#include "platform/map/MapView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class InfiniteScrollView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class LocationSelectViewController : public KRSuperViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public map::MapViewDelegate,
                                     public ui::SearchBarDelegate {
 public:
  std::string className() const override { return "LocationSelectViewController"; }

  static constexpr int kPlainSource = 0;
  static constexpr int kGroupPlaceSource = 1;
  static constexpr int kCreationSource = 2;
  static constexpr std::string_view kTitle = "地点";
  static constexpr std::string_view kCreationTitle = "选择地点(3/4)";
  static constexpr std::string_view kConfirmTitle = "确定";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kClearTitle = "清除位置";
  static constexpr std::string_view kConfirmTitleFormat = "设置群组%@的地点为";
  static constexpr std::string_view kLocating = "定位中...";
  static constexpr std::string_view kDone = "完成";
  static constexpr std::string_view kLoading = "正在加载";
  static constexpr std::string_view kTapToReload = "轻触重新加载数据";
  static constexpr std::string_view kLocateFailed = "启动定位服务失败";
  static constexpr std::string_view kLookupFailed = "位置获取失败";
  static constexpr std::string_view kAlertButton = "确认";
  static constexpr std::string_view kNothingPicked = "您还未选择位置";
  static constexpr std::string_view kNoAddress = "当前所在位置，没有位置详情信息，请重新选定位置";
  static constexpr std::string_view kMovedTitle = "位置信息";
  static constexpr std::string_view kAddKeywordFormat = "添加 “%@” 位置";
  static constexpr std::string_view kCustomTitleFormat = "\"%@\"位置信息";
  static constexpr std::string_view kCustomAddress = "移动位置，获取详细地址";
  static constexpr std::string_view kCustomInstructionFormat = "移动地图，选择  “%@”  所在位置";
  static constexpr std::string_view kNoResult = "没有找到相关地点";
  static constexpr std::string_view kSearchPlaceholder = "搜索地点";
  static constexpr std::string_view kPinImage = "Pin_Ios7";
  static constexpr std::string_view kBackImage = "s_location_back@2x.png";
  static constexpr std::string_view kBackAwayImage = "s_location_back_no@2x.png";
  static constexpr std::string_view kPickedImage = "s_choose_hover_bg";
  static constexpr std::string_view kUnpickedImage = "s_choose_bg";
  static constexpr std::string_view kPinIdentifier = place_marks::kPinIdentifier;
  static constexpr int kPageSize = 20;
  // Fewer search results than this offer the keyword as a place of one's own.
  static constexpr size_t kFewResults = 10;
  static constexpr double kSpan = 0.01;
  static constexpr double kRowHeight = 50;
  static constexpr double kSlideDuration = 0.3;
  static constexpr double kSearchBarHeight = 44;
  // A move counts (reloads the list) from 1/3000° of latitude or 1/2000° of longitude.
  static constexpr double kLatitudeSteps = 3000;
  static constexpr double kLongitudeSteps = 2000;
  static constexpr int kLoadingTextTag = 11;
  static constexpr int kLoadingIndicatorTag = 12;

  using Args = KRScreenFactories::LocationSelectArgs;
  void setArgs(Args args);
  Args args;

  // ---- State ----
  geo::Coordinate location{0, 0};         // the picker's coordinate; requests use it
  geo::Coordinate currentLocation{0, 0};  // the user's own fix, 0/0 until one arrives
  std::vector<nlohmann::json> pois;
  int64_t nextCursor = 2;
  std::optional<nlohmann::json> chooseInfoDic;
  int iloadfirst = 0;  // 0 no own fix, 1 first fix, 2 running
  bool showMovedLocation = true;
  bool isCancle = false;           // the pending lookup marker must not be placed
  bool isShowLoading = false;      // the lookup marker is on the map
  bool isLoadingAnimation = false;  // the pin's hop is running
  bool isFlip = false;              // a map move is under way (from the first fix on)
  int ichanged = 0;                 // a move ended or tiles began loading since the last answer
  int istartloading = 0;            // the map's tiles are loading
  bool isSelfEditMode = false;
  std::string searchStr;
  geo::Coordinate reseverLocation{-180, -180};
  std::vector<nlohmann::json> searchPois;
  int64_t SearNextCursor = 2;

  // ---- Views ----
  std::shared_ptr<ui::View> headerView;
  std::shared_ptr<map::MapView> mapView;
  std::shared_ptr<ui::ImageView> floatingPin;
  std::shared_ptr<ui::Button> back2Currentbtn;
  std::shared_ptr<ui::SearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> moveLocationView;
  std::shared_ptr<ui::Label> moveTitleLabel;
  std::shared_ptr<ui::Label> movedetailLabel;
  std::shared_ptr<ui::ImageView> moveImgView;
  std::shared_ptr<ui::Label> distanceLabel;
  std::shared_ptr<ui::View> loadingView;
  std::shared_ptr<ui::ProgressHUD> hud;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;
  std::shared_ptr<ui::Button> clearButton;
  // The search overlay and the custom place.
  std::shared_ptr<ui::View> searchContainerView;
  std::shared_ptr<ui::SearchBar> searchBar2;
  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::TableView> searchTableView;
  std::shared_ptr<ui::InfiniteScrollView> searchLoadMore;
  std::shared_ptr<ui::Label> noResultLabel;
  std::shared_ptr<ui::View> selfEditView;
  std::shared_ptr<ui::Label> addSearchKeyLabel;
  std::shared_ptr<ui::Label> selfEditLabel;

  // ---- Operations ----
  void refreshData();
  void reFreshLocationData();
  void loadDataAgain();
  void refreshLocation();
  void backTOCurrentLocation();
  void reSetMapLocation(geo::Coordinate at);
  void updateAnnotationByLocation(geo::Coordinate at, bool isNeedAnimation);
  void loadAnnotation(geo::Coordinate at);
  void addLoadingEmptyMark(geo::Coordinate at);
  void doSelectLocation(ui::Control* sender);
  void nextAction(ui::Control* sender);
  void delLocationAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  void didselectLocation(double lon, double lat, const std::optional<std::string>& address,
                         const std::optional<std::string>& title, const std::optional<std::string>& poiid);
  static double distanceBetweenOrigLocation(geo::Coordinate from, geo::Coordinate to);
  // The address of a placemark: before the first "@", after the first ",".
  static std::string addressOfDescription(const std::string& description);
  // Search.
  void openSearch();
  void doSearchAction();
  void searchBarCancelButtonClicked();
  void cancleSearch();
  void selfMakeLocation(ui::Control* sender);
  void backToLocationSelect();

  bool searchIsShowing() const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  map::AnnotationViewPtr viewForAnnotation(map::MapView& map, const map::AnnotationPtr& annotation) override;
  void regionWillChange(map::MapView& map, bool animated) override;
  void regionDidChange(map::MapView& map, bool animated) override;
  void mapViewWillStartLoadingMap(map::MapView& map) override;
  void mapViewDidFinishLoadingMap(map::MapView& map) override;

  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

 private:
  bool sendPlaces(geo::Coordinate at, const std::string& keyword, int64_t page,
                  std::function<void(const std::optional<nlohmann::json>& reply)> done);
  void showLoadingRow(ui::TableView& table, double top, std::string_view text, bool spinning);
  void hideLoadingRow();
  void loadMorePlaces();
  void loadMoreSearch();
  void getCurrentLocation();
  void reverseGeocode(geo::Coordinate at, bool ownFix);
  void showAddress(const std::string& address);
  void removeMarkers();
  void layoutForMode();
  void locationSelected();
  void showAlter(const std::string& message);

  std::shared_ptr<ui::View> mainArea_;
  std::shared_ptr<geo::Geocoder> geocoder_;
  std::vector<map::AnnotationPtr> markers_;
  // Moves of the screen's own whose regionDidChange has not come yet.
  int ownMoves_ = 0;
  // The place record on its way out: lon, lat, address, title, poiid.
  nlohmann::json localDict_;
  // Bumped by every first page of a search; older replies are dropped.
  uint64_t searchGeneration_ = 0;
  // Bumped by every first page of the nearby list.
  uint64_t listGeneration_ = 0;
};

}  // namespace parlix
