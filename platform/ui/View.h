#pragma once
// The retained view tree: geometry, hierarchy, hit testing, coordinate
// conversion, autoresizing, layout and animations.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace parlix::ui {

class GraphicsContext;
class GestureRecognizer;
class ViewController;
class Window;
class View;

using ViewPtr = std::shared_ptr<View>;

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

// Which edges and sizes follow the superview when its size changes.
namespace Autoresizing {
inline constexpr unsigned None = 0;
inline constexpr unsigned FlexibleLeftMargin = 1u << 0;
inline constexpr unsigned FlexibleWidth = 1u << 1;
inline constexpr unsigned FlexibleRightMargin = 1u << 2;
inline constexpr unsigned FlexibleTopMargin = 1u << 3;
inline constexpr unsigned FlexibleHeight = 1u << 4;
inline constexpr unsigned FlexibleBottomMargin = 1u << 5;
inline constexpr unsigned FlexibleSize = FlexibleWidth | FlexibleHeight;
}  // namespace Autoresizing

namespace AnimationOption {
inline constexpr unsigned LayoutSubviews = 1u << 0;
inline constexpr unsigned AllowUserInteraction = 1u << 1;
inline constexpr unsigned BeginFromCurrentState = 1u << 2;
inline constexpr unsigned Repeat = 1u << 3;
inline constexpr unsigned Autoreverse = 1u << 4;
inline constexpr unsigned CurveEaseInOut = 0u << 16;
inline constexpr unsigned CurveEaseIn = 1u << 16;
inline constexpr unsigned CurveEaseOut = 2u << 16;
inline constexpr unsigned CurveLinear = 3u << 16;
inline constexpr unsigned TransitionNone = 0u << 20;
inline constexpr unsigned TransitionFlipFromLeft = 1u << 20;
inline constexpr unsigned TransitionFlipFromRight = 2u << 20;
inline constexpr unsigned TransitionCurlUp = 3u << 20;
inline constexpr unsigned TransitionCurlDown = 4u << 20;
inline constexpr unsigned TransitionCrossDissolve = 5u << 20;
inline constexpr unsigned TransitionFlipFromTop = 6u << 20;
inline constexpr unsigned TransitionFlipFromBottom = 7u << 20;
}  // namespace AnimationOption

class View : public Responder {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;

