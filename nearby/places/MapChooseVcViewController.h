#pragma once
// The map position screen. Show mode (a position handed in): the place is
// marked with its address and "路线" hands a route to another map
// application. Send mode: the map starts at the current fix, the user drags
// it under a floating pin, every position is named by reverse geocoding, and
// "选择" hands the named position to the opener. Positions are on the GCJ-02
// grid. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "nearby/places/PlaceMarkViews.h"
#include "platform/geo/Geocoder.h"
#include "platform/map/MapView.h"

namespace parlix::ui {
class Button;
class ImageView;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRActionSheet;

class MapChooseVcViewController : public KRSuperViewController, public map::MapViewDelegate {
 public:
  std::string className() const override { return "MapChooseVcViewController"; }

  static constexpr std::string_view kSendTitle = "位置选择";
  static constexpr std::string_view kShowTitle = "位置信息";
  static constexpr std::string_view kSelectTitle = "选择";
  static constexpr std::string_view kRouteTitle = "路线";
  static constexpr std::string_view kHudText = "正在获取位置信息...";
  static constexpr std::string_view kLookupFailed = "位置获取失败";
  static constexpr std::string_view kLocationFailed = "启动定位服务失败";
  static constexpr std::string_view kMarkTitle = "位置信息";
  static constexpr std::string_view kAlertButton = "确认";
  static constexpr std::string_view kBaiduMaps = "百度地图";
  static constexpr std::string_view kAmap = "高德地图";
  static constexpr std::string_view kSystemMaps = "苹果地图";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kNoBaiduMaps = "您还未安装百度地图";
  static constexpr std::string_view kNoAmap = "您还未安装高德地图";
  static constexpr std::string_view kBadAddress = "地址不正确";
  static constexpr std::string_view kDestination = "目的地/Destination";
  static constexpr std::string_view kBaiduScheme = "baidumap://";
  static constexpr std::string_view kAmapScheme = "iosamap://";
  // The web map's host (for systems without their own Maps): a deployment setting.
  static constexpr std::string_view kWebMapHostSetting = "web.mapHost";
  static constexpr std::string_view kPinPicture = place_marks::kPinPicture;
  static constexpr std::string_view kOldPinPicture = place_marks::kOldPinPicture;
  static constexpr std::string_view kBackPicture = "s_location_back@2x.png";
  static constexpr std::string_view kBackAwayPicture = "s_location_back_no@2x.png";
  static constexpr std::string_view kPinIdentifier = place_marks::kPinIdentifier;
  static constexpr double kSpan = 0.01;
  static constexpr double kHopDelay = 0.1;
  static constexpr double kHopDuration = 0.3;
  static constexpr double kHopHeight = 20;
  static constexpr double kHudHideDelay = 1.5;
  static constexpr ui::Size kPinSize = place_marks::kPinSize;
  static constexpr double kBackButtonSize = 40;
  // No position: after a failed or discarded lookup.
  static constexpr geo::Coordinate kNoPosition{-180, -180};

  void setArgs(KRScreenFactories::MapChooseArgs args);
  // Show mode at this position.
  void setCurrentLocation(double latitude, double longitude);
  void setShowPlaceTitle(std::string title) { showPlaceTitle = std::move(title); }
  void showCurrentLocation(bool show) { bShowCurrent = show; }

  // The subtitle of a result's mark: the description up to its first "@",
  // and of that only what follows the first "," when there is one.
  static std::string subtitleOf(std::string_view description);
  // The back button's picture goes to "away" once the centre is a whole step
  // (1/50000° of latitude, 1/20000° of longitude) off the current location.
  static bool isAwayFromCurrent(geo::Coordinate current, geo::Coordinate centre);
  // The route request for each map application.
  static std::string baiduRouteURL(geo::Coordinate from, geo::Coordinate to);
  static std::string amapRouteURL(geo::Coordinate to);
  static std::string webRouteURL(const std::string& host, geo::Coordinate from, geo::Coordinate to);

  // ---- State (read by tests) ----
  std::shared_ptr<ui::View> mapContainerView;
  std::shared_ptr<map::MapView> mapView;
  std::shared_ptr<ui::ImageView> floatingPin;
  std::shared_ptr<ui::Button> backCurrentBtn;
  std::shared_ptr<ui::ProgressHUD> hud;
  std::shared_ptr<KRActionSheet> acsheet;
  std::shared_ptr<geo::Geocoder> mRgeo;
  std::function<void(const std::optional<KRScreenFactories::MapChooseArgs::Place>&, double, double)> selectDelegater;
  std::string showPlaceTitle;
  bool bShowCurrent = false;
  bool showMode = false;
  geo::Coordinate showLocation{0, 0};
  geo::Coordinate currentLocation{0, 0};
  geo::Coordinate reseverLocation{0, 0};
  std::optional<geo::Placemark> selectedPlace;
  int iloadfirst = 0;
  int ichanged = 0;
  int istartloading = 0;
  bool isCancle = false;
  bool isFlip = false;
  bool isShowLoading = false;
  bool isLoadingAnimation = false;
  bool bDisappear = false;

  void sendPosition(ui::Control* sender);
  void backTOCurrentLocation(ui::Control* sender);
  void doActionSheetWithButtonIndex(int index);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // ---- The map's delegate ----
  map::AnnotationViewPtr viewForAnnotation(map::MapView& map, const map::AnnotationPtr& annotation) override;
  void regionWillChange(map::MapView& map, bool animated) override;
  void regionDidChange(map::MapView& map, bool animated) override;
  void mapViewWillStartLoadingMap(map::MapView& map) override;
  void mapViewDidFinishLoadingMap(map::MapView& map) override;

 private:
  void updateAnnotationByLocation(geo::Coordinate at, bool animated);
  void loadAnnotation();
  void addLoadingEmptyMark(geo::Coordinate at);
  void reverseGeocode(geo::Coordinate at, bool coordinateForm);
  void showAnnotationAt(const geo::Placemark& placemark);
  void removeMarks();
  bool hudAttached() const;
  // Asks for a fix, keeps it as the current location and goes on; a failure shows the alert.
  void withCurrentLocation(std::function<void()> then);
  void userOtherMap(const std::string& title);
  void showAlter(const std::string& message);
  void showTip(std::string_view text);
  bool mapCallbacksApply() const { return !showMode && !bDisappear && ownMoves_ == 0; }

  // Moves of the screen's own whose regionDidChange has not come yet.
  int ownMoves_ = 0;
};

}  // namespace parlix
