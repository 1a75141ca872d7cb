#pragma once
// The view that stands for an annotation on the map, reusable by identifier.
// A selected view whose annotation has a title shows a callout above it; a
// control set as the right accessory is tapped like any control and reported
// to the map's delegate.

#include <memory>
#include <string>

#include "platform/map/MapAnnotation.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix::map {

class MapView;

class AnnotationView : public ui::View {
 public:
  AnnotationView(AnnotationPtr annotation, std::string reuseIdentifier);
  std::string className() const override { return "AnnotationView"; }

  const AnnotationPtr& annotation() const { return annotation_; }
  void setAnnotation(AnnotationPtr annotation) { annotation_ = std::move(annotation); }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called before a dequeued view is handed out again.
  virtual void prepareForReuse() {}

  // Where the view's centre sits from the annotation's point.
  ui::Point centerOffset() const { return centerOffset_; }
  void setCenterOffset(ui::Point offset) { centerOffset_ = offset; }
  bool canShowCallout() const { return canShowCallout_; }
  void setCanShowCallout(bool can) { canShowCallout_ = can; }
  const ui::ViewPtr& rightCalloutAccessoryView() const { return rightAccessory_; }
  void setRightCalloutAccessoryView(ui::ViewPtr view) { rightAccessory_ = std::move(view); }
  // Shown before the texts (a spinner, a picture); not a control the map reports.
  const ui::ViewPtr& leftCalloutAccessoryView() const { return leftAccessory_; }
  void setLeftCalloutAccessoryView(ui::ViewPtr view) { leftAccessory_ = std::move(view); }
  bool isSelected() const { return selected_; }

  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

 protected:
  friend class MapView;
  // The map has placed the view (animated when it was just added).
  virtual void didPlace(bool added) {}

 private:
  AnnotationPtr annotation_;
  std::string reuseIdentifier_;
  ui::Point centerOffset_;
  bool canShowCallout_ = false;
  ui::ViewPtr rightAccessory_;
  ui::ViewPtr leftAccessory_;
  bool selected_ = false;
  std::weak_ptr<MapView> map_;
};
using AnnotationViewPtr = std::shared_ptr<AnnotationView>;

// A drawn pin whose tip marks the coordinate; it can drop in from above.
class PinAnnotationView : public AnnotationView {
 public:
  enum class PinColor { Red, Green, Purple };
  static constexpr double kDropDuration = 0.3;

  PinAnnotationView(AnnotationPtr annotation, std::string reuseIdentifier);
  std::string className() const override { return "PinAnnotationView"; }

  PinColor pinColor() const { return pinColor_; }
  void setPinColor(PinColor color) { pinColor_ = color; setNeedsDisplay(); }
  bool animatesDrop() const { return animatesDrop_; }
  void setAnimatesDrop(bool animates) { animatesDrop_ = animates; }

  bool hasCustomDrawing() const override { return true; }
  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
  // The pin in a kSize box, its tip at the bottom centre (for marks that are no annotation).
  static constexpr ui::Size kSize{22, 36};
  static void drawPin(ui::GraphicsContext& ctx, PinColor color);

 protected:
  void didPlace(bool added) override;

 private:
  PinColor pinColor_ = PinColor::Red;
  bool animatesDrop_ = false;
};

// The bubble above a selected annotation: the left accessory, title, subtitle and the right accessory.
class CalloutView : public ui::View {
 public:
  CalloutView() { setOpaque(false); }
  static std::shared_ptr<CalloutView> withAnnotation(const Annotation& annotation, ui::ViewPtr rightAccessory,
                                                     double maxWidth, ui::ViewPtr leftAccessory = nullptr);
  std::string className() const override { return "CalloutView"; }
  static constexpr double kArrowHeight = 10;
  // Taps on the bubble stay there instead of reaching the map (which would close it).
  void touchesEnded(const ui::TouchSet&, const ui::Event*) override {}

  bool hasCustomDrawing() const override { return true; }
  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
};

}  // namespace parlix::map
