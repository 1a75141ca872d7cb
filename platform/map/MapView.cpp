#include "platform/map/MapView.h"

#include "platform/geo/Datum.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "platform/base/Dispatch.h"
#include "platform/ui/GraphicsContext.h"

namespace parlix::map {

namespace map_view {

// The blue dot of the user's location.
class UserLocationDotView : public AnnotationView {
 public:
  static constexpr double kSize = 22;
  explicit UserLocationDotView(AnnotationPtr annotation) : AnnotationView(std::move(annotation), {}) {
    setFrame({0, 0, kSize, kSize});
    setCanShowCallout(true);
  }
  std::string className() const override { return "UserLocationView"; }
  bool hasCustomDrawing() const override { return true; }
  // Three nested discs share one centre: the 22-point halo, a white one of 12 (inset 5) and a blue
  // one of 8 (inset 7).
  void draw(ui::GraphicsContext& ctx, const ui::Rect&) override {
    ctx.setFillColor(ui::Color::rgba(0.2, 0.5, 1, 0.2));
    ctx.fillEllipse({0, 0, kSize, kSize});
    ctx.setFillColor(ui::Color::whiteColor());
    ctx.fillEllipse({5, 5, kSize - 10, kSize - 10});
    ctx.setFillColor(ui::Color::rgb255(30, 120, 240));
    ctx.fillEllipse({7, 7, kSize - 14, kSize - 14});
  }
};

// Graticule steps in degrees, finest first.
constexpr double kSteps[] = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30};
constexpr double kMinLineSpacing = 60;  // points

// The longitude passed is arbitrary, since y depends on latitude alone.
double mercatorY(double latitude) { return mapPointForCoordinate({latitude, 0}).y; }

// Shared by all maps in the process, so a test should compare the count before and after a step.
std::atomic<uint64_t> projectionsMade{0};

// Main thread only, like the maps.
double tileLoadDelay = MapView::kDefaultTileLoadDelay;
bool tileLoadingHeld = false;

// A finger must travel this far before the map moves with it (a shorter one is a tap).
constexpr double kDragSlop = 4;

bool sameRegion(const CoordinateRegion& a, const CoordinateRegion& b) {
  // Keeping the scale recomputes the span: rounding alone is no new ground.
  constexpr double kSame = 1e-9;
  // A billionth of a degree is about a tenth of a millimetre on the ground, far below anything the
  // map can show.
  return std::fabs(a.center.latitude - b.center.latitude) < kSame &&
         std::fabs(a.center.longitude - b.center.longitude) < kSame &&
         std::fabs(a.span.latitudeDelta - b.span.latitudeDelta) < kSame &&
         std::fabs(a.span.longitudeDelta - b.span.longitudeDelta) < kSame;
}

}  // namespace map_view

uint64_t MapView::projectionsMadeForTesting() { return map_view::projectionsMade.load(); }

MapView::MapView() : MapView(ui::Rect()) {}

MapView::MapView(const ui::Rect& frame) : ui::View(frame) {
  // Annotation views are placed even when their coordinate is outside the bounds; clipping keeps
  // them from drawing over neighbouring views.
  setClipsToBounds(true);
  setBackgroundColor(ui::Color::rgb255(238, 234, 226));
}

MapView::~MapView() = default;

double MapView::scale() const {
  ui::Size size = bounds().size;
  if (size.width <= 0 || size.height <= 0) return 1;
  double width = span_.longitudeDelta / 360 * kWorldSize;
  double height = std::fabs(map_view::mercatorY(center_.latitude - span_.latitudeDelta / 2) -
                            map_view::mercatorY(center_.latitude + span_.latitudeDelta / 2));
  double s = std::max(width / size.width, height / size.height);
  return s > 0 ? s : 1;
}

CoordinateRegion MapView::region() const {
  ui::Size size = bounds().size;
  if (size.width <= 0 || size.height <= 0) return {center_, span_};
  double s = scale();
  // Half the view's height is stepped off in map points, not degrees, because equal steps in y
  // cover fewer degrees of latitude away from the equator.
  ui::Point c = mapPointForCoordinate(center_);
  geo::Coordinate top = coordinateForMapPoint({c.x, c.y - size.height * s / 2});
  geo::Coordinate bottom = coordinateForMapPoint({c.x, c.y + size.height * s / 2});
  return {center_, {top.latitude - bottom.latitude, size.width * s / kWorldSize * 360}};
}

