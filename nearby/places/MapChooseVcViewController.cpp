#include "nearby/places/MapChooseVcViewController.h"

#include "Utils/Shell/KRLocationServiceUtil.h"
#include "platform/geo/Geocoder.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace map_choose_vc_view_controller {
// The mark over the map's centre while picking.
class CentreMark : public ui::View {
 public:
  CentreMark() : ui::View(ui::Rect({0, 0}, map::PinAnnotationView::kSize)) {
    setOpaque(false);
    setUserInteractionEnabled(false);
  }
  bool hasCustomDrawing() const override { return true; }
  void draw(ui::GraphicsContext& ctx, const ui::Rect&) override {
    map::PinAnnotationView::drawPin(ctx, map::PinAnnotationView::PinColor::Red);
  }
};

std::optional<KRScreenFactories::MapChooseArgs::Place> placeOf(const std::vector<geo::Placemark>& marks) {
  if (marks.empty()) return std::nullopt;
  const geo::Placemark& mark = marks.front();
  const std::string locality = mark.locality.value_or("");
  const std::string sub = mark.subLocality.value_or("");
  return KRScreenFactories::MapChooseArgs::Place{sub.empty() ? locality : sub, locality + sub};
}
}  // namespace map_choose_vc_view_controller

void MapChooseVcViewController::initNormalTitleNavBarSubviews() {
  if (isShowing()) {
    setTitle(std::string(kShowTitle));
    return;
  }
  setTitle(std::string(kChooseTitle));
  setRightButtonWithTitle(std::string(kDoneTitle), action(&MapChooseVcViewController::doneAction));
}

void MapChooseVcViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  mapView = std::make_shared<map::MapView>(ui::Rect(0, top, b.width(), b.height() - top));
  mapView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  mapView->setDelegate(std::static_pointer_cast<map::MapViewDelegate>(sharedAs<MapChooseVcViewController>()));
  root->insertSubview(mapView, 0);

  if (isShowing()) {
    const geo::Coordinate at{*args.latitude, *args.longitude};
    mapView->setRegion(map::regionMake(at, kSpan, kSpan), false);
    shownPlace = std::make_shared<map::PointAnnotation>(at, args.showPlaceTitle.value_or(""));
    mapView->addAnnotation(shownPlace);
    if (!shownPlace->title().empty()) mapView->selectAnnotation(shownPlace, false);
    return;
  }
  auto mark = std::make_shared<map_choose_vc_view_controller::CentreMark>();
  const ui::Rect m = mapView->frame();
  mark->setCenter({m.midX(), m.midY() - mark->bounds().height() / 2});
  mark->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                            ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin);
  root->addSubview(mark);
  if (!KRLocationServiceUtil::isLocationServiceOpen()) return;
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      nullptr, [weak](const std::optional<geo::Coordinate>& at) {
        auto self = weak.lock();
        if (self && at && map::isValidCoordinate(*at))
          self->mapView->setRegion(map::regionMake(*at, kSpan, kSpan), true);
      });
}

void MapChooseVcViewController::doneAction(ui::Control*) {
  if (geocoder_ && geocoder_->isGeocoding()) return;
  const geo::Coordinate at = mapView->centerCoordinate();
  geocoder_ = geo::Geocoder::make();
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  geocoder_->reverseGeocodeLocation(at, [weak, at](const std::vector<geo::Placemark>& marks,
                                                   const std::optional<base::Error>&) {
    auto self = weak.lock();
    if (!self) return;
    if (self->args.didSelectMapLocationAt) self->args.didSelectMapLocationAt(map_choose_vc_view_controller::placeOf(marks), at.latitude, at.longitude);
    self->backAction(nullptr);
  });
}

}  // namespace parlix
