#pragma once
// The place picker: a map with the service's places around the user's
// position as pins and the same places as a list. Source 1 sets the place of
// an existing group (confirmed first when the group is known, or cleared);
// source 2 is step 3 of 4 of creating a public group and hands the picked
// place with the earlier steps' values on to the cover step.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/map/MapView.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class InfiniteScrollView;
}  // namespace parlix::ui

namespace parlix::ui {
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRMapPlaceMark1;

class LocationSelectViewController : public KRSuperViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public map::MapViewDelegate {
 public:
  std::string className() const override { return "LocationSelectViewController"; }

  static constexpr int kGroupPlaceSource = 1;
  static constexpr int kCreationSource = 2;
  static constexpr std::string_view kTitle = "选择地点";
  static constexpr std::string_view kCreationTitle = "选择地点(3/4)";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kClearTitle = "清除位置";
  static constexpr std::string_view kConfirmTitleFormat = "设置群组%@的地点为";
  static constexpr std::string_view kPickTitle = "选择";
  static constexpr std::string_view kLocating = "定位中...";
  static constexpr std::string_view kLocateFailed = "暂时无法定位你的位置";
  static constexpr std::string_view kNoPlaces = "附近没有找到地点";
  static constexpr int kPageSize = 20;
  // Wide enough to show the places of a neighbourhood together.
  static constexpr double kSpan = 0.03;
  static constexpr double kMapHeight = 200;

  void setArgs(KRScreenFactories::LocationSelectArgs args) { this->args = std::move(args); }

  KRScreenFactories::LocationSelectArgs args;
  // The position the places are around (GCJ-02), once known.
  std::optional<geo::Coordinate> location;
  std::vector<nlohmann::json> pois;
  std::vector<std::shared_ptr<KRMapPlaceMark1>> annotations;
  // The row of `pois` the user picked.
  std::optional<size_t> picked;

  std::shared_ptr<map::MapView> mapView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> tipLabel;
  std::shared_ptr<ui::ProgressHUD> hud;
  // Further pages of places as the list is scrolled to its end.
  std::shared_ptr<ui::InfiniteScrollView> loadMore;
  int64_t nextCursor = 2;

  // Picks row `index`: source 1 sets it (after the confirmation), source 2 marks it.
  void pickPlace(size_t index);
  // Source 2: on to the cover step with the picked place.
  void nextAction(ui::Control* sender);
  // Source 1: the group loses its place.
  void clearAction(ui::Control* sender);

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  map::AnnotationViewPtr viewForAnnotation(map::MapView& map, const map::AnnotationPtr& annotation) override;
  void calloutAccessoryControlTapped(map::MapView& map, map::AnnotationView& view, ui::Control& control) override;

 private:
  void askForPosition();
  void loadPlaces();
  void showPlaces(const nlohmann::json& places);
  void loadMorePlaces();
  void showTip(std::string_view text);
  void deliver(double lon, double lat, const std::optional<std::string>& address,
               const std::optional<std::string>& title, const std::optional<std::string>& poiid);
};

}  // namespace parlix