void MapView::setTileLoadDelayForTesting(double seconds) { map_view::tileLoadDelay = seconds; }
void MapView::holdTileLoadingForTesting(bool held) { map_view::tileLoadingHeld = held; }
void MapView::resetForTesting() {
  map_view::tileLoadDelay = kDefaultTileLoadDelay;
  map_view::tileLoadingHeld = false;
}

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
  if (!isValidCoordinate(region.center)) return;
  // The delegate is told before the centre changes, so it can still read the old region here.
  regionWillChange(animated);
  center_ = region.center;
  // A zero, negative or NaN span keeps the current span and only moves the centre.
  if (region.span.latitudeDelta > 0 && region.span.longitudeDelta > 0) {
    span_ = {std::min(region.span.latitudeDelta, 180.0), std::min(region.span.longitudeDelta, 360.0)};
  }
  regionChanged(animated);
}

void MapView::setCenterCoordinate(geo::Coordinate center, bool animated) {
  if (!isValidCoordinate(center)) return;
  // The scale has to be read before the centre moves: the same latitude span covers more map
  // points farther from the equator, so keeping the span instead would change the zoom.
  double s = scale();
  regionWillChange(animated);
  center_ = center;
  keepScale(s);
  regionChanged(animated);
}

// Works like region() in reverse: it turns the bounds at scale s into degrees around center_ and
// stores them, so center_ must already hold its new value. An empty view leaves the span alone.
void MapView::keepScale(double s) {
  ui::Size size = bounds().size;
  if (size.width <= 0 || size.height <= 0) return;
  ui::Point c = mapPointForCoordinate(center_);
  geo::Coordinate top = coordinateForMapPoint({c.x, c.y - size.height * s / 2});
  geo::Coordinate bottom = coordinateForMapPoint({c.x, c.y + size.height * s / 2});
  span_ = {top.latitude - bottom.latitude, std::min(size.width * s / kWorldSize * 360, 360.0)};
}

void MapView::regionWillChange(bool animated) {
  if (auto d = delegate()) d->regionWillChange(*this, animated);
}

void MapView::startTileLoading() {
  const CoordinateRegion now{center_, span_};
  // Setting the region that was last loaded again, or dragging back to it, reports no new loading.
  if (loadedRegion_ && map_view::sameRegion(*loadedRegion_, now)) return;
  loadedRegion_ = now;
  const uint64_t generation = ++tileGeneration_;
  if (!loadingTiles_) {
    loadingTiles_ = true;
    if (auto d = delegate()) d->mapViewWillStartLoadingMap(*this);
  }
  // While held, no timer is queued and the map stays in the loading state until
  // finishTileLoading() is called.
  if (map_view::tileLoadingHeld) return;
  std::weak_ptr<View> weak = self();
  base::MainQueue::shared().after(map_view::tileLoadDelay, [weak, generation] {
    auto me = std::static_pointer_cast<MapView>(weak.lock());
    // A later move restarted the loading.
    if (me && generation == me->tileGeneration_) me->finishTileLoading();
  });
}

void MapView::finishTileLoading() {
  // This makes a late timer harmless after a manual finish, and the end is reported once per
  // start.
  if (!loadingTiles_) return;
  loadingTiles_ = false;
  if (auto d = delegate()) d->mapViewDidFinishLoadingMap(*this);
}

void MapView::regionChanged(bool animated) {
  setNeedsDisplay();
  // Layout runs at once, so the annotation views already stand at their new places when the
  // delegate hears regionDidChange.
  layoutSubviews();
  startTileLoading();
  // The notice may run after the map is gone, so it holds the map weakly and then does nothing.
  std::weak_ptr<View> weak = self();
  auto tell = [weak, animated] {
    auto me = std::static_pointer_cast<MapView>(weak.lock());
    if (!me) return;
    if (auto d = me->delegate()) d->regionDidChange(*me, animated);
  };
  if (animated) {
    // The animation body is empty because the new region is already in force; only its completion
    // is used, to time the notice.
    ui::View::animate(kRegionAnimationDuration, [] {}, [tell](bool) { tell(); });
  } else {
    base::MainQueue::shared().async(tell);
  }
}

MapView::Projection MapView::projection() const {
  ++map_view::projectionsMade;
  return {scale(), mapPointForCoordinate(center_), bounds()};
}