  template <class T = View, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }
  std::shared_ptr<View> self() { return sharedAs<View>(); }

  std::string className() const override { return "View"; }

  // ---- Geometry ----
  // The frame is the bounds' size around the centre, through the transform.
  Rect frame() const;
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  Transform transform() const { return transform_; }
  void setTransform(const Transform& transform);

  // ---- Hierarchy ----
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<ViewPtr>& subviews() const { return subviews_; }
  void addSubview(const ViewPtr& view);
  void insertSubview(const ViewPtr& view, size_t index);
  void insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling);
  void insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling);
  void bringSubviewToFront(const ViewPtr& view);
  void sendSubviewToBack(const ViewPtr& view);
  void exchangeSubviews(size_t index1, size_t index2);
  void removeFromSuperview();
  void removeAllSubviews();
  bool isDescendantOf(const View* view) const;
  // The window at the root of this view's tree, or null.
  std::shared_ptr<Window> window() const;
  bool isInViewHierarchy() const { return window() != nullptr; }

  // ---- Identity ----
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view or the first descendant (depth first, in subview order) with the tag.
  ViewPtr viewWithTag(int tag);
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }

  // ---- Appearance ----
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  Color backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    ++treeChanges_;
  }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const { return clipsToBounds_ || layer_.masksToBounds; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode) { contentMode_ = mode; }
  Color tintColor() const;
  void setTintColor(const Color& color) { tintColor_ = color; hasTintColor_ = true; }
  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }
  // Marks the view for redrawing (a counter the renderer and tests can watch).
  void setNeedsDisplay() {
    ++displayGeneration_;
    ++treeChanges_;
  }
  uint64_t displayGeneration() const { return displayGeneration_; }
  // Grows with every change any view tree shows (geometry, hierarchy,
  // visibility, colours, redraw marks): a screen mirror compares it between
  // main-queue turns instead of rendering to find out. Main thread only.
  static uint64_t treeChangeCount() { return treeChanges_; }
  // Draws the view's own content; bounds coordinates. Views without custom
  // content draw nothing here (the renderer draws background and layer).
  virtual void draw(GraphicsContext& ctx, const Rect& rect) {}
  // True for views that override draw().
  virtual bool hasCustomDrawing() const { return false; }

  // ---- Interaction ----
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

  // The deepest visible, interactive view containing the point (this view's
  // coordinates), subviews front to back; null when outside.
  virtual ViewPtr hitTest(Point point, const Event* event = nullptr);
  virtual bool pointInside(Point point, const Event* event = nullptr) const;

  // ---- Conversion (null = the window, or the root of a tree outside windows) ----
  Point convertPointTo(Point point, const View* view) const;
  Point convertPointFrom(Point point, const View* view) const;
  Rect convertRectTo(const Rect& rect, const View* view) const;
  Rect convertRectFrom(const Rect& rect, const View* view) const;
  Point convertPoint(Point point, const View* toView) const { return convertPointTo(point, toView); }
  Rect convertRect(const Rect& rect, const View* toView) const { return convertRectTo(rect, toView); }

  // ---- Layout ----
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
  virtual void layoutSubviews();
  // Marks the view; the layout pass runs on the next main-queue turn (or at layoutIfNeeded).
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays this view and its subtree out now if marked.
  void layoutIfNeeded();
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();

  // ---- Gestures ----
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
  // Asked for each recognizer about to begin on touches that hit this view.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }

  // ---- Editing ----
  // Resigns the first responder if it is this view or inside it. With force
  // the first responder is not asked whether it agrees.
  bool endEditing(bool force);

  // ---- Responder ----
  std::shared_ptr<Responder> nextResponder() const override;
  bool becomeFirstResponder() override;
  // The controller whose root view this is, if any.
  std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }

  // ---- Hooks ----
  virtual void willMoveToSuperview(View* newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) {}
  virtual void willRemoveSubview(View* subview) {}

  // ---- Animations ----
  // Runs `animations` at once (the end state is applied immediately) and
  // delivers `completion(true)` on the main queue after delay + duration.
  static void animate(double duration, double delay, unsigned options, std::function<void()> animations,
                      std::function<void(bool)> completion = nullptr);
  static void animate(double duration, std::function<void()> animations,
                      std::function<void(bool)> completion = nullptr);
  static void transitionWithView(const ViewPtr& view, double duration, unsigned options,
                                 std::function<void()> animations, std::function<void(bool)> completion = nullptr);
  // Replaces `from` by `to` in from's superview.
  static void transitionFromView(const ViewPtr& from, const ViewPtr& to, double duration, unsigned options,
                                 std::function<void(bool)> completion = nullptr);
  // When disabled, every animation has duration 0 (completions on the next main-queue turn).
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  static void performWithoutAnimation(const std::function<void()>& actions);
  // Inside an animation block: its duration; else 0.
  static double currentAnimationDuration();
  static bool isInsideAnimationBlock();
  // Animations (blocks and finite layer animations) not yet finished, and the
  // monotonic time when the last of them ends; the UI driver waits on these.
  static int animationsInFlight();
  static double animationsEndTime();

  // ---- Internal bookkeeping (used by the animation machinery) ----
  static void noteAnimationStarted(double endTime);
  static void noteAnimationFinished();
  // Forgets animations whose completions were dropped (a test's task
  // environment went away) and enables animations again.
  static void resetAnimationBookkeeping();

 protected:
  // Applies the superview's size change to this view through its mask.
  virtual void resizeWithOldSuperviewSize(Size oldSize);

 private:
  friend class ViewController;
  friend class Window;

  void insertAt(const ViewPtr& view, size_t index);
  void detachFromSuperview(bool notify);
  void boundsSizeChanged(Size oldSize);
  static void propagateWindowChange(View* view, Window* oldWindow, Window* newWindow, bool did);
  void scheduleLayoutPass();
  // Superview coordinates <-> own bounds coordinates.
  Point toSuperview(Point p) const;
  Point fromSuperview(Point p) const;
  const View* rootView() const;

  Point center_;
  Rect bounds_;
  Transform transform_;
  std::weak_ptr<View> superview_;
  std::vector<ViewPtr> subviews_;
  int tag_ = 0;
  std::string accessibilityLabel_;
  std::string accessibilityIdentifier_;
  bool hidden_ = false;
  double alpha_ = 1;
  Color backgroundColor_ = Color::clear();
  Color tintColor_;
  bool hasTintColor_ = false;
  bool opaque_ = true;
  bool clipsToBounds_ = false;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  Layer layer_;
  uint64_t displayGeneration_ = 0;
  static inline uint64_t treeChanges_ = 0;
  bool userInteractionEnabled_ = true;
  bool exclusiveTouch_ = false;
  bool multipleTouchEnabled_ = false;
  unsigned autoresizingMask_ = Autoresizing::None;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = false;
  // A view below is marked for layout: a pass goes only into marked subtrees.
  // Set on every ancestor of a marked view up to one already set.
  bool subviewNeedsLayout_ = false;
  void markAncestorsForLayout();
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
  std::weak_ptr<ViewController> viewController_;
};

}  // namespace parlix::ui
