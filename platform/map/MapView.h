#pragma once
// A map: plain ground with a graticule, drawn in the spherical Mercator
// projection, with annotation views (pins and their callouts) placed at their
// coordinates. No tiles and no network. The user's location comes from the
// location manager's fixes while it is shown, and gets a dot, never a pin.
//
// Setting a region applies its end state at once; the delegate hears
// regionWillChange before and regionDidChange afterwards (after the
// animation, or on the next main-queue turn). A finger dragged over the map
// moves it: regionWillChange at the first move, regionDidChange when lifted.
// A move onto new ground loads its tiles: the delegate hears the start at
// once and the end after the tile delay (or, held, when finishTileLoading is
// called). A frame change keeps the centre and the scale. Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/map/AnnotationView.h"
#include "platform/map/MapAnnotation.h"
#include "platform/map/MapGeometry.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace parlix::map {

class MapView;

class MapViewDelegate {
 public:
  virtual ~MapViewDelegate() = default;
  // Null: the map's own view (a pin, or the dot for the user's location).
  virtual AnnotationViewPtr viewForAnnotation(MapView& map, const AnnotationPtr& annotation) { return nullptr; }
  virtual void calloutAccessoryControlTapped(MapView& map, AnnotationView& view, ui::Control& control) {}
  virtual void didSelectAnnotationView(MapView& map, AnnotationView& view) {}
  virtual void didDeselectAnnotationView(MapView& map, AnnotationView& view) {}
  virtual void regionWillChange(MapView& map, bool animated) {}
  virtual void regionDidChange(MapView& map, bool animated) {}
  virtual void mapViewWillStartLoadingMap(MapView& map) {}
  virtual void mapViewDidFinishLoadingMap(MapView& map) {}
  virtual void didUpdateUserLocation(MapView& map, const UserLocation& location) {}
};

class MapView : public ui::View {
 public:
  static constexpr double kRegionAnimationDuration = 0.3;

  MapView();
  explicit MapView(const ui::Rect& frame);
  ~MapView() override;
  std::string className() const override { return "MapView"; }

  void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }

  // ---- Region ----
  // The region the bounds show: the centre and the span fitted to the bounds.
  CoordinateRegion region() const;
  // Shows at least `region` around its centre. Invalid centres are ignored.
  void setRegion(const CoordinateRegion& region, bool animated);
  geo::Coordinate centerCoordinate() const { return center_; }
  void setCenterCoordinate(geo::Coordinate center, bool animated);
  ui::Point convertCoordinateToPoint(geo::Coordinate coordinate, const ui::View* toView) const;
  geo::Coordinate convertPointToCoordinate(ui::Point point, const ui::View* fromView) const;

  // ---- The user's location ----
  bool showsUserLocation() const { return showsUserLocation_; }
  void setShowsUserLocation(bool shows);
  const UserLocationPtr& userLocation() const { return userLocation_; }

  // ---- Annotations (the user's location is not among them) ----
  const std::vector<AnnotationPtr>& annotations() const { return annotations_; }
  void addAnnotation(const AnnotationPtr& annotation);
  void addAnnotations(const std::vector<AnnotationPtr>& annotations);
  void removeAnnotation(const AnnotationPtr& annotation);
  void removeAnnotations(const std::vector<AnnotationPtr>& annotations);
  // The view shown for an annotation (the user's location included), or null.
  AnnotationViewPtr viewForAnnotation(const AnnotationPtr& annotation) const;
  // A view of a removed annotation kept for reuse under that identifier.
  AnnotationViewPtr dequeueReusableAnnotationView(const std::string& identifier);

  // ---- Selection (one at a time) ----
  std::vector<AnnotationPtr> selectedAnnotations() const;
  void selectAnnotation(const AnnotationPtr& annotation, bool animated);
  void deselectAnnotation(const AnnotationPtr& annotation, bool animated);
  // The callout of the selected annotation, or null.
  const std::shared_ptr<ui::View>& calloutView() const { return callout_; }

  // ---- Tiles ----
  static constexpr double kDefaultTileLoadDelay = 0.2;
  // Seconds from a move onto new ground to its tiles being loaded (process-wide).
  static void setTileLoadDelayForTesting(double seconds);
  // Held: loading goes on until finishTileLoading() (process-wide).
  static void holdTileLoadingForTesting(bool held);
  static void resetForTesting();
  bool isLoadingTiles() const { return loadingTiles_; }
  void finishTileLoading();

  // ---- View ----
  void setFrame(const ui::Rect& frame) override;
  void setBounds(const ui::Rect& bounds) override;
  void layoutSubviews() override;
  bool hasCustomDrawing() const override { return true; }
  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

  // How many times the map worked out its scale: once per drawing or layout
  // pass, however many pins and grid lines it places.
  static uint64_t projectionsMadeForTesting();

 private:
  // The current centre, scale and bounds, worked out once and then used for
  // every point of a pass.
  struct Projection {
    double scale = 1;  // map points per screen point
    ui::Point centre;  // the centre in map points
    ui::Rect bounds;
    ui::Point pointFor(geo::Coordinate c) const;
    geo::Coordinate coordinateFor(ui::Point p) const;
  };
  Projection projection() const;
  // Map points per screen point.
  double scale() const;
  // Sets the span that shows the current bounds at scale `s`.
  void keepScale(double s);
  AnnotationViewPtr makeView(const AnnotationPtr& annotation);
  void placeView(AnnotationView& view, const Projection& projection) const;
  void placeCallout();
  void showCallout(AnnotationView& view);
  void regionWillChange(bool animated);
  void regionChanged(bool animated);
  void startTileLoading();
  void endDrag();
  void requestUserLocation();
  void userLocationArrived(geo::Coordinate fix);

  std::weak_ptr<MapViewDelegate> delegate_;
  geo::Coordinate center_{0, 0};
  CoordinateSpan span_{180, 360};
  bool showsUserLocation_ = false;
  uint64_t userLocationGeneration_ = 0;
  UserLocationPtr userLocation_;
  AnnotationViewPtr userLocationView_;
  std::vector<AnnotationPtr> annotations_;
  std::map<const Annotation*, AnnotationViewPtr> views_;
  std::map<std::string, std::vector<AnnotationViewPtr>> reusable_;
  AnnotationPtr selected_;
  std::shared_ptr<ui::View> callout_;
  // The ground the tiles were last loaded for.
  std::optional<CoordinateRegion> loadedRegion_;
  bool loadingTiles_ = false;
  uint64_t tileGeneration_ = 0;
  // A finger on the map: where it went down and the centre then.
  std::optional<ui::Point> dragStart_;
  ui::Point dragStartCentre_;
  bool dragging_ = false;
};

}  // namespace parlix::map