// Offsets from the centre are divided by the scale and added to the middle of the bounds. At scale
// 1000, a coordinate 50000 map points east of the centre lands 50 screen points right of the
// middle.
ui::Point MapView::Projection::pointFor(geo::Coordinate c) const {
  ui::Point p = mapPointForCoordinate(c);
  return {bounds.x() + bounds.width() / 2 + (p.x - centre.x) / scale,
          bounds.y() + bounds.height() / 2 + (p.y - centre.y) / scale};
}

// The exact inverse of pointFor: the offset from the middle of the bounds is multiplied by the
// scale.
geo::Coordinate MapView::Projection::coordinateFor(ui::Point p) const {
  return coordinateForMapPoint({centre.x + (p.x - bounds.x() - bounds.width() / 2) * scale,
                                centre.y + (p.y - bounds.y() - bounds.height() / 2) * scale});
}

ui::Point MapView::convertCoordinateToPoint(geo::Coordinate coordinate, const ui::View* toView) const {
  return convertPointTo(projection().pointFor(coordinate), toView);
}

geo::Coordinate MapView::convertPointToCoordinate(ui::Point point, const ui::View* fromView) const {
  return projection().coordinateFor(convertPointFrom(point, fromView));
}

void MapView::setFrame(const ui::Rect& frame) {
  ui::Size old = bounds().size;
  // Read before the frame changes, since the scale depends on the bounds. If the old size was
  // empty this is only the fallback 1, so the span is then left as it was and a region set before
  // the first layout is still fitted.
  double s = scale();
  ui::View::setFrame(frame);
  ui::Size now = bounds().size;
  // Same centre and scale: the span grows or shrinks with the view.
  if (old.width > 0 && old.height > 0 && old != now) keepScale(s);
  setNeedsDisplay();
  layoutSubviews();
}

void MapView::setBounds(const ui::Rect& b) {
  ui::View::setBounds(b);
  setNeedsDisplay();
  layoutSubviews();
}

void MapView::layoutSubviews() {
  ui::View::layoutSubviews();
  // One projection serves all the views of the pass. The callout comes last because it is placed
  // from the frame its annotation view has just been given.
  const Projection at = projection();
  for (auto& [annotation, view] : views_) placeView(*view, at);
  if (userLocationView_) placeView(*userLocationView_, at);
  placeCallout();
}

void MapView::placeView(AnnotationView& view, const Projection& at) const {
  if (!view.annotation()) return;
  ui::Point p = at.pointFor(view.annotation()->coordinate());
  view.setCenter({p.x + view.centerOffset().x, p.y + view.centerOffset().y});
}

void MapView::draw(ui::GraphicsContext& ctx, const ui::Rect&) {
  ui::Rect b = bounds();
  if (b.isEmpty()) return;
  const Projection at = projection();
  // Picks the finest step whose meridians are at least 60 points apart. At 3200 points per degree,
  // 0.01 gives 32 and is too dense, while 0.02 gives 64 and is chosen. If none is wide enough, the
  // 30 degree step stays.
  double pointsPerDegree = kWorldSize / 360 / at.scale;
  double step = map_view::kSteps[std::size(map_view::kSteps) - 1];
  for (double candidate : map_view::kSteps) {
    if (candidate * pointsPerDegree >= map_view::kMinLineSpacing) {
      step = candidate;
      break;
    }
  }
  geo::Coordinate topLeft = at.coordinateFor({b.minX(), b.minY()});
  geo::Coordinate bottomRight = at.coordinateFor({b.maxX(), b.maxY()});
  ctx.setLineWidth(1);
  // Lines are whole multiples of the step, counted from zero degrees, so they stay fixed to the
  // ground as the map moves. Flooring starts at or just before the left edge.
  for (long i = long(std::floor(topLeft.longitude / step)); i * step <= bottomRight.longitude; ++i) {
    // A one-point stroke centred on a half point covers exactly one column instead of straddling
    // two.
    double x = std::round(at.pointFor({center_.latitude, i * step}).x) + 0.5;
    // Every fifth line is darker; the test also holds for negative multiples.
    ctx.setStrokeColor(i % 5 == 0 ? ui::Color::rgb255(200, 192, 178) : ui::Color::rgb255(222, 216, 204));
    ctx.beginPath();
    ctx.moveTo({x, b.minY()});
    ctx.lineTo({x, b.maxY()});
    ctx.strokePath();
  }
  // Latitude falls towards the bottom of the view, so this loop runs from the bottom edge up.
  for (long i = long(std::floor(bottomRight.latitude / step)); i * step <= topLeft.latitude; ++i) {
    double y = std::round(at.pointFor({i * step, center_.longitude}).y) + 0.5;
    ctx.setStrokeColor(i % 5 == 0 ? ui::Color::rgb255(200, 192, 178) : ui::Color::rgb255(222, 216, 204));
    ctx.beginPath();
    ctx.moveTo({b.minX(), y});
    ctx.lineTo({b.maxX(), y});
    ctx.strokePath();
  }
}

