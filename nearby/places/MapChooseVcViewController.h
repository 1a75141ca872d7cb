#pragma once
// The map screen. Given a position it shows that place with a pin (and its
// title when one was handed in); otherwise it starts at the user's position
// and reports the place under the centre mark when the user confirms.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/map/MapView.h"

namespace parlix::geo {
class Geocoder;
}

namespace parlix {

class MapChooseVcViewController : public KRSuperViewController, public map::MapViewDelegate {
 public:
  std::string className() const override { return "MapChooseVcViewController"; }

  static constexpr std::string_view kShowTitle = "位置";
  static constexpr std::string_view kChooseTitle = "选择位置";
  static constexpr std::string_view kDoneTitle = "确定";
  static constexpr double kSpan = 0.01;

  void setArgs(KRScreenFactories::MapChooseArgs args) { this->args = std::move(args); }
  void setCurrentLocation(double latitude, double longitude) {
    args.latitude = latitude;
    args.longitude = longitude;
  }
  // A position was handed in: the screen shows it instead of picking one.
  bool isShowing() const { return args.latitude && args.longitude; }

  KRScreenFactories::MapChooseArgs args;
  std::shared_ptr<map::MapView> mapView;
  std::shared_ptr<map::PointAnnotation> shownPlace;

  // Reports the place under the centre mark and goes back.
  void doneAction(ui::Control* sender);

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  std::shared_ptr<geo::Geocoder> geocoder_;
};

}  // namespace parlix
