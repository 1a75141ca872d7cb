/*
 * Builds the pin views for a map's marks and makes the map moves that the screen itself starts.
 * markView decides on every call, for new and recycled views alike, whether the callout spins.
 * selectOwnMark and centreOnOwnMark raise the caller's ownMoves before touching the map, so a
 * callback run inside the map call already finds the move counted.
 */
#include "nearby/places/PlaceMarkViews.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/map/MapView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix::place_marks {

namespace place_mark_views {

ui::ViewPtr spinningAccessory() {
  auto box = std::make_shared<ui::View>(ui::Rect(0, 0, kAccessorySize.width, kAccessorySize.height));
  box->setOpaque(false);
  std::shared_ptr<ui::ActivityIndicator> spinner;
  if (ui::Device::currentDevice().systemMajorVersion() >= 7) {
    spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    // In the 50 by 30 box, y 15 is the vertical middle and x 38 leaves 12 to the right edge.
    spinner->setCenter({38, 15});
  } else {
    spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
    spinner->setFrame({15, 0, 30, 30});
  }
  spinner->startAnimating();
  box->addSubview(spinner);
  return box;
}

}  // namespace place_mark_views

map::AnnotationViewPtr markView(map::MapView& map, const map::AnnotationPtr& annotation) {
  if (annotation == map.userLocation()) return nullptr;
  auto view = map.dequeueReusableAnnotationView(std::string(kPinIdentifier));
  if (view) {
    view->setAnnotation(annotation);
  } else {
    view = std::make_shared<map::AnnotationView>(annotation, std::string(kPinIdentifier));
    const bool current = ui::Device::currentDevice().systemMajorVersion() >= 7;
    auto picture = std::make_shared<ui::ImageView>(ui::Image::named(current ? kPinPicture : kOldPinPicture));
    picture->setFrame({0, 0, kPinSize.width, kPinSize.height});
    view->setFrame({0, 0, kPinSize.width, kPinSize.height});
    view->addSubview(picture);
    // The pin's point is the bottom centre.
    view->setCenterOffset({0, -kPinSize.height / 2});
    view->setCanShowCallout(true);
    view->setUserInteractionEnabled(false);
  }
  auto marked = std::dynamic_pointer_cast<MapChooseAnnotationView>(annotation);
  // Set on reused views too, as a recycled one may still hold an earlier loading mark's spinner;
  // nullptr clears it.
  view->setLeftCalloutAccessoryView(marked && marked->isShowIndicator ? place_mark_views::spinningAccessory() : nullptr);
  return view;
}

void selectOwnMark(map::MapView& map, const map::AnnotationPtr& mark, int& ownMoves) {
  const geo::Coordinate before = map.centerCoordinate();
  // Raised first: the will-change of a pan comes at once.
  ++ownMoves;
  map.selectAnnotation(mark, false);
  const geo::Coordinate after = map.centerCoordinate();
  // An unchanged centre means there was no pan, so the count is taken back.
  if (after.latitude == before.latitude && after.longitude == before.longitude) --ownMoves;
}

void centreOnOwnMark(map::MapView& map, geo::Coordinate at, int& stage, int& ownMoves, double span) {
  if (!map::isValidCoordinate(at)) return;
  ++ownMoves;
  // Stage 1 zooms once and becomes 2, so later calls recentre and leave the zoom alone.
  if (stage == 1) {
    stage = 2;
    map.setRegion(map::regionMake(at, span, span), false);
  } else {
    map.setCenterCoordinate(at, false);
  }
}

}  // namespace parlix::place_marks