// ---- The user's location ----

void MapView::setShowsUserLocation(bool shows) {
  if (shows == showsUserLocation_) return;
  showsUserLocation_ = shows;
  // Outdates any request still pending, so hiding and quickly showing again does not leave two
  // request chains running.
  ++userLocationGeneration_;
  if (shows) {
    // The object outlives hiding, so its last coordinate and its identity are kept when the
    // location is shown again.
    if (!userLocation_) userLocation_ = std::make_shared<UserLocation>();
    requestUserLocation();
  } else if (userLocationView_) {
    // Deselecting comes first because it looks up the view to clear its flag and to tell the
    // delegate.
    if (selected_ == userLocation_) deselectAnnotation(selected_, false);
    userLocationView_->removeFromSuperview();
    userLocationView_.reset();
  }
}

// Each answer issues the next request, forming a chain that ends when the map is gone, the
// location is hidden or the generation moves on. An answer without a fix updates nothing but still
// continues the chain.
void MapView::requestUserLocation() {
  std::weak_ptr<View> weak = self();
  uint64_t generation = userLocationGeneration_;
  geo::LocationManager::shared().requestLocation(
      [weak, generation](const std::optional<geo::Coordinate>& fix, const std::optional<base::Error>&) {
        auto me = std::static_pointer_cast<MapView>(weak.lock());
        if (!me || !me->showsUserLocation_ || generation != me->userLocationGeneration_) return;
        if (fix) me->userLocationArrived(*fix);
        // Keeps following while shown.
        if (me->showsUserLocation_ && generation == me->userLocationGeneration_) me->requestUserLocation();
      });
}

void MapView::userLocationArrived(geo::Coordinate fix) {
  // The device reports WGS-84; the map shows and hands out its own grid.
  userLocation_->coordinate_ = geo::wgs84ToGcj02(fix);
  userLocation_->hasLocation_ = true;
  // The view is made on the first fix rather than when showing is switched on, so no dot appears
  // at the default coordinate. Index 0 puts it behind the pins.
  if (!userLocationView_) {
    userLocationView_ = makeView(userLocation_);
    insertSubview(userLocationView_, 0);
  }
  placeView(*userLocationView_, projection());
  // The open callout may belong to the user's location and must follow its view.
  placeCallout();
  if (auto d = delegate()) d->didUpdateUserLocation(*this, *userLocation_);
}

// ---- Annotations ----

AnnotationViewPtr MapView::makeView(const AnnotationPtr& annotation) {
  AnnotationViewPtr view;
  // The delegate has the first say; only a null answer leads to the dot or a pin with its callout
  // enabled.
  if (auto d = delegate()) view = d->viewForAnnotation(*this, annotation);
  if (!view) {
    if (annotation == userLocation_) {
      view = std::make_shared<map_view::UserLocationDotView>(annotation);
    } else {
      auto pin = std::make_shared<PinAnnotationView>(annotation, "");
      pin->setCanShowCallout(true);
      view = pin;
    }
  }
  // A dequeued view comes back without an annotation and gets its new one here; placeView would
  // otherwise skip it.
  if (!view->annotation()) view->setAnnotation(annotation);
  view->map_ = std::static_pointer_cast<MapView>(self());
  return view;
}

void MapView::addAnnotation(const AnnotationPtr& annotation) { addAnnotations({annotation}); }

void MapView::addAnnotations(const std::vector<AnnotationPtr>& annotations) {
  // Made only when the first view needs placing, then shared by the batch, so a list of nulls and
  // duplicates costs no projection.
  std::optional<Projection> at;
  for (const auto& annotation : annotations) {
    if (!annotation || views_.count(annotation.get())) continue;
    annotations_.push_back(annotation);
    auto view = makeView(annotation);
    views_[annotation.get()] = view;
    // An open callout has to stay above pins added later.
    if (callout_) {
      insertSubviewBelow(view, callout_);
    } else {
      addSubview(view);
    }
    if (!at) at = projection();
    placeView(*view, *at);
    view->didPlace(true);
  }
}

void MapView::removeAnnotation(const AnnotationPtr& annotation) {
  auto it = views_.find(annotation.get());
  if (it == views_.end()) return;
  // Done while the view is still in views_, since deselectAnnotation finds it there to report the
  // change.
  if (selected_ == annotation) deselectAnnotation(annotation, false);
  AnnotationViewPtr view = it->second;
  views_.erase(it);
  annotations_.erase(std::remove(annotations_.begin(), annotations_.end(), annotation), annotations_.end());
  view->removeFromSuperview();
  view->map_.reset();
  // Only views with an identifier are kept; the default pin has an empty one and is dropped.
  if (!view->reuseIdentifier().empty()) reusable_[view->reuseIdentifier()].push_back(view);
}

void MapView::removeAnnotations(const std::vector<AnnotationPtr>& annotations) {
  // A copy: the caller may pass annotations() itself.
  std::vector<AnnotationPtr> gone = annotations;
  for (const auto& a : gone) removeAnnotation(a);
}

AnnotationViewPtr MapView::viewForAnnotation(const AnnotationPtr& annotation) const {
  // The user's location is not in views_; its view is null until the first fix and while it is
  // hidden.
  if (annotation && annotation == userLocation_) return userLocationView_;
  auto it = views_.find(annotation.get());
  return it == views_.end() ? nullptr : it->second;
}

AnnotationViewPtr MapView::dequeueReusableAnnotationView(const std::string& identifier) {
  auto it = reusable_.find(identifier);
  if (it == reusable_.end() || it->second.empty()) return nullptr;
  // Taking the view out of the pool keeps it from being handed out twice; the one removed last
  // goes first.
  AnnotationViewPtr view = it->second.back();
  it->second.pop_back();
  view->selected_ = false;
  // State is cleared before prepareForReuse, so an override sees the view unselected and without
  // its old annotation.
  view->setAnnotation(nullptr);
  view->prepareForReuse();
  return view;
}

// ---- Selection ----

std::vector<AnnotationPtr> MapView::selectedAnnotations() const {
  if (!selected_) return {};
  return {selected_};
}

void MapView::selectAnnotation(const AnnotationPtr& annotation, bool) {
  if (!annotation || annotation == selected_) return;
  AnnotationViewPtr view = viewForAnnotation(annotation);
  if (!view) return;
  // The old selection goes first, taking its callout with it, because the map holds just one
  // callout.
  if (selected_) deselectAnnotation(selected_, false);
  selected_ = annotation;
  view->selected_ = true;
  if (view->canShowCallout() && !annotation->title().empty()) showCallout(*view);
  // Told last: the callout is already up, and if the map had to move for it, regionWillChange has
  // been reported before this.
  if (auto d = delegate()) d->didSelectAnnotationView(*this, *view);
}

void MapView::deselectAnnotation(const AnnotationPtr& which, bool) {
  AnnotationPtr annotation = which;  // `which` may be selected_ itself, reset below
  if (!annotation || annotation != selected_) return;
  // Cleared before the delegate is told, so a callback that asks for the selection finds it empty.
  selected_.reset();
  if (callout_) {
    callout_->removeFromSuperview();
    callout_.reset();
  }
  AnnotationViewPtr view = viewForAnnotation(annotation);
  if (!view) return;
  view->selected_ = false;
  if (auto d = delegate()) d->didDeselectAnnotationView(*this, *view);
}

void MapView::showCallout(AnnotationView& view) {
  ui::ViewPtr accessory = view.rightCalloutAccessoryView();
  if (auto control = std::dynamic_pointer_cast<ui::Control>(accessory)) {
    std::weak_ptr<const void> owner = self();
    // The handler is added on each showing; without removing the earlier one, a single tap would
    // be reported once for every time the callout was opened.
    control->removeTarget(owner, ui::ControlEvent::TouchUpInside);
    std::weak_ptr<View> weakMap = self();
    // The view owns this control, so a strong reference in the handler would form a cycle and keep
    // both alive.
    std::weak_ptr<View> weakView = view.self();
    control->addTarget(
        owner,
        [weakMap, weakView](ui::Control& sender, const ui::ControlEventInfo&) {
          auto me = std::static_pointer_cast<MapView>(weakMap.lock());
          auto annotationView = std::static_pointer_cast<AnnotationView>(weakView.lock());
          if (!me || !annotationView) return;
          if (auto d = me->delegate()) d->calloutAccessoryControlTapped(*me, *annotationView, sender);
        },
        ui::ControlEvent::TouchUpInside);
  }
  // The view is raised first and the callout added after it, so the bubble covers this view and
  // the others.
  bringSubviewToFront(view.self());
  callout_ = CalloutView::withAnnotation(*view.annotation(), accessory, std::max(120.0, bounds().width() - 20),
                                         view.leftCalloutAccessoryView());
  addSubview(callout_);
  placeCallout();
  // The map moves so that the whole callout shows.
  constexpr double kMargin = 4;
  const ui::Rect b = bounds();
  const ui::Rect f = callout_->frame();
  // dx and dy are how far the content must shift. A left edge at -16 with the bounds starting at 0
  // gives dx = 20, so the new centre is the point 20 left of the middle. Only the top is checked
  // vertically, as the bubble sits above its view.
  double dx = 0, dy = 0;
  if (f.minX() < b.minX() + kMargin) dx = b.minX() + kMargin - f.minX();
  else if (f.maxX() > b.maxX() - kMargin) dx = b.maxX() - kMargin - f.maxX();
  if (f.minY() < b.minY() + kMargin) dy = b.minY() + kMargin - f.minY();
  if (dx != 0 || dy != 0) setCenterCoordinate(convertPointToCoordinate({b.midX() - dx, b.midY() - dy}, this), true);
}

void MapView::placeCallout() {
  if (!callout_ || !selected_) return;
  AnnotationViewPtr view = viewForAnnotation(selected_);
  if (!view) return;
  ui::Rect anchor = view->frame();
  ui::Rect f = callout_->frame();
  // The size is kept; the bubble is centred on the view and its bottom edge touches the view's
  // top.
  callout_->setFrame({anchor.midX() - f.width() / 2, anchor.minY() - f.height(), f.width(), f.height()});
}

void MapView::touchesBegan(const ui::TouchSet& touches, const ui::Event*) {
  if (touches.empty()) return;
  dragStart_ = touches.front()->locationInView(this);
  // Kept in map points so that each move can be worked out from the start of the drag, without
  // adding up rounding from step to step.
  dragStartCentre_ = mapPointForCoordinate(center_);
  dragging_ = false;
}

void MapView::touchesMoved(const ui::TouchSet& touches, const ui::Event*) {
  if (touches.empty() || !dragStart_) return;
  const ui::Point at = touches.front()->locationInView(this);
  const double dx = at.x - dragStart_->x, dy = at.y - dragStart_->y;
  if (!dragging_) {
    // Moves of 3 and 2 points make about 3.6, still a tap. Once dragging_ is set the distance is
    // no longer tested, so returning to the start remains a drag.
    if (std::hypot(dx, dy) < map_view::kDragSlop) return;
    dragging_ = true;
    regionWillChange(false);
  }
  // The ground under the finger follows it.
  const double s = scale();
  // The centre moves against the finger: 50 points right at scale 1000 puts it 50000 map points
  // west of where it began.
  const geo::Coordinate centre = coordinateForMapPoint({dragStartCentre_.x - dx * s, dragStartCentre_.y - dy * s});
  // A drag past 180 degrees east or west leaves the map at its last valid centre.
  if (!isValidCoordinate(centre)) return;
  center_ = centre;
  keepScale(s);
  setNeedsDisplay();
  layoutSubviews();
}

// Also ends a cancelled touch, in which case the map stays where it was dragged and the selection
// is untouched. The flags are cleared before the delegate hears of the change.
void MapView::endDrag() {
  const bool dragged = dragging_;
  dragStart_.reset();
  dragging_ = false;
  if (!dragged) return;
  if (auto d = delegate()) d->regionDidChange(*this, false);
  // Loading waits for the finger to lift; the moves themselves do not start it.
  startTileLoading();
}

void MapView::touchesEnded(const ui::TouchSet&, const ui::Event*) {
  // Lifting the finger after a drag must not count as a tap, so the selection survives moving the
  // map.
  if (dragging_) {
    endDrag();
    return;
  }
  dragStart_.reset();
  // A tap on the ground closes the callout.
  if (selected_) deselectAnnotation(selected_, true);
}

void MapView::touchesCancelled(const ui::TouchSet&, const ui::Event*) { endDrag(); }

}  // namespace parlix::map
